#pragma once

#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/shown_field_text.h"

#include <optional>

namespace tramelo::widgets
{

// Asks for one number within bounds, as an editor alert: a field holding
// the initial value with one decimal, the bounds and unit under it, Cancel
// and Apply. Apply (or Enter) reads the text strictly ("," as the decimal
// point, "+" ignored); a number closes the dialog's route with it, clamped
// to the bounds, anything else shows "Enter a valid number." until the text
// changes. The initial text left as it was (never typed into) asks for no
// change: it closes without a value, as Cancel, Escape and the barrier do.
class EditorNumericInputDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    struct Setup
    {
        juce::String title; // translated by the caller
        juce::String unit;
        double initialValue = 0.0;
        double min = 0.0, max = 0.0;
        juce::String fieldKey, confirmKey;
    };

    explicit EditorNumericInputDialog(Setup setup);
    ~EditorNumericInputDialog() override;

    // The number the text stands for, clamped to the bounds; none when it is not one.
    static std::optional<double> readValue(const juce::String& text, double min, double max);
    // The same for a readout's text, which may end in its unit ("-6.0 dB", "80%").
    static std::optional<double> readValueInUnit(const juce::String& text, const juce::String& unit, double min, double max);
    // The initial text: the value with one decimal.
    static juce::String initialText(double value);

    juce::TextEditor& getField() noexcept { return field; }
    EditorGlassAlertDialog& getAlert() noexcept { return *alert; }
    const juce::String& getErrorText() const noexcept { return error; }
    juce::String getHelperText() const;

    // As Apply does.
    void submit();

    void resized() override;
    bool hitTest(int x, int y) override { return alert->hitTest(x, y); }

private:
    class FieldBlock;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    Setup setup;
    juce::String error;
    ShownFieldText shown;
    juce::TextEditor field;
    FieldBlock* block = nullptr;
    std::unique_ptr<EditorGlassAlertDialog> alert;
};

} // namespace tramelo::widgets
