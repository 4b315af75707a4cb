#include "app/core/json_text.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/models/clip_row_lookup.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "embedding/messenger_link.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rowCount = 128;

// An editor on the folder, as the program opens one.
std::unique_ptr<AudioEditorScreenState2> editorOn(const fs::path& folder)
{
    auto editor = std::make_unique<AudioEditorScreenState2>(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    editor->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
    editor->project().projectFolder = folder;
    return editor;
}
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
            const auto editor = editorOn(folder);

            const bench::MessageThreadStallProbe probe;
            const auto started = Clock::now();
            const auto loading = editor->loadProjectIfAny();
            loading.onComplete([finish = probe.finisher()](const auto&) { finish(); });
            probe.runUntilFinished();
            totalMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            if (! loading.outcome().value() || editor->project().clips.size() != static_cast<std::size_t>(clipCount))
                state.SkipWithError("the project did not load");
            worstStallMs = std::max(worstStallMs, probe.longestStallMs());
            longestSliceCpuMs = std::max(longestSliceCpuMs, probe.longestSliceCpuMs());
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

// One saved row and a clip on each given row position; the load makes every
// row up to the highest.
fs::path writeNewRowsFolder(const std::vector<std::int64_t>& clipRows)
{
    const auto folder = fs::temp_directory_path() / ("tramelo-many-rows-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "audio");
    std::ofstream(folder / "audio" / "tone.wav") << "RIFF";
    Json tracks = Json::array();
    for (const auto row : clipRows)
        tracks.push_back({ { "clipId", "c" + std::to_string(row) }, { "fileName", "tone.wav" }, { "rowIndex", row }, { "offset", 0.0 } });
    const Json document { { "version", 6 },
                          { "name", "Many rows" },
                          { "rows", Json::array({ { { "rowId", 1 }, { "name", "First" }, { "kind", "audio" } } }) },
                          { "tracks", tracks } };
    std::ofstream(folder / "project.json") << writeJsonText(document);
    return folder;
}

// Loads the project with clips on clipRows through an engine handler that
// answers and records every call on the real channel, on the JUCE message
// loop, and reports the load's total time and its time per row made.
void timeLoadMakingRows(benchmark::State& state, const std::vector<std::int64_t>& clipRows)
{
    const auto rows = static_cast<std::int64_t>(state.range(0));
    const juce::ScopedJuceInitialiser_GUI juceRunning;
    const auto folder = writeNewRowsFolder(clipRows);
    double totalMs = 0.0;
    {
        embedding::MessengerLink link;
        TrameloEngine::attach(link.application());
        for (auto _ : state)
        {
            testing::ProjectLoadEngineDouble engine;
            engine.install(embedding::MethodChannel(link.platform(), "tramelo_engine"));
            const auto editor = editorOn(folder);

            const auto started = Clock::now();
            const auto loading = editor->loadProjectIfAny();
            while (! loading.isDone())
                juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            totalMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            state.SetIterationTime(totalMs / 1000.0);
            if (! loading.outcome().succeeded() || ! loading.outcome().value()
                || editor->project().clips.size() != clipRows.size()
                || editor->project().rows.size() != static_cast<std::size_t>(rows))
                state.SkipWithError("the project did not load with every clip and row");
        }
        TrameloEngine::attach({});
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["totalMs"] = totalMs;
    state.counters["usPerRow"] = totalMs * 1000.0 / static_cast<double>(rows);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Opening a project whose one clip sits at the last row position a document
// may name, so that the load makes every row up to it, one after another.
// At 512 rows and at the most rows. Goal: under 0.5 ms per row at 4,096 rows
// (the whole load under 2 s), and about the same per row as at 512: a new
// row costs the editor the same whatever the rows before it.
void LoadMakingManyRows(benchmark::State& state)
{
    timeLoadMakingRows(state, { state.range(0) - 1 });
}
BENCHMARK(LoadMakingManyRows)->Arg(512)->Arg(maxRowsMadeForSavedClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening a project with one clip on each row, every row but the first new,
// so that the admission needs a new row for every clip. At 512 rows and at
// the most rows. Goal: about the same per row at both: the rows go into the
// editor in one install, not one per clip.
void LoadClipsSpreadOverNewRows(benchmark::State& state)
{
    std::vector<std::int64_t> clipRows(static_cast<std::size_t>(state.range(0)));
    for (std::size_t r = 0; r < clipRows.size(); ++r)
        clipRows[r] = static_cast<std::int64_t>(r);
    timeLoadMakingRows(state, clipRows);
}
BENCHMARK(LoadClipsSpreadOverNewRows)->Arg(512)->Arg(maxRowsMadeForSavedClips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace tramelo
