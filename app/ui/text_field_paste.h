#pragma once

// The one Paste of every text field: the keyboard's Control+V and
// Shift+Insert, whichever field has the keys (ours and the toolkit's plain
// ones, such as a label's editor), and the menu's Paste of our fields
// (KitTextEditor). Each takes the desktop clipboard's text only (see
// readClipboardText), where JUCE's own paste would take the PRIMARY
// selection whenever the clipboard holds no text.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// A text field's paste keys, the ones JUCE's field takes: Control+V and Shift+Insert.
bool isTextFieldPasteKey(const juce::KeyPress& key);

// Puts the clipboard's text at the field's caret (replacing its selection,
// through its input filter, as JUCE's paste does). False, with nothing done,
// for a read-only field, which leaves the key to others; true otherwise, also
// when the clipboard holds no text.
bool pasteClipboardText(juce::TextEditor& field);

// Follows the keyboard focus of every window and listens on the focused text
// field, before the field's own keys, so its paste keys go to
// pasteClipboardText. One for the program, made after JUCE's GUI is up;
// message thread only.
class TextFieldPasteRouting final : private juce::FocusChangeListener, private juce::ComponentListener, private juce::KeyListener
{
public:
    TextFieldPasteRouting();
    ~TextFieldPasteRouting() override;

    TextFieldPasteRouting(const TextFieldPasteRouting&) = delete;
    TextFieldPasteRouting& operator=(const TextFieldPasteRouting&) = delete;

    // The field the routing listens on now, if any.
    juce::TextEditor* listeningOn() const noexcept { return attachedTo.getComponent(); }

private:
    void globalFocusChanged(juce::Component* focused) override;
    void componentBeingDeleted(juce::Component& component) override;
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
    void attach(juce::TextEditor* field);

    juce::Component::SafePointer<juce::TextEditor> attachedTo;
};

} // namespace tramelo::ui
