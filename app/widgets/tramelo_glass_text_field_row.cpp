/*
 * Lays out and paints a text field whose label moves between hint and caption as the text changes.
 * An edit by the user or a call to setText() leads to refresh(), which derives the label's place
 * from the editor's text and then lays out and repaints the row. resized() and paint() share the
 * padding constants and must agree on the room taken by the suffix and the trailing view. Owner
 * callbacks hang on the editor's events: a change, Enter or a tap.
 */
#include "app/widgets/tramelo_glass_text_field_row.h"

#include "app/widgets/number_field_filter.h"

namespace tramelo::widgets
{
namespace
{
constexpr int sidePadding = 23;
constexpr int suffixInset = 13;
constexpr int suffixGap = 10;
constexpr float fieldTextSize = 15.0f;
constexpr float floatingLabelSize = 12.0f;
const juce::Colour textColour(0xFFF4F4F4);
} // namespace

TrameloGlassTextFieldRow::TrameloGlassTextFieldRow(Options optionsToUse) : options(std::move(optionsToUse))
{
    editor.setMultiLine(false);
    editor.setReturnKeyStartsNewLine(false);
    // The font and text colour apply to text inserted afterwards, so both are set while the editor
    // is still empty.
    editor.setFont(juce::Font(fieldTextSize));
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::textColourId, textColour);
    editor.setColour(juce::CaretComponent::caretColourId, juce::Colours::white);
    editor.setColour(juce::TextEditor::highlightColourId, juce::Colours::white.withAlpha(0.25f));
    // Without indents and border the text starts exactly at the editor's left edge, in line with
    // the floating label painted at sidePadding.
    editor.setIndents(0, 0);
    editor.setBorder({});
    editor.setReadOnly(options.readOnly);
    editor.setCaretVisible(! options.readOnly);
    if (options.maxDigits > 0)
        restrictToNumber(editor, "0123456789", options.maxDigits);
    // A read-only hidden field allows no selection.
    if (options.readOnly && options.obscureText)
        editor.setInterceptsMouseClicks(false, false);
    setObscured(options.obscureText);
    editor.addListener(this);
    // The trailing buttons sit higher than the text: Tab reaches the text first.
    editor.setExplicitFocusOrder(1);
    // Clicks on the text land on the editor, not on the row, so the row has to listen there to see
    // them in mouseUp().
    if (options.onTap != nullptr)
        editor.addMouseListener(this, false);
    addAndMakeVisible(editor);
    refresh();
}

TrameloGlassTextFieldRow::~TrameloGlassTextFieldRow()
{
    editor.removeMouseListener(this);
    editor.removeListener(this);
}

// The false keeps the editor from notifying its listeners, so onChanged does not run for text set
// by the owner and refresh() has to be called here.
void TrameloGlassTextFieldRow::setText(const juce::String& text)
{
    editor.setText(text, false);
    refresh();
}

void TrameloGlassTextFieldRow::setObscured(bool obscured)
{
    options.obscureText = obscured;
    editor.setPasswordCharacter(obscured ? static_cast<juce::juce_wchar>(0x2022) : 0);
}

void TrameloGlassTextFieldRow::setSuffixText(const juce::String& text)
{
    if (text == suffixText)
        return;
    suffixText = text;
    resized();
    repaint();
}

// The view must stay alive while it is set, because layout and painting read it; pass null before
// deleting it. The parent check leaves alone an old view that has meanwhile been moved into
// another component.
void TrameloGlassTextFieldRow::setTrailing(juce::Component* view)
{
    if (trailing == view)
        return;
    if (trailing != nullptr && trailing->getParentComponent() == this)
        removeChildComponent(trailing);
    trailing = view;
    if (trailing != nullptr)
    {
        trailing->setExplicitFocusOrder(2);
        addAndMakeVisible(trailing);
    }
    resized();
}

void TrameloGlassTextFieldRow::setLabel(const juce::String& label)
{
    options.label = label;
    refresh();
}

bool TrameloGlassTextFieldRow::isLabelFloating() const
{
    return editor.getText().trim().isNotEmpty();
}

bool TrameloGlassTextFieldRow::isSuffixShown() const
{
    return suffixText.trim().isNotEmpty();
}

