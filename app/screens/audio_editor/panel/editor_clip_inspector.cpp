/*
 * Drives the panel that shows one audio clip: which clip it is, the live gain and pitch changes,
 * and the undo steps for gain, pitch, name, reverse and normalise. The shown clip is held by id
 * and looked up again when needed, because indices shift as the list changes. A drag stores its
 * start value, writes live values into the clip and the engine, and becomes one undo step at its
 * end. When the shown clip vanishes, the choice of what to show next waits for a frame. Work that
 * continues after a wait checks a lifetime token before it touches the inspector again.
 */
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"

#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/clips/clip_value_undo_actions.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/scheduler.h"
#include "embedding/common/number_text.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo
{

namespace
{

// Gain and pitch steps smaller than this are the same value.
constexpr double unchangedClipValue = 0.0001;

} // namespace

// Says whether a delayed resolution still applies: the panel must still show the clip it was
// scheduled for, and that clip must still be absent. If the user opened another clip meanwhile, or
// an undo brought the clip back, the answer is false.
bool audioEditorShouldApplyScheduledMissingClipResolution(const std::optional<std::string>& shownId,
                                                          const std::optional<std::string>& pendingId,
                                                          bool pendingClipExists)
{
    return shownId.has_value() && pendingId.has_value() && *shownId == *pendingId && ! pendingClipExists;
}

// Gives the label to store, or nothing when there is no change. With the label "Kick", the text "
// Kick " is trimmed to the same name and gives nothing, as does a text of spaces; "Snare " gives
// "Snare".
std::optional<std::string> audioEditorNormalizedClipInspectorRename(const std::string& currentLabel, const std::string& text)
{
    auto next = trimmed(text);
    if (next.empty() || next == currentLabel)
        return std::nullopt;
    return next;
}

// The sign is chosen by comparison and the digits come from the absolute value: 2.0 gives
// "+2.0st", -1.5 gives "-1.5st", and -0.0 gives "+0.0st" because it is not less than zero.
std::string clipPitchValueText(double semitones)
{
    // One sign, written here: a negative zero would bring its own minus after the plus.
    return (semitones < 0.0 ? "-" : "+") + fixedDecimalsText(std::abs(semitones), 1) + "st";
}

EditorClipInspector::EditorClipInspector(Session s, Services sv) : session(s), services(std::move(sv))
{
    if (! services.isShown || ! services.refresh || ! services.canMutateProject || ! services.recordProducerManualEdit
        || ! services.measureClipSamplePeak || ! services.hideMasterRack)
        throw std::invalid_argument("EditorClipInspector: a required service is missing");
}

EditorClipInspector::~EditorClipInspector()
{
    // Delayed callbacks and coroutines started here hold this pointer together with a token of
    // this lifetime. Cancelling it is what tells them not to use the pointer any more.
    lifetime.cancel();
}

EditorRightPanelFields& EditorClipInspector::own() noexcept
{
    return session.fields.rightPanel;
}

const EditorRightPanelFields& EditorClipInspector::own() const noexcept
{
    return session.fields.rightPanel;
}

// The index holds only until the clip list changes, so code that has waited must ask again by id.
// A missing id and an id that the list does not hold give the same empty answer.
std::optional<std::int64_t> EditorClipInspector::indexOf(const std::optional<std::string>& clipId) const
{
    if (! clipId.has_value())
        return std::nullopt;
    const auto index = clipIndexForPersistentId(session.project.clips, *clipId);
    if (index < 0)
        return std::nullopt;
    return index;
}

// Returns a copy of the list's handle, not of the clip's data: values written through it with ->
// are seen by whoever holds the same clip. An index outside the list gives nothing.
std::optional<EditorClip> EditorClipInspector::clipAt(std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(session.project.clips.size()))
        return std::nullopt;
    return session.project.clips[static_cast<std::size_t>(index)];
}

// ---- Which clip is shown

void EditorClipInspector::endRenameAndGestures()
{
    // Drops gestures without committing them. A caller that wants their values recorded has to
    // commit first, as switchOpenClipInspectorTarget does; afterwards a late drag end finds no
    // gesture and records nothing.
    auto& f = own();
    f.tabletAudioClipRenaming = false;
    f.tabletClipGainGestureStart.reset();
    f.tabletClipGainGestureClipId.reset();
    f.tabletClipPitchGestureStart.reset();
    f.tabletClipPitchGestureClipId.reset();
}

void EditorClipInspector::requestNameFieldFocus(bool focused)
{
    // Three states: true asks the field to take the focus, false to give it up, and empty means
    // there is no request. A newer request replaces one that was not yet taken.
    nameFieldFocusRequest = focused;
}

