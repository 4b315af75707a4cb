#include "app/ui/kit_text.h"

namespace tramelo::ui
{

KitText::KitText(juce::String t, Style s) : text(std::move(t)), style(s)
{
    setInterceptsMouseClicks(false, false);
    setTitle(text);
}

void KitText::setText(const juce::String& t)
{
    text = t;
    setTitle(text);
    layoutWidth = -1.0f;
    repaint();
}

void KitText::setStyle(const Style& s)
{
    style = s;
    layoutWidth = -1.0f;
    repaint();
}

const juce::TextLayout& KitText::layoutFor(float width) const
{
    width = juce::jmax(1.0f, width);
    if (width == layoutWidth)
        return layout;
    juce::AttributedString s;
    // Only a regular and a bold face are installed; semibold takes the bold one.
    s.append(text, juce::Font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain), style.colour);
    s.setJustification(style.justification);
    s.setLineSpacing(juce::jmax(0.0f, (style.lineHeight - 1.2f) * style.size));
    s.setWordWrap(style.singleLineShrinkToFit ? juce::AttributedString::none : juce::AttributedString::byWord);
    layout.createLayout(s, width);
    layoutWidth = width;
    return layout;
}

float KitText::getPreferredHeight(float width) const
{
    if (style.singleLineShrinkToFit)
        return std::ceil(style.size * 1.2f);
    return std::ceil(layoutFor(width).getHeight());
}

void KitText::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (style.singleLineShrinkToFit)
    {
        g.setFont(fitFontToWidth(juce::Font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain), text, bounds.getWidth()));
        g.setColour(style.colour);
        g.drawText(text, bounds, style.justification, false);
        return;
    }
    const auto& laidOut = layoutFor(bounds.getWidth());
    auto area = bounds;
    if (style.justification.testFlags(juce::Justification::verticallyCentred))
        area = bounds.withSizeKeepingCentre(bounds.getWidth(), laidOut.getHeight());
    laidOut.draw(g, area);
}

juce::Font fitFontToWidth(juce::Font font, const juce::String& text, float width)
{
    const auto natural = font.getStringWidthFloat(text);
    if (natural > width && natural > 0.0f)
        return font.withHeight(font.getHeight() * width / natural);
    return font;
}

KitText::Style messageTextStyle(juce::Colour colour)
{
    KitText::Style s;
    s.size = 14.0f;
    s.colour = colour;
    s.lineHeight = 1.4f;
    return s;
}

} // namespace tramelo::ui
