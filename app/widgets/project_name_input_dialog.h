#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/hinted_text_editor.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/tramelo_shell_dialog_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>

namespace tramelo::widgets
{

// Asks for a project's name: a title, a borderless field of at most 50
// characters holding the current name, and Cancel and Save 112 wide. Save
// and Enter close with the trimmed text, Cancel with nothing; only the first
// close counts, so a double press never answers twice. Once shown and drawn,
// the field takes the keyboard with its name selected. The texts come
// translated from the owner.
class ProjectNameInputDialog : public juce::Component, public ui::PreferredHeight, private juce::TextEditor::Listener
{
public:
    static constexpr int maxNameLength = 50;
    static constexpr float buttonWidth = 112.0f;

    struct Options
    {
        juce::String title;
        juce::String projectName;
        juce::String hintText;
        juce::String cancelLabel = "Cancel";
        juce::String saveLabel = "Save";
        // Required: Save's trimmed name or Cancel's none, once.
        std::function<void(std::optional<std::string>)> onClose;
    };

    explicit ProjectNameInputDialog(Options options);
    ~ProjectNameInputDialog() override;

    juce::TextEditor& getField() noexcept { return field; }
    TrameloShellDialogButton& getSaveButton() noexcept { return saveButton; }
    TrameloShellDialogButton& getCancelButton() noexcept { return cancelButton; }
    bool isClosed() const noexcept { return closed; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    float getPreferredHeight(float width) const override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;

private:
    void close(std::optional<std::string> result);
    void focusFieldAfterFirstFrame();
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    Options options;
    std::unique_ptr<juce::Drawable> renameIcon;
    ui::HintedTextEditor field;
    TrameloShellDialogButton cancelButton;
    TrameloShellDialogButton saveButton;
    bool closed = false;
    bool fieldFocusRequested = false;
};

// Where the naming dialog sits on the screen: at the top centre, at most 420
// wide, clear of the screen's edges by the insets, on no background of its
// own. It stays put when an on-screen keyboard opens. Presses outside the
// dialog reach the barrier.
class ProjectNameDialogFrame : public juce::Component
{
public:
    static constexpr float maxWidth = 420.0f;
    static constexpr ui::EdgeInsets insets = ui::EdgeInsets::only(20.0f, 56.0f, 20.0f, 16.0f);

    explicit ProjectNameDialogFrame(std::unique_ptr<ProjectNameInputDialog> dialog);

    ProjectNameInputDialog& getDialog() noexcept { return *dialog; }
    juce::Rectangle<int> dialogBounds() const;

    void resized() override { dialog->setBounds(dialogBounds()); }
    bool hitTest(int x, int y) override { return dialogBounds().contains(x, y); }

private:
    std::unique_ptr<ProjectNameInputDialog> dialog;
};

} // namespace tramelo::widgets
