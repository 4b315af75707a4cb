/*
 * Shows a labelled one-line text field and reports typing, Return and taps outside through
 * callbacks. Keyboard focus drives it: each gain or loss switches a desktop-wide mouse listener on
 * or off and repaints the label and underline. A tap outside arrives either through that listener
 * or as a focus loss caused by a mouse click, and both paths end in tappedOutside.
 */
#include "app/screens/audio_editor/settings/project_settings_name_field.h"

#include "app/widgets/editor_glass_button.h"
#include "embedding/common/required_services.h"

namespace tramelo
{
namespace
{
using widgets::EditorChromeColours::offWhite;
const juce::Colour accentBlue { 0xFF62A8FF };
constexpr float labelHeight = 18.0f;
} // namespace

void ProjectSettingsNameField::Editor::focusGained(FocusChangeType cause)
{
    juce::TextEditor::focusGained(cause);
    if (onFocusChange)
        onFocusChange();
}

// onFocusChange runs first because it stops the desktop-wide listener. The press that moved the
// focus is then reported once, by onClickedAway, and not a second time by the listener.
void ProjectSettingsNameField::Editor::focusLost(FocusChangeType cause)
{
    juce::TextEditor::focusLost(cause);
    if (onFocusChange)
        onFocusChange();
    if (cause == focusChangedByMouseClick && onClickedAway)
        onClickedAway();
}

ProjectSettingsNameField::ProjectSettingsNameField(Options o) : options(std::move(o))
{
    // The three callbacks are later called without a null test, so they are required here, before
    // any event can arrive.
    requireServices("The project name field", {
        { options.onChanged != nullptr, "onChanged" },
        { options.onSubmitted != nullptr, "onSubmitted" },
        { options.onTapOutside != nullptr, "onTapOutside" },
    });
    editor.setComponentID("project_settings_name_field");
    editor.setTitle(options.label);
    editor.setMultiLine(false);
    editor.setReturnKeyStartsNewLine(false);
    editor.setFont(juce::Font(15.0f, juce::Font::bold));
    editor.setIndents(0, 6);
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::textColourId, offWhite);
    editor.setColour(juce::CaretComponent::caretColourId, offWhite);
    editor.setColour(juce::TextEditor::highlightColourId, accentBlue.withAlpha(0.4f));
    // The false keeps the initial text from being announced as a change, so onChanged reports
    // edits only.
    editor.setText(options.text, false);
    editor.setEnabled(options.enabled);
    editor.addListener(this);
    editor.onFocusChange = [this] {
        watchOutsidePresses(editor.hasKeyboardFocus(false));
        repaint();
    };
    editor.onClickedAway = [this] { tappedOutside(); };
    addAndMakeVisible(editor);
    setSize(300, juce::roundToInt(height));
}

// The desktop holds a plain pointer to outsidePresses, a member of this object, so it has to be
// unregistered before the members go.
ProjectSettingsNameField::~ProjectSettingsNameField()
{
    watchOutsidePresses(false);
    editor.removeListener(this);
}

// The flag pairs each add with one remove, so repeated focus events or a second stop change
// nothing.
void ProjectSettingsNameField::watchOutsidePresses(bool watch)
{
    if (watch == watching)
        return;
    watching = watch;
    if (watch)
        juce::Desktop::getInstance().addGlobalMouseListener(&outsidePresses);
    else
        juce::Desktop::getInstance().removeGlobalMouseListener(&outsidePresses);
}

// Events come from any component, each with its own coordinates, so the test uses screen
// positions. Only the editor's bounds count as inside; a press on the label is outside. Giving the
// focus away is not a mouse-click loss, so the tap is reported once, by the last line.
void ProjectSettingsNameField::pressedSomewhere(const juce::MouseEvent& e)
{
    if (editor.getScreenBounds().contains(e.getScreenPosition()))
        return;
    watchOutsidePresses(false);
    editor.giveAwayKeyboardFocus();
    tappedOutside();
}

void ProjectSettingsNameField::tappedOutside()
{
    options.onTapOutside();
}

void ProjectSettingsNameField::textEditorTextChanged(juce::TextEditor&)
{
    options.onChanged(editor.getText());
}

void ProjectSettingsNameField::textEditorReturnKeyPressed(juce::TextEditor&)
{
    options.onSubmitted();
}

void ProjectSettingsNameField::paint(juce::Graphics& g)
{
    const bool focused = editor.hasKeyboardFocus(false);
    g.setColour(focused ? accentBlue : offWhite.withAlpha(0.65f));
    g.setFont(juce::Font(12.0f));
    g.drawText(options.label, getLocalBounds().toFloat().removeFromTop(labelHeight), juce::Justification::bottomLeft, true);
    const auto line = getLocalBounds().toFloat().removeFromBottom(focused ? 2.0f : 1.0f);
    g.setColour(focused ? accentBlue : offWhite.withAlpha(0.35f));
    g.fillRect(line);
}

void ProjectSettingsNameField::resized()
{
    // At the full height of 58 the editor gets 58 - 18 - 2 = 38. The 2 at the bottom is the
    // thicker, focused underline, so the text does not shift when the focus changes.
    editor.setBounds(getLocalBounds().withTrimmedTop(juce::roundToInt(labelHeight)).withTrimmedBottom(2));
}

} // namespace tramelo
