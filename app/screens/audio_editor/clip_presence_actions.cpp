/*
 * Carries out the undo steps that add, delete, trim and cut clips in the editor's clip list, with
 * redo and undo written as coroutines that wait for the engine. The removals written here unload a
 * clip from the engine first, then look it up again, because the shared list may have shifted
 * during the wait. Deletions keep a template, a placement and an index for their undo, while
 * additions keep a copy of the clip for later redos. A cut joins an add and a trim and rolls back
 * what ran when one fails. Steps rebuilt from a saved history work from a JSON payload and its
 * clip id.
 */
#include "app/screens/audio_editor/clip_presence_actions.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "embedding/async/async_error.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <filesystem>

namespace tramelo
{
namespace
{
// A step's failure; null when it succeeded.
struct StepFailure
{
    std::exception_ptr error;
    // True means the step failed, so an if on an attempt's result reads as "if it failed".
    explicit operator bool() const noexcept { return error != nullptr; }
};

// Runs a step and answers its failure instead of throwing it.
async::Task<StepFailure> attempt(std::function<async::Task<>()> step)
{
    try
    {
        // Called inside the try, so a step that throws before it returns a task is reported like
        // one that fails while running.
        auto running = step();
        co_await running;
    }
    catch (const async::Cancelled&)
    {
        // Cancellation is passed on rather than answered as a failure, so callers do not start a
        // roll-back for it.
        throw;
    }
    catch (...)
    {
        co_return StepFailure { std::current_exception() };
    }
    co_return StepFailure {};
}

// Where a clip a step made or took out stands in the list now. An undo re-adds
// a clip as a new object under a new engine id, so past the object itself it
// is found by its clip id; the engine id serves only a clip without one, as a
// freed engine id may since have been given to another clip.
std::optional<std::size_t> currentIndexOfClip(const std::vector<EditorClip>& clips, const EditorClip& clip,
                                              std::int64_t hint)
{
    // Object identity comes first because it cannot confuse two clips; the hint only says where to
    // look first.
    if (const auto found = indexOfClip(clips, clip, hint))
        return found;
    if (! trimmed(clip->clipId).empty())
    {
        // A clip with an id that is not in the list counts as gone; the search does not go on to
        // the engine id.
        const auto byId = clipIndexForPersistentId(clips, clip->clipId);
        return byId >= 0 ? std::optional(static_cast<std::size_t>(byId)) : std::nullopt;
    }
    if (clip->engineClipId < 0)
        return std::nullopt;
    const auto byEngineId = clipIndexForEngineId(clips, clip->engineClipId);
    return byEngineId >= 0 ? std::optional(static_cast<std::size_t>(byEngineId)) : std::nullopt;
}
} // namespace

DeleteClipAction::DeleteClipAction(std::vector<EditorClip>& clipList, EditorClip deleted, Reinsert reinsert,
                                   RemovedChanged onRemovedChanged, ClipPresenceSteps presenceSteps, std::int64_t at)
    : clips(clipList), clip(std::move(deleted)), reinsertClip(std::move(reinsert)),
      removedChanged(std::move(onRemovedChanged)), steps(std::move(presenceSteps))
{
    // Recorded at construction so that the step has a template and placement before its first
    // redo. A clip not in the list gets index -1.
    const auto found = indexOfClip(clips, clip, at);
    keepWhereItLeft(clip, found ? static_cast<std::int64_t>(*found) : -1);
}

void DeleteClipAction::keepWhereItLeft(const EditorClip& leaving, std::int64_t position)
{
    clip = leaving;
    index = position;
    // The offset is in seconds and the placement in milliseconds: an offset of 2.5 is kept as
    // 2500. These are copies, so later edits to the clip do not move the place it returns to.
    placement = { leaving->rowIndex, leaving->offset * 1000.0, leaving->trimStartRequested, leaving->trimEndRequested };
}

std::string DeleteClipAction::description() const
{
    return clip->isMidi() ? "Delete instrument clip" : "Delete audio clip";
}

std::optional<std::size_t> DeleteClipAction::findClip() const
{
    // After an undo the list holds a new object that the template does not point to; the lookup by
    // clip id is what lets the next redo find it.
    return currentIndexOfClip(clips, clip, index);
}

async::Task<> DeleteClipAction::redo()
{
    // Passed by value, so the coroutine frame holds its own copy of the token instead of reading
    // it through this action.
    return redoImpl(steps.alive);
}

async::Task<> DeleteClipAction::redoImpl(async::CancellationToken alive)
{
    alive.throwIfCancelled();
    const auto found = findClip();
    // A clip that is already gone makes the redo a quiet no-op: no engine call and no
    // notification.
    if (! found.has_value())
        co_return;
    // Held as its own copy, because the position found above may be stale once the engine has
    // answered.
    const auto target = clips[*found];
    std::vector<std::int64_t> ids { target->engineClipId };
    auto removing = requireNativeClipRemoval(std::move(ids));
    // A refused removal throws here, before the list or the kept template has been touched.
    co_await removing;
    // The list may have changed during the engine call: remove the object itself.
    const auto now = indexOfClip(clips, target, static_cast<std::int64_t>(*found));
    // Erasing at the old position instead could take out whichever clip has moved into it.
    if (! now.has_value())
        throw EditorStateError("clip_model_changed_during_native_removal");
    // Must come before the erase, and uses the new position: if the clip stood at 3 and the one at
    // 1 was removed during the wait, the index kept is 2.
    keepWhereItLeft(target, static_cast<std::int64_t>(*now));
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*now));
    removedChanged(target, true);
}

