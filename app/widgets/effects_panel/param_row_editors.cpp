/*
 * Builds the parameter page's rows and turns gestures, typed text and dialog answers into calls on
 * ParamEditorCallbacks. A slider drag stores its start value, passes each movement to localChange
 * and send, and commits one pair of old and new value at its end. Step buttons and typed numbers
 * go through applyParamOneShot, double-purpose default handlers through applyParamReset. The
 * engine's answer comes back through showDescription, which updates a standing row in place, or
 * returns false when the row no longer fits the description. The gain row's percent dialog works
 * on a GainPercentEntry and hands its result back through its route.
 */
#include "app/widgets/effects_panel/param_row_editors.h"

#include "app/ui/dialog_field_keys.h"
#include "embedding/common/required_services.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/effects_panel/choice_controls.h"
#include "app/widgets/effects_panel/effect_param_page_rules.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "app/widgets/number_field_filter.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_number.h"
#include "tramelo_engine/reply_values.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
// Two values closer than this count as the same when a drag ends.
constexpr double sameValue = 0.000001;
const juce::Colour rowText(0xFFF4F4F4);

// The callbacks are shared, not owned by one row, so an answer that arrives after the row is gone
// can still use them; the delay row's division pick relies on this.
std::shared_ptr<const ParamEditorCallbacks> requiredRowCallbacks(const char* who, ParamEditorCallbacks c)
{
    requireServices(who, { { static_cast<bool>(c.commit), "commit" },
                           { static_cast<bool>(c.readDragStart), "readDragStart" },
                           { static_cast<bool>(c.writeDragStart), "writeDragStart" },
                           { static_cast<bool>(c.localChange), "localChange" },
                           { static_cast<bool>(c.send), "send" } });
    return std::make_shared<const ParamEditorCallbacks>(std::move(c));
}

// What the rows share: the description's range and its value, and the type that must stay.
struct RowShape
{
    std::string name, type;
    std::optional<double> min, max;
    // A missing bound differs from a given one: a row that assumed 0 for an absent minimum no
    // longer matches once the description states a minimum of 0.
    bool operator==(const RowShape&) const = default;
};

RowShape shapeOf(const ParameterDescription& d)
{
    return { parameterName(d), reply::textForm(parameterEntry(d, "type")), parameterNumber(d, "min"), parameterNumber(d, "max") };
}

void drawName(juce::Graphics& g, const juce::String& name, juce::Rectangle<int> box, float size = 16.0f)
{
    g.setColour(rowText);
    g.setFont(juce::Font(size));
    g.drawText(name, box, juce::Justification::centredLeft, true);
}

// The gain, pitch-shift and delay rows belong to built-in effects only.
juce::String builtInParamName(const ParameterDescription& d) { return ui::tr(utf8Text(parameterName(d))); }

// A number read from the trimmed text; none when it does not read as a finite real.
std::optional<double> typedReal(const juce::String& text)
{
    // The whole trimmed text must be a number. "12.5" reads as 12.5, while "12x" stops before its
    // end, "1e999" overflows to infinity, and both give none.
    const auto t = text.trim().toStdString();
    if (t.empty())
        return std::nullopt;
    char* end = nullptr;
    const auto v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0' || ! std::isfinite(v))
        return std::nullopt;
    return v;
}

// The drag gestures every slider row shares: start stores, change writes and sends, end commits once.
struct SliderGesture
{
    static void start(const ParamEditorCallbacks& c, double current) { c.writeDragStart(current); }
    static void change(const ParamEditorCallbacks& c, double v)
    {
        // The page's own value is changed before the value is sent on.
        c.localChange(v);
        c.send(v);
    }
    static void end(const ParamEditorCallbacks& c, double v)
    {
        // Without a stored start no gesture is open, so a second end after the first finds none
        // and commits nothing.
        const auto s = c.readDragStart();
        if (! s)
            return;
        // A gesture that ends where it began is no undo step.
        if (std::abs(v - *s) >= sameValue)
            c.commit(*s, v);
        // Cleared whether or not a commit was made. From 2.0 to 2.0000004 the difference is below
        // sameValue, so the drag leaves no commit but still ends.
        c.writeDragStart(std::nullopt);
    }
};

} // namespace

