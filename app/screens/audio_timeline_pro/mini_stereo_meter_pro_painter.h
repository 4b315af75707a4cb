#pragma once

#include "tramelo_engine/meter_frame.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace tramelo
{

// The small vertical two-lane meter beside a row header's tabs: a dark box
// with faint lines at -36, -24, -15, -10, -6 and -3 dBFS, the left channel in
// the left lane and the right in the right, each an RMS bar, the stretch up
// to the peak and a peak tick. Repaints only for another frame object.
class MiniStereoMeterProPainter
{
public:
    // No frame reads as silence.
    explicit MiniStereoMeterProPainter(std::shared_ptr<const MeterFrame> frame);

    void paint(juce::Graphics& g, juce::Rectangle<float> bounds) const;
    bool shouldRepaint(const MiniStereoMeterProPainter& previous) const noexcept { return frame != previous.frame; }

private:
    std::shared_ptr<const MeterFrame> frame;
};

} // namespace tramelo
