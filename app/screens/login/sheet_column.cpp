#include "app/screens/login/sheet_column.h"

#include "app/ui/kit_icon.h"
#include "app/ui/route.h"

namespace tramelo
{

void paintErrorStrip(juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& text, float radius)
{
    const auto b = bounds.toFloat();
    g.setColour(juce::Colour(0xFFFF5A5A).withAlpha(0.15f));
    g.fillRoundedRectangle(b, radius);
    g.setColour(juce::Colour(0xFFFF7A7A).withAlpha(0.5f));
    g.drawRoundedRectangle(b.reduced(0.5f), radius, 1.0f);
    auto area = bounds.reduced(12, 6);
    ui::drawKitIcon(g, ui::KitIcon::errorOutline, area.removeFromLeft(18).withSizeKeepingCentre(18, 18).toFloat(), juce::Colour(0xFFFF9A9A));
    area.removeFromLeft(10);
    juce::AttributedString s;
    s.append(text, juce::Font(13.0f), juce::Colour(0xFFF4F4F4));
    juce::TextLayout layout;
    layout.createLayout(s, static_cast<float>(area.getWidth()));
    layout.draw(g, area.toFloat().withSizeKeepingCentre(static_cast<float>(area.getWidth()), layout.getHeight()));
}

void SheetColumn::relayout()
{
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
