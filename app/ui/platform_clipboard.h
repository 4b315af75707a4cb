#pragma once

#include <juce_core/juce_core.h>

namespace tramelo::ui
{

// The text on the desktop's clipboard (X11's CLIPBOARD selection), for the
// keyboard's and the menus' Paste. JUCE's own reader falls back to the
// PRIMARY selection when the clipboard holds no text, so text another
// program merely selected, never copied (a password in a terminal), would be
// pasted; PRIMARY belongs to the middle button. Empty when nobody owns the
// clipboard, when it holds no text, when its owner does not answer within
// the same bounded wait as JUCE's, and without a display. Message thread
// only.
juce::String readClipboardText();

} // namespace tramelo::ui
