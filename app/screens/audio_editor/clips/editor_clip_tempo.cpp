/*
 * Edits how audio clips follow the project tempo, and carries each change from the project model
 * to the engine and the undo history. Single-clip edits take a ClipStretchSnapshot, alter a copy
 * and hand both to executeStretchAction, whose step writes either one back through
 * applyClipStretchSnapshot. The project-wide enable changes the clips live and records a pair of
 * TempoStretchUiModeSnapshot values afterwards. The model is written before the waits on the
 * engine. Since the project's switch affects every follower, its old value is read before a change
 * and passed to the resend methods, which compare it with the new one.
 */
#include "app/screens/audio_editor/clips/editor_clips.h"

#include "app/ai/assistant_action_utils.h"
#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/clip_lookups.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

// Decides whether a stretch is worth a step. Small drift counts as equal: starts of 2.000001 and
// 2.000005 s differ by 4e-6, under 1e-5, while tempos of 120 and 120.001 differ by more than 1e-4.
// The two project switches are optionals, so an empty one differs from one that holds false; both
// snapshots need them filled in the same way.
bool ClipStretchSnapshot::approximatelyEquals(const ClipStretchSnapshot& other) const
{
    // The exact comparison comes first because two equal infinities subtract to NaN, which fails
    // the tolerance test.
    return (startSec == other.startSec || std::abs(startSec - other.startSec) < 1e-5)
           && (sourceTempoBpm == other.sourceTempoBpm || std::abs(sourceTempoBpm - other.sourceTempoBpm) < 1e-4)
           && stretchToProjectTempo == other.stretchToProjectTempo && preservePitch == other.preservePitch
           && normalizeTempoWarpMode(warpMode) == normalizeTempoWarpMode(other.warpMode)
           && tempoStretchEnabled == other.tempoStretchEnabled && preservePitchDefault == other.preservePitchDefault;
}

// Holds the project's switches as well as the clip's values, unlike stretchDragSnapshot, which
// leaves them empty. Undo then restores the recorded switch instead of working it out from the
// clips.
ClipStretchSnapshot EditorClips::captureClipStretchSnapshot(const AudioTrack& clip) const
{
    return { clip.offset,
             clip.sourceTempoBpm,
             clip.stretchToProjectTempo,
             clip.tempoStretchPreservePitch,
             normalizeTempoWarpMode(clip.tempoWarpMode),
             openProject.tempoStretchEnabled,
             openProject.tempoStretchPreservePitchDefault };
}

// Runs for both directions of a stretch step, and also puts a drag back when the commit may not
// change the project. The index is only a hint beside clipId. clipId is a reference and is read
// only before this body's first wait; a use after one would need a copy.
async::Task<> EditorClips::applyClipStretchSnapshot(std::int64_t index, const std::string& clipId,
                                                               ClipStretchSnapshot snapshot)
{
    // The editor may close during the engine pushes; the step then ends there.
    const auto alive = lifetime;
    // A clip gone since the step was made leaves nothing to stretch, and one
    // the load kept aside takes its tempo state into its saved entry; the
    // step still counts.
    const auto found = resolveClip(openProject.clips, index, clipId);
    if (! found.has_value())
    {
        // The same keys are read back by anyAudioClipFollowsTempo, so the entry has to be written
        // before the switches are applied: a snapshot without a switch value derives it from these
        // flags too.
        const Json fields { { "offset", snapshot.startSec },
                            { "sourceTempoBpm", snapshot.sourceTempoBpm },
                            { "stretchToProjectTempo", snapshot.stretchToProjectTempo },
                            { "tempoStretchPreservePitch", snapshot.preservePitch },
                            { "tempoWarpMode", normalizeTempoWarpMode(snapshot.warpMode) } };
        // With no id to look for, or no entry written, the step ends here and leaves the project's
        // switches as they are.
        if (isBlank(clipId) || ! writePreservedClipFields()(clipId, fields))
            co_return;
        const bool stretchWasEnabled = applyStretchSnapshotSwitches(snapshot);
        auto following = resendTempoFollowersIfStretchSwitchTurned(stretchWasEnabled);
        co_await following;
        co_return;
    }
    const auto clip = *found;
    // The clip's fields go in before the switches, which may be derived from them. If undo clears
    // the flag of the last follower and the snapshot holds no switch, the scan must already see
    // the cleared flag to turn the project's switch off.
    clip->offset = snapshot.startSec;
    clip->sourceTempoBpm = snapshot.sourceTempoBpm;
    clip->stretchToProjectTempo = snapshot.stretchToProjectTempo;
    clip->tempoStretchPreservePitch = snapshot.preservePitch;
    clip->tempoWarpMode = normalizeTempoWarpMode(snapshot.warpMode);
    const bool stretchWasEnabled = applyStretchSnapshotSwitches(snapshot);

    // The given index may be out of date, so the place is looked up again through the engine id; a
    // negative result falls back to the given index.
    const auto current = clipIndexForEngineId(openProject.clips, clip->engineClipId);
    auto resending = resendClipAndTempoFollowers(current >= 0 ? current : index, clip, stretchWasEnabled);
    co_await resending;
}

