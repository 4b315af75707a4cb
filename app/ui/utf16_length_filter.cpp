/*
 * Cuts typed or pasted text to the UTF-16 units still free once the selection it replaces is
 * discounted.
 */
#include "app/ui/utf16_length_filter.h"

#include "app/core/text_units.h"

#include <string>

namespace tramelo::ui
{

juce::String Utf16LengthFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    const auto total = utf16Length(editor.getText().toStdString());
    const auto replaced = utf16Length(editor.getHighlightedText().toStdString());
    const auto kept = total - replaced;
    // With a limit of 10, a text of 8 with 3 selected leaves room for 5. The test comes first
    // because the unsigned subtraction would wrap.
    const auto room = kept >= maxUnits ? 0 : maxUnits - kept;
    const auto input = newInput.toStdString();
    return juce::String::fromUTF8(std::string(utf16Prefix(input, room)).c_str());
}

void Utf16LengthFilter::install(juce::TextEditor& field, std::size_t maxUnits)
{
    field.setInputFilter(new Utf16LengthFilter(maxUnits), true);
}

} // namespace tramelo::ui
