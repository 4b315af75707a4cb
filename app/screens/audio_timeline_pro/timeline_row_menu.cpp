/*
 * Works out which rows a header action covers, offers the actions as a snapshot and turns the
 * chosen id into calls on the editor. showRowMenu takes the snapshot with menuModel, awaits the
 * sheet and hands both to applyRowAction, which maps the old row numbers to the current list
 * through carried before acting. These coroutines keep a weak copy of the alive token across a
 * wait and ask stillShown before going on, because the timeline may be disposed meanwhile.
 * Keyboard deletion finds its rows by id instead and joins the menu's path in deleteRowsInOrder.
 */
#include "app/screens/audio_timeline_pro/timeline_row_menu.h"

#include "app/core/start_without_waiting.h"
#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_menu_views.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/ui/app_haptics.h"
#include "app/ui/bottom_sheet_route.h"
#include "app/widgets/app_popup.h"
#include "app/widgets/editor_popup_ui.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <set>
#include <system_error>

namespace tramelo
{
namespace
{
using Rows = TimelineRowMenu::Rows;

// A std::set iterates in ascending order without duplicates, so the copy needs no sorting.
Rows sortedSelection(const std::set<std::int64_t>& selected) { return { selected.begin(), selected.end() }; }

// The selection when it holds two or more rows and the row, else the row.
Rows baseRows(const AudioCanvasTimelineState& state, std::int64_t row)
{
    // With rows 2 and 5 selected, a press on 5 gives {2, 5}, while a press on 7 gives {7} and
    // leaves the selection out.
    const auto& selected = state.rowUi().selectedRows;
    if (selected.size() >= 2 && selected.contains(row))
        return sortedSelection(selected);
    return { row };
}

// The sort has to come before std::unique, which removes only neighbouring equals. In a list of
// five rows, {3, 9, 3, 1} becomes {3, 1}. With the highest row first, removing one does not shift
// the rows still to go.
Rows validDescending(const AudioCanvasTimeline& view, Rows rows)
{
    std::erase_if(rows, [&view](std::int64_t r) { return ! timeline_calls::validRow(view, r); });
    std::sort(rows.begin(), rows.end(), std::greater<> {});
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}
} // namespace

// Null when the menu does not offer the action. The pointer leads into lines, so it lasts only
// until that vector changes or the model goes.
const TimelineRowMenuModel::Line* TimelineRowMenuModel::line(const std::string& action) const
{
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.action == action; });
    return found == lines.end() ? nullptr : &*found;
}

TimelineRowMenu::TimelineRowMenu(AudioCanvasTimelineState& s) : state(s) {}

// Going through dispose makes a sheet or dialog that is still open find its token cancelled when
// it returns.
TimelineRowMenu::~TimelineRowMenu() { dispose(); }

// Cancels the waits begun so far but leaves the object usable: the old token turns false for
// anyone holding it, and a new one serves later waits. Clearing the flag lets a new keyboard
// deletion ask even if an earlier dialog has not reported back.
void TimelineRowMenu::dispose()
{
    *alive = false;
    alive = std::make_shared<bool>(true);
    deletionAsking = false;
}

// A token replaced by dispose fails at lock, or by its false value if somebody holds it just then.
// The token is tested before the state is read. A true result also means that there is a
// description, which callers then use without another null test.
bool TimelineRowMenu::stillShown(const std::weak_ptr<bool>& weak) const
{
    const auto token = weak.lock();
    return token != nullptr && *token && state.isMounted() && state.description() != nullptr;
}

// The English text is both the lookup key and the fallback when no description supplies a
// language.
juce::String TimelineRowMenu::text(const char* english) const
{
    const auto* view = state.description();
    return juce::String::fromUTF8((view == nullptr ? std::string(english) : L10n::translate(view->l10n, english)).c_str());
}

// The placeholder in the text must be named as the key in params: "Delete {count} Rows" with 3
// reads "Delete 3 Rows" in English.
juce::String TimelineRowMenu::counted(const char* english, std::size_t count) const
{
    const auto* view = state.description();
    const L10nParams params { { "count", std::to_string(count) } };
    return juce::String::fromUTF8((view == nullptr ? std::string(english) : L10n::translateWithParams(view->l10n, english, params)).c_str());
}

