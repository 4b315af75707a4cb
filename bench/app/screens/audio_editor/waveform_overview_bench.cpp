#include "app/screens/audio_editor/waveform_decoding.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

// A private cache and work folder for the run, removed at exit.
const fs::path& benchFolder()
{
    static const fs::path folder = [] {
        char pattern[] = "/tmp/tramelo-waveform-bench-XXXXXX";
        const fs::path path = ::mkdtemp(pattern);
        ::setenv("XDG_CACHE_HOME", (path / "cache").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(benchFolder(), ignored);
        });
        return path;
    }();
    return folder;
}

// A stereo 44.1 kHz 16-bit tone of the given minutes, written in blocks.
fs::path toneFile(int minutes)
{
    const auto path = benchFolder() / ("tone-" + std::to_string(minutes) + ".wav");
    if (fs::exists(path))
        return path;
    constexpr int rate = 44'100;
    constexpr int block = 44'100;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream>(juce::File(path.string()));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 16, {}, 0));
    stream.release();
    juce::AudioBuffer<float> buffer(2, block);
    for (int second = 0; second < minutes * 60; ++second)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto value = 0.5f * std::sin(static_cast<float>(i) * 0.0627f) * (second % 7 == 0 ? 0.2f : 1.0f);
            buffer.setSample(0, i, value);
            buffer.setSample(1, i, -value);
        }
        writer->writeFromAudioSampleBuffer(buffer, 0, block);
    }
    return path;
}

long peakResidentKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The overview of a whole file through the media tool: decode to raw PCM in
// the private cache, then peaks while reading it in blocks. Goal: a
// 10-minute stereo file under 1.5 s, and memory that does not grow with the
// file (the process's peak resident size is reported after each length).
void overviewOfAStereoFile(benchmark::State& state)
{
    if (! fs::exists("/usr/bin/ffmpeg"))
    {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const auto minutes = static_cast<int>(state.range(0));
    const auto file = toneFile(minutes);
    const auto length = std::chrono::minutes(minutes);
    for (auto _ : state)
    {
        auto peaks = waveform_decoding::extractWaveformDataNow(file, waveform_decoding::overviewPointCount(length),
                                                               waveform_decoding::overviewDurationSec(length));
        if (! peaks.has_value())
        {
            state.SkipWithError("the decode failed");
            return;
        }
        benchmark::DoNotOptimize(peaks);
    }
    state.counters["peak_rss_kb"] = static_cast<double>(peakResidentKilobytes());
}
BENCHMARK(overviewOfAStereoFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace tramelo
