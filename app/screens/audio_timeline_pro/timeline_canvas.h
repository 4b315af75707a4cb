#pragma once

// The arrangement canvas and the playhead layer on top of it. The canvas
// keeps its picture, a bitmap of its own that the painter also writes into
// directly, and repaints it only when a new painter's rule asks for it;
// the playhead layer repaints the old and the new 2 px strip, so playback
// composites from the cached picture and never runs the canvas painter.

#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class TimelineCanvas : public juce::Component
{
public:
    TimelineCanvas();

    // Repaints when there was none or the new one's rule says so.
    void setPainter(std::shared_ptr<const TimelinePainter> next);
    const TimelinePainter* painter() const noexcept { return current.get(); }
    // How many times the painter has drawn the picture.
    int paintCount() const noexcept { return paints; }

    void paint(juce::Graphics& g) override;

private:
    std::shared_ptr<const TimelinePainter> current;
    juce::Image picture; // device pixels
    float pictureScale = 0.0f;
    bool stale = true;
    int paints = 0;
};

class TimelinePlayheadLayer : public juce::Component
{
public:
    TimelinePlayheadLayer();

    void setPainter(std::shared_ptr<const TimelinePainter> timelinePainter);
    int paintCount() const noexcept { return paints; }

    void paint(juce::Graphics& g) override;

private:
    void repaintStrip(double x);

    std::optional<TimelinePlayheadPainter> current;
    int paints = 0;
};

} // namespace tramelo
