#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

namespace tramelo::ui
{

// Holds what is typed or pasted into a field to a length in UTF-16 units (an
// emoji counts two), for names whose limit is counted so. Input is cut before
// the code point that would pass the limit; a longer text set from elsewhere
// stays whole and only takes no more.
class Utf16LengthFilter final : public juce::TextEditor::InputFilter
{
public:
    explicit Utf16LengthFilter(std::size_t maxUnits) noexcept : maxUnits(maxUnits) {}

    juce::String filterNewText(juce::TextEditor& editor, const juce::String& newInput) override;

    // Installs a filter of maxUnits on the field, owned by it.
    static void install(juce::TextEditor& field, std::size_t maxUnits);

private:
    std::size_t maxUnits;
};

} // namespace tramelo::ui
