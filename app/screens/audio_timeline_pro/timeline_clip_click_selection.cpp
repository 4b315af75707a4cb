// Click selection and opening of the clip gestures member: the selection
// operations, tap down and tap up, the tentative touch selection, modifier
// clicks, the paste popup of an empty press, double clicks and opening a clip.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Counted between two releases in event time, and the limit itself still pairs: releases at 1000
// and 1300 are a double click, 1000 and 1301 are two single ones.
constexpr double doubleClickMs = 300.0;
// Compared with the distance between the `position` of both releases, not their localPosition.
constexpr double doubleClickDistance = 100.0;
// A double click and the double tap of one gesture open the clip once.
constexpr double reopenGuardMs = 80.0;
} // namespace

// Clips are appended in the order they were picked, so the list is not sorted and has to be
// searched from end to end.
bool TimelineClipGestures::selectionContains(std::int64_t clip) const
{
    return std::find(selectedClipIndices.begin(), selectedClipIndices.end(), clip) != selectedClipIndices.end();
}

// The range check comes first because the index goes straight into the clip list; an index that is
// out of range answers false.
bool TimelineClipGestures::isMidiClip(std::int64_t clip) const
{
    return validClip(clip) && view().clips[static_cast<std::size_t>(clip)]->isMidi();
}

// Needs both a filled clipboard and an editor callback that accepts the row. Without either, the
// answer is no.
bool TimelineClipGestures::canPasteCopiedClipAtRow(std::int64_t row) const
{
    const auto& canPaste = view().callbacks.canPasteCopiedClipAtRow;
    if (! view().hasCopiedClips || ! canPaste)
        return false;
    // Starts as false so that a callback failing inside the guarded call counts as a refusal.
    bool fits = false;
    guardedTimelineCall("canPasteCopiedClipAtRow", [&] { fits = canPaste(row); });
    return fits;
}

// ---- Selection operations

void TimelineClipGestures::setSingleClipSelection(std::int64_t clip, std::optional<double> popupMs)
{
    // An invalid index keeps the present selection; it does not clear it.
    if (! validClip(clip))
        return;
    // Primary clip, list, stack order and popup time are all set before the change is emitted, so
    // a listener reading the selection finds them in agreement.
    primarySelectedClipIndex = clip;
    selectedClipIndices = { clip };
    setClipVisualStackSelection(selectedClipIndices, clip);
    selectedClipPopupMs = popupMs;
    emitSelectionChanged();
}

// Makes the clip primary, either alone or within the group. With { 2, 5 } selected, clip 5 and
// keepSelection set, the list stays { 2, 5 }, the primary is 5 and timeMs is ignored. Without
// keepSelection the list becomes { 5 } and timeMs becomes the popup time.
void TimelineClipGestures::setPrimaryClipSelection(std::int64_t clip, std::optional<double> timeMs, bool keepSelection)
{
    if (! keepSelection)
        return setSingleClipSelection(clip, timeMs);
    if (! validClip(clip))
        return;
    primarySelectedClipIndex = clip;
    // A clip must not be listed twice: the press code takes a size of two or more as a group, so a
    // duplicate would make one clip look like several.
    if (! selectionContains(clip))
        selectedClipIndices.push_back(clip);
    setClipVisualStackSelection(selectedClipIndices, clip);
    selectedClipPopupMs.reset();
    emitSelectionChanged();
}

