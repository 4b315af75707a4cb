// The clip clipboard (copy, fit check, paste, clear) and step duplication.

#include "app/screens/audio_editor/clips/editor_clips.h"

#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"

#include <algorithm>
#include <set>

namespace tramelo
{

namespace
{

// The valid indices once each, by start, then row, then index: the first is
// the anchor of a copy or a step duplication.
std::vector<std::int64_t> inClipOrder(const std::vector<EditorClip>& clips, const std::vector<std::int64_t>& indices)
{
    // Repeats and indices outside the list drop out here: with five clips, {3, 1, 3, 99} leaves 3
    // and 1 to be sorted.
    std::set<std::int64_t> seen;
    std::vector<std::int64_t> kept;
    for (const auto index : indices)
        if (index >= 0 && index < static_cast<std::int64_t>(clips.size()) && seen.insert(index).second)
            kept.push_back(index);
    std::sort(kept.begin(), kept.end(), [&clips](std::int64_t a, std::int64_t b) {
        const auto& x = *clips[static_cast<std::size_t>(a)];
        const auto& y = *clips[static_cast<std::size_t>(b)];
        if (x.offset != y.offset)
            return x.offset < y.offset;
        if (x.rowIndex != y.rowIndex)
            return x.rowIndex < y.rowIndex;
        // Settles clips with the same start and row, so the anchor does not depend on the order in
        // which the indices were given.
        return a < b;
    });
    return kept;
}

double notNegative(double ms)
{
    // A NaN fails the comparison and becomes 0.0 too.
    return ms > 0.0 ? ms : 0.0;
}

} // namespace

// Fills both clipboard slots from one selection. With clips at 1000 ms on row 2 and 1500 ms on row
// 1, the first is the anchor with offsets 0 ms and 0 rows, and the second is stored as 500 ms and
// -1 row.
void EditorClips::handleCopyClips(const std::vector<std::int64_t>& indices)
{
    const auto kept = inClipOrder(openProject.clips, indices);
    // A selection without a valid index leaves the earlier clipboard contents in place.
    if (kept.empty())
        return;
    const auto anchor = openProject.clips[static_cast<std::size_t>(kept.front())];
    const auto anchorStartMs = clipTimelineStartMs(*anchor);
    std::vector<CopiedClipGroupEntry> entries;
    for (const auto index : kept)
    {
        const auto& clip = openProject.clips[static_cast<std::size_t>(index)];
        entries.push_back({ clip, clip->trimStartRequested, clip->trimEndRequested,
                            clipTimelineStartMs(*clip) - anchorStartMs, clip->rowIndex - anchor->rowIndex });
    }
    stateObjects.copiedClip = CopiedClip { anchor, anchor->trimStartRequested, anchor->trimEndRequested };
    // The group slot must be emptied for a single clip: pasting prefers a group, so an older one
    // left here would be pasted instead of the clip just copied.
    if (entries.size() >= 2)
        stateObjects.copiedClipGroup = std::move(entries);
    else
        stateObjects.copiedClipGroup.reset();
    refreshAudioEditorView();
}

void EditorClips::handleCopyClip(std::int64_t index)
{
    handleCopyClips({ index });
}

void EditorClips::clearCopiedClip()
{
    auto& clipboard = stateObjects;
    // With both slots already empty there is nothing to redraw.
    if (! clipboard.copiedClip.has_value() && (! clipboard.copiedClipGroup.has_value() || clipboard.copiedClipGroup->empty()))
        return;
    clipboard.copiedClip.reset();
    clipboard.copiedClipGroup.reset();
    refreshAudioEditorView();
}

bool EditorClips::instrumentLaneCanAcceptClip(std::int64_t rowIndex, const AudioTrack& clip) const
{
    if (! editorRows.isValidRowIndex(rowIndex))
        return false;
    const auto rowInstrument = trimmed(openProject.rows[static_cast<std::size_t>(rowIndex)].instrumentId);
    const auto clipInstrument = trimmed(clip.instrumentId);
    // An empty instrument id on either side matches anything; only two different, non-empty ids
    // refuse the clip.
    return rowInstrument.empty() || clipInstrument.empty() || rowInstrument == clipInstrument;
}

bool EditorClips::canPasteCopiedClipAtRow(std::int64_t rowIndex) const
{
    if (! editorRows.isValidRowIndex(rowIndex))
        return false;
    const auto fits = [this](const AudioTrack& clip, std::int64_t row) {
        return rowAllowsClipKind(row, clip.clipKind) && (! clip.isMidi() || instrumentLaneCanAcceptClip(row, clip));
    };
    // A group takes precedence over the single clip, as it does in pasteBody, and one entry that
    // does not fit its own row refuses the whole group.
    if (const auto& group = stateObjects.copiedClipGroup; group.has_value() && ! group->empty())
        return std::all_of(group->begin(), group->end(), [&](const CopiedClipGroupEntry& entry) {
            return fits(*entry.clip, rowIndex + entry.rowOffset);
        });
    return stateObjects.copiedClip.has_value() && fits(*stateObjects.copiedClip->clip, rowIndex);
}

async::Task<bool> EditorClips::handlePasteClipAt(std::int64_t rowIndex, double timeMs)
{
    if (! allowProjectMutation())
        return async::Task<bool>::completed(false);
    // None once the editor has begun to exit. The hold is captured by the queued task and handed
    // on to the body, so it lasts through both the wait and the paste.
    auto held = beginImport();
    if (! held.has_value())
        return async::Task<bool>::completed(false);
    // The paste may wait behind others while rows are added or removed: it
    // finds its lane again by id when its turn comes.
    return clipPasteQueue.enqueue<bool>(
        [this, row = editorRows.rowRefAt(rowIndex), timeMs, held = *held] { return pasteBody(row, timeMs, held, lifetime); },
        lifetime);
}

async::Task<bool> EditorClips::pasteBody(RowRef row, double timeMs, [[maybe_unused]] ProjectFolderRenders::ImportHold held,
                                         Alive alive)
{
    const auto rowIndex = rowIndexNow(row);
    const auto time = notNegative(timeMs);
    // Judged when the turn comes, against the rows and clipboard of that moment, because either
    // may have changed during the wait. A lane deleted meanwhile has no index any more and is
    // refused here as well.
    if (! canPasteCopiedClipAtRow(rowIndex))
    {
        editorNotices.showSmallNotice("Copied clip does not match this lane.");
        co_return false;
    }
    std::vector<EditorUndoActionPtr> actions;
    if (const auto& group = stateObjects.copiedClipGroup; group.has_value() && ! group->empty())
    {
        // Shared by all the group's actions, so that executePasteActions can give one notice for
        // the whole paste instead of one for each copy.
        const auto refusals = std::make_shared<HeldAdmissionFailures>();
        // Each entry is placed against the target: pasted at 4000 ms on row 3, an entry with 500
        // ms and -1 row lands at 4500 ms on row 2.
        for (const auto& entry : *group)
            actions.push_back(buildPasteAction(entry.clip, rowIndex + entry.rowOffset,
                                               notNegative(entry.relativeStartMs + time), entry.trimStart, entry.trimEnd,
                                               std::nullopt, refusals));
        auto pasting = executePasteActions(std::move(actions), "Paste clips", true, true, refusals);
        co_return co_await pasting;
    }
    if (! stateObjects.copiedClip.has_value())
        co_return false;
    const auto copied = *stateObjects.copiedClip;
    actions.push_back(buildPasteAction(copied.clip, rowIndex, time, copied.trimStart, copied.trimEnd, std::nullopt));
    // The description may be empty: a lone action that is not forced into a compound runs as
    // itself, and the text goes unused.
    auto pasting = executePasteActions(std::move(actions), {}, false, true);
    co_return co_await pasting;
}

async::Task<bool> EditorClips::handleStepDuplicateClips(std::vector<std::int64_t> indices, double timeMs)
{
    if (! allowProjectMutation())
        return async::Task<bool>::completed(false);
    auto held = beginImport();
    if (! held.has_value())
        return async::Task<bool>::completed(false);
    // The indices name the list as it is now; the task may wait behind other
    // pastes while a deletion moves the clips, so it finds them again by object.
    std::vector<EditorClip> sources;
    for (const auto index : indices)
        if (isValidClipIndex(index))
            sources.push_back(openProject.clips[static_cast<std::size_t>(index)]);
    return clipPasteQueue.enqueue<bool>(
        [this, sources = std::move(sources), timeMs, held = *held] { return stepDuplicateBody(sources, timeMs, held, lifetime); },
        lifetime);
}

async::Task<bool> EditorClips::stepDuplicateBody(std::vector<EditorClip> sources, double timeMs,
                                                 [[maybe_unused]] ProjectFolderRenders::ImportHold held, Alive alive)
{
    std::vector<std::int64_t> indices;
    // Sources that are no longer in the list are skipped, and the others are still duplicated.
    for (const auto& source : sources)
        if (const auto index = currentClipIndex(source, -1); index >= 0)
            indices.push_back(index);
    const auto kept = inClipOrder(openProject.clips, indices);
    if (kept.empty())
        co_return false;
    // The anchor is chosen again from the clips as they stand now. It lands on the requested time
    // and the rest keep their distance: starts of 2000 and 2750 ms duplicated to 6000 give 6000
    // and 6750.
    const auto anchorStartMs = clipTimelineStartMs(*openProject.clips[static_cast<std::size_t>(kept.front())]);
    const auto time = notNegative(timeMs);
    std::vector<EditorUndoActionPtr> actions;
    const auto refusals = std::make_shared<HeldAdmissionFailures>();
    for (const auto index : kept)
    {
        const auto clip = openProject.clips[static_cast<std::size_t>(index)];
        // One clip that its row does not allow abandons the whole duplication. Nothing needs
        // taking back, since the actions have only been built so far.
        if (! rowAllowsClipKind(clip->rowIndex, clip->clipKind))
            co_return false;
        // Unlike a paste, this uses the clip's own row and its trims as they are now, and leaves
        // the clipboard untouched.
        actions.push_back(buildPasteAction(clip, clip->rowIndex, notNegative(clipTimelineStartMs(*clip) - anchorStartMs + time),
                                           clip->trimStartRequested, clip->trimEndRequested, std::nullopt, refusals));
    }
    // Stays out of any paint stroke, so the step goes straight to the undo history.
    auto duplicating = executePasteActions(std::move(actions), "Step duplicate clips", false, false, refusals);
    co_return co_await duplicating;
}

// Queued like the pastes, so each paste joins the stroke it was asked for in.
void EditorClips::beginPaintStroke(std::weak_ptr<const void> timeline)
{
    // The timeline is captured weakly, so a begin still waiting in the queue does not keep it
    // alive.
    startWithoutWaiting(clipPasteQueue.enqueue<void>([this, timeline = std::move(timeline)] {
        paintStroke.begin(timeline);
        return async::Task<>::completed();
    }, lifetime), "[AudioEditor] Paint stroke begin");
}

// Takes its place behind the pastes already waiting, so those still run before the stroke ends.
void EditorClips::endPaintStroke()
{
    startWithoutWaiting(clipPasteQueue.enqueue<void>([this] { return paintStroke.end(lifetime); }, lifetime),
                        "[AudioEditor] Paint stroke end");
}

// Runs the built actions as one step and reports whether the clip list grew. A failure other than
// cancellation takes back what was laid and is then thrown again.
async::Task<bool> EditorClips::executePasteActions(std::vector<EditorUndoActionPtr> actions, std::string description,
                                                   bool compoundEvenForOne, bool joinsPaintStroke,
                                                   std::shared_ptr<HeldAdmissionFailures> refusals)
{
    if (actions.empty())
        co_return false;
    const auto countBefore = openProject.clips.size();
    // Kept apart because the compound takes over the vector, while the rollback below still needs
    // each action.
    const auto members = actions;
    // Copies refused silently (a MIDI copy) count as not added too.
    const auto tellRefusals = [this, refusals, total = members.size()](std::size_t landed) {
        if (refusals == nullptr)
            return;
        refusals->holding = false;
        // One notice at most: if nothing landed, the first refusal is shown; if three of five
        // landed, the user hears that 2 of 5 were not added; if all landed, nothing is said.
        if (landed == 0 && refusals->first.has_value())
            showClipAdmissionFailure(*refusals->first);
        else if (landed > 0 && landed < total)
            showClipsNotAdded(total - landed, total);
    };
    EditorUndoActionPtr action = actions.front();
    if (actions.size() > 1 || compoundEvenForOne)
        action = std::make_shared<CompoundUndoAction>(std::move(description), std::move(actions), false);
    // Carried out of the handler because C++ does not allow co_await inside a catch block, and the
    // rollback has to wait.
    std::exception_ptr failure;
    try
    {
        if (joinsPaintStroke && paintStroke.takesPaste())
            co_await paintStroke.execute(action);
        else
            co_await undoHistory.manager().execute(action);
    }
    catch (const async::Cancelled&)
    {
        // Cancellation skips the rollback and the notices, which would work on the state of an
        // editor that is gone.
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        // A failed step is not recorded, and a compound keeps the members it
        // applied: the copies laid before the failure (the failing one's
        // included) would stay with no step to take them away.
        bool rolledBack = true;
        try
        {
            co_await undoEditorActionsInReverse(members);
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            rolledBack = false;
        }
        // A rollback that failed itself replaces the original failure, so the caller learns that
        // copies may remain in the project.
        if (! rolledBack)
            throw EditorUndoCaptureRollbackException();
        // Zero, because the rollback has taken every copy back, whatever had landed before the
        // failure.
        tellRefusals(0);
        std::rethrow_exception(failure);
    }
    // The sizes are unsigned, so they are compared first: 3 clips now against 4 before would
    // otherwise wrap to a huge count.
    tellRefusals(openProject.clips.size() > countBefore ? openProject.clips.size() - countBefore : 0);
    if (openProject.clips.size() <= countBefore)
        co_return false;
    // Relies on new clips joining at the end of the list: with 5 before and 7 now, positions 5 and
    // 6 are the copies to focus.
    const std::vector<EditorClip> inserted(openProject.clips.begin() + static_cast<std::ptrdiff_t>(countBefore),
                                           openProject.clips.end());
    focusInsertedClipsAfterPaste(inserted);
    co_return true;
}

} // namespace tramelo