async::Task<> DeleteClipAction::restore(bool notify)
{
    // With notify false the caller reports the change itself, as the batch deletion does once for
    // its whole set.
    return restoreImpl(notify, steps.alive);
}

async::Task<> DeleteClipAction::restoreImpl(bool notify, async::CancellationToken alive)
{
    alive.throwIfCancelled();
    auto reinserting = reinsertClip(clip, placement);
    co_await reinserting;
    // Only possible once the clip is back in the list: it was appended at the end and is moved
    // from there by its clip id.
    steps.restoreClipOrder(clip->clipId, index);
    // The callback receives the kept template, not the new object that now stands in the list.
    if (notify)
        removedChanged(clip, false);
}

// The deletions must be non-null and ordered from the last list position to the first; both redo
// and undo rely on that order.
DeleteClipsAction::DeleteClipsAction(std::vector<std::shared_ptr<DeleteClipAction>> deletions,
                                     std::function<async::Task<>()> before, std::function<async::Task<>()> after,
                                     ClipsChanged onClipsChanged, ClipPresenceSteps presenceSteps)
    : members(std::move(deletions)), beforeRestore(std::move(before)), afterRestore(std::move(after)),
      clipsChanged(std::move(onClipsChanged)), steps(std::move(presenceSteps))
{
}

async::Task<> DeleteClipsAction::redo()
{
    return redoImpl(steps.alive);
}

async::Task<> DeleteClipsAction::redoImpl(async::CancellationToken alive)
{
    alive.throwIfCancelled();
    struct Found
    {
        std::shared_ptr<DeleteClipAction> deletion;
        EditorClip clip;
        std::size_t index;
    };
    // Collected before the engine call, with each clip and its position, so that the removal
    // afterwards handles exactly the clips that were sent. Members whose clip is already gone are
    // left out.
    std::vector<Found> found;
    std::vector<std::int64_t> engineIds;
    for (const auto& deletion : members)
        if (const auto index = deletion->findClip())
        {
            const auto clip = deletion->clipList()[*index];
            found.push_back({ deletion, clip, *index });
            // A clip with a negative engine id is not named to the engine but still leaves the
            // list below.
            if (clip->engineClipId >= 0)
                engineIds.push_back(clip->engineClipId);
        }
    auto removing = requireNativeClipRemoval(engineIds);
    co_await removing;

    std::vector<EditorClip> removed;
    for (const auto& [deletion, clip, before] : found)
    {
        auto& clips = deletion->clipList();
        // Looked for first where it was found: the members run from the last
        // list position down, so an earlier removal has not moved it.
        const auto index = indexOfClip(clips, clip, static_cast<std::int64_t>(before));
        if (! index.has_value())
            throw EditorStateError("clip_model_changed_during_native_removal");
        // Each index is the position at the moment that clip leaves. Deleting positions 5 and 2 in
        // that order records 5 and 2, since removing the later one does not shift the earlier.
        deletion->keepWhereItLeft(clip, static_cast<std::int64_t>(*index));
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
        removed.push_back(clip);
    }
    auto changing = clipsChanged(removed, true);
    co_await changing;
}

