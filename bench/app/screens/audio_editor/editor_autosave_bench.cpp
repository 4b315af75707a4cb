#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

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

    tramelo::AudioEditorScreenState2::Services services;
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

// The autosave's document build: the open project of 2,000 clips on 64 rows
// (automation on every row, MIDI notes on the instrument rows) made into its
// document in one turn of the message thread, before the encoding and the
// write go to workers (with no undo steps, attaching the history adds
// nothing). The figure that matters is the median build (goal: under one
// frame, 16 ms). Shown beside it: the longest build; the thread's processor
// time for the build (close to the wall time when the build did not wait
// for a core); the release of the document, which the autosave also does on
// the message thread once the write is done.
void BM_AutosaveDocumentBuildOf2000Clips(benchmark::State& state)
{
    tramelo::AudioEditorScreenState2 editor({ [] { return std::int64_t { 1700000000000000 }; }, {}, {} },
                                            tramelo::testing::unansweredDialogs());
    editor.project() = tramelo::largeEditorProject(2000);
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const auto threadCpuMs = [] {
        timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
    };
    std::vector<double> builds;
    std::vector<double> buildCpu;
    std::vector<double> releases;
    for (auto _ : state)
    {
        const auto cpuStart = threadCpuMs();
        const auto start = Clock::now();
        auto document = std::make_unique<tramelo::Json>(editor.buildProjectJsonSnapshot());
        const auto built = Clock::now();
        buildCpu.push_back(threadCpuMs() - cpuStart);
        benchmark::DoNotOptimize(document->size());
        document.reset();
        releases.push_back(milliseconds(Clock::now() - built));
        builds.push_back(milliseconds(built - start));
        state.SetIterationTime(std::chrono::duration<double>(built - start).count());
    }
    state.counters["median_build_ms"] = median(builds);
    state.counters["longest_build_ms"] = builds.back();
    state.counters["median_build_cpu_ms"] = median(buildCpu);
    state.counters["median_release_ms"] = median(releases);
}
BENCHMARK(BM_AutosaveDocumentBuildOf2000Clips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

} // namespace
