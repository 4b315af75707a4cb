#include "app/ui/framework_texts.h"

#include "app/l10n/l10n.h"

#include <juce_core/juce_core.h>

namespace tramelo::ui
{
namespace
{
// JUCE's source texts, as its TRANS calls spell them; their translations are L10n's.
constexpr const char* frameworkTexts[] = {
    // juce::TextEditor's right-click menu.
    "Cut", "Copy", "Paste", "Delete", "Select All", "Undo", "Redo",
};

// JUCE reads its translations from text lines: "source" = "translation".
juce::String quoted(const std::string& text)
{
    return "\"" + juce::String::fromUTF8(text.c_str()).replace("\"", "\\\"").replace("\n", "\\n") + "\"";
}
} // namespace

void applyFrameworkTexts(const L10nContext& context)
{
    if (L10n::getDeviceLocale(context).languageCode == "en")
    {
        juce::LocalisedStrings::setCurrentMappings(nullptr);
        return;
    }
    juce::String lines;
    for (const auto* text : frameworkTexts)
        lines << quoted(text) << " = " << quoted(L10n::translate(context, text)) << "\n";
    juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(lines, false));
}

} // namespace tramelo::ui
