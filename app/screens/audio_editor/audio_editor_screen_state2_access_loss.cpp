// The editor's reaction to losing write access while a project is open:
// every writer stops at once (the autosave, the cloud autosave, recording
// and capture, the timers, producer capture, the chat); a shared project's
// unsaved state is kept as a private draft on this device, with the engine
// state the document builder cannot see. Also the account mismatch test,
// the recovery-attempt line and the discard of listen-only edits.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/debug_log.h"
#include "app/core/text_units.h"
#include "app/helpers/cloud_publication_provenance.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/recording/recording_readiness_controller.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/screens/audio_editor/effect_chain_merge.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/tramelo_engine.h"

#include <set>

namespace tramelo
{
namespace
{

// Kept in the cloud fields after a failed attempt, and removed by the next attempt that succeeds.
const std::string draftRecoveryFailed = "Draft recovery failed; keep this window open and retry recovery.";
const std::string draftKeptNotice = "Your session changed. Your draft is kept in device recovery.";
const std::string cloudAccessRemoved = "Cloud access removed · Save a copy to keep editing";
const std::string viewOnlySaveCopy = "View Only · Save a copy to keep editing";

// Keeps "not reported" apart from a real zero or false in the log: an empty optional prints null,
// false prints false and 48000 prints 48000.
template <typename T>
std::string valueOrNull(const std::optional<T>& value)
{
    if (! value.has_value())
        return "null";
    if constexpr (std::is_same_v<T, bool>)
        return *value ? "true" : "false";
    else
        return writeJsonText(Json(*value));
}

} // namespace

// A start that is merely pending does not count; the access-loss handler cancels it by clearing
// its flag before asking.
bool AudioEditorScreenState2::captureInFlight() const noexcept
{
    const auto& recording = stateFields.recording;
    return recording.isRecordingAudio || recording.recordingTransitionInFlight || stateFields.midiRecording.isRecordingMidi;
}

// Runs on the message thread and waits for nothing: slow clean-up is started and left to finish
// while the remaining writers are stopped in the same call. Hooks are optional, and one that is
// not set is skipped.
void AudioEditorScreenState2::handleProjectAccessInvalidated()
{
    auto& hooks = accessHookSet;
    auto& cloud = stateFields.cloud;
    if (hooks.pauseCloudAutoSave)
        hooks.pauseCloudAutoSave("ACCESS_DENIED");

    // A recording that has not started never starts; one running is shut down.
    stateFields.recording.recordingStartPending = false;
    stateFields.recordingReadiness.recordingReadyContextKey.reset();
    if (auto* readiness = sessionHookSet.recordingReadiness)
        async::runDetached(readiness->invalidate());
    // The completion callback captures nothing, so it may run after the editor is gone.
    // Cancellation is an expected ending and is not logged.
    if (captureInFlight() && sessionHookSet.quiesceInvalidatedEditorCapture)
        sessionHookSet.quiesceInvalidatedEditorCapture().onComplete([](const async::Outcome<void>& outcome) {
            if (! outcome.succeeded() && ! outcome.wasCancelled())
                debugPrint("Access-loss capture cleanup failed: " + async::describeError(outcome.error()));
        });

    // A policy that is absent or not yet validated counts as lost, just like one that was
    // invalidated.
    const bool policyLost = ! editorAccess.hasPolicy() || ! accessPolicy().validated() || accessPolicy().invalidated();
    // The held task keeps a repeated invalidation from starting a second draft. A shared editor
    // session qualifies by itself; any other needs both reduced shared access and a lost policy,
    // so a reduced project whose policy is still valid starts none here.
    if (! runningDraftPreservation.has_value() && (isSharedEditorSession() || (cloud.sharedAccessReduced && policyLost)))
        runningDraftPreservation = preserveInvalidatedEditorDraft();

    if (hooks.cancelCloudSaveTimer)
        hooks.cancelCloudSaveTimer();
    if (hooks.dropPendingTempoCommit)
        hooks.dropPendingTempoCommit();
    // No write may follow: the pending autosave goes with its changes.
    editorSave.autosaveCoordinator().clearDirty();
    editorSave.autosaveCoordinator().dispose();
    // Steps the undo manager is still holding back must not complete once access is lost.
    undoHistory.manager().dropPendingGatedActions();
    if (hooks.stopMidiRecordingWatch)
        hooks.stopMidiRecordingWatch();
    if (hooks.setProducerDataCollectionEnabled)
        async::runDetached(hooks.setProducerDataCollectionEnabled(false));
    if (hooks.stopActiveChatFlow)
        hooks.stopActiveChatFlow();
    // Refreshed last, so the view is built from the stopped state.
    if (isShown())
        refreshAudioEditorView();
}

// The token is passed by value, so the body can still ask whether the editor is alive after a wait
// that outlasted it.
async::Task<> AudioEditorScreenState2::preserveInvalidatedEditorDraft() { return preserveDraftImpl(lifetime.token()); }

async::Task<> AudioEditorScreenState2::preserveDraftImpl(Alive alive)
{
    auto& cloud = stateFields.cloud;
    // There is something to keep only for a shared or reduced project that has a cache record and
    // has finished loading once. Before the first load, a snapshot could put an incomplete project
    // in the draft.
    if (! (isSharedEditorSession() || cloud.sharedAccessReduced) || stateObjects.sharedCacheRecord == nullptr
        || ! stateFields.startup.loadedOnce)
        co_return;
    auto& hooks = accessHookSet;
    try
    {
        // Capture is wound down first, so the snapshot below is not taken while a recording is
        // still changing the project.
        if (sessionHookSet.quiesceInvalidatedEditorCapture)
        {
            auto quiescing = sessionHookSet.quiesceInvalidatedEditorCapture();
            co_await quiescing;
        }
        // Copied before the later waits, so the acknowledgement and the re-read use the same
        // record even if the editor's own one is replaced meanwhile.
        const auto bound = stateObjects.sharedCacheRecord;
        if (hooks.recoverPublicationAcknowledgement)
        {
            // The acknowledgement may only land while this editor still edits that copy.
            auto stillBound = [this, key = bound->key] {
                // Compared by key rather than by object, so a freshly read record of the same copy
                // still counts as bound.
                const auto& current = stateObjects.sharedCacheRecord;
                if (current == nullptr || current->key != key)
                    throw ProjectAccessDenied("This project is view only.");
            };
            auto recovering = hooks.recoverPublicationAcknowledgement(bound->cacheFolder, bound->accountId, stillBound);
            co_await recovering;
        }
        auto record = bound;
        if (hooks.readCacheRecord)
        {
            // Read again because the acknowledgement step may have changed what is stored. A
            // record that has disappeared throws, which ends in the failure message below.
            auto reading = hooks.readCacheRecord(bound->cacheFolder);
            auto current = co_await reading;
            if (current == nullptr)
                throw ProjectAccessDenied("This project is view only.");
            record = std::move(current);
        }

        // The project is turned into a document first; the engine's answers are then merged into
        // that document, not into the live project.
        auto capturing = captureNativeStateForPrivateRecovery(buildProjectJsonSnapshot());
        auto document = co_await capturing;
        // The folder's document is consulted so that publication details already on disk are not
        // lost when the draft is built from memory.
        if (hooks.readFolderDocument)
        {
            auto reading = hooks.readFolderDocument(record->cacheFolder);
            const auto onDisk = co_await reading;
            preserveCloudPublication(document, onDisk);
        }
        // The undo history is attached before the draft is handed over, so it travels with it.
        undoHistory.attachToProjectJson(document);
        if (hooks.preserveDraft)
        {
            auto keeping = hooks.preserveDraft(record, document);
            co_await keeping;
        }
        // Replaced only after the draft was kept; a failure earlier leaves the editor with its
        // previous record.
        stateObjects.sharedCacheRecord = record;

        if (cloud.sharedAccessReduced)
        {
            // An empty role falls back to the one verified at download. An empty role with a
            // verified "none" reports removed cloud access; a role of "viewer" reports view only.
            const auto& role = record->role.empty() ? record->verifiedDownloadRole : record->role;
            cloud.sharedAccessStatusText = role == "none" ? cloudAccessRemoved : viewOnlySaveCopy;
        }
        cloud.draftRecoveryFailureMessage.reset();
        if (isShown())
        {
            refreshAudioEditorView();
            // Reduced access already has its status text and a pending publication recovery is
            // left without this notice, so it appears only for a plain session change.
            if (! cloud.sharedAccessReduced && ! cloud.publicationRecoveryPending)
                editorNotices.showSmallNotice(draftKeptNotice);
        }
    }
    catch (...)
    {
        // Cancellation can mean the editor is destroyed, and cloud refers into it, so the error
        // must leave before that reference is used.
        if (alive.isCancelled())
            throw;
        debugPrint("Private draft recovery failed: " + async::describeError(std::current_exception()));
        // The failure is stored rather than thrown: a task that finishes normally does not prove
        // that the draft was kept.
        cloud.draftRecoveryFailureMessage = draftRecoveryFailed;
        if (isShown())
            refreshAudioEditorView();
    }
}

bool AudioEditorScreenState2::effectUnavailable(const EffectSnapshot& effect) const
{
    // The hook's answer is final when it is set; the two tests below are the fallback.
    if (accessHookSet.effectUnavailable)
        return accessHookSet.effectUnavailable(effect);
    const auto& kept = stateObjects.unavailableEffectSnapshots;
    if (std::find(kept.begin(), kept.end(), effect) != kept.end())
        return true;
    // An id in the unavailable set is not enough: an effect of any other origin with the same id
    // still counts as available here.
    return effect.pluginOrigin == "third_party" && stateFields.startup.unavailablePluginIds.count(effect.effectId) != 0;
}

async::Task<Json> AudioEditorScreenState2::captureNativeStateForPrivateRecovery(Json document)
{
    return captureNativeStateImpl(std::move(document), lifetime.token());
}

async::Task<Json> AudioEditorScreenState2::captureNativeStateImpl(Json document, [[maybe_unused]] Alive alive)
{
    // With the rendered audio playing, the engine's chains do not describe the project's own rows,
    // so the document is returned untouched.
    if (usingCompatibilityAudio)
        co_return document;
    auto& hooks = accessHookSet;
    // A missing or wrongly typed list becomes an empty array, so the loops below can walk it
    // without further tests.
    if (! document.contains("rows") || ! document["rows"].is_array())
        document["rows"] = Json::array();
    if (! document.contains("tracks") || ! document["tracks"].is_array())
        document["tracks"] = Json::array();

    // Copies: the lists may change while the engine answers.
    std::vector<AudioTrack> clips;
    for (const auto& clip : openProject.clips)
        clips.push_back(*clip);
    std::vector<std::int64_t> rowIds;
    for (const auto& row : openProject.rows)
        rowIds.push_back(row.rowId);

    // All three conditions are needed; without them no clip is asked for its instrument state,
    // though the effect chains are still captured.
    const bool hostedStates = hooks.hostedInstrumentStatePersistenceSupported
                           && hooks.hostedInstrumentStatePersistenceSupported() && hooks.usesAvailableExternalInstrument;
    std::set<std::int64_t> handledRows;
    for (const auto& clip : clips)
    {
        // Skips clips with no engine id, rows already answered and instruments that are
        // unavailable. The hook comes last, so it is asked only about clips that passed the rest.
        if (! hostedStates || ! clip.isMidi() || clip.engineClipId < 0 || handledRows.count(clip.rowId) != 0
            || stateFields.startup.unavailablePluginIds.count(clip.instrumentId) != 0
            || ! hooks.usesAvailableExternalInstrument(clip))
            continue;
        // One instrument per row: its first clip speaks for the row.
        handledRows.insert(clip.rowId);
        auto asking = TrameloEngine::getMidiClipPluginState(clip.engineClipId);
        // A blank answer keeps whatever state the document already holds. The row stays marked as
        // handled, so its later clips are not tried instead.
        const auto state = trimmed(co_await asking);
        if (state.empty())
            continue;
        // The row is matched by id alone, but a track must name the same instrument too. If row 7
        // has two clips on instrument A and one on B, and an A clip answers first, the row and
        // both A tracks get the state and the B track does not.
        for (auto& row : document["rows"])
            if (row.is_object() && row.value("rowId", Json()) == Json(clip.rowId))
                row["hostedInstrumentStateB64"] = state;
        for (auto& track : document["tracks"])
            if (track.is_object() && track.value("rowId", Json()) == Json(clip.rowId)
                && track.value("instrumentId", Json()) == Json(clip.instrumentId))
                track["hostedInstrumentStateB64"] = state;
    }

    const auto unavailable = [this](const EffectSnapshot& effect) { return effectUnavailable(effect); };
    // The engine reports only what it is running, so effects it cannot host are taken from the
    // saved chain and merged with the live one. Otherwise the draft would lose them.
    if (hooks.captureRowChain)
    {
        Json rowEffects = Json::array();
        for (std::size_t index = 0; index < rowIds.size(); ++index)
        {
            const auto rowId = rowIds[index];
            const auto saved = openProject.rowEffects.find(rowId);
            auto reading = hooks.captureRowChain(static_cast<std::int64_t>(index), rowId);
            const auto live = co_await reading;
            RowEffectsSnapshot snapshot;
            // The position is the row's index in the list copied above, the id its stable
            // identity; the snapshot carries both.
            snapshot.row = static_cast<std::int64_t>(index);
            snapshot.rowId = rowId;
            snapshot.effects = retainUnavailableEffects(saved != openProject.rowEffects.end() ? saved->second : EffectChain {},
                                                        live, unavailable);
            rowEffects.push_back(snapshot.toJson());
        }
        // The document's list is replaced in one go after every row has answered; without the
        // capture hook the list it came with stays.
        document["rowEffects"] = std::move(rowEffects);
    }
    if (hooks.captureMasterChain)
    {
        auto reading = hooks.captureMasterChain();
        const auto live = co_await reading;
        // Only the effects entry is replaced, so other settings in an existing master object
        // survive.
        if (! document.contains("master") || ! document["master"].is_object())
            document["master"] = Json::object();
        document["master"]["effects"] =
            MasterEffectsSnapshot { retainUnavailableEffects(openProject.masterEffects, live, unavailable) }.toJson();
    }
    co_return document;
}

bool AudioEditorScreenState2::hasAccountMismatch() const
{
    // True only while the signed-in user is the one the mismatch was recorded for: recorded for
    // user A, it holds for A and stops once B signs in. Without a recorded mismatch or a sign-in
    // service the answer is false.
    if (! stateObjects.accountMismatch.has_value())
        return false;
    const auto* auth = signInService();
    if (auth == nullptr)
        return false;
    return auth->signedInUserId() == stateFields.access.accountMismatchUserId;
}

void AudioEditorScreenState2::logAudioRecoveryAttempt(const std::string& trigger, std::int64_t attempt,
                                                      const AudioRouteTransitionResultV2& result)
{
    const auto& juce = result.snapshot.juce;
    const auto& session = result.snapshot.session;
    // Everything goes on one line so that an attempt can be read as a unit. Session, device, graph
    // and proof values stand side by side to expose disagreement, such as sessionRateHz=48000 next
    // to graphRateHz=44100; null marks a value the snapshot did not have.
    debugPrint("[AudioRecovery] trigger=" + trigger + " attempt=" + std::to_string(attempt)
               + " generation=" + std::to_string(result.generation) + " code=" + result.code
               + " elapsedMs=" + std::to_string(result.elapsedMs)
               + " consistency=" + toString(result.snapshot.captureConsistency)
               + " deviceOpen=" + valueOrNull(juce.deviceOpen) + " callbackAttached=" + valueOrNull(juce.audioCallbackAttached)
               + " sessionRateHz=" + valueOrNull(session.sampleRateHz)
               + " sessionBufferSeconds=" + valueOrNull(session.ioBufferDurationSeconds)
               + " deviceRateHz=" + valueOrNull(juce.sampleRateHz) + " deviceBufferFrames=" + valueOrNull(juce.bufferFrames)
               + " graphRateHz=" + valueOrNull(juce.projectGraphSampleRateHz)
               + " graphBufferFrames=" + valueOrNull(juce.projectGraphBufferFrames)
               + " proofRateHz=" + valueOrNull(juce.outputCallbackProofSampleRateHz)
               + " proofFrames=" + valueOrNull(juce.outputCallbackProofFrames));
}

} // namespace tramelo
