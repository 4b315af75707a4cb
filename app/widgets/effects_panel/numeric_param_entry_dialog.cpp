/*
 * Asks for one parameter value in a dialog, and holds the text rules that turn a value into field
 * text and typed text back into a number. The constructor seeds the field from the current value;
 * Set and Return both end in submit(), which returns the original value if the seed is untouched
 * and parses the text otherwise. A parsed number closes the dialog with a value held to the
 * parameter's range, while unreadable text keeps it open with an error line. The parsing functions
 * do not use the dialog and can be called alone.
 */
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"

#include "app/ui/dialog_field_keys.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_number.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace tramelo::widgets
{
namespace
{
// Read by index: a juce::String finds its i-th character from the start, so
// a long paste read that way would hold the message thread for minutes.
using EntryText = std::basic_string<juce::juce_wchar>;
using EntryTextView = std::basic_string_view<juce::juce_wchar>;

// Copies the text once, front to back, so that later lookups by index take constant time.
EntryText entryCharacters(const juce::String& text)
{
    EntryText characters;
    characters.reserve(static_cast<std::size_t>(text.length()));
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        characters.push_back(p.getAndAdvance());
    return characters;
}

// The field, a 4 pixel gap and the error line add up to 72. Layout and painting both use these
// values, so the unit text stays in the strip the field leaves free.
constexpr float entryFieldHeight = 48.0f, entryLineHeight = 20.0f, entrySuffixWidth = 44.0f;
const juce::Colour entryErrorColour(0xFFFF8A80);

bool entryIsLetter(juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts ASCII digits alone, which also makes the narrowing to char in entryNumberCharacters
// lossless.
bool entryIsDigit(juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// A k, alone or followed by hz, with no letter or underscore right before it
// and no letter, digit or underscore right after. A digit may stand right
// before it: the page itself writes "20k Hz".
bool hasKilohertzMark(EntryTextView lower)
{
    const auto n = lower.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        // Only a small k matches, so the caller has to pass lower-case text.
        if (lower[i] != 'k')
            continue;
        if (i > 0 && (entryIsLetter(lower[i - 1]) || lower[i - 1] == '_'))
            continue;
        auto after = i + 1;
        // In "20 khz" the check moves past "hz" and finds the end, so it counts. In "20 kh" it
        // stays on the h, a letter, and the k is refused.
        if (after + 1 < n && lower[after] == 'h' && lower[after + 1] == 'z')
            after += 2;
        if (after < n && (entryIsLetter(lower[after]) || entryIsDigit(lower[after]) || lower[after] == '_'))
            continue;
        return true;
    }
    return false;
}

// Digits, signs, points and an "e" that starts an exponent: right after a
// digit or point and before a digit or a signed digit.
std::string entryNumberCharacters(EntryTextView text)
{
    // Characters that are not part of a number are dropped, not treated as errors, so "-3.5 db"
    // leaves "-3.5".
    std::string kept;
    const auto n = text.size();
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto c = text[i];
        if (entryIsDigit(c) || c == '+' || c == '-' || c == '.')
        {
            kept += static_cast<char>(c);
            continue;
        }
        // The i == 0 test guards the look back at i - 1. The e in "2 sec" follows an s, so it is
        // dropped and "2" remains.
        if (c != 'e' || i == 0 || ! (entryIsDigit(text[i - 1]) || text[i - 1] == '.'))
            continue;
        // At the end of the text a 0 stands in, which is neither digit nor sign, so "5e" keeps
        // just "5". For "2e-3" the e is kept here and the sign and digit by the next turns of the
        // loop.
        const auto next = i + 1 < n ? text[i + 1] : 0;
        const auto signedDigit = (next == '+' || next == '-') && i + 2 < n && entryIsDigit(text[i + 2]);
        if (entryIsDigit(next) || signedDigit)
            kept += 'e';
    }
    return kept;
}

} // namespace

// The result is rounded for reading and may differ from the value; submit() makes up for that by
// recognising an untouched seed.
juce::String numericParamInputSeed(const ParameterDescription& description, double value)
{
    const auto unit = normalizeParamUnit(parameterEntry(description, "unit"));
    if (unit == "Hz" || unit == "%" || unit == "°")
        return fixedDecimalsText(value, 0);
    if (unit == "dB" || unit == "ms")
        return fixedDecimalsText(value, 1);
    const auto whole = std::round(value);
    // Values within a millionth of a whole number lose their decimals: 3.0000001 shows as 3, while
    // 0.254 shows as 0.25. Adding 0.0 turns a negative zero, as rounding -0.0000001 gives, into
    // plain zero, so no "-0" appears.
    if (std::abs(value - whole) < 0.000001)
        return fixedDecimalsText(whole + 0.0, 0);
    return fixedDecimalsText(value, 2);
}

std::optional<double> parseNumericParamInput(const juce::String& text, const ParameterDescription& description)
{
    return parseNumericInputInUnit(text, normalizeParamUnit(parameterEntry(description, "unit")));
}

// Returns nothing for empty, unreadable or non-finite input. For Hz, "1,5 kHz" becomes "1,5 khz",
// the mark is found, the comma turns into a point, "1.5" is kept and the result is 1500. The
// parameter's range is not applied here.
std::optional<double> parseNumericInputInUnit(const juce::String& text, const std::string& unit)
{
    // Lower case is needed by both helpers, which look for a small k and a small e.
    const auto folded = withAsciiNumberForms(text).trim().toLowerCase();
    if (folded.isEmpty())
        return std::nullopt;
    auto lower = entryCharacters(folded);
    // The mark has to be read before the characters are moved and filtered, as filtering drops the
    // k. In other units a k has no effect on the number.
    const bool kilohertz = unit == "Hz" && hasKilohertzMark(lower);
    auto pointed = std::move(lower);
    // A comma is a decimal point here, not a thousands separator: "1,500" means 1.5. This must
    // come before the filter, which would drop the comma and make "1,5" into 15.
    std::replace(pointed.begin(), pointed.end(), juce::juce_wchar(','), juce::juce_wchar('.'));
    const auto kept = entryNumberCharacters(pointed);
    if (kept.empty() || kept == "-" || kept == "+")
        return std::nullopt;
    const auto number = parseStrictDecimal(kept);
    if (! number || ! std::isfinite(*number))
        return std::nullopt;
    const auto result = kilohertz ? *number * 1000.0 : *number;
    // The factor can overflow a number that was finite: 1e308 with a k goes past the range of a
    // double and is refused.
    return std::isfinite(result) ? std::optional<double>(result) : std::nullopt;
}

// The field with the unit beside it, and the error line under it.
class NumericParamEntryDialog::FieldBlock : public juce::Component, public ui::PreferredHeight
{
public:
    // The text field is a member of the dialog; this block hosts it and places it.
    explicit FieldBlock(NumericParamEntryDialog& d) : dialog(d) { addAndMakeVisible(dialog.field); }

    // The error line's room is included even while there is no error, so showing one needs a
    // repaint but no new layout.
    float getPreferredHeight(float) const override { return entryFieldHeight + 4.0f + entryLineHeight; }

    void resized() override
    {
        auto fieldBox = getLocalBounds().removeFromTop(static_cast<int>(entryFieldHeight));
        // Without a unit the field takes the full width; with one it leaves 44 pixels, where
        // paint() draws the unit.
        dialog.field.setBounds(dialog.unit.isEmpty() ? fieldBox : fieldBox.withTrimmedRight(static_cast<int>(entrySuffixWidth)));
    }

    void paint(juce::Graphics& g) override
    {
        auto b = getLocalBounds().toFloat();
        auto fieldBox = b.removeFromTop(entryFieldHeight);
        const bool failed = dialog.errorText.has_value();
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        g.fillRoundedRectangle(fieldBox, 12.0f);
        g.setColour(failed ? entryErrorColour : juce::Colours::white.withAlpha(0.3f));
        // Moving the outline in by half its width keeps the whole one-pixel stroke inside the box.
        g.drawRoundedRectangle(fieldBox.reduced(0.5f), 12.0f, 1.0f);
        if (dialog.unit.isNotEmpty())
        {
            g.setColour(EditorChromeColours::offWhite.withAlpha(0.7f));
            g.setFont(juce::Font(15.0f));
            g.drawText(dialog.unit, fieldBox.removeFromRight(entrySuffixWidth).withTrimmedRight(12.0f), juce::Justification::centredRight, false);
        }
        if (! failed)
            return;
        b.removeFromTop(4.0f);
        g.setColour(entryErrorColour);
        g.setFont(juce::Font(12.0f));
        g.drawText(*dialog.errorText, b.removeFromTop(entryLineHeight).withTrimmedLeft(12.0f), juce::Justification::centredLeft, true);
    }

private:
    NumericParamEntryDialog& dialog;
};

// A description without bounds gets the range 0 to 1. The bounds serve both the hint and the final
// clamping.
NumericParamEntryDialog::NumericParamEntryDialog(const ParameterDescription& d, double initial, const juce::String& shownName)
    : description(d),
      minValue(parameterNumber(d, "min").value_or(0.0)),
      maxValue(parameterNumber(d, "max").value_or(1.0)),
      initialValue(initial),
      unit(utf8Text(normalizeParamUnit(parameterEntry(d, "unit"))))
{
    // The field is filled from the seed's own text, so submit() can tell later whether the user
    // has changed it. False keeps setText from notifying listeners.
    seed.show(numericParamInputSeed(d, initial));
    field.setText(seed.text(), false);
    field.setHint(utf8Text(formatParamValueForDisplay(description, minValue) + " - "
                                      + formatParamValueForDisplay(description, maxValue)),
                                 EditorChromeColours::offWhite.withAlpha(0.45f));
    field.setFont(juce::Font(15.0f));
    field.setComponentID("numeric_param_entry_field");
    field.setIndents(12, 14);
    // The editor's own background and outlines are made invisible because FieldBlock paints them,
    // including the error colour.
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, EditorChromeColours::offWhite);
    field.setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    // Return is the done key.
    ui::handEscapeToTheDialog(field);
    field.addListener(this);

    auto fieldBlock = std::make_unique<FieldBlock>(*this);
    // The plain pointer is taken before ownership moves to the alert below; submit() uses it to
    // repaint the error line.
    block = fieldBlock.get();

    std::vector<EditorAlertAction> actions;
    EditorDialogButton cancel;
    cancel.kind = EditorDialogButton::Kind::text;
    cancel.key = "numeric_param_entry_cancel";
    cancel.child = std::make_unique<ui::KitText>(ui::tr("Cancel"), EditorPopupButton::textStyle());
    // Closing without a value is what sets Cancel apart from a submitted number.
    cancel.onPressed = [this] { ui::Route::popFrom(*this); };
    actions.emplace_back(std::move(cancel));
    EditorDialogButton set;
    set.kind = EditorDialogButton::Kind::filled;
    set.key = "numeric_param_entry_set";
    set.child = std::make_unique<ui::KitText>(ui::tr("Set"), EditorPopupButton::textStyle());
    set.onPressed = [this] { submit(); };
    actions.emplace_back(std::move(set));

    const auto& name = parameterEntry(description, "name");
    auto titleStyle = EditorGlassAlertDialog::titleStyle();
    titleStyle.size = 16.0f;
    titleStyle.semibold = true;
    // The caller's name comes first, then the description's own, and "Value" when the description
    // has none.
    auto title = std::make_unique<ui::KitText>(
        shownName.isNotEmpty() ? shownName : name.isNull() ? ui::tr("Value") : utf8Text(parameterName(description)), titleStyle);
    alert = std::make_unique<EditorGlassAlertDialog>(std::move(title), std::move(fieldBlock), std::move(actions));
    addAndMakeVisible(*alert);

    // The dialog is not on screen during its constructor, and a component has to be showing to
    // take the focus. It may be closed again before the next frame, hence the safe pointer.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<NumericParamEntryDialog>(this)] {
        if (self != nullptr && self->field.isShowing())
            self->field.grabKeyboardFocus();
    });
}