void TimelineClipGestures::toggleClipInSelection(std::int64_t clip)
{
    if (! validClip(clip))
        return;
    // Picking clips by modifier replaces any automation clip selection, and no popup time survives
    // the toggle.
    with.rowUi.automationClipSelection.clear();
    clearAutomationClipMenu();
    selectedClipPopupMs.reset();
    if (const auto found = std::find(selectedClipIndices.begin(), selectedClipIndices.end(), clip); found != selectedClipIndices.end())
    {
        selectedClipIndices.erase(found);
        // The primary moves only when it is the clip taken out, and then to the highest index
        // left, not to the latest pick. From { 3, 7, 5 } with primary 7, removing 7 makes 5
        // primary, while removing 3 leaves 7.
        if (primarySelectedClipIndex == clip)
            primarySelectedClipIndex = selectedClipIndices.empty() ? -1 : *std::max_element(selectedClipIndices.begin(), selectedClipIndices.end());
    }
    else
    {
        selectedClipIndices.push_back(clip);
        primarySelectedClipIndex = clip;
    }
    // An empty list has no clip to bring to the front, so the stack order is cleared rather than
    // set.
    if (selectedClipIndices.empty())
        clearClipVisualStackOrder();
    else
        setClipVisualStackSelection(selectedClipIndices, primarySelectedClipIndex);
    emitSelectionChanged();
}

// Wider than somethingSelectedOrArmed: a popup time or a visible paste popup counts as well, and
// the region popup counts when the caller asks for it.
bool TimelineClipGestures::hasTimelineSelectionFeedback(bool includeInstrumentPrompt) const
{
    return primarySelectedClipIndex >= 0 || ! selectedClipIndices.empty() || ! with.rowUi.automationClipSelection.empty()
        || selectedClipPopupMs.has_value() || pastePopupVisible || (includeInstrumentPrompt && regionPopupVisible) || trimClipIndex.has_value()
        || stretchClipIndex.has_value() || trimArmedHandleX.has_value();
}

// Popups are left out on purpose of the test: handleTapDown uses it to decide whether an empty
// press has a selection or an armed edit to clear.
bool TimelineClipGestures::somethingSelectedOrArmed() const
{
    return primarySelectedClipIndex >= 0 || ! selectedClipIndices.empty() || ! with.rowUi.automationClipSelection.empty()
        || trimClipIndex.has_value() || stretchClipIndex.has_value() || trimArmedHandleX.has_value();
}

// ---- Popups

void TimelineClipGestures::clearPastePopup() noexcept
{
    // The popup's place and the highlighted target range go together. Once the place is gone,
    // timelineShortcutPasteTarget falls back to the selection, the focused row or the first row.
    pastePopupVisible = false;
    pastePopupRow.reset();
    pastePopupMs.reset();
    pasteTargetRow.reset();
    pasteTargetStartMs.reset();
    pasteTargetEndMs.reset();
}

void TimelineClipGestures::clearInstrumentLaneRegionPopupState() noexcept
{
    regionPopupVisible = false;
    regionPopupRow.reset();
    regionPopupMs.reset();
    regionPopupLocalPosition.reset();
    // The flag goes with the menu it belongs to. Left set, it would make onTimelineTap drop a
    // later tap.
    swallowTapAfterRegionMenu = false;
}

// Popups hold row indices, which go stale when rows are added, removed or moved. Each held index
// is translated through the old-to-new map: if row 2 is now row 3, a popup on 2 moves to 3.
void TimelineClipGestures::popupRowsChanged(const std::vector<TimelineRow>& previous)
{
    const auto carried = TimelineRowUi::carriedRowIndices(previous, view().rows);
    // Some row the popup holds went: the popup goes rather than act elsewhere.
    const auto follow = [&carried](std::optional<std::int64_t>& row) {
        // An unset row has nothing to lose, so it counts as followed.
        if (! row.has_value())
            return true;
        const auto now = carried.find(*row);
        if (now == carried.end())
            return false;
        row = now->second;
        return true;
    };
    // If the first row is lost the second is not translated, which leaves nothing half moved
    // because both are then cleared.
    if (! follow(pastePopupRow) || ! follow(pasteTargetRow))
        clearPastePopup();
    if (! follow(regionPopupRow))
        clearInstrumentLaneRegionPopupState();
}

void TimelineClipGestures::dismissPopups() noexcept
{
    clearPastePopup();
    clearInstrumentLaneRegionPopupState();
}

