#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "bench/app/screens/audio_editor/large_editor_project.h"
#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"
#include "bench/support/editor_services_as_shipped.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using Clock = std::chrono::steady_clock;

// Processor time of the calling thread: beside a wall time, it tells work
// from waiting for a core on a loaded machine.
using tramelo::bench::messageThreadCpuMs;

// A full undo history whose every step carries a large command (a step that
// removed a thousand clips names each of them), as the write captures it.
void giveLongUndoHistory(tramelo::AudioEditorScreenState2& editor)
{
    std::vector<tramelo::ProjectUndoSnapshotRecord> records;
    for (std::size_t step = 0; step < tramelo::EditorUndoManager::stackLimit; ++step)
    {
        tramelo::Json clips = tramelo::Json::array();
        for (int i = 0; i < 1000; ++i)
            clips.push_back({ { "clipId", "clip_" + std::to_string(i) }, { "fileName", "take_" + std::to_string(i) + ".wav" },
                              { "rowId", 100 + i % 16 }, { "offset", i * 0.25 }, { "gain", 1.0 }, { "label", "Take" } });
        tramelo::ProjectUndoSnapshotRecord record;
        record.id = "undo_" + std::to_string(step);
        record.description = "Delete clips";
        record.timestampMs = 1700000000000 + static_cast<std::int64_t>(step);
        record.command = tramelo::Json { { "type", "deleteClips" }, { "clips", std::move(clips) } };
        records.push_back(std::move(record));
    }
    editor.undoManager().restoreCommandHistory(
        [](const tramelo::ProjectUndoSnapshotRecord& record) {
            return std::make_shared<tramelo::CompoundUndoAction>(record.description, std::vector<tramelo::EditorUndoActionPtr> {});
        },
        {}, records);
}

// One autosave of a project of 2,000 clips on 16 rows with a full undo
// history of large steps. The figure that matters is the longest the
// message thread is held at a stretch (goal: under 16 ms); building,
// encoding, writing and freeing the document run on workers. Each stretch is
// measured as one pass of the loop, which may hold more than one turn, so the
// figure is an upper bound; beside it, the thread's processor time in the
// longest-working pass, and the median of the first stretch, which takes the
// project's snapshot and the undo records.
void BM_EditorAutosaveOf2000Clips(benchmark::State& state)
{
    tramelo::async::FakeScheduler loop;
    auto* previous = tramelo::async::Scheduler::install(&loop);
    char pattern[] = "/tmp/tramelo-autosave-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);

    auto services = tramelo::bench::editorServicesAsShipped();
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
    giveLongUndoHistory(editor);

    std::vector<double> captures;
    double longestMs = 0.0;
    double longestCpuMs = 0.0;
    const auto measure = [&](const auto& pass) {
        const auto cpuStart = messageThreadCpuMs();
        const auto start = Clock::now();
        pass();
        const auto elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longestMs = std::max(longestMs, elapsedMs);
        longestCpuMs = std::max(longestCpuMs, messageThreadCpuMs() - cpuStart);
        return elapsedMs;
    };
    for (auto _ : state)
    {
        auto& coordinator = editor.projectAutosaveCoordinator();
        coordinator.markDirty();
        std::optional<tramelo::async::Task<>> flushing;
        captures.push_back(measure([&] { flushing.emplace(coordinator.flush()); }));
        while (! flushing->isDone() || loop.hasPendingTurns() || loop.jobsInFlight() > 0)
        {
            measure([&] { loop.runPending(); });
            std::this_thread::yield();
        }
        flushing->outcome().rethrowIfFailed();
    }
    state.counters["longest_stall_ms"] = longestMs;
    state.counters["longest_stall_cpu_ms"] = longestCpuMs;
    std::sort(captures.begin(), captures.end());
    state.counters["median_capture_ms"] = captures[captures.size() / 2];

    owned.reset();
    loop.discardPendingWork();
    tramelo::async::Scheduler::install(previous);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_EditorAutosaveOf2000Clips)->Unit(benchmark::kMillisecond)->Iterations(21);

// The autosave's document of the open project of 2,000 clips on 64 rows
// (automation on every row, MIDI notes on the instrument rows). The message
// thread only takes the snapshot the document is built from; the figure that
// matters is its median (goal: under one frame, 16 ms). Shown beside it: the
// longest snapshot and the thread's processor time for it (close to the wall
// time when it did not wait for a core); then the worker's part, timed here
// on this thread: building the document from the snapshot, and freeing the
// document and the snapshot once the write is done.
void BM_AutosaveDocumentBuildOf2000Clips(benchmark::State& state)
{
    tramelo::AudioEditorScreenState2 editor(tramelo::bench::editorServicesAsShipped([] { return std::int64_t { 1700000000000000 }; }),
                                            tramelo::testing::unansweredDialogs());
    editor.project() = tramelo::largeEditorProject(2000);
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> snapshots;
    std::vector<double> snapshotCpu;
    std::vector<double> builds;
    std::vector<double> releases;
    for (auto _ : state)
    {
        const auto cpuStart = messageThreadCpuMs();
        const auto start = Clock::now();
        auto snapshot = std::make_unique<tramelo::ProjectDocumentSnapshot>(editor.snapshotProjectDocument());
        const auto taken = Clock::now();
        snapshotCpu.push_back(messageThreadCpuMs() - cpuStart);
        auto document = std::make_unique<tramelo::Json>(tramelo::buildProjectJsonSnapshot(*snapshot));
        const auto built = Clock::now();
        benchmark::DoNotOptimize(document->size());
        document.reset();
        snapshot.reset();
        releases.push_back(milliseconds(Clock::now() - built));
        builds.push_back(milliseconds(built - taken));
        snapshots.push_back(milliseconds(taken - start));
        state.SetIterationTime(std::chrono::duration<double>(taken - start).count());
    }
    state.counters["median_snapshot_ms"] = median(snapshots);
    state.counters["longest_snapshot_ms"] = snapshots.back();
    state.counters["median_snapshot_cpu_ms"] = median(snapshotCpu);
    state.counters["median_worker_build_ms"] = median(builds);
    state.counters["median_worker_release_ms"] = median(releases);
}
BENCHMARK(BM_AutosaveDocumentBuildOf2000Clips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

} // namespace
