/*
 * Hands the engine's format manager to free functions that read a file, and joins their results
 * into the features for a prompt: excerpts first, then a stereo pass over the same file.
 */
#include "engine_plugin/engine/engine_analysis.h"

#include "engine_plugin/engine/analysis_audio_reader.h"
#include "engine_plugin/engine/audio_features.h"

namespace tramelo_engine
{
namespace
{
constexpr int promptExcerptSamples = 12000;
constexpr int promptExcerptCount = 6;
} // namespace

std::vector<float> EngineAnalysis::decodeAudioMono16k(const juce::File& file, int maxSamples, int startSample)
{
    // The helper takes the start before the length, the reverse of this method's own parameters;
    // two ints swapped here would still compile.
    return tramelo_engine::decodeMono16kFrom(formats, file, startSample, maxSamples);
}

std::vector<std::vector<float>> EngineAnalysis::readAnalysisExcerpts(const juce::File& file, int blockSamples,
                                                                 int blockCount, double trimStartMs, double trimEndMs)
{
    // Qualified because the plain name would find this member and hide the free function.
    return tramelo_engine::readAnalysisExcerpts(formats, file, blockSamples, blockCount, trimStartMs,
                                                trimEndMs);
}

juce::NamedValueSet EngineAnalysis::analyzeAudioStereo16k(const juce::File& file)
{
    return analyzeStereo(formats, file);
}

juce::NamedValueSet EngineAnalysis::analyzeAudioForPrompt(const juce::File& file, double trimStartMs, double trimEndMs)
{
    const auto blocks = readAnalysisExcerpts(file, promptExcerptSamples, promptExcerptCount, trimStartMs, trimEndMs);
    std::vector<float> samples;
    // Room for 6 * 12000 = 72000 samples, so joining full excerpts does not reallocate.
    samples.reserve(static_cast<std::size_t>(promptExcerptSamples * promptExcerptCount));
    for (const auto& block : blocks)
        samples.insert(samples.end(), block.begin(), block.end());
    // Without audio the stereo pass would only read the file again for nothing.
    if (samples.empty())
        return analyzeAudioFeatures(samples, {});
    // The trim bounds only the excerpts; the stereo pass is given no trim.
    return analyzeAudioFeatures(samples, analyzeAudioStereo16k(file));
}

} // namespace tramelo_engine
