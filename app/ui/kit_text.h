#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// A text as the kit sets it: size, weight, colour and line height, wrapped
// to the width. Shows the text unchanged: callers translate.
class KitText : public juce::Component, public PreferredHeight
{
public:
    struct Style
    {
        float size = 14.0f;
        bool semibold = false;
        juce::Colour colour = juce::Colour(0xFFF4F4F4);
        float lineHeight = 1.2f;
        juce::Justification justification = juce::Justification::topLeft;
        bool singleLineShrinkToFit = false;
    };

    KitText(juce::String text, Style style);

    void setText(const juce::String& t);
    const juce::String& getText() const noexcept { return text; }
    void setStyle(const Style& s);
    const Style& getStyle() const noexcept { return style; }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;

private:
    juce::TextLayout makeLayout(float width) const;

    juce::String text;
    Style style;
};

} // namespace tramelo::ui
