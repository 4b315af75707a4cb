#pragma once

#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"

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

} // namespace tramelo::testing
