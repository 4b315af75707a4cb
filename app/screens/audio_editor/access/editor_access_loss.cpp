/*
 * Shuts down the open editor's writers once its access ends and keeps a shared project's unsaved
 * state as a private draft. handleProjectAccessInvalidated stops the writers without waiting and
 * starts the keeping, held in runningDraftPreservation; the leave check, the quit and the retry
 * wait on that same task while it runs. The keeping brings capture to rest, refreshes the cache
 * record, builds the document on a worker, adds live engine state and hands the result to the
 * draft store, in that order. A failure does not travel as an exception: it is left in
 * draftRecoveryFailureMessage, where the leave check and the quit look for it.
 */
#include "app/screens/audio_editor/access/editor_access_loss.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/helpers/cloud_publication_provenance.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/recording/recording_readiness_controller.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effect_chain_merge.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/save/editor_save.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace tramelo
{
namespace
{

// Doubles as state: while draftRecoveryFailureMessage holds this text, the last keeping counts as
// failed.
const std::string draftRecoveryFailed = "Draft recovery failed; keep this window open and retry recovery.";
const std::string draftKeptNotice = "Your session changed. Your draft is kept in device recovery.";
const std::string cloudAccessRemoved = "Cloud access removed · Save a copy to keep editing";
const std::string viewOnlySaveCopy = "View Only · Save a copy to keep editing";

// A group lead's own chain by row id, as the document builder wrote it: the
// live captures read the chain a row's calls reach, never that one.
std::map<std::int64_t, Json> leadRowOwnChainsOf(const Json& document)
{
    std::map<std::int64_t, Json> found;
    const auto list = document.find("rowEffects");
    if (list == document.end() || ! list->is_array())
        return found;
    // The integer test comes before the get, so an entry with a missing, null or text rowId is
    // skipped instead of throwing. Two entries with the same id leave the later one's chain in the
    // map.
    for (const auto& entry : *list)
        if (entry.is_object() && entry.contains(leadRowOwnEffectsKey) && entry.value("rowId", Json()).is_number_integer())
            found[entry["rowId"].get<std::int64_t>()] = entry[leadRowOwnEffectsKey];
    return found;
}

} // namespace

EditorAccessLoss::EditorAccessLoss(Session s, Services given) : session(s), services(std::move(given))
{
    // Checked once here, so the methods below call these four without testing them. The hooks of
    // session.access are optional and are tested before use.
    requireServices("The editor's access loss", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.snapshotProjectDocument), "snapshotProjectDocument" },
    });
}

// A transition counts as capture, so a recorder that is just starting or stopping is quiesced too.
// A start that is merely pending does not count: the caller cancels that by clearing its flag.
bool EditorAccessLoss::captureInFlight() const noexcept
{
    const auto& recording = session.fields.recording;
    return recording.isRecordingAudio || recording.recordingTransitionInFlight || session.fields.midiRecording.isRecordingMidi;
}

