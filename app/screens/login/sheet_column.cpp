/*
 * Measures and paints the red error strip, and lays a sheet's column out again when its content
 * changes. Measuring and painting build the same wrapped layout at the same text width, so a box
 * sized from the measured height fits the lines that get painted. A new message or width therefore
 * needs a new measurement.
 */
#include "app/screens/login/sheet_column.h"

#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/route.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

namespace
{
constexpr int stripPaddingX = 12;
constexpr int stripPaddingY = 6;
constexpr int stripIconWidth = 18;
constexpr int stripIconGap = 10;

// A strip 320 wide leaves 320 - 24 - 18 - 10 = 268 for the text. The floor of 1 keeps a very
// narrow strip from wrapping at a zero or negative width.
float stripTextWidth(float stripWidth)
{
    return std::max(1.0f, stripWidth - 2.0f * stripPaddingX - stripIconWidth - stripIconGap);
}

// Japanese text has no spaces for the layout to wrap at: it is given breaks of its own.
juce::TextLayout stripTextLayout(const juce::String& text, float textWidth)
{
    const juce::Font font(13.0f);
    juce::AttributedString s;
    s.append(ui::withUnspacedLineBreaks(text, font, textWidth), font, juce::Colour(0xFFF4F4F4));
    juce::TextLayout layout;
    layout.createLayout(s, textWidth);
    return layout;
}
} // namespace

float errorStripTextHeight(const juce::String& text, float stripWidth)
{
    return std::ceil(stripTextLayout(text, stripTextWidth(stripWidth)).getHeight());
}

float errorStripHeight(const juce::String& text, float stripWidth)
{
    return std::max(40.0f, errorStripTextHeight(text, stripWidth) + 2.0f * stripPaddingY);
}

void paintErrorStrip(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text, float radius)
{
    const auto b = bounds.toFloat();
    g.setColour(juce::Colour(0xFFFF5A5A).withAlpha(0.15f));
    g.fillRoundedRectangle(b, radius);
    g.setColour(juce::Colour(0xFFFF7A7A).withAlpha(0.5f));
    g.drawRoundedRectangle(b.reduced(0.5f), radius, 1.0f);
    auto area = bounds.reduced(stripPaddingX, stripPaddingY);
    ui::drawKitIcon(g, ui::KitIcon::errorOutline, area.removeFromLeft(stripIconWidth).withSizeKeepingCentre(18, 18).toFloat(), juce::Colour(0xFFFF9A9A));
    area.removeFromLeft(stripIconGap);
    const auto layout = stripTextLayout(text, stripTextWidth(b.getWidth()));
    layout.draw(g, area.toFloat().withSizeKeepingCentre(static_cast<float>(area.getWidth()), layout.getHeight()));
}

void SheetColumn::relayout()
{
    // Called directly because JUCE calls resized() only when a size changes: children swapped at
    // an unchanged total height would otherwise keep their old places.
    resized();
    if (auto* route = ui::Route::of(*this))
        route->resized();
    else if (auto* parent = getParentComponent())
        parent->resized();
}

void SheetInlineError::paint(juce::Graphics& g)
{
    if (message.has_value())
        paintErrorStrip(g, getLocalBounds(), *message, 11.0f);
}

} // namespace tramelo