// ---- Switch

ParamSwitchRow::ParamSwitchRow(std::string effect, const ParameterDescription& d, Edit edit)
    : effectName(std::move(effect)), onSwitched(std::move(edit))
{
    requireServices("The switch row", { { static_cast<bool>(onSwitched), "onSwitched" } });
    // The pill must exist before showDescription runs, which sets its state.
    pill = std::make_unique<DeviceBypassSwitch>([this] { toggle(); });
    addAndMakeVisible(*pill);
    showDescription(d);
}

ParamSwitchRow::~ParamSwitchRow() = default;

bool ParamSwitchRow::showDescription(const ParameterDescription& d)
{
    const auto& v = parameterEntry(d, "value");
    // Tested before any member changes, so a refused description leaves the row as it was.
    if (! v.is<bool>())
        return false;
    name = shownParamText(effectName, parameterName(d));
    on = v.as<bool>();
    pill->setOn(on);
    repaint();
    return true;
}

void ParamSwitchRow::toggle()
{
    const auto old = on;
    // The switch is drawn at once; the page's rebuild confirms it.
    on = ! on;
    pill->setOn(on);
    // The callback comes last and gets both states as values, so nothing of the row is needed once
    // it has begun.
    onSwitched(old, on);
}

// The name stops 56 pixels from the right edge: 48 for the pill and a gap of 8.
void ParamSwitchRow::paint(juce::Graphics& g) { drawName(g, name, getLocalBounds().withTrimmedRight(56)); }
void ParamSwitchRow::resized() { pill->setBounds(getLocalBounds().removeFromRight(48)); }

// ---- Read-only

ParamReadOnlyRow::ParamReadOnlyRow(std::string effect, const ParameterDescription& d) : effectName(std::move(effect))
{
    // Clicks fall through to whatever lies behind the row.
    setInterceptsMouseClicks(false, false);
    showDescription(d);
}

// Any value type is accepted as text, so this never refuses a description.
bool ParamReadOnlyRow::showDescription(const ParameterDescription& d)
{
    name = shownParamText(effectName, parameterName(d));
    valueText = utf8Text(reply::textForm(parameterEntry(d, "value")));
    repaint();
    return true;
}

void ParamReadOnlyRow::paint(juce::Graphics& g)
{
    auto b = getLocalBounds();
    g.setColour(rowText.withAlpha(0.75f));
    g.setFont(juce::Font(13.0f));
    // Taking the value's half also shrinks b, which leaves the other half for the name: a row 300
    // wide gives each 150.
    g.drawText(valueText, b.removeFromRight(b.getWidth() / 2), juce::Justification::centredRight, true);
    g.setColour(rowText);
    g.setFont(juce::Font(15.0f));
    g.drawText(name, b, juce::Justification::centredLeft, true);
}

// ---- Gain

GainPercentEntry::GainPercentEntry(double mx, double mn, double currentUi) : max(mx), min(mn), initialUi(currentUi)
{
    // setPercent marks the text as edited, so show must come after it to record the opening text.
    setPercent(gainUiToPercent(currentUi, max));
    shown.show(text);
}

void GainPercentEntry::setPercent(double p)
{
    shown.markEdited();
    // The finite test has to come before the clamp, which would let NaN through. Stepping down by
    // 5 from 3 % gives -2, which becomes 0.1; a value that is not finite becomes 100.
    percent = std::isfinite(p) ? std::clamp(p, 0.1, 200.0) : 100.0;
    text = juce::String(fixedDecimalsText(percent, 1));
}

void GainPercentEntry::typed(const juce::String& t)
{
    shown.markEdited();
    // The text is kept as typed, while percent moves only when it reads as a number. After "80"
    // and then an empty field the preview and the step buttons still work from 80.
    text = t;
    if (const auto v = typedReal(t))
        percent = std::clamp(*v, 0.1, 200.0);
}

// When the opening gain was not finite the text never counts as untouched, so result() reads the
// number shown in its place.
bool GainPercentEntry::untouched() const
{
    // The gain may also have been read back anew since the dialog opened: set
    // as it came, the first text would put the old gain back (or 35.48 % to 35.5 %).
    return std::isfinite(initialUi) && shown.untouched(text);
}

