/*
 * Keeps the arrangement as a bitmap and draws the playhead in a layer of its own. Each
 * setPainter() compares the new painter with the held one to choose how much to repaint, and
 * paint() does the drawing later. The canvas redraws its bitmap when it is marked stale or when
 * the scale or pixel size changes.
 */
#include "app/screens/audio_timeline_pro/timeline_canvas.h"

#include <cmath>

namespace tramelo
{

TimelineCanvas::TimelineCanvas()
{
    setComponentID("timeline_canvas");
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
}

void TimelineCanvas::setPainter(std::shared_ptr<const TimelinePainter> next)
{
    // Compared before the move below, which replaces the held painter. The new painter is kept
    // even when nothing repaints, so a later redraw uses the latest inputs.
    const bool repaintNeeded = current == nullptr || next == nullptr || next->shouldRepaint(*current);
    current = std::move(next);
    if (repaintNeeded)
    {
        stale = true;
        repaint();
    }
}

void TimelineCanvas::paint(juce::Graphics& g)
{
    if (current == nullptr)
        return;
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The scale is a divisor further down, so zero, negative and not-a-number values stop here.
    if (! std::isfinite(scale) || ! (scale > 0.0f))
        return;
    // Rounded up so the bitmap covers the whole component: 101 px at a scale of 1.5 is 151.5 and
    // gets 152 pixels.
    const auto size = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    if (size.isEmpty())
        return;
    // Any other repaint (an exposure, the playhead layer's strips) only
    // copies the kept picture.
    if (stale || scale != pictureScale || picture.getBounds() != size.withZeroOrigin())
    {
        // A bitmap of the right size is reused but must be cleared, or translucent drawing would
        // pile up on the old picture.
        if (picture.getBounds() == size.withZeroOrigin())
            picture.clear(picture.getBounds());
        else
            picture = juce::Image(juce::Image::ARGB, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
        {
            // The inner block ends this graphics context before the bitmap is drawn to the screen
            // below.
            juce::Graphics p(picture);
            p.addTransform(juce::AffineTransform::scale(scale));
            current->paint(p, getLocalBounds().toFloat(), &picture);
        }
        ++paints;
        pictureScale = scale;
        stale = false;
    }
    const juce::Graphics::ScopedSaveState saved(g);
    g.setOpacity(1.0f);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(picture, juce::AffineTransform::scale(1.0f / scale));
}

TimelinePlayheadLayer::TimelinePlayheadLayer()
{
    setComponentID("timeline_playhead_layer");
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
}

void TimelinePlayheadLayer::repaintStrip(double x)
{
    if (! std::isfinite(x) || x < -4.0 || x > getWidth() + 4.0)
        return;
    // The strip is wider than the line to cover its soft edges: x = 100.7 repaints from 98 up to
    // 103.
    repaint(juce::Rectangle<int>(static_cast<int>(std::floor(x)) - 2, 0, 5, getHeight()));
}

void TimelinePlayheadLayer::setPainter(std::shared_ptr<const TimelinePainter> timelinePainter)
{
    TimelinePlayheadPainter next(std::move(timelinePainter));
    if (! current.has_value())
    {
        current.emplace(std::move(next));
        repaint();
        return;
    }
    if (! next.shouldRepaint(*current))
    {
        current.emplace(std::move(next));
        return;
    }
    // Both positions are read before the new painter replaces the old one, which would take the
    // old x with it.
    const auto oldX = current->painter().inputs().playheadX;
    const auto newX = next.painter().inputs().playheadX;
    // Only the line moved: its old and new strips; anything else redraws the layer.
    const bool onlyMoved = ! next.painter().shouldRepaint(current->painter());
    current.emplace(std::move(next));
    if (onlyMoved)
    {
        repaintStrip(oldX);
        repaintStrip(newX);
    }
    else
        repaint();
}

void TimelinePlayheadLayer::paint(juce::Graphics& g)
{
    ++paints;
    if (current.has_value())
        current->paint(g, getLocalBounds().toFloat());
}

} // namespace tramelo
