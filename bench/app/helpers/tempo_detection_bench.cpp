#include "app/helpers/tempo/tempo_detection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace tramelo
{
namespace
{

// One clip's analysis as the editor runs it on a worker: the onset envelope
// of 16 kHz audio (hop 128) and the detection on it, in ms per run. The
// goal is 30 s of audio under 150 ms; 10 min shows how it grows.

// A 120 BPM drum-like loop: a decaying noise burst each beat over a quiet tone.
std::vector<float> loopAudio(double seconds)
{
    constexpr int rate = 16000;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        const double sinceBeat = std::fmod(static_cast<double>(i) / rate, 0.5);
        samples[i] = static_cast<float>(white * std::exp(-sinceBeat * 40.0) + 0.1 * std::sin(i * 0.05));
    }
    return samples;
}

void TempoDetection(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(0));
    const auto samples = loopAudio(seconds);
    for (auto _ : state)
    {
        const auto envelope = TrameloTempoDetection::buildOnsetEnvelopeFromSamples(samples, 128);
        auto tempo = TrameloTempoDetection::detectTempoFromOnsetEnvelope(envelope, 125.0, seconds);
        benchmark::DoNotOptimize(tempo);
    }
}
BENCHMARK(TempoDetection)->ArgName("seconds")->Arg(30)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tramelo
