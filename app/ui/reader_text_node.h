#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// What a reader meets of a text that is painted rather than shown by a view
// of its own: its title and description, placed over the painted text. It
// paints nothing and takes no presses.
class ReaderTextNode final : public juce::Component
{
public:
    ReaderTextNode() { setInterceptsMouseClicks(false, false); }
    ReaderTextNode(const juce::String& title, const juce::String& description) : ReaderTextNode()
    {
        setTitle(title);
        setDescription(description);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::staticText);
    }
};

} // namespace tramelo::ui