NumericParamEntryDialog::~NumericParamEntryDialog() { field.removeListener(this); }

void NumericParamEntryDialog::submit()
{
    // The seed is the value rounded for reading: Set on it as it came would
    // move the parameter (2.25 dB to 2.3) by an edit nobody typed.
    const auto text = field.getText();
    // A seed that is untouched but stands for a non-finite value goes through the parser instead,
    // so infinity or NaN is not returned as it is.
    const auto value = seed.untouched(text) && std::isfinite(initialValue) ? std::optional<double>(initialValue)
                                                                           : parseNumericParamInput(text, description);
    if (value)
    {
        field.giveAwayKeyboardFocus();
        // A number outside the range is not an error: with a range of 0 to 1, typing 5 returns 1.
        // An untouched value passes through the same clamping.
        return ui::Route::popFrom(*this, clampToParamRange(*value, minValue, maxValue));
    }
    // The route is not popped, so the typed text stays in the field for correction.
    errorText = ui::tr("Enter a number");
    block->repaint();
}

void NumericParamEntryDialog::textEditorReturnKeyPressed(juce::TextEditor&) { submit(); }

void NumericParamEntryDialog::resized() { alert->setBounds(getLocalBounds()); }

// The result carries the number submit() pops with. The builder captures the arguments by
// reference, so it has to run while they are still alive.
ui::RouteResult<double> showNumericParamEntryDialog(const juce::Component& context, const ParameterDescription& description,
                                                    double currentValue, const juce::String& shownName)
{
    return showEditorGlassDialog<double>(
        [&] { return std::make_unique<NumericParamEntryDialog>(description, currentValue, shownName); }, context);
}

} // namespace tramelo::widgets
