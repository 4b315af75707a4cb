#pragma once

#include "app/ui/hinted_text_editor.h"
#include "app/ui/navigator.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/number_field_filter.h"
#include "app/widgets/shown_field_text.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo::widgets
{

// The field's first text for a value, by the parameter's unit.
juce::String numericParamInputSeed(const ParameterDescription& description, double value);

// A typed number read leniently: a unit, blanks, a decimal comma and, for
// "Hz", a kilohertz mark may come with it ("2.5 kHz", "2k"). An "e" counts
// only inside an exponent, so unit words never leave one behind. None when
// no finite number is left.
std::optional<double> parseNumericParamInput(const juce::String& text, const ParameterDescription& description);
// The same for a unit already normalised ("Hz", "dB", ...).
std::optional<double> parseNumericInputInUnit(const juce::String& text, const std::string& unit);

// One parameter's exact value typed in: the name as title, the field with
// the unit beside it and the range as its hint, Cancel and Set. Set (or
// Return) closes the dialog's route with the number clamped to the range
// read when it opened (0..1 without one), or shows "Enter a number", which
// stays until the dialog closes. The field's first text, set as it came
// (never typed into), gives the initial value unrounded. Cancel, Escape and
// the barrier close it without a value. It sends nothing itself.
class NumericParamEntryDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    // shownName: the parameter's name as its page shows it (the description's
    // own name when empty).
    NumericParamEntryDialog(const ParameterDescription& description, double initialValue, const juce::String& shownName = {});
    ~NumericParamEntryDialog() override;

    juce::TextEditor& getField() noexcept { return field; }
    EditorGlassAlertDialog& getAlert() noexcept { return *alert; }
    const std::optional<juce::String>& getErrorText() const noexcept { return errorText; }
    double getMinValue() const noexcept { return minValue; }
    double getMaxValue() const noexcept { return maxValue; }

    // As Set does.
    void submit();

    void resized() override;
    bool hitTest(int x, int y) override { return alert->hitTest(x, y); }

private:
    class FieldBlock;
    void textEditorTextChanged(juce::TextEditor&) override { seed.markEdited(); }
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    ParameterDescription description;
    double minValue = 0.0, maxValue = 1.0;
    double initialValue = 0.0;
    ShownFieldText seed;
    juce::String unit;
    std::optional<juce::String> errorText;
    ui::HintedTextEditor field;
    FieldBlock* block = nullptr;
    std::unique_ptr<EditorGlassAlertDialog> alert;
};

// Opens the dialog over the context; completes with the clamped value, or
// none when it was closed any other way.
ui::RouteResult<double> showNumericParamEntryDialog(const juce::Component& context, const ParameterDescription& description,
                                                    double currentValue, const juce::String& shownName = {});

} // namespace tramelo::widgets
