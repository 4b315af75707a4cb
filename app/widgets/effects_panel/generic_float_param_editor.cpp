/*
 * Edits one numeric parameter with a slider, two step buttons, a typed entry and a reset to the
 * default. The slider works in positions 0..1, and Range converts between these and engine values.
 * Buttons and dialog go through applyParamOneShot(), the reset through applyParamReset(), and a
 * drag through the slider's start, change and end callbacks; all of them report through the shared
 * ParamEditorCallbacks. A drag start stored there links the drag with the reset, so whichever uses
 * it must clear it. New readings come back through showDescription(), which keeps the views in
 * place.
 */
#include "app/widgets/effects_panel/generic_float_param_editor.h"

#include "embedding/common/required_services.h"
#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
// Two values closer than this are the same edit.
constexpr double oneShotTolerance = 0.000001;
constexpr float editorHeaderToSlider = 8.0f, editorSliderHeight = 32.0f, editorNameLineHeight = 22.0f;
using EditorChromeColours::offWhite;

ui::KitText::Style paramNameStyle()
{
    ui::KitText::Style s;
    // nameFitsBeside() measures the name at this size, so the choice of layout follows it.
    s.size = 16.0f;
    s.justification = juce::Justification::centredLeft;
    // Its box is one line high: a wrapped name would be cut through.
    s.singleLineEllipsis = true;
    return s;
}

std::shared_ptr<const ParamEditorCallbacks> requiredEditorCallbacks(ParamEditorCallbacks callbacks)
{
    requireServices("The generic parameter editor",
                    { { static_cast<bool>(callbacks.commit), "commit" },
                      { static_cast<bool>(callbacks.readDragStart), "readDragStart" },
                      { static_cast<bool>(callbacks.writeDragStart), "writeDragStart" },
                      { static_cast<bool>(callbacks.localChange), "localChange" },
                      { static_cast<bool>(callbacks.send), "send" } });
    // Shared, because the entry dialog's answer and the slider's callbacks hold on to them
    // independently of the editor.
    return std::make_shared<const ParamEditorCallbacks>(std::move(callbacks));
}

// The one-shot edit of the build whose "value" was old.
void applyOneShotEdit(const ParamEditorCallbacks& callbacks, double old, const GenericFloatParamEditor::Range& range, double value)
{
    // Clamping comes before the comparison: at 1 in a range of 0..1, a step of 0.1 up gives 1.1,
    // then 1 again, which counts as no edit and makes no undo step.
    applyParamOneShot(callbacks, old, clampToParamRange(value, range.min, range.max));
}

} // namespace

void applyParamOneShot(const ParamEditorCallbacks& c, double old, double next)
{
    if (std::abs(next - old) < oneShotTolerance)
        return;
    // Undoing both must bring back the value from before the click.
    ParamRowSlider::commitAnyHeldClick();
    // The value is shown and sent before the commit, which gets the old and new value as one
    // finished edit.
    c.localChange(next);
    c.send(next);
    c.commit(old, next);
}

void applyParamReset(const ParamEditorCallbacks& c, double stored, double next)
{
    // A stored drag start is the value from before the clicks that led to the reset, so it takes
    // the place of the stored value as the step's old one. If the clicks moved 0.2 to 0.5 and the
    // default is 0, the commit is 0.2 to 0, leaving 0.5 out of the history.
    const auto held = c.readDragStart();
    // Cleared before anything else, so that a change end arriving later finds no start and commits
    // no second step.
    if (held)
        c.writeDragStart(std::nullopt);
    const auto old = held.value_or(stored);
    if (std::abs(next - old) < oneShotTolerance)
    {
        // The clicks moved the value off it: it goes back, with no step.
        if (held)
        {
            c.localChange(next);
            c.send(next);
        }
        return;
    }
    c.localChange(next);
    c.send(next);
    c.commit(old, next);
}

double GenericFloatParamEditor::Range::positionOf(double value) const noexcept
{
    // An empty range would divide by zero: its thumb rests at the start.
    if (! (max > min))
        return 0.0;
    const auto n = std::clamp((value - min) / (max - min), 0.0, 1.0);
    // The skew bends the travel: over 0..100 with a skew of 0.5, the value 25 is 0.25 of the range
    // and sits at position 0.5.
    return skew ? std::pow(n, *skew) : n;
}

double GenericFloatParamEditor::Range::valueAt(double position) const noexcept
{
    auto p = std::clamp(position, 0.0, 1.0);
    // The inverse of positionOf(), which needs a skew above 0: position 0.5 with a skew of 0.5
    // gives 0.5² = 0.25, so 25 over 0..100.
    if (skew)
        p = std::pow(p, 1.0 / *skew);
    return min + (max - min) * p;
}

GenericFloatParamEditor::HeaderSizes GenericFloatParamEditor::headerSizes(float width) noexcept
{
    HeaderSizes s {};
    if (width >= 180.0f)
        s = { 34.0f, 30.0f, 6.0f, 66.0f, 34.0f, 0.0f, false };
    else if (width >= 128.0f)
        s = { 30.0f, 28.0f, 4.0f, 54.0f, 30.0f, 0.0f, true };
    else
        s = { 26.0f, 28.0f, 3.0f, 38.0f, 30.0f, 0.0f, true };
    const auto natural = 2.0f * s.buttonWidth + 2.0f * s.gap + s.valueArea;
    // The zero block widths above are replaced here. At 200 wide the block takes 2 × 34 + 2 × 6 +
    // 66 = 146. At 80 wide the natural 96 is cut to 80, and the value area gives up the
    // difference; the block does not go below the width of the value area itself.
    s.blockWidth = std::max(s.valueArea, std::min(natural, width));
    return s;
}

std::unique_ptr<EditorParameterAction> buildParamStepButton(EditorChromeIcon icon, std::function<void()> onTap,
                                                            const juce::String& label, float height, float width)
{
    const bool large = height > 28.0f;
    EditorParameterAction::Options o;
    o.tooltip = label;
    o.onTap = std::move(onTap);
    o.width = width;
    o.height = height;
    o.radius = large ? 9.0f : 8.0f;
    return std::make_unique<EditorParameterAction>(std::make_unique<EditorChromeIconView>(icon, large ? 16.0f : 15.0f, offWhite), o);
}

GenericFloatParamEditor::GenericFloatParamEditor(std::string effect, ParameterDescription d, ParamEditorCallbacks c)
    : effectName(std::move(effect)), description(std::move(d)), callbacks(requiredEditorCallbacks(std::move(c)))
{
    range.min = parameterNumber(description, "min").value_or(0.0);
    range.max = parameterNumber(description, "max").value_or(1.0);
    // Holds the clamped value, for the thumb, the text and the next step. The description keeps
    // the value as it was given, and that one serves as the old value of an edit.
    range.current = clampToParamRange(parameterNumber(description, "value").value_or(range.min), range.min, range.max);
    range.skew = getParamSkew(effectName, parameterName(description));
    step = numericParamStep(description, range.current);
    const auto display = formatParamValueForDisplay(description, range.current);

    auto nameText = std::make_unique<ui::KitText>(shownParamText(effectName, parameterName(description)), paramNameStyle());
    name = std::move(nameText);
    addAndMakeVisible(*name);

    auto endStyle = ui::KitText::Style {};
    endStyle.size = 12.0f;
    endStyle.colour = offWhite.withAlpha(0.7f);
    endStyle.justification = juce::Justification::centredLeft;
    minLabel = std::make_unique<ui::KitText>(utf8Text(formatParamValueForDisplay(description, range.min)), endStyle);
    endStyle.justification = juce::Justification::centredRight;
    maxLabel = std::make_unique<ui::KitText>(utf8Text(formatParamValueForDisplay(description, range.max)), endStyle);
    // Added hidden: resized() shows the end labels once the width allows them.
    addChildComponent(*minLabel);
    addChildComponent(*maxLabel);

    // The buttons read the current value and step when tapped, so they follow showDescription()
    // without being rebuilt.
    decrease = buildParamStepButton(EditorChromeIcon::minus, [this] { applyDiscreteValue(range.current - step); }, ui::tr("Decrease"), 30.0f, 34.0f);
    increase = buildParamStepButton(EditorChromeIcon::plus, [this] { applyDiscreteValue(range.current + step); }, ui::tr("Increase"), 30.0f, 34.0f);
    addAndMakeVisible(*decrease);
    addAndMakeVisible(*increase);

    ui::KitText::Style valueStyle;
    valueStyle.size = 12.0f;
    valueStyle.semibold = true;
    valueStyle.justification = juce::Justification::centred;
    valueStyle.singleLineShrinkToFit = true;
    EditorParameterAction::Options valueOptions;
    valueOptions.tooltip = ui::tr("Enter value");
    valueOptions.radius = 10.0f;
    valueOptions.filled = true;
    // The dialog may answer after this view is gone: it works on copies.
    valueOptions.onTap = [this] {
        // Read at the tap, so the typed edit is compared with, and undone to, the value from when
        // the dialog opened, even if a new description arrives in the meantime.
        const auto old = parameterNumber(description, "value").value_or(range.current);
        showNumericParamEntryDialog(*this, description, range.current, shownParamText(effectName, parameterName(description)))
            .then([shared = callbacks, old, r = range](std::optional<double> typed) {
            if (typed)
                applyOneShotEdit(*shared, old, r, *typed);
        });
    };
    valueButton = std::make_unique<EditorParameterAction>(std::make_unique<ui::KitText>(utf8Text(display), valueStyle), valueOptions);
    addAndMakeVisible(*valueButton);

    slider = std::make_unique<ParamRowSlider>(sliderParameters(), [this] { return applyDefault(); });
    slider->slider().setTitle(shownParamText(effectName, parameterName(description)));
    addAndMakeVisible(*slider);
}