// None has two meanings here, an untouched text or an unreadable one. A caller that must tell them
// apart asks untouched() first, as the dialog's Return key does.
std::optional<double> GainPercentEntry::result() const
{
    if (untouched())
        return std::nullopt;
    const auto v = typedReal(text);
    if (! v)
        return std::nullopt;
    return gainPercentToUi(*v, max, min);
}

// Goes from percent to the gain scale and from there to decibels, using the same conversion as
// result().
juce::String GainPercentEntry::preview() const { return formatGainDb(gainPercentToUi(percent, max, min), max); }

GainVolumeParamEditor::GainVolumeParamEditor(const ParameterDescription& d, ParamEditorCallbacks c, PercentDialog percentDialog)
    : callbacks(requiredRowCallbacks("The gain editor", std::move(c))), dialog(std::move(percentDialog))
{
    requireServices("The gain editor", { { static_cast<bool>(dialog), "percentDialog" } });
    // Must come before the slider is built, because sliderParameters takes the range and value
    // that read sets.
    read(d);
    slider = std::make_unique<ParamRowSlider>(sliderParameters(), [this] { return applyDefault(); });
    slider->slider().setTitle(name);
    addAndMakeVisible(*slider);
}

GainVolumeParamEditor::~GainVolumeParamEditor() = default;

// Missing numbers fall back to a range of 0 to 3 and a value of 2, the point applyDefault uses as
// unity.
void GainVolumeParamEditor::read(const ParameterDescription& d)
{
    description = d;
    name = builtInParamName(d);
    min = parameterNumber(d, "min").value_or(0.0);
    max = parameterNumber(d, "max").value_or(3.0);
    value = clampToParamRange(parameterNumber(d, "value").value_or(2.0), min, max);
}

DesktopScrollableSlider::Parameters GainVolumeParamEditor::sliderParameters()
{
    DesktopScrollableSlider::Parameters p;
    p.min = min;
    p.max = max;
    p.value = value;
    // The start stored is the row's value from its description, not the number the slider reports.
    // The lambda looks it up when the drag begins, so it follows later calls of showDescription.
    p.onChangeStart = [this](double) { SliderGesture::start(*callbacks, value); };
    p.onChanged = [this](double v) { SliderGesture::change(*callbacks, v); };
    p.onChangeEnd = [this](double v) { SliderGesture::end(*callbacks, v); };
    // Readers hear and give decibels, as the readout shows them, not the gain scale's number.
    p.semanticFormatterCallback = [this](double v) { return formatGainDb(v, max); };
    p.semanticParser = [this](const std::string& text) -> std::optional<double> {
        // The decibels are turned into percent and then into the gain scale: 0 dB gives 100 %, -20
        // dB gives 10 %. Text without a number gives none.
        const auto db = parseNumericInputInUnit(juce::String::fromUTF8(text.c_str()), "dB");
        if (! db.has_value())
            return std::nullopt;
        return gainPercentToUi(100.0 * std::pow(10.0, *db / 20.0), max, min);
    };
    return p;
}

bool GainVolumeParamEditor::showDescription(const ParameterDescription& d)
{
    // The shape is compared before read overwrites the description; a false answer therefore
    // leaves the row unchanged.
    if (shapeOf(d) != shapeOf(description))
        return false;
    read(d);
    slider->showValue(value, std::nullopt);
    // The readout alone is repainted: the name belongs to the shape just compared and cannot have
    // changed.
    repaint(readoutBox);
    return true;
}

// The row's own value is not set here. It follows from the next description, so the old value is
// also taken from the description.
void GainVolumeParamEditor::commitImmediate(double v)
{
    const auto next = clampToParamRange(v, min, max);
    const auto old = clampToParamRange(parameterNumber(description, "value").value_or(value), min, max);
    applyParamOneShot(*callbacks, old, next);
}

// Without a default in the description this resets to unity, 2.0 held within the range, so there
// is always something to apply and the answer is true.
bool GainVolumeParamEditor::applyDefault()
{
    const auto unity = clampToParamRange(2.0, min, max);
    const auto stored = clampToParamRange(parameterNumber(description, "value").value_or(value), min, max);
    applyParamReset(*callbacks, stored, clampToParamRange(paramDefaultAsDouble(description).value_or(unity), min, max));
    return true;
}

