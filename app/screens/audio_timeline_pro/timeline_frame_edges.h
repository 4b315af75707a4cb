#pragma once

// Where a clip frame's outline (as Path::addRoundedRectangle makes it:
// corners of the radius, square where asked) lies as the renderer
// rasterises it at a whole device scale: its points moved to device pixels
// (a scale of exactly 1 leaves them alone) and put on a 1/256 grid. What
// is drawn straight into the canvas's bitmap beside the frame's sides
// lands on the pixels the renderer's edge table would give.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace tramelo
{

struct TimelineFrameEdges
{
    int scale = 1; // device pixels per logical one, whole

    // v, in logical pixels, on the renderer's grid of 1/256 device pixel.
    int onGrid(float v) const noexcept
    {
        return juce::roundToInt(static_cast<double>(256.0f * (scale == 1 ? v : v * static_cast<float>(scale))));
    }

    // The logical rows wholly beside a side's vertical line, which runs from
    // below its top corner to above its bottom one (the whole height where
    // the side is square); empty where the corners leave none.
    juce::Range<int> straightRows(juce::Rectangle<float> frame, bool square, float radius) const noexcept
    {
        const auto corner = std::min(radius, frame.getHeight() * 0.5f);
        const auto top = onGrid(square ? frame.getY() : frame.getY() + corner);
        const auto bottom = onGrid(square ? frame.getBottom() : frame.getBottom() - corner);
        const auto unit = 256 * scale;
        return { -floorDivision(-top, unit), floorDivision(bottom, unit) };
    }

    static int floorDivision(int a, int b) noexcept { return a >= 0 ? a / b : -((-a + b - 1) / b); }
};

} // namespace tramelo