// Places the paste popup and, with snapping on, the range it highlights. If the segment starts at
// 1500 and the step is 500, a press at 1700 gives popup time 1500 and target 1500 to 2000. With
// snapping off the popup time is 1700 and there is no target range.
void TimelineClipGestures::setPastePopupTarget(std::int64_t row, double t)
{
    const double segmentStart = segmentStartMsForTap(t);
    const double step = quantizeIntervalMs();
    // The region popup closes first, so the two popups are not shown together.
    clearInstrumentLaneRegionPopupState();
    pastePopupRow = row;
    pastePopupMs = with.tools.snapEnabled ? segmentStart : t;
    pastePopupVisible = true;
    if (with.tools.snapEnabled)
    {
        pasteTargetRow = row;
        pasteTargetStartMs = segmentStart;
        pasteTargetEndMs = segmentStart + step;
    }
    else
    {
        // A range left from an earlier snapped press would otherwise stay highlighted beside the
        // new popup.
        pasteTargetRow.reset();
        pasteTargetStartMs.reset();
        pasteTargetEndMs.reset();
    }
}

// True means a popup target was set. Both refusals return before any state changes, so the caller
// may treat the press as untouched.
bool TimelineClipGestures::showPastePopupForEmptyTimelinePointerDown(Point p)
{
    if (! view().hasCopiedClips || gestureMode == "automation" || selectionBoxActive || ! isPencilOrStretch() || getGestureClipIndexAt(p).has_value())
        return false;
    const auto row = rowForLocalY(p.y);
    if (! row.has_value() || ! canPasteCopiedClipAtRow(*row))
        return false;
    setState([&] {
        // The old selection is dropped in the same state change that places the popup.
        if (somethingSelectedOrArmed())
        {
            resetTrimInteractionState();
            clearClipSelection();
        }
        setPastePopupTarget(*row, timeAtX(p.x));
    });
    return true;
}

// ---- Tap down

