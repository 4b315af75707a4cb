#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

// One autosave of a project of 2,000 clips on 16 rows. The figure that
// matters is the longest the message thread is held at a stretch (goal:
// under 50 ms); the encoding and the write run on workers. Each stretch is
// measured as one pass of the loop, which may hold more than one turn, so
// the figure is an upper bound.
void BM_EditorAutosaveOf2000Clips(benchmark::State& state)
{
    tramelo::async::FakeScheduler loop;
    auto* previous = tramelo::async::Scheduler::install(&loop);
    char pattern[] = "/tmp/tramelo-autosave-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);

    auto services = tramelo::testing::editorServiceDoubles();
    services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
    auto owned = std::make_unique<tramelo::AudioEditorScreenState2>(std::move(services), tramelo::testing::unansweredDialogs());
    auto& editor = *owned;
    auto& project = editor.project();
    project.projectFolder = folder;
    for (int row = 0; row < 16; ++row)
    {
        tramelo::TimelineRow timelineRow;
        timelineRow.rowId = 100 + row;
        timelineRow.name = "Row " + std::to_string(row);
        project.rows.push_back(timelineRow);
    }
    for (int i = 0; i < 2000; ++i)
    {
        tramelo::AudioTrack clip;
        clip.clipId = "clip_" + std::to_string(i);
        clip.file = folder / "audio" / ("take_" + std::to_string(i) + ".wav");
        clip.rowId = 100 + i % 16;
        clip.offset = i * 0.25;
        clip.trimEndRequested = std::chrono::seconds(2);
        project.clips.push_back(tramelo::EditorClip(std::move(clip)));
    }
    editor.bindProjectPersistence(std::make_shared<tramelo::JsonAudioProjectPersistence>());
    editor.saveHooks().versionHistoryEnabled = [] { return false; };
    editor.fields().startup.loadedOnce = true;
    editor.fields().startup.editorSessionReady = true;

    double longestMs = 0.0;
    for (auto _ : state)
    {
        auto& coordinator = editor.projectAutosaveCoordinator();
        coordinator.markDirty();
        auto start = Clock::now();
        auto flushing = coordinator.flush();
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        while (! flushing.isDone() || loop.hasPendingTurns() || loop.jobsInFlight() > 0)
        {
            start = Clock::now();
            loop.runPending();
            longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::this_thread::yield();
        }
        flushing.outcome().rethrowIfFailed();
    }
    state.counters["longest_stall_ms"] = longestMs;

    owned.reset();
    loop.discardPendingWork();
    tramelo::async::Scheduler::install(previous);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_EditorAutosaveOf2000Clips)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