async::Task<> DeleteClipsAction::undo()
{
    return undoImpl(steps.alive);
}

async::Task<> DeleteClipsAction::undoImpl(async::CancellationToken alive)
{
    alive.throwIfCancelled();
    // Sent here, awaited inside: an editor gone while the batch opens still ends it.
    auto opening = beforeRestore();
    // Held until the batch has been closed, because a co_await is not allowed inside a catch
    // handler.
    std::exception_ptr failure;
    try
    {
        co_await opening;
        // Reverse of the removal order, so every index is valid again when it is used: for clips
        // deleted at 5 and 2, the one at 2 returns first, and only then is position 5 the right
        // place for the other.
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            co_await (*it)->restore(false);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // The batch ends also when a restore failed.
    co_await afterRestore();
    // Rethrown before the change step, so a batch that was only partly restored is not announced
    // as restored.
    if (failure != nullptr)
        std::rethrow_exception(failure);
    std::vector<EditorClip> templates;
    for (const auto& deletion : members)
        templates.push_back(deletion->templateClip());
    auto changing = clipsChanged(templates, false);
    co_await changing;
}

AddClipAction::AddClipAction(std::string description, bool rollBack, std::vector<EditorClip>& clipList,
                             ClipPlacement where, Steps actionSteps)
    : text(std::move(description)), rollBackOwnFailure(rollBack), clips(clipList), placement(where),
      steps(std::move(actionSteps))
{
}

async::Task<> AddClipAction::redo()
{
    return redoImpl(steps.presence.alive);
}

async::Task<> AddClipAction::redoImpl(async::CancellationToken alive)
{
    alive.throwIfCancelled();
    // Set once an add has produced a clip. A first redo that added nothing leaves it empty, so the
    // next redo runs the add step again.
    if (payload.has_value())
    {
        // Checked before anything is added, because the re-added clip is recognised by this id
        // alone. A blank id could not be found again, and one already in use would name two clips.
        const auto id = trimmed(payload->clipId);
        if (id.empty() || clipIndexForPersistentId(clips, id) >= 0)
            throw EditorStateError("clip_restore_identity_collision");
        auto adding = steps.addClipFromPayload(*payload);
        co_await adding;
        const auto count = std::count_if(clips.begin(), clips.end(), [&](const EditorClip& clip) { return clip->clipId == id; });
        // Zero means the clip came back without its id, more than one that the id is no longer
        // unique; either way the new clip cannot be singled out.
        if (count != 1)
            throw EditorStateError("clip_restore_identity_mismatch");
        // Points at the new object, which the next undo has to remove; the one from the earlier
        // redo is no longer in the list.
        added = clips[static_cast<std::size_t>(clipIndexForPersistentId(clips, id))];
        co_return;
    }

    // The callback sets the added clip as soon as it joins the list, so a step that fails later
    // still leaves something to roll back.
    auto adding = attempt([this] { return steps.add(placement, [this](const EditorClip& clip) { added = clip; }); });
    const auto failure = (co_await adding).error;
    // A copy of the clip's data, unaffected by later edits to the live clip. It is taken before
    // any roll-back, since undo clears the added clip.
    if (added.has_value())
        payload = **added;
    if (failure == nullptr)
        co_return;
    // With nothing added there is nothing to roll back; with the flag off the clip stays and the
    // caller decides, as the cut does for its paste.
    if (! added.has_value() || ! rollBackOwnFailure)
        std::rethrow_exception(failure);

    auto rollingBack = attempt([this] { return undo(); });
    const auto rollBackFailure = (co_await rollingBack).error;
    // After a successful roll-back the caller sees the original failure, as if the clip had never
    // joined.
    if (rollBackFailure == nullptr)
        std::rethrow_exception(failure);
    const auto messageOf = [](const std::exception_ptr& error) -> std::string {
        try
        {
            std::rethrow_exception(error);
        }
        catch (const std::exception& thrown)
        {
            return thrown.what();
        }
        catch (...)
        {
            return "unknown error";
        }
    };
    // Both messages are kept: a roll-back failing with "busy" after an add failing with "no file"
    // gives "audio_add_rollback_failed:busy; original:no file".
    const auto rollBackError = messageOf(rollBackFailure);
    const auto original = messageOf(failure);
    throw EditorStateError("audio_add_rollback_failed:" + rollBackError + "; original:" + original);
}

async::Task<> AddClipAction::undo()
{
    return undoImpl(steps.presence.alive);
}

async::Task<EditorClip> removeClipForUndoStep(std::vector<EditorClip>& clips, EditorClip clip,
                                              async::CancellationToken alive)
{
    alive.throwIfCancelled();
    std::vector<std::int64_t> ids { clip->engineClipId };
    auto removing = requireNativeClipRemoval(std::move(ids));
    co_await removing;
    // Searched only after the engine call, as positions from before the wait may no longer hold.
    auto index = indexOfClip(clips, clip);
    if (! index.has_value() && clip->engineClipId >= 0)
        if (const auto byId = clipIndexForEngineId(clips, clip->engineClipId); byId >= 0)
            index = static_cast<std::size_t>(byId);
    // If neither the object nor its engine id is found, the list stays as it is and the clip
    // passed in is answered. Unlike a deletion's redo, this does not throw.
    EditorClip removed = clip;
    if (index.has_value())
    {
        // The object from the list is answered, which may differ from the one passed in when it
        // was found by engine id.
        removed = clips[*index];
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    co_return removed;
}

async::Task<> AddClipAction::undoImpl(async::CancellationToken alive)
{
    // Nothing was added or it was already undone, so the undo succeeds without reading the list.
    if (! added.has_value())
        co_return;
    // The list is the editor's: gone with it once the editor has closed.
    alive.throwIfCancelled();
    // A later step may have taken the clip out and put it back as a new
    // object (a glue undone, say); its old engine id may name another clip by now.
    const auto found = currentIndexOfClip(clips, *added, -1);
    if (! found.has_value())
    {
        // Forgetting the clip makes didChange false; the saved payload stays, so a redo can still
        // bring the clip back.
        added.reset();
        co_return;
    }
    auto removing = removeClipForUndoStep(clips, clips[*found], alive);
    const auto removed = co_await removing;
    auto syncing = steps.syncRemovedClipFades(removed);
    co_await syncing;
    // Cleared last: if the removal or the fade step throws, the action still reports its clip as
    // added.
    added.reset();
}

PersistedClipPresenceAction::PersistedClipPresenceAction(bool adds, Json clipPayload, std::string description,
                                                         std::int64_t fallbackIndex, Steps actionSteps)
    : adds(adds), payload(std::move(clipPayload)), text(trimmed(description)), fallbackIndex(fallbackIndex),
      steps(std::move(actionSteps))
{
    // The text was trimmed above, so a description of spaces alone gets the default too.
    if (text.empty())
        text = adds ? "Add audio clip" : "Delete audio clip";
    requireServices("PersistedClipPresenceAction", { { static_cast<bool>(steps.takeSetAside), "takeSetAside" },
                                                     { static_cast<bool>(steps.putBackSetAside), "putBackSetAside" } });
}

std::string PersistedClipPresenceAction::clipId() const
{
    const auto found = payload.find("clipId");
    // A missing or null id becomes an empty string rather than an error.
    return found == payload.end() || found->is_null() ? std::string() : trimmed(textOfValue(*found));
}

async::Task<> PersistedClipPresenceAction::addClipAtSavedIndex()
{
    // The entry comes back as it left, at its place in the saved list: its
    // media is still missing, so no clip could be made of it.
    if (setAside.has_value())
    {
        auto kept = std::move(*setAside);
        // A moved-from optional still holds a value, so without the reset the next add would put
        // back an emptied entry instead of using the payload.
        setAside.reset();
        steps.putBackSetAside(std::move(kept));
        co_return;
    }
    auto adding = steps.addClipFromPayload(payload);
    co_await adding;
    // Runs after the add because it moves a clip that must already be in the list.
    steps.restoreClipOrder(clipId(), fallbackIndex);
}

async::Task<> PersistedClipPresenceAction::removeClipOrSetAside()
{
    // Tried first, since an entry without a clip in the list has nothing to remove there. When it
    // answers nothing, the clip is removed as a live one.
    if (auto kept = steps.takeSetAside(clipId()))
    {
        setAside = std::move(kept);
        co_return;
    }
    auto removing = steps.removeClip(clipId(), fallbackIndex);
    co_await removing;
}

std::vector<std::string> PersistedClipPresenceAction::restorableAudioFileNames() const
{
    auto names = audioFileNamesOfPayloads(payload);
    // The entry may name files the payload does not. With a.wav in the payload and a.wav and b.wav
    // in the entry, the result is a.wav, b.wav.
    if (setAside.has_value())
        for (auto& name : audioFileNamesOfPayloads(setAside->track.entry))
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
    return names;
}

std::shared_ptr<AddClipAction> makeAddAudioTrackAction(std::vector<EditorClip>& clips, ClipPlacement placement,
                                                       AddClipAction::Steps steps)
{
    return std::make_shared<AddClipAction>("Add audio clip", true, clips, placement, std::move(steps));
}

std::shared_ptr<AddClipAction> makePasteAudioClipAction(std::vector<EditorClip>& clips, ClipPlacement placement,
                                                        AddClipAction::Steps steps)
{
    return std::make_shared<AddClipAction>("Paste audio clip", false, clips, placement, std::move(steps));
}

std::shared_ptr<AddClipAction> makePasteMidiClipAction(std::vector<EditorClip>& clips, ClipPlacement placement,
                                                       AddClipAction::Steps steps)
{
    return std::make_shared<AddClipAction>("Paste instrument clip", false, clips, placement, std::move(steps));
}

TrimClipAction::TrimClipAction(std::vector<EditorClip>& clipList, async::CancellationToken editorAlive, std::int64_t index,
                               Values beforeValues, Values afterValues, Apply applyStep, PreservedTrackFieldsWriter aside)
    : clips(clipList), alive(std::move(editorAlive)), clipIndex(index), before(std::move(beforeValues)), after(std::move(afterValues)),
      apply(std::move(applyStep)), writeSetAside(std::move(aside))
{
    requireServices("TrimClipAction", { { static_cast<bool>(writeSetAside), "writeSetAside" } });
    // The id and kind are read now, so later applies can name the clip even after it has moved. An
    // index outside the list leaves the id empty and the kind as audio.
    if (index >= 0 && index < static_cast<std::int64_t>(clips.size()))
    {
        clipId = clips[static_cast<std::size_t>(index)]->clipId;
        midi = clips[static_cast<std::size_t>(index)]->isMidi();
    }
}

TrimClipAction::TrimClipAction(std::vector<EditorClip>& clipList, async::CancellationToken editorAlive, std::int64_t index,
                               std::string id, bool isMidi, Values beforeValues, Values afterValues, Apply applyStep,
                               PreservedTrackFieldsWriter aside)
    : clips(clipList), alive(std::move(editorAlive)), clipIndex(index), clipId(std::move(id)), midi(isMidi), before(std::move(beforeValues)),
      after(std::move(afterValues)), apply(std::move(applyStep)), writeSetAside(std::move(aside))
{
    // The id and kind are stored as given, without reading the list, so the step can also be built
    // for a clip that is not in it.
    requireServices("TrimClipAction", { { static_cast<bool>(writeSetAside), "writeSetAside" } });
}

async::Task<> TrimClipAction::applyValues(Values values)
{
    // Passed by value: the coroutine works on its own copy, and the stored before and after values
    // stay ready for the next undo or redo.
    return applyImpl(std::move(values));
}

async::Task<> TrimClipAction::applyImpl(Values values)
{
    // A clip gone since the step was made leaves nothing to trim, and one the
    // load kept aside takes the values into its saved entry; the step still counts.
    const auto clip = resolveClipWhileAlive(alive, clips, clipIndex, clipId);
    if (! clip.has_value())
    {
        // Without an id no saved entry can be named, so the step ends with nothing written.
        if (! isBlank(clipId))
        {
            Json fields { { "offset", values.startSec },
                          { "trimStartMs", clipTrimMilliseconds(values.trimStart, midi) },
                          { "trimEndMs", clipTrimMilliseconds(values.trimEnd, midi) } };
            // The key is left out when this step does not concern the comment source, and a JSON
            // null is passed on as it is.
            if (values.commentSource.has_value())
                fields["commentSource"] = *values.commentSource;
            writeSetAside(clipId, fields);
        }
        co_return;
    }
    (*clip)->offset = values.startSec;
    (*clip)->trimStartRequested = values.trimStart;
    (*clip)->trimEndRequested = values.trimEnd;
    // Three cases: no value leaves the clip's comment source alone, a JSON null clears it, and
    // anything else replaces it.
    if (values.commentSource.has_value())
        (*clip)->commentSource = values.commentSource->is_null() ? std::nullopt : values.commentSource;
    // Called after all fields are written, so it sees the new values. If it throws, they stay on
    // the clip until an undo writes the old ones back.
    auto applying = apply(*clip);
    co_await applying;
}

// The base is built before the members, so it copies both pointers before they are moved from.
CutClipAction::CutClipAction(std::shared_ptr<AddClipAction> paste, std::shared_ptr<TrimClipAction> trim)
    : CompoundUndoAction("Cut clip", { paste, trim }, false), pasteAction(std::move(paste)), trimAction(std::move(trim))
{
}

async::Task<> CutClipAction::redo()
{
    return redoImpl();
}

async::Task<> CutClipAction::redoImpl()
{
    auto pasting = attempt([this] { return pasteAction->redo(); });
    if (const auto failure = co_await pasting)
    {
        // Starts true because a paste that left no clip behind needs no roll-back.
        bool rolledBack = true;
        if (pasteAction->didChange() && pasteAction->addedClip().has_value())
        {
            auto undoing = attempt([this] { return pasteAction->undo(); });
            rolledBack = ! (co_await undoing);
        }
        // A failed roll-back outranks the paste's own error, as the project is then not back in
        // its earlier state.
        if (! rolledBack)
            throw EditorUndoCaptureRollbackException();
        std::rethrow_exception(failure.error);
    }
    // Trimming without a pasted right part would lose audio: a 10-second clip cut at 4 seconds
    // would keep 4 and have the other 6 nowhere.
    if (! pasteAction->didChange() || ! pasteAction->addedClip().has_value())
        co_return;

    auto trimming = attempt([this] { return trimAction->redo(); });
    const auto failure = co_await trimming;
    if (! failure)
        co_return;
    // The trim is undone although it failed, because it writes the clip's fields before its apply
    // step can throw. The paste follows, in reverse order of running, and is tried even if undoing
    // the trim failed.
    auto undoTrim = attempt([this] { return trimAction->undo(); });
    const bool trimUndone = ! (co_await undoTrim);
    auto undoPaste = attempt([this] { return pasteAction->undo(); });
    const bool pasteUndone = ! (co_await undoPaste);
    if (! trimUndone || ! pasteUndone)
        throw EditorUndoCaptureRollbackException();
    std::rethrow_exception(failure.error);
}

std::vector<std::string> DeleteClipAction::restorableAudioFileNames() const
{
    return audioFileNamesOf({ clip });
}

std::vector<std::string> DeleteClipsAction::restorableAudioFileNames() const
{
    std::vector<EditorClip> clips;
    for (const auto& member : members)
        clips.push_back(member->templateClip());
    return audioFileNamesOf(clips);
}

std::vector<std::string> AddClipAction::restorableAudioFileNames() const
{
    std::vector<EditorClip> clips;
    // The payload covers the time after an undo, when no clip is in the list but a redo still
    // needs its files. The live clip is listed as well, since it may have changed since the copy
    // was made.
    if (payload.has_value())
        clips.emplace_back(*payload);
    if (added.has_value())
        clips.push_back(*added);
    return audioFileNamesOf(clips);
}

} // namespace tramelo
