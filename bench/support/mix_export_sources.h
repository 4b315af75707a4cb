#pragma once

// The mix export benchmarks' shared scene and yardstick: 32 rows, each one
// 60-second 48 kHz stereo 16-bit WAV clip (written once into a temporary
// folder and kept for later runs), and the wall time of a reference program.

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace tramelo::mix_export_bench
{
constexpr double exportRate = 48000.0;
constexpr int exportRows = 32;
constexpr double clipSeconds = 60.0;

inline juce::File benchFolder(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
}

// The rows' files in the folder; empty when one could not be written.
inline juce::Array<juce::File> writeSources(const juce::File& folder)
{
    juce::Array<juce::File> files;
    folder.createDirectory();
    const int frames = static_cast<int>(clipSeconds * exportRate);
    for (int row = 0; row < exportRows; ++row)
    {
        const auto file = folder.getChildFile("row" + juce::String(row) + ".wav");
        files.add(file);
        if (file.existsAsFile())
            continue;
        juce::AudioBuffer<float> buffer(2, frames);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < frames; ++i)
                buffer.setSample(channel, i, 0.02f * static_cast<float>(std::sin(i * (0.01 + 0.001 * row) + channel)));
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(stream.get(), exportRate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer(buffer, 0, frames);
    }
    return files;
}

// Seconds the program took, or -1 when it is missing or failed.
inline double timeProgram(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    const auto started = std::chrono::steady_clock::now();
    if (! process.start(arguments, 0))
        return -1.0;
    if (! process.waitForProcessToFinish(600000) || process.getExitCode() != 0)
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace tramelo::mix_export_bench