void EditorAccessLoss::handleProjectAccessInvalidated()
{
    auto& hooks = session.access.hooks();
    auto& cloud = session.access.fields();
    if (hooks.pauseCloudAutoSave)
        hooks.pauseCloudAutoSave("ACCESS_DENIED");

    // A recording that has not started never starts; one running is shut down.
    session.fields.recording.recordingStartPending = false;
    session.fields.recordingReadiness.recordingReadyContextKey.reset();
    if (auto* readiness = session.sessionHooks.recordingReadiness)
        async::runDetached(readiness->invalidate());
    // Not awaited, because the remaining writers must be stopped in this same call. The callback
    // captures nothing, so it can still run after this object is gone; a cancellation is not
    // logged as a failure.
    if (captureInFlight() && session.sessionHooks.quiesceInvalidatedEditorCapture)
        session.sessionHooks.quiesceInvalidatedEditorCapture().onComplete([](const async::Outcome<void>& outcome) {
            if (! outcome.succeeded() && ! outcome.wasCancelled())
                debugPrint("Access-loss capture cleanup failed: " + async::describeError(outcome.error()));
        });

    // True without a policy, with one that was never validated and with one that was invalidated.
    // A reduced session whose policy is still validated and current therefore starts no draft
    // here.
    const bool policyLost = ! session.access.hasPolicy() || ! session.access.policy().validated() || session.access.policy().invalidated();
    // The optional stays filled after the task has ended, so a second invalidation never starts a
    // second keeping; running it again is left to retrySharedDraftRecovery. A shared editor
    // session qualifies whatever its policy says, a reduced one needs the policy lost as well, and
    // a project that is neither keeps no draft.
    if (! runningDraftPreservation.has_value() && (session.access.isSharedEditorSession() || (cloud.sharedAccessReduced && policyLost)))
        runningDraftPreservation = preserveInvalidatedEditorDraft();

    if (hooks.cancelCloudSaveTimer)
        hooks.cancelCloudSaveTimer();
    if (hooks.dropPendingTempoCommit)
        hooks.dropPendingTempoCommit();
    // No write may follow: the pending autosave goes with its changes.
    session.save.autosaveCoordinator().clearDirty();
    session.save.autosaveCoordinator().dispose();
    session.undo.manager().dropPendingGatedActions();
    if (hooks.stopMidiRecordingWatch)
        hooks.stopMidiRecordingWatch();
    if (hooks.setProducerDataCollectionEnabled)
        async::runDetached(hooks.setProducerDataCollectionEnabled(false));
    if (hooks.stopActiveChatFlow)
        hooks.stopActiveChatFlow();
    if (services.isShown())
        services.refreshAudioEditorView();
}

// The token goes in by value, so the coroutine frame owns a copy that can be asked after a wait
// even when this object no longer exists. The other Impl methods take it for the same reason.
async::Task<> EditorAccessLoss::preserveInvalidatedEditorDraft() { return preserveDraftImpl(session.alive); }

