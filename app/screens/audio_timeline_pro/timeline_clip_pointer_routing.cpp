// The pointer routing of the clip gestures member: the gesture hit test with
// the trim handles of selected clips, the canvas's pointer events, the scale
// gesture's routing, the second finger's selection snapshot and the dead zone.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/core/debug_log.h"
#include "app/core/start_without_waiting.h"
#include "app/screens/audio_timeline_pro/timeline_comments_control.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <algorithm>
#include <exception>
#include <string>

namespace tramelo
{
namespace
{
// Asks for the primary button alone, while isDesktopSecondary asks whether its button is among
// those held. With both down, the press therefore counts as secondary.
bool isDesktopPrimary(const ui::PointerEvent& e) noexcept
{
    return e.kind == ui::PointerKind::mouse && e.buttons == ui::pointer_buttons::primary;
}

bool isDesktopSecondary(const ui::PointerEvent& e) noexcept
{
    return e.kind == ui::PointerKind::mouse && (e.buttons & ui::pointer_buttons::secondary) != 0;
}

bool insideInclusive(double x, double y, double left, double top, double right, double bottom) noexcept
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

ui::TapDetails tapAt(const ui::PointerEvent& e) { return { e.position, e.localPosition, e.kind }; }
} // namespace

// Only the outermost batch rebuilds, and only if something changed while it ran. An inner one
// returns before it touches the flag, so its changes are left to the outer one. The flag is
// cleared before the rebuild, so a failure does not carry over to the next event.
TimelineClipGestures::EventBatch::~EventBatch()
{
    gestures.batching = outer;
    if (outer || ! std::exchange(gestures.changedInBatch, false))
        return;
    // An exception leaving a destructor would end the program, so a failed rebuild is logged here.
    try
    {
        gestures.with.host.rebuildTimeline();
    }
    catch (const std::exception& e)
    {
        debugPrint(std::string("[AudioCanvasTimeline] rebuild after a pointer event failed: ") + e.what());
    }
}

// Inside a batch a change is only noted, so an event that changes state several times costs one
// rebuild. Outside one it rebuilds at once.
void TimelineClipGestures::stateChanged()
{
    if (batching)
        changedInBatch = true;
    else
        with.host.rebuildTimeline();
}

double TimelineClipGestures::timeAtX(double x) const { return with.viewport.timeForX(x); }

bool TimelineClipGestures::isPencilOrStretch() const noexcept
{
    return with.tools.tool == TimelineTool::pencil || with.tools.tool == TimelineTool::stretch;
}

// The null test of the view has to come before view() is used.
bool TimelineClipGestures::commentToolActive() const
{
    return with.tools.tool == TimelineTool::comment && current != nullptr && view().commentsController != nullptr
        && view().commentsController->isEnabled();
}

// The handlers capture this object by pointer, so they must not be called after it is gone.
ui::CanvasGestureHandlers TimelineClipGestures::gestureHandlers()
{
    ui::CanvasGestureHandlers h;
    h.onPointerDown = [this](const ui::PointerEvent& e) { onTimelinePointerDown(e); };
    h.onPointerMove = [this](const ui::PointerEvent& e) { onTimelinePointerMove(e); };
    h.onPointerUp = [this](const ui::PointerEvent& e) { onTimelinePointerUp(e); };
    h.onPointerCancel = [this](const ui::PointerEvent& e) { onTimelinePointerCancel(e); };
    h.onPointerHover = [this](const ui::PointerEvent& e) { onTimelinePointerHover(e); };
    h.onTapDown = [this](const ui::TapDetails& d) { handleTapDown(d); };
    h.onTapUp = [this](const ui::TapDetails& d) { onTimelineTap(d); };
    h.onDoubleTapDown = [this](const ui::TapDetails& d) { onTimelineDoubleTapDown(d); };
    h.onScaleStart = [this](const ui::ScaleStartDetails& d) { onScaleStart(d); };
    h.onScaleUpdate = [this](const ui::ScaleUpdateDetails& d) { onScaleUpdate(d); };
    h.onScaleEnd = [this](const ui::ScaleEndDetails& d) { onScaleEnd(d); };
    // A handle held and let go without moving is a trim (or stretch) that
    // ends where it began, committed as one.
    h.stillPressIsScale = [this](const ui::TapDetails&) { return trimHandleArmed() && ! gestureActive; };
    return h;
}

// ---- Hit testing with handles

bool TimelineClipGestures::isLocalPositionInRightTrimHandleHitbox(const Rect& r, Point p) const
{
    // The hit box lies outside the clip, past a 6 pixel gap. A clip with its right edge at 200,
    // top at 40 and height 50 gets x from 206 to 232 and y from 35 to 95.
    const double handleTop = r.getY() + 5.0;
    // Keeps the handle at least one pixel high for clips of 10 pixels or less.
    const double handleHeight = std::max(1.0, r.getHeight() - 10.0);
    return insideInclusive(p.x, p.y, r.getRight() + 6.0, handleTop - 10.0, r.getRight() + 32.0, handleTop + handleHeight + 10.0);
}

// The same box mirrored: from 32 to 6 pixels left of the clip. It can lie over the clip before it,
// which is why the hit test asks for handles first.
bool TimelineClipGestures::isLocalPositionInLeftTrimHandleHitbox(const Rect& r, Point p) const
{
    const double handleTop = r.getY() + 5.0;
    const double handleHeight = std::max(1.0, r.getHeight() - 10.0);
    return insideInclusive(p.x, p.y, r.getX() - 32.0, handleTop - 10.0, r.getX() - 6.0, handleTop + handleHeight + 10.0);
}

// Used where a press may take hold of a handle; clipIndexAt is the variant that sees bodies only.
std::optional<int> TimelineClipGestures::getGestureClipIndexAt(Point p) { return getClipIndexAtInternal(p, true); }

// Finds the row, then tries the handles of selected clips if asked, then the clips the row's index
// gives for this time, topmost first. The handle pass reads the clips as they are now and needs no
// index.
std::optional<int> TimelineClipGestures::getClipIndexAtInternal(Point p, bool includeTrimHandleHitbox)
{
    if (current == nullptr || view().rows.empty())
        return std::nullopt;
    const auto row = rowForLocalY(p.y);
    // rowForLocalY also answers for a row's expanded panel, where there are no clips to hit.
    if (! row.has_value() || ! isLocalYInMainTrackLane(*row, p.y))
        return std::nullopt;
    const auto onHandle = [&](std::int64_t clip) {
        const auto rect = getClipRect(clip);
        return rect.has_value() && (isLocalPositionInLeftTrimHandleHitbox(*rect, p) || isLocalPositionInRightTrimHandleHitbox(*rect, p));
    };
    // Handles of selected clips win over the bodies of their neighbours.
    if (includeTrimHandleHitbox)
        for (const auto i : selectedClipIndices)
            if (validClip(i) && view().clips[static_cast<std::size_t>(i)]->rowIndex == *row && onHandle(i))
                return static_cast<int>(i);

    // Must come before the row index is asked for, and the pointer taken below is used before
    // anything can update it again.
    ensureClipSpatialIndex();
    const double t = timeAtX(p.x);
    const auto* rowIndex = index.rowIndex(*row);
    if (rowIndex == nullptr)
        return std::nullopt;
    const auto& callbacks = view().callbacks;
    // The candidates come topmost first, so the first one that really holds the point wins.
    for (const auto candidate : clipHitTestOrder(rowIndex->indicesAt(t)))
    {
        // The index may hold the layout from before a trim; the clip as it is now decides.
        if (! validClip(candidate))
            continue;
        const auto& clip = view().clips[static_cast<std::size_t>(candidate)];
        if (clip->rowIndex != *row || ! callbacks.clipStartMs || ! callbacks.clipTimelineDurationMs)
            continue;
        const double start = callbacks.clipStartMs(clip);
        if (start <= t && t <= start + callbacks.clipTimelineDurationMs(clip))
            return candidate;
        // Reached when the clip as it is now no longer covers the time. Also asks about the
        // primary clip, which the handle pass above does not look at by itself.
        if (includeTrimHandleHitbox && (candidate == primarySelectedClipIndex || selectionContains(candidate)) && onHandle(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<int> TimelineClipGestures::clipIndexAt(Point p) { return getClipIndexAtInternal(p, false); }

// The dead zone is the strip of a row left of time zero, seen when the view is scrolled before it.
// At -500 ms and 0.1 pixels per ms zero stands at x = 50, so the strip runs from x = 6 to 48 and
// from 8 to 36 pixels below the row's top.
std::optional<int> TimelineClipGestures::deadZoneRowAtLocalPosition(Point p) const
{
    if (current == nullptr || view().rows.empty())
        return std::nullopt;
    const double x0 = (0.0 - with.viewport.scrollOffsetMs()) * with.viewport.pixelsPerMs();
    // Written as a negation so that NaN is turned away too; the same goes for the width below.
    if (! (x0 > 12.0))
        return std::nullopt;
    const double viewportWidth = TimelineViewport::viewportWidthForTimelineWidth(with.host.timelineWidgetWidth(), view().headerWidth);
    // Ends the strip short of time zero and, when zero is beyond the right edge, short of the
    // viewport's width.
    const double w = std::min(x0 - 8.0, viewportWidth - 8.0);
    if (! (w > 0.0))
        return std::nullopt;
    const auto row = rowForLocalY(p.y);
    if (! row.has_value())
        return std::nullopt;
    const double top = with.geometry.rowTopForIndex(*row);
    if (insideInclusive(p.x, p.y, 6.0, top + 8.0, 6.0 + w, top + 36.0))
        return row;
    return std::nullopt;
}

void TimelineClipGestures::cancelDeadZoneHold() noexcept
{
    deadZonePointer.reset();
    deadZoneRow.reset();
    deadZonePressPosition.reset();
    deadZoneMoved = false;
}

void TimelineClipGestures::endDeadZoneHoldFor(int pointer) noexcept
{
    // An empty deadZonePointer equals no pointer, and another finger's release leaves the hold
    // alone.
    if (deadZonePointer == pointer)
        cancelDeadZoneHold();
}

// ---- Selection snapshot

void TimelineClipGestures::captureGestureSelectionSnapshot()
{
    // The values are given by position, so their order must match the fields of the snapshot type.
    // A new field also has to be put back in restoreGestureSelectionSnapshot.
    gestureSelectionSnapshot = TimelineGestureSelectionSnapshot { primarySelectedClipIndex, selectedClipIndices, selectedClipPopupMs,
                                                                  trimClipIndex,          trimArmedHandleX,    stretchClipIndex,
                                                                  with.rowUi.automationClipSelection,      pastePopupVisible,
                                                                  pastePopupRow,          pastePopupMs,        pasteTargetRow,
                                                                  pasteTargetStartMs,     pasteTargetEndMs };
}

void TimelineClipGestures::restoreGestureSelectionSnapshot()
{
    // There must be a snapshot: it is dereferenced unchecked, and the caller tests for it.
    const auto& s = *gestureSelectionSnapshot;
    primarySelectedClipIndex = s.primarySelectedClipIndex;
    selectedClipIndices = s.selectedClipIndices;
    selectedClipPopupMs = s.selectedClipPopupMs;
    trimClipIndex = s.trimClipIndex;
    trimArmedHandleX = s.trimArmedHandleX;
    stretchClipIndex = s.stretchClipIndex;
    with.rowUi.automationClipSelection = s.selectedAutomationClips;
    pastePopupVisible = s.pastePopupVisible;
    pastePopupRow = s.pastePopupRow;
    pastePopupMs = s.pastePopupMs;
    pasteTargetRow = s.pasteTargetRow;
    pasteTargetStartMs = s.pasteTargetStartMs;
    pasteTargetEndMs = s.pasteTargetEndMs;
    clearAutomationClipMenu();
    // Comes after all fields are back, so neither the settling nor the listeners see a selection
    // that is half old and half new.
    settleSelection();
    emitSelectionChanged();
}

// ---- Tool actions at a point

void TimelineClipGestures::updateCutPreviewAtLocal(Point p)
{
    // Under any other tool there is no clip, so a preview left from the cut tool is cleared on
    // this path too.
    const auto clip = with.tools.tool == TimelineTool::cut ? clipIndexAt(p) : std::nullopt;
    if (! clip.has_value())
        return clearCutPreview();
    // A clip can be hit up to its edges, but the preview never points before time zero.
    const double pointerMs = std::max(0.0, timeAtX(p.x));
    const double cutMs = resolvedCutMsForClip(*clip, pointerMs);
    constexpr double unchanged = 0.0001;
    // Both the pointer's time and the resolved cut have to stay put for the update to be skipped;
    // the cut alone can stand still while the pointer moves.
    if (cutPreviewClipIndex == *clip && cutPreviewPointerMs.has_value() && cutPreviewCutMs.has_value()
        && std::abs(*cutPreviewPointerMs - pointerMs) < unchanged && std::abs(*cutPreviewCutMs - cutMs) < unchanged)
        return;
    setState([&] {
        cutPreviewClipIndex = *clip;
        cutPreviewPointerMs = pointerMs;
        cutPreviewCutMs = cutMs;
    });
}

void TimelineClipGestures::clearCutPreview()
{
    // Called on many moves and releases with no preview up; returning here spares a rebuild each
    // time.
    if (! cutPreviewClipIndex.has_value() && ! cutPreviewPointerMs.has_value() && ! cutPreviewCutMs.has_value())
        return;
    setState([&] {
        cutPreviewClipIndex.reset();
        cutPreviewPointerMs.reset();
        cutPreviewCutMs.reset();
        resetTrimInteractionState();
    });
}

// Called for the press and for each move of a delete stroke. The deletion is started and not
// waited for, so a clip can still be in the list when the next move hits it; the stroke's own list
// keeps it from being deleted twice.
void TimelineClipGestures::deleteClipAtLocal(Point p)
{
    if (! allowProjectMutation())
        return;
    const auto clip = clipIndexAt(p);
    if (! clip.has_value())
        return;
    // By identity: the indices of the clips left shift after each deletion.
    const auto& object = view().clips[static_cast<std::size_t>(*clip)];
    if (std::any_of(deleteStrokeDeletedClips.begin(), deleteStrokeDeletedClips.end(), [&](const EditorClip& c) { return c.get() == object.get(); }))
        return;
    // Noted before the call, so a deletion that fails is not tried again by every further move of
    // the stroke.
    deleteStrokeDeletedClips.push_back(object);
    if (const auto& onDelete = view().callbacks.onDeleteClip)
        guardedTimelineCall("onDeleteClip", [&] { startWithoutWaiting(onDelete(*clip), "[AudioCanvasTimeline] onDeleteClip"); });
}

// ---- Pointer events

void TimelineClipGestures::onTimelinePointerDown(const ui::PointerEvent& e)
{
    // The press is offered in a fixed order: comment tool, secondary button, Control box,
    // three-finger box, paste popup, plain selection box, and at last the tool itself. Whoever
    // takes it returns, so a later claimant may rely on the earlier ones having declined.
    lastEventMs = e.timeMs;
    const Point p = e.localPosition;
    if (current == nullptr)
        return;
    if (auto* comments = view().commentsController)
        guardedTimelineCall("dismissDraft", [&] { comments->dismissDraft(); });
    if (! commentToolActive())
        with.host.requestTimelineFocus();

    // A tap-up belongs to its own press: what an earlier press left to
    // swallow (a box or a drag, which end without a tap-up) is stale now.
    if (activePointers.empty())
    {
        suppressedTapCount = 0;
        pressEndedByEditor = false;
    }
    activePointers.insert(e.pointer);
    const bool commenting = commentToolActive();
    // Only a lone finger can place a comment: a second one disarms the tap, and so does the start
    // of a scale gesture.
    commentTapArmed = commenting && activePointers.size() == 1;
    lastPointerDownLocalPosition = p;
    lastPointerDownPointer = e.pointer;
    // A secondary press deletes, auditions or opens a menu under any tool; its release cuts nothing.
    if (with.tools.tool == TimelineTool::cut && ! isDesktopSecondary(e))
        cutPressPointers.insert(e.pointer);
    else
        cutPressPointers.erase(e.pointer);
    // The pointer is already counted above, so a pinch still works under the comment tool, but
    // nothing below may touch the selection.
    if (commenting)
        return;

    const bool primary = isDesktopPrimary(e);
    desktopPrimaryPress = primary;
    if (primary)
        desktopPrimaryPointer = e.pointer;

    if (isDesktopSecondary(e))
    {
        desktopSecondaryPointer = e.pointer;
        // Alt turns the secondary press into a loop preview, so it has to be asked before the
        // press may delete.
        if (ui::heldModifiers().alt)
            return startClipLoopPreviewAtLocal(e.pointer, p);
        if (canShowInstrumentLaneRegionMenuAt(p))
            return showInstrumentLaneRegionMenuAt(p);
        // The stroke is tied to this pointer: its moves go on deleting and its release ends the
        // stroke, whatever tool is chosen.
        deleteStrokeActive = true;
        deleteStrokePointer = e.pointer;
        deleteStrokeDeletedClips.clear();
        deleteClipAtLocal(p);
        return;
    }

    const auto mods = ui::heldModifiers();
    // Control on empty canvas begins an additive box at once. On a clip the box is only armed,
    // because a release without a drag means a click that toggles that clip.
    if (primary && mods.control && canStartSelectionBoxAt(p, true))
    {
        if (! clipIndexAt(p).has_value())
        {
            clearPendingSelectionBox();
            setState([&] { beginSelectionBoxAt(p, true); });
        }
        else
            armPendingSelectionBox(e.pointer, true, p);
        return;
    }
    if (primary && tryBeginDesktopThreeFingerSelectionBox(p))
        return;
    // Held modifiers mean something else by the press, so the popup is offered for a plain one
    // only.
    if (primary && ! mods.control && ! mods.alt && ! mods.shift && showPastePopupForEmptyTimelinePointerDown(p))
        return;
    if (primary && canStartSelectionBoxAt(p, false))
    {
        // Takes the setState path only when there is something shown to clear, so an ordinary
        // press causes no rebuild.
        if (hasTimelineSelectionFeedback())
            setState([&] {
                clearTimelineSelectionFeedback();
                armPendingSelectionBox(e.pointer, false, p);
            });
        else
            armPendingSelectionBox(e.pointer, false, p);
        return;
    }

    // Taken before the tap-down handling below can change the selection, so that a second finger
    // can undo what the first one did.
    if (activePointers.size() == 1)
        captureGestureSelectionSnapshot();
    if (activePointers.size() >= 2)
    {
        // A pinch or two-finger pan leaves the selection as it was before the first finger.
        cancelDeadZoneHold();
        setState([&] {
            if (gestureSelectionSnapshot.has_value())
                restoreGestureSelectionSnapshot();
            desktopPrimaryPointer.reset();
            clearPendingSelectionBox();
            clearSelectionBoxGestureState();
            clearPendingClipTapState();
            clearPendingAutomationClipSelection();
            clearAutomationClipMenu();
            // A clip drag gives way to the second finger; other modes are left for the scale
            // handlers to settle.
            if (gestureMode == "drag")
            {
                gestureMode.clear();
                gestureActive = false;
            }
        });
        // Used up by the second finger. A third one finds no snapshot and restores nothing.
        gestureSelectionSnapshot.reset();
    }

    // Any touch or pen press qualifies, but a mouse press only with the primary button alone.
    const bool tapDownEligible = e.kind != ui::PointerKind::mouse || e.buttons == ui::pointer_buttons::primary;
    if (tapDownEligible && activePointers.size() == 1)
    {
        if (with.tools.tool == TimelineTool::paint)
        {
            paintTapConsumed = false;
            // On a clip or its handle the press is a tap-down and returns here, so no paint stroke
            // starts on it.
            if (getGestureClipIndexAt(p).has_value())
                return handleTapDown(tapAt(e));
        }
        else if (isPencilOrStretch())
            handleTapDown(tapAt(e));
    }

    switch (with.tools.tool)
    {
        case TimelineTool::cut: updateCutPreviewAtLocal(p); break;
        case TimelineTool::paint:
            if (! getGestureClipIndexAt(p).has_value() && hasTimelineSelectionFeedback())
                setState([&] { clearTimelineSelectionFeedback(); });
            // The stroke starts with the press, not with the first movement, so a click without a
            // drag paints as well. onScaleStart finds it running and lets it go on.
            setState([&] {
                gestureActive = true;
                gestureMode = "paint";
                resetPaintStrokeState();
                startPaintStroke(p);
            });
            break;
        case TimelineTool::erase:
            // No pointer is set for this stroke, unlike the one of the secondary button. Moves
            // extend it through the erase branch of the move handler, and the release ends it
            // through the tool check there.
            deleteStrokeActive = true;
            deleteStrokeDeletedClips.clear();
            deleteClipAtLocal(p);
            break;
        case TimelineTool::pencil:
        case TimelineTool::stretch:
        case TimelineTool::comment: break;
    }
}

void TimelineClipGestures::onTimelinePointerMove(const ui::PointerEvent& e)
{
    lastEventMs = e.timeMs;
    const Point p = e.localPosition;
    if (current == nullptr || commentToolActive())
        return;
    // Moving is final: once the pointer strays more than 4 pixels or leaves the strip or its row,
    // coming back does not make it a hold again.
    if (deadZonePointer == e.pointer && ! deadZoneMoved)
    {
        const auto row = deadZoneRowAtLocalPosition(p);
        const bool stillHeld = row.has_value() && row == deadZoneRow && deadZonePressPosition.has_value()
                            && e.position.getDistanceFrom(*deadZonePressPosition) <= 4.0;
        if (! stillHeld)
            deadZoneMoved = true;
    }
    // A loop preview takes its pointer's moves whole, before strokes and boxes can see them.
    if (loopPreviewPointer == e.pointer)
        return seekClipLoopPreviewAtLocal(e);
    const bool shown = overShownCanvas(e);
    if (deleteStrokeActive && deleteStrokePointer == e.pointer)
    {
        // Off the canvas nothing is deleted, but the stroke stays alive and goes on when the
        // pointer returns.
        if (shown)
            deleteClipAtLocal(p);
        return;
    }
    // Comes before the active box below: a press that is still pending has no box to update yet.
    if (pendingSelectionBoxPointer == e.pointer && pendingSelectionBoxOrigin.has_value())
    {
        promotePendingSelectionBox(p);
        return;
    }
    // The marquee can be recognized in the middle of a press. The box then starts from where the
    // pointer went down, not from where it is now.
    if (! selectionBoxActive && lastPointerDownPointer == e.pointer && isDesktopThreeFingerMarquee()
        && tryBeginDesktopThreeFingerSelectionBox(p, lastPointerDownLocalPosition))
        return;
    if (selectionBoxActive && selectionBoxOrigin.has_value())
        return setState([&] { updateSelectionBoxAt(p); });
    // Off the canvas the preview is taken away, matching the release there, which makes no cut.
    if (with.tools.tool == TimelineTool::cut && shown)
        updateCutPreviewAtLocal(p);
    else if (with.tools.tool == TimelineTool::cut)
        clearCutPreview();
    else if (with.tools.tool == TimelineTool::erase && deleteStrokeActive && shown)
        deleteClipAtLocal(p);
}

// Shared by release and cancel. Both call it before they test activePointers.empty(), which is how
// they know that the last finger has gone.
void TimelineClipGestures::releasePointer(const ui::PointerEvent& e) noexcept
{
    lastEventMs = e.timeMs;
    endDeadZoneHoldFor(e.pointer);
    activePointers.erase(e.pointer);
    desktopPrimaryPress = false;
    if (desktopSecondaryPointer == e.pointer)
        desktopSecondaryPointer.reset();
    if (lastPointerDownPointer == e.pointer)
    {
        lastPointerDownLocalPosition.reset();
        lastPointerDownPointer.reset();
    }
}

void TimelineClipGestures::onTimelinePointerUp(const ui::PointerEvent& e)
{
    const Point p = e.localPosition;
    // Reads and clears the mark in one step, ahead of the early returns, so a pointer id used
    // again later does not inherit it.
    const bool pressedToCut = cutPressPointers.erase(e.pointer) > 0;
    releasePointer(e);
    if (current == nullptr || commentToolActive())
        return;

    // The press already toggled its clip, so the release must do nothing more to the selection.
    // Clearing the flag first keeps it from reaching the next press.
    if (modifierClipToggleActive)
    {
        modifierClipToggleActive = false;
        if (pendingSelectionBoxPointer == e.pointer)
        {
            clearPendingSelectionBox();
            // The tap-up that follows this release is to be swallowed, or it would act on the clip
            // a second time.
            ++suppressedTapCount;
        }
        desktopPrimaryPointer.reset();
        // A Control-press that toggled and then dragged a box ends that box too.
        if (selectionBoxActive)
            setState([&] { clearSelectionBoxGestureState(); });
        return;
    }
    if (loopPreviewPointer == e.pointer)
        return stopClipLoopPreview();
    if (deleteStrokePointer == e.pointer)
        return resetDeleteStrokeState();
    if (pendingSelectionBoxPointer == e.pointer)
    {
        // An additive press that never grew into a box was a Control-click on a clip; it is
        // committed now. A plain pending press is dropped and goes on to the tap handling below.
        if (pendingSelectionBoxAdditive && ! selectionBoxActive)
        {
            setState([&] { commitPendingModifierClipClick(); });
            desktopPrimaryPointer.reset();
            return;
        }
        clearPendingSelectionBox();
    }
    // Ends the box and keeps what it selected. The tap is counted as suppressed so that it does
    // not replace that selection.
    if (selectionBoxActive)
    {
        setState([&] {
            clearSelectionBoxGestureState();
            desktopPrimaryPointer.reset();
            ++suppressedTapCount;
        });
        return;
    }
    // The press proposed a selection and no drag or pinch took it back, so the release makes it
    // final.
    if (tentativeTapSelection)
    {
        setState([&] {
            // The tap-up is swallowed only if something was committed; otherwise it still has its
            // own work to do.
            if (commitTentativeTapSelectionIfNeeded())
                swallowTapAfterTentativeCommit = true;
            gestureActive = false;
            gestureMode.clear();
        });
        if (activePointers.empty())
            gestureSelectionSnapshot.reset();
    }
    else
    {
        if (activePointers.empty())
            gestureSelectionSnapshot.reset();
        if (with.tools.tool == TimelineTool::cut)
        {
            // Released off the canvas, where the clip under the pointer is out of view: no cut.
            const bool shown = overShownCanvas(e) && pressedToCut;
            // Cuts at the previewed time, so the cut lands where the line was drawn. Without a
            // preview the release point decides.
            if (shown && cutPreviewClipIndex.has_value() && cutPreviewCutMs.has_value())
                callTimelineDescription("onCutClipAt", view().callbacks.onCutClipAt, *cutPreviewClipIndex, *cutPreviewCutMs);
            else if (const auto clip = shown ? clipIndexAt(p) : std::nullopt)
                callTimelineDescription("onCutClipAt", view().callbacks.onCutClipAt, *clip, resolvedCutMsForClip(*clip, timeAtX(p.x)));
            // Returns with or without a cut, so a double click under the cut tool does not open a
            // clip.
            return clearCutPreview();
        }
        // Checks the stroke as well as the mode, because either may have been reset by the scale
        // handlers.
        if (with.tools.tool == TimelineTool::paint && (gestureMode == "paint" || paintStrokeActive))
        {
            setState([&] {
                gestureActive = false;
                gestureMode.clear();
                resetPaintStrokeState();
            });
            return;
        }
        // The press was armed for a clip drag that never began. A drag already under way is left
        // alone, since onScaleEnd commits it.
        if (gestureMode != "drag" && pendingClipDrag)
            setState([&] { clearPendingClipTapState(); });
        if (with.tools.tool == TimelineTool::erase)
            resetDeleteStrokeState();
    }
    // Comes last, since a press taken by a box, a stroke, a cut or a toggle has returned above and
    // cannot count as half of a double click.
    maybeOpenDesktopClipFromDoubleClick(e);
}

// Ends whatever the pointer was doing, as a release does, but commits nothing: boxes and strokes
// are dropped and a proposed selection goes back to what it was.
void TimelineClipGestures::onTimelinePointerCancel(const ui::PointerEvent& e)
{
    commentTapArmed = false;
    cutPressPointers.erase(e.pointer);
    // Runs even without a view, so the set of pressed pointers stays right.
    releasePointer(e);
    modifierClipToggleActive = false;
    if (desktopPrimaryPointer == e.pointer)
        desktopPrimaryPointer.reset();
    if (current == nullptr)
        return;
    if (loopPreviewPointer == e.pointer)
        return stopClipLoopPreview();
    if (deleteStrokePointer == e.pointer)
        return resetDeleteStrokeState();
    if (pendingSelectionBoxPointer == e.pointer)
        clearPendingSelectionBox();
    if (selectionBoxActive)
        setState([&] { clearSelectionBoxGestureState(); });
    // A cancelled press never commits its proposal.
    restoreTentativeClipSelectionIfNeeded();
    // Kept until here because the proposal above may still have to be undone.
    if (activePointers.empty())
        gestureSelectionSnapshot.reset();
    clearPendingAutomationClipSelection();
    setState([&] { clearPendingClipTapState(); });
    switch (with.tools.tool)
    {
        case TimelineTool::cut: clearCutPreview(); break;
        case TimelineTool::paint:
            if (gestureMode == "paint" || paintStrokeActive)
            {
                gestureActive = false;
                gestureMode.clear();
                resetPaintStrokeState();
                // Lets the next tap paint again, as this press will have no tap of its own.
                paintTapConsumed = false;
            }
            break;
        case TimelineTool::erase: resetDeleteStrokeState(); break;
        case TimelineTool::pencil:
        case TimelineTool::stretch:
        case TimelineTool::comment: break;
    }
}

void TimelineClipGestures::onTimelinePointerHover(const ui::PointerEvent& e)
{
    // Only the cut tool shows anything before a press; hover under other tools just records the
    // time.
    lastEventMs = e.timeMs;
    if (current != nullptr && with.tools.tool == TimelineTool::cut)
        updateCutPreviewAtLocal(e.localPosition);
}

void TimelineClipGestures::pointerLeftCanvas()
{
    if (current != nullptr)
        clearCutPreview();
}

// Compares in global coordinates and cuts off the header's width on the left, so a pointer over
// the row headers does not count as over the canvas.
bool TimelineClipGestures::overShownCanvas(const ui::PointerEvent& e) const
{
    const auto rows = with.dragScroll.timelineViewportGlobalRect();
    // Not on screen, the point is all there is to go by.
    if (! rows.has_value())
        return true;
    return rows->withTrimmedLeft(with.dragScroll.headerWidth()).contains(e.position);
}

// ---- Scale gestures

bool TimelineClipGestures::pendingClipDragExceededSlop(Point global) const
{
    // Without an origin there is no distance to measure, and a drag must not start from an unknown
    // place.
    if (! pendingClipDragOrigin.has_value())
        return false;
    const bool inGroup = dragClipIndex.has_value() && selectedClipIndices.size() >= 2 && selectionContains(*dragClipIndex);
    // Dragging a clip of a group of two or more starts after 4 pixels, a single clip after 8
    // unless the fine slop is set. The axes are tested apart: a move of 7 by 7 stays within 8,
    // although it is nearly 10 long.
    const double slop = pendingClipDragFineSlop || inGroup ? 4.0 : 8.0;
    return std::abs(global.x - pendingClipDragOrigin->x) > slop || std::abs(global.y - pendingClipDragOrigin->y) > slop;
}

void TimelineClipGestures::onScaleStart(const ui::ScaleStartDetails& d)
{
    // After finishHeldGesture the pointer is still down, and its further scale events have to be
    // ignored until a new press begins.
    if (current == nullptr || desktopSecondaryPointer.has_value() || pressEndedByEditor)
        return;
    commentTapArmed = false;
    const auto startPan = [&] {
        gestureActive = true;
        gestureMode = "pan";
        // Keeps the scale and scroll the gesture began with.
        panStartPixelsPerMs = with.viewport.pixelsPerMs();
        panStartScrollMs = with.viewport.scrollOffsetMs();
        with.panZoom.handlePanZoomStart(d);
    };
    // With the comment tool or without the right to edit, the gesture can only pan and zoom.
    // Whatever the press had armed is dropped, so no drag can start from it later.
    if (commentToolActive() || ! allowProjectMutation())
    {
        clearPendingClipTapState();
        clearPendingAutomationClipSelection();
        clearPastePopup();
        return startPan();
    }
    // Two fingers pan and zoom under every tool, so this comes before the handle and tool checks.
    if (activePointers.size() >= 2)
    {
        clearPendingSelectionBox();
        clearPastePopup();
        setState([&] {
            clearSelectionBoxGestureState();
            clearPendingClipTapState();
            clearPendingAutomationClipSelection();
            clearAutomationClipMenu();
            startPan();
        });
        return;
    }
    // An armed handle goes before boxes and tools, because the press has already chosen its clip
    // and edge.
    if (trimHandleArmed())
        return beginTrimFromArmedHandle(d);
    if (! selectionBoxActive)
        tryBeginDesktopThreeFingerSelectionBox(d.localFocalPoint, lastPointerDownLocalPosition);
    // The box follows the pointer events. The scale gesture stands aside, or the canvas would pan
    // under the box.
    if (selectionBoxActive || pendingSelectionBoxPointer.has_value())
    {
        gestureActive = false;
        gestureMode.clear();
        clearPendingClipDrag();
        return;
    }
    if (gestureMode == "automation")
        return;
    // On a clip the pointer handlers cut or erase by themselves, so the gesture stays inactive. On
    // empty canvas these tools fall through and pan.
    if ((with.tools.tool == TimelineTool::cut || with.tools.tool == TimelineTool::erase) && clipIndexAt(d.localFocalPoint).has_value())
    {
        gestureActive = false;
        gestureMode.clear();
        return;
    }
    gestureActive = true;
    panStartPixelsPerMs = with.viewport.pixelsPerMs();
    panStartScrollMs = with.viewport.scrollOffsetMs();
    clearPastePopup();
    // Both offsets start at zero, so a drag that begins in a later update does not carry over the
    // last one's.
    dragDeltaMs = 0.0;
    dragRowDelta = 0;
    if (with.tools.tool == TimelineTool::paint)
    {
        // A stroke the press began goes on: the clip now under the pointer
        // can be its own first copy, which the editor selected.
        const auto clip = getGestureClipIndexAt(d.localFocalPoint);
        const auto selection = activeSelectedClipIndices();
        // Pressing a selected clip falls through to a drag or a pan; a running stroke, empty
        // canvas or an unselected clip means painting.
        if (paintStrokeActive || ! clip.has_value() || std::find(selection.begin(), selection.end(), *clip) == selection.end())
        {
            // With nothing to paste there is no stroke, only a hint; the gesture is made inactive
            // so that later updates do nothing.
            if (! hasPasteClipboard())
            {
                gestureActive = false;
                gestureMode.clear();
                return showPaintClipboardHint();
            }
            gestureMode = "paint";
            // A stroke begun by the press must not be started again, or its first copy would be
            // placed twice.
            if (! paintStrokeActive)
            {
                resetPaintStrokeState();
                startPaintStroke(d.localFocalPoint);
            }
            return;
        }
    }
    if (dragClipIndex.has_value() && (pendingClipDrag || gestureMode == "drag"))
        return; // the drag begins in an update
    startPan();
}

// Routes by what the press turned into: a box first, then a cut or erase that ignores movement
// here, then the single-pointer modes, and at last the pinch.
void TimelineClipGestures::onScaleUpdate(const ui::ScaleUpdateDetails& d)
{
    if (current == nullptr || desktopSecondaryPointer.has_value() || pressEndedByEditor)
        return;
    // If the right to edit goes while a pan runs, the pan goes on; any other gesture stops
    // following the pointer.
    if (! allowProjectMutation())
    {
        if (gestureMode == "pan")
            with.panZoom.handlePanZoomUpdate(d);
        return;
    }
    if (pendingSelectionBoxPointer.has_value() || selectionBoxActive)
    {
        // The pending press may become a box in this very update, so the box is asked for again
        // right after.
        promotePendingSelectionBox(d.localFocalPoint);
        if (selectionBoxActive && selectionBoxOrigin.has_value())
            setState([&] { updateSelectionBoxAt(d.localFocalPoint); });
        gestureActive = false;
        gestureMode.clear();
        clearPendingClipDrag();
        return;
    }
    if ((with.tools.tool == TimelineTool::cut && cutPreviewClipIndex.has_value()) || (with.tools.tool == TimelineTool::erase && deleteStrokeActive))
        return;
    // Painting and automation stay here even with two pointers down, so a second finger does not
    // turn them into a pinch.
    if (d.pointerCount < 2 || gestureMode == "automation" || gestureMode == "paint")
    {
        if (pendingClipDrag && dragClipIndex.has_value() && pendingClipDragOrigin.has_value())
        {
            // Within the slop nothing happens at all, so a slightly shaky click stays a click.
            // Past it the drag begins, and this same update goes on to the mode checks below.
            if (! pendingClipDragExceededSlop(d.focalPoint))
                return;
            setState([&] { beginClipDrag(); });
        }
        // Once the pointer moves beyond the slop the press is no tap, so the selection it proposed
        // is taken back.
        if (tentativeTapSelection && (! pendingClipDragOrigin.has_value() || pendingClipDragExceededSlop(d.focalPoint)))
            setState([&] { restoreTentativeClipSelectionIfNeeded(); });
        if (! gestureActive || gestureMode == "automation")
            return;
        if (gestureMode == "paint")
            return continuePaintStroke(d.localFocalPoint);
        if (gestureMode == "drag")
            return handleDragUpdate(d);
        if (gestureMode == "trim-start" || gestureMode == "trim-end")
            return handleTrimUpdate(d);
        if (gestureMode == "stretch-start" || gestureMode == "stretch-end")
            return handleStretchUpdate(d);
        // What is left for a single pointer is the pan.
        return with.panZoom.handlePanZoomUpdate(d);
    }
    // A second finger ends the single-pointer mode and goes over to panning. The clip to drag is
    // forgotten, so lifting one finger does not resume the drag.
    if (pendingClipDrag || gestureMode != "pan")
        setState([&] {
            restoreTentativeClipSelectionIfNeeded();
            clearPendingClipTapState();
            clearPendingAutomationClipSelection();
            clearAutomationClipMenu();
            gestureActive = true;
            gestureMode = "pan";
            dragClipIndex.reset();
        });
    with.panZoom.handlePanZoomUpdate(d);
}

void TimelineClipGestures::onScaleEnd(const ui::ScaleEndDetails& d)
{
    if (current == nullptr || pressEndedByEditor)
        return;
    // Stops the scrolling that goes with a clip drag before any of the returns below, so it cannot
    // run on after the gesture.
    stopClipDragScroll(true);
    // Comes before the check of the rights, because a pan needs none and has to be closed either
    // way.
    if (gestureMode == "pan")
        with.panZoom.handlePanZoomEnd(d);
    // A trim's or a stretch's live values are in the editor's clips already:
    // its end goes there even when the rights went meanwhile, for the editor
    // to refuse and put the clips back where the gesture found them.
    const bool liveInTheEditor = gestureMode.starts_with("trim-") || gestureMode.starts_with("stretch-");
    if (! allowProjectMutation() && ! liveInTheEditor)
    {
        // The rights went during the gesture: its state is cleared and nothing is committed, so a
        // clip drag is simply given up.
        setState([&] {
            panStartScrollMs.reset();
            panStartPixelsPerMs.reset();
            gestureMode.clear();
            gestureActive = false;
            clearPendingClipDrag();
            clearPendingAutomationClipSelection();
        });
        return;
    }
    // There is nothing to commit here for either mode; only the gesture's own state is cleared.
    if (gestureMode == "automation" || gestureMode == "paint")
    {
        setState([&] {
            if (gestureMode == "paint")
                resetPaintStrokeState();
            gestureMode.clear();
            gestureActive = false;
        });
        return;
    }
    // The scale gesture ended without a drag, so the proposal is committed here. The flag tells
    // the tap-up that its work is done.
    if (tentativeTapSelection)
    {
        setState([&] {
            if (commitTentativeTapSelectionIfNeeded())
                swallowTapAfterTentativeCommit = true;
        });
        return;
    }
    // Drags, trims, stretches and pans all end here. The commit is started and not waited for, so
    // it may finish after this handler has returned.
    startWithoutWaiting(commitAndEndClipGesture(), "[AudioCanvasTimeline] scale end");
}

// Lets the editor end a gesture while the pointer is still down. Without a view or a pressed
// pointer, or when the press was ended already, it does nothing.
void TimelineClipGestures::finishHeldGesture()
{
    if (current == nullptr || activePointers.empty() || pressEndedByEditor)
        return;
    // Ended here as the release would end it: a trim's or a stretch's live
    // values, already in the editor's clips, become its one step.
    onScaleEnd(ui::ScaleEndDetails { 0 });
    // Set only after onScaleEnd, which returns at once when it finds the flag. From then on the
    // scale handlers ignore this press; the first press with no other pointer down clears it.
    pressEndedByEditor = true;
}

// Matches both edges, as in "trim-start" and "trim-end". Pans, drags and paint strokes are left
// running.
void TimelineClipGestures::finishHeldTrimOrStretch()
{
    if (gestureMode.starts_with("trim-") || gestureMode.starts_with("stretch-"))
        finishHeldGesture();
}

} // namespace tramelo
