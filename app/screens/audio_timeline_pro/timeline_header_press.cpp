/*
 * Turns pointer events on the row headers into taps, group folds, row menu requests and row moves.
 * A press is sorted on the way down; a primary press in the eligible zone books a timer that lifts
 * the header, moves then look for a drop place, and the release reports the result through the
 * description's callbacks. One pointer and one row are tracked at a time, while presses on the
 * fold and instrument buttons are kept in their own sets until they are released or cancelled. The
 * views' functions have to be set before a header can lift, since a lift needs its picture.
 */
#include "app/screens/audio_timeline_pro/timeline_header_press.h"

#include "app/helpers/timeline/track_group_reconciler.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

TimelineHeaderPress::TimelineHeaderPress(AudioCanvasTimelineState& s) : state(s) {}

// The timer callbacks hold a raw this, so besides cancelling the timers the shared flag is
// cleared; a callback that still ran would see it and return.
TimelineHeaderPress::~TimelineHeaderPress()
{
    cancelHoldTimer();
    if (scrollTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(scrollTimer, std::nullopt));
    *alive = false;
}

// Stops both timers and drops the picture without asking for a rebuild, which resetPointerState
// would do after a lift.
void TimelineHeaderPress::dispose()
{
    cancelHoldTimer();
    if (scrollTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(scrollTimer, std::nullopt));
    image.reset();
}

// A missing description counts as an empty list, so callers that pass this test may index the
// rows.
bool TimelineHeaderPress::rowInRange(int r) const
{
    const auto* view = state.description();
    return view != nullptr && r >= 0 && r < static_cast<int>(view->rows.size());
}

void TimelineHeaderPress::rebuild()
{
    if (state.isMounted())
        state.stateHost().rebuildTimeline();
}

// ---- Press

void TimelineHeaderPress::cancelAndReset()
{
    // resetPointerState leaves the hold timer alone, so both calls are needed. The fold and
    // instrument marks survive on purpose: their release still has to find them.
    cancelHoldTimer();
    resetPointerState();
}

// The position is kept in screen coordinates and the modifiers as they were at the press, because
// the release combines them with those held then: a Shift let go before the button still selects a
// range.
void TimelineHeaderPress::recordPress(int r, const TimelineHeaderPointer& e, bool canTapOrHold)
{
    pointer = e.pointer;
    row = r;
    pressPosition = e.global;
    eligible = canTapOrHold;
    pressMoved = false;
    held = false;
    shiftAtPress = e.shift;
    controlAtPress = e.control;
}

void TimelineHeaderPress::handlePointerDown(int r, const TimelineHeaderPointer& e)
{
    if (views.requestFocus)
        views.requestFocus();
    // A marked pointer belongs to a button inside the header, so it must start neither a tap nor a
    // hold. The mark stays until the pointer's release or cancel.
    if (instrumentUiPointers.contains(e.pointer))
        return cancelAndReset();
    // The fold happens on release; here the row is only remembered. The zone test catches a press
    // that arrives before the caret has marked it.
    if (groupFoldPointers.contains(e.pointer) || isGroupFoldHeaderHit(r, e.local.x, e.local.y))
    {
        groupFoldPointers[e.pointer] = r;
        return cancelAndReset();
    }
    // While rows are being picked for a group, a press with whichever button counts as a tap
    // anywhere outside the fold zone, and no hold timer starts, so nothing can be lifted.
    const auto* view = state.description();
    if (view != nullptr && view->rowGroupingSelectionActive)
    {
        cancelAndReset();
        recordPress(r, e, true);
        return;
    }
    // Both button tests are equalities: primary and secondary pressed together open no menu and
    // start no hold.
    if (e.kind == ui::PointerKind::mouse && e.buttons == ui::pointer_buttons::secondary)
    {
        cancelAndReset();
        if (views.showRowMenu)
            views.showRowMenu(r);
        return;
    }
    if (e.buttons == ui::pointer_buttons::primary)
        startRowMenuHold(r, e);
}

void TimelineHeaderPress::startRowMenuHold(int r, const TimelineHeaderPointer& e)
{
    cancelAndReset();
    // A press outside the eligible zone is still recorded, so its pointer is tracked, but it
    // neither lifts nor taps.
    recordPress(r, e, isHoldEligibleInHeader(e.local.x, e.local.y));
    if (! eligible)
        return;
    // The header's top-left is its local origin.
    grabOffset = e.local;
    holdTimer = async::Scheduler::current().postAfter(holdDelay, [this, weak = std::weak_ptr<bool>(alive), p = e.pointer] {
        if (weak.expired() || ! *weak.lock())
            return;
        // The id is cleared first because this timer has fired; a later cancelHoldTimer must not
        // cancel it again.
        holdTimer.reset();
        holdFired(p);
    });
}

void TimelineHeaderPress::holdFired(int p)
{
    // The pressed row, where it stands now.
    if (! state.isMounted() || pointer != p || ! row.has_value() || ! rowInRange(*row))
        return;
    // Set even when changes are not allowed, so letting go after a long hold is never taken for a
    // tap.
    held = true;
    // A hold never opens the row menu; it lifts only while changes are allowed.
    if (state.allowProjectMutation())
        liftHeaderForDrag(*row, p);
}

// Leaves out the right 54 pixels and most of the bottom strip, for taps as well as holds. With a
// row height of 80 and a header width of 240, x from 186 is out, and so is y from 42 where x is 39
// or more. At a height of 30 the strip's top is clamped to 0, so everything from x 73 is out.
bool TimelineHeaderPress::isHoldEligibleInHeader(double x, double y) const
{
    const auto h = state.rowGeometry().rowHeight();
    if (x >= state.headerWidth() - 54.0)
        return false;
    const double d = h >= 70.0 ? 12.0 : 46.0;
    return ! (y >= std::max(0.0, h - 38.0) && x >= d + 27.0);
}

// True only on the lead row of a group. At a row height of 80 the zone is x 34 to 80 and y 8 to
// 72; at 60 it is x 33 to 76 and y 5 to 55. The far edges are excluded, and the zone is at least
// 36 high.
bool TimelineHeaderPress::isGroupFoldHeaderHit(int r, double x, double y) const
{
    if (state.groupForRow(r) == nullptr)
        return false;
    const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(r);
    if (entry == nullptr || ! entry->isGroupLead)
        return false;
    const auto h = state.rowGeometry().rowHeight();
    const bool low = h < 70.0;
    const double left = low ? 33.0 : 34.0, width = low ? 43.0 : 46.0, top = low ? 5.0 : 8.0;
    const double height = std::max(36.0, h - 2.0 * top);
    return x >= left && x < left + width && y >= top && y < top + height;
}

// May come before or after handlePointerDown for the same pointer: a mark made first is found
// there, and one made later ends the press already recorded, with its hold timer.
void TimelineHeaderPress::markGroupFoldPointer(int p, int r)
{
    groupFoldPointers[p] = r;
    if (pointer == p)
        cancelAndReset();
}

void TimelineHeaderPress::markInstrumentUiPointer(int p)
{
    instrumentUiPointers.insert(p);
    if (pointer == p)
        cancelAndReset();
}

// ---- Moves

void TimelineHeaderPress::onPointerMove(const TimelineHeaderPointer& e)
{
    if (pointer != e.pointer)
        return;
    pointerPosition = e.global;
    if (lifted)
    {
        // Up to 12 pixels from the press the picture follows the pointer but no drop is sought, so
        // a release there moves nothing. Once moved is set, coming back within that distance does
        // not undo it.
        if (! moved && pressPosition.has_value() && e.global.getDistanceFrom(*pressPosition) <= dragSlop)
            return rebuild();
        moved = true;
        pressMoved = true;
        startScrollTimer();
        updateHeaderDrop(e.global);
        return;
    }
    if (! row.has_value() || pressMoved || ! pressPosition.has_value())
        return;
    const auto slop = e.kind == ui::PointerKind::touch ? touchSlop : dragSlop;
    // Leaving the slop before the hold fires ends both the hold and the tap for this press. A
    // distance of exactly the slop still counts as still.
    if (e.global.getDistanceFrom(*pressPosition) > slop)
    {
        pressMoved = true;
        cancelHoldTimer();
    }
}

// ---- Lift

