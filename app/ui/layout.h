#pragma once

#include "app/ui/edge_insets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tramelo::ui
{

// A description of where components go, built from the same words a design
// uses (column, row, stack, padding, fixed-size box, expanded, align,
// centre) so that a view's resized() reads like its design:
//
//     layout(column({ sized(view(icon), 38, 38), gap(12), expanded(view(title)) }), bounds);
//
// Rows and columns are laid out by juce::FlexBox; the rest is bounds arithmetic.
class Layout
{
public:
    using Place = std::function<void(juce::Rectangle<float>)>;

    Layout() = default;
    Layout(Place placeFn, std::optional<float> w, std::optional<float> h) : place(std::move(placeFn)), width(w), height(h) {}

    // Puts the description into the rectangle.
    void apply(juce::Rectangle<float> bounds) const
    {
        if (place != nullptr)
            place(bounds);
    }

    Place place;
    std::optional<float> width, height; // the box's own size, where it has one
    float flex = 0.0f;                  // share of the free space along a row or column
};

enum class CrossAxis
{
    start,
    centre,
    end,
    stretch
};

enum class MainAxis
{
    start,
    centre,
    end,
    spaceBetween
};

// A component filling its slot.
Layout view(juce::Component& component);
// A component filling its slot, as wide and high as given.
Layout view(juce::Component& component, float width, float height);
// Empty space (along a row or column).
Layout gap(float size);
// A box of fixed width and/or height around the child.
Layout sized(Layout child, std::optional<float> width, std::optional<float> height);
// The child takes a share of the space left along a row or column.
Layout expanded(Layout child, float flex = 1.0f);
// Flexible space, as expanded(nothing).
Layout spacer(float flex = 1.0f);
// The child inside the insets; the box's size includes them.
Layout padding(EdgeInsets insets, Layout child);
// Children laid out top to bottom or left to right.
Layout column(std::vector<Layout> children, CrossAxis cross = CrossAxis::stretch, MainAxis main = MainAxis::start);
Layout row(std::vector<Layout> children, CrossAxis cross = CrossAxis::centre, MainAxis main = MainAxis::start);
// Children laid over each other, each filling the box.
Layout stack(std::vector<Layout> children);
// The child at its own size, placed by the justification inside the box.
Layout align(juce::Justification where, Layout child);
Layout centre(Layout child);

// Lays the description out into the bounds.
void layout(const Layout& description, juce::Rectangle<float> bounds);
inline void layout(const Layout& description, juce::Rectangle<int> bounds) { layout(description, bounds.toFloat()); }

} // namespace tramelo::ui
