/*
 * Builds a populated timeline for benchmarks: the constructor fills the view with rows and clips,
 * then derives row visibility, row positions and the clip index in that order. Later moves only
 * edit a clip and queue the change, so the caller decides when ensureClipSpatialIndex brings the
 * index up to date.
 */
#pragma once

#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "tests/support/counting_timeline_state_host.h"

namespace tramelo::bench
{

// The clip gestures member over rows of overlapping 500 ms clips every 450 ms,
// with the editor's bounded queue of layout changes.
struct ClipTimeline
{
    ClipTimeline(int rows, int clipsPerRow)
    {
        for (int r = 0; r < rows; ++r)
        {
            TimelineRow row;
            row.rowId = r + 1;
            view.rows.push_back(row);
        }
        view.callbacks.clipStartMs = [](const EditorClip& clip) { return clip->offset * 1000.0; };
        view.callbacks.clipTimelineDurationMs = [](const EditorClip&) { return 500.0; };
        view.callbacks.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < clipsPerRow; ++k)
            {
                AudioTrack clip;
                clip.rowIndex = r;
                // Offsets are in seconds: clip 2 starts at 900 ms and ends at 1400 ms, 50 ms after
                // clip 3 begins. Clip k of row r gets index r * clipsPerRow + k.
                clip.offset = 0.45 * k;
                view.clips.emplace_back(std::move(clip));
            }
        visibility.update(view.trackGroups, view.rows);
        geometry.setRowCount(rows);
        geometry.recalculateRowYPositions(visibility.rowVisibilityMap().get(), 0.0);
        gestures.setView(&view);
        gestures.ensureClipSpatialIndex();
    }

    void moveClip(std::size_t index, double offsetSeconds)
    {
        const auto& clip = view.clips[index];
        clip->offset = offsetSeconds;
        view.clipLayoutRevision += 1;
        view.clipLayoutMutations.push_back({ view.clipLayoutRevision, clip });
        if (view.clipLayoutMutations.size() > 128)
        {
            // The base follows the oldest change left: with sequences 1 to 129 queued, 1 is
            // dropped and the base becomes 2.
            view.clipLayoutMutations.erase(view.clipLayoutMutations.begin());
            view.clipLayoutMutationBase = view.clipLayoutMutations.front().sequence;
        }
    }

    testing::CountingTimelineStateHost host { 1600.0 };
    AudioCanvasTimeline view;
    TimelineRowUi rowUi;
    TimelineRowGeometry geometry { rowUi };
    TimelineRowVisibility visibility;
    TimelineViewport viewport;
    TimelineTools tools;
    testing::CountingTimelinePanZoom panZoom;
    testing::FakeTimelineClipDragScrolling dragScroll { viewport };
    // Stays last: members initialise in declaration order, and this one is built from those above.
    TimelineClipGestures gestures { { host, geometry, visibility, viewport, tools, rowUi, panZoom, dragScroll } };
};

} // namespace tramelo::bench
