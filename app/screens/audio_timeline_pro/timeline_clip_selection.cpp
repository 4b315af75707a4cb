// The clip selection of the clip gestures member: its invariants, the
// report to the editor, the two adoptions, clearing, and the reset steps.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace tramelo
{
namespace
{
// Keeps a clip selection made of a list of positions in the view's clip list, one primary position
// with -1 for none, and a popup time. A change made here writes those fields and brings the visual
// stack order in line before emitSelectionChanged reports to the editor and remembers what it
// said. Adopting the editor's own selection settles the fields without a report. When the clip
// list changes, stored positions are translated from the previous list to the new one by clip
// object. The reset steps at the end drop the state of single gestures, and callers depend on
// their order.
std::vector<std::int64_t> sortedUnique(std::vector<std::int64_t> indices)
{
    std::sort(indices.begin(), indices.end());
    // std::unique drops only equal neighbours, so the sort has to come first: 3, 1, 3 becomes 1,
    // 3, 3 and then 1, 3.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// Keeps the order of arrival, which sortedUnique would lose: adding 5, 2, 5 leaves 5, 2. The
// search is linear, once per added position.
void addOnce(std::vector<std::int64_t>& set, std::int64_t index)
{
    if (std::find(set.begin(), set.end(), index) == set.end())
        set.push_back(index);
}
} // namespace

// The selection as other code should read it: the stored positions that validClip accepts,
// ascending and without repeats, so 4, 2, 4 gives 2, 4. The stored fields are not touched.
std::vector<std::int64_t> TimelineClipGestures::activeSelectedClipIndices() const
{
    std::vector<std::int64_t> valid;
    for (const auto i : selectedClipIndices)
        if (validClip(i))
            valid.push_back(i);
    valid = sortedUnique(std::move(valid));
    if (! valid.empty())
        return valid;
    // With no valid position in the list, a valid primary still counts as a selection of one.
    if (validClip(primarySelectedClipIndex))
        return { primarySelectedClipIndex };
    return {};
}

void TimelineClipGestures::emitSelectionChanged(TimelineSelectionChangeOrigin origin)
{
    const auto list = activeSelectedClipIndices();
    std::int64_t reported = -1;
    // The reported primary has to be a member of the reported list. With the list 2, 5 and a
    // stored primary of 3 the report says 5, the largest, because the list is ascending. An empty
    // list reports -1. The stored primary stays as it is.
    if (! list.empty())
        reported = std::find(list.begin(), list.end(), primarySelectedClipIndex) != list.end() ? primarySelectedClipIndex : list.back();
    // Noted before the callback runs, so that echoesLastReport already knows this report if the
    // editor answers from within the callback.
    lastReportedSelection.emplace(list, reported);
    callTimelineDescription("onSelectionChanged", view().callbacks.onSelectionChanged, list, reported, origin);
}

// There is no test for a selection that is already empty: each call sends a report.
void TimelineClipGestures::clearClipSelection()
{
    with.rowUi.automationClipSelection.clear();
    clearClipVisualStackOrder();
    primarySelectedClipIndex = -1;
    selectedClipIndices.clear();
    selectedClipPopupMs.reset();
    emitSelectionChanged(TimelineSelectionChangeOrigin::interaction);
}

void TimelineClipGestures::clearTimelineSelectionFeedback()
{
    // A handle still held (rows opened by the editor under it) loses its
    // gesture here: its live values are in the editor's
    // clips, and the release would commit none of them.
    putBackLiveTrims();
    commitCancelledStretch();
    // Must follow the two calls above. They copy the touched clips and their values out of the
    // fields this empties, and act on the copies later from a posted task.
    resetTrimInteractionState();
    // Comes before clearClipSelection because it calls restoreTentativeClipSelectionIfNeeded: a
    // selection put back there is then cleared as well.
    clearPendingClipTapState();
    clearClipSelection();
    clearPastePopup();
    clearInstrumentLaneRegionPopupState();
}

// Reads the stored fields without validClip, so a position that no longer names a clip still
// counts as showing.
bool TimelineClipGestures::selectionFeedbackShowing() const noexcept
{
    return primarySelectedClipIndex >= 0 || ! selectedClipIndices.empty() || selectedClipPopupMs.has_value() || pastePopupVisible
        || ! pendingPaintPastes.empty();
}

// Holds the rule that an empty list has no primary, no popup and no stack order. It does not check
// that the primary is in the list, which callers see to beforehand, and it sends no report, so
// that each caller can decide whether the editor needs one.
void TimelineClipGestures::settleSelection()
{
    if (selectedClipIndices.empty())
    {
        primarySelectedClipIndex = -1;
        selectedClipPopupMs.reset();
        clearClipVisualStackOrder();
        return;
    }
    setClipVisualStackSelection(selectedClipIndices, primarySelectedClipIndex);
}

void TimelineClipGestures::syncSelectionFromWidgetConfig()
{
    // Built aside first, so that the stored selection can still be compared with it below.
    std::vector<std::int64_t> adopted;
    for (const auto i : view().selectedClipIndices)
        if (validClip(i))
            addOnce(adopted, i);
    // The primary joins the list if it is missing there. Without a valid primary the largest
    // adopted position takes the role: 4, 1 with primary -1 gives 4.
    std::int64_t p = validClip(view().primarySelectedClipIndex) ? view().primarySelectedClipIndex : -1;
    if (p >= 0)
        addOnce(adopted, p);
    else if (! adopted.empty())
        p = *std::max_element(adopted.begin(), adopted.end());
    // Compared as sets: the same clips in another order, with the same primary, leave the stored
    // order, the popup and the last report alone.
    if (p == primarySelectedClipIndex && sortedUnique(adopted) == sortedUnique(selectedClipIndices))
        return;
    // The editor has chosen something other than what is stored, so the last report no longer
    // describes the selection and must not be matched as an echo.
    lastReportedSelection.reset();
    primarySelectedClipIndex = p;
    selectedClipIndices = std::move(adopted);
    settleSelection();
}

// Compares element by element. A report is ascending, so 5, 2 is no echo of a reported 2, 5.
bool TimelineClipGestures::echoesLastReport(const std::vector<std::int64_t>& indices, std::int64_t primary) const
{
    return lastReportedSelection.has_value() && lastReportedSelection->first == indices && lastReportedSelection->second == primary;
}

// The stored positions must still refer to the previous list, while view() already holds the new
// one. Three steps: collect the clip objects that matter, find where each stands now, then rewrite
// the positions. With clips A, B, C and position 2 selected, removing A finds C at position 1.
void TimelineClipGestures::syncSelectionAfterClipTopologyChange(const AudioCanvasTimeline& previous, bool followSelection)
{
    // Positions name other clips after a removal or an insertion, so the
    // selected clip objects are looked up where they stand now: those of the
    // selection, those a running box keeps and those a second finger would
    // put back.
    const auto objectAt = [&](std::int64_t i) -> const AudioTrack* {
        // A position outside the previous list gives null, and is dropped from every set below.
        return i >= 0 && i < static_cast<std::int64_t>(previous.clips.size()) ? previous.clips[static_cast<std::size_t>(i)].get() : nullptr;
    };
    // Maps a clip object to its new position; -1 means it is not in the new list. Watching a clip
    // twice is harmless, since emplace leaves an existing entry alone.
    std::unordered_map<const AudioTrack*, std::int64_t> followed;
    const auto watch = [&](std::int64_t i) {
        if (const auto* clip = objectAt(i))
            followed.emplace(clip, -1);
    };
    auto* snapshot = gestureSelectionSnapshot.has_value() ? &*gestureSelectionSnapshot : nullptr;
    for (const auto* set : { &selectedClipIndices, &selectionBoxBaseSelection, snapshot != nullptr ? &snapshot->selectedClipIndices : nullptr })
        if (set != nullptr)
            std::for_each(set->begin(), set->end(), watch);
    watch(primarySelectedClipIndex);
    if (snapshot != nullptr)
        watch(snapshot->primarySelectedClipIndex);
    // One pass over the new list serves all the sets. The test for a negative value keeps the
    // first position should a clip be listed twice.
    if (! followed.empty())
        for (std::size_t i = 0; i < view().clips.size(); ++i)
            if (const auto found = followed.find(view().clips[i].get()); found != followed.end() && found->second < 0)
                found->second = static_cast<std::int64_t>(i);
    const auto now = [&](std::int64_t i) -> std::int64_t {
        const auto* clip = objectAt(i);
        // at() throws for a clip that was not watched, so a set translated below must also be
        // watched above. Each set is translated once only, because a new position read against the
        // previous list would name another clip.
        return clip == nullptr ? -1 : followed.at(clip);
    };
    const auto followAll = [&](const std::vector<std::int64_t>& indices) {
        std::vector<std::int64_t> kept;
        for (const auto i : indices)
            if (const auto position = now(i); position >= 0)
                addOnce(kept, position);
        return kept;
    };
    // A primary whose clip is gone takes its popup with it.
    const auto followPrimary = [&](std::int64_t& primary, std::optional<double>& popupMs) {
        // Tells a primary that was lost from one that was not there: without a primary beforehand,
        // the popup is left as it is.
        const bool hadPrimary = primary >= 0;
        primary = hadPrimary ? now(primary) : -1;
        if (hadPrimary && primary < 0)
            popupMs.reset();
    };

    // Done before the followSelection test, since the running box and the snapshot need new
    // positions in either case.
    selectionBoxBaseSelection = followAll(selectionBoxBaseSelection);
    if (snapshot != nullptr)
    {
        snapshot->selectedClipIndices = followAll(snapshot->selectedClipIndices);
        followPrimary(snapshot->primarySelectedClipIndex, snapshot->selectedClipPopupMs);
        // The list change ended any trim or stretch; none is armed again.
        snapshot->trimClipIndex.reset();
        snapshot->trimArmedHandleX.reset();
        snapshot->stretchClipIndex.reset();
    }
    if (! followSelection)
        return;
    selectedClipIndices = followAll(selectedClipIndices);
    followPrimary(primarySelectedClipIndex, selectedClipPopupMs);
    // Keeps the primary a member of the list, as setClipVisualStackSelection and the report are
    // given both.
    if (primarySelectedClipIndex >= 0)
        addOnce(selectedClipIndices, primarySelectedClipIndex);
    settleSelection();
    emitSelectionChanged(TimelineSelectionChangeOrigin::reconciliation);
}

void TimelineClipGestures::dropSelectedClipsOnHiddenRows()
{
    const auto rowCount = static_cast<std::int64_t>(view().rows.size());
    // A position counts as hidden only when its clip is valid and its row exists but is not shown.
    // An invalid clip or a row outside the list is not this method's to drop.
    const auto hidden = [&](std::int64_t i) {
        if (! validClip(i))
            return false;
        const auto row = view().clips[static_cast<std::size_t>(i)]->rowIndex;
        return row >= 0 && row < rowCount && ! with.visibility.isSourceRowVisible(static_cast<int>(row));
    };
    // A running box would otherwise select its kept clips again at its next move.
    std::erase_if(selectionBoxBaseSelection, hidden);
    const auto before = selectedClipIndices.size();
    std::erase_if(selectedClipIndices, hidden);
    const bool primaryHidden = hidden(primarySelectedClipIndex);
    // Nothing selected was hidden, so the popup stays and the editor hears nothing, even if the
    // box's kept clips were thinned out above.
    if (selectedClipIndices.size() == before && ! primaryHidden)
        return;
    if (primaryHidden)
    {
        // Runs after the hidden clips are erased, so the new primary is on a row that is not
        // hidden. With 2, 5, 7 selected and the primary 7 hidden, 5 takes over.
        primarySelectedClipIndex = selectedClipIndices.empty() ? -1 : *std::max_element(selectedClipIndices.begin(), selectedClipIndices.end());
        selectedClipPopupMs.reset();
    }
    settleSelection();
    emitSelectionChanged(TimelineSelectionChangeOrigin::reconciliation);
}

// Without a callback there is no gate and changes are allowed. The answer is not stored: the trim
// and stretch updates ask at each move, so a gate that closes during a drag stops further live
// values.
bool TimelineClipGestures::allowProjectMutation() const
{
    const auto& canMutate = view().callbacks.canMutateProject;
    if (! canMutate)
        return true;
    // A gate that fails to answer has not allowed anything.
    bool allowed = false;
    guardedTimelineCall("canMutateProject", [&] { allowed = canMutate(); });
    return allowed;
}

std::optional<TimelineClipGestures::Rect> TimelineClipGestures::currentSelectionRect() const
{
    if (! selectionBoxActive || ! selectionBoxOrigin.has_value() || ! selectionBoxCurrent.has_value())
        return std::nullopt;
    auto origin = *selectionBoxOrigin;
    // The origin stays on its time while the view scrolls or zooms.
    if (selectionBoxOriginScrollMs.has_value())
    {
        const double pixelsPerMs = with.viewport.pixelsPerMs();
        // Moves the origin with its time. At 0.1 pixels per ms and a scroll of 1000 ms, x = 100
        // lies at 2000 ms. After zooming to 0.2 and scrolling to 1250 ms, x becomes 100 * 2 +
        // (1000 - 1250) * 0.2 = 150, which is 2000 ms again.
        origin.x = origin.x * (pixelsPerMs / selectionBoxOriginPixelsPerMs.value_or(pixelsPerMs))
                 + (*selectionBoxOriginScrollMs - with.viewport.scrollOffsetMs()) * pixelsPerMs;
    }
    // The smaller and larger value on each axis, so a box dragged up or to the left has a positive
    // size too.
    return Rect::leftTopRightBottom(std::min(origin.x, selectionBoxCurrent->x), std::min(origin.y, selectionBoxCurrent->y),
                                    std::max(origin.x, selectionBoxCurrent->x), std::max(origin.y, selectionBoxCurrent->y));
}

std::optional<TimelineClipGestures::Rect> TimelineClipGestures::selectionBoxOverlayBounds() const
{
    const auto rect = currentSelectionRect();
    if (! rect.has_value())
        return std::nullopt;
    // The selection rectangle is measured from the left edge of the lanes; the overlay also spans
    // the row headers.
    return rect->translated(TimelineRowGeometry::headerWidth(view().headerWidth), 0.0);
}

// Only drops fields and tells the editor nothing, so live trims have to be put back or committed
// first. The group maps must end up empty: the next trim takes its starting values only when
// trimGroupTrimStartMs is empty, and would otherwise work from those of the last one.
void TimelineClipGestures::resetTrimInteractionState() noexcept
{
    trimClipIndex.reset();
    trimArmedHandleX.reset();
    trimOriginPointerX.reset();
    trimOriginTrimStartMs.reset();
    trimOriginTrimEndMs.reset();
    trimOriginStartMs.reset();
    trimTimelineScale.reset();
    trimLiveTrimStartMs.reset();
    trimLiveTrimEndMs.reset();
    trimLiveNewStartMs.reset();
    trimGroupTrimStartMs.clear();
    trimGroupTrimEndMs.clear();
    trimGroupStartMs.clear();
    trimGroupTimelineScale.clear();
    trimGroupLastResult.clear();
    trimLiveClips.clear();
    stretchClipIndex.reset();
    stretchOriginLengthMs.reset();
    stretchOriginStartMs.reset();
    stretchOriginPointerX.reset();
    stretchLiveLengthMs.reset();
    stretchClip.reset();
}

void TimelineClipGestures::clearPendingClipTapState() noexcept
{
    stopClipDragScroll(false);
    clearPendingClipDrag();
    restoreTentativeClipSelectionIfNeeded();
    dragClipIndex.reset();
    pendingClipDragOrigin.reset();
    dragXAxisLocked = false;
}

void TimelineClipGestures::clearPendingClipDrag() noexcept
{
    pendingClipDrag = false;
    pendingClipDragFineSlop = false;
}

void TimelineClipGestures::clearPendingAutomationClipSelection() noexcept
{
    // The pending automation clip selection joins with the automation lanes.
}

void TimelineClipGestures::clearAutomationClipMenu() noexcept
{
    // The automation clip menu joins with the automation lanes.
}

// Ends the box and with it the overlay, as currentSelectionRect gives nothing while inactive. The
// clips the box selected stay selected.
void TimelineClipGestures::clearSelectionBoxGestureState() noexcept
{
    selectionBoxActive = false;
    selectionBoxOrigin.reset();
    selectionBoxCurrent.reset();
    selectionBoxOriginScrollMs.reset();
    selectionBoxOriginPixelsPerMs.reset();
    selectionBoxBaseSelection.clear();
}

// Forgets the press only; a box that is already running is left alone.
void TimelineClipGestures::clearPendingSelectionBox() noexcept
{
    pendingSelectionBoxPointer.reset();
    pendingSelectionBoxOrigin.reset();
    pendingSelectionBoxAdditive = false;
}

void TimelineClipGestures::resetDeleteStrokeState() noexcept
{
    deleteStrokeActive = false;
    deleteStrokePointer.reset();
    deleteStrokeDeletedClips.clear();
}

// The active flag is cleared before the callback runs, so a reset entered again from the callback
// does not report a second end. Without a current view the flag is cleared all the same, with no
// report.
void TimelineClipGestures::resetPaintStrokeState() noexcept
{
    // The tap flag is the tap handling's to clear.
    if (std::exchange(paintStrokeActive, false) && current != nullptr)
        callTimelineDescription("onPaintStrokeEnded", view().callbacks.onPaintStrokeEnded);
    paintRow.reset();
    paintLastPointerMs.reset();
    paintLastStartMs.reset();
    paintNextStartMs.reset();
    pendingPaintPastes.clear();
    paintedSlotKeys.clear();
}

} // namespace tramelo
