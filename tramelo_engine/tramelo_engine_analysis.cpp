#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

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

Task<std::vector<float>> TrameloEngine::decodeAudioMono16kForAnalysis(const std::string& path, int64_t maxSamples)
{
    // The engine call carries the path alone: the limit cuts the reply.
    return callEngine<std::vector<float>>(
        { "decodeAudioMono16k", ErrorPolicy::D, analysisPathArguments(path), true, "decodeAudioMono16kForAnalysis" },
        [maxSamples](const EncodableValue& value) {
            auto samples = decodedMonoSamples(value);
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
    arguments[EncodableValue("trimStartMs")] = EncodableValue(trimStartMs.value_or(0.0));
    if (trimEndMs.has_value())
        arguments[EncodableValue("trimEndMs")] = EncodableValue(*trimEndMs);
    return callEngine<EncodableMap>({ "analyzeAudioForPrompt", ErrorPolicy::F, std::move(arguments) },
                                    stringKeyedOrEmpty, {});
}

} // namespace tramelo
