/*
 * Finds clips and rows for edits that hold only an index, an id or an object, any of which may
 * have gone stale while an edit waited. Searches that are given an index try that place first and
 * scan the list only when the clip there is not the one meant. The selection helpers filter and
 * order indices without changing the clips or the selection. Nothing is cached here, so each
 * answer holds only until the list next changes.
 */
#include "app/screens/audio_editor/clip_lookups.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/editor_while_alive.h"

#include <algorithm>
#include <set>

namespace tramelo
{
namespace
{
// The sign is tested first, so the casts to an unsigned index elsewhere are made only with values
// in range; -1, used for no clip, fails here.
bool validIndex(const std::vector<EditorClip>& clips, std::int64_t index)
{
    return index >= 0 && index < static_cast<std::int64_t>(clips.size());
}
} // namespace

std::optional<EditorClip> resolveClip(const std::vector<EditorClip>& clips, std::int64_t index, std::string_view clipId)
{
    const auto id = trimmedView(clipId);
    if (! id.empty())
    {
        // Ids are unique in the list: the clip at the index the step knew is
        // the one to take when it still has the id, without a scan per clip.
        if (validIndex(clips, index) && clips[static_cast<std::size_t>(index)]->clipId == id)
            return clips[static_cast<std::size_t>(index)];
        for (const auto& clip : clips)
            if (clip->clipId == id)
                return clip;
        return std::nullopt;
    }
    if (validIndex(clips, index))
        return clips[static_cast<std::size_t>(index)];
    return std::nullopt;
}

std::optional<EditorClip> resolveClipWhileAlive(const async::CancellationToken& alive, const std::vector<EditorClip>& clips,
                                                std::int64_t index, std::string_view clipId)
{
    return whileAlive(alive, resolveClip)(clips, index, clipId);
}

std::optional<std::size_t> indexOfClip(const std::vector<EditorClip>& clips, const EditorClip& clip, std::int64_t hint)
{
    // Compares the object, not the clip id: a clip brought back from a copy under the same id is a
    // different object and is not found through the old one.
    if (validIndex(clips, hint) && clips[static_cast<std::size_t>(hint)].isSameObject(clip))
        return static_cast<std::size_t>(hint);
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].isSameObject(clip))
            return i;
    return std::nullopt;
}

std::int64_t clipIndexForPersistentId(const std::vector<EditorClip>& clips, std::string_view clipId)
{
    const auto id = trimmedView(clipId);
    if (id.empty())
        return -1;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->clipId == id)
            return static_cast<std::int64_t>(i);
    return -1;
}

std::int64_t clipIndexForEngineId(const std::vector<EditorClip>& clips, std::int64_t engineClipId)
{
    // Clips with no engine id hold a negative one, so without this test a search for -1 would
    // return the first of them.
    if (engineClipId < 0)
        return -1;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i]->engineClipId == engineClipId)
            return static_cast<std::int64_t>(i);
    return -1;
}

const TimelineRow* rowForClipFromRows(const AudioTrack& clip, const std::vector<TimelineRow>& rows,
                                      const std::map<std::int64_t, std::int64_t>& rowIndexById)
{
    const auto count = static_cast<std::int64_t>(rows.size());
    // The map may describe an earlier set of rows, so its index is checked against the present
    // count before use. The pointer returned leads into the caller's vector and is valid only
    // while that vector is unchanged.
    if (clip.rowId >= 0)
        if (const auto found = rowIndexById.find(clip.rowId); found != rowIndexById.end() && found->second >= 0
                                                                && found->second < count)
            return &rows[static_cast<std::size_t>(found->second)];
    if (clip.rowIndex >= 0 && clip.rowIndex < count)
        return &rows[static_cast<std::size_t>(clip.rowIndex)];
    return nullptr;
}

std::optional<std::int64_t> pickPreferredClipIndex(const std::vector<EditorClip>& clips, const ClipSelection& selection,
                                                   const std::vector<std::int64_t>& candidates)
{
    if (candidates.empty())
        return std::nullopt;
    const auto isCandidate = [&](std::int64_t index) {
        return std::find(candidates.begin(), candidates.end(), index) != candidates.end();
    };
    // Both selection tests accept only indices among the candidates, so a selected clip outside
    // them never wins.
    if (isCandidate(selection.primarySelectedClipIndex))
        return selection.primarySelectedClipIndex;
    for (const auto index : selection.selectedClipIndices)
        if (isCandidate(index))
            return index;
    // A candidate outside the list counts as starting at 0, which keeps the comparison from
    // reading past the end.
    const auto startOf = [&](std::int64_t index) {
        return validIndex(clips, index) ? clips[static_cast<std::size_t>(index)]->offset : 0.0;
    };
    // The candidates are known not to be empty here, so the result can be dereferenced. If clips 5
    // and 2 both start at 3.0, clip 2 is chosen.
    return *std::min_element(candidates.begin(), candidates.end(), [&](std::int64_t a, std::int64_t b) {
        const auto startA = startOf(a);
        const auto startB = startOf(b);
        return startA != startB ? startA < startB : a < b;
    });
}

std::vector<std::int64_t> clipIndicesByRowAndStart(const std::vector<EditorClip>& clips,
                                                   const std::vector<std::int64_t>& indices)
{
    std::vector<std::int64_t> kept;
    std::set<std::int64_t> seen;
    // The range test comes first, so invalid indices never enter the set: 3, -1, 3, 0 in a list of
    // four clips leaves 3, 0.
    for (const auto index : indices)
        if (validIndex(clips, index) && seen.insert(index).second)
            kept.push_back(index);
    // Row comes before time: a clip at 8 s on row 0 precedes one at 2 s on row 1. Clips equal in
    // both keep the order in which their indices were given.
    std::stable_sort(kept.begin(), kept.end(), [&](std::int64_t a, std::int64_t b) {
        const auto& clipA = *clips[static_cast<std::size_t>(a)];
        const auto& clipB = *clips[static_cast<std::size_t>(b)];
        if (clipA.rowIndex != clipB.rowIndex)
            return clipA.rowIndex < clipB.rowIndex;
        return clipA.offset < clipB.offset;
    });
    return kept;
}

std::vector<std::int64_t> captureDeckSelectedClipIndices(const std::vector<EditorClip>& clips,
                                                         const ClipSelection& selection)
{
    // The primary clip steps in only when no selected index is valid; it is not added to a
    // selection that has some.
    auto kept = clipIndicesByRowAndStart(clips, selection.selectedClipIndices);
    if (kept.empty() && validIndex(clips, selection.primarySelectedClipIndex))
        kept.push_back(selection.primarySelectedClipIndex);
    return kept;
}

} // namespace tramelo
