#include "app/screens/audio_editor/audio_recovery_attempt_log.h"

#include "app/core/debug_log.h"
#include "app/core/json_text.h"

#include <optional>
#include <type_traits>

namespace tramelo
{
namespace
{

template <typename T>
std::string valueOrNull(const std::optional<T>& value)
{
    if (! value.has_value())
        return "null";
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else
        return writeJsonText(Json(*value));
}

} // namespace

void logAudioRecoveryAttempt(const std::string& trigger, std::int64_t attempt, const AudioRouteTransitionResultV2& result)
{
    const auto& juce = result.snapshot.juce;
    const auto& session = result.snapshot.session;
    debugPrint("[AudioRecovery] trigger=" + trigger + " attempt=" + std::to_string(attempt)
               + " generation=" + std::to_string(result.generation) + " code=" + result.code
               + " elapsedMs=" + std::to_string(result.elapsedMs)
               + " consistency=" + toString(result.snapshot.captureConsistency)
               + " deviceOpen=" + valueOrNull(juce.deviceOpen) + " callbackAttached=" + valueOrNull(juce.audioCallbackAttached)
               + " sessionRateHz=" + valueOrNull(session.sampleRateHz)
               + " sessionBufferSeconds=" + valueOrNull(session.ioBufferDurationSeconds)
               + " deviceRateHz=" + valueOrNull(juce.sampleRateHz) + " deviceBufferFrames=" + valueOrNull(juce.bufferFrames)
               + " graphRateHz=" + valueOrNull(juce.projectGraphSampleRateHz)
               + " graphBufferFrames=" + valueOrNull(juce.projectGraphBufferFrames)
               + " proofRateHz=" + valueOrNull(juce.outputCallbackProofSampleRateHz)
               + " proofFrames=" + valueOrNull(juce.outputCallbackProofFrames));
}

} // namespace tramelo
