#pragma once

#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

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

    // A face's bytes as read from its font file.
    struct Face
    {
        juce::MemoryBlock bytes;
        Source source;
    };
    struct Faces
    {
        std::optional<Face> regular;
        std::optional<Face> bold;
    };

    // The file work of loading: finds the font files and reads the first
    // candidate face of each weight. Any thread.
    static Faces readFaces();

    // install() with its file work (read) done on a worker thread of the
    // current scheduler, so start-up does not wait on the disk: the
    // typefaces are made from the bytes and installed in a later turn on the
    // message thread, and what is already on screen is drawn again. Gives
    // install()'s answer. Message thread only.
    static async::Task<bool> installInBackground(std::function<Faces()> read = readFaces);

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