// ---- Rows of an action

Rows TimelineRowMenu::selectedRowsForDelete(std::int64_t row) const
{
    const auto* view = state.description();
    if (view == nullptr)
        return {};
    // A set, since a hidden member may be selected as well and must count once. With rows 2 and 6
    // selected, and 2 a collapsed lead hiding 3 and 4, the result is {6, 4, 3, 2}.
    std::set<std::int64_t> rows;
    for (const auto r : baseRows(state, row))
    {
        if (! timeline_calls::validRow(*view, r))
            continue;
        rows.insert(r);
        // The members a collapsed group hides go with their lead.
        if (const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(static_cast<int>(r));
            entry != nullptr && entry->isGroupLead && entry->collapsed)
            rows.insert(entry->hiddenSourceIndices.begin(), entry->hiddenSourceIndices.end());
    }
    // The hidden members were added without a check, so validity is tested again over the whole
    // set.
    return validDescending(*view, { rows.begin(), rows.end() });
}

Rows TimelineRowMenu::rowsForGroupingAction(std::int64_t row) const
{
    const auto* view = state.description();
    if (view == nullptr)
        return {};
    std::set<std::int64_t> rows;
    if (timeline_calls::validRow(*view, row))
        rows.insert(row);
    // One selected row is enough here, unlike in baseRows, but a selection without the pressed row
    // is still ignored.
    if (const auto& selected = state.rowUi().selectedRows; selected.contains(row))
        rows.insert(selected.begin(), selected.end());
    const auto& gestures = state.clipGestures();
    // Selected clips add their rows wherever they lie. Pressing row 1 with rows 1 and 3 selected
    // and a selected clip on row 6 gives {1, 3, 6}. Clip numbers outside the list are passed over.
    std::set<std::int64_t> clips(gestures.selectedClipIndices.begin(), gestures.selectedClipIndices.end());
    for (const auto clip : clips)
        if (clip >= 0 && clip < static_cast<std::int64_t>(view->clips.size()))
            if (const auto clipRow = view->clips[static_cast<std::size_t>(clip)]->rowIndex; timeline_calls::validRow(*view, clipRow))
                rows.insert(clipRow);
    // The selected rows went in unchecked, so numbers that no longer fit the list are dropped
    // here.
    std::erase_if(rows, [view](std::int64_t r) { return ! timeline_calls::validRow(*view, r); });
    return { rows.begin(), rows.end() };
}

// ---- The menu

