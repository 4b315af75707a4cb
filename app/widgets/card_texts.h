#pragma once

#include "app/ui/kit_text.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// A card's title over its subtitle, children of the card that wrap in the
// width they are given (Japanese lines too, at the kit's breaks), so that a
// card can grow to show them whole. An empty subtitle takes no room.
class CardTexts
{
public:
    CardTexts(juce::Component& card, const juce::String& title, const ui::KitText::Style& titleStyle,
              const juce::String& subtitle, const ui::KitText::Style& subtitleStyle, float gap);

    // The kit's text at the size and colour, in bold for a title.
    static ui::KitText::Style style(float size, juce::Colour colour, bool bold);

    // Both texts, one under the other, at the width.
    float heightFor(float width) const;
    // Places them together in the middle of the area, at its width.
    void place(juce::Rectangle<float> area);

    const ui::KitText& getTitle() const noexcept { return title; }
    const ui::KitText& getSubtitle() const noexcept { return subtitle; }

private:
    ui::KitText title, subtitle;
    float gap;
};

} // namespace tramelo::widgets