void TimelineClipGestures::handleTapDown(const ui::TapDetails& d)
{
    // With the comment tool the press does nothing here; onTimelineTap places the comment on
    // release.
    if (current == nullptr || commentToolActive())
        return;
    const Point p = d.localPosition;
    if (! allowProjectMutation())
    {
        // A read-only project: a press only selects.
        setState([&] {
            resetTrimInteractionState();
            clearPendingClipTapState();
            clearPastePopup();
            if (const auto clip = getGestureClipIndexAt(p))
                setSingleClipSelection(*clip, std::nullopt);
            else
                clearClipSelection();
        });
        return;
    }
    const auto mods = ui::heldModifiers();
    const bool additive = mods.control || mods.shift;
    const auto tool = with.tools.tool;
    // A consumed modifier click must not reach the toggle below again: toggling the same clip
    // twice in one click would undo it. The other cases leave the press to their own tool or
    // gesture.
    if (gestureMode == "automation" || tool == TimelineTool::cut || tool == TimelineTool::erase || selectionBoxActive
        || (additive && modifierClickConsumed) || trimHandleArmed() || modifierClipToggleActive)
        return;
    // An additive press that meets no clip goes on below as a plain press.
    if (additive)
        if (const auto clip = clipIndexAt(p))
        {
            setState([&] {
                resetTrimInteractionState();
                clearPendingClipTapState();
                clearPastePopup();
                modifierClipToggleActive = true;
                modifierClickConsumed = true;
                // Pays for the release of this press: onTimelineTap takes one off the count and
                // returns. If the modifier were let go before the button, that tap would otherwise
                // select the clip alone.
                ++suppressedTapCount;
                toggleClipInSelection(*clip);
            });
            return;
        }

    clearPastePopup();
    tentativeTapSelection = false;
    const auto c = getGestureClipIndexAt(p);
    // Painting on an empty spot with nothing selected has nothing to clear; the tap up does the
    // painting.
    if (tool == TimelineTool::paint && activeSelectedClipIndices().empty() && ! c.has_value())
        return;
    clearPendingAutomationClipSelection();

    if (! c.has_value())
    {
        const auto row = rowForLocalY(p.y);
        const double t = timeAtX(p.x);
        const bool canPaste = row.has_value() && canPasteCopiedClipAtRow(*row);
        // With nothing selected or armed there is no state to clear, so a state change is made
        // only to show the popup.
        if (! somethingSelectedOrArmed())
        {
            if (canPaste)
                setState([&] { setPastePopupTarget(*row, t); });
            return;
        }
        setState([&] {
            resetTrimInteractionState();
            clearClipSelection();
            if (canPaste)
                setPastePopupTarget(*row, t);
        });
        return;
    }

    const bool sel = selectionContains(*c);
    const auto rect = getClipRect(*c);
    if (! rect.has_value())
    {
        // Not laid out yet: only a proposal.
        if (sel)
            return;
        setState([&] {
            resetTrimInteractionState();
            tentativeTapSelection = true;
            tentativeTapClipIndex = *c;
            tentativeTapPopupMs.reset();
            pendingClipDragOrigin = d.globalPosition;
        });
        return;
    }
    const double t = timeAtX(p.x);
    // A press on a member of a group keeps the whole group, so that it can be dragged together.
    const bool inMulti = selectedClipIndices.size() >= 2 && sel;
    const bool onLeft = isLocalPositionInLeftTrimHandleHitbox(*rect, p);
    const bool onRight = isLocalPositionInRightTrimHandleHitbox(*rect, p);
    if (! onLeft && ! onRight)
    {
        // All four edges count as inside. The hit test may find a clip for a point outside its
        // rectangle; such a press only ends a trim.
        const bool insideBody = rect->getX() <= p.x && p.x <= rect->getRight() && rect->getY() <= p.y && p.y <= rect->getBottom();
        if (! insideBody)
            return setState([&] { resetTrimInteractionState(); });
        // A selected clip, or any clip under a desktop press, is selected now and armed for
        // dragging. Otherwise an unselected clip is only proposed: the selection waits for the tap
        // up, so a press that turns into another gesture leaves it alone. The paint tool arms the
        // drag even for a proposal.
        const bool desktopUnselected = desktopPrimaryPress && ! sel;
        const bool armDrag = desktopUnselected || tool == TimelineTool::paint || sel || inMulti;
        const bool tentative = ! desktopUnselected && ! sel;
        setState([&] {
            resetTrimInteractionState();
            clearPendingClipDrag();
            if (tentative)
            {
                tentativeTapSelection = true;
                tentativeTapClipIndex = *c;
                tentativeTapPopupMs = t;
                pendingClipDragOrigin = d.globalPosition;
            }
            else
                setPrimaryClipSelection(*c, t, inMulti);
            // A bare proposal ends here, with its origin noted but no drag armed.
            if (! armDrag)
                return;
            const auto& clip = view().clips[static_cast<std::size_t>(*c)];
            pendingClipDrag = true;
            pendingClipDragFineSlop = sel || desktopUnselected;
            dragClipIndex = *c;
            pendingClipDragOrigin = d.globalPosition;
            if (view().callbacks.clipStartMs)
                dragPreviewStartMs = view().callbacks.clipStartMs(clip);
            // The drag starts from the clip's own row with zero offsets and empty group maps, so
            // nothing of an earlier drag shifts this one.
            dragTargetRow = clip->rowIndex;
            dragDeltaMs = 0.0;
            dragRowDelta = 0;
            dragXAxisLocked = false;
            groupDragStartMsByClip.clear();
            groupDragRowByClip.clear();
        });
        return;
    }

    setState([&] {
        resetTrimInteractionState();
        // A handle works only on a clip that is already selected. On an unselected one the press
        // proposes the clip and arms no trim.
        tentativeTapSelection = ! sel;
        if (! sel)
        {
            tentativeTapClipIndex = *c;
            tentativeTapPopupMs = t;
            pendingClipDragOrigin = d.globalPosition;
            return;
        }
        // A group keeps its members and loses the popup time; a lone clip gets the popup at the
        // press.
        if (selectedClipIndices.size() > 1)
            setPrimaryClipSelection(*c, t, true);
        else
            setSingleClipSelection(*c, t);
        // Armed only: the trim itself begins with the scale gesture.
        trimClipIndex = *c;
        // Holds the x of the clip's edge, while trimOriginPointerX holds the pointer's. For a clip
        // from 100 to 300 pressed at 296 on the right handle they are 300 and 296. Where both
        // handles overlap, the left one wins.
        trimArmedHandleX = onLeft ? rect->getX() : rect->getRight();
        trimOriginPointerX = p.x;
        // The same press must not also grow a selection box.
        clearPendingSelectionBox();
        clearSelectionBoxGestureState();
    });
}