std::optional<TimelineRowMenuModel> TimelineRowMenu::menuModel(std::int64_t row) const
{
    const auto* view = state.description();
    if (view == nullptr || ! state.allowProjectMutation() || ! timeline_calls::validRow(*view, row))
        return std::nullopt;
    const auto& c = view->callbacks;
    const auto& source = view->rows[static_cast<std::size_t>(row)];
    TimelineRowMenuModel m;
    m.row = row;
    // Entry i is the id of row i at this moment, which lets carried translate each row number of
    // the snapshot later.
    m.rowIds = TimelineRowUi::rowIdsOf(view->rows);
    m.instrument = state.isInstrumentLane(row);
    m.groupingRows = rowsForGroupingAction(row);
    // Without a group groupId stays empty, which hides the fold and remove lines and keeps the
    // rename on the row itself.
    if (const auto* group = state.groupForRow(row))
    {
        m.groupId = group->id;
        m.groupName = group->name;
        m.groupCollapsed = group->collapsed;
        const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(static_cast<int>(row));
        m.groupLead = entry != nullptr && entry->isGroupLead;
    }
    m.headerRows = state.mixGesture().selectedRowsForHeaderAction(row);
    // Worked out apart from headerRows because collapsed groups add their hidden members here.
    // Each title counts its own list, so the number to delete may differ from the number to move.
    m.deleteRows = selectedRowsForDelete(row);
    m.currentColour = source.color;
    m.iconId = source.iconId;
    m.rowName = source.name;
    m.colourTitle = text("Choose Row Color");
    // The no-colour name has to stay first: the sheet reads name 0 for the clearing choice and
    // name i + 1 for palette entry i.
    m.colourNames = { text("No color") };
    for (const auto* name : paletteNames)
        m.colourNames.push_back(text(name));

    const bool many = m.headerRows.size() >= 2;
    const auto header = m.headerRows.size();
    // A line shows only while the editor answers its action.
    const auto add = [&m](bool shown, const char* action, juce::String title, const char* glyph, bool warning = false) {
        if (shown)
            m.lines.push_back({ action, std::move(title), juce::String("assets/daw/") + glyph + ".svg", warning });
    };
    add(bool(c.onInsertRowAbove), "insert_above", text("Insert Audio Row Above"), "row_menu_insert_above");
    add(bool(c.onInsertRowBelow), "insert_below", text("Insert Audio Row Below"), "row_menu_insert_below");
    // For audio rows only; instrument rows get change_instrument instead.
    add(! m.instrument && c.onAddAudioFileToRow, "add_audio", text("Add audio to this track"), "row_menu_add_audio");
    add(bool(c.onInsertInstrumentLaneAbove), "insert_instrument_above", text("Insert Instrument Lane Above"), "row_icon_instrument");
    add(bool(c.onInsertInstrumentLaneBelow), "insert_instrument_below", text("Insert Instrument Lane Below"), "row_icon_instrument");
    add(m.instrument && c.onChangeInstrumentLane, "change_instrument", text("Change Instrument"), "row_menu_change_instrument");
    // Either callback is enough to show the lines, since applyRowAction hands the move to
    // headerPress and calls neither itself.
    const bool moves = c.onMoveRow || c.onMoveRows;
    add(moves, "move_up", many ? counted("Move {count} Rows Up", header) : text("Move Up"), "row_menu_move_up");
    add(moves, "move_down", many ? counted("Move {count} Rows Down", header) : text("Move Down"), "row_menu_move_down");
    add(bool(c.onDuplicateRows), "duplicate", many ? counted("Duplicate {count} Rows", header) : text("Duplicate Row"), "row_menu_duplicate");
    // The header of a group's lead stands for the group, so its line depends on onRenameRowGroup
    // alone. applyRowAction makes the same choice between group and row.
    add(m.groupLead ? bool(c.onRenameRowGroup) : bool(c.onRenameRow), "rename", text(m.groupLead ? "Rename Group" : "Rename Row"),
        "row_menu_rename");
    add(bool(c.onSetRowIcon), "icon", text("Choose Icon"), "row_menu_icon");
    add(m.groupingRows.size() >= 2 && c.onCreateRowGroup, "create_group", text("Group Selected Rows"), "row_folder");
    // Title and chevron tell what a press will do, not the present state: a collapsed group offers
    // Expand.
    add(m.groupId.has_value() && c.onToggleRowGroupCollapsed, "toggle_group_fold", text(m.groupCollapsed ? "Expand Group" : "Collapse Group"),
        m.groupCollapsed ? "row_chevron_down" : "row_chevron_up");
    add(m.groupId.has_value() && c.onRemoveRowFromGroup, "remove_group", text("Remove From Group"), "row_menu_remove_group");
    // Tests the same callback that deleteRowsInOrder will use for this number of rows, so the line
    // is not offered when only the other one is set.
    add(m.deleteRows.size() >= 2 ? bool(c.onDeleteRows) : bool(c.onDeleteRow), "delete",
        m.deleteRows.size() >= 2 ? counted("Delete {count} Rows", m.deleteRows.size()) : text("Delete Row"), "tool_delete", true);
    return m;
}

async::Task<> TimelineRowMenu::showRowMenu(std::int64_t row)
{
    auto model = menuModel(row);
    auto* context = state.stateHost().menuContext();
    if (! model.has_value() || context == nullptr)
        co_return;
    auto* navigator = ui::Navigator::rootOf(*context);
    if (navigator == nullptr)
        co_return;
    // Opening the menu clears the clip selection; the grouping rows were taken before.
    auto& gestures = state.clipGestures();
    if (gestures.primarySelectedClipIndex >= 0 || ! gestures.selectedClipIndices.empty())
    {
        gestures.clearClipSelection();
        state.stateHost().rebuildTimeline();
    }
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
    // Taken before the wait: after a dispose, a copy made later would come from the new token and
    // pass the test wrongly.
    const std::weak_ptr<bool> weak = alive;
    // The sheet may take 78 percent of the navigator's height, 624 of 800 for example; longer
    // content scrolls inside it.
    auto sheet = makeTimelineRowMenuSheet(*model, static_cast<float>(navigator->getHeight()) * 0.78f);
    const auto chosen = co_await navigator
                            ->push<std::string>(std::make_unique<ui::BottomSheetRoute>(std::move(sheet), ui::BottomSheetRoute::options(0.58f)))
                            .task();
    if (! stillShown(weak))
        co_return;
    co_await applyRowAction(*model, chosen);
}