void GainVolumeParamEditor::openPercentDialog()
{
    // The row can vanish before the next frame and again while the dialog is up, so the safe
    // pointer is tested at both points. A dialog closed without a value changes nothing.
    async::FrameScheduler::current().callAfterNextFrame([safe = juce::Component::SafePointer<GainVolumeParamEditor>(this)] {
        if (safe == nullptr)
            return;
        safe->dialog(*safe, safe->max, safe->min, safe->value).then([safe](std::optional<double> ui) {
            if (ui && safe != nullptr)
                safe->commitImmediate(*ui);
        });
    });
}

juce::String GainVolumeParamEditor::readout() const { return formatGainDb(value, max); }

void GainVolumeParamEditor::paint(juce::Graphics& g)
{
    drawName(g, name, getLocalBounds().removeFromTop(24));
    g.setColour(rowText.withAlpha(0.85f));
    g.setFont(juce::Font(12.0f));
    g.drawText(readout(), readoutBox, juce::Justification::centredRight);
}

void GainVolumeParamEditor::resized()
{
    auto b = getLocalBounds();
    b.removeFromTop(28);
    // Kept as a member because three places must agree on it: the drawing, the partial repaint and
    // the tap test in mouseUp.
    readoutBox = b.removeFromRight(58);
    slider->setBounds(b);
}

void GainVolumeParamEditor::mouseUp(const juce::MouseEvent& e)
{
    // A still press is a tap however long it was held; a right click is the page's automation offer, never the prompt.
    if (ui::isPrimaryTapWithin(readoutBox, e))
        openPercentDialog();
}

namespace
{
// The percent dialog's body: minus, the field with "%", plus, and the preview.
class GainPercentDialog : public juce::Component, private juce::TextEditor::Listener
{
public:
    // The pointer inside shown is still empty while this runs. The button handlers share it and
    // look at it only when pressed, after showGainPercentDialog has filled it in.
    GainPercentDialog(double max, double min, double current, std::shared_ptr<juce::Component::SafePointer<juce::Component>> shown)
        : entry(max, min, current)
    {
        field.setText(entry.text, false);
        field.setJustification(juce::Justification::centred);
        restrictToNumber(field, "0123456789.");
        field.setTextToShowWhenEmpty("100% = 0 dB", rowText.withAlpha(0.5f));
        // Return is the done key.
        ui::handEscapeToTheDialog(field);
        field.addListener(this);
        auto body = std::make_unique<Body>(*this);
        minus = buildParamStepButton(EditorChromeIcon::minus, [this] { step(-5.0); }, ui::tr("Lower volume"), 34.0f, 34.0f);
        plus = buildParamStepButton(EditorChromeIcon::plus, [this] { step(5.0); }, ui::tr("Raise volume"), 34.0f, 34.0f);
        body->addAndMakeVisible(*minus);
        body->addAndMakeVisible(*plus);
        body->addAndMakeVisible(field);
        std::vector<EditorAlertAction> actions;
        actions.emplace_back(button(ui::tr("Cancel"), [shown] {
            if (*shown != nullptr)
                ui::Route::popFrom(**shown);
        }));
        actions.emplace_back(button(ui::tr("Set"), [this, shown] {
            // Read before the route is popped, while the entry surely still exists.
            const auto r = entry.result();
            if (*shown == nullptr)
                return;
            // Untouched or unreadable text closes the dialog without a value, so the gain stays as
            // it is.
            if (r)
                ui::Route::popFrom(**shown, *r);
            else
                ui::Route::popFrom(**shown);
        }));
        alert = std::make_unique<EditorGlassAlertDialog>(std::make_unique<ui::KitText>(ui::tr("Set volume"), EditorGlassAlertDialog::titleStyle()),
                                                         std::move(body), std::move(actions));
        addAndMakeVisible(*alert);
        setComponentID("gain_percent_dialog");
    }

