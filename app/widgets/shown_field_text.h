#pragma once

#include <juce_core/juce_core.h>

namespace tramelo::widgets
{

// The text a value field was given to show, and whether the user has typed
// or stepped since. A field shows its value rounded for reading: done on that
// text as it came, it would write the rounded value (or an older one put
// back) by an edit nobody made. Typed or stepped back to the same text, it is
// the user's value.
class ShownFieldText
{
public:
    // A new text shown: the field counts as untouched again.
    void show(const juce::String& text)
    {
        shown = text;
        edited = false;
    }
    void markEdited() noexcept { edited = true; }

    // Never typed over nor stepped, and still the text shown. The text is
    // compared too: a field tells of a change only later, through the
    // message loop.
    bool untouched(const juce::String& current) const { return ! edited && current == shown; }
    const juce::String& text() const noexcept { return shown; }

private:
    juce::String shown;
    bool edited = false;
};

} // namespace tramelo::widgets