async::Task<> EditorAccessLoss::preserveDraftImpl(Alive alive)
{
    auto& cloud = session.access.fields();
    // Ends quietly, with no failure message, when there is nothing to keep: the project is not
    // shared, no cache record is bound, or loading never completed, in which case memory does not
    // yet hold the whole project.
    if (! (session.access.isSharedEditorSession() || cloud.sharedAccessReduced) || session.objects.sharedCacheRecord == nullptr
        || ! session.fields.startup.loadedOnce)
        co_return;
    auto& hooks = session.access.hooks();
    try
    {
        // Awaited here, unlike in handleProjectAccessInvalidated: the snapshot below must not be
        // taken while a capture is still changing the project.
        if (session.sessionHooks.quiesceInvalidatedEditorCapture)
        {
            auto quiescing = session.sessionHooks.quiesceInvalidatedEditorCapture();
            co_await quiescing;
        }
        // A local copy, so the steps below keep working on one record even if the session binds
        // another during a wait.
        const auto bound = session.objects.sharedCacheRecord;
        if (hooks.recoverPublicationAcknowledgement)
        {
            // The acknowledgement may only land while this editor still edits that copy.
            auto stillBound = [this, key = bound->key] {
                // Keys are compared, not record pointers: a record object that was read again for
                // the same copy still passes, while another copy or none is refused.
                const auto& current = session.objects.sharedCacheRecord;
                if (current == nullptr || current->key != key)
                    throw ProjectAccessDenied("This project is view only.");
            };
            auto recovering = hooks.recoverPublicationAcknowledgement(bound->cacheFolder, bound->accountId, stillBound);
            co_await recovering;
        }
        auto record = bound;
        // Read after the acknowledgement step, so the draft is stored against the record as it is
        // now. A record that has gone is thrown as denied access and ends, like the other failures
        // here, as the recovery message.
        if (hooks.readCacheRecord)
        {
            auto reading = hooks.readCacheRecord(bound->cacheFolder);
            auto current = co_await reading;
            if (current == nullptr)
                throw ProjectAccessDenied("This project is view only.");
            record = std::move(current);
        }

        // The project and its history are taken together in one step, so an
        // edit made while the draft is built is in it whole or not at all.
        // Answered through a pointer: awaiting a task copies its value.
        auto building = async::runOnWorker(
            "private-draft-build",
            [snapshot = services.snapshotProjectDocument(), history = session.undo.historyForProjectJson()] {
                // Runs on the worker and touches nothing but its captures; both were filled on the
                // calling side when the lambda was made.
                auto built = std::make_shared<Json>(buildProjectJsonSnapshot(snapshot));
                history.attachTo(*built);
                return built;
            });
        const auto built = co_await building;
        // The document is moved out of the shared pointer, so built must not be read after this
        // line.
        auto capturing = captureNativeStateForPrivateRecovery(std::move(*built));
        auto document = co_await capturing;
        if (hooks.readFolderDocument)
        {
            auto reading = hooks.readFolderDocument(record->cacheFolder);
            const auto onDisk = co_await reading;
            preserveCloudPublication(document, onDisk);
        }
        // Without the draft store nothing is kept, and saying it was would
        // let the user leave without the edits.
        if (! hooks.preserveDraft)
            throw std::logic_error("no store for the private draft");
        auto keeping = hooks.preserveDraft(record, document);
        co_await keeping;
        // Rebound after the store has succeeded. A failure in an earlier step leaves the session
        // on the record it had, and a retry starts from there.
        session.objects.sharedCacheRecord = record;

        if (cloud.sharedAccessReduced)
        {
            // An empty role falls back to the role verified at download. With role empty and
            // verifiedDownloadRole "none" the text says cloud access was removed; with role
            // "viewer" it says view only, whatever the download role was.
            const auto& role = record->role.empty() ? record->verifiedDownloadRole : record->role;
            cloud.sharedAccessStatusText = role == "none" ? cloudAccessRemoved : viewOnlySaveCopy;
        }
        // Success clears both the message and the quit flag. If a later keeping fails, the next
        // quit is therefore held once more, instead of passing because an earlier failure was
        // already told.
        cloud.draftRecoveryFailureMessage.reset();
        quitToldDraftFailure = false;
        if (services.isShown())
        {
            services.refreshAudioEditorView();
            // With reduced access the status text set above already tells the user, so the notice
            // is left out; it also waits while a publication recovery is pending.
            if (! cloud.sharedAccessReduced && ! cloud.publicationRecoveryPending)
                session.notices.showSmallNotice(draftKeptNotice);
        }
    }
    catch (...)
    {
        // Asked before anything else in the handler: the editor may have ended during a wait, and
        // then cloud and services must not be touched. The token is the frame's own copy.
        if (alive.isCancelled())
            throw;
        debugPrint("Private draft recovery failed: " + async::describeError(std::current_exception()));
        // The exception's detail goes to the log and the user gets the fixed sentence. The task
        // then completes normally, so whoever awaits it has to read the message to learn of the
        // failure.
        cloud.draftRecoveryFailureMessage = draftRecoveryFailed;
        if (services.isShown())
            services.refreshAudioEditorView();
    }
}

async::Task<std::optional<std::string>> EditorAccessLoss::pendingDraftRecovery()
{
    return pendingDraftRecoveryImpl(session.alive);
}

async::Task<std::optional<std::string>> EditorAccessLoss::pendingDraftRecoveryImpl(Alive alive)
{
    if (runningDraftPreservation.has_value())
    {
        // Its failure is the message read below; only a cancellation ends here.
        auto awaited = async::failureOf(*runningDraftPreservation);
        co_await awaited;
        // The session is read below, so a cancelled editor must leave here first.
        alive.throwIfCancelled();
    }
    const auto& cloud = session.access.fields();
    if (session.objects.sharedCacheRecord == nullptr || ! cloud.draftRecoveryOutstanding())
        co_return std::nullopt;
    co_return cloud.draftRecoveryFailureMessage.value_or(std::string());
}

