#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tramelo_engine::testing
{

// Writes a file of `format` whose sample i of channel c is value(c, i); 32-bit
// WAV stores floats as they are.
inline bool writeTestAudioFile(juce::AudioFormat& format, const juce::File& file, int channels, int frames,
                               double sampleRate, const std::function<float(int channel, int frame)>& value,
                               int bitsPerSample = 16, int qualityIndex = 0)
{
    juce::AudioBuffer<float> buffer(channels, frames);
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            buffer.setSample(channel, frame, value(channel, frame));
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(channels), bitsPerSample, {},
                               qualityIndex));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(buffer, 0, frames);
}

// Writes a WAV file whose sample i of channel c is value(c, i).
inline bool writeTestWav(const juce::File& file, int channels, int frames, double sampleRate,
                         const std::function<float(int channel, int frame)>& value, int bitsPerSample = 16)
{
    juce::WavAudioFormat wav;
    return writeTestAudioFile(wav, file, channels, frames, sampleRate, value, bitsPerSample);
}

// A value that 16-bit storage keeps exactly enough to compare to 1e-4.
inline float rampValue(int channel, int frame)
{
    return static_cast<float>((frame % 200) - 100) / 128.0f * (channel == 0 ? 1.0f : -0.5f);
}

} // namespace tramelo_engine::testing
