#pragma once

// Small views of the editor's AI chat: the chat window's surface, the prompt
// field with its desktop Enter handling, and the chat header's action. They
// hold no state; the chat gives them data and callbacks.

#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_popup_ui.h"

#include <functional>
#include <memory>

namespace tramelo::widgets
{

// The chat window's glass: the popup surface without padding, radius 29.
class EditorChatSurface : public EditorPopupSurface
{
public:
    static constexpr float radius = 29.0f;
    explicit EditorChatSurface(std::unique_ptr<juce::Component> child);
};

// Whether an input method is composing text in a field. JUCE's X11 peer has
// no composition, so the platform's answer here is always no.
class EditorTextComposition
{
public:
    virtual ~EditorTextComposition() = default;
    virtual bool isComposing(const juce::TextEditor& field) const = 0;
    static const EditorTextComposition& platform();
};

// The chat's prompt: a field of one to five lines that grows with its text
// and scrolls beyond that. Enter (or the numpad's) without Shift and outside
// a composition is the field's own: it submits when it may, and is swallowed
// otherwise; Shift+Enter breaks the line.
class EditorChatPromptField : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        bool canSubmit = false;
        std::function<void()> onSubmit;
        ui::KitText::Style style;
        juce::String hint;
        ui::KitText::Style hintStyle;
        bool readOnly = false;
        std::function<void()> onTap;
    };

    static constexpr int maxLines = 5;
    static constexpr float minBoxHeight = 44.0f;

    EditorChatPromptField(Options options, const EditorTextComposition& composition);
    ~EditorChatPromptField() override;

    void update(Options options);
    // The text being edited and its focus.
    juce::TextEditor& getEditor() noexcept;
    // How many lines the field shows now (1 to 5).
    int visibleLines() const;

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    class Field;
    float lineHeight() const noexcept;

    Options options;
    const EditorTextComposition& composition;
    std::unique_ptr<Field> field;
};

// An action of the chat header: an icon alone in a round square with its
// tooltip, or an icon and a label in a pill sized to its content.
class EditorChatHeaderAction : public EditorPanelAction
{
public:
    EditorChatHeaderAction(const juce::String& label, EditorChromeIcon icon, std::function<void()> onPressed, bool iconOnly);

private:
    static Options optionsFor(const juce::String& label, std::function<void()> onPressed, bool iconOnly);
};

} // namespace tramelo::widgets