    void resized() override { alert->setBounds(getLocalBounds()); }
    bool hitTest(int x, int y) override { return alert->hitTest(x, y); }
    GainPercentEntry entry;
    juce::TextEditor field;
    // Set by showGainPercentDialog. The Return handler calls it only with a readable number and
    // does nothing while it is empty.
    std::function<void(double)> doneKey;

private:
    class Body : public juce::Component, public ui::PreferredHeight
    {
    public:
        explicit Body(GainPercentDialog& d) : dialog(d) {}
        // The body uses 74 of these 80 pixels: the row of 44, a gap of 10 and the preview of 20.
        float getPreferredHeight(float) const override { return 80.0f; }
        void resized() override
        {
            auto b = getLocalBounds();
            auto row = b.removeFromTop(44);
            dialog.minus->setBounds(row.removeFromLeft(40).withSizeKeepingCentre(34, 34));
            dialog.plus->setBounds(row.removeFromRight(40).withSizeKeepingCentre(34, 34));
            // The 18 pixels cut off on the right, with the inset of 6, make room for the "%" that
            // paint draws 22 wide beside the plus button. Changing one means changing the other.
            dialog.field.setBounds(row.reduced(6, 4).withTrimmedRight(18));
        }
        void paint(juce::Graphics& g) override
        {
            auto b = getLocalBounds();
            auto row = b.removeFromTop(44);
            g.setColour(rowText.withAlpha(0.8f));
            g.setFont(juce::Font(13.0f));
            g.drawText("%", row.withTrimmedRight(40).removeFromRight(22), juce::Justification::centred);
            b.removeFromTop(10);
            g.drawText(dialog.entry.preview(), b.removeFromTop(20), juce::Justification::centred);
        }

    private:
        GainPercentDialog& dialog;
    };

    static EditorDialogButton button(const juce::String& label, std::function<void()> onPressed)
    {
        EditorDialogButton b;
        b.kind = EditorDialogButton::Kind::text;
        b.child = std::make_unique<ui::KitText>(label, EditorPopupButton::textStyle());
        b.onPressed = std::move(onPressed);
        return b;
    }

    void step(double by)
    {
        // Steps from the last readable percent, whatever the field holds. From 198 a step up by 5
        // gives 203, which setPercent holds at 200.
        entry.setPercent(entry.percent + by);
        // Set without a change notice; otherwise textEditorTextChanged would feed the rounded text
        // straight back into the entry.
        field.setText(entry.text, false);
        field.moveCaretToEnd();
        repaint();
    }
    void textEditorTextChanged(juce::TextEditor&) override
    {
        entry.typed(field.getText());
        repaint();
    }
    void textEditorReturnKeyPressed(juce::TextEditor&) override
    {
        // Untouched, the done key closes as Set does; unreadable text keeps the dialog.
        if (entry.untouched())
            return ui::Route::popFrom(*this);
        if (const auto r = entry.result(); r && doneKey)
            doneKey(*r);
    }

    std::unique_ptr<EditorParameterAction> minus, plus;
    // Declared after the field and the buttons, so it is destroyed before them: the body it owns
    // has them as children and refers to this dialog.
    std::unique_ptr<EditorGlassAlertDialog> alert;
};
} // namespace

ui::RouteResult<double> showGainPercentDialog(const juce::Component& context, double max, double min, double current)
{
    auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    auto result = showEditorGlassDialog<double>(
        [&] {
            auto d = std::make_unique<GainPercentDialog>(max, min, current, shown);
            // Captures the shared pointer rather than the dialog, and does nothing if the dialog
            // is already gone.
            d->doneKey = [shown](double ui) {
                if (*shown != nullptr)
                    ui::Route::popFrom(**shown, ui);
            };
            *shown = d.get();
            return d;
        },
        context);
    return result;
}

// ---- Pitch shift

