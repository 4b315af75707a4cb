#pragma once

// Pieces every live preview card of the parameter page shares: the card
// look (corner radius 18, a faint light fill at 8 %, a 1-pixel white border
// at 12 %; contents clipped to its shape), polylines stroked with round caps
// and joins, and the whole-number texts the cards draw.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <utility>
#include <vector>

namespace tramelo::widgets
{

// The two steel blues of the previews' panels, profiles and traces.
inline const juce::Colour previewPaleSteel { 0xFFBBD3E4 };
inline const juce::Colour previewSteel { 0xFFA7C4D9 };

juce::Path effectPreviewCardShape(juce::Rectangle<float> bounds);
void paintEffectPreviewCardLook(juce::Graphics& g, juce::Rectangle<float> bounds);
// The same look with the fill left out of a rounded hole, for a painting
// that covers the hole and folds effectPreviewCardFill() into its own
// background: the hole's pixels are blended once instead of twice.
void paintEffectPreviewCardLookAround(juce::Graphics& g, juce::Rectangle<float> bounds, juce::Rectangle<float> hole, float holeRadius);
juce::Colour effectPreviewCardFill();

// A plot's panel: radius 16, pale steel at 5 % fading to steel at 2 %, outlined 1 wide.
// `beneath` is a fill the gradient is composited over in one pass (the card's,
// which the card then leaves out under the panel).
inline constexpr float previewPlotPanelRadius = 16.0f;
void paintPreviewPlotPanel(juce::Graphics& g, juce::Rectangle<float> plot, juce::Colour outline,
                           juce::Colour beneath = juce::Colours::transparentBlack);

juce::Path previewPolyline(const std::vector<juce::Point<float>>& points);
juce::PathStrokeType roundPreviewStroke(float thickness);

// Puts the next painter in place and repaints the card, all of its bounds,
// only when the next painter's repaint test asks for it.
template <typename Painter>
void replacePreviewPainter(juce::Component& card, Painter& current, Painter next)
{
    const auto changed = next.shouldRepaint(current);
    current = std::move(next);
    if (changed)
        card.repaint();
}

// Rounded, halves away from zero; a negative value that rounds to zero reads "0".
std::string wholeNumberText(double value);

} // namespace tramelo::widgets
