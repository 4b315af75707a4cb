// What the live visuals of an open effect page cost the message thread. One
// tick of a poll: its request through the real channel and codec to a fake
// engine that answers a fresh frame of the engine's size, the conversion,
// the change test, the spectrum for the EQ kind and the state change. The
// figure is a tick's time at the kind's rate (25 or 62.5 a second) as a
// share of one core. Goal: under 2 % for every kind. The EQ spectrum alone:
// under 100 us for 2048 samples.
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/eq_spectrum_analyzer.h"
#include "bench/app/screens/audio_editor/fake_engine_session.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "embedding/encodable_value.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tramelo
{
namespace
{
using widgets::EffectVisualKind;
using widgets::EffectVisualPolls;

// The engine's reply sizes: the meter's 5, 1024 samples, 256 stereo points,
// 193 shaper values, 6 x 192 transient values, 48 softener triples.
std::size_t replySize(EffectVisualKind kind)
{
    switch (kind)
    {
        case EffectVisualKind::compressorMeter: return 5;
        case EffectVisualKind::eqWaveform: return 1024;
        case EffectVisualKind::stereoScope: return 512;
        case EffectVisualKind::shaperPreview: return 193;
        case EffectVisualKind::transientShaperVisual: return 1152;
        case EffectVisualKind::dynamicSoftener: return 144;
    }
    return 0;
}

const char* effectOf(EffectVisualKind kind)
{
    switch (kind)
    {
        case EffectVisualKind::compressorMeter: return "Compressor";
        case EffectVisualKind::eqWaveform: return "EQ 3-Band";
        case EffectVisualKind::stereoScope: return "Stereo Pro";
        case EffectVisualKind::shaperPreview: return "Volume Shaper";
        case EffectVisualKind::transientShaperVisual: return "Transient Shaper";
        case EffectVisualKind::dynamicSoftener: return "Dynamic Softener";
    }
    return "";
}

void EffectVisualPollCost(benchmark::State& state, EffectVisualKind kind)
{
    bench::FakeEngineSession session;
    const auto size = replySize(kind);
    int replies = 0;
    // Every reply moves, so every tick passes its change test and changes the state.
    session.handleEngineCalls([&](const embedding::MethodCall&, std::unique_ptr<embedding::MethodResult> result) {
        embedding::EncodableList values;
        values.reserve(size);
        const double phase = ++replies * 0.37;
        for (std::size_t i = 0; i < size; ++i)
            values.emplace_back(0.5 + 0.4 * std::sin(phase + static_cast<double>(i) * 0.05));
        result->reply(embedding::MethodReply::makeSuccess(embedding::EncodableValue(std::move(values))));
    });
    using Answer = EffectVisualPolls::Answer;
    const std::vector<std::string> names { effectOf(kind) };
    int rebuilds = 0;
    const auto answerWith = &EffectVisualPolls::answerWith;
    EffectVisualPolls polls(
        {
            .compressorMeter = [=](std::int64_t e, Answer a) { answerWith(TrameloEngine::getRowCompressorMeter(0, e), std::move(a)); },
            .eqWaveform = [=](std::int64_t e, std::int64_t n, Answer a) { answerWith(TrameloEngine::getRowEqWaveform(0, e, n), std::move(a)); },
            .stereoScope = [=](std::int64_t e, std::int64_t n, Answer a) { answerWith(TrameloEngine::getRowStereoScope(0, e, n), std::move(a)); },
            .shaperPreview = [](std::int64_t e, Answer a) { TrameloEngine::readRowShaperPreview(0, e, std::move(a)); },
            .transientShaperVisual = [](std::int64_t e, Answer a) { TrameloEngine::readRowTransientShaperVisual(0, e, std::move(a)); },
            .dynamicSoftenerFrame = [](std::int64_t e, Answer a) { TrameloEngine::readRowDynamicSoftenerFrame(0, e, std::move(a)); },
            .hostSampleRate = [] { return async::Task<double>::completed(48000.0); },
        },
        { .openEffectIndex = [] { return std::optional<std::int64_t>(0); },
          .effectNames = [&]() -> const std::vector<std::string>& { return names; },
          .rebuild = [&] { ++rebuilds; } },
        nullptr, session.scheduler);
    const auto interval = EffectVisualPolls::intervalOf(kind);
    const auto tickUntilRebuilt = [&] {
        const int before = rebuilds;
        session.scheduler.advance(interval);
        while (rebuilds == before || session.scheduler.hasPendingTurns())
        {
            session.scheduler.runPending();
            bench::drainJuceQueue();
        }
    };
    polls.start(kind, 0);
    tickUntilRebuilt();
    std::chrono::duration<double> spent {};
    for (auto _ : state)
    {
        const auto started = std::chrono::steady_clock::now();
        tickUntilRebuilt();
        spent += std::chrono::steady_clock::now() - started;
    }
    const double perSecond = 1000.0 / static_cast<double>(interval.count());
    state.counters["ticks_per_second"] = perSecond;
    // Seconds per tick x ticks a second, in percent.
    state.counters["core_percent"] = spent.count() / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)) * perSecond * 100.0;
    state.counters["reply_values"] = static_cast<double>(size);
}

BENCHMARK_CAPTURE(EffectVisualPollCost, compressorMeter, EffectVisualKind::compressorMeter)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EffectVisualPollCost, eqWaveform, EffectVisualKind::eqWaveform)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EffectVisualPollCost, stereoScope, EffectVisualKind::stereoScope)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EffectVisualPollCost, shaperPreview, EffectVisualKind::shaperPreview)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EffectVisualPollCost, transientShaperVisual, EffectVisualKind::transientShaperVisual)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(EffectVisualPollCost, dynamicSoftener, EffectVisualKind::dynamicSoftener)->Unit(benchmark::kMicrosecond);

void EqSpectrum(benchmark::State& state)
{
    std::vector<double> samples(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(static_cast<double>(i) * 0.3) * 0.5;
    widgets::EqSpectrumAnalyzer::computeSpectrumDb(samples);
    for (auto _ : state)
        benchmark::DoNotOptimize(widgets::EqSpectrumAnalyzer::computeSpectrumDb(samples));
}
BENCHMARK(EqSpectrum)->Arg(2048)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
