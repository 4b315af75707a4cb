/*
 * Connects a text field to the screen state's search text and shows a clear control beside it.
 * Edits reach the state through onTextChange and focus changes come in through onFocusChange; both
 * end in updateClearControl, which decides whether the control shows. The state's text is read
 * into the field once, at construction, and from then on the bar only writes to it. A tap on the
 * control clears the query first and gives up the focus only when there is none.
 */
#include "app/screens/projects/project_search_bar.h"

#include "app/core/text_units.h"
#include "app/screens/projects/projects_screen_state.h"
#include "app/screens/projects/projects_view_text.h"

namespace tramelo
{
using projects_view::light;

void ProjectSearchField::focusGained(FocusChangeType cause)
{
    juce::TextEditor::focusGained(cause);
    setFocused(true);
}

void ProjectSearchField::focusLost(FocusChangeType cause)
{
    juce::TextEditor::focusLost(cause);
    setFocused(false);
}

// The flag changes before the callback runs, so the handler reads the new value. Repeating the
// same value calls nothing, which lets clearTapped set it again after a focusLost.
void ProjectSearchField::setFocused(bool now)
{
    if (std::exchange(focused, now) != now && onFocusChange)
        onFocusChange();
}

ProjectSearchClearControl::ProjectSearchClearControl()
{
    // The id and the click setting must match shown's initial false, because setShown(false) would
    // return early without setting them.
    setComponentID("search-icon-hidden");
    setTitle(projects_view::translated("Clear"));
    // Tapping it must not take the focus the field would lose by it.
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
    setInterceptsMouseClicks(false, false);
    fade.onValue = [this](float) { repaint(); };
}

void ProjectSearchClearControl::setShown(bool show)
{
    // The bar calls this on every edit; returning here keeps a fade from being restarted with each
    // key.
    if (show == shown)
        return;
    shown = show;
    setComponentID(shown ? "search-clear-visible" : "search-icon-hidden");
    // Clicks follow the target state and not the fade, so a control fading out already lets them
    // through.
    setInterceptsMouseClicks(shown, false);
    fade.animateTo(shown ? 1.0f : 0.0f, fadeMs);
}

void ProjectSearchClearControl::paint(juce::Graphics& g)
{
    const auto alpha = fade.value();
    if (alpha <= 0.0f)
        return;
    const auto bounds = getLocalBounds().toFloat();
    // A press outranks hover and keyboard focus. The result is multiplied by the fade, so the
    // highlight vanishes with the cross.
    const float highlight = pressed ? 0.16f : (hovered || hasKeyboardFocus(false)) ? 0.10f : 0.0f;
    if (highlight > 0.0f)
    {
        g.setColour(light.withAlpha(highlight * alpha));
        g.fillEllipse(bounds);
    }
    const auto cross = bounds.withSizeKeepingCentre(bounds.getWidth() * 0.4f, bounds.getHeight() * 0.4f);
    g.setColour(light.withAlpha(0.85f * alpha));
    g.drawLine({ cross.getTopLeft(), cross.getBottomRight() }, 1.6f);
    g.drawLine({ cross.getBottomLeft(), cross.getTopRight() }, 1.6f);
}

void ProjectSearchClearControl::mouseEnter(const juce::MouseEvent&)
{
    setHighlight(hovered, true);
}

void ProjectSearchClearControl::mouseExit(const juce::MouseEvent&)
{
    setHighlight(hovered, false);
}

void ProjectSearchClearControl::mouseDown(const juce::MouseEvent&)
{
    setHighlight(pressed, true);
}

void ProjectSearchClearControl::mouseUp(const juce::MouseEvent& e)
{
    setHighlight(pressed, false);
    // The control may have been hidden since the press, and a release outside its bounds cancels
    // the tap.
    if (shown && getLocalBounds().contains(e.getPosition()) && onTap)
        onTap();
}

bool ProjectSearchClearControl::keyPressed(const juce::KeyPress& key)
{
    // Returning false leaves the key to the parent components.
    if (! shown || (key != juce::KeyPress::returnKey && key != juce::KeyPress::spaceKey) || ! onTap)
        return false;
    onTap();
    return true;
}

void ProjectSearchClearControl::setHighlight(bool& flag, bool on)
{
    if (std::exchange(flag, on) != on)
        repaint();
}

void ProjectSearchBar::retranslate()
{
    field.setTextToShowWhenEmpty(projects_view::translated("Search"), light.withAlpha(0.5f));
    field.repaint();
}

ProjectSearchBar::ProjectSearchBar(ProjectsScreenState& s) : state(s)
{
    field.setComponentID("project_library_search_field");
    retranslate();
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, light);
    // Set without a change message and before onTextChange is attached, so the state's own text is
    // not written back to it.
    field.setText(projects_view::utf8(state.searchText()), false);
    field.onTextChange = [this] {
        state.setSearchText(field.getText().toStdString());
        updateClearControl();
    };
    field.onFocusChange = [this] { updateClearControl(); };
    addAndMakeVisible(field);
    clear.onTap = [this] { clearTapped(); };
    addAndMakeVisible(clear);
    setTextScale(1.0f);
    updateClearControl();
}

void ProjectSearchBar::setTextScale(float scale)
{
    // fontApplied lets the constructor's call with 1.0 through, although textScale already has
    // that value.
    if (scale == textScale && fontApplied)
        return;
    textScale = scale;
    fontApplied = true;
    // Text typed before keeps its font otherwise.
    field.applyFontToAllText(juce::Font(15.0f * textScale));
    // The row height depends on the scale, so the layout has to be redone even though the bar's
    // size is unchanged.
    resized();
}

void ProjectSearchBar::paint(juce::Graphics& g)
{
    g.setColour(light.withAlpha(0.22f));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), static_cast<float>(getHeight()) / 2.0f);
}

void ProjectSearchBar::resized()
{
    // The content row is 22 x the text scale high, centred in the bar.
    const auto rowHeight = juce::roundToInt(22.0f * textScale);
    // At scale 1.5 and width 300 the row is 272 x 33: 33 for the clear control, a gap of 4 and 235
    // for the field. Below a width of 28 the row is empty instead of negative.
    auto row = getLocalBounds().withSizeKeepingCentre(std::max(0, getWidth() - 28), rowHeight);
    clear.setBounds(row.removeFromLeft(rowHeight));
    row.removeFromLeft(4);
    field.setBounds(row);
}

// Blank by the application's trim: JUCE's follows the C locale and keeps
// U+3000 and U+00A0, which the search itself ignores.
bool ProjectSearchBar::hasQuery() const
{
    return ! isBlank(field.getText().toStdString());
}

void ProjectSearchBar::updateClearControl()
{
    // Focus alone is enough, so an empty field still offers a way to leave it.
    clear.setShown(hasQuery() || field.isFocused());
}

void ProjectSearchBar::clearTapped()
{
    if (hasQuery())
    {
        // The quiet setText does not run onTextChange, so the state has to be cleared by hand. The
        // focus stays where it is, and a focused field keeps its control visible.
        field.setText({}, false);
        state.setSearchText({});
    }
    else
    {
        // Any blanks stay in the field. The flag is also set directly, so it ends up false even if
        // giving the focus away brings no focusLost call.
        field.giveAwayKeyboardFocus();
        field.setFocused(false);
    }
    updateClearControl();
}

} // namespace tramelo
