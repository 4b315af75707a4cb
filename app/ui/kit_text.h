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
        // One line, cut with an ellipsis where it is longer than the width.
        bool singleLineEllipsis = false;
    };

    KitText(juce::String text, Style style);

    void setText(const juce::String& t);
    const juce::String& getText() const noexcept { return text; }
    void setStyle(const Style& s);
    const Style& getStyle() const noexcept { return style; }

    float getPreferredHeight(float width) const override;
    // The height of at most the first maxLines lines at the width.
    float getPreferredHeight(float width, int maxLines) const;
    // The widest line laid out at the width: more than the width when a
    // word has no place to break.
    float getWidestLine(float width) const;
    void paint(juce::Graphics& g) override;

private:
    bool oneLine() const noexcept { return style.singleLineShrinkToFit || style.singleLineEllipsis; }
    // The layout at the width, made again only when the width, text or style changed.
    const juce::TextLayout& layoutFor(float width) const;

    juce::String text;
    Style style;
    mutable juce::TextLayout layout;
    mutable float layoutWidth = -1.0f; // none made yet
};

// Japanese and Chinese text has no spaces to wrap at, and the framework's
// layout wraps only at spaces: this breaks such text into lines of at most
// the width (a piece wider than a line keeps a line of its own), after any
// kana, ideograph or full-width sign, never before a closing mark, and at
// spaces as the framework does. Text without such signs comes back as it is.
juce::String withUnspacedLineBreaks(const juce::String& text, const juce::Font& font, float width);
// The same, kept to at most maxLines lines, the last cut with an ellipsis
// where text is left: the framework's fitted text keeps to its line count
// only without line breaks of the text's own.
juce::String withUnspacedLineBreaks(const juce::String& text, const juce::Font& font, float width, int maxLines);

// The first maxCodePoints code points of text, less any character (a letter
// and its marks, a flag, an emoji sequence) they would cut: the head an
// ellipsis follows never shows another letter or half a flag.
juce::String wholeCharactersHead(const juce::String& text, int maxCodePoints);

// The font made just small enough for the text to fit the width on one line.
juce::Font fitFontToWidth(juce::Font font, const juce::String& text, float width);

// The style of a dialog's or notice's message, in its colour.
KitText::Style messageTextStyle(juce::Colour colour);

} // namespace tramelo::ui
