#include "bench/engine_plugin/engine/engine_bench_setup.h"

#include "engine_plugin/engine/engine_stress_test.h"
#include "tests/engine_plugin/engine/audio_test_files.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double fileRate = 48000.0;

// A stereo 48 kHz file of the given minutes, written once per process.
juce::File analysisFile(int minutes)
{
    const auto file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("tramelo-analysis-bench-" + juce::String(minutes) + "min.wav");
    const int frames = static_cast<int>(minutes * 60 * fileRate);
    if (! file.existsAsFile() || file.getSize() < static_cast<juce::int64>(frames) * 4)
        testing::writeTestWav(file, 2, frames, fileRate, [](int channel, int i) {
            return 0.3f * static_cast<float>(std::sin(i * (channel == 0 ? 0.031 : 0.029)));
        });
    return file;
}

// Wall milliseconds per unit of work, where one iteration is `units` of it.
benchmark::Counter millisecondsPer(const benchmark::State& state, double units)
{
    return benchmark::Counter(static_cast<double>(state.iterations()) * units / 1000.0,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One prompt analysis of a ten-minute file: six excerpts are decoded and
// analysed, but the stereo pass streams the whole file.
void promptAnalysisTenMinutes(benchmark::State& state)
{
    bench::BenchEngine bench(fileRate, 512);
    const auto file = analysisFile(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.engine.analysis().analyzeAudioForPrompt(file, 0.0, -1.0));
    state.counters["msPerCall"] = millisecondsPer(state, 1.0);
}

// The excerpts alone: the part whose cost must not grow with the file.
void promptExcerptsTenMinutes(benchmark::State& state)
{
    bench::BenchEngine bench(fileRate, 512);
    const auto file = analysisFile(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.engine.analysis().readAnalysisExcerpts(file, 12000, 6, 0.0, -1.0));
    state.counters["msPerCall"] = millisecondsPer(state, 1.0);
}

// The stereo analysis, reported per minute of audio.
void stereoAnalysisPerMinute(benchmark::State& state)
{
    bench::BenchEngine bench(fileRate, 512);
    const auto file = analysisFile(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.engine.analysis().analyzeAudioStereo16k(file));
    state.counters["msPerMinute"] = millisecondsPer(state, 2.0);
}

// The stress test at its defaults: average and longest block against the budget.
void stressTestDefaults(benchmark::State& state)
{
    const auto plan = stressTestPlan(256, 1024, 512, 48000.0);
    juce::NamedValueSet result;
    for (auto _ : state)
        result = runStressTest(plan);
    const double budget = result["stressCallbackBudgetMs"];
    state.counters["avgBlockMs"] = static_cast<double>(result["stressAvgBlockMs"]);
    state.counters["maxBlockMs"] = static_cast<double>(result["stressMaxBlockMs"]);
    state.counters["budgetMs"] = budget;
    state.counters["avgBudgetFraction"] = static_cast<double>(result["stressAvgBlockMs"]) / budget;
    state.counters["maxBudgetFraction"] = static_cast<double>(result["stressMaxBlockMs"]) / budget;
    state.counters["overBudgetBlocks"] = static_cast<double>(result["stressOverBudgetBlocks"]);
}

BENCHMARK(promptAnalysisTenMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(promptExcerptsTenMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(stereoAnalysisPerMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(stressTestDefaults)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace tramelo_engine
