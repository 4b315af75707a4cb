#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <optional>

namespace tramelo::ui
{

// A component's box in its window's coordinates (its top-left corner
// carried to the top-level component, with its own size); none when it is
// gone, hidden or inside a hidden parent, or has an empty or non-finite box.
inline std::optional<juce::Rectangle<float>> windowBoundsOf(const juce::Component* c)
{
    if (c == nullptr)
        return std::nullopt;
    for (auto* p = c; p != nullptr; p = p->getParentComponent())
        if (! p->isVisible())
            return std::nullopt;
    const auto* top = c->getTopLevelComponent();
    const auto corner = top->getLocalPoint(c, juce::Point<float>());
    const juce::Rectangle<float> box(corner.x, corner.y, static_cast<float>(c->getWidth()), static_cast<float>(c->getHeight()));
    const auto finite = std::isfinite(box.getX()) && std::isfinite(box.getY()) && std::isfinite(box.getRight()) && std::isfinite(box.getBottom());
    if (! finite || box.getX() >= box.getRight() || box.getY() >= box.getBottom())
        return std::nullopt;
    return box;
}

} // namespace tramelo::ui
