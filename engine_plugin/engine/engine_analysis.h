#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tramelo_engine
{

// Audio analysis for the AI's prompts, over the engine's audio formats (the
// work itself is state-free, in analysis_audio_reader and audio_features).
// No engine lock: each call only creates its own readers, on any thread.
class EngineAnalysis
{
public:
    explicit EngineAnalysis(juce::AudioFormatManager& formats) noexcept : formats(formats) {}

    std::vector<float> decodeAudioMono16k(const juce::File& file, int maxSamples, int startSample = 0);
    std::vector<std::vector<float>> readAnalysisExcerpts(const juce::File& file, int blockSamples, int blockCount,
                                                         double trimStartMs, double trimEndMs);
    juce::NamedValueSet analyzeAudioStereo16k(const juce::File& file);
    juce::NamedValueSet analyzeAudioForPrompt(const juce::File& file, double trimStartMs, double trimEndMs);

private:
    juce::AudioFormatManager& formats;
};

} // namespace tramelo_engine
