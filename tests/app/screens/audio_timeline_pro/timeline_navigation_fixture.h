/*
 * Sets up a timeline state for navigation tests and counts what it reports. A test calls start,
 * which can first change the description, then hands it to the state and renders a frame. After
 * that it drives the state or the controller, swaps descriptions with rebuild, and reads the
 * scrollbar, zoom, scroll position and counters. The controller and the description's callbacks
 * capture or point into the fixture, so the state has to go before the fixture's members do.
 */
#pragma once

// A timeline state over a small description with a controller, in a
// 1440 px timeline with a 272 px header (a 1168 px canvas) and the editor's
// scrollbar insets (10 left, 16 right): a 1142 px track.

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "tests/app/screens/audio_timeline_pro/fake_timeline_comments.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tramelo::testing
{

using FakeCommentsControl = FakeTimelineComments;

class TimelineNavigationTest : public FakeTimeTest
{
protected:
    // Prepares the description but leaves the state uninitialised, so that start can still change
    // it.
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        current = std::make_unique<AudioCanvasTimeline>();
        auto& v = *current;
        TimelineRow r;
        r.rowId = 1;
        v.rows = { r };
        v.controller = &controller;
        v.scrollbarInsets = ui::EdgeInsets::only(10, 0, 16, 0);
        v.callbacks.onTimelineZoomed = [this] { ++zoomReports; };
        v.callbacks.onTimelineScrolled = [this] { ++scrollReports; };
        // As the editor does: the paint tool is offered with its stroke bracket.
        v.callbacks.onPaintStrokeStarted = [](std::weak_ptr<const void>) {};
        v.callbacks.onPaintStrokeEnded = [] {};
        v.callbacks.onSnapSettingsChanged = [this](bool snap, TimelineGridMode mode, std::int64_t divisions) {
            snapReports.push_back({ snap, mode, divisions });
        };
        topNotices = controller.topControls().listen([this] { ++topControlsNotices; });
    }

    void TearDown() override
    {
        state.reset();
        FakeTimeTest::TearDown();
    }

    // Must run once before anything that needs an initialised state. The counters are zeroed after
    // the first frame, so reports from the set-up are not counted.
    void start(const std::function<void(AudioCanvasTimeline&)>& change = {})
    {
        if (change)
            change(*current);
        state->initState(*current);
        frame();
        zoomReports = scrollReports = topControlsNotices = 0;
        snapReports.clear();
    }

    // A failed ASSERT here ends only this helper, not the test that called it.
    void frame()
    {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    // Renders no frame of its own; a test that needs the result laid out calls frame afterwards.
    void rebuild(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        auto next = std::make_unique<AudioCanvasTimeline>(*current);
        change(*next);
        const auto old = std::exchange(current, std::move(next));
        state->update(*old, *current);
    }

    const TimelineHorizontalScrollbarState& scrollbar() const { return controller.horizontalScrollbar().value(); }
    double zoom() const { return state->viewport().pixelsPerMs(); }
    double scroll() const { return state->viewport().scrollOffsetMs(); }

    struct SnapReport
    {
        bool snap;
        TimelineGridMode mode;
        std::int64_t divisions;
        bool operator==(const SnapReport&) const = default;
    };

    AudioCanvasTimelineController controller;
    std::unique_ptr<AudioCanvasTimeline> current;
    CountingTimelineStateHost host { 1440.0 };
    std::unique_ptr<AudioCanvasTimelineState> state = std::make_unique<AudioCanvasTimelineState>(host);
    FakeCommentsControl comments;
    int zoomReports = 0, scrollReports = 0, topControlsNotices = 0;
    std::vector<SnapReport> snapReports;
    // Declared after the controller it listens to, so it is destroyed first.
    ui::ChangeNotifier::Subscription topNotices;
};

} // namespace tramelo::testing