// Called through the quit registration. Returning lets the quit go on; throwing WorkNotKept
// reports that the edits were not kept.
async::Task<> EditorAccessLoss::draftPreservationForQuit(Alive alive)
{
    if (runningDraftPreservation.has_value() && ! runningDraftPreservation->isDone())
    {
        // Its failure is reported and kept as the recovery message already.
        auto awaited = async::failureOf(*runningDraftPreservation);
        co_await awaited;
        // Returns instead of throwing, unlike pendingDraftRecoveryImpl: an editor that has ended
        // has no say in the quit.
        if (alive.isCancelled())
            co_return;
    }
    // The source takes no writes any more: a draft that was not kept leaves
    // the edits nowhere on disk, and the quit would drop them unsaid.
    // Told once, the next quit ends the program: a draft that can never be
    // kept cannot keep it open.
    const auto& cloud = session.access.fields();
    // Without a notice host the message could not be shown, so the quit is not held for it.
    if (session.objects.sharedCacheRecord == nullptr || ! cloud.draftRecoveryFailureMessage.has_value()
        || session.notices.host() == nullptr || quitToldDraftFailure)
        co_return;
    session.notices.showSmallNotice(*cloud.draftRecoveryFailureMessage);
    quitToldDraftFailure = true;
    throw WorkNotKept();
}

async::Task<> EditorAccessLoss::retrySharedDraftRecovery() { return retryDraftRecoveryImpl(session.alive); }

async::Task<> EditorAccessLoss::retryDraftRecoveryImpl(Alive alive)
{
    if (session.access.fields().pendingSharedAccessRole.has_value())
        co_return;
    // A keeping still under way is this retry's answer: a second would write
    // the same draft alongside it.
    if (! runningDraftPreservation.has_value() || runningDraftPreservation->isDone())
        runningDraftPreservation = preserveInvalidatedEditorDraft();
    // A finished task was replaced above, so a failed keeping runs again from its first step. The
    // result is read from the recovery message, not from this wait.
    auto awaited = async::failureOf(*runningDraftPreservation);
    co_await awaited;
    alive.throwIfCancelled();
    if (services.isShown())
        services.refreshAudioEditorView();
}

// The hook, when set, decides alone. With neither a hook nor effect chains the effect counts as
// available.
bool EditorAccessLoss::effectUnavailable(const EffectSnapshot& effect) const
{
    const auto& hooks = session.access.hooks();
    if (hooks.effectUnavailable)
        return hooks.effectUnavailable(effect);
    return session.objects.effectChains != nullptr && session.objects.effectChains->effectUnavailable(effect);
}

async::Task<Json> EditorAccessLoss::captureNativeStateForPrivateRecovery(Json document)
{
    return captureNativeStateImpl(std::move(document), session.alive);
}

