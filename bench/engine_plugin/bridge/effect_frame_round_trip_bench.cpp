// One poll of an open master Transient Shaper page at rest, as the page makes
// it: getMasterTransientShaperVisual through the real channel and codec to
// the engine plug-in (virtual device, manual pacing, project stopped), under
// the poll's time-out, awaited by a detached coroutine, on the JUCE message
// loop with the application's scheduler; a poll ends once its last posted
// turn has run. The page polls 62.5 times a second, so each microsecond of
// the message thread's CPU time per poll is 0.00625 % of a core. Reports the
// medians over every poll of a run (2,000 per iteration) of that CPU time and of the wall time.
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/with_timeout.h"
#include "embedding/debug_output.h"
#include "embedding/messenger_link.h"
#include "embedding/plugin_registrar_manager.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"
#include "tests/support/virtual_audio_request.h"
#include "tramelo_engine/tramelo_engine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string_view>
#include <vector>

namespace tramelo_engine
{
namespace
{
using tramelo::TrameloEngine;
namespace async = tramelo::async;

constexpr int pollsPerIteration = 2000;

void discardDebugOutput(void*, std::string_view) {}

double threadCpuMicros()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

async::Task<> pollOnce(bool& answered, std::size_t& values)
{
    const auto frame = co_await async::withTimeout(TrameloEngine::getMasterTransientShaperVisual(0), std::chrono::seconds(1));
    values = frame.size();
    answered = true;
}

void effectFramePollRoundTrip(benchmark::State& state)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();
    const auto previousSink = tramelo::setDebugOutputTarget({ &discardDebugOutput, nullptr });
    {
        async::JuceScheduler scheduler;
        async::Scheduler::install(&scheduler);
        const auto runUntil = [&](const auto& done) {
            while (! done() || scheduler.hasWorkInFlight())
                messageManager->runDispatchLoopUntil(0);
        };
        const auto finish = [&](const auto& task) {
            runUntil([&] { return task.isDone(); });
            return task.outcome().value();
        };

        tramelo::testing::requestVirtualAudioDevice();
        VirtualAudioDeviceOptions options;
        options.pacing = VirtualAudioDeviceOptions::Pacing::manual;
        VirtualAudioIODeviceType::setOptions(options);
        tramelo::embedding::MessengerLink link;
        auto& registrars = tramelo::embedding::PluginRegistrarManager::getInstance();
        const auto handle = registrars.createHandle(link.platform());
        TrameloEnginePlugin::registerWithRegistrar(*registrars.getRegistrar(handle));
        TrameloEngine::attach(link.application());
        if (! finish(TrameloEngine::initialise()) || ! finish(TrameloEngine::insertMasterEffect("Transient Shaper")))
            state.SkipWithError("the engine did not start with a master Transient Shaper");

        std::vector<double> cpu;
        std::vector<double> wall;
        for (auto _ : state)
        {
            for (int poll = 0; poll < pollsPerIteration; ++poll)
            {
                bool answered = false;
                std::size_t values = 0;
                const auto startedCpu = threadCpuMicros();
                const auto started = std::chrono::steady_clock::now();
                async::runDetached(pollOnce(answered, values));
                runUntil([&] { return answered; });
                wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
                cpu.push_back(threadCpuMicros() - startedCpu);
                if (values == 0)
                    state.SkipWithError("a poll answered no frame");
            }
        }
        if (! cpu.empty())
        {
            state.counters["median_cpu_us_per_poll"] = median(cpu);
            state.counters["median_wall_us_per_poll"] = median(wall);
        }

        finish(TrameloEngine::shutdown());
        TrameloEngine::attach({});
        registrars.releaseHandle(handle);
        scheduler.cancelAllTimers();
        messageManager->runDispatchLoopUntil(1);
        async::Scheduler::install(nullptr);
    }
    tramelo::setDebugOutputTarget(previousSink);
}
BENCHMARK(effectFramePollRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tramelo_engine