// Translates by row id: if a row was inserted at the top while the sheet was open, rows {2, 3}
// become {3, 4}. The pressed row must still exist, while other rows that went just drop out of
// their lists.
std::optional<TimelineRowMenuModel> TimelineRowMenu::carried(const TimelineRowMenuModel& model) const
{
    const auto* view = state.description();
    if (view == nullptr)
        return std::nullopt;
    const auto now = TimelineRowUi::carriedRowIndices(model.rowIds, view->rows);
    const auto found = now.find(model.row);
    if (found == now.end())
        return std::nullopt;
    auto m = model;
    m.row = found->second;
    // Rows may have been reordered as well as shifted, so each list is sorted again: descending
    // for the deletion, ascending for the other two.
    const auto carry = [&now](Rows& rows, auto order) {
        Rows next;
        for (const auto r : rows)
            if (const auto at = now.find(r); at != now.end())
                next.push_back(at->second);
        std::sort(next.begin(), next.end(), order);
        rows = std::move(next);
    };
    carry(m.groupingRows, std::less<> {});
    carry(m.headerRows, std::less<> {});
    carry(m.deleteRows, std::greater<> {});
    // The new row numbers need the ids of the current list beside them. With the old ids, a second
    // carry after the next dialog would match the numbers to the wrong rows.
    m.rowIds = TimelineRowUi::rowIdsOf(view->rows);
    return m;
}

