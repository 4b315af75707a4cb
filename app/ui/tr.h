#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tramelo::ui
{

// The one way kit texts reach the screen. Until the localisation service is
// wired in, it looks the text up in the kit's own table (kit_texts.cpp) for
// the current language and returns the text itself when it has no entry.
juce::String tr(const juce::String& text);
// For literals, which are UTF-8 in our sources.
juce::String tr(const char* utf8);

class Translation
{
public:
    using Translator = std::function<juce::String(const juce::String&)>;
    // Routes tr() through the application's localisation; empty restores the kit table.
    static void setTranslator(Translator t);
    // "en", "ko" or "ja": the language of the kit table.
    static void setLanguage(const juce::String& code);
    static juce::String getLanguage();
};

} // namespace tramelo::ui