void TimelineHeaderPress::liftHeaderForDrag(int r, int p)
{
    if (! state.isMounted() || pointer != p || row != r || ! rowInRange(r))
        return;
    if (! state.allowProjectMutation() || ! views.snapshotHeader)
        return;
    // Without a valid picture there is no lift; the press stays held, and its release does
    // nothing.
    auto picture = views.snapshotHeader(r);
    if (! picture.has_value() || ! picture->image.isValid())
        return;
    image = std::move(picture);
    lifted = true;
    // The id is kept beside the index so that updateHeaderDrop can tell whether the index still
    // names the row that was lifted.
    dragRowId = state.description()->rows[static_cast<std::size_t>(r)].rowId;
    if (! pointerPosition.has_value())
        pointerPosition = pressPosition;
    const auto stack = views.stackBounds ? views.stackBounds() : std::nullopt;
    stackOrigin = stack.has_value() ? stack->getTopLeft() : juce::Point<double>();
    rebuild();
}

// Turns the screen position into the layer stack's coordinates. With the pointer at (300, 400),
// the stack's origin at (100, 50) and a grab at (20, 10), the picture's top-left is (180, 340).
std::optional<juce::Rectangle<double>> TimelineHeaderPress::previewBounds() const
{
    if (! lifted || ! image.has_value() || ! pointerPosition.has_value())
        return std::nullopt;
    // The header stays under the pointer where it was grabbed.
    const auto topLeft = *pointerPosition - stackOrigin - grabOffset;
    return image->size.withPosition(topLeft);
}

// ---- Drop target

void TimelineHeaderPress::updateHeaderDrop(juce::Point<double> p)
{
    pointerPosition = p;
    const auto stack = views.stackBounds ? views.stackBounds() : std::nullopt;
    if (stack.has_value())
        stackOrigin = stack->getTopLeft();
    const auto* view = state.description();
    const bool usable = view != nullptr && row.has_value() && rowInRange(*row)
                        && view->rows[static_cast<std::size_t>(*row)].rowId == dragRowId && stack.has_value() && stack->contains(p);
    // Off the stack, or when the row no longer matches, the old target is cleared, so a release
    // there moves nothing.
    if (! usable)
    {
        dropTarget.reset();
        indicatorY.reset();
        return rebuild();
    }
    const int f = *row;
    const auto& geometry = state.rowGeometry();
    // From screen to content: a pointer at 250 over a stack whose top is 50, scrolled by 300, is
    // at 500.
    const double y = p.y - stack->getY() + state.viewport().verticalOffset();
    const int rowCount = static_cast<int>(view->rows.size());
    // The slot is the row the drop would go before: the first whose middle, expanded panel
    // included, lies below the pointer. For rows of 80 at 0, 80 and 160 the middles are 40, 120
    // and 200, so y 130 gives slot 2; below the last middle it stays at the row count.
    int slot = rowCount;
    if (const auto& map = state.rowVisibility().rowVisibilityMap())
        for (const auto& entry : map->entries)
        {
            const auto top = geometry.rowTopForIndex(entry.sourceIndex);
            if (top + (geometry.rowHeight() + geometry.expandedPanelHeightForRow(entry.sourceIndex)) / 2.0 > y)
            {
                slot = entry.sourceIndex;
                break;
            }
        }
    // A group moves as a unit only when its first row is the one dragged; otherwise the block is
    // that row alone. The size test comes first because front() needs a non-empty list.
    auto block = resolveTrackGroupControlRowIndices(view->trackGroups, view->rows, f);
    std::sort(block.begin(), block.end());
    if (block.size() < 2 || block.front() != f)
        block = { f };

    std::optional<int> target;
    std::optional<double> lineY;
    // Slots from the block's first row to just after its last leave it where it is. For a block of
    // rows 1 to 3, slots 1 to 4 set no target.
    if (slot < block.front() || slot > block.back() + 1)
    {
        // A move down is counted with the dragged row taken out: row 1 dropped at slot 4 goes to
        // index 3, while slot 0 stays 0.
        const int to = slot > f ? slot - 1 : slot;
        const auto reordered = reorderRowsMovingGroupLeadAsUnit(f, view->trackGroups, view->rows, to);
        bool changed = reordered.size() != view->rows.size();
        for (std::size_t i = 0; ! changed && i < reordered.size(); ++i)
            changed = reordered[i].rowId != view->rows[i].rowId;
        // The move is tried on a copy and compared by row id, so a place that would change nothing
        // shows no line and reports no move.
        if (changed)
        {
            target = to;
            std::set<std::int64_t> movingIds;
            for (const auto m : block)
                movingIds.insert(view->rows[static_cast<std::size_t>(m)].rowId);
            // The line goes above the row that would follow the moved ones, at its present place.
            // Moving A in A, B, C, D to index 2 gives B, C, A, D, so the line is at the top of D;
            // with nothing after them it is at the bottom.
            std::size_t last = 0;
            for (std::size_t i = 0; i < reordered.size(); ++i)
                if (movingIds.contains(reordered[i].rowId))
                    last = i;
            if (last + 1 >= reordered.size())
                lineY = geometry.totalHeight();
            else
            {
                const auto nextId = reordered[last + 1].rowId;
                const auto found = std::find_if(view->rows.begin(), view->rows.end(), [nextId](const TimelineRow& r) { return r.rowId == nextId; });
                lineY = geometry.rowTopForIndex(static_cast<int>(found - view->rows.begin()));
            }
        }
    }
    dropTarget = target;
    indicatorY = lineY;
    rebuild();
}

