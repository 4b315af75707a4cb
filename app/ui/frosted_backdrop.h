#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// What lies under a route's card, blurred: our glass is translucent and
// cannot blur what it is drawn over, so a route draws this under its card and
// the page below never reads through the card's rows. Taken again only when
// the card's area changes: the page under an open route holds still.
// Message thread only.
class FrostedBackdrop
{
public:
    // Enough to melt text and the outlines of controls into their background.
    static constexpr int defaultRadius = 28;

    explicit FrostedBackdrop(int blurRadius = defaultRadius) noexcept : radius(blurRadius) {}

    // The siblings painted before the route, in the card's area (in the
    // route), blurred; the image covers exactly that area. Invalid when the
    // area is empty or the route has no parent.
    const juce::Image& under(const juce::Component& route, juce::Rectangle<int> card);

private:
    int radius;
    juce::Image frosted;
    juce::Rectangle<int> area;
};

} // namespace tramelo::ui