std::optional<bool> EditorClipInspector::takeNameFieldFocusRequest()
{
    // Taking the request clears it, so one request moves the focus once and later rebuilds leave
    // the focus alone.
    return std::exchange(nameFieldFocusRequest, std::nullopt);
}

void EditorClipInspector::showClip(std::int64_t clipIndex)
{
    // The index must be inside the list: the handle is dereferenced without a test, and both
    // callers check it beforehand.
    const auto clip = *clipAt(clipIndex);
    session.clips.setTabletAudioClipNameField(session.clips.audioClipDisplayName(*clip));
    const auto rows = static_cast<std::int64_t>(session.project.rows.size());
    // The selected row follows the clip and is kept inside the list: row 7 with four rows selects
    // row 3. With no rows the selection stays, as there would be no valid upper bound for the
    // clamp.
    if (rows > 0)
        session.fields.selection.selectedRowIndex = std::clamp(clip->rowIndex, std::int64_t { 0 }, rows - 1);
    own().openClipInspectorClipId = clip->clipId;
    endRenameAndGestures();
    requestNameFieldFocus(false);
    services.refresh({});
}

void EditorClipInspector::openTabletAudioClipOptions(std::int64_t clipIndex)
{
    if (! clipAt(clipIndex).has_value())
        return;
    // The user's choice wins over a pending resolution, which would otherwise switch or close the
    // panel a frame later. An invalid index returns before this, leaving a pending resolution in
    // force.
    cancelPendingMissingClipInspectorResolution();
    own().tabletRightPanelTab = "inspector";
    own().tabletRightPanelCollapsed = false;
    services.hideMasterRack();
    showClip(clipIndex);
}

void EditorClipInspector::closeTabletAudioClipOptions()
{
    if (! own().openClipInspectorClipId.has_value())
        return;
    session.clips.setTabletAudioClipNameField("");
    cancelPendingMissingClipInspectorResolution();
    own().openClipInspectorClipId.reset();
    endRenameAndGestures();
    requestNameFieldFocus(false);
    services.refresh({});
}

void EditorClipInspector::switchOpenClipInspectorTarget(const std::string& shownClipId, const std::string& newClipId)
{
    const auto target = indexOf(newClipId);
    // A request made for a clip that the panel has since left does nothing, and neither does a
    // switch to the same clip. The target must exist before anything of the old clip is committed.
    if (own().openClipInspectorClipId != shownClipId || newClipId == shownClipId || ! target.has_value())
        return;
    cancelPendingMissingClipInspectorResolution();
    // This must come before showClip, which loads the other clip's name into the field and ends
    // the rename. The draft is copied into the call, so the later change of the field does not
    // reach it.
    if (own().tabletAudioClipRenaming)
        startWithoutWaiting(renameAudioClipFromPanel(shownClipId, own().tabletAudioClipNameDraft), "clip rename");
    // The gestures of the clip that leaves are committed before they are dropped.
    if (own().tabletClipGainGestureClipId == shownClipId)
        startWithoutWaiting(commitTabletAudioClipGain(shownClipId), "clip gain commit");
    if (own().tabletClipPitchGestureClipId == shownClipId)
        startWithoutWaiting(commitTabletAudioClipPitch(shownClipId), "clip pitch commit");
    showClip(*target);
}

void EditorClipInspector::retargetOpenClipInspectorToSelection(std::int64_t primarySelectedClipIndex,
                                                               TimelineSelectionChangeOrigin origin)
{
    const auto shown = own().openClipInspectorClipId;
    if (! shown.has_value())
        return;
    const bool exists = indexOf(shown).has_value();
    std::optional<std::string> candidate;
    // With no valid primary index, the candidate stays empty, which stands for a cleared
    // selection.
    if (const auto clip = clipAt(primarySelectedClipIndex))
        candidate = trimmed((*clip)->clipId);
    // A reconciliation is a selection adjusted to a changed clip list, not a choice of another
    // clip, so it does not move the panel away from a clip that still exists.
    const bool reconciled = origin == TimelineSelectionChangeOrigin::reconciliation;

    std::optional<std::string> target;
    // Say clip A is shown. If the user selects B, the target is B. If the selection is cleared, A
    // stays as long as it exists. If a reconciliation selects B while A exists, A stays; if A is
    // gone, B becomes the target.
    if (reconciled && exists)
        target = shown;
    else if (! candidate.has_value())
        target = exists ? shown : std::nullopt;
    else
        target = candidate;

    // With the shown clip gone in a reconciliation, the target is only noted as a replacement and
    // decided after the frame. A user's choice of an existing clip switches at once. When the
    // target equals the shown clip, the switch returns without effect.
    if (reconciled && ! exists)
        scheduleMissingClipInspectorResolution(*shown, target);
    else if (! target.has_value())
        scheduleMissingClipInspectorResolution(*shown);
    else
        switchOpenClipInspectorTarget(*shown, *target);
}

