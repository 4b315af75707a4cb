#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tramelo::ui
{

// The glass materialise transition: the view fades in while it settles
// from a larger size and comes into focus from a blur, growing from an
// anchor point; closing plays it backwards.
struct Materialise
{
    float scale = 1.15f; // size at the start, as a share of the final size
    float blur = 8.0f;   // blur radius at the start, in pixels

    // The transform at a value (0 = start, 1 = settled) of a view with the
    // bounds (in its parent's space), about the anchor given as a share of
    // those bounds (0.5, 0.5 = its centre).
    juce::AffineTransform transformAt(float value, juce::Rectangle<float> bounds, juce::Point<float> anchor) const noexcept
    {
        if (value >= 1.0f)
            return {};
        const auto s = 1.0f + (scale - 1.0f) * (1.0f - juce::jlimit(0.0f, 1.0f, value));
        const auto pivot = bounds.getRelativePoint(anchor.x, anchor.y);
        return juce::AffineTransform::scale(s, s, pivot.x, pivot.y);
    }

    float blurAt(float value) const noexcept { return blur * (1.0f - juce::jlimit(0.0f, 1.0f, value)); }
};

} // namespace tramelo::ui
