// What an open effect page's live visual costs at rest, on the loop the
// program runs: the engine plug-in loaded as the host loads it (virtual
// device, nothing playing, the page's effect alone on the master chain), the
// page's poll (EffectVisualPolls at its own rate, with its time-outs, resting
// once its frame held still) on the application's scheduler, and JUCE's
// message loop sleeping between wakes as
// the program's does, so every wake and every posted message is paid for as
// it is there. core_percent is the whole process's CPU over the window as a
// share of one core, message_thread_percent the message thread's alone;
// noPage measures the engine at rest with no page. Goal: every page under
// 0.7 % of a core (the bare editor takes 0.1 to 0.3 % more, and a window at
// rest must stay under 1 %). Run on a quiet machine: the figures are small.
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "bench/support/loaded_engine_plugin.h"
#include "bench/support/process_cpu_time.h"
#include "bench/support/thread_cpu_time.h"
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/waits.h"
#include "embedding/debug_output.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <ctime>
#include <optional>
#include <string_view>
#include <sys/resource.h>

namespace juce
{
// What MessageManager::runDispatchLoop runs until it quits; called directly,
// the loop can run again after a measurement, which a quit would not allow.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace tramelo
{
namespace
{
using bench::processCpuSeconds;
using widgets::EffectVisualKind;
using widgets::EffectVisualPolls;

constexpr auto settleTime = std::chrono::seconds(2);
constexpr auto window = std::chrono::seconds(10);

void discardDebugOutput(void*, std::string_view) {}

double threadCpuSeconds()
{
    return tramelo::bench::threadCpuMs() / 1000.0;
}

double threadSystemSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

struct Usage
{
    double process = 0.0, messageThread = 0.0, messageThreadSystem = 0.0, wall = 0.0;
};

Usage usageNow()
{
    return { processCpuSeconds(), threadCpuSeconds(), threadSystemSeconds(), juce::Time::getMillisecondCounterHiRes() / 1000.0 };
}

async::Task<> measureAfterSettling(Usage& before, Usage& after, bool& done)
{
    co_await async::delay(settleTime);
    before = usageNow();
    co_await async::delay(window);
    after = usageNow();
    done = true;
}

void EffectPageAtRest(benchmark::State& state, std::optional<EffectVisualKind> kind, std::string effect)
{
    const juce::ScopedJuceInitialiser_GUI juceRunning;
    const auto previousSink = setDebugOutputTarget({ &discardDebugOutput, nullptr });
    {
        async::JuceScheduler scheduler;
        auto* const previousScheduler = async::Scheduler::install(&scheduler);
        {
            bench::LoadedEnginePlugin engine;
            if (! engine.started)
                state.SkipWithError(("the engine plug-in did not start: " + engine.failure).c_str());
            else if (! effect.empty() && ! bench::awaitTask(TrameloEngine::insertMasterEffect(effect)).value())
                state.SkipWithError("the page's effect was not inserted");

            using Answer = EffectVisualPolls::Answer;
            const std::vector<std::string> names { effect };
            int rebuilds = 0;
            const auto answerWith = &EffectVisualPolls::answerWith;
            EffectVisualPolls polls(
                {
                    .compressorMeter = [=](std::int64_t e, Answer a) { answerWith(TrameloEngine::getMasterCompressorMeter(e), std::move(a)); },
                    .eqWaveform = [=](std::int64_t e, std::int64_t n, Answer a) { answerWith(TrameloEngine::getMasterEqWaveform(e, n), std::move(a)); },
                    .stereoScope = [=](std::int64_t e, std::int64_t n, Answer a) { answerWith(TrameloEngine::getMasterStereoScope(e, n), std::move(a)); },
                    .shaperPreview = [](std::int64_t e, Answer a) { TrameloEngine::readMasterShaperPreview(e, std::move(a)); },
                    .transientShaperVisual = [](std::int64_t e, Answer a) { TrameloEngine::readMasterTransientShaperVisual(e, std::move(a)); },
                    .dynamicSoftenerFrame = [](std::int64_t e, Answer a) { TrameloEngine::readMasterDynamicSoftenerFrame(e, std::move(a)); },
                    .hostSampleRate = [] { return TrameloEngine::getHostSampleRate(); },
                },
                { .openEffectIndex = [] { return std::optional<std::int64_t>(0); },
                  .effectNames = [&]() -> const std::vector<std::string>& { return names; },
                  .rebuild = [&] { ++rebuilds; } },
                nullptr, scheduler);
            if (kind.has_value())
                polls.start(*kind, 0);

            for (auto _ : state)
            {
                Usage before, after;
                bool done = false;
                async::runDetached(measureAfterSettling(before, after, done));
                while (! done)
                    juce::dispatchNextMessageOnSystemQueue(false);
                const double wall = after.wall - before.wall;
                state.counters["core_percent"] = (after.process - before.process) * 100.0 / wall;
                state.counters["message_thread_percent"] = (after.messageThread - before.messageThread) * 100.0 / wall;
                // Of which in the kernel: the loop's waits, its posts' writes and reads.
                state.counters["message_thread_system_percent"] = (after.messageThreadSystem - before.messageThreadSystem) * 100.0 / wall;
            }
            state.counters["rebuilds"] = rebuilds;
            polls.dispose();
        }
        scheduler.cancelAllTimers();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        async::Scheduler::install(previousScheduler);
    }
    setDebugOutputTarget(previousSink);
}

BENCHMARK_CAPTURE(EffectPageAtRest, noPage, std::nullopt, std::string())->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, compressor, EffectVisualKind::compressorMeter, "Compressor")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, eq3Band, EffectVisualKind::eqWaveform, "EQ 3-Band")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, stereoPro, EffectVisualKind::stereoScope, "Stereo Pro")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, volumeShaper, EffectVisualKind::shaperPreview, "Volume Shaper")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, timeShaper, EffectVisualKind::shaperPreview, "Time Shaper")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, transientShaper, EffectVisualKind::transientShaperVisual, "Transient Shaper")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EffectPageAtRest, dynamicSoftener, EffectVisualKind::dynamicSoftener, "Dynamic Softener")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