void EditorClipInspector::scheduleMissingClipInspectorResolution(const std::string& clipId,
                                                                 std::optional<std::string> replacementClipId)
{
    auto& f = own();
    // A new missing clip replaces both pending ids. For the same clip, a later call without a
    // replacement keeps the earlier one: A with B, then A with none, still leads to B.
    if (f.pendingMissingClipInspectorClipId != clipId)
    {
        f.pendingMissingClipInspectorClipId = clipId;
        f.pendingReplacementClipInspectorClipId = std::move(replacementClipId);
    }
    else if (replacementClipId.has_value())
        f.pendingReplacementClipInspectorClipId = std::move(replacementClipId);
    // One callback serves the requests of a frame; it reads the pending ids when it runs, so later
    // calls only need to update them.
    if (f.missingClipInspectorResolutionScheduled)
        return;
    f.missingClipInspectorResolutionScheduled = true;
    // After the frame a clip list change and the selection change that follows it are seen together.
    async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
        if (! alive.isCancelled())
            runMissingClipResolution();
    });
}

void EditorClipInspector::runMissingClipResolution()
{
    auto& f = own();
    // Cleared before anything else, so that a request made from here on schedules its own
    // callback. Left set, it would block later resolutions, even after an early return.
    f.missingClipInspectorResolutionScheduled = false;
    if (! services.isShown())
        return;
    // Both ids are taken out together before they are judged, so a resolution that no longer
    // applies leaves nothing for the next one. While the editor is not shown, they are kept.
    const auto pending = std::exchange(f.pendingMissingClipInspectorClipId, std::nullopt);
    const auto replacement = std::exchange(f.pendingReplacementClipInspectorClipId, std::nullopt);
    if (! pending.has_value()
        || ! audioEditorShouldApplyScheduledMissingClipResolution(f.openClipInspectorClipId, pending, indexOf(pending).has_value()))
        return;
    // The replacement is looked up now, since it may have been removed after it was noted. If it
    // has gone too, or none was given, the panel closes.
    if (indexOf(replacement).has_value())
        switchOpenClipInspectorTarget(*pending, *replacement);
    else
        closeTabletAudioClipOptions();
}

void EditorClipInspector::cancelPendingMissingClipInspectorResolution()
{
    // Clears the ids but not the scheduled flag: the callback is still coming and will find
    // nothing to do. A request made before it runs uses that same callback.
    own().pendingMissingClipInspectorClipId.reset();
    own().pendingReplacementClipInspectorClipId.reset();
}

std::optional<std::int64_t> EditorClipInspector::tabletAudioClipOptionsIndex() const
{
    return indexOf(own().openClipInspectorClipId);
}

void EditorClipInspector::resolveMissingShownClip()
{
    const auto& shown = own().openClipInspectorClipId;
    // Only an open panel whose clip has left the list needs this. No replacement is named, so the
    // panel closes after the frame unless the clip returns or another call supplies one.
    if (shown.has_value() && ! indexOf(shown).has_value())
        scheduleMissingClipInspectorResolution(*shown);
}

// ---- Live values and their commits

async::Task<> EditorClipInspector::setClipValueLive(std::int64_t clipIndex, double value, bool pitch)
{
    const auto clip = clipAt(clipIndex);
    // A negative engine id means the engine has not loaded the clip, so there is nothing to send
    // to. The finite test is needed because the clamp further on would let NaN through into the
    // clip and the engine.
    if (! services.canMutateProject() || ! clip.has_value() || (*clip)->engineClipId < 0 || ! std::isfinite(value))
        return async::Task<>::completed();
    return showAndSendClipValue(*clip, value, pitch);
}

async::Task<> EditorClipInspector::showAndSendClipValue(EditorClip clip, double value, bool pitch)
{
    // Taken into the coroutine's own frame before the first wait, so it can be read afterwards
    // even if the inspector has been destroyed. The clip handle is passed by value for the same
    // reason.
    const auto alive = lifetime.token();
    const auto id = clip->engineClipId;
    if (pitch)
    {
        const auto semitones = std::clamp(value, -maxPitch, maxPitch);
        // The clip is changed before the engine answers. A commit that comes while the engine call
        // is under way therefore reads the newest value.
        clip->pitchSemitones = semitones;
        session.clipIndex.markVisualMutation();
        co_await TrameloEngine::setClipPitch(id, semitones);
    }
    else
    {
        // Gain has no negative side: it is held between zero and maxGain, while pitch above runs
        // equally far both ways.
        const auto gain = std::clamp(value, 0.0, maxGain);
        clip->gain = gain;
        session.clipIndex.markVisualMutation();
        co_await TrameloEngine::setClipGain(id, gain);
    }
    if (! alive.isCancelled())
        services.refresh({});
}

