#pragma once

#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <algorithm>
#include <vector>

namespace tramelo::testing
{

// A timeline host with no view: it counts what the state asks of it.
struct CountingTimelineStateHost : TimelineStateHost
{
    explicit CountingTimelineStateHost(double widthPx = 1200.0) : width(widthPx) {}

    void rebuildTimeline() override { ++rebuilds; }
    void playbackLayersChanged(bool viewMoved) override { moved += viewMoved ? 1 : 0; }
    double timelineWidgetWidth() const override { return width; }
    bool pointerOnKeepOpenRowChrome(juce::Point<float>) const override { return onKeepOpenChrome; }
    juce::Component* focusNode() const override { return focus; }

    double width;
    int rebuilds = 0;
    int moved = 0;
    bool onKeepOpenChrome = false;
    juce::Component* focus = nullptr;
};

// A counting host whose menus and dialogs open around the given component.
struct MenuContextTimelineStateHost : CountingTimelineStateHost
{
    explicit MenuContextTimelineStateHost(juce::Component& c) : context(c) {}
    juce::Component* menuContext() const override { return &context; }
    juce::Component& context;
};

// The view's pan and zoom as the clip gestures hand them over: counted.
struct CountingTimelinePanZoom : TimelinePanZoom
{
    void handlePanZoomStart(const ui::ScaleStartDetails&) override { ++starts; }
    void handlePanZoomUpdate(const ui::ScaleUpdateDetails&) override { ++updates; }
    void handlePanZoomEnd(const ui::ScaleEndDetails&) override { ++ends; }

    int starts = 0;
    int updates = 0;
    int ends = 0;
};

// The view a clip drag scrolls: a rows area on screen at a fixed place, whose
// scroll moves the given viewport (unclamped) and a vertical offset from 0 to
// a limit. Scrolls and publications are counted.
struct FakeTimelineClipDragScrolling : TimelineClipDragScrolling
{
    explicit FakeTimelineClipDragScrolling(TimelineViewport& v) : viewport(v) {}

    bool isMounted() const override { return mounted; }
    std::optional<juce::Rectangle<double>> timelineViewportGlobalRect() const override { return rowsArea; }
    double headerWidth() const override { return header; }
    bool scrollByPixels(double horizontalPx, double verticalPx) override
    {
        scrolls.push_back({ horizontalPx, verticalPx });
        const double scrollBefore = viewport.scrollOffsetMs();
        viewport.setScrollOffsetMs(scrollBefore + horizontalPx / viewport.pixelsPerMs(), unclamped());
        const double offsetBefore = verticalOffset;
        verticalOffset = std::clamp(verticalOffset + verticalPx, 0.0, maxVerticalOffset);
        return viewport.scrollOffsetMs() != scrollBefore || verticalOffset != offsetBefore;
    }
    juce::Point<double> globalToCanvasLocal(juce::Point<double> global) const override
    {
        return { global.x - rowsArea->getX() - header, global.y - rowsArea->getY() + verticalOffset };
    }
    void publishHorizontalScrollbarState() override { ++publications; }

    // A viewport whose scroll has room on both sides.
    static TimelineViewportInputs unclamped()
    {
        TimelineViewportInputs in;
        in.maxDurationMs = 1.0e9;
        return in;
    }

    TimelineViewport& viewport;
    bool mounted = true;
    std::optional<juce::Rectangle<double>> rowsArea = juce::Rectangle<double>(1000.0, 500.0, 1200.0, 600.0);
    double header = 200.0;
    double verticalOffset = 0.0;
    double maxVerticalOffset = 1000.0;
    std::vector<juce::Point<double>> scrolls;
    int publications = 0;
};

} // namespace tramelo::testing