// Ends a pending additive box that never became a box, treating it as a modifier click. The clip
// is looked up where the press began, not where it was released.
void TimelineClipGestures::commitPendingModifierClipClick()
{
    // Copied out before clearPendingSelectionBox ends the pending box they describe.
    const auto origin = pendingSelectionBoxOrigin;
    const bool additive = pendingSelectionBoxAdditive;
    const bool consumed = modifierClickConsumed;
    clearPendingSelectionBox();
    // Counted before the early return, so the tap that follows is swallowed whether or not a clip
    // is toggled.
    ++suppressedTapCount;
    if (! additive || ! origin.has_value() || consumed)
        return;
    if (const auto clip = clipIndexAt(*origin))
    {
        resetTrimInteractionState();
        clearPastePopup();
        toggleClipInSelection(*clip);
    }
    modifierClickConsumed = true;
}

// Turns the clip proposed by handleTapDown into the real selection. It answers true whenever there
// was a proposal, even if its clip is no longer valid and nothing gets selected.
bool TimelineClipGestures::commitTentativeTapSelectionIfNeeded()
{
    if (! tentativeTapSelection)
        return false;
    // Must be read before the restore call, which resets both.
    const auto clip = tentativeTapClipIndex;
    const auto popupMs = tentativeTapPopupMs;
    restoreTentativeClipSelectionIfNeeded();
    clearPendingClipDrag();
    dragClipIndex.reset();
    pendingClipDragOrigin.reset();
    if (clip.has_value() && validClip(*clip))
        setSingleClipSelection(*clip, popupMs);
    dismissPopups();
    return true;
}

// The proposal never touched the selection, so dropping it is all the restoring that is needed.
void TimelineClipGestures::restoreTentativeClipSelectionIfNeeded() noexcept
{
    tentativeTapSelection = false;
    tentativeTapClipIndex.reset();
    tentativeTapPopupMs.reset();
}

// ---- Tap up

