#pragma once

// The row headers' menu and what it opens: which rows an action applies to,
// the sheet with its colour strip and items, the icon picker, the rename
// dialog, and the deletion of rows, from the menu at once and from the
// keyboard after a confirmation. Every change goes out through the
// description's callbacks; nothing here is kept between two menus.

#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineState;

// What the menu shows and acts on, computed when it opens.
struct TimelineRowMenuModel
{
    using Rows = std::vector<std::int64_t>;

    struct Line
    {
        std::string action;
        juce::String title;
        juce::String glyph; // asset path
        bool warning = false;
    };

    std::int64_t row = -1;
    // Every row's id when the menu opened: the action finds its rows again by
    // them, since the list may change while the sheet or a dialog is open.
    std::vector<std::int64_t> rowIds;
    bool instrument = false;
    Rows groupingRows, headerRows, deleteRows;
    std::optional<std::string> groupId;
    std::string groupName;
    bool groupLead = false;
    bool groupCollapsed = false;
    std::int64_t currentColour = 0;
    std::int64_t iconId = 0;
    std::string rowName;
    juce::String colourTitle;
    // What screen readers call the colour choices: no colour, then the palette's.
    std::vector<juce::String> colourNames;
    std::vector<Line> lines;

    const Line* line(const std::string& action) const;
};

class TimelineRowMenu
{
public:
    using Rows = std::vector<std::int64_t>;

    // The no-colour choice, then the palette, in the menu's order.
    static constexpr std::uint32_t palette[8] { 0xFFFF6F7D, 0xFFFFA654, 0xFFFFDD66, 0xFF69E080, 0xFF6BD7F0, 0xFF79A8FF, 0xFFC78DFF, 0xFFFF7FE3 };
    static constexpr const char* paletteNames[8] { "Red", "Orange", "Yellow", "Green", "Sky blue", "Blue", "Purple", "Pink" };
    static constexpr int nameMaxLength = 32;

    explicit TimelineRowMenu(AudioCanvasTimelineState& state);
    ~TimelineRowMenu();
    TimelineRowMenu(const TimelineRowMenu&) = delete;
    TimelineRowMenu& operator=(const TimelineRowMenu&) = delete;

    // ---- Rows of an action
    // What a delete removes: the selection holding the row (else the row),
    // collapsed leads with the members they hide; descending.
    Rows selectedRowsForDelete(std::int64_t row) const;
    // What a new group is made of: the row, the selection holding it and
    // the rows of the selected clips; ascending.
    Rows rowsForGroupingAction(std::int64_t row) const;

    // ---- The menu
    // None while changes are refused or for a row out of range.
    std::optional<TimelineRowMenuModel> menuModel(std::int64_t row) const;
    async::Task<> showRowMenu(std::int64_t row);
    // What the sheet closed with; none does nothing, nor does an action
    // whose row went meanwhile.
    async::Task<> applyRowAction(TimelineRowMenuModel model, std::optional<std::string> action);

    // ---- The operations behind it
    void setMixRowsColor(const Rows& rows, std::int64_t colour);
    // Ends with the editor's deletion; its failure propagates.
    async::Task<> deleteRowsInOrder(Rows rows);
    // Asks once (a second call while asking or deleting is ignored), then
    // deletes the rows found again by their ids. A failed deletion ends the
    // deletion and propagates.
    async::Task<> confirmKeyboardRowDeletion(const Rows& rows);
    bool keyboardRowDeletionActive() const noexcept { return deletionAsking; }

    // ---- Dialogs: the trimmed name (none when cancelled or empty) and the chosen icon.
    async::Task<std::optional<std::string>> showTimelineNameInputDialog(const juce::String& hint, const juce::String& initialText,
                                                                        const juce::String& title);
    async::Task<std::optional<std::int64_t>> showIconPicker(std::int64_t currentIcon);

    void dispose();

private:
    bool stillShown(const std::weak_ptr<bool>& weak) const;
    // The model with its rows where they stand now; none when its row went.
    std::optional<TimelineRowMenuModel> carried(const TimelineRowMenuModel& model) const;
    juce::String text(const char* english) const;
    juce::String counted(const char* english, std::size_t count) const;

    AudioCanvasTimelineState& state;
    bool deletionAsking = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo
