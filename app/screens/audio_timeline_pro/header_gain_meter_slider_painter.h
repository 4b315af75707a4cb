#pragma once

#include "tramelo_engine/meter_frame.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tramelo
{

// The row header's gain track with the row's live level running through it:
// a 4 px rounded track, the gain fill, two thin meter lanes (left on top,
// right below, the gain fill showing in the pixel between them) and a tick at
// gain 2.0 (0 dB), two thirds along since the fill is linear in gain-UI units.
// Built on every header rebuild; it repaints only for another frame object
// or another gain, so an unchanged meter costs nothing.
class HeaderGainMeterSliderPainter
{
public:
    // No frame reads as silence. gainFraction is the gain-UI gain / 3; it is
    // clamped to 0..1 and not-a-number reads as 0.
    HeaderGainMeterSliderPainter(std::shared_ptr<const MeterFrame> frame, double gainFraction);

    void paint(juce::Graphics& g, juce::Rectangle<float> bounds) const;
    bool shouldRepaint(const HeaderGainMeterSliderPainter& previous) const noexcept;
    // The track in the bounds: all that a new frame changes.
    static juce::Rectangle<float> trackIn(juce::Rectangle<float> bounds) noexcept;

    static constexpr float trackHeight = 4.0f;

private:
    std::shared_ptr<const MeterFrame> frame;
    double gainFraction;
};

} // namespace tramelo
