// Hit testing and the row clip index of the clip gestures member.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/screens/audio_timeline_pro/timeline_clip_hit_order.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "app/widgets/editor_track_ui.h"

#include <algorithm>

namespace tramelo
{

// Guards the accesses to view().clips below: it is false without a view, and the 64-bit index is
// compared before anyone narrows it.
bool TimelineClipGestures::validClip(std::int64_t clipIndex) const noexcept
{
    return current != nullptr && clipIndex >= 0 && clipIndex < static_cast<std::int64_t>(current->clips.size());
}

void TimelineClipGestures::ensureClipSpatialIndex()
{
    if (current == nullptr)
        return;
    // A trim or stretch counts as running as soon as its clip index is set, so the index may then
    // keep its older layout.
    index.ensureClipSpatialIndex(view(), trimClipIndex.has_value() || stretchClipIndex.has_value());
}

std::string TimelineClipGestures::clipVisualStackKey(const EditorClip& clip, int clipIndex) const
{
    return timelineClipVisualStackKey(clip->clipId, clip->engineClipId, clipIndex);
}

int TimelineClipGestures::clipVisualStackOrderForIndex(int clipIndex) const
{
    // With nothing stacked this returns before a key string is built for each candidate.
    if (! validClip(clipIndex) || clipVisualStackOrder.empty())
        return 0;
    const auto found = clipVisualStackOrder.find(clipVisualStackKey(view().clips[static_cast<std::size_t>(clipIndex)], clipIndex));
    return found == clipVisualStackOrder.end() ? 0 : found->second;
}

void TimelineClipGestures::clearClipVisualStackOrder() noexcept
{
    clipVisualStackOrder.clear();
    visualStackCounter = 0;
}

// Renumbers the whole selection from 1, leaving 0 to mean not selected. Indices 5, 2, 9, 2 with
// primary 5 are sorted to 2, 5, 9, rotated to 2, 9, 5, and get the numbers 1, 2, 3, so the primary
// clip is tested first.
void TimelineClipGestures::setClipVisualStackSelection(const std::vector<std::int64_t>& indices, std::int64_t primaryIndex)
{
    clearClipVisualStackOrder();
    std::vector<std::int64_t> ranked;
    for (const auto i : indices)
        if (validClip(i))
            ranked.push_back(i);
    std::sort(ranked.begin(), ranked.end());
    ranked.erase(std::unique(ranked.begin(), ranked.end()), ranked.end());
    // Moves the primary clip to the end and keeps the order of the others. A primary that is not
    // among the valid indices changes nothing.
    if (const auto found = std::find(ranked.begin(), ranked.end(), primaryIndex); found != ranked.end())
        std::rotate(found, found + 1, ranked.end());
    for (const auto i : ranked)
        clipVisualStackOrder[clipVisualStackKey(view().clips[static_cast<std::size_t>(i)], static_cast<int>(i))] = ++visualStackCounter;
}

std::vector<int> TimelineClipGestures::clipHitTestOrder(std::vector<int> candidates) const
{
    return timelineClipHitTestOrder(std::move(candidates), [this](int i) { return clipVisualStackOrderForIndex(i); });
}

std::optional<int> TimelineClipGestures::rowForLocalY(double y) const
{
    if (current == nullptr || view().rows.empty())
        return std::nullopt;
    const auto& map = with.visibility.rowVisibilityMap();
    if (map == nullptr)
        return std::nullopt;
    const auto& entries = map->entries;
    // The binary search needs the visible rows to be listed from top to bottom. A row reaches from
    // its top to the end of its expanded panel, bottom excluded, so a y on the border belongs to
    // the row below.
    std::size_t lo = 0, hi = entries.size();
    while (lo < hi)
    {
        const auto mid = lo + (hi - lo) / 2;
        const int source = entries[mid].sourceIndex;
        const double top = with.geometry.rowTopForIndex(source);
        const double bottom = top + with.geometry.rowHeight() + with.geometry.expandedPanelHeightForRow(source);
        if (y < top)
            hi = mid;
        else if (y >= bottom)
            lo = mid + 1;
        else
            return source;
    }
    return std::nullopt;
}

// Unlike rowForLocalY this leaves out the expanded panel, so a point in the panel has a row but is
// not in its lane.
bool TimelineClipGestures::isLocalYInMainTrackLane(int row, double y) const
{
    const double top = with.geometry.rowTopForIndex(row);
    return top <= y && y < top + with.geometry.rowHeight();
}

// The pointer leads into the view's clip list and holds only as long as that list is not changed.
const EditorClip* TimelineClipGestures::getClipAt(Point p)
{
    const auto found = clipIndexAt(p);
    return found.has_value() ? &view().clips[static_cast<std::size_t>(*found)] : nullptr;
}

std::optional<TimelineClipGestures::Rect> TimelineClipGestures::getClipRect(std::int64_t clipIndex) const
{
    if (! validClip(clipIndex))
        return std::nullopt;
    const auto& clip = view().clips[static_cast<std::size_t>(clipIndex)];
    const auto row = static_cast<int>(clip->rowIndex);
    const auto& callbacks = view().callbacks;
    // A clip in a hidden row, or one whose start or duration cannot be measured, has no rectangle;
    // callers then treat its handles as not there.
    if (! with.visibility.isSourceRowVisible(row) || ! callbacks.clipStartMs || ! callbacks.clipTimelineDurationMs)
        return std::nullopt;
    const double pixelsPerMs = with.viewport.pixelsPerMs();
    const double left = with.viewport.xForTime(callbacks.clipStartMs(clip));
    const double width = callbacks.clipTimelineDurationMs(clip) * pixelsPerMs;
    const double top = with.geometry.rowTopForIndex(row) + 2.0;
    const double height = widgets::EditorTimelineStyle::clipHeight(static_cast<float>(with.geometry.rowHeight()));
    return Rect(left, top, width, height);
}

} // namespace tramelo
