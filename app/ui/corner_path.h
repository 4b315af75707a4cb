#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Four corner radii, clockwise from the top left.
struct CornerRadii
{
    float topLeft = 0.0f, topRight = 0.0f, bottomRight = 0.0f, bottomLeft = 0.0f;

    static constexpr CornerRadii all(float r) noexcept { return { r, r, r, r }; }
    bool operator==(const CornerRadii&) const = default;
};

// A rectangle whose four corners each have their own radius (clockwise from
// the top left), each at most half the shorter side.
inline juce::Path cornerPath(juce::Rectangle<float> r, float topLeft, float topRight, float bottomRight, float bottomLeft)
{
    const auto limit = [&r](float c) { return juce::jlimit(0.0f, juce::jmin(r.getWidth(), r.getHeight()) * 0.5f, c); };
    const auto tl = limit(topLeft), tr = limit(topRight), br = limit(bottomRight), bl = limit(bottomLeft);
    juce::Path p;
    p.startNewSubPath(r.getX() + tl, r.getY());
    p.lineTo(r.getRight() - tr, r.getY());
    p.quadraticTo(r.getRight(), r.getY(), r.getRight(), r.getY() + tr);
    p.lineTo(r.getRight(), r.getBottom() - br);
    p.quadraticTo(r.getRight(), r.getBottom(), r.getRight() - br, r.getBottom());
    p.lineTo(r.getX() + bl, r.getBottom());
    p.quadraticTo(r.getX(), r.getBottom(), r.getX(), r.getBottom() - bl);
    p.lineTo(r.getX(), r.getY() + tl);
    p.quadraticTo(r.getX(), r.getY(), r.getX() + tl, r.getY());
    p.closeSubPath();
    return p;
}

} // namespace tramelo::ui

namespace tramelo::ui
{
inline juce::Path cornerPath(juce::Rectangle<float> r, CornerRadii c)
{
    return cornerPath(r, c.topLeft, c.topRight, c.bottomRight, c.bottomLeft);
}
} // namespace tramelo::ui
