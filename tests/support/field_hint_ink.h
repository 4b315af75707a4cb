#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// How many strongly drawn pixels an empty field shows right of its caret,
// which stands at the left indent: its hint, when it draws one.
inline int inkRightOfCaret(juce::TextEditor& field)
{
    const auto shot = field.createComponentSnapshot(field.getLocalBounds()).convertedToFormat(juce::Image::ARGB);
    int inked = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = field.getLeftIndent() + 8; x < shot.getWidth(); ++x)
            inked += shot.getPixelAt(x, y).getAlpha() > 100 ? 1 : 0;
    return inked;
}

} // namespace tramelo::testing