PitchShiftParamEditor::PitchShiftParamEditor(const ParameterDescription& d, ParamEditorCallbacks c, std::string prefix)
    : callbacks(requiredRowCallbacks("The pitch-shift editor", std::move(c))), keyPrefix(std::move(prefix))
{
    read(d);
    slider = std::make_unique<ParamRowSlider>(sliderParameters(), [this] { return applyDefault(); });
    slider->slider().setTitle(name);
    addAndMakeVisible(*slider);
    minus = buildParamStepButton(EditorChromeIcon::minus, [this] { step(-1); }, ui::tr("Decrease"), 34.0f, 34.0f);
    plus = buildParamStepButton(EditorChromeIcon::plus, [this] { step(1); }, ui::tr("Increase"), 34.0f, 34.0f);
    addAndMakeVisible(*minus);
    addAndMakeVisible(*plus);
    field.setJustification(juce::Justification::centred);
    // Blanks and the letters of "st" are let in because the field's own text carries that unit;
    // submitField takes it off again.
    restrictToNumber(field, "0123456789.-+ st");
    // Runs for typing only, since showValueInField sets its text without a notice. Return can thus
    // tell a typed text from the one shown.
    field.onTextChange = [this] { shown.markEdited(); };
    field.onReturnKey = [this] {
        // Shown with two decimals: done on as it stands, 1.555 would become 1.55.
        if (shown.untouched(field.getText()))
            return;
        submitField(field.getText());
    };
    addAndMakeVisible(field);
    showValueInField();
}

PitchShiftParamEditor::~PitchShiftParamEditor() = default;

// Without numbers in the description the row runs from -12 to 12 and stands at 0.
void PitchShiftParamEditor::read(const ParameterDescription& d)
{
    description = d;
    name = builtInParamName(d);
    min = parameterNumber(d, "min").value_or(-12.0);
    max = parameterNumber(d, "max").value_or(12.0);
    value = clampToParamRange(parameterNumber(d, "value").value_or(0.0), min, max);
}

void PitchShiftParamEditor::showValueInField()
{
    // Keyed by the value: a new value brings a new text, an unchanged one keeps what is typed.
    const auto key = juce::String(keyPrefix + fixedDecimalsText(value, 2));
    // The key has two decimals, so a change from 1.551 to 1.554 gives the same key and the field
    // is left alone.
    if (field.getComponentID() == key)
        return;
    field.setComponentID(key);
    shown.show(juce::String(fixedDecimalsText(value, 2)) + " st");
    field.setText(shown.text(), false);
}

DesktopScrollableSlider::Parameters PitchShiftParamEditor::sliderParameters()
{
    DesktopScrollableSlider::Parameters p;
    p.min = min;
    p.max = max;
    p.value = value;
    p.divisions = pitchSliderDivisions(min, max);
    // The label has no decimals while the field has two: at 1.75 the slider reads "2 st" and the
    // field "1.75 st".
    p.label = fixedDecimalsText(value, 0) + " st";
    p.onChangeStart = [this](double) { SliderGesture::start(*callbacks, value); };
    // Movement and end use the same rounding, so the value committed is one that was sent in the
    // same form. The start is stored unrounded, and undo can return to a value between semitones.
    p.onChanged = [this](double v) { SliderGesture::change(*callbacks, roundSemitones(v, min, max)); };
    p.onChangeEnd = [this](double v) { SliderGesture::end(*callbacks, roundSemitones(v, min, max)); };
    return p;
}

bool PitchShiftParamEditor::showDescription(const ParameterDescription& d)
{
    if (shapeOf(d) != shapeOf(description))
        return false;
    read(d);
    slider->showValue(value, fixedDecimalsText(value, 0) + " st");
    showValueInField();
    return true;
}

void PitchShiftParamEditor::commitImmediate(double v)
{
    const auto next = clampToParamRange(v, min, max);
    // Taken from the description without clamping, so the old half of the edit is the value as it
    // was given.
    const auto old = parameterNumber(description, "value").value_or(value);
    applyParamOneShot(*callbacks, old, next);
}

// Rounds before stepping: from 1.75 up gives 3 and down gives 1. At the top, 12 plus 1 is 13, and
// commitImmediate holds it at 12.
void PitchShiftParamEditor::step(int direction) { commitImmediate(std::round(value) + direction); }

bool PitchShiftParamEditor::applyDefault()
{
    const auto d = paramDefaultAsDouble(description);
    // Unlike the gain row, this one has no fallback: without a default it sends nothing and
    // answers false.
    if (! d)
        return false;
    applyParamReset(*callbacks, parameterNumber(description, "value").value_or(value), clampToParamRange(*d, min, max));
    return true;
}

