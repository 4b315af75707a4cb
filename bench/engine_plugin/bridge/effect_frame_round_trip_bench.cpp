// One poll of an open master effect page at rest, as the page makes it: the
// page's request (the Compressor's meter, the Dynamic Softener's frame, the
// Transient Shaper's visual) through the real channel and codec to the engine
// plug-in (virtual device, manual pacing, project stopped), under the poll's
// time-out, awaited by a detached coroutine, on the JUCE message loop with the
// application's scheduler; a poll ends once its last posted turn has run.
// core_percent is the median CPU time of the message thread per poll at the
// page's rate (25 or 62.5 polls a second). Reports the medians over every
// poll of a run (2,000 per iteration) of that CPU time and of the wall time.
#include "bench/support/thread_cpu_time.h"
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

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

struct PolledPage
{
    const char* effect;
    async::Task<std::vector<double>> (*request)(int64_t effectIndex);
    double pollsPerSecond;
};

const PolledPage compressorPage { "Compressor", &TrameloEngine::getMasterCompressorMeter, 25.0 };
const PolledPage softenerPage { "Dynamic Softener", &TrameloEngine::getMasterDynamicSoftenerFrame, 25.0 };
const PolledPage transientShaperPage { "Transient Shaper", &TrameloEngine::getMasterTransientShaperVisual, 62.5 };

async::Task<> pollOnce(const PolledPage& page, bool& answered, std::size_t& values)
{
    const auto frame = co_await async::withTimeout(page.request(0), std::chrono::seconds(1));
    values = frame.size();
    answered = true;
}

void effectFramePollRoundTrip(benchmark::State& state, const PolledPage& page)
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
        if (! finish(TrameloEngine::initialise()) || ! finish(TrameloEngine::insertMasterEffect(page.effect)))
            state.SkipWithError("the engine did not start with the master effect");

        std::vector<double> cpu;
        std::vector<double> wall;
        for (auto _ : state)
        {
            for (int poll = 0; poll < pollsPerIteration; ++poll)
            {
                bool answered = false;
                std::size_t values = 0;
                const auto startedCpu = (1000.0 * tramelo::bench::threadCpuMs());
                const auto started = std::chrono::steady_clock::now();
                async::runDetached(pollOnce(page, answered, values));
                runUntil([&] { return answered; });
                wall.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
                cpu.push_back((1000.0 * tramelo::bench::threadCpuMs()) - startedCpu);
                if (values == 0)
                    state.SkipWithError("a poll answered no frame");
            }
        }
        if (! cpu.empty())
        {
            const double cpuMicros = median(cpu);
            state.counters["median_cpu_us_per_poll"] = cpuMicros;
            state.counters["core_percent"] = cpuMicros * 1e-6 * page.pollsPerSecond * 100.0;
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
BENCHMARK_CAPTURE(effectFramePollRoundTrip, compressorMeter, compressorPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(effectFramePollRoundTrip, dynamicSoftenerFrame, softenerPage)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(effectFramePollRoundTrip, transientShaperVisual, transientShaperPage)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tramelo_engine
