#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tramelo
{

// What the clip drag's auto-scroll needs of the timeline it scrolls.
class TimelineClipDragScrolling
{
public:
    virtual ~TimelineClipDragScrolling() = default;

    virtual bool isMounted() const = 0;
    // The rows area on screen (header column and canvas); none while not laid out.
    virtual std::optional<juce::Rectangle<double>> timelineViewportGlobalRect() const = 0;
    virtual double headerWidth() const = 0;
    // Scrolls by pixels on each axis, within the scroll limits; whether anything moved.
    virtual bool scrollByPixels(double horizontalPx, double verticalPx) = 0;
    // A screen point in the canvas's coordinates (x from its left edge, y in the rows' content).
    virtual juce::Point<double> globalToCanvasLocal(juce::Point<double> global) const = 0;
    virtual void publishHorizontalScrollbarState() = 0;
};

} // namespace tramelo