async::Task<> EditorClipInspector::setClipGainLive(std::int64_t clipIndex, double gain)
{
    return setClipValueLive(clipIndex, gain, false);
}

async::Task<> EditorClipInspector::setClipPitchLive(std::int64_t clipIndex, double semitones)
{
    return setClipValueLive(clipIndex, semitones, true);
}

async::Task<> EditorClipInspector::executeAndRecord(std::shared_ptr<EditorUndoAction> action, std::string kind, Json details,
                                                    Alive alive)
{
    // The edit is reported only after the step has been carried out: if execute throws, the
    // exception leaves here and nothing is reported. The arguments are taken by value because they
    // must outlast the caller's frame.
    auto executing = session.undoManager.execute(std::move(action));
    co_await executing;
    if (! alive.isCancelled())
        services.recordProducerManualEdit(std::move(kind), std::move(details));
}

async::Task<> EditorClipInspector::commitClipValue(std::string clipId, bool pitch)
{
    auto& f = own();
    auto& gestureClip = pitch ? f.tabletClipPitchGestureClipId : f.tabletClipGainGestureClipId;
    auto& gestureStart = pitch ? f.tabletClipPitchGestureStart : f.tabletClipGainGestureStart;
    // An end for a clip that has no gesture of this kind is ignored, which covers a second end of
    // the same gesture.
    if (gestureClip != clipId)
        return async::Task<>::completed();
    // The start value and the id are taken out before anything can wait. A new gesture may then
    // begin while this one is being recorded, without the two sharing a start value.
    const auto start = std::exchange(gestureStart, std::nullopt);
    gestureClip.reset();
    if (! start.has_value())
        return async::Task<>::completed();
    return recordClipValue(std::move(clipId), *start, pitch, lifetime.token());
}

async::Task<> EditorClipInspector::recordClipValue(std::string clipId, double start, bool pitch,
                                                   [[maybe_unused]] Alive alive)
{
    // A capture refuses steps from outside it: the release is recorded once
    // it has ended, where the clip is then; a clip it deleted records nothing.
    while (session.undoManager.capturesFromOutside())
    {
        // Asked again after each wait, because another capture may have begun before this
        // coroutine resumes.
        auto capturing = session.undoManager.afterCaptureFromOutside();
        co_await capturing;
        if (alive.isCancelled())
            co_return;
    }
    auto recording = recordClipValueNow(std::move(clipId), start, pitch);
    co_await recording;
}

async::Task<> EditorClipInspector::recordClipValueNow(std::string clipId, double start, bool pitch)
{
    // Looked up here and not by the caller, since the wait for a capture may have let the clip
    // move or disappear.
    const auto index = indexOf(clipId);
    if (! index.has_value())
        return async::Task<>::completed();
    const auto& clip = **clipAt(*index);
    // The end value is read from the clip, where the live changes left it. A gain that started at
    // 1.0 and ends at 1.00005 differs by less than 0.0001, so no step is made.
    const auto current = pitch ? std::clamp(clip.pitchSemitones, -maxPitch, maxPitch) : std::clamp(clip.gain, 0.0, maxGain);
    if (std::abs(current - start) < unchangedClipValue)
        return async::Task<>::completed();
    // The rights went during the gesture: the live value is not saved, so
    // the clip and the engine go back to where it started.
    if (! services.canMutateProject())
        return showAndSendClipValue(*clipAt(*index), start, pitch);
    // The step runs from the stored start to the present value, so undo returns to where the drag
    // began and not to one of its intermediate values. The appliers capture this, hence the
    // whileAlive wrapper with the lifetime token.
    auto& clips = session.project.clips;
    if (pitch)
        return executeAndRecord(std::make_shared<SetClipPitchAction>(
                                    clips, lifetime.token(), *index, start, current,
                                    whileAlive(lifetime.token(),
                                               [this](const EditorClip& c, const double& v) { applyClipPitchState(c, v); }),
                                    setAsideWriter(),
                                    clipId),
                                "clip_pitch", Json { { "clip", *index }, { "old_pitch", start }, { "new_pitch", current } },
                                lifetime.token());
    return executeAndRecord(std::make_shared<SetClipGainAction>(
                                clips, lifetime.token(), *index, start, current,
                                whileAlive(lifetime.token(),
                                           [this](const EditorClip& c, const double& v) { applyClipGainState(c, v); }),
                                setAsideWriter(),
                                clipId),
                            "clip_gain", Json { { "clip", *index }, { "old_gain", start }, { "new_gain", current } },
                            lifetime.token());
}