GenericFloatParamEditor::~GenericFloatParamEditor() = default;

DesktopScrollableSlider::Parameters GenericFloatParamEditor::sliderParameters()
{
    DesktopScrollableSlider::Parameters sp;
    sp.min = 0.0;
    sp.max = 1.0;
    sp.divisions = 200;
    sp.value = range.positionOf(range.current);
    sp.label = formatParamValueForDisplay(description, range.current);
    // A reader gives the value back as the label says it ("2.5k Hz"), not as a position.
    sp.semanticParser = [d = description, r = range](const std::string& text) -> std::optional<double> {
        const auto value = parseNumericParamInput(juce::String::fromUTF8(text.c_str()), d);
        if (! value.has_value())
            return std::nullopt;
        return r.positionOf(*value);
    };
    // A notch of 1/200 of the travel is finer than many engine steps (Anger's
    // 0.1 over 0..1, or near 20 Hz on a skewed frequency): it would be
    // rounded back and move nothing.
    sp.wheelLanding = [interval = parameterNumber(description, "interval"), r = range](double from, double to) {
        // The engine's grid lies in values, which a skew spaces unevenly along the travel, so both
        // ends of the notch are converted to values and the landing point back to a position.
        return r.positionOf(wheelValueOnEngineGrid(interval, r.min, r.max, r.valueAt(from), r.valueAt(to)));
    };
    // The slider is this view's own, so its callbacks never outlive it.
    sp.onChangeStart = [this](double) { callbacks->writeDragStart(range.current); };
    // The copied range stays right after showDescription(), which refuses another name, min or
    // max; its current value may be out of date but valueAt() does not read it. Each move is shown
    // and sent without a commit, which waits for the end of the drag.
    sp.onChanged = [shared = callbacks, r = range](double position) {
        const auto v = r.valueAt(position);
        shared->localChange(v);
        shared->send(v);
    };
    // Only a drag that moved the value is an undo step; a click on the thumb
    // would otherwise push a real step out of the history.
    sp.onChangeEnd = [shared = callbacks, r = range](double position) {
        // Without a start there is nothing to commit: a reset may have used it already and
        // recorded the whole edit.
        const auto start = shared->readDragStart();
        if (! start)
            return;
        const auto v = r.valueAt(position);
        if (std::abs(v - *start) >= oneShotTolerance)
            shared->commit(*start, v);
        // Cleared even when the value did not move, or the next reset would take this old start
        // for its own.
        shared->writeDragStart(std::nullopt);
    };
    return sp;
}

bool GenericFloatParamEditor::showDescription(const ParameterDescription& next)
{
    // These entries shaped what the constructor built once: the name, the end labels, the skew and
    // the range copies in the slider's callbacks. If one differs, or the value is missing, the
    // result is false and the editor is left unchanged.
    const auto same = [&](std::string_view key) { return parameterEntry(next, key) == parameterEntry(description, key); };
    if (! same("name") || ! same("min") || ! same("max") || ! same("type") || ! same("unit") || ! parameterNumber(next, "value"))
        return false;
    description = next;
    range.current = clampToParamRange(parameterNumber(description, "value").value_or(range.min), range.min, range.max);
    // Worked out again because the step is derived with the current value.
    step = numericParamStep(description, range.current);
    if (auto* text = dynamic_cast<ui::KitText*>(&valueButton->getContent()))
        text->setText(utf8Text(formatParamValueForDisplay(description, range.current)));
    slider->showValue(range.positionOf(range.current), formatParamValueForDisplay(description, range.current));
    return true;
}

void GenericFloatParamEditor::applyDiscreteValue(double value)
{
    // The old value is the description's own and not the clamped one. With 1.2 stored in a range
    // of 0..1 and a step of 0.1, the minus button goes from 1 to 0.9 and the commit reads 1.2 to
    // 0.9.
    const auto old = parameterNumber(description, "value").value_or(range.current);
    applyOneShotEdit(*callbacks, old, range, value);
}

bool GenericFloatParamEditor::applyDefault()
{
    const auto d = paramDefaultAsDouble(description);
    // False means the parameter has no default, and nothing has been changed or sent.
    if (! d)
        return false;
    applyParamReset(*callbacks, parameterNumber(description, "value").value_or(range.current), clampToParamRange(*d, range.min, range.max));
    return true;
}

