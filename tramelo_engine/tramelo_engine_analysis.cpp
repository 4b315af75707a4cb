/*
 * Sends requests about one audio file, named by its path, to the engine and turns the replies into
 * number maps or float samples. Each method starts from analysisPathArguments, adds optional
 * entries where it has them, and hands the map to callEngine with a converter for the reply. Both
 * decode methods share decodedMonoSamples and both analyses share stringKeyedOrEmpty, so a null
 * reply is an error for samples but an empty map for an analysis.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tramelo
{

using async::Task;
using embedding::EncodableMap;
using embedding::EncodableValue;

namespace
{
EncodableMap analysisPathArguments(const std::string& path) { return { { EncodableValue("path"), EncodableValue(path) } }; }

// A map with text keys, or the empty map for null; anything else is the wrong kind.
EncodableMap stringKeyedOrEmpty(const EncodableValue& value)
{
    return value.isNull() ? EncodableMap {} : reply::stringKeyedMap(value);
}

std::vector<float> decodedMonoSamples(const EncodableValue& value)
{
    if (value.isNull())
        throw EngineReplyTypeError("decodeAudioMono16k: expected a list reply, got null");
    // A reply that already holds floats is copied as it is; other kinds go through realListReply
    // and are converted to float one by one.
    if (const auto* floats = value.getIf<std::vector<float>>())
        return *floats;
    const auto reals = reply::realListReply(value);
    return std::vector<float>(reals.begin(), reals.end());
}
} // namespace

Task<std::map<std::string, double>> TrameloEngine::analyzeAudioStereo16k(const std::string& path)
{
    return callEngine<std::map<std::string, double>>(
        { "analyzeAudioStereo16k", ErrorPolicy::F, analysisPathArguments(path) },
        [](const EncodableValue& value) {
            std::map<std::string, double> values;
            // An entry that is not a number stays in the result as 0.0 instead of being dropped: a
            // = 0.5 and b = "x" give a = 0.5 and b = 0.0.
            for (const auto& [key, entry] : stringKeyedOrEmpty(value))
                values[*key.getIf<std::string>()] = reply::isNumber(entry) ? reply::realOr(entry, 0.0) : 0.0;
            return values;
        },
        {});
}

Task<std::vector<float>> TrameloEngine::decodeAudioMono16k(const std::string& path)
{
    return callEngine<std::vector<float>>({ "decodeAudioMono16k", ErrorPolicy::D, analysisPathArguments(path) }, decodedMonoSamples, {});
}

Task<std::vector<float>> TrameloEngine::decodeAudioMono16kForAnalysis(const std::string& path, int64_t maxSamples,
                                                                      int64_t startSample)
{
    // The engine stops decoding at the limit, so a long file is not read whole
    // for a short analysis; the reply is cut too, in case an engine ignores it.
    const auto wire = [](int64_t value) {
        // Capping before the cast keeps a large count positive: 3000000000 goes out as 2147483647
        // instead of wrapping to a negative number.
        return EncodableValue(static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max())));
    };
    auto arguments = analysisPathArguments(path);
    // Zero or less means no limit, and the key is then left out.
    if (maxSamples > 0)
        arguments[EncodableValue("maxSamples")] = wire(maxSamples);
    if (startSample > 0)
        arguments[EncodableValue("startSample")] = wire(startSample);
    return callEngine<std::vector<float>>(
        { "decodeAudioMono16k", ErrorPolicy::D, std::move(arguments), true, "decodeAudioMono16kForAnalysis" },
        [maxSamples](const EncodableValue& value) {
            auto samples = decodedMonoSamples(value);
            // Without the test for a positive limit, zero would cut the reply to nothing. With a
            // limit of 16000, a reply of 20000 samples is cut to 16000 and one of 12000 is kept.
            if (maxSamples > 0 && static_cast<std::uint64_t>(maxSamples) < samples.size())
                samples.resize(static_cast<std::size_t>(maxSamples));
            return samples;
        },
        {});
}

Task<EncodableMap> TrameloEngine::analyzeAudioForPrompt(const std::string& path, std::optional<double> trimStartMs,
                                                         std::optional<double> trimEndMs)
{
    auto arguments = analysisPathArguments(path);
    // A missing start is sent as 0.0, while a missing end is not sent at all.
    arguments[EncodableValue("trimStartMs")] = EncodableValue(trimStartMs.value_or(0.0));
    if (trimEndMs.has_value())
        arguments[EncodableValue("trimEndMs")] = EncodableValue(*trimEndMs);
    return callEngine<EncodableMap>({ "analyzeAudioForPrompt", ErrorPolicy::F, std::move(arguments) },
                                    stringKeyedOrEmpty, {});
}

} // namespace tramelo
