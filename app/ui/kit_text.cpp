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
    repaint();
}

void KitText::setStyle(const Style& s)
{
    style = s;
    repaint();
}

juce::TextLayout KitText::makeLayout(float width) const
{
    juce::AttributedString s;
    // Only a regular and a bold face are installed; semibold takes the bold one.
    s.append(text, juce::Font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain), style.colour);
    s.setJustification(style.justification);
    s.setLineSpacing(juce::jmax(0.0f, (style.lineHeight - 1.2f) * style.size));
    s.setWordWrap(style.singleLineShrinkToFit ? juce::AttributedString::none : juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout(s, juce::jmax(1.0f, width));
    return layout;
}

float KitText::getPreferredHeight(float width) const
{
    if (style.singleLineShrinkToFit)
        return std::ceil(style.size * 1.2f);
    return std::ceil(makeLayout(width).getHeight());
}

void KitText::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (style.singleLineShrinkToFit)
    {
        auto font = juce::Font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain);
        const auto natural = font.getStringWidthFloat(text);
        if (natural > bounds.getWidth() && natural > 0.0f)
            font = font.withHeight(font.getHeight() * bounds.getWidth() / natural);
        g.setFont(font);
        g.setColour(style.colour);
        g.drawText(text, bounds, style.justification, false);
        return;
    }
    const auto layout = makeLayout(bounds.getWidth());
    auto area = bounds;
    if (style.justification.testFlags(juce::Justification::verticallyCentred))
        area = bounds.withSizeKeepingCentre(bounds.getWidth(), layout.getHeight());
    layout.draw(g, area);
}

} // namespace tramelo::ui