// Returns the switch as it was before the snapshot, which callers need to tell whether it turned
// and the other followers must be sent again.
bool EditorClips::applyStretchSnapshotSwitches(const ClipStretchSnapshot& snapshot)
{
    const bool stretchWasEnabled = openProject.tempoStretchEnabled;
    // A recorded value wins, even false. An empty one, as in a drag's own snapshot, becomes true
    // if some audio clip still follows the tempo and false if none does.
    openProject.tempoStretchEnabled = snapshot.tempoStretchEnabled.value_or(anyAudioClipFollowsTempo());
    if (snapshot.preservePitchDefault.has_value())
        openProject.tempoStretchPreservePitchDefault = *snapshot.preservePitchDefault;
    return stretchWasEnabled;
}

// A clip passed as apartFrom is left out of the scan of open clips, so a caller can ask about the
// others while that clip's flag is still set. Null leaves none out.
bool EditorClips::anyAudioClipFollowsTempo(const EditorClip* apartFrom) const
{
    if (std::any_of(openProject.clips.begin(), openProject.clips.end(), [apartFrom](const EditorClip& clip) {
            return (apartFrom == nullptr || ! clip.isSameObject(*apartFrom)) && ! clip->isMidi() && clip->stretchToProjectTempo;
        }))
        return true;
    // A clip kept aside for its missing media follows again once it is back.
    return std::any_of(openProject.preservedTracks.begin(), openProject.preservedTracks.end(), [](const auto& kept) {
        // An entry that is no object, or that lacks the flag, counts as not following.
        const auto& entry = kept.second.entry;
        return entry.is_object() && clipKindFromWire(stringField(entry, "clipType").value_or("")) != ClipKind::midi
               && boolField(entry, "stretchToProjectTempo").value_or(false);
    });
}

// The clip is taken by value, so the handle outlives the waits even if the list changes. Timing is
// pushed first, then the mix, then the duration and view are brought up to date.
async::Task<> EditorClips::resendClipTimingAndMix(std::int64_t index, EditorClip clip)
{
    const auto alive = lifetime;
    auto timing = syncClipTimingToEngine(index);
    co_await timing;
    // The editor may be gone after a wait. The check uses the local copy of the lifetime, so it
    // touches no member before throwing.
    alive.throwIfCancelled();
    auto mix = syncClipMixToEngine(clip);
    co_await mix;
    alive.throwIfCancelled();
    const std::vector<EditorClip> changed { clip };
    updateOverallDurationIfNeeded(changed);
    if (isShown())
        refreshAudioEditorView();
}

// stretchWasEnabled must be the switch from before the edit; the model already holds the new one.
// The clip itself is pushed first, and the whole list follows only if the switch turned.
async::Task<> EditorClips::resendClipAndTempoFollowers(std::int64_t index, EditorClip clip, bool stretchWasEnabled)
{
    // The clip's start and length, and those of every follower when the
    // project's switch turned, are filed at once: a rebuild during the pushes
    // finds the clips where they are drawn, and so does one after a failed push.
    updateOverallDurationIfNeeded({ clip }, {}, openProject.tempoStretchEnabled != stretchWasEnabled, false);
    const auto alive = lifetime;
    auto resending = resendClipTimingAndMix(index, clip);
    co_await resending;
    alive.throwIfCancelled();
    auto following = resendTempoFollowersIfStretchSwitchTurned(stretchWasEnabled, true);
    co_await following;
}

