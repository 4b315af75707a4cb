#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tramelo_engine
{

// A whole source file decoded into memory: always two channels of float
// samples. Immutable once made, so the audio thread reads it without a lock.
struct DecodedClipAudioAsset
{
    static constexpr double fallbackSampleRate = 44100.0;

    juce::AudioBuffer<float> samples;
    double sampleRate = fallbackSampleRate;

    double lengthSeconds() const noexcept
    {
        return samples.getNumSamples() / (sampleRate > 0.0 ? sampleRate : fallbackSampleRate);
    }
};

// Decodes everything the reader holds (as far as its file's bytes can hold
// it); null for no channels, an empty or over-long source, or a failed read. A mono source fills both channels.
// A NaN or infinite sample is read as 0, and samples are limited to the
// built-in effects' input ceiling (+60 dBFS).
std::shared_ptr<DecodedClipAudioAsset> makeDecodedClipAudioAsset(juce::AudioFormatReader& reader);

} // namespace tramelo_engine