// Both arguments are taken by value, so the coroutine owns them while a rename dialog or the icon
// picker is open.
async::Task<> TimelineRowMenu::applyRowAction(TimelineRowMenuModel opened, std::optional<std::string> action)
{
    const auto* view = state.description();
    if (! action.has_value() || view == nullptr)
        co_return;
    auto current = carried(opened);
    if (! current.has_value())
        co_return;
    const auto& model = *current;
    // Belongs to the description of this moment. The branches that await a dialog ask the state
    // for its description again instead of using c afterwards.
    const auto& c = view->callbacks;
    const auto row = model.row;
    const auto& id = *action;
    // A colour choice comes back as decimal text: the palette's first entry, 0xFFFF6F7D, arrives
    // as "color:4294930301". That is beyond a signed 32-bit number, hence the 64-bit variable.
    if (id.starts_with("color:"))
    {
        std::int64_t colour = 0;
        const auto* first = id.data() + 6;
        const auto* last = id.data() + id.size();
        // The digits must run to the end of the text: "color:12x" stops at the x and "color:" has
        // no digits, so neither changes a colour.
        if (const auto read = std::from_chars(first, last, colour); read.ec == std::errc {} && read.ptr == last && first != last)
            setMixRowsColor(state.mixGesture().actionRowsForHeader(row), colour);
        co_return;
    }
    // Inserting, adding audio, changing the instrument and leaving a group concern the pressed row
    // alone; moving, duplicating, deleting and grouping take the carried lists. The deletion is
    // started without being awaited, so this task does not wait for the rows to be gone.
    if (id == "insert_above")
        callTimelineDescription("onInsertRowAbove", c.onInsertRowAbove, row);
    else if (id == "insert_below")
        callTimelineDescription("onInsertRowBelow", c.onInsertRowBelow, row);
    else if (id == "add_audio")
        callTimelineDescription("onAddAudioFileToRow", c.onAddAudioFileToRow, row);
    else if (id == "insert_instrument_above")
        callTimelineDescription("onInsertInstrumentLaneAbove", c.onInsertInstrumentLaneAbove, row);
    else if (id == "insert_instrument_below")
        callTimelineDescription("onInsertInstrumentLaneBelow", c.onInsertInstrumentLaneBelow, row);
    else if (id == "change_instrument")
        callTimelineDescription("onChangeInstrumentLane", c.onChangeInstrumentLane, row);
    else if (id == "move_up" || id == "move_down")
        state.headerPress().moveHeaderRowsBy(model.headerRows, id == "move_up" ? -1 : 1);
    else if (id == "duplicate")
        callTimelineDescription("onDuplicateRows", c.onDuplicateRows, model.headerRows);
    else if (id == "delete")
        startWithoutWaiting(deleteRowsInOrder(model.deleteRows), "[AudioCanvasTimeline] delete rows");
    else if (id == "create_group")
        callTimelineDescription("onCreateRowGroup", c.onCreateRowGroup, model.groupingRows, std::string(), std::optional<std::uint32_t> {});
    else if (id == "toggle_group_fold")
    {
        if (model.groupId.has_value())
            callTimelineDescription("onToggleRowGroupCollapsed", c.onToggleRowGroupCollapsed, *model.groupId);
    }
    else if (id == "remove_group")
        callTimelineDescription("onRemoveRowFromGroup", c.onRemoveRowFromGroup, row);
    else if (id == "rename")
    {
        const std::weak_ptr<bool> weak = alive;
        // Settled before the dialog opens, so that its title, its initial text and the callback
        // used afterwards agree.
        const bool group = model.groupLead && model.groupId.has_value();
        const auto name = co_await showTimelineNameInputDialog(text(group ? "Group name" : "Row name"),
                                                               juce::String::fromUTF8((group ? model.groupName : model.rowName).c_str()),
                                                               text(group ? "Rename Group" : "Rename Row"));
        if (! name.has_value() || name->empty() || ! stillShown(weak))
            co_return;
        // The description may have been replaced while the dialog was open; stillShown has just
        // confirmed that there is one.
        const auto& callbacks = state.description()->callbacks;
        // A group is addressed by its id and needs no row lookup. A row is carried once more, and
        // one that went meanwhile gets no call.
        if (group)
            callTimelineDescription("onRenameRowGroup", callbacks.onRenameRowGroup, *model.groupId, *name);
        else if (const auto after = carried(model))
            callTimelineDescription("onRenameRow", callbacks.onRenameRow, after->row, *name);
    }
    else if (id == "icon")
    {
        const std::weak_ptr<bool> weak = alive;
        const auto icon = co_await showIconPicker(model.iconId);
        if (! icon.has_value() || ! stillShown(weak))
            co_return;
        // The icon number goes out as decimal text, 3 as "3", for the row where it stands after
        // the picker closed.
        if (const auto after = carried(model))
            callTimelineDescription("onSetRowIcon", state.description()->callbacks.onSetRowIcon, after->row, std::to_string(*icon));
    }
}

// ---- The operations behind it

void TimelineRowMenu::setMixRowsColor(const Rows& rows, std::int64_t colour)
{
    // The clearing choice arrives here as colour 0 and takes the same callback as a palette
    // colour.
    const auto* view = state.description();
    if (view == nullptr || ! state.allowProjectMutation())
        return;
    // Each row is its own undo step in the editor.
    for (const auto r : rows)
        if (timeline_calls::validRow(*view, r))
            callTimelineDescription("onSetRowColor", view->callbacks.onSetRowColor, r, static_cast<std::uint32_t>(colour));
}

async::Task<> TimelineRowMenu::deleteRowsInOrder(Rows rows)
{
    const auto* view = state.description();
    if (view == nullptr || ! state.allowProjectMutation())
        co_return;
    // Both the menu and the keyboard end here. An empty list, or one with no valid row left,
    // passes both branches and deletes nothing.
    rows = validDescending(*view, std::move(rows));
    // One row goes through onDeleteRow, several through a single onDeleteRows call. Neither stands
    // in for the other when it is not set.
    if (rows.size() == 1)
    {
        if (view->callbacks.onDeleteRow)
        {
            auto deleting = view->callbacks.onDeleteRow(rows.front());
            co_await deleting;
        }
    }
    else if (rows.size() >= 2 && view->callbacks.onDeleteRows)
    {
        auto deleting = view->callbacks.onDeleteRows(rows);
        co_await deleting;
    }
}

