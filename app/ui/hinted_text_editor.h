#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// A text editor whose empty hint stays while it has the keyboard. JUCE draws
// the hint only without the keyboard, so a field that takes it as soon as it
// shows would never show its hint.
class HintedTextEditor : public juce::TextEditor
{
public:
    void setHint(const juce::String& hint, juce::Colour colour)
    {
        hintColour = colour;
        setTextToShowWhenEmpty(hint, colour);
    }

    void paintOverChildren(juce::Graphics& g) override
    {
        juce::TextEditor::paintOverChildren(g);
        const auto hint = getTextToShowWhenEmpty();
        if (hint.isEmpty() || ! hasKeyboardFocus(false) || getTotalNumChars() > 0)
            return;
        const juce::Rectangle<int> box(getLeftIndent(), getTopIndent(), getWidth() - getLeftIndent(), getHeight() - getTopIndent());
        if (box.isEmpty())
            return;
        g.setColour(hintColour);
        g.setFont(getFont());
        g.drawText(hint, box, getJustificationType(), true);
    }

private:
    juce::Colour hintColour;
};

} // namespace tramelo::ui
