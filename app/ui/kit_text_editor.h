#pragma once

#include "app/ui/text_field_paste.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The application's text field: a juce::TextEditor whose menu's Paste takes
// the desktop clipboard's text only, as its paste keys do (see
// text_field_paste.h). Its name ends as the toolkit's does: what looks for
// fields by type name in the component map finds it as one.
class KitTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    // The clipboard's text at the caret as one undo step of its own, as
    // JUCE's paste is; false for a read-only field.
    bool pasteClipboard()
    {
        if (isReadOnly())
            return false;
        newTransaction();
        return pasteClipboardText(*this);
    }

    void performPopupMenuAction(int menuItemID) override
    {
        if (menuItemID == juce::StandardApplicationCommandIDs::paste)
            pasteClipboard();
        else
            juce::TextEditor::performPopupMenuAction(menuItemID);
    }
};

} // namespace tramelo::ui
