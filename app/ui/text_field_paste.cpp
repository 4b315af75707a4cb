/*
 * Keeps a key listener and a component listener on whichever text editor has the keyboard focus.
 * Focus changes, deletion of the field and shutdown all go through attach, so at most one field is
 * listened on at a time. A paste key pressed there reaches keyPressed, whose result tells JUCE
 * whether the key is used up.
 */
#include "app/ui/text_field_paste.h"

#include "app/ui/platform_clipboard.h"
#include "app/ui/kit_text_editor.h"

namespace tramelo::ui
{

bool isTextFieldPasteKey(const juce::KeyPress& key)
{
    return key == juce::KeyPress('v', juce::ModifierKeys::commandModifier, 0)
           || key == juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0);
}

bool pasteClipboardText(juce::TextEditor& field)
{
    if (field.isReadOnly())
        return false;
    const auto text = readClipboardText();
    if (text.isNotEmpty())
        field.insertTextAtCaret(text);
    // Claiming the key even without text keeps the field's own paste from running on it.
    return true;
}

TextFieldPasteRouting::TextFieldPasteRouting()
{
    juce::Desktop::getInstance().addFocusChangeListener(this);
    // The listener hears later changes only, so a field already focused is picked up here.
    globalFocusChanged(juce::Component::getCurrentlyFocusedComponent());
}

TextFieldPasteRouting::~TextFieldPasteRouting()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    attach(nullptr);
}

void TextFieldPasteRouting::globalFocusChanged(juce::Component* focused)
{
    // The cast gives nullptr for a component that is no text editor, so focus moving to a button
    // detaches the old field.
    attach(dynamic_cast<juce::TextEditor*>(focused));
}

void TextFieldPasteRouting::componentBeingDeleted(juce::Component& component)
{
    if (&component == attachedTo.getComponent())
        attach(nullptr);
}

bool TextFieldPasteRouting::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    auto* field = attachedTo.getComponent();
    if (field == nullptr || origin != field || ! isTextFieldPasteKey(key))
        return false;
    // Ours start an undo step of their own, as JUCE's paste does; a plain
    // field's paste joins the typing just before it.
    if (auto* ours = dynamic_cast<KitTextEditor*>(field))
        return ours->pasteClipboard();
    return pasteClipboardText(*field);
}

void TextFieldPasteRouting::attach(juce::TextEditor* field)
{
    if (field == attachedTo.getComponent())
        return;
    if (auto* old = attachedTo.getComponent())
    {
        old->removeKeyListener(this);
        old->removeComponentListener(this);
    }
    attachedTo = field;
    if (field != nullptr)
    {
        field->addKeyListener(this);
        field->addComponentListener(this);
    }
}

} // namespace tramelo::ui
