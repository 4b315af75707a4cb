/*
 * Shows the gestures' selection box as a translucent rounded rectangle. build() stores the exact
 * box and sizes the component around it, and paint() shifts that box into local coordinates, so
 * build() must run first.
 */
#include "app/screens/audio_timeline_pro/timeline_selection_box_overlay.h"

#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include <cmath>

namespace tramelo
{
namespace
{
const juce::Colour boxBlue { 0xFF3B82F6 };
const juce::Colour borderBlue { 0xFF93C5FD };
} // namespace

TimelineSelectionBoxOverlay::TimelineSelectionBoxOverlay()
{
    setComponentID("timeline_selection_box");
    setInterceptsMouseClicks(false, false);
    setOpaque(false);
    setVisible(false);
}

void TimelineSelectionBoxOverlay::build(const TimelineClipGestures& gestures)
{
    const auto bounds = gestures.selectionBoxOverlayBounds();
    // A missing or non-finite box hides the overlay, since such values have no meaningful pixel
    // bounds.
    const bool usable = bounds.has_value() && std::isfinite(bounds->getX()) && std::isfinite(bounds->getY())
                        && std::isfinite(bounds->getWidth()) && std::isfinite(bounds->getHeight());
    if (! usable)
    {
        setVisible(false);
        return;
    }
    // The box is drawn at its exact position; the component only has to hold it.
    // Pixel bounds stay within int whatever the gesture's points were.
    const auto area = bounds->getIntersection({ -1.0e9, -1.0e9, 2.0e9, 2.0e9 }).toFloat();
    exact = area;
    // Edges at 10.3 and 20.6 widen to 10 and 21, then to 9 and 22, leaving room for the smoothed
    // border.
    setBounds(area.getSmallestIntegerContainer().expanded(1));
    setVisible(true);
    // Redraws even when the box moved by less than a pixel and the bounds stayed equal.
    repaint();
}

void TimelineSelectionBoxOverlay::paint(juce::Graphics& g)
{
    const auto box = exact.translated(static_cast<float>(-getX()), static_cast<float>(-getY()));
    g.setColour(boxBlue.withAlpha(0.16f));
    g.fillRoundedRectangle(box, cornerRadius);
    g.setColour(borderBlue.withAlpha(0.9f));
    g.drawRoundedRectangle(box.reduced(borderWidth / 2.0f), cornerRadius, borderWidth);
}

} // namespace tramelo