async::Task<> EditorClipInspector::commitTabletAudioClipGain(std::string clipId)
{
    return commitClipValue(std::move(clipId), false);
}

async::Task<> EditorClipInspector::commitTabletAudioClipPitch(std::string clipId)
{
    return commitClipValue(std::move(clipId), true);
}

void EditorClipInspector::clipGainDragStarted(const std::string& clipId)
{
    // Reported before the rights are checked, so the record of ended presses hears of each start,
    // even a refused one. In its keys, false stands for gain and true for pitch.
    own().clipPressesEndedEarly.gestureStarts({ clipId, false });
    const auto index = indexOf(clipId);
    if (! services.canMutateProject() || ! index.has_value())
        return;
    // The value as the clip holds it, not bounded: a gesture from beyond the
    // range ends at the bound, and that move is its step.
    own().tabletClipGainGestureStart = (*clipAt(*index))->gain;
    own().tabletClipGainGestureClipId = clipId;
}

void EditorClipInspector::clipGainDragged(const std::string& clipId, double gain)
{
    // After endGesturesUnderWay has committed this press, further moves would change the clip with
    // no start value left to record or restore.
    if (own().clipPressesEndedEarly.ignoresMoves({ clipId, false }))
        return;
    // The rights are asked at each move, since they can go during a drag. The clip then stays at
    // its last live value until the end of the gesture puts the start back.
    if (const auto index = indexOf(clipId); services.canMutateProject() && index.has_value())
        startWithoutWaiting(setClipGainLive(*index, gain), "clip gain");
}

void EditorClipInspector::clipGainDragEnded(const std::string& clipId)
{
    // The release of a press that was already ended has nothing left to commit.
    if (own().clipPressesEndedEarly.releasesEndedPress({ clipId, false }))
        return;
    // A refused end still comes: it puts the live value back.
    startWithoutWaiting(commitTabletAudioClipGain(clipId), "clip gain commit");
}

void EditorClipInspector::clipPitchDragStarted(const std::string& clipId)
{
    // Pitch follows the same course as gain, with its own gesture fields, so a drag of one does
    // not disturb the start value of the other.
    own().clipPressesEndedEarly.gestureStarts({ clipId, true });
    const auto index = indexOf(clipId);
    if (! services.canMutateProject() || ! index.has_value())
        return;
    own().tabletClipPitchGestureStart = (*clipAt(*index))->pitchSemitones;
    own().tabletClipPitchGestureClipId = clipId;
}

void EditorClipInspector::clipPitchDragged(const std::string& clipId, double semitones)
{
    // Keyed by clip and kind: an ended gain press on this clip does not stop a pitch drag.
    if (own().clipPressesEndedEarly.ignoresMoves({ clipId, true }))
        return;
    if (const auto index = indexOf(clipId); services.canMutateProject() && index.has_value())
        startWithoutWaiting(setClipPitchLive(*index, semitones), "clip pitch");
}

void EditorClipInspector::clipPitchDragEnded(const std::string& clipId)
{
    if (own().clipPressesEndedEarly.releasesEndedPress({ clipId, true }))
        return;
    // A refused end still comes: it puts the live value back.
    startWithoutWaiting(commitTabletAudioClipPitch(clipId), "clip pitch commit");
}

void EditorClipInspector::endDragsOfGoneView(const std::string& clipId, bool gain, bool pitch)
{
    if (! gain && ! pitch)
        return;
    // Posted so that the commits do not run inside the caller while its view is going away. The id
    // is copied into the closure for the later run. If the release has been handled by then, the
    // gesture is gone and the end does nothing.
    async::Scheduler::current().post([this, clipId, gain, pitch, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        if (gain)
            clipGainDragEnded(clipId);
        if (pitch)
            clipPitchDragEnded(clipId);
    });
}

