#include "embedding/async/fake_scheduler.h"
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/waits.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace tramelo::async;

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
} // namespace
