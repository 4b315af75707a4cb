#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The application's sans-serif typeface. JUCE 7 has no font fallback and
// skips collection (.ttc) files when it scans for fonts, so without this
// Korean and Japanese text draws as boxes. The typeface is loaded from the
// font file's bytes once per process and kept for the process's life.
class TypefaceSetup
{
public:
    // Where a typeface came from.
    struct Source
    {
        juce::File file;
        int faceIndex = 0;
    };

    // Makes the typeface the default sans-serif of the default look-and-feel.
    // Call after every JUCE initialisation: the desktop, and the default
    // look-and-feel setting with it, lives as long as the message manager.
    // Returns false when no usable font was found; JUCE's own default stays.
    static bool install();

    // The loaded typeface, regular or bold; nullptr when no font was found.
    // Bold loads on first use.
    static juce::Typeface::Ptr getTypeface(bool bold);

    // The file and face the typeface was loaded from; empty when none.
    static Source getSource(bool bold);

    // What a look-and-feel's getTypefaceForFont should return for the font:
    // the loaded typeface for the default sans-serif, nullptr for any other.
    static juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font);

    // Whether the typeface draws the character with a glyph of its own rather
    // than its missing-glyph box.
    static bool hasGlyph(juce::Typeface& typeface, juce::juce_wchar character);
};

} // namespace tramelo::ui