void TrameloGlassTextFieldRow::refresh()
{
    // The row holds no state of its own: the label's place follows the text.
    editor.setTextToShowWhenEmpty(isLabelFloating() ? juce::String() : options.label, textColour.withAlpha(0.5f));
    // The label is painted, as hint or above the text, so readers would meet
    // a nameless field: the editor carries it as its accessible name.
    editor.setTitle(options.label);
    resized();
    repaint();
}

void TrameloGlassTextFieldRow::paint(juce::Graphics& g)
{
    if (isLabelFloating())
    {
        g.setColour(textColour.withAlpha(0.5f));
        g.setFont(juce::Font(floatingLabelSize));
        // The label takes the editor's width, so a long one is cut with an ellipsis before it
        // reaches the suffix or the trailing view.
        g.drawText(options.label, sidePadding, 9, editor.getWidth(), 14, juce::Justification::centredLeft, true);
    }
    if (isSuffixShown())
    {
        g.setColour(textColour.withAlpha(0.7f));
        g.setFont(juce::Font(13.0f));
        const int suffixWidth = juce::roundToInt(juce::Font(13.0f).getStringWidthFloat(suffixText.trim())) + 2;
        // Mirrors the arithmetic of resized(). In a row 300 wide with a trailing view of 40, the
        // suffix ends at 300 - 13 - (40 + 10) = 237, and the editor ends 10 before the suffix
        // starts.
        const int right = getWidth() - suffixInset - (trailing != nullptr ? trailing->getWidth() + suffixGap : 0);
        g.drawText(suffixText.trim(), right - suffixWidth, 0, suffixWidth, getHeight(), juce::Justification::centredRight, false);
    }
}

void TrameloGlassTextFieldRow::resized()
{
    auto area = getLocalBounds();
    area.removeFromLeft(sidePadding);
    area.removeFromRight(suffixInset);
    if (trailing != nullptr)
    {
        // A view that has no width yet gets 40; otherwise its own width is kept. Its height is at
        // most 40, centred in the row.
        const int w = trailing->getWidth() > 0 ? trailing->getWidth() : 40;
        trailing->setBounds(area.removeFromRight(w).withSizeKeepingCentre(w, std::min(getHeight(), 40)));
        area.removeFromRight(suffixGap);
    }
    if (isSuffixShown())
        area.removeFromRight(juce::roundToInt(juce::Font(13.0f).getStringWidthFloat(suffixText.trim())) + 2 + suffixGap);
    // With a floating label the text sits lower, under it.
    const int textHeight = 20;
    // In a row 58 high the hint is centred at (58 - 20) / 2 = 19. With text the editor moves to
    // 25, just under the label, which is painted from 9 to 23.
    const int top = isLabelFloating() ? 25 : (getHeight() - textHeight) / 2;
    editor.setBounds(area.getX(), top, area.getWidth(), textHeight);
}

// The row's own clicks arrive here too; the check on the event's component keeps a click on the
// padding from running onTap.
void TrameloGlassTextFieldRow::mouseUp(const juce::MouseEvent& e)
{
    if (options.onTap != nullptr && e.eventComponent == &editor)
        options.onTap();
}

// The layout is settled before the owner hears of the change, so onChanged finds the label already
// in its new place.
void TrameloGlassTextFieldRow::textEditorTextChanged(juce::TextEditor&)
{
    refresh();
    if (options.onChanged != nullptr)
        options.onChanged(editor.getText());
}

// onSubmitted takes precedence: when it is set, actionNext has no effect and the focus stays where
// the callback leaves it.
void TrameloGlassTextFieldRow::textEditorReturnKeyPressed(juce::TextEditor&)
{
    if (options.onSubmitted != nullptr)
        options.onSubmitted();
    else if (options.actionNext)
        handOnToNextField();
}

// As an on-screen keyboard's Next key does: on to the next field, past the
// buttons between (a field's own eye or calendar); with no field after it,
// to the next control.
void TrameloGlassTextFieldRow::handOnToNextField()
{
    // The traverser returns null past the last control of the focus container, which ends the
    // search. From a field followed by an eye button and a second field, the loop steps over the
    // button and focuses the second field.
    if (auto traverser = editor.createKeyboardFocusTraverser())
        for (auto* c = traverser->getNextComponent(&editor); c != nullptr; c = traverser->getNextComponent(c))
            if (dynamic_cast<juce::TextEditor*>(c) != nullptr)
            {
                c->grabKeyboardFocus();
                return;
            }
    editor.moveKeyboardFocusToSibling(true);
}

} // namespace tramelo::widgets