void EditorClipInspector::stepClipPitch(const std::string& clipId, int direction)
{
    const auto index = indexOf(clipId);
    // A step during a pitch drag is refused: starting a gesture here would overwrite that drag's
    // start value, and its undo would return to the wrong place.
    if (! services.canMutateProject() || ! index.has_value() || own().tabletClipPitchGestureClipId.has_value())
        return;
    // The button press is treated as a tiny drag: start, one live value, commit. The start has to
    // be stored before the live value changes the clip.
    clipPitchDragStarted(clipId);
    // The target may pass the limit; the live setter bounds it. At maxPitch a step up therefore
    // changes nothing, and the commit sees no difference and records nothing. A direction of zero
    // counts as up.
    const auto target = (*clipAt(*index))->pitchSemitones + (direction < 0 ? -pitchStep : pitchStep);
    // The lambda captures nothing and gets its values as parameters, because parameters live in
    // the coroutine's frame while captures would die with the lambda when this method returns. The
    // reference to the inspector is used after a wait only once the token has been checked.
    auto step = [](EditorClipInspector& self, std::int64_t at, double value, std::string id, Alive alive) -> async::Task<> {
        auto live = self.setClipPitchLive(at, value);
        co_await live;
        if (alive.isCancelled())
            co_return;
        // This commit comes even if the live value was refused, for example for a clip the engine
        // has not loaded. It then clears the gesture and finds no change to record.
        auto commit = self.commitTabletAudioClipPitch(std::move(id));
        co_await commit;
    };
    startWithoutWaiting(step(*this, *index, target, clipId, lifetime.token()), "clip pitch step");
}

void EditorClipInspector::endGesturesUnderWay()
{
    for (const bool pitch : { false, true })
    {
        // A copy, because commitClipValue resets the field it comes from and the id is still
        // needed for markEnded.
        const auto clip = pitch ? own().tabletClipPitchGestureClipId : own().tabletClipGainGestureClipId;
        if (! clip.has_value())
            continue;
        // The live value is in the clip already: uncommitted it would be
        // saved with no step to take it back.
        startWithoutWaiting(commitClipValue(*clip, pitch), pitch ? "clip pitch commit" : "clip gain commit");
        // The pointer may still be down. The mark makes the remaining moves and the release of
        // this press count for nothing.
        own().clipPressesEndedEarly.markEnded({ *clip, pitch });
    }
}

// ---- Rename

void EditorClipInspector::beginTabletAudioClipRename()
{
    if (! services.canMutateProject() || ! tabletAudioClipOptionsIndex().has_value())
        return;
    own().tabletAudioClipRenaming = true;
    // The first refresh shows the rename state; the focus is asked for after the next frame, with
    // a second refresh to deliver the request. If the rename ended in between, no focus is
    // requested.
    services.refresh({});
    async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
        if (alive.isCancelled() || ! own().tabletAudioClipRenaming)
            return;
        requestNameFieldFocus(true);
        services.refresh({});
    });
}

void EditorClipInspector::clipNameDraftChanged(const std::string& text)
{
    if (services.canMutateProject())
        session.clips.setTabletAudioClipNameField(text);
}

async::Task<> EditorClipInspector::renameAudioClipFromPanel(std::string clipId, std::string text)
{
    // The token is passed as an argument so that the coroutine keeps its own copy and can test it
    // after the inspector has gone.
    return renameBody(std::move(clipId), std::move(text), lifetime.token());
}

async::Task<> EditorClipInspector::renameBody(std::string clipId, std::string text, Alive alive)
{
    const auto index = indexOf(clipId);
    if (! services.canMutateProject() || ! index.has_value())
        co_return;
    const auto oldLabel = (*clipAt(*index))->label;
    const auto newLabel = audioEditorNormalizedClipInspectorRename(oldLabel, text);
    // The name the field showed is no rename: an unnamed clip would take its
    // kind's name in the language of the moment, in a step that shows nothing.
    if (! newLabel.has_value() || *newLabel == session.clips.audioClipDisplayName(**clipAt(*index)))
        co_return;
    // Overlapping renames of one clip (a switch while renaming, then the field's submit) make one step.
    if (! own().renamedClipIds.insert(clipId).second)
        co_return;
    // Made with the label as stored, not the displayed name, so undoing the first rename of an
    // unnamed clip gives it back its empty label.
    auto action = std::make_shared<SetClipLabelAction>(
        session.project.clips, lifetime.token(), *index, oldLabel, *newLabel,
        whileAlive(lifetime.token(),
                   [this](const EditorClip& clip, const std::string& label) { applyClipLabelState(clip, label); }),
        setAsideWriter(),
        clipId);
    try
    {
        auto executing = session.undoManager.execute(std::move(action));
        co_await executing;
    }
    catch (...)
    {
        // The id must come out of the set on failure too, or later renames of this clip would be
        // turned away as duplicates. The set belongs to the editor's fields, so it is left alone
        // once the lifetime is over.
        if (! alive.isCancelled())
            own().renamedClipIds.erase(clipId);
        throw;
    }
    if (alive.isCancelled())
        co_return;
    own().renamedClipIds.erase(clipId);
    services.recordProducerManualEdit("clip_rename",
                                      Json { { "clip", *index }, { "old_label", oldLabel }, { "new_label", *newLabel } });
}