bool GenericFloatParamEditor::nameFitsBeside(float width) const
{
    const auto sizes = headerSizes(width);
    // Below 180 wide the name goes above the controls, however short it is.
    if (sizes.compact)
        return false;
    const auto textWidth = juce::Font(paramNameStyle().size).getStringWidthFloat(shownParamText(effectName, parameterName(description)));
    // At 200 wide the block leaves 54 px, and the name has to fit in that less the gap.
    return textWidth <= width - sizes.blockWidth - nameGap;
}

float GenericFloatParamEditor::getPreferredHeight(float width) const
{
    const auto sizes = headerSizes(width);
    // Has to add up the same rows as resized(), or the slider is cut off. With the name beside the
    // controls this is 34 + 8 + 32 = 74.
    const auto header = nameFitsBeside(width) ? std::max(sizes.valueHeight, editorNameLineHeight)
                                              : editorNameLineHeight + stackGap + sizes.valueHeight;
    return header + editorHeaderToSlider + editorSliderHeight;
}

void GenericFloatParamEditor::resized()
{
    const auto width = static_cast<float>(getWidth());
    const auto sizes = headerSizes(width);
    nameAbove = ! nameFitsBeside(width);
    // Rows are cut off this area from the top down, so the order of the removals is the layout.
    auto area = getLocalBounds().toFloat();
    juce::Rectangle<float> blockBox;
    if (nameAbove)
    {
        name->setBounds(area.removeFromTop(editorNameLineHeight).toNearestInt());
        area.removeFromTop(stackGap);
        blockBox = area.removeFromTop(sizes.valueHeight).removeFromRight(sizes.blockWidth);
    }
    else
    {
        auto row = area.removeFromTop(std::max(sizes.valueHeight, editorNameLineHeight));
        // The block is taken from the right first, and the name gets what remains after the gap.
        blockBox = row.removeFromRight(sizes.blockWidth).withSizeKeepingCentre(sizes.blockWidth, sizes.valueHeight);
        row.removeFromRight(nameGap);
        name->setBounds(row.toNearestInt());
    }
    block = blockBox.toNearestInt();
    auto controls = blockBox;
    // The slots are as high as the value area; centring keeps the buttons at their own height, 30
    // within 34 on a wide editor.
    const auto buttonBox = [&](juce::Rectangle<float> slot) { return slot.withSizeKeepingCentre(sizes.buttonWidth, sizes.buttonHeight).toNearestInt(); };
    decrease->setBounds(buttonBox(controls.removeFromLeft(sizes.buttonWidth)));
    increase->setBounds(buttonBox(controls.removeFromRight(sizes.buttonWidth)));
    // With both buttons cut off, a gap on either side leaves the value its area: 146 - 68 - 12 =
    // 66 at 200 wide.
    controls.reduce(sizes.gap, 0.0f);
    valueButton->setBounds(controls.toNearestInt());
    if (auto* text = dynamic_cast<ui::KitText*>(&valueButton->getContent()))
    {
        auto style = text->getStyle();
        style.size = sizes.compact ? 11.0f : 12.0f;
        text->setStyle(style);
    }

    area.removeFromTop(editorHeaderToSlider);
    auto sliderRow = area.removeFromTop(editorSliderHeight);
    const bool labels = width >= endLabelsFrom;
    // Set on every layout, since the editor may cross the limit in either direction.
    minLabel->setVisible(labels);
    maxLabel->setVisible(labels);
    if (labels)
    {
        minLabel->setBounds(sliderRow.removeFromLeft(endLabelWidth).toNearestInt());
        maxLabel->setBounds(sliderRow.removeFromRight(endLabelWidth).toNearestInt());
    }
    // Placed last: the slider fills what the end labels leave, or the whole row when they are
    // hidden.
    slider->setBounds(sliderRow.toNearestInt());
}

std::unique_ptr<GenericFloatParamEditor> buildGenericFloatParamEditor(const std::string& effectName,
                                                                      const ParameterDescription& description,
                                                                      ParamEditorCallbacks callbacks)
{
    const auto min = parameterNumber(description, "min");
    const auto max = parameterNumber(description, "max");
    // Written as a negated <= so that a NaN bound is refused along with crossed ones. Equal bounds
    // pass, and the thumb then rests at the start. A null result means that this description
    // cannot be edited here.
    if (! min || ! max || ! parameterNumber(description, "value") || ! (*min <= *max))
        return nullptr;
    return std::make_unique<GenericFloatParamEditor>(effectName, description, std::move(callbacks));
}

} // namespace tramelo::widgets
