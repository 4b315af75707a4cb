#include "bench/engine_plugin/engine/engine_bench_setup.h"
#include "engine_plugin/engine/render_clock.h"

#include <benchmark/benchmark.h>

namespace tramelo_engine
{
namespace
{
std::vector<AutomationPoint> zigzag(int count, float phase)
{
    std::vector<AutomationPoint> points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        points.push_back({ i * 20.0, (i % 2 == 0 ? 0.2f : 0.8f) + phase });
    return points;
}

// The automation pass the device callback runs before each rendered segment:
// 64 rows, each with a gain lane, a pan lane and four effect lanes on Gain
// effects, 1,000 moving breakpoints per lane, so every lane pushes every
// segment. "budgetFraction" is the pass's mean time over the real-time budget
// of one 256-sample block at 48 kHz (5.33 ms).
void applyAutomationPerSegment(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int rowCount = 64;
    constexpr int pointCount = 1000;
    bench::BenchEngine bench(rate, blockSize);
    auto& engine = bench.engine;
    bench.growRowsTo(rowCount);
    for (int row = 0; row < rowCount; ++row)
    {
        engine.automation().setRowGainAutomationPoints(row, zigzag(pointCount, 0.0f));
        engine.automation().setRowPanAutomationPoints(row, zigzag(pointCount, 0.1f));
        for (int effect = 0; effect < 4; ++effect)
        {
            engine.effectChains().insertTrackEffect(row, "Gain", true);
            engine.automation().setTrackEffectAutomationPoints(row, effect, "Volume", 0.0f, 3.0f, zigzag(pointCount, 0.05f));
        }
    }
    testing::runPostedMessages();

    const double segmentSeconds = blockSize / rate;
    double seconds = 0.0;
    for (auto _ : state)
    {
        engine.automation().applyAutomationForPass(RenderClock::startingAt(seconds), blockSize, rate);
        // 1,000 points every 20 ms span 20 s; wrap to stay on the curve.
        seconds = seconds + segmentSeconds < 20.0 ? seconds + segmentSeconds : 0.0;
    }
    state.counters["budgetFraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * segmentSeconds,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(applyAutomationPerSegment)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace tramelo_engine
