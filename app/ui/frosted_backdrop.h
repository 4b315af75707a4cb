#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// What lies under a view, blurred: our glass is translucent and cannot blur
// what it is drawn over, so a glass surface draws this beneath itself and
// what lies under it never reads through its text. "Under" is everything the
// window paints before the view: each ancestor's own painting and the views
// in front of which the view and its ancestors sit, as laid out (transforms
// on the way down, such as an entrance's, are left out). Taken again only when
// the area's place in the window changes or after retake(): nothing is drawn
// again while it stays where it is. Message thread only.
class FrostedBackdrop
{
public:
    // Enough to melt text and the outlines of controls into their background.
    static constexpr int defaultRadius = 28;
    // The editor glass's blur: three box passes of 5, a spread close to that blur.
    static constexpr int editorGlassRadius = 15;

    explicit FrostedBackdrop(int blurRadius = defaultRadius) noexcept : radius(blurRadius) {}

    // What lies under the view in the area (in the view), blurred; the image
    // covers exactly that area. Invalid when the area is empty or the view
    // has no parent.
    const juce::Image& under(const juce::Component& view, juce::Rectangle<int> area);
    // Draws that beneath a card of the corner radius in the view, the card's
    // transform (an entrance's) applied to both, at the opacity.
    void paint(juce::Graphics& g, const juce::Component& view, juce::Rectangle<int> card, float cornerRadius, const juce::AffineTransform& transform = {},
               float opacity = 1.0f);
    // The next under() takes the picture again: the surface opens anew.
    void retake() noexcept { frosted = {}; }

private:
    int radius;
    juce::Image frosted;
    juce::Rectangle<int> area; // in the top-level component
};

} // namespace tramelo::ui