// ---- Auto-scroll

void TimelineHeaderPress::startScrollTimer()
{
    if (scrollTimer.has_value())
        return;
    // Periodic: each turn books the next while the drag lasts.
    scrollTimer = async::Scheduler::current().postAfter(dragScrollPeriod, [this, weak = std::weak_ptr<bool>(alive)] {
        if (weak.expired() || ! *weak.lock())
            return;
        scrollTimer.reset();
        if (! lifted)
            return;
        // Booked before scrolling, so a reset that happens during the scroll finds the new timer
        // and cancels it.
        startScrollTimer();
        scrollHeaderDrag();
    });
}

void TimelineHeaderPress::scrollHeaderDrag()
{
    if (! moved || ! pointerPosition.has_value())
        return;
    const auto stack = views.stackBounds ? views.stackBounds() : std::nullopt;
    if (! stack.has_value() || ! stack->contains(*pointerPosition))
        return;
    auto& scroll = state.verticalScrollController();
    if (! scroll.isAttached())
        return;
    // In a stack from 100 to 500, a pointer above 136 scrolls up and one below 464 scrolls down,
    // 12 pixels a turn. The clamp shortens the last step: from offset 5, going up ends at 0.
    double step = 0.0;
    if (pointerPosition->y < stack->getY() + dragScrollEdge)
        step = -dragScrollStep;
    else if (pointerPosition->y > stack->getBottom() - dragScrollEdge)
        step = dragScrollStep;
    if (step == 0.0)
        return;
    const auto offset = scroll.offset();
    const auto next = std::clamp(offset + step, 0.0, scroll.maxScrollExtent());
    if (next == offset)
        return;
    scroll.jumpTo(next);
    // The rows moved under a pointer that may be still, so no move event would refresh the target.
    updateHeaderDrop(*pointerPosition);
}

// ---- Release

void TimelineHeaderPress::onPointerUp(const TimelineHeaderPointer& e)
{
    if (instrumentUiPointers.erase(e.pointer) > 0)
        return cancelAndReset();
    if (const auto fold = groupFoldPointers.find(e.pointer); fold != groupFoldPointers.end())
    {
        // Copied out before the erase, which invalidates the iterator.
        const int foldRow = fold->second;
        groupFoldPointers.erase(fold);
        return foldGroup(foldRow);
    }
    if (pointer != e.pointer)
        return;
    if (lifted)
    {
        // The release may be at another point than the last move, so the drop is found again
        // there.
        if (moved)
            updateHeaderDrop(e.global);
        // Copied because the reset clears them. The reset comes before the callback, so a row
        // change it causes meets no press in progress; permission is asked again since it may have
        // changed during the drag.
        const auto from = row;
        const auto to = dropTarget;
        cancelAndReset();
        if (from.has_value() && to.has_value() && state.allowProjectMutation())
            if (const auto* view = state.description())
                callTimelineDescription("onMoveRow", view->callbacks.onMoveRow, static_cast<std::int64_t>(*from), static_cast<std::int64_t>(*to));
        return;
    }
    if (row.has_value() && isGroupFoldHeaderHit(*row, e.local.x, e.local.y))
        return foldGroup(*row);
    const bool tap = row.has_value() && eligible && ! pressMoved && ! held;
    const auto tapped = row;
    const bool shift = shiftAtPress, control = controlAtPress;
    cancelAndReset();
    if (tap)
        applyTap(*tapped, shift, control, e.shift, e.control);
}