async::Task<> EditorClipInspector::finishTabletAudioClipRename(std::string clipId, std::string text)
{
    return finishRenameBody(std::move(clipId), std::move(text), lifetime.token());
}

async::Task<> EditorClipInspector::finishRenameBody(std::string clipId, std::string text, Alive alive)
{
    // The rename is awaited first so that the field is filled from the label as it stands
    // afterwards. An exception from it leaves the rename mode on.
    auto renaming = renameBody(clipId, std::move(text), alive);
    co_await renaming;
    // During the wait the panel may have moved to another clip, whose field and rename state must
    // not be touched.
    if (alive.isCancelled() || ! services.isShown() || own().openClipInspectorClipId != clipId)
        co_return;
    // Loaded again even when the rename was refused or the text was blank, so the field drops the
    // draft and shows the name the clip really has.
    if (const auto index = indexOf(clipId))
        session.clips.setTabletAudioClipNameField(session.clips.audioClipDisplayName(**clipAt(*index)));
    own().tabletAudioClipRenaming = false;
    requestNameFieldFocus(false);
    services.refresh({});
}

// ---- Appliers

void EditorClipInspector::applyClipGainState(const EditorClip& clip, double gain)
{
    // Only the model is written here. Unlike showAndSendClipValue, the appliers do not call the
    // engine themselves.
    clip->gain = gain;
    clipVisualsChanged();
}

void EditorClipInspector::applyClipPitchState(const EditorClip& clip, double semitones)
{
    clip->pitchSemitones = semitones;
    clipVisualsChanged();
}

void EditorClipInspector::applyClipReverseState(const EditorClip& clip, bool reversed)
{
    clip->isReversed = reversed;
    clipVisualsChanged();
}

void EditorClipInspector::applyClipLabelState(const EditorClip& clip, const std::string& label)
{
    clip->label = label;
    // Keeps the name field in step when undo or redo changes the shown clip's label. While the
    // user is renaming, the field holds their draft and is not overwritten.
    if (services.isShown() && ! own().tabletAudioClipRenaming && own().openClipInspectorClipId.has_value()
        && trimmed(*own().openClipInspectorClipId) == trimmed(clip->clipId))
        session.clips.setTabletAudioClipNameField(session.clips.audioClipDisplayName(*clip));
    clipVisualsChanged();
}

std::function<bool(const std::string& clipId, const Json& fields)> EditorClipInspector::setAsideWriter()
{
    // Handed to each undo step this class makes, so their writes to preserved clips go through
    // EditorClips by one route.
    return session.clips.writePreservedClipFields();
}

void EditorClipInspector::applyClipNormalizeState(const EditorClip& clip, const ClipNormalizeSnapshot& snapshot)
{
    clip->normalizeVolume = snapshot.normalizeVolume;
    // The same bounds as in normalizeBody, so a snapshot from any source leaves the clip with a
    // gain between 0 and 64.
    clip->normalizeGain = std::clamp(snapshot.normalizeGain, 0.0, 64.0);
    clipVisualsChanged();
}

// The model changes whether or not the editor is shown; only the rebuild waits for it.
void EditorClipInspector::clipVisualsChanged()
{
    // The mutation is marked before the refresh, so the rebuild that follows already counts the
    // clip as changed.
    session.clipIndex.markVisualMutation();
    services.refresh({});
}

// ---- Reverse, normalise, tempo mode

async::Task<> EditorClipInspector::setAudioClipReversedFromPanel(std::int64_t clipIndex, bool reversed)
{
    // A MIDI clip is refused, and so is a press for the state the clip already has, so a step made
    // here really flips the flag.
    const auto clip = clipAt(clipIndex);
    // The step skips a clip the engine has not loaded: recorded, it would
    // change nothing and take a place in the history.
    if (! services.canMutateProject() || ! clip.has_value() || (*clip)->isMidi() || (*clip)->engineClipId < 0
        || (*clip)->isReversed == reversed)
        return async::Task<>::completed();
    return executeAndRecord(std::make_shared<SetClipReverseAction>(
                                session.project.clips, lifetime.token(), clipIndex, (*clip)->isReversed, reversed,
                                whileAlive(lifetime.token(),
                                           [this](const EditorClip& c, const bool& v) { applyClipReverseState(c, v); }),
                                setAsideWriter()),
                            "clip_reverse", Json { { "clip", clipIndex }, { "reversed", reversed } }, lifetime.token());
}

async::Task<> EditorClipInspector::handleToggleClipNormalize(std::int64_t clipIndex, bool enable)
{
    return normalizeBody(clipIndex, enable, lifetime.token());
}

