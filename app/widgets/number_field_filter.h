#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// Digits of every script, full-width forms, the minus sign (and the figure
// dash, en dash and small hyphen-minus written for it) and the ideographic
// and Arabic points and commas as their ASCII forms.
juce::String withAsciiNumberForms(const juce::String& text);

// Keeps a number field to its allowed characters, typed or pasted. Other
// scripts' digits, full-width forms (what a Japanese input method types in
// its full-width mode) and the minus sign become ASCII first: dropped, "−3"
// became 3 and "-1２" -1. A decimal comma becomes the point unless the field
// allows commas itself. A maxLength above 0 keeps the text to that many characters.
void restrictToNumber(juce::TextEditor& field, const juce::String& allowed, int maxLength = 0);

} // namespace tramelo::widgets
