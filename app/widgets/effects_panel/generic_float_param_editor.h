#pragma once

#include "app/ui/preferred_height.h"
#include "app/widgets/desktop_scrollable_slider.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/param_row_slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo::widgets
{

// What the page binds to a parameter editor. The row and the master panel
// differ only in these; every one is required.
struct ParamEditorCallbacks
{
    std::function<void(double start, double end)> commit;
    std::function<std::optional<double>()> readDragStart;
    std::function<void(std::optional<double>)> writeDragStart;
    // Writes the value into the page's description and rebuilds the page.
    std::function<void(double)> localChange;
    std::function<void(double)> send;
};

// A reset to next (a double click's default) against the stored value. While
// a slider holds the step of the click the double click began with (its drag
// start still stored), the reset ends that click's gesture instead: one step
// from the value before the clicks, none when that was the default already.
void applyParamReset(const ParamEditorCallbacks& callbacks, double stored, double next);

// A one-shot edit (a step button, a typed value) from the stored value old:
// nothing within 0.000001, else written, sent and committed, in that order.
// A slider's click still waiting for its double click is the older edit, so
// its step is committed first.
void applyParamOneShot(const ParamEditorCallbacks& callbacks, double old, double next);

// A step button of the parameter pages: the label as its tooltip, a 16 px
// icon and radius 9 above 28 high, else 15 px and radius 8.
std::unique_ptr<EditorParameterAction> buildParamStepButton(EditorChromeIcon icon, std::function<void()> onTap,
                                                            const juce::String& label, float height, float width);

// The row of a "float" parameter that no dedicated editor takes: its name,
// the value button (typed entry), the step buttons and a slider over the
// range in 200 divisions of the (skewed) position. A drag sends every value
// and commits once at its end when the value moved; a step, a typed value
// and a double click on the slider (the default) write, send and commit one
// value. It keeps nothing between builds: the drag start lives in the panel.
class GenericFloatParamEditor : public juce::Component, public ui::PreferredHeight
{
public:
    struct Range
    {
        double min = 0.0, max = 1.0, current = 0.0;
        std::optional<double> skew;

        // The slider position of a value, and the value of a position.
        double positionOf(double value) const noexcept;
        double valueAt(double position) const noexcept;
    };

    // Controls block widths and the sizes in it, by the available width.
    struct HeaderSizes
    {
        float buttonWidth, buttonHeight, gap, valueArea, valueHeight, blockWidth;
        bool compact;
    };
    static HeaderSizes headerSizes(float width) noexcept;

    static constexpr float endLabelWidth = 42.0f, endLabelsFrom = 320.0f, nameGap = 8.0f, stackGap = 6.0f;

    GenericFloatParamEditor(std::string effectName, ParameterDescription description, ParamEditorCallbacks callbacks);
    ~GenericFloatParamEditor() override;

    // A new description of the same parameter, taken in place (during a drag
    // too); false when its name, range, unit or type differ.
    bool showDescription(const ParameterDescription& next);

    // A one-shot value: clamped; nothing when within 0.000001 of "value",
    // else written, sent and committed (old "value", new), in that order.
    void applyDiscreteValue(double value);
    // What a double click on the slider does: the default, when there is one
    // (through applyParamReset).
    bool applyDefault();

    const Range& getRange() const noexcept { return range; }
    bool isNameAbove() const noexcept { return nameAbove; }
    juce::Component& getName() noexcept { return *name; }
    EditorParameterAction& getDecrease() noexcept { return *decrease; }
    EditorParameterAction& getIncrease() noexcept { return *increase; }
    EditorParameterAction& getValueButton() noexcept { return *valueButton; }
    DesktopScrollableSlider& getSlider() noexcept { return *slider; }
    juce::Component& getMinLabel() noexcept { return *minLabel; }
    juce::Component& getMaxLabel() noexcept { return *maxLabel; }
    // The controls block as laid out, in this view.
    juce::Rectangle<int> getControlsBlock() const noexcept { return block; }

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    DesktopScrollableSlider::Parameters sliderParameters();
    bool nameFitsBeside(float width) const;

    std::string effectName;
    ParameterDescription description;
    // Shared with the callbacks, which may outlive this view across a dialog.
    std::shared_ptr<const ParamEditorCallbacks> callbacks;
    Range range;
    double step = 0.0;
    bool nameAbove = false;
    juce::Rectangle<int> block;
    std::unique_ptr<juce::Component> name, minLabel, maxLabel;
    std::unique_ptr<EditorParameterAction> decrease, increase, valueButton;
    std::unique_ptr<ParamRowSlider> slider;
};

// The editor for a description with numbers under "min", "max" and "value"
// and min not above max; null for any other, which this editor cannot show.
std::unique_ptr<GenericFloatParamEditor> buildGenericFloatParamEditor(const std::string& effectName,
                                                                      const ParameterDescription& description,
                                                                      ParamEditorCallbacks callbacks);

} // namespace tramelo::widgets
