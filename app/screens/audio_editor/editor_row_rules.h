#pragma once

#include "app/core/json_text.h"
#include "app/models/timeline_row.h"
#include "app/models/track_group.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"
#include "embedding/encodable_value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Pure rules over the editor's rows and track groups: groups derived from the
// rows, group colours, the groups' engine form, row numbers written by the
// assistant, and the all-or-nothing row creation. Copies and reconciliation
// of rows and groups are the track-group reconciler's.
namespace tramelo
{

// The gain a row keeps when it is rebuilt or restored: within 0 to 3, and 2
// for a gain that is not a number.
double carriedRowGain(double gain);

// One default group "Group" per trimmed group id carried by two rows or more,
// in order of first appearance.
std::vector<TrackGroup> deriveTrackGroupsFromRows(const std::vector<TimelineRow>& rows);

// The colour of the first row, in row order, that is a member and has a colour; 0 when none.
std::int64_t deriveTrackGroupColorFromRows(const std::vector<std::int64_t>& memberRowIds,
                                           const std::vector<TimelineRow>& rows);

TrackGroup trackGroupWithColor(const TrackGroup& group, std::int64_t color);

// The groups recoloured from their rows, or nothing when no colour changed.
std::optional<std::vector<TrackGroup>> trackGroupsRecolouredFromRows(const std::vector<TrackGroup>& groups,
                                                                     const std::vector<TimelineRow>& rows);

// The groups as the engine takes them: "id", "rowIds", "gain", "pan", "muted", "soloed".
embedding::EncodableList trackGroupsForEngine(const std::vector<TrackGroup>& groups);
// The same content as JSON text, to tell whether the engine already has it.
std::string trackGroupEngineSignature(const std::vector<TrackGroup>& groups);

// A row number as the assistant writes it (a number, or text holding one,
// rounded half away from zero) turned into a valid index of rowCount rows.
std::optional<std::int64_t> parseRowIndexValue(const Json& value, bool preferOneBased, std::int64_t rowCount);

// The steps of one row creation: make the engine row (its id, below 0 when
// refused), apply the editor rows for that id, put the editor back as it was,
// and rebuild the editor from the engine when even that failed.
struct EditorRowCreationSteps
{
    std::function<async::Task<std::int64_t>()> createEngineRow;
    std::function<async::Task<>(std::int64_t rowId)> applyEditorRow;
    std::function<async::Task<>()> restoreEditorRows;
    std::function<async::Task<>()> reconcileFromEngine;
    // Removes an engine row; true when it is gone.
    std::function<async::Task<bool>(std::int64_t rowId)> removeEngineRow;
};

// Unloads the clips with these engine ids (negative ids and repeats left
// out); fails with "native_clip_removal_failed:<result>" unless the engine
// confirms it.
async::Task<> requireNativeClipRemoval(std::vector<std::int64_t> engineClipIds);

// Makes the engine row and its editor row both or neither. Answers the
// engine's id (below 0: refused, nothing changed). When the editor side
// fails the engine row is removed and the editor restored, and the editor's
// error is the failure; when that rollback fails too, the editor is rebuilt
// from the engine and the failure names all three errors. An editor gone
// while the engine answered (alive cancelled) is left alone: the steps reach
// into it.
async::Task<std::int64_t> createEditorRowAtomically(EditorRowCreationSteps steps, async::CancellationToken alive);

} // namespace tramelo
