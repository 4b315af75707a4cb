/*
 * Keeps lookups of the editor's clips by row, by engine id and by end time, and hands out engine
 * ids. Filing a clip records the values it was filed under, so that unfiling can undo exactly
 * those entries after the clip has changed. Queries first rebuild everything when the index was
 * invalidated or its size differs from the list's. Each reported change also advances revision
 * counters in the editor's shared fields. Engine ids move between free, reserved, live and
 * retired, and those sets live in the same fields.
 */
#include "app/screens/audio_editor/clip_operation_index.h"

#include <algorithm>
#include <set>

namespace tramelo
{

// A row index outside the rows is clamped to the nearest one: with three rows, -1 gives the first
// and 9 the last. So -1 comes back for a list without rows, while a clip whose row id is unknown
// still gets a row.
std::int64_t clipRowIdForFadeSync(const AudioTrack& clip, const std::vector<TimelineRow>& rows)
{
    if (rows.empty())
        return -1;
    if (clip.rowId >= 0)
        for (const auto& row : rows)
            if (row.rowId == clip.rowId)
                return row.rowId;
    const auto last = static_cast<std::int64_t>(rows.size()) - 1;
    return rows[static_cast<std::size_t>(std::clamp<std::int64_t>(clip.rowIndex, 0, last))].rowId;
}

ClipOperationIndex::ClipOperationIndex(const std::vector<EditorClip>& clipList, EditorClipFields& clipFields,
                                       Inputs indexInputs)
    : clips(clipList), fields(clipFields), inputs(std::move(indexInputs))
{
}

bool ClipOperationIndex::isCurrent() const noexcept
{
    // Only the sizes are compared, so a change that leaves the count alone, such as a move or a
    // swap of one clip for another, is not noticed here and has to be reported through indexClip,
    // removeClip or invalidate.
    return fields.clipOperationIndexesInitialized && filed.size() == clips.size();
}

void ClipOperationIndex::ensure()
{
    if (! isCurrent())
        rebuild();
}

// The map by engine id is deliberately left filled: the next rebuild reads from it which ids were
// live, and frees those that no clip holds any more.
void ClipOperationIndex::invalidate()
{
    filed.clear();
    clipsByRowId.clear();
    fields.clipEndCounts.clear();
    fields.clipOperationIndexesInitialized = false;
}

void ClipOperationIndex::rebuild()
{
    std::set<std::int64_t> liveBefore;
    for (const auto& [id, clip] : trackByEngineClipId)
        liveBefore.insert(id);

    filed.clear();
    clipsByRowId.clear();
    trackByEngineClipId.clear();
    fields.clipEndCounts.clear();
    fields.clipOperationIndexesInitialized = true;

    // Walk a copy: filing calls back into the editor, and nothing it does may
    // change the list under the walk.
    const auto snapshot = clips;
    for (const auto& clip : snapshot)
        file(clip, false);

    // Ids whose clip has left the list return to the free set first; the pass below then takes out
    // those that are live, reserved or retired, so this step need not test for them.
    for (const auto id : liveBefore)
        if (! isLive(id))
            fields.freeEngineClipIds.insert(id);
    for (auto it = fields.freeEngineClipIds.begin(); it != fields.freeEngineClipIds.end();)
    {
        const auto id = *it;
        if (isLive(id) || fields.reservedEngineClipIds.count(id) != 0 || fields.retiredEngineClipIds.count(id) != 0)
            it = fields.freeEngineClipIds.erase(it);
        else
            ++it;
    }
    std::int64_t largestLive = -1;
    for (const auto& [id, clip] : trackByEngineClipId)
        largestLive = std::max(largestLive, id);
    // The counter only ever rises, so a rebuild after deletions does not lower it; ids below it
    // come back through the free set.
    if (largestLive >= 0)
        fields.nextEngineClipId = std::max(fields.nextEngineClipId, largestLive + 1);

    markVisualMutation(false, nullptr, true);
}

void ClipOperationIndex::indexClip(const EditorClip& clip, bool markMutation)
{
    // Nothing is lost by returning: the rebuild that the next lookup runs files the whole list.
    if (! fields.clipOperationIndexesInitialized)
        return;
    // A change that waited for the engine may name a clip deleted meanwhile:
    // filed again, it would cost a rebuild at the next lookup and tell the
    // timeline of a change of the list that never was.
    if (! filed.contains(clip.get()) && ! listed(clip))
        return;
    file(clip, markMutation);
}

bool ClipOperationIndex::listed(const EditorClip& clip) const
{
    // New clips join at the end.
    return std::any_of(clips.rbegin(), clips.rend(), [&clip](const EditorClip& each) { return each.isSameObject(clip); });
}

void ClipOperationIndex::file(const EditorClip& clip, bool markMutation)
{
    // Copied before unfiling, which erases the stored entry; the comparison further down needs the
    // old values.
    std::optional<Filed> before;
    if (const auto found = filed.find(clip.get()); found != filed.end())
        before = found->second;
    unfile(clip);

    // These values are a snapshot. Unfiling must take away the same row and end time that were
    // added here, even when the clip has since moved or been trimmed.
    Filed entry { clip, inputs.rowIdForClip(*clip), clip->rowIndex, clip->offset, inputs.clipEndMs(*clip) };
    if (entry.rowId >= 0)
        clipsByRowId[entry.rowId].emplace(clip.get(), clip);
    else
        entry.rowId = -1;
    incrementEndCount(entry.endMs);
    filed.insert_or_assign(clip.get(), entry);

    if (const auto id = clip->engineClipId; id >= 0)
    {
        trackByEngineClipId.insert_or_assign(id, clip);
        // Unfiling a moment ago may have put this very id into the free set, so it is taken out
        // again now that the clip holds it.
        fields.freeEngineClipIds.erase(id);
        fields.nextEngineClipId = std::max(fields.nextEngineClipId, id + 1);
    }

    if (! markMutation)
        return;
    const bool wasFiled = before.has_value();
    // A clip filed for the first time changes the list itself; a known one changes the layout only
    // if its row index, start or end differs. With neither, only the waveform revision advances.
    const bool changed = ! wasFiled || before->rowIndex != entry.rowIndex || before->offset != entry.offset
                         || before->endMs != entry.endMs;
    const EditorClip* layoutClip = wasFiled && changed ? &clip : nullptr;
    markVisualMutation(changed, layoutClip, ! wasFiled);
}

bool ClipOperationIndex::unfile(const EditorClip& clip)
{
    bool removed = false;
    if (const auto found = filed.find(clip.get()); found != filed.end())
    {
        const auto entry = found->second;
        filed.erase(found);
        removed = true;
        if (entry.rowId >= 0)
        {
            auto row = clipsByRowId.find(entry.rowId);
            if (row != clipsByRowId.end())
            {
                row->second.erase(clip.get());
                if (row->second.empty())
                    clipsByRowId.erase(row);
            }
        }
        decrementEndCount(entry.endMs);
    }

    const auto id = clip->engineClipId;
    // The id is released only if it still leads to this clip. When another clip has taken the same
    // id over, its entry must stay.
    if (const auto live = trackByEngineClipId.find(id); live != trackByEngineClipId.end() && live->second.isSameObject(clip))
    {
        trackByEngineClipId.erase(live);
        // A reserved id is still promised to someone and a retired one must not be handed out, so
        // neither becomes free when its clip is unfiled.
        if (id >= 0 && fields.reservedEngineClipIds.count(id) == 0 && fields.retiredEngineClipIds.count(id) == 0)
            fields.freeEngineClipIds.insert(id);
        removed = true;
    }
    return removed;
}

void ClipOperationIndex::removeClip(const EditorClip& clip, bool markMutation)
{
    // Removing a clip that was not filed changes nothing and so advances no revision.
    if (unfile(clip) && markMutation)
        markVisualMutation(false, nullptr, true);
}

void ClipOperationIndex::incrementEndCount(std::int64_t endMs)
{
    ++fields.clipEndCounts[endMs];
}

void ClipOperationIndex::decrementEndCount(std::int64_t endMs)
{
    auto found = fields.clipEndCounts.find(endMs);
    if (found == fields.clipEndCounts.end())
        return;
    // Clips may share an end time: with two ending at 4000 ms, removing one leaves the key with a
    // count of 1, so the last end stays 4000.
    if (found->second > 1)
        --found->second;
    else
        fields.clipEndCounts.erase(found);
}

void ClipOperationIndex::markVisualMutation(bool layout, const EditorClip* layoutClip, bool topology)
{
    fields.clipWaveformRevision = advance(fields.clipWaveformRevision);
    if (! layout && ! topology)
        return;
    fields.clipLayoutRevision = advance(fields.clipLayoutRevision);
    const auto sequence = fields.clipLayoutRevision;
    // A change of the list, or a layout change that names no clip, cannot be told as one clip's
    // move. The pending entries are dropped and the base moves to the present revision.
    if (topology || layoutClip == nullptr)
    {
        fields.clipTopologyRevision = advance(fields.clipTopologyRevision);
        pending.clear();
        fields.clipLayoutMutationBaseRevision = sequence;
        return;
    }
    // A drag re-files one clip many times: its entries merge into one.
    if (! pending.empty() && pending.back().clip.isSameObject(*layoutClip))
        pending.back() = { sequence, *layoutClip };
    else
        pending.push_back({ sequence, *layoutClip });
    // Dropping the oldest entry raises the base to its revision, so the entries kept are all later
    // than the base. With revisions 11, 12 and 13 pending and room for two, 11 goes and the base
    // becomes 11.
    while (pending.size() > maxPendingMutations)
    {
        fields.clipLayoutMutationBaseRevision = pending.front().sequence;
        pending.pop_front();
    }
}

// Returns ids from the free set before new ones, and -1 when the range is used up. The id is
// reserved at once, so a second call before the clip is filed gets another. Filing does not end
// the reservation; releaseReservedEngineClipId does.
std::int64_t ClipOperationIndex::allocateEngineClipId()
{
    ensure();
    auto taken = [this](std::int64_t id) {
        return fields.reservedEngineClipIds.count(id) != 0 || isLive(id) || fields.retiredEngineClipIds.count(id) != 0;
    };
    while (! fields.freeEngineClipIds.empty())
    {
        // The id leaves the free set before the test, so one that turns out to be taken is
        // discarded and the loop always comes to an end.
        const auto id = *fields.freeEngineClipIds.begin();
        fields.freeEngineClipIds.erase(fields.freeEngineClipIds.begin());
        if (! taken(id))
        {
            fields.reservedEngineClipIds.insert(id);
            return id;
        }
    }
    while (fields.nextEngineClipId <= maxEngineClipId && taken(fields.nextEngineClipId))
        ++fields.nextEngineClipId;
    if (fields.nextEngineClipId > maxEngineClipId)
        return -1;
    const auto id = fields.nextEngineClipId++;
    fields.reservedEngineClipIds.insert(id);
    return id;
}

void ClipOperationIndex::releaseReservedEngineClipId(std::int64_t id, bool reusable)
{
    if (id < 0)
        return;
    ensure();
    fields.reservedEngineClipIds.erase(id);
    // A reusable id becomes free only if no clip holds it; if one does, just the reservation ends.
    // An id that is not reusable is retired, which keeps it out of later allocation even after its
    // clip is gone.
    if (reusable)
    {
        if (fields.retiredEngineClipIds.count(id) == 0 && ! isLive(id))
            fields.freeEngineClipIds.insert(id);
    }
    else
    {
        fields.retiredEngineClipIds.insert(id);
        fields.freeEngineClipIds.erase(id);
    }
}

std::vector<EditorClip> ClipOperationIndex::clipsOnRow(std::int64_t rowId)
{
    ensure();
    // Returns a separate list, so a caller can re-file or remove clips while walking it. The
    // entries are keyed by the clip's address, so their order says nothing about start times.
    std::vector<EditorClip> found;
    if (const auto row = clipsByRowId.find(rowId); row != clipsByRowId.end())
        for (const auto& [key, clip] : row->second)
            found.push_back(clip);
    return found;
}

bool ClipOperationIndex::rowHasClips(std::int64_t rowId)
{
    ensure();
    const auto row = clipsByRowId.find(rowId);
    return row != clipsByRowId.end() && ! row->second.empty();
}

std::int64_t ClipOperationIndex::lastClipEndMs()
{
    ensure();
    // The end times are kept in order, so the latest is the last key and no clip is visited;
    // without clips the answer is 0.
    return fields.clipEndCounts.empty() ? 0 : fields.clipEndCounts.rbegin()->first;
}

std::optional<EditorClip> ClipOperationIndex::clipForEngineId(std::int64_t engineClipId)
{
    ensure();
    if (const auto found = trackByEngineClipId.find(engineClipId); found != trackByEngineClipId.end())
        return found->second;
    return std::nullopt;
}

} // namespace tramelo
