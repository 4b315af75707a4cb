#pragma once

#include "app/l10n/l10n_context.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tramelo::ui
{

// The one way kit texts reach the screen: through L10n, in the kit's language
// context (app/l10n/tables/kit_texts.cpp holds the kit's own texts).
juce::String tr(const juce::String& text);
// For literals, which are UTF-8 in our sources.
juce::String tr(const char* utf8);
// An account error that may carry a status code, a provider or a field name
// ("Sign-in failed (500). Please try again."), through L10n::accountMessage.
juce::String trAccountMessage(const juce::String& text);
// A cloud status or error text, which may be keyed ("Upload failed: ...",
// "... Retry in 5s.") or hold several lines, through L10n::cloudProjectMessage.
juce::String trCloudProjectMessage(const juce::String& text);

class Translation
{
public:
    using Translator = std::function<juce::String(const juce::String&)>;
    // Replaces the translation of tr() (tests); empty restores L10n.
    static void setTranslator(Translator t);
    // The language context kit texts are translated in; the root application
    // sets it, and without it L10n takes the system's language.
    static void setContext(L10nContext context);
    // A context with just this language ("en", "ko", "ja").
    static void setLanguage(const juce::String& code);
    // The context kit texts are translated in now, for views that translate through L10n themselves.
    static L10nContext currentContext();
    // The language kit texts are shown in now: "en", "ko" or "ja".
    static std::string languageCode();
};

} // namespace tramelo::ui