void TimelineHeaderPress::tapHeader(int r, bool shift, bool control)
{
    // As a pointer's press would, it takes the focus and ends any press in progress.
    if (views.requestFocus)
        views.requestFocus();
    cancelAndReset();
    applyTap(r, shift, control, shift, control);
}

void TimelineHeaderPress::pressGroupFold(int r)
{
    if (views.requestFocus)
        views.requestFocus();
    foldGroup(r);
}

void TimelineHeaderPress::foldGroup(int r)
{
    cancelAndReset();
    toggleGroupChildrenFromHeaderRow(r);
}

void TimelineHeaderPress::applyTap(int r, bool shiftAtPress, bool controlAtPress, bool shiftNow, bool controlNow)
{
    const auto* view = state.description();
    if (view == nullptr)
        return;
    if (view->rowGroupingSelectionActive)
        callTimelineDescription("onToggleRowGroupingSelection", view->callbacks.onToggleRowGroupingSelection, static_cast<std::int64_t>(r));
    else
        handleHeaderTapSelectionAndExpand(r, shiftAtPress, controlAtPress, shiftNow, controlNow);
}

void TimelineHeaderPress::onPointerCancel(int p)
{
    // Both erases must run, so they are kept apart: joined by || in one expression, the second
    // would be skipped whenever the first found a mark.
    const bool instrumentMark = instrumentUiPointers.erase(p) > 0;
    const bool foldMark = groupFoldPointers.erase(p) > 0;
    const bool marked = instrumentMark || foldMark;
    if (marked || pointer == p)
        cancelAndReset();
}

void TimelineHeaderPress::toggleGroupChildrenFromHeaderRow(int r)
{
    const auto* group = state.groupForRow(r);
    const auto* entry = state.rowVisibility().visibilityEntryForSourceRow(r);
    if (group == nullptr || entry == nullptr || ! entry->isGroupLead)
        return;
    if (const auto* view = state.description())
        callTimelineDescription("onToggleRowGroupCollapsed", view->callbacks.onToggleRowGroupCollapsed, group->id);
}

// ---- Tap

void TimelineHeaderPress::handleHeaderTapSelectionAndExpand(int r, bool shiftPressed, bool controlPressed, bool shiftNow, bool controlNow)
{
    // Shift wins over Control, and either counts if held at the press or at the release.
    const bool range = shiftPressed || shiftNow;
    const bool toggle = ! range && (controlPressed || controlNow);
    auto& ui = state.rowUi();
    // Focus and expansion are read before the branches change them; the old expansion is what
    // notifyRowExpansionChanges compares against.
    const bool wasFocused = ui.focusedRow == r;
    const auto previous = ui.expanded;
    bool reported = false;
    const bool several = state.allowsMultipleExpandedRows();
    const auto clearAutomationTab = [&ui] {
        ui.automationTabRow.reset();
        ui.automationTabTargetId.reset();
    };
    if (toggle)
    {
        state.toggleRowInSelection(r);
        reported = true;
    }
    else if (range)
    {
        state.applyRowRangeSelection(r);
        reported = true;
    }
    else if (wasFocused && ui.selectedRows.size() < 2)
    {
        // A tap on the focused row, with no other selected, toggles its panel. Closing it also
        // forgets the automation tab if that was open on this row.
        const bool open = ! ui.isExpanded(r);
        if (! open && ui.automationTabRow == r)
            clearAutomationTab();
        if (several)
        {
            if (r < ui.rowCount())
                ui.expanded[static_cast<std::size_t>(r)] = open;
        }
        else
            state.applyExclusiveRowExpansion(r, open);
    }
    else if (wasFocused)
    {
        // With several rows selected, a tap on the focused one narrows the selection to it and
        // leaves its panel as it was.
        state.selectSingleRow(r);
        reported = true;
    }
    else
    {
        // When a single row may be expanded, an automation tab held by another row goes as the
        // selection moves away.
        if (! several && ui.automationTabRow.has_value() && *ui.automationTabRow != r)
            clearAutomationTab();
        state.selectSingleRow(r);
        reported = true;
        const auto* view = state.description();
        if (view != nullptr && view->expandRowsOnTrackSelect)
        {
            if (! several)
                state.applyExclusiveRowExpansion(r, true);
            else if (r < ui.rowCount())
                ui.expanded[static_cast<std::size_t>(r)] = true;
        }
    }
    rebuild();
    if (! reported)
        if (const auto* view = state.description())
            callTimelineDescription("onRowSelected", view->callbacks.onRowSelected, static_cast<std::int64_t>(r));
    state.notifyRowExpansionChanges(previous, true);
}

