#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/microphone_consent.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
namespace
{
constexpr const char* outputUnavailableCode = "audio_output_unavailable";
constexpr const char* outputUnavailableMessage = "Windows could not open an audio output device";

constexpr const char* startupReason = "windowsStartup";
} // namespace

void initialise(MethodContext& context)
{
    const bool ready = callOnMessageThread([] {
        engine().initialiseEngine();
        // Prepared whatever the start did: a start that could not open a
        // device leaves the engine uninitialised and this false.
        return devices().preparePlaybackGraph(startupReason);
    });
    if (ready)
        context.result->success();
    else
        context.result->error(outputUnavailableCode, std::string(outputUnavailableMessage));
}

void shutdown(MethodContext& context)
{
    context.plugin.advanceEngineEpochAndDrainAssetJobs();
    callOnMessageThread([] { engine().shutdownEngine(); });
    context.result->success();
}

void isWindowsMicrophoneAccessAllowed(MethodContext& context)
{
    // The preferences file may sit on a slow disk: read where no file read
    // holds the message thread.
    context.plugin.runOnRecordingWorker(
        std::move(context.result), [] { return EncodableValue(checkWindowsMicrophoneConsent()); }, {});
}

} // namespace tramelo_engine::methods