async::Task<> TimelineRowMenu::confirmKeyboardRowDeletion(const Rows& rows)
{
    const auto* view = state.description();
    if (deletionAsking || view == nullptr || ! state.allowProjectMutation())
        co_return;
    // The rows argument is a reference to the caller's list, so what is needed after the dialog is
    // copied into ids before the wait.
    std::set<std::int64_t> ids;
    for (const auto r : rows)
        if (timeline_calls::validRow(*view, r))
            ids.insert(view->rows[static_cast<std::size_t>(r)].rowId);
    auto* context = state.stateHost().menuContext();
    deletionAsking = true;
    const std::weak_ptr<bool> weak = alive;
    const auto one = rows.size() <= 1;
    widgets::ConfirmDialogOptions options;
    options.cancelLabel = "Cancel";
    options.confirmOnEnter = true;
    options.icon = ui::KitIcon::deleteOutline;
    options.localizeText = false;
    const auto confirmed = co_await widgets::showAppConfirmDialog(
                                       "Delete", context, one ? text("Delete this row and all its clips?") : counted("Delete {count} rows and all their clips?", rows.size()),
                                       one ? text("Delete Row") : counted("Delete {count} Rows", rows.size()), options)
                                       .task();
    // After a dispose the flag is already cleared and may belong to a newer question, so it is not
    // touched on this way out.
    if (! stillShown(weak))
        co_return;
    // A dialog closed without an answer has no value and counts as a refusal.
    if (! confirmed.value_or(false))
    {
        deletionAsking = false;
        co_return;
    }
    // Rows may have moved or gone while the dialog was open.
    Rows found;
    const auto& now = state.description()->rows;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (ids.contains(now[i].rowId))
            found.push_back(static_cast<std::int64_t>(i));
    // Still under way while the editor deletes, so a Delete pressed
    // meanwhile asks nothing; a failure ends it too and reaches the caller.
    std::exception_ptr failure;
    try
    {
        auto deleting = deleteRowsInOrder(std::move(found));
        co_await deleting;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Only the token is asked here, not stillShown: the flag must be cleared even if the
    // description has gone, while a disposed menu must be left alone.
    if (const auto token = weak.lock(); token != nullptr && *token)
        deletionAsking = false;
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// ---- Dialogs

async::Task<std::optional<std::string>> TimelineRowMenu::showTimelineNameInputDialog(const juce::String& hint, const juce::String& initialText,
                                                                                     const juce::String& title)
{
    auto* context = state.stateHost().menuContext();
    if (context == nullptr)
        co_return std::nullopt;
    widgets::EditorGlassDialogOptions options;
    options.barrierColour = juce::Colours::black.withAlpha(0.26f);
    const auto labels = std::make_pair(text("Cancel"), text("Save"));
    // The builder captures by reference. The labels live in this coroutine's frame, and the text
    // arguments belong to the caller, who has to keep them until the task ends.
    const auto name = co_await widgets::showEditorGlassDialog<std::string>(
                          [&] {
                              return std::make_unique<TimelineNameInputDialog>(TimelineNameInputDialog::Setup {
                                  title, initialText, hint, nameMaxLength, labels.first, labels.second });
                          },
                          *context, options)
                          .task();
    // Saving a name of nothing but blanks closes the dialog with an empty string; turned into none
    // here, it looks like a cancel to the caller.
    co_return name.has_value() && ! name->empty() ? name : std::nullopt;
}

async::Task<std::optional<std::int64_t>> TimelineRowMenu::showIconPicker(std::int64_t currentIcon)
{
    auto* context = state.stateHost().menuContext();
    if (context == nullptr)
        co_return std::nullopt;
    // The picker is sized by the whole window, since the context may be only a small part of it.
    const auto* window = context->getTopLevelComponent();
    const auto size = window != nullptr ? window->getLocalBounds() : context->getLocalBounds();
    co_return co_await widgets::showEditorGlassDialog<std::int64_t>(
        [&] { return makeTimelineIconPicker(currentIcon, text("Select Icon"), size.getWidth(), size.getHeight()); }, *context)
        .task();
}

} // namespace tramelo
