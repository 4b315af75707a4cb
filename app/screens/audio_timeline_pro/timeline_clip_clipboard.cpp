// The clipboard commands of the clip gestures member: copy and delete of the
// active selection, the paste primitive and where the paste key pastes,
// "Place clone" after the selection, and step duplicate with its repeat.
// Pastes and step duplicates are started without waiting: the editor queues
// them, and their failures go to the debug sink.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/core/debug_log.h"
#include "app/core/start_without_waiting.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "embedding/async/error_hook.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using timeline_calls::validRow;

constexpr std::int64_t keyB = 98;
// Used in two ways: a selection this short or shorter has no usable step, and two times this close
// count as equal when a copy is recognised.
constexpr double shortestStepMs = 0.1;

// Logs a failed request that nobody awaits; hands a finished one's answer on.
void whenAnswered(const async::Task<bool>& task, const char* what, std::function<void(bool)> answered)
{
    // Only the pointer `what` is captured, so the text must outlive the task; the callers pass
    // string literals.
    task.onComplete([what, answered = std::move(answered)](const async::Outcome<bool>& outcome) {
        if (! outcome.succeeded())
        {
            // A cancelled request is not a failure and is not logged.
            if (! outcome.wasCancelled())
                debugPrint(std::string("[AudioCanvasTimeline] ") + what + " failed: " + async::describeError(outcome.error()));
            return;
        }
        // Reached only on success, though the answer handed on may itself be false.
        if (answered)
            answered(outcome.value());
    });
}
} // namespace

std::optional<TimelineClipGestures::ClipSpan> TimelineClipGestures::clipSpanMs(std::int64_t clip) const
{
    const auto& c = view().callbacks;
    if (! validClip(clip) || ! c.clipStartMs || ! c.clipTimelineDurationMs)
        return std::nullopt;
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    double start = 0.0, length = 0.0;
    // Both values are read under one guard, so a failure in either gives no span rather than half
    // of one.
    if (! guardedTimelineCall("clipStartMs", [&] {
            start = c.clipStartMs(object);
            length = c.clipTimelineDurationMs(object);
        }))
        return std::nullopt;
    return ClipSpan { start, start + length };
}

double TimelineClipGestures::currentPlayheadMs() const noexcept
{
    if (current == nullptr || current->playhead == nullptr)
        return 0.0;
    // The division comes before the cast to double, so with an integer count the remainder is
    // dropped: 1999 gives 1.0.
    return static_cast<double>(current->playhead->value().count() / 1000);
}

// One clip and several go to different callbacks. With no active selection neither is called.
void TimelineClipGestures::copySelectedClips()
{
    const auto clips = activeSelectedClipIndices();
    if (clips.size() == 1)
        callTimelineDescription("onCopyClip", view().callbacks.onCopyClip, clips.front());
    else if (clips.size() > 1)
        callTimelineDescription("onCopyClips", view().callbacks.onCopyClips, clips);
}

async::Task<> TimelineClipGestures::deleteSelectedClips()
{
    if (current == nullptr || ! allowProjectMutation() || activeSelectedClipIndices().empty())
        co_return;
    // Tells after each wait whether this object still exists. No member may be read after a
    // co_await until this has been checked.
    const std::weak_ptr<int> shown = lifetime;
    // A trim or a stretch still held ends first, as its release would, and
    // becomes its step below the deletion's: deleted with it, the clip would
    // take the live values (and the project's stretch switch a stretch
    // turned on) into the deletion's step, with no step to take them back.
    if ((gestureMode.starts_with("trim-") || gestureMode.starts_with("stretch-")) && ! activePointers.empty() && ! pressEndedByEditor)
    {
        // Set before the wait, so a second delete arriving meanwhile does not commit the same
        // gesture again.
        pressEndedByEditor = true;
        co_await commitAndEndClipGesture();
        if (shown.expired() || current == nullptr || ! allowProjectMutation())
            co_return;
    }
    // Read again after the possible wait, during which the selection may have changed.
    const auto clips = activeSelectedClipIndices();
    if (clips.empty())
        co_return;
    // Keeps the clips themselves, because indices shift with the deletion: once clip 1 of three is
    // gone, index 1 names the former clip 2.
    std::vector<EditorClip> deleted;
    for (const auto i : clips)
        deleted.push_back(view().clips[static_cast<std::size_t>(i)]);
    const auto& callbacks = view().callbacks;
    if (clips.size() == 1 && callbacks.onDeleteClip)
        co_await callbacks.onDeleteClip(clips.front());
    else if (clips.size() > 1 && callbacks.onDeleteClips)
        co_await callbacks.onDeleteClips(clips);
    if (shown.expired() || current == nullptr)
        co_return;
    // The clear is of the deleted clips: one picked while the editor was
    // still deleting (the wait spans engine calls) stays selected.
    const auto pickedMeanwhile = [&](std::int64_t i) {
        return std::none_of(deleted.begin(), deleted.end(),
                            [&](const EditorClip& clip) { return clip.isSameObject(view().clips[static_cast<std::size_t>(i)]); });
    };
    const auto selectedNow = activeSelectedClipIndices();
    // One newly picked clip is enough to leave the whole selection alone.
    if (std::any_of(selectedNow.begin(), selectedNow.end(), pickedMeanwhile))
        co_return;
    setState([&] { clearClipSelection(); });
}