void PitchShiftParamEditor::submitField(const juce::String& text)
{
    auto t = text.trim();
    // " 3.5 st " is trimmed, loses its unit and is trimmed again to "3.5". Text that still does
    // not read as a number, such as "3-4", is dropped without an edit.
    if (t.endsWithIgnoreCase("st"))
        t = t.dropLastCharacters(2).trim();
    if (const auto v = typedReal(t))
        commitImmediate(*v);
}

void PitchShiftParamEditor::paint(juce::Graphics& g)
{
    drawName(g, name, getLocalBounds().removeFromTop(24));
    // The same width test stands in resized, which insets the slider by 28 on each side for these
    // labels of 24. The two must change together.
    if (getWidth() >= 320)
    {
        g.setColour(rowText.withAlpha(0.7f));
        g.setFont(juce::Font(12.0f));
        const auto row = getLocalBounds().withTrimmedTop(28).removeFromTop(32);
        g.drawText(juce::String(fixedDecimalsText(min, 0)), row.withWidth(24), juce::Justification::centredLeft);
        g.drawText(juce::String(fixedDecimalsText(max, 0)), row.withTrimmedLeft(row.getWidth() - 24), juce::Justification::centredRight);
    }
}

void PitchShiftParamEditor::resized()
{
    auto b = getLocalBounds();
    b.removeFromTop(28);
    auto row = b.removeFromTop(32);
    if (getWidth() >= 320)
        row.reduce(28, 0);
    slider->setBounds(row);
    b.removeFromTop(8);
    auto controls = b.removeFromTop(40);
    minus->setBounds(controls.removeFromLeft(40).withSizeKeepingCentre(34, 34));
    plus->setBounds(controls.removeFromRight(40).withSizeKeepingCentre(34, 34));
    field.setBounds(controls.reduced(8, 3));
}

// ---- Delay time

DelayTimeParamEditor::DelayTimeParamEditor(const ParameterDescription& d, double tempoBpm, ParamEditorCallbacks c, ChoicePick p)
    : tempo(tempoBpm), callbacks(requiredRowCallbacks("The delay time editor", std::move(c))), pick(std::move(p))
{
    requireServices("The delay time editor", { { static_cast<bool>(pick), "pick" } });
    read(d);
    slider = std::make_unique<ParamRowSlider>(sliderParameters(), [this] { return applyDefault(); });
    slider->slider().setTitle(name);
    addAndMakeVisible(*slider);
    // Must follow the slider's creation: refreshField ends in resized, which places the slider.
    refreshField();
}

DelayTimeParamEditor::~DelayTimeParamEditor() = default;

void DelayTimeParamEditor::read(const ParameterDescription& d)
{
    description = d;
    name = builtInParamName(d);
    min = parameterNumber(d, "min").value_or(0.0);
    max = parameterNumber(d, "max").value_or(1.0);
    // The value is not clamped here, only where the slider takes it. In a range up to 1000, a time
    // of 1500 puts the thumb at 1000, while the label and the division come from 1500.
    value = parameterNumber(d, "value").value_or(min);
}

juce::String DelayTimeParamEditor::shownLabel() const
{
    if (const auto i = detectDelayDivision(value, tempo))
        return juce::String(std::string(delayDivisions[*i].label));
    return ui::tr("Custom");
}

void DelayTimeParamEditor::refreshField()
{
    const auto label = shownLabel();
    // An unchanged label keeps the standing field, so a time that moves within "Custom" does not
    // replace the control at every step.
    if (divisionField != nullptr && divisionField->getOptions().label == label)
        return;
    divisionField = buildTrameloChoiceField([this] { pickDivision(); }, label.toStdString());
    divisionField->setComponentID("delay_division_field");
    addAndMakeVisible(*divisionField);
    // A new field has no bounds yet, so the row is laid out again to place it.
    resized();
}

