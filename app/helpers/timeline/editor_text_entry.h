#pragma once

namespace juce
{
class Component;
}

namespace tramelo
{

// Whether the keyboard focus is in an editable text field: the focused
// component is, or lies in, a juce::TextEditor that is not read-only. Keys
// then belong to the field, and the editor's and the timeline's shortcuts
// leave them alone.
bool isEditorTextEntryFocused();
// The same question about a given focused component (none: no field).
bool isEditorTextEntryFocused(const juce::Component* focused);
// Whether the focused component is, or lies in, any juce::TextEditor, a
// read-only one included: such a field still selects and copies its text.
bool isTextFieldFocused(const juce::Component* focused);

} // namespace tramelo
