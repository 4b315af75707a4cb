/*
 * Asks for one number in a glass alert dialog and hands it back through the route. The constructor
 * places the text field in a FieldBlock, which becomes the alert's content and also paints the
 * field's box, helper line and error. Apply and the Return key both lead to submit(), which closes
 * the dialog or sets error and leaves it open. The next edit clears the error again.
 */
#include "app/widgets/editor_numeric_input_dialog.h"

#include "app/core/text_units.h"
#include "app/ui/dialog_field_keys.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_number.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
constexpr float numericFieldHeight = 48.0f, numericHelperHeight = 20.0f;
const juce::Colour numericErrorColour(0xFFFF8A80);
} // namespace

// The field with its suffix, the helper line under it and the error, if any.
class EditorNumericInputDialog::FieldBlock : public juce::Component, public ui::PreferredHeight
{
public:
    explicit FieldBlock(EditorNumericInputDialog& d) : dialog(d) { addAndMakeVisible(dialog.field); }

    // 48 + 4 + 20 = 72 px, with or without an error, so the dialog keeps its size when one
    // appears.
    float getPreferredHeight(float) const override { return numericFieldHeight + 4.0f + numericHelperHeight; }

    void resized() override
    {
        // The 40 px left free on the right are where paint() draws the suffix; change both
        // together.
        dialog.field.setBounds(getLocalBounds().removeFromTop(static_cast<int>(numericFieldHeight)).withTrimmedRight(40));
    }

    void paint(juce::Graphics& g) override
    {
        auto b = getLocalBounds().toFloat();
        auto fieldBox = b.removeFromTop(numericFieldHeight);
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(fieldBox, 12.0f);
        g.setColour((dialog.error.isNotEmpty() ? numericErrorColour : juce::Colours::white.withAlpha(0.3f)));
        // Half a pixel inwards keeps the whole 1 px outline inside the box.
        g.drawRoundedRectangle(fieldBox.reduced(0.5f), 12.0f, 1.0f);
        g.setColour(EditorChromeColours::offWhite.withAlpha(0.7f));
        g.setFont(juce::Font(15.0f));
        g.drawText("dB", fieldBox.removeFromRight(40.0f).withTrimmedRight(12.0f), juce::Justification::centredRight, false);
        b.removeFromTop(4.0f);
        g.setFont(juce::Font(12.0f));
        // As every form field does: an error stands in place of the helper line.
        const bool failed = dialog.error.isNotEmpty();
        g.setColour(failed ? numericErrorColour : EditorChromeColours::offWhite.withAlpha(0.7f));
        g.drawText(failed ? dialog.error : dialog.getHelperText(), b.removeFromTop(numericHelperHeight).withTrimmedLeft(12.0f), juce::Justification::centredLeft, true);
    }

private:
    EditorNumericInputDialog& dialog;
};

// Reads a typed number with either decimal mark and an optional plus sign: "+3,5" gives 3.5. Text
// that does not parse gives nullopt, while a number outside the range is brought to the nearer
// limit, so 30 with a maximum of 12 gives 12.
std::optional<double> EditorNumericInputDialog::readValue(const juce::String& text, double min, double max)
{
    // The application's own trim: JUCE's follows the C locale, which keeps a
    // pasted no-break space or an ideographic space from an input method.
    const auto cleaned = juce::String::fromUTF8(trimmed(text.toStdString()).c_str()).replaceCharacter(',', '.').removeCharacters("+");
    const auto value = parseStrictDecimal(cleaned.toStdString());
    if (! value.has_value())
        return std::nullopt;
    return checkedClamp(*value, min, max);
}

// Accepts the number with or without its unit, in upper or lower case. The first trim lets the
// unit be found before trailing spaces; for "-3,5 DB " and the unit "dB" it leaves "-3,5 ", whose
// last space readValue() trims.
std::optional<double> EditorNumericInputDialog::readValueInUnit(const juce::String& text, const juce::String& unit, double min,
                                                                double max)
{
    auto number = juce::String::fromUTF8(trimmed(text.toStdString()).c_str());
    if (number.endsWithIgnoreCase(unit))
        number = number.dropLastCharacters(unit.length());
    return readValue(number, min, max);
}

