#include "app/core/json_text.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "embedding/messenger_link.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <time.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rowCount = 128;
constexpr int clipCount = 2000;

fs::path writeProjectFolder()
{
    const auto folder = fs::temp_directory_path() / ("tramelo-load-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "audio");
    for (int f = 0; f < 16; ++f)
        std::ofstream(folder / "audio" / ("take" + std::to_string(f) + ".wav")) << "RIFF";
    Json rows = Json::array();
    for (int r = 0; r < rowCount; ++r)
        rows.push_back({ { "rowId", r + 1 }, { "name", "Row " + std::to_string(r + 1) }, { "kind", "audio" } });
    Json tracks = Json::array();
    for (int c = 0; c < clipCount; ++c)
        tracks.push_back({ { "clipId", "c" + std::to_string(c) },
                           { "fileName", "take" + std::to_string(c % 16) + ".wav" },
                           { "rowId", c % rowCount + 1 },
                           { "offset", (c / rowCount) * 2.0 },
                           { "trimStartMs", 0 },
                           { "trimEndMs", 1500 },
                           { "gain", 1.5 } });
    Json rowStates = Json::array();
    for (int r = 0; r < rowCount; ++r)
        rowStates.push_back({ { "row", r }, { "rowId", r + 1 }, { "gain", 2.0 }, { "pan", 0.5 } });
    const Json document { { "version", 6 }, { "name", "Large" }, { "rows", rows }, { "tracks", tracks }, { "rowStates", rowStates } };
    std::ofstream(folder / "project.json") << writeJsonText(document);
    return folder;
}

// CPU time the calling thread has used: the work of a message-thread slice
// without the time other processes held the core, which on a busy machine
// makes wall-clock stalls long however little the slice did.
double messageThreadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

// Loading a 2,000-clip, 128-row project through an engine handler that
// answers and records every call on the real channel, on the JUCE message
// loop. Reports the load's total time and the longest message-thread stall:
// the largest gap between two runs of a message that posts itself again
// for as long as the load runs, in wall-clock time and in the message
// thread's CPU time. Goal: stalls under 50 ms.
void loadLargeProject(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    const auto folder = writeProjectFolder();
    {
        embedding::MessengerLink link;
        TrameloEngine::attach(link.application());
        double worstStallMs = 0.0;
        double longestSliceCpuMs = 0.0;
        double totalMs = 0.0;
        std::size_t engineCalls = 0;
        for (auto _ : state)
        {
            testing::ProjectLoadEngineDouble engine;
            engine.install(embedding::MethodChannel(link.platform(), "tramelo_engine"));
            AudioEditorScreenState2 editor(testing::editorServiceDoubles(), testing::unansweredDialogs());
            editor.bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
            editor.project().projectFolder = folder;

            auto running = std::make_shared<bool>(true);
            auto last = std::make_shared<Clock::time_point>(Clock::now());
            auto stall = std::make_shared<double>(0.0);
            std::function<void()> ping;
            auto lastCpu = std::make_shared<double>(messageThreadCpuMs());
            auto slice = std::make_shared<double>(0.0);
            ping = [running, last, stall, lastCpu, slice, &ping] {
                const auto now = Clock::now();
                const auto cpu = messageThreadCpuMs();
                const auto gap = std::chrono::duration<double, std::milli>(now - *last).count();
                *stall = std::max(*stall, gap);
                *slice = std::max(*slice, cpu - *lastCpu);
                *lastCpu = cpu;
                *last = now;
                if (*running)
                    juce::MessageManager::callAsync(ping);
            };
            juce::MessageManager::callAsync(ping);

            const auto started = Clock::now();
            const auto loading = editor.loadProjectIfAny();
            // The pings keep the queue busy, so the loop is left from inside it.
            loading.onComplete([running](const auto&) { *running = false; });
            while (*running)
                messageManager->runDispatchLoopUntil(1);
            totalMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (! loading.outcome().value() || editor.project().clips.size() != static_cast<std::size_t>(clipCount))
                state.SkipWithError("the project did not load");
            worstStallMs = std::max(worstStallMs, *stall);
            longestSliceCpuMs = std::max(longestSliceCpuMs, *slice);
            engineCalls = engine.calls.size();
        }
        state.counters["totalMs"] = totalMs;
        state.counters["longestStallMs"] = worstStallMs;
        state.counters["longestSliceCpuMs"] = longestSliceCpuMs;
        state.counters["engineCalls"] = static_cast<double>(engineCalls);
        TrameloEngine::attach({});
    }
    messageManager->runDispatchLoopUntil(1);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(loadLargeProject)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace tramelo
