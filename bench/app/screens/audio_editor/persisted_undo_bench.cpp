#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "bench/support/editor_services_as_shipped.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// One clip's payload as a deletion saves it: settings, a volume curve and the keys of the project file.
Json clipPayload(int n)
{
    AudioTrack clip;
    clip.file = "/song/audio/take_" + std::to_string(n) + ".wav";
    clip.clipId = "clip_" + std::to_string(n);
    clip.rowIndex = n % 8;
    clip.rowId = n % 8 + 1;
    clip.offset = n * 0.5;
    clip.sourceLength = std::chrono::milliseconds(4000);
    clip.trimEndRequested = std::chrono::milliseconds(3000);
    clip.volumeAutomation.clear();
    for (int p = 0; p < 16; ++p)
        clip.volumeAutomation.push_back({ p * 250.0, (p % 4) / 4.0 });
    return persistedClipPayload(clip);
}

// The history a busy session leaves: 30 row deletions of 200 clips each and
// 30 deletions of 100 clips each (a compound of presence steps).
std::vector<ProjectUndoSnapshotRecord> busyHistory()
{
    std::vector<ProjectUndoSnapshotRecord> records;
    for (int r = 0; r < 30; ++r)
    {
        auto clips = Json::array();
        for (int c = 0; c < 200; ++c)
            clips.push_back(clipPayload(r * 1000 + c));
        Json snapshot = { { "originalIndex", r }, { "row", { { "rowId", r + 1 }, { "name", "Row" }, { "iconId", 0 } } },
                          { "wasOnlyRow", false }, { "clips", std::move(clips) } };
        ProjectUndoSnapshotRecord record;
        record.id = "undo_" + std::to_string(records.size());
        record.description = "Delete row";
        record.command = Json { { "type", "deleteRow" }, { "currentRowId", r + 1 }, { "fallbackIndex", r },
                                { "snapshot", std::move(snapshot) } };
        records.push_back(std::move(record));

        auto members = Json::array();
        for (int m = 0; m < 100; ++m)
            members.push_back({ { "type", "clipPresenceDelete" }, { "description", "Delete audio clip" },
                                { "fallbackIndex", m }, { "clip", clipPayload(r * 1000 + 500 + m) } });
        ProjectUndoSnapshotRecord compound;
        compound.id = "undo_" + std::to_string(records.size());
        compound.description = "Delete clips";
        compound.command = Json { { "type", "compound" }, { "description", "Delete clips" }, { "actions", std::move(members) } };
        records.push_back(std::move(compound));
    }
    return records;
}

// Rebuilding a 60-record history into steps, as the opening of a project
// does on the message thread once its records are decoded. Goal: under
// 50 ms, once per opening.
void RebuildUndoHistory(benchmark::State& state)
{
    AudioEditorScreenState2 editor(bench::editorServicesAsShipped(), testing::unansweredDialogs());
    for (int i = 0; i < 30; ++i)
    {
        TimelineRow row;
        row.rowId = i + 1;
        editor.project().rows.push_back(row);
    }
    const auto records = busyHistory();
    const auto decode = [&editor](const ProjectUndoSnapshotRecord& record) {
        return editor.undo().actionFromPersistedRecord(record);
    };
    for (auto _ : state)
    {
        // An opening project has no history to free first.
        state.PauseTiming();
        editor.undoManager().clear();
        auto decoded = records;
        state.ResumeTiming();
        editor.undoManager().restoreCommandHistory(decode, {}, std::move(decoded));
        benchmark::DoNotOptimize(editor.undoManager().undoDepth());
    }
    state.counters["records"] = static_cast<double>(records.size());
    state.counters["restored"] = editor.undoManager().undoDepth();
}
BENCHMARK(RebuildUndoHistory)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tramelo
