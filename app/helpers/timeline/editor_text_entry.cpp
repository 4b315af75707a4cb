#include "app/helpers/timeline/editor_text_entry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

bool isEditorTextEntryFocused()
{
    return isEditorTextEntryFocused(juce::Component::getCurrentlyFocusedComponent());
}

namespace
{
const juce::TextEditor* focusedTextField(const juce::Component* focused)
{
    // A field's own parts (its viewport and text holder) take the focus for it.
    for (auto* c = focused; c != nullptr; c = c->getParentComponent())
        if (const auto* field = dynamic_cast<const juce::TextEditor*>(c))
            return field;
    return nullptr;
}
} // namespace

bool isEditorTextEntryFocused(const juce::Component* focused)
{
    const auto* field = focusedTextField(focused);
    return field != nullptr && ! field->isReadOnly();
}

bool isTextFieldFocused(const juce::Component* focused)
{
    return focusedTextField(focused) != nullptr;
}

} // namespace tramelo
