#include "app/screens/audio_timeline_pro/timeline_clip_index.h"

#include <algorithm>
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
} // namespace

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
    if (layout >= 0 && layout == layoutRevision && clipCount == count)
        return;
    if (trimOrStretchRunning && clipCount == count && topology == topologyRevision)
        return;
    if (layout >= 0 && topology >= 0 && layoutRevision >= view.clipLayoutMutationBase && topology == topologyRevision
        && clipCount == count && applyClipSpatialIndexMutations(view))
        return;
    rebuild(view);
}

bool TimelineClipIndex::applyClipSpatialIndexMutations(const AudioCanvasTimeline& view)
{
    const auto layout = view.clipLayoutRevision;
    if (layoutRevision == layout)
        return true;
    std::vector<const TimelineClipLayoutMutation*> pending;
    for (const auto& mutation : view.clipLayoutMutations)
        if (mutation.sequence > layoutRevision)
            pending.push_back(&mutation);
    if (pending.empty() || pending.back()->sequence != layout)
        return false;

    const auto count = static_cast<int>(view.clips.size());
    std::vector<const EditorClip*> changed;
    std::unordered_set<const AudioTrack*> changedSet;
    std::unordered_set<int> touchedRows;
    for (const auto* mutation : pending)
    {
        const auto& clip = mutation->clip;
        const auto found = slotByClip.find(clip.get());
        // A clip that moved in the list, or is not in it, cannot be patched.
        if (found == slotByClip.end() || found->second.index < 0 || found->second.index >= count
            || ! view.clips[static_cast<std::size_t>(found->second.index)].isSameObject(clip))
            return false;
        if (changedSet.insert(clip.get()).second)
            changed.push_back(&clip);
        if (const auto& entry = found->second.entry)
            touchedRows.insert(entry->rowIndex);
        touchedRows.insert(rowOf(*clip));
    }

    std::unordered_map<int, std::vector<TimelineClipSpatialEntry>> lists;
    for (const auto row : touchedRows)
    {
        auto& list = lists[row];
        if (const auto* index = rowIndex(row))
            for (const auto& entry : index->entries())
                if (changedSet.count(entry.clip) == 0)
                    list.push_back(entry);
    }
    for (const auto* clip : changed)
    {
        auto& slot = slotByClip.at(clip->get());
        slot.entry = spatialEntryForClip(view, *clip, slot.index);
        if (const auto& entry = slot.entry)
        {
            // In its place, so the row's list stays in order.
            auto& list = lists[entry->rowIndex];
            list.insert(std::upper_bound(list.begin(), list.end(), *entry, timelineClipSpatialEntryBefore), *entry);
        }
    }
    auto next = byRow;
    for (auto& [row, list] : lists)
    {
        if (list.empty())
            next.erase(row);
        else
            next[row] = std::make_shared<const TimelineClipRowSpatialIndex>(std::move(list));
    }
    byRow = std::move(next);
    layoutRevision = layout;
    return true;
}

void TimelineClipIndex::rebuild(const AudioCanvasTimeline& view)
{
    indexedClips = view.clips;
    slotByClip.clear();
    slotByClip.reserve(indexedClips.size());
    std::unordered_map<int, std::vector<TimelineClipSpatialEntry>> lists;
    for (std::size_t i = 0; i < indexedClips.size(); ++i)
    {
        const auto& clip = indexedClips[i];
        const auto index = static_cast<int>(i);
        auto& slot = slotByClip[clip.get()];
        slot = { index, spatialEntryForClip(view, clip, index) };
        if (const auto& entry = slot.entry)
            lists[entry->rowIndex].push_back(*entry);
    }
    byRow.clear();
    for (auto& [row, list] : lists)
        byRow.emplace(row, std::make_shared<const TimelineClipRowSpatialIndex>(std::move(list)));
    topologyRevision = view.clipTopologyRevision;
    layoutRevision = view.clipLayoutRevision;
    clipCount = static_cast<std::int64_t>(indexedClips.size());
}

const TimelineClipRowSpatialIndex* TimelineClipIndex::rowIndex(int row) const noexcept
{
    const auto found = byRow.find(row);
    return found == byRow.end() ? nullptr : found->second.get();
}

std::optional<int> TimelineClipIndex::clipIndexAtLastRebuild(const AudioTrack* clip) const
{
    const auto found = slotByClip.find(clip);
    if (found == slotByClip.end())
        return std::nullopt;
    return found->second.index;
}

const TimelineClipSpatialEntry* TimelineClipIndex::spatialEntry(const AudioTrack* clip) const
{
    const auto found = slotByClip.find(clip);
    return found == slotByClip.end() || ! found->second.entry.has_value() ? nullptr : &*found->second.entry;
}

} // namespace tramelo