// Audio clips are keyed by their place in the list and MIDI clips get no entry. The switches stay
// empty in the clip entries because the project's values are held once, at the top.
TempoStretchUiModeSnapshot EditorClips::captureTempoStretchUiModeSnapshot() const
{
    TempoStretchUiModeSnapshot snapshot { openProject.tempoStretchEnabled, openProject.tempoStretchPreservePitchDefault, {} };
    for (std::size_t i = 0; i < openProject.clips.size(); ++i)
        if (const auto& clip = *openProject.clips[i]; ! clip.isMidi())
            snapshot.clipSnapshots[static_cast<std::int64_t>(i)] = { clip.offset, clip.sourceTempoBpm, clip.stretchToProjectTempo,
                                                                      clip.tempoStretchPreservePitch, clip.tempoWarpMode, {}, {} };
    return snapshot;
}

// Serves undo and redo of the project-wide enable. Entries whose index is invalid or names a MIDI
// clip are skipped. Lengths and view are updated before the engine push, so the screen does not
// wait for it.
async::Task<> EditorClips::applyTempoStretchUiModeSnapshot(TempoStretchUiModeSnapshot snapshot)
{
    openProject.tempoStretchEnabled = snapshot.enabled;
    openProject.tempoStretchPreservePitchDefault = snapshot.preservePitchDefault;
    for (const auto& [index, values] : snapshot.clipSnapshots)
    {
        if (! isValidClipIndex(index))
            continue;
        auto& clip = *openProject.clips[static_cast<std::size_t>(index)];
        if (clip.isMidi())
            continue;
        clip.offset = values.startSec;
        clip.sourceTempoBpm = values.sourceTempoBpm;
        clip.stretchToProjectTempo = values.stretchToProjectTempo;
        clip.tempoStretchPreservePitch = values.preservePitch;
        clip.tempoWarpMode = normalizeTempoWarpMode(values.warpMode);
    }
    updateOverallDurationIfNeeded({}, {}, true);
    if (isShown())
        refreshAudioEditorView();
    auto pushing = syncAllTempoStretchToEngine();
    co_await pushing;
}

