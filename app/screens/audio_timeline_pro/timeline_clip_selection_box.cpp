// The selection box of the clip gestures member: where it may start, arming,
// promotion, the three-finger box, and the selection a rectangle makes
// through the per-row clip index.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "app/ui/trackpad_touch_count.h"

#include <algorithm>

namespace tramelo
{
namespace
{
// Turns a pointer drag into a rectangle and the rectangle into a clip selection. A press is armed
// as pending and promoted to a box once the pointer has moved far enough; the three-finger box
// skips that step. Each move then builds the selection anew from the base taken at the start plus
// the clips the rectangle meets now, so a clip the box leaves again drops out unless it was in the
// base. The per-row index narrows the clips by time, their drawn rectangles decide, and the result
// is reported to the editor.
constexpr double plainBoxStartPx = 1.0;
// An additive press needs more travel, so a small wobble starts no box: 5 pixels are enough for a
// plain box but not for an additive one.
constexpr double additiveBoxStartPx = 8.0;
} // namespace

bool TimelineClipGestures::desktopSelectionModifierPressed() { return ui::heldModifiers().control; }

bool TimelineClipGestures::canStartSelectionBoxAt(Point p, bool allowOverClip)
{
    if (current == nullptr || ! isPencilOrStretch() || gestureMode == "automation")
        return false;
    const auto row = rowForLocalY(p.y);
    if (! row.has_value() || ! isLocalYInMainTrackLane(*row, p.y))
        return false;
    // The three-finger box passes allowOverClip and may begin on top of a clip; for other callers
    // a clip under the point rules the box out.
    return allowOverClip || ! getGestureClipIndexAt(p).has_value();
}

void TimelineClipGestures::armPendingSelectionBox(int pointer, bool additive, Point p)
{
    pendingSelectionBoxPointer = pointer;
    pendingSelectionBoxOrigin = p;
    pendingSelectionBoxAdditive = additive;
    modifierClickConsumed = false;
}

bool TimelineClipGestures::promotePendingSelectionBox(Point p)
{
    if (! pendingSelectionBoxPointer.has_value() || ! pendingSelectionBoxOrigin.has_value())
        return false;
    const auto origin = *pendingSelectionBoxOrigin;
    // Straight-line distance from the press. Below it the press stays armed, and a later move can
    // still promote it.
    if (p.getDistanceFrom(origin) < (pendingSelectionBoxAdditive ? additiveBoxStartPx : plainBoxStartPx))
        return false;
    // The modifier is read again here, so one pressed after the pointer went down still makes the
    // box additive.
    const bool additive = pendingSelectionBoxAdditive || desktopSelectionModifierPressed();
    clearPendingSelectionBox();
    setState([&] {
        // Starts at the press, not where the distance was reached, so the first few pixels belong
        // to the rectangle.
        beginSelectionBoxAt(origin, additive);
        if (p != origin)
            updateSelectionBoxAt(p);
    });
    return true;
}

void TimelineClipGestures::beginSelectionBoxAt(Point origin, bool additive)
{
    cancelDeadZoneHold();
    // Has to come before the base is taken: it calls restoreTentativeClipSelectionIfNeeded, and
    // the base must be the selection as it stands after that.
    clearPendingClipTapState();
    clearPendingAutomationClipSelection();
    clearAutomationClipMenu();
    gestureActive = false;
    gestureMode.clear();

    selectionBoxBaseSelection = additive ? activeSelectedClipIndices() : std::vector<std::int64_t> {};
    // The clip under the origin joins the base and so stays selected for the whole box, wherever
    // the pointer goes.
    if (const auto under = clipIndexAt(origin);
        under.has_value() && std::find(selectionBoxBaseSelection.begin(), selectionBoxBaseSelection.end(), *under) == selectionBoxBaseSelection.end())
        selectionBoxBaseSelection.push_back(*under);

    selectionBoxActive = true;
    selectionBoxOrigin = origin;
    selectionBoxCurrent = origin;
    // Scroll and zoom at the start let currentSelectionRect keep the origin on its time when
    // either changes.
    selectionBoxOriginScrollMs = with.viewport.scrollOffsetMs();
    selectionBoxOriginPixelsPerMs = with.viewport.pixelsPerMs();
    selectedClipPopupMs.reset();
    pastePopupVisible = false;
    pastePopupRow.reset();
    pastePopupMs.reset();
    clearInstrumentLaneRegionPopupState();
    pasteTargetRow.reset();
    pasteTargetStartMs.reset();
    pasteTargetEndMs.reset();
    // An empty rectangle at the origin replaces the old selection and reports at once, before any
    // movement.
    updateSelectionFromRect(Rect(origin.x, origin.y, 0.0, 0.0));
}

void TimelineClipGestures::updateSelectionBoxAt(Point p)
{
    selectionBoxCurrent = p;
    if (const auto rect = currentSelectionRect())
        updateSelectionFromRect(*rect);
}

void TimelineClipGestures::updateSelectionFromRect(const Rect& rect)
{
    auto result = selectionBoxBaseSelection;
    // Must run before the index is read below, so that the lookup sees the current clips.
    ensureClipSpatialIndex();
    const double t0 = timeAtX(rect.getX());
    const double t1 = timeAtX(rect.getRight());
    const double rowHeight = with.geometry.rowHeight();
    const auto rowCount = static_cast<int>(view().rows.size());
    // The shown rows only: rows folded into a collapsed group take no clips.
    static const std::vector<TimelineRowVisibilityEntry> none;
    const auto& map = with.visibility.rowVisibilityMap();
    for (const auto& entry : map != nullptr ? map->entries : none)
    {
        const int row = entry.sourceIndex;
        const auto* rowIndex = index.rowIndex(row);
        if (row < 0 || row >= rowCount || rowIndex == nullptr || rowIndex->entries().empty() || ! with.visibility.isSourceRowVisible(row))
            continue;
        // Only the collapsed band counts: a rectangle over an expanded panel takes no clips.
        const double top = with.geometry.rowTopForIndex(row);
        // Touching edges count: a row from 100 to 140 is kept for a rectangle whose top is exactly
        // 140.
        if (rect.getBottom() < top || top + rowHeight < rect.getY())
            continue;
        for (const auto candidate : rowIndex->indicesIntersecting(t0, t1))
        {
            const auto clipRect = getClipRect(candidate);
            if (! clipRect.has_value())
                continue;
            // The index compared times only. The drawn rectangle has the last word, with touching
            // edges again counted as meeting.
            const bool meets = rect.getX() <= clipRect->getRight() && clipRect->getX() <= rect.getRight() && rect.getY() <= clipRect->getBottom()
                            && clipRect->getY() <= rect.getBottom();
            if (meets && std::find(result.begin(), result.end(), candidate) == result.end())
                result.push_back(candidate);
        }
    }
    selectedClipIndices = std::move(result);
    selectedClipPopupMs.reset();
    if (selectedClipIndices.empty())
    {
        primarySelectedClipIndex = -1;
        clearClipVisualStackOrder();
    }
    else
    {
        // The largest position, the same choice the other selection methods make when they need a
        // new primary.
        primarySelectedClipIndex = *std::max_element(selectedClipIndices.begin(), selectedClipIndices.end());
        setClipVisualStackSelection(selectedClipIndices, primarySelectedClipIndex);
    }
    emitSelectionChanged();
}

bool TimelineClipGestures::isDesktopThreeFingerMarquee() const { return ui::TrackpadTouchCount::current() >= 3; }

bool TimelineClipGestures::tryBeginDesktopThreeFingerSelectionBox(Point p, std::optional<Point> origin)
{
    const auto tool = with.tools.tool;
    // A running box, an armed trim handle and the cut, erase and paint tools all come before the
    // three-finger box.
    if (! isDesktopThreeFingerMarquee() || selectionBoxActive || trimHandleArmed() || tool == TimelineTool::cut || tool == TimelineTool::erase
        || tool == TimelineTool::paint)
        return false;
    // Prefers the given origin and falls back to the present point, so fingers that landed where
    // no box may begin can still start one after moving.
    auto start = origin.value_or(p);
    if (! canStartSelectionBoxAt(start, true))
    {
        if (! canStartSelectionBoxAt(p, true))
            return false;
        start = p;
    }
    clearPendingSelectionBox();
    setState([&] {
        clearPendingClipTapState();
        clearPendingClipDrag();
        gestureMode.clear();
        gestureActive = false;
        beginSelectionBoxAt(start, desktopSelectionModifierPressed());
        if (p != start)
            updateSelectionBoxAt(p);
    });
    return true;
}

} // namespace tramelo
