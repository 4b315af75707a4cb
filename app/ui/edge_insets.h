#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tramelo::ui
{

// Space kept free on each side of a box, in logical pixels.
struct EdgeInsets
{
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;

    static constexpr EdgeInsets all(float v) noexcept { return { v, v, v, v }; }
    static constexpr EdgeInsets symmetric(float horizontal, float vertical) noexcept { return { horizontal, vertical, horizontal, vertical }; }
    static constexpr EdgeInsets only(float l, float t, float r, float b) noexcept { return { l, t, r, b }; }

    constexpr float horizontal() const noexcept { return left + right; }
    constexpr float vertical() const noexcept { return top + bottom; }

    // The box inside the insets; never negative in size.
    juce::Rectangle<float> deflate(juce::Rectangle<float> r) const noexcept
    {
        return { r.getX() + left, r.getY() + top, juce::jmax(0.0f, r.getWidth() - horizontal()), juce::jmax(0.0f, r.getHeight() - vertical()) };
    }

    juce::Rectangle<int> deflate(juce::Rectangle<int> r) const noexcept { return deflate(r.toFloat()).toNearestInt(); }

    constexpr bool operator==(const EdgeInsets&) const noexcept = default;
};

} // namespace tramelo::ui
