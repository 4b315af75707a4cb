#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo::widgets
{

// The rows of a dropdown's content that draws its rows itself, walked with
// the keys while the dropdown is open (its route holds them): Up and Down
// move a highlight (from none, Down starts at the top and Up at the bottom;
// the ends stay put), Return and Space choose the highlighted row as a tap
// on it would. Escape stays the route's: it closes the dropdown.
class DropdownRows
{
public:
    virtual ~DropdownRows() = default;

    std::optional<int> highlightedRow() const noexcept { return highlighted; }

    // Whether the key was one of the rows' (keys with Ctrl, Alt or Command are not).
    bool rowKeyPressed(const juce::KeyPress& key);

protected:
    // Lights a row without notice, for a menu that opens on its current row.
    void startAt(int row) noexcept { highlighted = row; }

    virtual int rowCount() const = 0;
    virtual void chooseRow(int row) = 0;
    // The highlight moved: the rows repaint.
    virtual void highlightChanged() = 0;

private:
    std::optional<int> highlighted;
};

} // namespace tramelo::widgets
