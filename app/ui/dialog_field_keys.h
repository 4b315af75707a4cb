#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// A text field inside a dialog hands Escape on to the dialog's route, which
// closes a dismissible dialog as a tap outside does and ignores the key when
// the dialog is not dismissible. JUCE's text editor keeps Escape (and Return)
// for itself, so a dialog whose field holds the keys would never close on
// Escape. Return goes on too, after the field's own Return action has run.
inline void handEscapeToTheDialog(juce::TextEditor& field)
{
    field.setEscapeAndReturnKeysConsumed(false);
}

} // namespace tramelo::ui
