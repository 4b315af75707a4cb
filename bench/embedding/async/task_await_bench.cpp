#include "bench/support/process_cpu_time.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/waits.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace tramelo::async;
using tramelo::bench::processCpuSeconds;

Task<> yieldTimes(int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        co_await yieldToLoop();
}

// The async core's own cost of one await: a post, a resume, the context swap.
void awaitOnFakeLoop(benchmark::State& state)
{
    FakeScheduler scheduler;
    auto* const previous = Scheduler::install(&scheduler);
    for (auto _ : state)
    {
        const auto task = yieldTimes(state.range(0));
        scheduler.runPending();
        benchmark::DoNotOptimize(task.isDone());
    }
    Scheduler::install(previous);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(awaitOnFakeLoop)->Arg(1000);

// The same on the JUCE message loop: what every await costs the application.
void awaitOnJuceLoop(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        JuceScheduler scheduler;
        auto* const previous = Scheduler::install(&scheduler);
        for (auto _ : state)
        {
            const auto task = yieldTimes(state.range(0));
            while (! task.isDone())
                juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
        }
        Scheduler::install(previous);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(awaitOnJuceLoop)->Arg(1000);

// Stops the loop once done: the loop's own wait is what is measured, where
// runDispatchLoopUntil would poll it every millisecond.
Task<> delayedTurnsThenStop(int count, std::chrono::milliseconds interval)
{
    for (int i = 0; i < count; ++i)
        co_await delay(interval);
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

// A poll's timer at display pace (a turn every 16 ms, as the effect pages'
// animated visuals poll) on the message loop with nothing else to do: the
// share of a core the whole process spends on its wakes, every thread
// counted (core_percent). Run on a quiet core.
void delayedTurnsOnJuceLoop(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        JuceScheduler scheduler;
        auto* const previous = Scheduler::install(&scheduler);
        constexpr int turns = 125; // two seconds
        for (auto _ : state)
        {
            const auto started = processCpuSeconds();
            const auto wallStarted = juce::Time::getMillisecondCounterHiRes();
            const auto task = delayedTurnsThenStop(turns, std::chrono::milliseconds(16));
            juce::MessageManager::getInstance()->runDispatchLoop();
            const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallStarted) / 1000.0;
            state.counters["core_percent"] = (processCpuSeconds() - started) * 100.0 / wallSeconds;
        }
        Scheduler::install(previous);
    }
}
BENCHMARK(delayedTurnsOnJuceLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