// True means the paste was started, not that it succeeded; a later failure only reaches the log.
bool TimelineClipGestures::pasteClipboardAt(std::int64_t row, double ms)
{
    if (current == nullptr || ! allowProjectMutation() || ! canPasteCopiedClipAtRow(row))
        return false;
    startPaste(row, ms, nullptr);
    return true;
}

void TimelineClipGestures::startPaste(std::int64_t row, double ms, std::function<void(bool)> answered)
{
    const auto& paste = view().callbacks.onPasteClipAt;
    if (! paste)
        return;
    // The guard covers a callback that fails at once, whenAnswered a task that fails later.
    guardedTimelineCall("onPasteClipAt", [&] { whenAnswered(paste(row, ms), "onPasteClipAt", std::move(answered)); });
}

// Picks the earliest clip; equal starts go to the lower row, then to the lower index. With clip 4
// on row 2 and clip 7 on row 1, both starting at 1000, the anchor is 7. Clips without a span are
// passed over, so the result may be empty.
std::optional<std::int64_t> TimelineClipGestures::selectionAnchorClipIndex(const std::vector<std::int64_t>& clips) const
{
    std::optional<std::int64_t> best;
    double bestStart = 0.0;
    std::int64_t bestRow = 0;
    for (const auto i : clips)
    {
        const auto span = clipSpanMs(i);
        if (! span.has_value())
            continue;
        const auto row = view().clips[static_cast<std::size_t>(i)]->rowIndex;
        const bool earlier = ! best.has_value() || span->startMs < bestStart
                             || (span->startMs == bestStart && (row < bestRow || (row == bestRow && i < *best)));
        if (earlier)
        {
            best = i;
            bestStart = span->startMs;
            bestRow = row;
        }
    }
    return best;
}

// Tries the row of the selection's anchor, then the focused row, then the first row, which exists
// because an empty row list has already returned.
std::optional<std::int64_t> TimelineClipGestures::rowForPlayheadPaste() const
{
    if (view().rows.empty())
        return std::nullopt;
    const auto selection = activeSelectedClipIndices();
    if (const auto anchor = selectionAnchorClipIndex(selection))
        if (const auto row = view().clips[static_cast<std::size_t>(*anchor)]->rowIndex; validRow(view(), row))
            return row;
    if (validRow(view(), with.rowUi.focusedRow))
        return with.rowUi.focusedRow;
    return 0;
}

std::optional<TimelineClipGestures::PasteTarget> TimelineClipGestures::timelineShortcutPasteTarget() const
{
    if (! hasPasteClipboard())
        return std::nullopt;
    // A place the user pointed at comes before the playhead. If its row no longer takes the paste,
    // the playhead target is tried instead.
    if (pastePopupRow.has_value() && pastePopupMs.has_value() && validRow(view(), *pastePopupRow) && canPasteCopiedClipAtRow(*pastePopupRow))
        return PasteTarget { *pastePopupRow, *pastePopupMs };
    if (const auto row = rowForPlayheadPaste(); row.has_value() && canPasteCopiedClipAtRow(*row))
        return PasteTarget { *row, playheadPasteStartMs() };
    return std::nullopt;
}

bool TimelineClipGestures::pasteClipboardFromTimelineShortcut()
{
    if (current == nullptr)
        return false;
    const auto target = timelineShortcutPasteTarget();
    if (! target.has_value())
        return false;
    const bool pasted = pasteClipboardAt(target->rowIndex, target->startMs);
    // A refused paste leaves the popup open.
    if (pasted)
        dismissPastePopup();
    return pasted;
}