DesktopScrollableSlider::Parameters DelayTimeParamEditor::sliderParameters()
{
    DesktopScrollableSlider::Parameters p;
    p.min = min;
    // Keeps the slider's range from running backwards: a minimum of 5 with no maximum given, which
    // reads as 1, becomes 5 to 5.
    p.max = std::max(min, max);
    p.value = clampToParamRange(value, min, max);
    p.divisions = 200;
    p.label = fixedDecimalsText(value, 0) + " ms";
    p.onChangeStart = [this](double) { SliderGesture::start(*callbacks, value); };
    p.onChanged = [this](double v) { SliderGesture::change(*callbacks, v); };
    p.onChangeEnd = [this](double v) { SliderGesture::end(*callbacks, v); };
    return p;
}

bool DelayTimeParamEditor::showDescription(const ParameterDescription& d)
{
    if (shapeOf(d) != shapeOf(description))
        return false;
    read(d);
    slider->showValue(clampToParamRange(value, min, max), fixedDecimalsText(value, 0) + " ms");
    refreshField();
    return true;
}

void DelayTimeParamEditor::setTempo(double bpm)
{
    // Only the label can change; the time stays and nothing is sent. 500 ms lasts one beat at 120
    // BPM, but at 100 BPM a beat takes 600.
    tempo = bpm;
    refreshField();
}

void DelayTimeParamEditor::pickDivision()
{
    const auto custom = ui::tr("Custom").toStdString();
    // The translated "Custom" comes first as a choice of its own. Picking it, like closing the
    // list, leaves the time alone.
    std::vector<std::string> choices { custom };
    for (const auto& d : delayDivisions)
        choices.emplace_back(d.label);
    // The pick goes on with this build's time and tempo, whatever the page shows by then.
    pick(choices, shownLabel().toStdString(), choiceDialogTitle(name))
        .then([c = callbacks, old = value, bpm = tempo, custom](std::optional<std::string> picked) {
            if (! picked || *picked == custom)
                return;
            // The answer comes back as text, so the division is found again by its label.
            for (const auto& d : delayDivisions)
                if (d.label == *picked)
                {
                    // The tempo is made usable first, so the time sent is always finite.
                    const auto next = delayDivisionMs(d, bpm);
                    // A click still held keeps its start in the drag start this uses.
                    ParamRowSlider::commitAnyHeldClick();
                    // A whole drag in one go: start, local value, send, commit, end. The start is
                    // cleared last, so no drag seems to be held afterwards. The captured callbacks
                    // and numbers are used throughout, never the row, which may be gone.
                    c->writeDragStart(old);
                    c->localChange(next);
                    c->send(next);
                    c->commit(old, next);
                    c->writeDragStart(std::nullopt);
                    return;
                }
        });
}

bool DelayTimeParamEditor::applyDefault()
{
    const auto d = paramDefaultAsDouble(description);
    if (! d)
        return false;
    // The old value is the unclamped one from the description, so the reset starts from the real
    // time even when the thumb stood at the end of the range.
    applyParamReset(*callbacks, value, *d);
    return true;
}

void DelayTimeParamEditor::paint(juce::Graphics& g)
{
    drawName(g, name, nameBox);
    if (getWidth() >= 320)
    {
        g.setColour(rowText.withAlpha(0.7f));
        g.setFont(juce::Font(12.0f));
        g.drawText(juce::String(fixedDecimalsText(min, 0)), endLabels[0], juce::Justification::centredLeft);
        g.drawText(juce::String(fixedDecimalsText(max, 0)), endLabels[1], juce::Justification::centredRight);
    }
}

void DelayTimeParamEditor::resized()
{
    auto b = getLocalBounds();
    auto top = b.removeFromTop(36);
    // The division field takes its 136 pixels first, and the name gets what is left of the top
    // strip.
    if (divisionField != nullptr)
        divisionField->setBounds(top.removeFromRight(136).withSizeKeepingCentre(136, 34));
    nameBox = top;
    b.removeFromTop(6);
    auto row = b.removeFromTop(32);
    if (getWidth() >= 320)
    {
        // Cutting the labels from row also narrows the slider by 32 on each side. Below 320 the
        // slider keeps the full width and both boxes are emptied.
        endLabels[0] = row.removeFromLeft(32);
        endLabels[1] = row.removeFromRight(32);
    }
    else
        endLabels[0] = endLabels[1] = {};
    slider->setBounds(row);
}

} // namespace tramelo::widgets
