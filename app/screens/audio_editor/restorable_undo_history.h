#pragma once

#include "app/helpers/project_undo_history_store.h"
#include "app/screens/audio_editor/project_undo_snapshot_record.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tramelo
{

// Limits on a saved undo history before it is rebuilt. A save writes at most
// 30 records per list; a history may come from an imported or shared copy,
// so one far beyond that is refused whole rather than walked.
inline constexpr std::size_t maxRestorableUndoRecords = 600;
// Compounds nest their members; real ones stay a few levels deep.
inline constexpr std::size_t maxUndoCommandNesting = 32;

// Refuses (ProjectFormatError) a history with more records than the limit
// or a command nested deeper than the limit.
void requireRestorableUndoHistory(const ProjectUndoHistorySnapshot& history);

// Reads the "undoHistory" value of a project JSON: refuses one whose JSON
// text is larger than the store's limit, decodes it (a record without a time
// gets nowMs) and checks it as above. Long work: run it on a worker.
ProjectUndoHistorySnapshot readRestorableUndoHistory(const Json& undoHistory, std::int64_t nowMs);

// The newest 30 records of a list, as records.
std::vector<ProjectUndoSnapshotRecord> restorableUndoRecords(const std::vector<Json>& records, std::int64_t nowMs);

} // namespace tramelo