// The row comes from the earliest clip and the time from the latest end. With clips at 0 to 1000
// on row 1 and 500 to 1800 on row 3, the paste goes to row 1 at 1800, rounded up by
// quantizeMsCeil.
void TimelineClipGestures::pasteCopiedClipsAfterSelection()
{
    if (current == nullptr || ! allowProjectMutation() || ! hasPasteClipboard())
        return;
    const auto selection = activeSelectedClipIndices();
    const auto anchor = selectionAnchorClipIndex(selection);
    const auto start = selectionPasteStartMs(selection);
    if (! anchor.has_value() || ! start.has_value())
        return;
    const auto row = view().clips[static_cast<std::size_t>(*anchor)]->rowIndex;
    if (canPasteCopiedClipAtRow(row))
        startPaste(row, *start, nullptr);
}

void TimelineClipGestures::pasteCopiedClipsFromEditorKey()
{
    if (current == nullptr)
        return;
    if (activeSelectedClipIndices().empty())
        pasteClipboardFromTimelineShortcut();
    else
        pasteCopiedClipsAfterSelection();
}

// Rounds the latest end up, never down, so the paste does not begin inside the selection: an end
// of 1800 on a grid of 500 gives 2000.
std::optional<double> TimelineClipGestures::selectionPasteStartMs(const std::vector<std::int64_t>& clips) const
{
    std::optional<double> latestEnd;
    for (const auto i : clips)
        if (const auto span = clipSpanMs(i))
            latestEnd = latestEnd.has_value() ? std::max(*latestEnd, span->endMs) : span->endMs;
    if (! latestEnd.has_value())
        return std::nullopt;
    return quantizeMsCeil(*latestEnd);
}

// Covers gaps as well: clips at 0 to 400 and 900 to 1000 give 0 to 1000.
std::optional<TimelineClipGestures::ClipSpan> TimelineClipGestures::selectionExtentMs(const std::vector<std::int64_t>& clips) const
{
    std::optional<ClipSpan> extent;
    for (const auto i : clips)
        if (const auto span = clipSpanMs(i))
            extent = extent.has_value() ? ClipSpan { std::min(extent->startMs, span->startMs), std::max(extent->endMs, span->endMs) } : *span;
    return extent;
}

std::optional<double> TimelineClipGestures::selectionPasteStepMs(const std::vector<std::int64_t>& clips) const
{
    const auto extent = selectionExtentMs(clips);
    if (! extent.has_value())
        return std::nullopt;
    const double step = extent->endMs - extent->startMs;
    // A step this small would put repeated copies practically on top of each other.
    if (! std::isfinite(step) || step <= shortestStepMs)
        return std::nullopt;
    return step;
}

// The order of picking is part of the key: { 3, 5 } gives "3,5" and { 5, 3 } gives "5,3".
std::string TimelineClipGestures::stepDuplicateSelectionKey(const std::vector<std::int64_t>& clips)
{
    std::string key;
    for (const auto i : clips)
        key += (key.empty() ? "" : ",") + std::to_string(i);
    return key;
}

// Duplicates the selection after itself, and on a held key goes on from the last place. For a clip
// from 0 to 1000 with no rounding, the first press starts a copy at 1000 and notes 2000 as next;
// the repeat starts at 2000 and notes 3000.
bool TimelineClipGestures::stepDuplicateSelectedClipsFromShortcut(bool isRepeat)
{
    if (current == nullptr)
        return false;
    const auto selection = activeSelectedClipIndices();
    if (selection.empty())
        return false;
    const auto key = stepDuplicateSelectionKey(selection);
    // A finished step selects its copies while later steps may still wait in
    // the editor's queue: those copies' own end is where the next waiting step
    // goes, so the hold goes on from its own next place instead. So does a
    // fresh press on such a copy after the key was let go.
    const bool afterStepsOnTheirWay = stepDuplicateHold.onTheirWay != nullptr && *stepDuplicateHold.onTheirWay > 0
                                      && selectionIsCopyOfHeldStep(selection);
    // A repeat goes on only while the selection is the one last duplicated or a copy this hold
    // made. Picking something else starts anew from its own end.
    const bool continues = afterStepsOnTheirWay
                           || (isRepeat && stepDuplicateNextStartMs.has_value()
                               && (stepDuplicateRepeatKey == key || selectionIsCopyOfHeldStep(selection)));
    const auto start = continues ? std::optional<double>(stepDuplicateHold.nextStartMs) : selectionPasteStartMs(selection);
    if (! start.has_value())
        return false;
    std::shared_ptr<std::size_t> onItsWay;
    if (const auto step = selectionPasteStepMs(selection))
    {
        // A fresh start also lets go of the old counter. Tasks of the earlier hold still count
        // down their own shared one and cannot disturb this one.
        if (! continues)
            stepDuplicateHold = { {}, selectionRows(selection), *step };
        stepDuplicateHold.startsMs.push_back(*start);
        // Each next place is rounded up as well: a start of 1500 with a step of 1200 on a grid of
        // 500 gives 3000, not 2700.
        stepDuplicateHold.nextStartMs = quantizeMsCeil(*start + *step);
        if (stepDuplicateHold.onTheirWay == nullptr)
            stepDuplicateHold.onTheirWay = std::make_shared<std::size_t>(0);
        onItsWay = stepDuplicateHold.onTheirWay;
        stepDuplicateRepeatKey = key;
        stepDuplicateNextStartMs = stepDuplicateHold.nextStartMs;
    }
    else
        resetStepDuplicateShortcutRepeat();
    // The editor's handler refuses while the project cannot change.
    if (const auto& duplicate = view().callbacks.onStepDuplicateClips)
        guardedTimelineCall("onStepDuplicateClips", [&] {
            const auto task = duplicate(selection, *start);
            // A host may answer with no task at all: nothing would ever count it back.
            if (onItsWay != nullptr && task.isValid())
            {
                // Counted up before the completion is attached: should the task answer at once,
                // the unsigned count would otherwise wrap below zero.
                ++*onItsWay;
                // Captures the shared counter and not this object, so a late answer is harmless
                // after the object is gone.
                task.onComplete([onItsWay](const async::Outcome<bool>&) { --*onItsWay; });
            }
            whenAnswered(task, "onStepDuplicateClips", nullptr);
        });
    // The key counts as handled once a start was found, whatever becomes of the request.
    return true;
}