async::Task<Json> EditorAccessLoss::captureNativeStateImpl(Json document, [[maybe_unused]] Alive alive)
{
    // The engine then plays a rendered mix, not the project's own instruments and chains, so the
    // document goes back unchanged.
    if (services.usingCompatibilityAudio())
        co_return document;
    auto& hooks = session.access.hooks();
    // A missing or malformed list becomes an empty one, so the loops below can walk it.
    if (! document.contains("rows") || ! document["rows"].is_array())
        document["rows"] = Json::array();
    if (! document.contains("tracks") || ! document["tracks"].is_array())
        document["tracks"] = Json::array();

    // Copies: the lists may change while the engine answers.
    std::vector<AudioTrack> clips;
    for (const auto& clip : session.project.clips)
        clips.push_back(*clip);
    std::vector<std::int64_t> rowIds;
    for (const auto& row : session.project.rows)
        rowIds.push_back(row.rowId);

    // All three hooks are needed. The last is tested for presence here, which is what allows the
    // loop to call it without a test of its own.
    const bool hostedStates = hooks.hostedInstrumentStatePersistenceSupported
                           && hooks.hostedInstrumentStatePersistenceSupported() && hooks.usesAvailableExternalInstrument;
    std::set<std::int64_t> handledRows;
    for (const auto& clip : clips)
    {
        // The row is marked as handled after these tests, so an unsuitable clip does not use up
        // its row's turn. With engine ids -1, 12 and 15 on one row, the first is skipped, 12 is
        // asked, and 15 is passed over because the row is done, even if 12 answered with an empty
        // state.
        if (! hostedStates || ! clip.isMidi() || clip.engineClipId < 0 || handledRows.count(clip.rowId) != 0
            || session.fields.startup.unavailablePluginIds.count(clip.instrumentId) != 0
            || ! hooks.usesAvailableExternalInstrument(clip))
            continue;
        // One instrument per row: its first clip speaks for the row.
        handledRows.insert(clip.rowId);
        auto asking = TrameloEngine::getMidiClipPluginState(clip.engineClipId);
        const auto state = trimmed(co_await asking);
        // An empty answer leaves any state the document already carries for this row.
        if (state.empty())
            continue;
        for (auto& row : document["rows"])
            if (row.is_object() && row.value("rowId", Json()) == Json(clip.rowId))
                row["hostedInstrumentStateB64"] = state;
        // Tracks must match the instrument as well as the row: a track on the same row with a
        // different instrument must not receive this one's state.
        for (auto& track : document["tracks"])
            if (track.is_object() && track.value("rowId", Json()) == Json(clip.rowId)
                && track.value("instrumentId", Json()) == Json(clip.instrumentId))
                track["hostedInstrumentStateB64"] = state;
    }

    const auto unavailable = [this](const EffectSnapshot& effect) { return effectUnavailable(effect); };
    if (hooks.captureRowChain)
    {
        // Taken before the loop because document["rowEffects"] is replaced as a whole afterwards,
        // which would lose the lead rows' own chains.
        const auto ownChains = leadRowOwnChainsOf(document);
        Json rowEffects = Json::array();
        for (std::size_t index = 0; index < rowIds.size(); ++index)
        {
            const auto rowId = rowIds[index];
            const auto saved = session.project.rowEffects.find(rowId);
            auto reading = hooks.captureRowChain(static_cast<std::int64_t>(index), rowId);
            const auto live = co_await reading;
            RowEffectsSnapshot snapshot;
            snapshot.row = static_cast<std::int64_t>(index);
            snapshot.rowId = rowId;
            // Combining the saved chain with the live one lets effects that are unavailable here
            // stay in the draft. A row without a saved chain contributes an empty one.
            snapshot.effects = retainUnavailableEffects(saved != session.project.rowEffects.end() ? saved->second : EffectChain {},
                                                        live, unavailableUnlessLive(live, unavailable));
            auto object = snapshot.toJson();
            if (const auto own = ownChains.find(rowId); rowId >= 0 && own != ownChains.end())
                object[leadRowOwnEffectsKey] = own->second;
            rowEffects.push_back(std::move(object));
        }
        // The new list has one entry per row copied above, in row order, so an old entry for a row
        // no longer in the project disappears.
        document["rowEffects"] = std::move(rowEffects);
    }
    if (hooks.captureMasterChain)
    {
        auto reading = hooks.captureMasterChain();
        const auto live = co_await reading;
        if (! document.contains("master") || ! document["master"].is_object())
            document["master"] = Json::object();
        const auto merged = retainUnavailableEffects(session.project.masterEffects, live, unavailableUnlessLive(live, unavailable));
        // Just the effects key is replaced; other values under master stay as the builder wrote
        // them.
        document["master"]["effects"] = MasterEffectsSnapshot { merged }.toJson();
    }
    co_return document;
}

} // namespace tramelo