// Sends the whole list, so three clips give the indices 0, 1 and 2, and then the fades once the
// timing batch has finished.
async::Task<> EditorClips::syncAllTempoStretchToEngine()
{
    const auto alive = lifetime;
    std::vector<std::int64_t> indices(openProject.clips.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<std::int64_t>(i);
    auto pushing = syncDeferredClipTimelineBatchToEngine(std::move(indices), true);
    co_await pushing;
    alive.throwIfCancelled();
    auto fading = syncAllClipFadesToEngine();
    co_await fading;
}

// Works for a turn in either direction, and does nothing when the switch is back at the value the
// caller remembered.
async::Task<> EditorClips::resendTempoFollowersIfStretchSwitchTurned(bool stretchWasEnabled, bool filedAlready)
{
    // The project's switch sets the length of every clip that follows the tempo.
    if (openProject.tempoStretchEnabled == stretchWasEnabled)
        co_return;
    // Filed again after the caller's waits, the list would look changed to
    // the timeline, which breaks off a drag begun meanwhile.
    if (! filedAlready)
        updateOverallDurationIfNeeded({}, {}, true);
    auto pushing = syncAllTempoStretchToEngine();
    co_await pushing;
}

// Returns how many clips were changed; 0 means that nothing was edited and no step recorded. Clips
// that already follow keep their own tempo and warp mode.
async::Task<std::int64_t> EditorClips::enableTempoFollowForProjectAudio(bool skipEnginePush, bool preservePitch)
{
    if (! allowProjectMutation())
        co_return 0;
    const auto alive = lifetime;
    // Taken ahead of the loop, because the edits are made live and this is the state undo returns
    // to.
    const auto before = captureTempoStretchUiModeSnapshot();
    std::int64_t changed = 0;
    // Read once while the project's switch is still untouched, so all clips are measured against
    // the same tempo state.
    const auto context = clipTempoContext();
    for (const auto& clip : openProject.clips)
    {
        if (clip->isMidi() || clip->stretchToProjectTempo)
            continue;
        // Derived from the clip's present timeline before its flag is set, while it is still not
        // following.
        clip->sourceTempoBpm = sourceTempoForCurrentClipTimeline(*clip, context);
        clip->stretchToProjectTempo = true;
        clip->tempoStretchPreservePitch = preservePitch;
        clip->tempoWarpMode = preservePitch ? "complex" : "repitch";
        ++changed;
    }
    if (changed == 0)
        co_return 0;
    openProject.tempoStretchEnabled = true;
    updateOverallDurationIfNeeded({}, {}, true);
    if (isShown())
        refreshAudioEditorView();
    if (! skipEnginePush)
    {
        auto pushing = syncAllTempoStretchToEngine();
        co_await pushing;
        alive.throwIfCancelled();
    }
    // The clips already hold the new values, so the step is added without being run; later undo
    // and redo both go through applyTempoStretchUiModeSnapshot.
    const EditorUndoActionPtr action = std::make_shared<TempoStretchUiModeAction>(
        before, captureTempoStretchUiModeSnapshot(),
        [this](TempoStretchUiModeSnapshot snapshot) { return applyTempoStretchUiModeSnapshot(std::move(snapshot)); });
    auto recording = undoHistory.manager().addWithoutExecute(action);
    co_await recording;
    co_return changed;
}

// The common gate of the single-clip tempo edits. An empty result covers a refused change, an
// invalid index and a MIDI clip alike, so callers just stop.
std::optional<ClipStretchSnapshot> EditorClips::audioClipStretchSnapshotForEdit(std::int64_t index) const
{
    if (! allowProjectMutation() || ! isValidClipIndex(index))
        return std::nullopt;
    const auto& clip = *openProject.clips[static_cast<std::size_t>(index)];
    if (clip.isMidi())
        return std::nullopt;
    return captureClipStretchSnapshot(clip);
}

// The caller must have checked the index, which is used here unchecked. False means the snapshots
// were about equal and no step was made; callers use it to skip their notice.
async::Task<bool> EditorClips::executeStretchAction(std::int64_t index, std::string description,
                                                                ClipStretchSnapshot before, ClipStretchSnapshot after)
{
    if (before.approximatelyEquals(after))
        co_return false;
    const auto clipId = openProject.clips[static_cast<std::size_t>(index)]->clipId;
    const EditorUndoActionPtr action = std::make_shared<StretchClipResizeAction>(
        std::move(description), index, clipId, std::move(before), std::move(after),
        [this](std::int64_t at, const std::string& id, ClipStretchSnapshot snapshot) {
            return applyClipStretchSnapshot(at, id, std::move(snapshot));
        });
    co_await undoHistory.manager().execute(action);
    co_return true;
}

// A tempo that is not finite or lies outside the limits is refused, not clamped. The follow flag
// and the project's switch stay as they were.
async::Task<> EditorClips::setClipSourceTempo(std::int64_t index, double bpm)
{
    const auto snapshot = audioClipStretchSnapshotForEdit(index);
    if (! snapshot.has_value() || ! std::isfinite(bpm) || bpm < clip_timing::minTempoBpm || bpm > clip_timing::maxTempoBpm)
        co_return;
    const auto before = *snapshot;
    auto after = before;
    after.sourceTempoBpm = bpm;
    auto executing = executeStretchAction(index, "Set clip source tempo", before, after);
    co_await executing;
}

async::Task<> EditorClips::setClipTempoFollowMode(std::int64_t index, bool preservePitch,
                                                              bool useExistingSourceTempo)
{
    const auto snapshot = audioClipStretchSnapshotForEdit(index);
    if (! snapshot.has_value())
        co_return;
    const auto& clip = *openProject.clips[static_cast<std::size_t>(index)];
    const auto before = *snapshot;
    auto after = before;
    // A stored tempo is reused only on request and only if positive; a stored 0 falls through to
    // one derived from the clip's current timeline.
    after.sourceTempoBpm = useExistingSourceTempo && clip.sourceTempoBpm > 0.0
                               ? clip.sourceTempoBpm
                               : sourceTempoForCurrentClipTimeline(clip, clipTempoContext());
    after.stretchToProjectTempo = true;
    after.preservePitch = preservePitch;
    after.warpMode = preservePitch ? "complex" : "repitch";
    after.tempoStretchEnabled = true;
    const auto alive = lifetime;
    auto executing = executeStretchAction(index, "Change clip tempo mode", before, after);
    if (! co_await executing)
        co_return;
    alive.throwIfCancelled();
    if (isShown())
        editorNotices.showDefaultSnackBar(editorNotices.translated(preservePitch ? "Clip now follows tempo and preserves pitch."
                                                     : "Clip now follows tempo with resample mode."));
}

async::Task<> EditorClips::handleDisableClipTempoFollow(std::int64_t index)
{
    const auto snapshot = audioClipStretchSnapshotForEdit(index);
    if (! snapshot.has_value() || ! snapshot->stretchToProjectTempo)
        co_return;
    const auto& clip = openProject.clips[static_cast<std::size_t>(index)];
    const auto before = *snapshot;
    auto after = before;
    after.stretchToProjectTempo = false;
    // The clip still carries its flag, since the step has not run, so it is left out of the scan.
    // As the sole follower it turns the switch off; with another follower the switch keeps its
    // value, and one already off is not turned on.
    after.tempoStretchEnabled = anyAudioClipFollowsTempo(&clip) && openProject.tempoStretchEnabled;
    const auto alive = lifetime;
    auto executing = executeStretchAction(index, "Change clip tempo mode", before, after);
    if (! co_await executing)
        co_return;
    alive.throwIfCancelled();
    if (isShown())
        editorNotices.showDefaultSnackBar(editorNotices.translated("Clip tempo mode turned off."));
}

// False covers a refused change, an invalid index, a length for which no stretch is found, and a
// stretch that alters nothing.
async::Task<bool> EditorClips::applyExactClipStretch(std::int64_t index, std::optional<double> newStartMs,
                                                                 bool preservePitch, double targetMs)
{
    if (! allowProjectMutation() || ! isValidClipIndex(index))
        co_return false;
    const auto& clip = *openProject.clips[static_cast<std::size_t>(index)];
    const auto stretch = exactClipStretchFor(clip, clipTempoContext(), targetMs);
    if (! stretch.has_value())
        co_return false;
    const auto before = captureClipStretchSnapshot(clip);
    auto after = before;
    // A start of 1500 ms becomes 1.5 s and one of -250 ms becomes 0. Without a finite start the
    // clip stays where it is.
    if (newStartMs.has_value() && std::isfinite(*newStartMs))
        after.startSec = std::max(0.0, *newStartMs / 1000.0);
    after.sourceTempoBpm = stretch->sourceTempoBpm;
    after.stretchToProjectTempo = true;
    after.preservePitch = preservePitch;
    after.warpMode = preservePitch ? "complex" : "repitch";
    after.tempoStretchEnabled = true;
    auto executing = executeStretchAction(index, "Stretch clip", before, after);
    co_return co_await executing;
}

// Acts only on requests whose sample role is a loop. It edits the clip directly and records no
// undo step of its own.
async::Task<> EditorClips::autoConfigureInsertedLibraryClip(EditorClip clip, std::string requestText, bool deferEngineSync)
{
    if (! allowProjectMutation() || AssistantActionUtils::primarySampleRoleFromText(requestText) != "loop")
        co_return;
    // The detection and the engine pushes may outlive the editor.
    const auto alive = lifetime;
    // A tempo named in the request wins, the first if there are several, and spares the analysis
    // of the clip.
    std::optional<double> tempo;
    if (const auto hints = AssistantActionUtils::tempoHintsFromText(requestText); ! hints.empty())
        tempo = static_cast<double>(hints.front());
    else
    {
        auto detecting = services.detectClipTempoBpm(clip);
        tempo = co_await detecting;
        alive.throwIfCancelled();
    }
    // The rights may have gone while the clip was analysed.
    if (! tempo.has_value() || ! std::isfinite(*tempo) || ! allowProjectMutation())
        co_return;
    // The clip may have moved or gone during the detection. The hint of -1 is never valid, so the
    // clip is searched for by identity.
    const auto index = currentClipIndex(clip, -1);
    if (index < 0)
        co_return;
    // Shared by both paths below. The clip handle and the clamped tempo are captured by value.
    const auto apply = [this, clip, bpm = clampTempo(*tempo)] {
        openProject.tempoStretchEnabled = true;
        clip->sourceTempoBpm = bpm;
        clip->stretchToProjectTempo = true;
        clip->tempoStretchPreservePitch = true;
    };
    const std::vector<EditorClip> changed { clip };
    // The deferred path changes the model and files the clip, but pushes nothing to the engine and
    // schedules no autosave.
    if (deferEngineSync)
    {
        apply();
        updateOverallDurationIfNeeded(changed, {}, false, false);
        co_return;
    }
    // Must be read before apply runs, which turns the switch on; read later, the turn would go
    // unseen and the other followers would not be sent.
    const bool stretchWasEnabled = openProject.tempoStretchEnabled;
    services.setStateAndRefreshProjectSettings(apply);
    auto resending = resendClipAndTempoFollowers(index, clip, stretchWasEnabled);
    co_await resending;
    alive.throwIfCancelled();
    services.scheduleProjectAutosave();
}

} // namespace tramelo
