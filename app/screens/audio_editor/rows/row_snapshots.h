#pragma once

#include "app/models/effect_snapshot.h"
#include "app/models/timeline_row.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/row_mix_state.h"
#include "app/screens/audio_editor/rows/row_ref.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// One row's per-row mix and view state, carried to the row's new position
// when the row list is replaced.
struct RowUiStateSnapshot
{
    RowMixState mix;
    RowLocalState local;
    std::optional<double> heldPeakDb;
    std::optional<EditorRowTable::TimePoint> peakHoldLastUpdate;
    std::optional<EditorRowTable::TimePoint> peakHoldFreezeUntil;
};

// What an undoable row deletion keeps: everything the engine forgets with
// the row, so that undo re-creates the row under its old id.
struct DeletedRowSnapshot
{
    std::int64_t originalIndex = 0;
    TimelineRow row;
    bool wasOnlyRow = false;
    RowUiStateSnapshot uiState;
    std::optional<EffectChain> rowEffects;          // the row's saved chain
    // A group lead's own chain beside it: the engine drops it with the row.
    std::optional<EffectChain> leadOwnEffects;
    std::vector<EditorClip> clips;                  // the clip objects themselves
    std::map<std::string, std::int64_t> originalClipIndexes;   // by trimmed clip id
    std::optional<std::int64_t> previousSelectedRowId;
    std::optional<std::int64_t> nextSelectedRowId;
    bool closesMidiEditor = false;                  // deleting the row closed the piano roll
    // The groups at deletion; none for a saved step that kept none, which
    // leaves the project's groups as they are.
    std::optional<std::vector<TrackGroup>> trackGroups;
    // The chains of the groups the deletion dropped, their lead another row.
    GroupChains groupChains;
    // The saved clips of the row that the load set aside, by their keys:
    // they leave with the row and come back with it.
    std::map<std::string, PreservedProjectTrack> setAsideClips;
};

} // namespace tramelo