// One decimal loses precision: 2.04 shows as 2.0. That is why submit() must not read back text the
// user has not touched.
juce::String EditorNumericInputDialog::initialText(double value)
{
    return juce::String(fixedDecimalsText(value, 1));
}

EditorNumericInputDialog::EditorNumericInputDialog(Setup s) : setup(std::move(s))
{
    shown.show(initialText(setup.initialValue));
    // False sends no change message, so the opening text does not count as an edit.
    field.setText(shown.text(), false);
    field.setFont(juce::Font(15.0f));
    field.setComponentID(setup.fieldKey);
    field.setIndents(12, 14);
    // FieldBlock paints the background and outline, in red on an error, so the editor's own are
    // made invisible.
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, EditorChromeColours::offWhite);
    ui::handEscapeToTheDialog(field);
    field.addListener(this);

    auto fieldBlock = std::make_unique<FieldBlock>(*this);
    // Taken before the unique_ptr moves into the alert; block does not own the component and
    // serves to repaint it.
    block = fieldBlock.get();

    std::vector<EditorAlertAction> actions;
    EditorDialogButton cancel;
    cancel.kind = EditorDialogButton::Kind::text;
    cancel.child = std::make_unique<ui::KitText>(ui::tr("Cancel"), EditorPopupButton::textStyle());
    // Closes without a value, unlike a successful submit().
    cancel.onPressed = [this] { ui::Route::popFrom(*this); };
    actions.emplace_back(std::move(cancel));
    EditorDialogButton apply;
    apply.kind = EditorDialogButton::Kind::filled;
    apply.key = setup.confirmKey;
    apply.child = std::make_unique<ui::KitText>(ui::tr("Apply"), EditorPopupButton::textStyle());
    apply.onPressed = [this] { submit(); };
    actions.emplace_back(std::move(apply));

    alert = std::make_unique<EditorGlassAlertDialog>(std::make_unique<ui::KitText>(setup.title, EditorGlassAlertDialog::titleStyle()), std::move(fieldBlock),
                                                     std::move(actions));
    addAndMakeVisible(*alert);

    // Focused at once: after the first frame, when the field has its place.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<EditorNumericInputDialog>(this)] {
        // The dialog may be gone or hidden by the time the frame has passed; the SafePointer is
        // then null, or the field is not showing and cannot take the focus.
        if (self != nullptr && self->field.isShowing())
            self->field.grabKeyboardFocus();
    });
}

EditorNumericInputDialog::~EditorNumericInputDialog() { field.removeListener(this); }

juce::String EditorNumericInputDialog::getHelperText() const
{
    // Limits without decimals, then the unit: -24 and 24 with "dB" give "-24 … 24 dB".
    return juce::String(fixedDecimalsText(setup.min, 0)) + juce::String::fromUTF8(" \u2026 ") + juce::String(fixedDecimalsText(setup.max, 0)) + " "
           + setup.unit;
}

// Untouched text closes the dialog without a value, provided the opening value was finite;
// otherwise the text has to pass readValue() like typed text.
void EditorNumericInputDialog::submit()
{
    // The value may also have moved since the dialog opened: its first text
    // applied would put an older gain back (or -3.26 dB to -3.3).
    if (std::isfinite(setup.initialValue) && shown.untouched(field.getText()))
        return ui::Route::popFrom(*this);
    if (const auto value = readValue(field.getText(), setup.min, setup.max))
        return ui::Route::popFrom(*this, *value);
    error = ui::tr("Enter a valid number.");
    // The error is painted by the block and is no component of its own, so setting the string
    // alone shows nothing.
    block->repaint();
}

void EditorNumericInputDialog::textEditorTextChanged(juce::TextEditor&)
{
    // Comes before the early return, so an edit is recorded even when no error is showing.
    shown.markEdited();
    if (error.isEmpty())
        return;
    error = {};
    block->repaint();
}

void EditorNumericInputDialog::textEditorReturnKeyPressed(juce::TextEditor&) { submit(); }

void EditorNumericInputDialog::resized() { alert->setBounds(getLocalBounds()); }

} // namespace tramelo::widgets