bool TimelineClipGestures::isStepDuplicateShortcutKey(std::int64_t keyId) const noexcept
{
    if (keyId == keyB)
        return true;
    // A configured key id of 0 means none is set and must not match an event whose id is 0.
    return current != nullptr && current->stepDuplicateShortcut.keyId != 0 && current->stepDuplicateShortcut.keyId == keyId;
}

void TimelineClipGestures::resetStepDuplicateShortcutRepeat() noexcept
{
    stepDuplicateRepeatKey.reset();
    stepDuplicateNextStartMs.reset();
    // Kept while its steps still wait in the editor: a fresh press on its
    // last copy goes on after them rather than onto the next of them.
    if (stepDuplicateHold.onTheirWay == nullptr || *stepDuplicateHold.onTheirWay == 0)
        stepDuplicateHold = {};
}

// Sorted so that the order of picking does not matter, with repeats kept: two clips on row 1 and
// one on row 3 give { 1, 1, 3 }.
std::vector<std::int64_t> TimelineClipGestures::selectionRows(const std::vector<std::int64_t>& clips) const
{
    std::vector<std::int64_t> rows;
    for (const auto i : clips)
        if (validClip(i))
            rows.push_back(view().clips[static_cast<std::size_t>(i)]->rowIndex);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Recognises a copy by length, rows and start, since its indices differ from the original's. With
// a held span of 1000 and starts { 1000, 2000 }, a selection from 2000 to 3000 on the same rows
// matches and one from 500 to 1500 does not.
bool TimelineClipGestures::selectionIsCopyOfHeldStep(const std::vector<std::int64_t>& clips) const
{
    const auto extent = selectionExtentMs(clips);
    if (! extent.has_value() || std::abs(extent->endMs - extent->startMs - stepDuplicateHold.spanMs) > shortestStepMs
        || selectionRows(clips) != stepDuplicateHold.rows)
        return false;
    return std::any_of(stepDuplicateHold.startsMs.begin(), stepDuplicateHold.startsMs.end(),
                       [&](double startMs) { return std::abs(startMs - extent->startMs) <= shortestStepMs; });
}

void TimelineClipGestures::dismissPastePopup()
{
    // Skips the state change when no part of the popup is set.
    if (! pastePopupVisible && ! pastePopupRow.has_value() && ! pastePopupMs.has_value() && ! pasteTargetRow.has_value()
        && ! pasteTargetStartMs.has_value() && ! pasteTargetEndMs.has_value())
        return;
    setState([&] { clearPastePopup(); });
}

void TimelineClipGestures::clearClipboard()
{
    if (current != nullptr)
        callTimelineDescription("onClearCopiedClip", view().callbacks.onClearCopiedClip);
    // Each clearer has its own guard, so one that fails does not keep the others from running.
    // They run even when there is no current view.
    for (const auto& clear : automationClipboardClearers)
        guardedTimelineCall("clear automation clipboard", [&] { clear(); });
}

} // namespace tramelo