void TimelineClipGestures::onTimelineTap(const ui::TapDetails& d)
{
    if (current == nullptr)
        return;
    const Point p = d.localPosition;
    if (commentToolActive())
    {
        // Armed once per press: a tap with no armed press before it places nothing.
        if (! commentTapArmed)
            return;
        commentTapArmed = false;
        // A tap left of the start counts as time zero.
        double t = std::max(0.0, timeAtX(p.x));
        const auto clip = clipIndexAt(p);
        const double snapped = quantizeMs(t);
        if (with.tools.snapEnabled)
        {
            if (! clip.has_value())
                t = snapped;
            else if (const auto& c = view().clips[static_cast<std::size_t>(*clip)]; view().callbacks.clipStartMs && view().callbacks.clipTimelineDurationMs)
            {
                const double start = view().callbacks.clipStartMs(c);
                // On a clip, the snapped time is used only if it still lies on that clip, ends
                // included. For a clip from 1000 to 1400 tapped at 1350, a snap to 1500 is refused
                // and 1350 stays; a snap to 1000 would be taken.
                if (start <= snapped && snapped <= start + view().callbacks.clipTimelineDurationMs(c))
                    t = snapped;
            }
        }
        const auto row = rowForLocalY(p.y);
        // The time goes out multiplied by 1000 and rounded, so 1350.25 ms is passed as 1350250.
        callTimelineDescription("onPlaceComment", view().callbacks.onPlaceComment, static_cast<std::int64_t>(std::llround(t * 1000.0)),
                                clip.has_value() ? std::optional<std::int64_t>(*clip) : std::nullopt,
                                row.has_value() ? std::optional<std::int64_t>(*row) : std::nullopt, true);
        return;
    }

    desktopPrimaryPointer.reset();
    // Each count stands for one click already handled on its press. The tap uses it up and frees
    // the next modifier click.
    if (suppressedTapCount > 0)
    {
        --suppressedTapCount;
        modifierClickConsumed = false;
        return;
    }
    const auto mods = ui::heldModifiers();
    // A modifier tap has done its work elsewhere; going on would reduce the group to one clip.
    if (mods.control || mods.shift)
    {
        modifierClickConsumed = false;
        return;
    }
    // Each flag swallows one tap and is cleared by reading it. When the first is set, the second
    // is not read and keeps its value.
    if (std::exchange(swallowTapAfterTentativeCommit, false) || std::exchange(swallowTapAfterRegionMenu, false))
        return;
    // The press armed a drag that never began, so the release disarms it.
    if (pendingClipDrag)
        setState([&] { clearPendingClipTapState(); });
    const auto tool = with.tools.tool;
    if (gestureMode == "automation" || tool == TimelineTool::cut)
        return;

    const double t = timeAtX(p.x);
    if (tool == TimelineTool::paint)
    {
        if (std::exchange(paintTapConsumed, false))
            return setState([&] { dismissPopups(); });
        // A paint tap does one thing: select the clip hit, else clear the selection, else paint,
        // else show the hint. Painting next to a selected clip therefore takes two taps, the first
        // of which only clears.
        if (const auto clip = getGestureClipIndexAt(p))
            setState([&] {
                setSingleClipSelection(*clip, t);
                dismissPopups();
            });
        else if (! activeSelectedClipIndices().empty())
            setState([&] {
                clearClipSelection();
                dismissPopups();
                trimClipIndex.reset();
                trimArmedHandleX.reset();
                stretchClipIndex.reset();
                stretchOriginLengthMs.reset();
                stretchOriginStartMs.reset();
                stretchOriginPointerX.reset();
                stretchLiveLengthMs.reset();
            });
        else if (hasPasteClipboard())
            tryPaintAt(p);
        else
            showPaintClipboardHint();
        return;
    }
    if (tool == TimelineTool::erase)
        return;

    // Touch selection takes effect here, on release.
    if (tentativeTapSelection)
        return setState([&] { commitTentativeTapSelectionIfNeeded(); });
    if (gestureMode == "drag")
    {
        setState([&] {
            // The clip and the slop test are taken first, because the lines below reset what they
            // read.
            const auto clip = dragClipIndex;
            const bool withinSlop = pendingClipDragOrigin.has_value() && ! pendingClipDragExceededSlop(d.globalPosition);
            gestureMode.clear();
            dragClipIndex.reset();
            clearPendingClipDrag();
            gestureActive = false;
            groupDragStartMsByClip.clear();
            groupDragRowByClip.clear();
            resetTrimInteractionState();
            // A drag that stayed within the slop counts as a click and selects its clip. One that
            // went further leaves the selection as it is.
            if (withinSlop && clip.has_value() && validClip(*clip))
            {
                const bool keep = selectedClipIndices.size() > 1 && selectionContains(*clip);
                setPrimaryClipSelection(*clip, keep ? std::nullopt : std::optional<double>(t), keep);
            }
        });
        return;
    }
    const auto row = rowForLocalY(p.y);
    // Outside the rows a tap changes nothing, not even the selection.
    if (! row.has_value())
        return;
    const auto clip = getGestureClipIndexAt(p);
    setState([&] {
        resetTrimInteractionState();
        if (! clip.has_value())
        {
            clearClipSelection();
            if (canPasteCopiedClipAtRow(*row))
                setPastePopupTarget(*row, t);
            else
                dismissPopups();
            return;
        }
        // A tap on a member of a group only makes it primary; a tap on any other clip reduces the
        // selection to that clip.
        const bool keep = selectedClipIndices.size() >= 2 && selectionContains(*clip);
        setPrimaryClipSelection(*clip, keep ? std::nullopt : std::optional<double>(t), keep);
        dismissPopups();
    });
}

