#pragma once

// The page's own parameter rows beside the generic slider: the switch row
// of a "bool", the read-only row of an unknown type, the gain editor on the
// system's gain scale with its percent dialog, the pitch-shift editor in
// semitones and the delay row with its note divisions. Each takes a new
// description in place (showDescription) so a value change moves its
// controls without making them again, even in the middle of a drag.

#include "app/ui/preferred_height.h"
#include "app/ui/route_result.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/effects_panel/param_row_slider.h"
#include "app/widgets/shown_field_text.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo::widgets
{

class DeviceBypassSwitch;

// A row of the editor list that updates in place.
class ParamRowView : public juce::Component, public ui::PreferredHeight
{
public:
    // False when the description no longer fits this row (the page makes a new one).
    virtual bool showDescription(const ParameterDescription& description) = 0;
};

// The parameter's name as its effect's page shows it (shownParamText) and a
// pill switch; a change writes, sends and commits (old, new).
class ParamSwitchRow : public ParamRowView
{
public:
    using Edit = std::function<void(bool oldValue, bool newValue)>;
    ParamSwitchRow(std::string effectName, const ParameterDescription& description, Edit onSwitched);
    ~ParamSwitchRow() override;

    bool showDescription(const ParameterDescription& description) override;
    bool isOn() const noexcept { return on; }
    const juce::String& getName() const noexcept { return name; }
    DeviceBypassSwitch& getSwitch() noexcept { return *pill; }
    void toggle();

    float getPreferredHeight(float) const override { return 44.0f; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::string effectName;
    juce::String name;
    bool on = false;
    Edit onSwitched;
    std::unique_ptr<DeviceBypassSwitch> pill;
};

// The name and the value as text, without an action.
class ParamReadOnlyRow : public ParamRowView
{
public:
    ParamReadOnlyRow(std::string effectName, const ParameterDescription& description);
    bool showDescription(const ParameterDescription& description) override;
    const juce::String& getValueText() const noexcept { return valueText; }
    const juce::String& getName() const noexcept { return name; }
    float getPreferredHeight(float) const override { return 40.0f; }
    void paint(juce::Graphics& g) override;

private:
    std::string effectName;
    juce::String name, valueText;
};

// ---- Gain

// The percent dialog's state: the percent in 0.1..200 and the field's text.
struct GainPercentEntry
{
    double max = 3.0, min = 0.0, percent = 100.0;
    juce::String text;
    // What the dialog opened with: its text left as it was asks for no change.
    double initialUi = 2.0;
    ShownFieldText shown;

    GainPercentEntry(double max, double min, double currentUi);
    // Minus and plus step by 5 through this; the text follows.
    void setPercent(double p);
    // Typing: a finite number moves the percent; the text stays as typed.
    void typed(const juce::String& t);
    // The first text, never typed over nor stepped.
    bool untouched() const;
    // Set and the done key: the ui value of the trimmed text, none when it
    // does not read or is untouched.
    std::optional<double> result() const;
    juce::String preview() const;
};

class GainVolumeParamEditor : public ParamRowView
{
public:
    // Opens the percent dialog; none when dismissed.
    using PercentDialog = std::function<ui::RouteResult<double>(const juce::Component& context, double max, double min, double current)>;

    GainVolumeParamEditor(const ParameterDescription& description, ParamEditorCallbacks callbacks, PercentDialog dialog);
    ~GainVolumeParamEditor() override;

    bool showDescription(const ParameterDescription& description) override;
    // The one-shot edit: clamped, nothing within 0.000001 of the stored value.
    void commitImmediate(double value);
    // Double tap: the default, or unity without one; ends a click's gesture still held.
    bool applyDefault();
    // Tap on the readout: the dialog after the frame, its value applied while the editor is still shown.
    void openPercentDialog();

    double current() const noexcept { return value; }
    juce::String readout() const;
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }

    float getPreferredHeight(float) const override { return 64.0f; }
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void read(const ParameterDescription& d);
    DesktopScrollableSlider::Parameters sliderParameters();

    ParameterDescription description;
    std::shared_ptr<const ParamEditorCallbacks> callbacks;
    PercentDialog dialog;
    double min = 0.0, max = 3.0, value = 2.0;
    juce::String name;
    std::unique_ptr<ParamRowSlider> slider;
    juce::Rectangle<int> readoutBox;
};

// Opens the percent dialog over the context.
ui::RouteResult<double> showGainPercentDialog(const juce::Component& context, double max, double min, double current);

// ---- Pitch shift

class PitchShiftParamEditor : public ParamRowView
{
public:
    // fieldKeyPrefix: "pitch_row_<r>_<e>_" or "pitch_master_<e>_".
    PitchShiftParamEditor(const ParameterDescription& description, ParamEditorCallbacks callbacks, std::string fieldKeyPrefix);
    ~PitchShiftParamEditor() override;

    bool showDescription(const ParameterDescription& description) override;
    void commitImmediate(double value);
    void step(int direction);
    // The default, when there is one; ends a click's gesture still held.
    bool applyDefault();
    // The text field's done key: the typed number unrounded; unreadable text is ignored.
    void submitField(const juce::String& text);

    double current() const noexcept { return value; }
    juce::TextEditor& getField() noexcept { return field; }
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }

    float getPreferredHeight(float) const override { return 108.0f; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void read(const ParameterDescription& d);
    void showValueInField();
    DesktopScrollableSlider::Parameters sliderParameters();

    ParameterDescription description;
    std::shared_ptr<const ParamEditorCallbacks> callbacks;
    std::string keyPrefix;
    double min = -12.0, max = 12.0, value = 0.0;
    juce::String name;
    std::unique_ptr<ParamRowSlider> slider;
    std::unique_ptr<EditorParameterAction> minus, plus;
    juce::TextEditor field;
    // What showValueInField wrote, and whether the user has changed it since.
    ShownFieldText shown;
};

// ---- Delay time

class DelayTimeParamEditor : public ParamRowView
{
public:
    // Opens the division pick: choices, current, title; the picked text or none.
    using ChoicePick = std::function<ui::RouteResult<std::string>(const std::vector<std::string>& choices, const std::string& current,
                                                                  const juce::String& title)>;

    DelayTimeParamEditor(const ParameterDescription& description, double tempoBpm, ParamEditorCallbacks callbacks, ChoicePick pick);
    ~DelayTimeParamEditor() override;

    bool showDescription(const ParameterDescription& description) override;
    void setTempo(double bpm);
    // The shown label: a division's, or the translated "Custom".
    juce::String shownLabel() const;
    // The tap on the division field; the pick goes on with this build's time and tempo.
    void pickDivision();
    // The default, when there is one; ends a click's gesture still held.
    bool applyDefault();

    double current() const noexcept { return value; }
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }
    EditorEffectControl& getDivisionField() noexcept { return *divisionField; }

    float getPreferredHeight(float) const override { return 76.0f; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void read(const ParameterDescription& d);
    void refreshField();
    DesktopScrollableSlider::Parameters sliderParameters();

    ParameterDescription description;
    double tempo = 120.0;
    std::shared_ptr<const ParamEditorCallbacks> callbacks;
    ChoicePick pick;
    double min = 0.0, max = 1.0, value = 0.0;
    juce::String name;
    std::unique_ptr<EditorEffectControl> divisionField;
    std::unique_ptr<ParamRowSlider> slider;
    juce::Rectangle<int> nameBox, endLabels[2];
};

} // namespace tramelo::widgets
