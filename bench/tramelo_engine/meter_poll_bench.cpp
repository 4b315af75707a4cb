#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "tramelo_engine/tramelo_engine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using namespace tramelo;
using namespace tramelo::embedding;

constexpr int rowCount = 64;
constexpr int pollsPerRun = 1000;

// The meter poll of an editor with 64 rows: getAllMeterValues through the
// real channel to a fake engine answering packed frames (master plus one per
// row, five reals each), on the JUCE message loop. Reports the median
// latency of one poll over 1,000 polls per run.
void meterPollMedianLatency(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    {
        MessengerLink link;
        TrameloEngine::attach(link.application());

        std::vector<double> frames(static_cast<size_t>(5 * (rowCount + 1)));
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = static_cast<double>(i % 5) * 0.2;
        const EncodableValue reply(frames);
        MethodChannel(link.platform(), "tramelo_engine").setMethodCallHandler([&reply](const MethodCall&, std::unique_ptr<MethodResult> result) {
            result->success(reply);
        });

        std::vector<double> latencies;
        latencies.reserve(pollsPerRun);
        for (auto _ : state)
        {
            latencies.clear();
            for (int poll = 0; poll < pollsPerRun; ++poll)
            {
                const auto started = std::chrono::steady_clock::now();
                const auto task = TrameloEngine::getAllMeterValues();
                while (! task.isDone())
                    messageManager->runDispatchLoopUntil(0);
                benchmark::DoNotOptimize(task.outcome().value().size());
                latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
            }
            std::nth_element(latencies.begin(), latencies.begin() + pollsPerRun / 2, latencies.end());
            state.counters["median_us_per_poll"] = latencies[pollsPerRun / 2];
        }
        TrameloEngine::attach({});
    }
    messageManager->runDispatchLoopUntil(1);
}
BENCHMARK(meterPollMedianLatency)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
