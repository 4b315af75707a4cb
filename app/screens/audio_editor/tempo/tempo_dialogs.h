#pragma once

// The tempo dialogs, on the editor's glass alert: the typed tempo entry
// ("Set Tempo") and the project key picker. Each closes its route with the
// text chosen, or without one (Cancel, Escape, a tap outside). Texts arrive
// translated.

#include "app/screens/audio_editor/tempo/picker_wheel.h"
#include "app/ui/hinted_text_editor.h"
#include "app/widgets/shown_field_text.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo
{

namespace widgets
{
class EditorGlassAlertDialog;
}

// How a dialog closes: by default through the route it is shown in.
using TempoDialogClose = std::function<void(const juce::Component& dialog, std::optional<juce::String> result)>;
TempoDialogClose closeThroughRoute();

class TempoInputDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    struct Setup
    {
        juce::String initialText, title, hint, cancelLabel, applyLabel;
        TempoDialogClose close = closeThroughRoute();
    };

    explicit TempoInputDialog(Setup setup);
    ~TempoInputDialog() override;

    juce::TextEditor& field() noexcept { return editor; }
    bool isClosed() const noexcept { return closed; }
    // Apply and Enter: the field's text, trimmed; none while the first text
    // was never typed into, as Cancel. Only the first close counts.
    void apply();
    void cancel();

    void resized() override;
    bool hitTest(int x, int y) override;

private:
    void close(std::optional<juce::String> result);
    void textEditorTextChanged(juce::TextEditor&) override { shown.markEdited(); }
    void textEditorReturnKeyPressed(juce::TextEditor&) override { apply(); }

    Setup setup;
    ui::HintedTextEditor editor;
    bool closed = false;
    widgets::ShownFieldText shown;
    std::unique_ptr<widgets::EditorGlassAlertDialog> alert;
};

class ProjectKeyPickerDialog : public juce::Component
{
public:
    static constexpr float width = 300.0f, wheelHeight = 156.0f;

    struct Setup
    {
        std::vector<std::string> options;     // the key texts, "" for no key
        std::vector<juce::String> labels;     // what the wheel shows for each
        int initialIndex = 0;
        juce::String title, cancelLabel, doneLabel;
        TempoDialogClose close = closeThroughRoute();
    };

    explicit ProjectKeyPickerDialog(Setup setup);
    ~ProjectKeyPickerDialog() override;

    int selectedIndex() const noexcept { return selected; }
    PickerWheel& wheel() noexcept { return *wheelView; }
    void done();
    void cancel();

    void resized() override;
    bool hitTest(int x, int y) override;

private:
    Setup setup;
    int selected = 0;
    PickerWheel* wheelView = nullptr;
    std::unique_ptr<widgets::EditorGlassAlertDialog> alert;
};

} // namespace tramelo