async::Task<> EditorClipInspector::normalizeBody(std::int64_t clipIndex, bool enable, Alive alive)
{
    const auto found = clipAt(clipIndex);
    if (! services.canMutateProject() || ! found.has_value() || (*found)->isMidi() || (*found)->engineClipId < 0)
        co_return;
    // The handle is kept across the waits below; clipIndex is not used again, since the list may
    // have changed by then.
    const auto clip = *found;
    const auto before = ClipNormalizeSnapshot::fromClip(*clip);
    // The state for switching off: no normalising and a neutral gain. Switching off needs no
    // measurement, so that path reaches the step without waiting.
    ClipNormalizeSnapshot after { false, 1.0 };
    if (enable)
    {
        auto measuring = clipSamplePeakForNormalize(*clip);
        const auto peak = co_await measuring;
        if (alive.isCancelled())
            co_return;
        // A silent or nearly silent clip is refused, because the gain is the reciprocal of the
        // peak and would be huge or infinite. A failed or non-finite measurement ends the same
        // way, with a notice and no step.
        if (! peak.has_value() || ! std::isfinite(*peak) || *peak <= 0.0001)
        {
            session.notices.showSmallNotice(session.notices.translated("Could not normalize this clip yet."));
            services.refresh({});
            co_return;
        }
        auto waveform = session.waveforms.ensureClipWaveformForNormalizeVisual(clip);
        co_await waveform;
        if (alive.isCancelled())
            co_return;
        // The gain that lifts the peak to 1.0: a peak of 0.5 gives 2.0. A peak of 0.01 would need
        // 100 and is held at 64, so peaks below 1/64 stay under full level.
        after = { true, std::clamp(1.0 / *peak, 0.0, 64.0) };
    }
    // The clip may have moved in the list while its peak was measured, and
    // another press (a double press) may have changed its state meanwhile:
    // a step from the state it no longer holds would undo to nothing.
    const auto index = clipIndexForPersistentId(session.project.clips, clip->clipId);
    // Covers a clip deleted meanwhile, a press that changes nothing, and a clip changed during the
    // wait. In a double press both calls start from the same state; the first records its step,
    // and the second finds the clip no longer in that state and stops.
    if (index < 0 || before.approxEquals(after) || ! before.approxEquals(ClipNormalizeSnapshot::fromClip(*clip)))
        co_return;
    auto recording = executeAndRecord(std::make_shared<SetClipNormalizeAction>(
                                          session.project.clips, lifetime.token(), index, before, after,
                                          whileAlive(lifetime.token(),
                                                     [this](const EditorClip& c, const ClipNormalizeSnapshot& s) {
                                                         applyClipNormalizeState(c, s);
                                                     }),
                                          setAsideWriter()),
                                      "clip_normalize",
                                      Json { { "clip", index },
                                             { "enabled", enable },
                                             { "old_normalize_gain", before.normalizeGain },
                                             { "new_normalize_gain", after.normalizeGain } },
                                      alive);
    co_await recording;
}

async::Task<std::optional<double>> EditorClipInspector::clipSamplePeakForNormalize(const AudioTrack& clip)
{
    return services.measureClipSamplePeak(clip);
}

async::Task<> EditorClipInspector::handleStretchClipToTempoPreservePitch(std::int64_t clipIndex)
{
    // The flag is the one difference from handleAdjustClipToTempo: true for following the tempo
    // with the pitch kept, false without.
    return session.clips.setClipTempoFollowMode(clipIndex, true);
}

async::Task<> EditorClipInspector::handleAdjustClipToTempo(std::int64_t clipIndex)
{
    return session.clips.setClipTempoFollowMode(clipIndex, false);
}

async::Task<> EditorClipInspector::handleDisableClipTempoFollow(std::int64_t clipIndex)
{
    return session.clips.handleDisableClipTempoFollow(clipIndex);
}

std::string EditorClipInspector::captureDeckSelectedClipLabel() const
{
    const auto& selection = session.fields.selection;
    // The selected indices and the primary one are passed together, so the label counts the same
    // clips as the capture deck's selection.
    const auto indices = captureDeckSelectedClipIndices(
        session.project.clips, ClipSelection { selection.selectedClipIndices, selection.primarySelectedClipIndex });
    if (indices.empty())
        return session.notices.translated("No clip selected");
    if (indices.size() > 1)
        return L10n::translateWithParams(session.notices.l10nContext(), "{count} clips selected",
                                         { { "count", std::to_string(indices.size()) } });
    // Exactly one clip is left at this point. Its index comes from the same list, which is why the
    // handle is dereferenced without a test. A label of spaces counts as none and gives the
    // general text.
    const auto label = trimmed((*clipAt(indices.front()))->label);
    return label.empty() ? session.notices.translated("Selected clip") : label;
}

} // namespace tramelo