// ---- One-step moves

void TimelineHeaderPress::moveHeaderRowsBy(std::vector<std::int64_t> rows, std::int64_t delta)
{
    if (! state.allowProjectMutation() || delta == 0)
        return;
    const auto* view = state.description();
    if (view == nullptr)
        return;
    const auto count = static_cast<std::int64_t>(view->rows.size());
    // Sorting and removing duplicates make front() and back() the lowest and highest rows for the
    // range test. With 8 rows, {5, 2, 2, 9} becomes {2, 5}.
    std::erase_if(rows, [count](std::int64_t r) { return r < 0 || r >= count; });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return;
    if (rows.size() == 1)
    {
        const auto to = rows.front() + delta;
        if (to >= 0 && to < count)
            callTimelineDescription("onMoveRow", view->callbacks.onMoveRow, rows.front(), to);
        return;
    }
    // All or nothing: rows 0 and 3 moved by -1 stay put, since row 0 has no place to go.
    if ((delta < 0 && rows.front() + delta < 0) || (delta > 0 && rows.back() + delta >= count))
        return;
    callTimelineDescription("onMoveRows", view->callbacks.onMoveRows, rows, delta);
}

// ---- The row list changed under a press

void TimelineHeaderPress::rowsChanged(const std::vector<TimelineRow>& previous)
{
    // The press, its fold carets and its drop all hold rows by index; after
    // a change an index may name another row, which a tap would select and
    // a hold would lift and move.
    const auto* view = state.description();
    if (view == nullptr)
        return;
    const auto carried = TimelineRowUi::carriedRowIndices(previous, view->rows);
    std::map<int, int> folds;
    // A fold whose row is gone loses its mark, so its release folds nothing.
    for (const auto& [p, r] : groupFoldPointers)
        if (const auto now = carried.find(r); now != carried.end())
            folds.emplace(p, static_cast<int>(now->second));
    groupFoldPointers = std::move(folds);
    if (! row.has_value())
        return;
    const auto now = carried.find(*row);
    if (now == carried.end())
        return cancelAndReset();
    // The lifted row's id is left as it is, so it still matches at the new index and the drag goes
    // on.
    row = static_cast<int>(now->second);
    // The drop was found on the old list; the next move, or the release,
    // finds it again on the new one.
    dropTarget.reset();
    indicatorY.reset();
}

// ---- Reset

void TimelineHeaderPress::cancelHoldTimer()
{
    if (holdTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(holdTimer, std::nullopt));
}

void TimelineHeaderPress::resetPointerState()
{
    if (scrollTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(scrollTimer, std::nullopt));
    image.reset();
    // Read before the fields are cleared, and the rebuild comes last, so the views are rebuilt
    // with no drag left to show. A reset without a lift asks for no rebuild.
    const bool wasLifted = lifted;
    pointer.reset();
    row.reset();
    pressPosition.reset();
    eligible = pressMoved = held = shiftAtPress = controlAtPress = false;
    lifted = moved = false;
    dragRowId.reset();
    dropTarget.reset();
    indicatorY.reset();
    pointerPosition.reset();
    grabOffset = {};
    stackOrigin = {};
    if (wasLifted)
        rebuild();
}

} // namespace tramelo
