#pragma once

#include "app/models/timeline_row.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/cancellation_token.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace tramelo
{

// Small clip lookups shared by the clip edits and their undo steps.

// The clip an undo step names: by its trimmed clip id when it has one (none
// when that clip is gone, so a step never edits whatever clip now sits at
// its old index), by index only when the step has no id.
std::optional<EditorClip> resolveClip(const std::vector<EditorClip>& clips, std::int64_t index, std::string_view clipId);
// The same for a step, which may begin after the editor closed (a compound's
// member begins after the members before it waited): alive is the editor's
// lifetime, and the step then ends Cancelled before it reads the closed
// editor's list.
std::optional<EditorClip> resolveClipWhileAlive(const async::CancellationToken& alive, const std::vector<EditorClip>& clips,
                                                std::int64_t index, std::string_view clipId);

// Where that very clip object stands in the list; none once it is gone.
// `hint` is where it is likely to stand: looked at first, so that a step over
// many clips does not scan the whole list for each.
std::optional<std::size_t> indexOfClip(const std::vector<EditorClip>& clips, const EditorClip& clip,
                                       std::int64_t hint = -1);
// -1 for a blank id or none found.
std::int64_t clipIndexForPersistentId(const std::vector<EditorClip>& clips, std::string_view clipId);
// Scans the list, so clips not filed yet are found too; -1 for none.
std::int64_t clipIndexForEngineId(const std::vector<EditorClip>& clips, std::int64_t engineClipId);
// The clip's row by its id when the map knows it, else by its row index.
const TimelineRow* rowForClipFromRows(const AudioTrack& clip, const std::vector<TimelineRow>& rows,
                                      const std::map<std::int64_t, std::int64_t>& rowIndexById);

struct ClipSelection
{
    std::vector<std::int64_t> selectedClipIndices;
    std::int64_t primarySelectedClipIndex = -1;
};
// The primary selection, else the first selected candidate, else the
// earliest-starting candidate (smaller index on a tie).
std::optional<std::int64_t> pickPreferredClipIndex(const std::vector<EditorClip>& clips, const ClipSelection& selection,
                                                   const std::vector<std::int64_t>& candidates);
// The valid selected indices once each (else the valid primary), sorted by
// row index and then start.
std::vector<std::int64_t> captureDeckSelectedClipIndices(const std::vector<EditorClip>& clips,
                                                         const ClipSelection& selection);
// Valid indices once each, ordered by row index and start.
std::vector<std::int64_t> clipIndicesByRowAndStart(const std::vector<EditorClip>& clips,
                                                   const std::vector<std::int64_t>& indices);

} // namespace tramelo
