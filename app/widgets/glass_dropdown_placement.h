#pragma once

#include "app/ui/edge_insets.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tramelo::widgets
{

// Where a dropdown card goes next to its anchor: below or above it, as
// wide as the anchor within the given limits, or (a pull-down menu that
// grows out of its anchor) with its top-right corner or its top centre on
// the anchor's; always inside the safe part of the overlay (12 from its
// sides, 6 from its top and bottom).
struct GlassDropdownPlacement
{
    enum class Attach
    {
        edge,
        topRightCorner,
        topCentre,
    };

    struct Input
    {
        juce::Rectangle<float> anchor;
        juce::Point<float> overlaySize;
        ui::EdgeInsets viewPadding;
        float keyboardInset = 0.0f;
        float verticalGap = 0.0f;
        std::optional<float> minWidth, maxWidth, preferredHeight;
        bool preferAbove = false;
        Attach attach = Attach::edge;
    };

    // x, y and width of the card, and the most it may be high.
    juce::Rectangle<float> box;
    bool above = false;

    static GlassDropdownPlacement compute(const Input& in) noexcept;

    static constexpr float sideMargin = 12.0f, endMargin = 6.0f;
};

} // namespace tramelo::widgets
