#pragma once

#include "embedding/readable_audio_length.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tramelo_engine::testing
{

// A WAV file as written: its format and every sample.
struct WavReadBack
{
    bool opened = false;
    double rate = 0.0;
    int channels = 0;
    int bits = 0;
    bool floating = false;
    juce::AudioBuffer<float> samples;
};

inline WavReadBack readWav(const juce::File& file)
{
    WavReadBack result;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    if (reader == nullptr)
        return result;
    result.opened = true;
    result.rate = reader->sampleRate;
    result.channels = static_cast<int>(reader->numChannels);
    result.bits = static_cast<int>(reader->bitsPerSample);
    result.floating = reader->usesFloatingPointData;
    // A header written as a stream claims gigabytes the file never held.
    const auto frames = static_cast<int>(tramelo::readableLengthInSamples(*reader));
    result.samples.setSize(result.channels, frames);
    reader->read(&result.samples, 0, frames, 0, true, true);
    return result;
}

} // namespace tramelo_engine::testing
