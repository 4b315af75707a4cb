/*
 * Turns a key press into a highlight move or a row choice, asking the subclass for its row count
 * each time, so the list may change length between presses.
 */
#include "app/widgets/dropdown_rows.h"

namespace tramelo::widgets
{

bool DropdownRows::rowKeyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    const int count = rowCount();
    if (key.isKeyCode(juce::KeyPress::downKey) || key.isKeyCode(juce::KeyPress::upKey))
    {
        if (count > 0)
        {
            const int step = key.isKeyCode(juce::KeyPress::downKey) ? 1 : -1;
            const int next = highlighted.has_value() ? *highlighted + step : (step > 0 ? 0 : count - 1);
            // With 3 rows, Down from row 2 gives 3, clamped back to 2.
            highlighted = juce::jlimit(0, count - 1, next);
            highlightChanged();
        }
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::returnKey) || key.isKeyCode(juce::KeyPress::spaceKey))
    {
        // A highlight past the present count chooses nothing, yet the key is still consumed.
        if (highlighted.has_value() && *highlighted < count)
            chooseRow(*highlighted);
        return true;
    }
    return false;
}

} // namespace tramelo::widgets
