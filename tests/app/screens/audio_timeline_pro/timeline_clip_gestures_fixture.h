#pragma once

#include "tests/support/canvas_pointer_event.h"
#include "tests/support/counting_timeline_state_host.h"

// The clip gestures member over a description of its own, with the row
// geometry, visibility, viewport and tools it reads, and a host that counts
// rebuilds. Clips are placed by start, length and trim start in ms; lengths
// may be anything a measure can return (NaN, infinity, negative).

#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo::testing
{

// Base: the test base, for fixtures that also need fake time.
template <typename Base = ::testing::Test>
class TimelineClipGesturesFixture : public Base
{
public:
    using Point = TimelineClipGestures::Point;

    struct Report
    {
        std::vector<std::int64_t> clips;
        std::int64_t primary = -1;
        TimelineSelectionChangeOrigin origin = TimelineSelectionChangeOrigin::interaction;
        bool operator==(const Report&) const = default;
    };

    TimelineClipGesturesFixture()
    {
        auto& c = view.callbacks;
        c.clipStartMs = [this](const EditorClip& clip) { return measures.at(clip.get()).startMs; };
        c.clipTimelineDurationMs = [this](const EditorClip& clip) { return measures.at(clip.get()).lengthMs; };
        c.clipTrimStartMs = [this](const EditorClip& clip) { return measures.at(clip.get()).trimStartMs; };
        c.onSelectionChanged = [this](const std::vector<std::int64_t>& clips, std::int64_t primary, TimelineSelectionChangeOrigin origin) {
            reports.push_back({ clips, primary, origin });
        };
        gestures.setView(&view);
    }

    void setRows(int count)
    {
        view.rows.clear();
        for (int i = 0; i < count; ++i)
        {
            TimelineRow row;
            row.rowId = i + 1;
            view.rows.push_back(row);
        }
        layOut();
    }

    // Rows and groups changed: the visibility and the row tops follow, as a build does.
    void layOut()
    {
        visibility.update(view.trackGroups, view.rows);
        geometry.setRowCount(static_cast<int>(view.rows.size()));
        geometry.recalculateRowYPositions(visibility.rowVisibilityMap().get(), 0.0);
    }

    EditorClip addClip(std::int64_t row, double startMs, double lengthMs, double trimStartMs = 0.0, std::string clipId = {})
    {
        AudioTrack track;
        track.rowIndex = row;
        track.clipId = std::move(clipId);
        EditorClip clip(std::move(track));
        measures[clip.get()] = { startMs, lengthMs, trimStartMs };
        view.clips.push_back(clip);
        return clip;
    }

    // A single-clip layout change as the editor queues it.
    void moveClip(std::size_t index, double startMs, std::int64_t row)
    {
        const auto& clip = view.clips[index];
        measures[clip.get()].startMs = startMs;
        clip->rowIndex = row;
        view.clipLayoutRevision += 1;
        view.clipLayoutMutations.push_back({ view.clipLayoutRevision, clip });
    }

    // A structural change: a new topology, the queue emptied.
    void changeTopology()
    {
        view.clipLayoutRevision += 1;
        view.clipTopologyRevision += 1;
        view.clipLayoutMutations.clear();
        view.clipLayoutMutationBase = view.clipLayoutRevision;
    }

    static ui::PointerEvent pointerEvent(Point local, Point screenOffset, int pointer, ui::PointerKind kind, int buttons, double timeMs)
    {
        return canvasPointerEvent(local, screenOffset, pointer, kind, buttons, timeMs);
    }

    // A canvas point on a row's lane at a time.
    TimelineClipGestures::Point pointAt(double timeMs, int row, double intoLane = 10.0) const
    {
        return { viewport.xForTime(timeMs), geometry.rowTopForIndex(row) + intoLane };
    }

    struct Measures
    {
        double startMs = 0.0;
        double lengthMs = 0.0;
        double trimStartMs = 0.0;
    };

    CountingTimelineStateHost host;
    AudioCanvasTimeline view;
    std::unordered_map<const AudioTrack*, Measures> measures;
    std::vector<Report> reports;
    TimelineRowUi rowUi;
    TimelineRowGeometry geometry { rowUi };
    TimelineRowVisibility visibility;
    TimelineViewport viewport;
    TimelineTools tools;
    CountingTimelinePanZoom panZoom;
    FakeTimelineClipDragScrolling dragScroll { viewport };
    TimelineClipGestures gestures { { host, geometry, visibility, viewport, tools, rowUi, panZoom, dragScroll } };
};

using TimelineClipGesturesTest = TimelineClipGesturesFixture<>;

} // namespace tramelo::testing