// ---- Double clicks and opening

void TimelineClipGestures::maybeOpenDesktopClipFromDoubleClick(const ui::PointerEvent& up)
{
    const auto tool = with.tools.tool;
    if (tool == TimelineTool::cut || tool == TimelineTool::paint || tool == TimelineTool::erase)
        return;
    // A trim or stretch ends with this release too: taken for a second click,
    // it would open the clip and drop the edit before its commit.
    const bool dragged = gestureMode == "drag" || gestureMode.starts_with("trim-") || gestureMode.starts_with("stretch-");
    const auto clip = dragged ? std::nullopt : getGestureClipIndexAt(up.localPosition);
    if (! clip.has_value())
    {
        // A drag or a release on empty ground breaks the pair, so the next click counts as a first
        // one.
        lastClipClickTime.reset();
        return;
    }
    const bool isDouble = lastClipClickTime.has_value() && lastClipClickIndex == *clip && up.timeMs - *lastClipClickTime <= doubleClickMs
                       && lastClipClickPosition.has_value() && up.position.getDistanceFrom(*lastClipClickPosition) <= doubleClickDistance;
    // Every click on a clip becomes the first of a possible next pair. Releases at 0, 400 and 600
    // open the clip on the third, since 0 to 400 is too long but 400 to 600 is not.
    lastClipClickTime = up.timeMs;
    lastClipClickIndex = *clip;
    lastClipClickPosition = up.position;
    if (! isDouble)
        return;
    // Forgotten after a match, so a third quick click does not pair with the second.
    lastClipClickTime.reset();
    openDesktopClipFromDoubleTap(up.localPosition);
}

void TimelineClipGestures::onTimelineDoubleTapDown(const ui::TapDetails& d)
{
    if (current != nullptr && ! commentToolActive())
        openDesktopClipFromDoubleTap(d.localPosition);
}

// True means the clip was opened now or just before by the other route; false means there was no
// clip or the tool does not open clips.
bool TimelineClipGestures::openDesktopClipFromDoubleTap(Point p)
{
    const auto tool = with.tools.tool;
    if (current == nullptr || tool == TimelineTool::cut || tool == TimelineTool::paint || tool == TimelineTool::erase)
        return false;
    const auto clip = getGestureClipIndexAt(p);
    if (! clip.has_value() || ! validClip(*clip))
        return false;
    // After an opening at event time 1000, a second request for the same clip at 1050 is answered
    // without opening it; at 1080 it opens again.
    if (lastClipOpenIndex == *clip && lastClipOpenTime.has_value() && lastEventMs - *lastClipOpenTime < reopenGuardMs)
        return true;
    lastClipOpenIndex = *clip;
    lastClipOpenTime = lastEventMs;
    const bool midi = isMidiClip(*clip);
    // The press that led here is dropped completely, with its drag, trim and selection, before the
    // editor is called, so no gesture goes on behind what opens.
    setState([&] {
        clearPendingClipTapState();
        gestureMode.clear();
        gestureActive = false;
        groupDragStartMsByClip.clear();
        groupDragRowByClip.clear();
        resetTrimInteractionState();
        clearClipSelection();
    });
    if (midi)
        callTimelineDescription("onOpenMidiClipEditor", view().callbacks.onOpenMidiClipEditor, static_cast<std::int64_t>(*clip), std::int64_t { 0 });
    else
        callTimelineDescription("onOpenClipOptions", view().callbacks.onOpenClipOptions, static_cast<std::int64_t>(*clip));
    return true;
}

} // namespace tramelo
