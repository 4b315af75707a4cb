/*
 * Measures and places a title and an optional subtitle as one block. heightFor and place follow
 * the same rule for an empty subtitle, so a card sized by the first fits what the second lays out.
 */
#include "app/widgets/card_texts.h"

namespace tramelo::widgets
{

CardTexts::CardTexts(juce::Component& card, const juce::String& titleText, const ui::KitText::Style& titleStyle,
                     const juce::String& subtitleText, const ui::KitText::Style& subtitleStyle, float gapBetween)
    : title(titleText, titleStyle), subtitle(subtitleText, subtitleStyle), gap(gapBetween)
{
    card.addAndMakeVisible(title);
    card.addChildComponent(subtitle);
    // Visibility is decided once, here; an empty subtitle stays hidden.
    subtitle.setVisible(subtitleText.isNotEmpty());
}

ui::KitText::Style CardTexts::style(float size, juce::Colour colour, bool bold)
{
    ui::KitText::Style s;
    s.size = size;
    s.semibold = bold;
    s.colour = colour;
    return s;
}

float CardTexts::heightFor(float width) const
{
    const auto titleHeight = title.getPreferredHeight(width);
    if (subtitle.getText().isEmpty())
        return titleHeight;
    return titleHeight + gap + subtitle.getPreferredHeight(width);
}

void CardTexts::place(juce::Rectangle<float> area)
{
    const auto width = area.getWidth();
    const auto titleHeight = title.getPreferredHeight(width);
    // Centres the block: heights of 20 and 16 with a gap of 4 make 40, so in an area 100 high the
    // title starts 30 down. Texts taller than the area stick out equally above and below.
    auto y = area.getY() + (area.getHeight() - heightFor(width)) / 2.0f;
    title.setBounds(juce::Rectangle<float>(area.getX(), y, width, titleHeight).toNearestInt());
    if (subtitle.getText().isEmpty())
        return;
    y += titleHeight + gap;
    subtitle.setBounds(juce::Rectangle<float>(area.getX(), y, width, subtitle.getPreferredHeight(width)).toNearestInt());
}

} // namespace tramelo::widgets
