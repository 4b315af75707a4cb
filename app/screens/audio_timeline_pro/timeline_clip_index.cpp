/*
 * Keeps, for each row, an index of the clips that can be hit, and finds a clip's list position and
 * entry by its address. ensureClipSpatialIndex compares the view's revisions and clip count with
 * those last built for, then keeps what it has, patches the touched rows, or rebuilds everything.
 * A patch finds its clips through the address table of the last rebuild, so it works only while
 * the clips stand where they stood then. Lookups do not refresh anything, so
 * ensureClipSpatialIndex has to run before them.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_index.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_set>

namespace tramelo
{
namespace
{
double measured(const std::function<double(const EditorClip&)>& measure, const EditorClip& clip)
{
    // Without the measure the clip has no place on the timeline.
    return measure ? measure(clip) : std::numeric_limits<double>::quiet_NaN();
}

int rowOf(const AudioTrack& clip) noexcept
{
    return static_cast<int>(clip.rowIndex);
}

// Fibonacci hashing of the address; the low bits are the allocator's alignment.
std::size_t clipAddressSlot(const AudioTrack* clip, std::size_t mask) noexcept
{
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(clip) >> 4);
    // Takes bits from the upper half of the product, where the multiplication mixes them well. The
    // mask must be a power of two less one.
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}
} // namespace

// The clip is dereferenced for its row, so it must not be null.
std::optional<TimelineClipSpatialEntry> TimelineClipIndex::spatialEntryForClip(const AudioCanvasTimeline& view, const EditorClip& clip,
                                                                               int clipIndex)
{
    const auto& callbacks = view.callbacks;
    return timelineClipSpatialEntry(clip.get(), clipIndex, rowOf(*clip), measured(callbacks.clipStartMs, clip),
                                    measured(callbacks.clipTimelineDurationMs, clip), measured(callbacks.clipTrimStartMs, clip));
}

void TimelineClipIndex::ensureClipSpatialIndex(const AudioCanvasTimeline& view, bool trimOrStretchRunning)
{
    const auto layout = view.clipLayoutRevision;
    const auto topology = view.clipTopologyRevision;
    const auto count = static_cast<std::int64_t>(view.clips.size());
    // A negative layout revision never counts as current, so a view without one goes on to the
    // checks below.
    if (layout >= 0 && layout == layoutRevision && clipCount == count)
        return;
    // layoutRevision is left as it was, so the first call after the gesture still sees the
    // difference and catches up.
    if (trimOrStretchRunning && clipCount == count && topology == topologyRevision)
        return;
    // The queue can be used only if it still reaches back to the revision built for; below its
    // base, changes may have been dropped.
    if (layout >= 0 && topology >= 0 && layoutRevision >= view.clipLayoutMutationBase && topology == topologyRevision
        && clipCount == count && applyClipSpatialIndexMutations(view))
        return;
    rebuild(view);
}

// Each return of false comes before the first write to the tables, so a refused patch leaves them
// as they were.
bool TimelineClipIndex::applyClipSpatialIndexMutations(const AudioCanvasTimeline& view)
{
    const auto layout = view.clipLayoutRevision;
    if (layoutRevision == layout)
        return true;
    std::vector<const TimelineClipLayoutMutation*> pending;
    for (const auto& mutation : view.clipLayoutMutations)
        if (mutation.sequence > layoutRevision)
            pending.push_back(&mutation);
    // The last queued change must carry the view's own revision. At revision 12 with a queue
    // ending at 11, one change is unaccounted for and the patch is refused.
    if (pending.empty() || pending.back()->sequence != layout)
        return false;

    const auto count = static_cast<int>(view.clips.size());
    std::vector<std::pair<const EditorClip*, int>> changed;
    std::unordered_set<const AudioTrack*> changedSet;
    std::unordered_set<int> touchedRows;
    for (const auto* mutation : pending)
    {
        const auto& clip = mutation->clip;
        const auto position = positionAtLastRebuild(clip.get());
        // A clip that moved in the list, or is not in it, cannot be patched.
        if (position < 0 || position >= count || ! view.clips[static_cast<std::size_t>(position)].isSameObject(clip))
            return false;
        // A clip changed several times is measured once, as it is now; the steps in between do not
        // matter.
        if (changedSet.insert(clip.get()).second)
            changed.emplace_back(&clip, position);
        // The stored entry still names the row the clip was in, and the clip itself names the row
        // it is in now. A move from row 2 to row 5 touches both.
        if (const auto& entry = entryAt[static_cast<std::size_t>(position)])
            touchedRows.insert(entry->rowIndex);
        touchedRows.insert(rowOf(*clip));
    }

    std::unordered_map<int, std::vector<TimelineClipSpatialEntry>> lists;
    for (const auto row : touchedRows)
    {
        // Starts from the row's present entries without the changed clips, which are measured anew
        // and put back below. A row with no index yet starts empty.
        auto& list = lists[row];
        if (const auto* index = rowIndex(row))
            for (const auto& entry : index->entries())
                if (changedSet.count(entry.clip) == 0)
                    list.push_back(entry);
    }
    for (const auto& [clip, position] : changed)
    {
        auto& entry = entryAt[static_cast<std::size_t>(position)];
        // Also brings the entry that spatialEntry hands out up to date. A clip that can no longer
        // be hit loses its entry and goes into no list.
        entry = spatialEntryForClip(view, *clip, position);
        if (entry.has_value())
        {
            // In its place, so the row's list stays in order.
            auto& list = lists[entry->rowIndex];
            list.insert(std::upper_bound(list.begin(), list.end(), *entry, timelineClipSpatialEntryBefore), *entry);
        }
    }
    // Copies only the map; untouched rows go on sharing their index objects.
    auto next = byRow;
    for (auto& [row, list] : lists)
    {
        // A row that lost its last clip is removed, which keeps rowIndex null for rows without
        // indexable clips.
        if (list.empty())
            next.erase(row);
        else
            next[row] = std::make_shared<const TimelineClipRowSpatialIndex>(std::move(list));
    }
    byRow = std::move(next);
    layoutRevision = layout;
    return true;
}

// Works in two passes: the first measures every clip and counts the entries of each row, the
// second fills lists of exactly that capacity. Revisions are stored last, once all tables agree
// with the view.
void TimelineClipIndex::rebuild(const AudioCanvasTimeline& view)
{
    indexedClips = view.clips;
    const auto count = indexedClips.size();
    entryAt.resize(count);
    listOfPosition.resize(count);
    // Each row's list, numbered as the rows first appear; the lists are sized
    // before they are filled.
    std::unordered_map<int, int> listOfRow;
    std::vector<int> rowOfList;
    std::vector<std::size_t> listSizes;
    int lastRow = 0, lastList = -1;
    for (std::size_t i = 0; i < count; ++i)
    {
        auto& entry = entryAt[i];
        entry = spatialEntryForClip(view, indexedClips[i], static_cast<int>(i));
        // Written for each clip because the table is reused and still holds list numbers from the
        // rebuild before.
        listOfPosition[i] = -1;
        if (! entry.has_value())
            continue;
        // Clips come mostly grouped by row: the last row's list saves the lookup.
        if (lastList < 0 || entry->rowIndex != lastRow)
        {
            const auto [found, added] = listOfRow.try_emplace(entry->rowIndex, static_cast<int>(rowOfList.size()));
            if (added)
            {
                rowOfList.push_back(entry->rowIndex);
                listSizes.push_back(0);
            }
            lastRow = entry->rowIndex;
            lastList = found->second;
        }
        listOfPosition[i] = lastList;
        ++listSizes[static_cast<std::size_t>(lastList)];
    }
    std::vector<std::vector<TimelineClipSpatialEntry>> lists(rowOfList.size());
    for (std::size_t l = 0; l < lists.size(); ++l)
        lists[l].reserve(listSizes[l]);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto list = listOfPosition[i]; list >= 0)
            lists[static_cast<std::size_t>(list)].push_back(*entryAt[i]);
    byRow.clear();
    for (std::size_t l = 0; l < lists.size(); ++l)
        byRow.emplace(rowOfList[l], std::make_shared<const TimelineClipRowSpatialIndex>(std::move(lists[l])));
    // Hashes the addresses in indexedClips, so it has to come after that list was replaced.
    rebuildPositions();
    topologyRevision = view.clipTopologyRevision;
    layoutRevision = view.clipLayoutRevision;
    clipCount = static_cast<std::int64_t>(count);
}

void TimelineClipIndex::rebuildPositions()
{
    // Doubles from 16 until at least half the slots stay empty: 20 clips need 40, so the size goes
    // 16, 32, 64.
    std::size_t size = 16;
    while (size < 2 * indexedClips.size())
        size *= 2;
    positionSlots.assign(size, -1);
    const auto mask = size - 1;
    for (std::size_t i = 0; i < indexedClips.size(); ++i)
    {
        const auto* clip = indexedClips[i].get();
        auto slot = clipAddressSlot(clip, mask);
        // A clip listed twice keeps its last position.
        while (positionSlots[slot] >= 0 && indexedClips[static_cast<std::size_t>(positionSlots[slot])].get() != clip)
            slot = (slot + 1) & mask;
        positionSlots[slot] = static_cast<int>(i);
    }
}

// Compares addresses and never looks into the clip, so a clip no longer in the view can be asked
// for too.
int TimelineClipIndex::positionAtLastRebuild(const AudioTrack* clip) const noexcept
{
    if (positionSlots.empty())
        return -1;
    const auto mask = positionSlots.size() - 1;
    // The loop needs no other end: half the slots are empty, and an empty slot's -1 is itself the
    // answer for a clip that is not there.
    for (auto slot = clipAddressSlot(clip, mask);; slot = (slot + 1) & mask)
    {
        const auto position = positionSlots[slot];
        if (position < 0 || indexedClips[static_cast<std::size_t>(position)].get() == clip)
            return position;
    }
}

// The pointer is owned by the map. A patch of this row or a rebuild can free it, so it must not be
// kept across an update.
const TimelineClipRowSpatialIndex* TimelineClipIndex::rowIndex(int row) const noexcept
{
    const auto found = byRow.find(row);
    return found == byRow.end() ? nullptr : found->second.get();
}

std::optional<int> TimelineClipIndex::clipIndexAtLastRebuild(const AudioTrack* clip) const
{
    const auto position = positionAtLastRebuild(clip);
    return position < 0 ? std::nullopt : std::optional<int>(position);
}

// Points into entryAt, whose entries the next patch or rebuild overwrites. Null stands both for an
// unknown clip and for one that cannot be hit.
const TimelineClipSpatialEntry* TimelineClipIndex::spatialEntry(const AudioTrack* clip) const
{
    const auto position = positionAtLastRebuild(clip);
    if (position < 0)
        return nullptr;
    const auto& entry = entryAt[static_cast<std::size_t>(position)];
    return entry.has_value() ? &*entry : nullptr;
}

} // namespace tramelo
