/*
 * Passes each text with the shared language context to L10n, or to the translator alone when one
 * is set. The message kinds differ only in the L10n function given to translatedMessage. Setting a
 * context stores it first, then applies the framework texts from it.
 */
#include "app/ui/tr.h"

#include "app/l10n/l10n.h"
#include "app/ui/framework_texts.h"

#include <string>

namespace tramelo::ui
{
namespace
{
struct State
{
    Translation::Translator translator;
    L10nContext context;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

namespace
{
// A test's translator stands in for every kind of message.
juce::String translatedMessage(const juce::String& text, std::string (*message)(const L10nContext&, std::string_view))
{
    // An empty std::function equals nullptr, so setting an empty translator brings L10n back.
    if (state().translator != nullptr)
        return state().translator(text);
    // The temporary std::string lives until the full expression ends, which keeps the string_view
    // valid during the call.
    return juce::String::fromUTF8(message(state().context, text.toStdString()).c_str());
}
} // namespace

juce::String tr(const juce::String& text) { return translatedMessage(text, &L10n::translate); }

juce::String tr(const char* utf8) { return tr(juce::String::fromUTF8(utf8)); }

juce::String trAccountMessage(const juce::String& text) { return translatedMessage(text, &L10n::accountMessage); }

juce::String trCloudProjectMessage(const juce::String& text) { return translatedMessage(text, &L10n::cloudProjectMessage); }

void Translation::setTranslator(Translator t) { state().translator = std::move(t); }
void Translation::setContext(L10nContext context)
{
    state().context = std::move(context);
    applyFrameworkTexts(state().context);
}
L10nContext Translation::currentContext() { return state().context; }
std::string Translation::languageCode() { return L10n::getDeviceLocale(state().context).languageCode; }

// This replaces the whole context, not just its locale.
void Translation::setLanguage(const juce::String& code) { setContext(L10nContext { Locale::parse(code.toStdString()), nullptr }); }

} // namespace tramelo::ui
