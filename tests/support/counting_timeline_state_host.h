#pragma once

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

    double width;
    int rebuilds = 0;
    int moved = 0;
    bool onKeepOpenChrome = false;
};

} // namespace tramelo::testing
