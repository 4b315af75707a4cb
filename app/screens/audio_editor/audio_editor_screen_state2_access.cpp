/*
 * Decides whether the open project may be changed, and adjusts the editor when that answer changes
 * during the session. A policy that becomes invalid reaches the editor through a callback that
 * always reacts on the message thread. Permission is offered in two forms: a bool for asking
 * before an edit, and a throwing check for code about to write the project's source. Engine
 * readiness events mark a prepared recording stale at once, then leave the lasting decision to the
 * readiness controller. The workspace refresh asks the cloud and narrows the policy, provided no
 * newer refresh, exit or session change has overtaken it.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/debug_log.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/recording/recording_readiness_controller.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/scheduler.h"

#include <set>
#include <string>

namespace tramelo
{

namespace
{

// Tries both integer widths because the value holds one exact type and getIf matches only that. An
// int32 7 and an int64 7 both give 7; a missing key, a non-integer or -1 gives nullopt, and the
// caller then ignores the event.
std::optional<std::int64_t> readinessGeneration(const embedding::EncodableMap& values)
{
    const auto found = values.find(embedding::EncodableValue("generation"));
    if (found == values.end())
        return std::nullopt;
    std::optional<std::int64_t> value;
    if (const auto* wide = found->second.getIf<std::int64_t>())
        value = *wide;
    else if (const auto* narrow = found->second.getIf<std::int32_t>())
        value = *narrow;
    if (! value.has_value() || *value < 0)
        return std::nullopt;
    return value;
}

// The refusals that end a workspace owner's write access; anything else
// (a network error, a time-out) leaves the rights as they are.
bool refusalRestrictsWrites(const std::string& code)
{
    // Codes match exactly, case included; an unknown code counts as not restricting.
    static const std::set<std::string> codes { "ACCESS_DENIED", "AUTHENTICATION_REQUIRED", "GROUP_NOT_FOUND",
                                               "PROJECT_NOT_FOUND" };
    return codes.count(code) != 0;
}

} // namespace

void AudioEditorScreenState2::bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy)
{
    // The policy's own callback is moved into the wrapper before being overwritten, so it still
    // runs, ahead of the editor's reaction. A null policy has nothing to wrap.
    if (policy != nullptr)
        policy->onInvalidated = [this, earlier = std::move(policy->onInvalidated), alive = lifetime.token()] {
            // The token is tested when the reaction runs, not when it is queued, since the editor
            // may be destroyed in between; nothing may touch this before that test.
            auto react = [this, earlier, alive] {
                if (alive.isCancelled())
                    return;
                if (earlier)
                    earlier();
                handleProjectAccessInvalidated();
            };
            // The write check runs on the workers that write the folder, and
            // the first check after a session change is what invalidates:
            // the editor reacts on its own thread.
            auto& scheduler = async::Scheduler::current();
            // On the message thread the reaction finishes before the invalidating check returns;
            // from a worker it is only queued, so the worker goes on first.
            if (scheduler.isMessageThread())
                react();
            else
                scheduler.post(std::move(react));
        };
    projectAccessPolicy.assign(std::move(policy));
}

bool AudioEditorScreenState2::canMutateProject() const
{
    // A supplied service replaces the whole decision, including the test for being on screen.
    if (services.canMutateProject)
        return services.canMutateProject();
    if (! isShown() || ! mutable_)
        return false;
    // Until a policy is bound, being shown and mutable is enough.
    if (! projectAccessPolicy.isAssigned())
        return true;
    const auto& policy = *projectAccessPolicy.get();
    const auto& context = policy.context();
    // An editor on someone else's project may not edit while the rendered compatibility audio
    // plays, even if the policy allows editing; a project without a context is not treated as
    // shared.
    const bool sharedEditor = context.has_value() && context->role == DawProjectRole::editor;
    return policy.canEdit() && ! (sharedEditor && usingCompatibilityAudio);
}

void AudioEditorScreenState2::requireProjectSourceWrite()
{
    // The checks add up here: policy, then service, then compatibility audio, and the first
    // refusal throws. This differs from canMutateProject, where the service's answer is final.
    if (projectAccessPolicy.isAssigned())
        accessPolicy().requireSourceWrite();
    if (services.requireProjectSourceWrite)
        services.requireProjectSourceWrite();
    if (usingCompatibilityAudio && isSharedEditorSession())
        throw ProjectAccessDenied("Save an independent rendered copy to edit this project.");
}

bool AudioEditorScreenState2::isSharedEditorSession() const
{
    if (services.isSharedEditor)
        return services.isSharedEditor();
    if (! projectAccessPolicy.isAssigned())
        return false;
    const auto& context = projectAccessPolicy.get()->context();
    return context.has_value() && context->role == DawProjectRole::editor;
}

void AudioEditorScreenState2::handleJuceEngineEvent(const EngineEvent& event)
{
    if (event.isError() || event.name() != "recordingReadinessChanged")
        return;
    const auto generation = readinessGeneration(event.values);
    if (! generation.has_value())
        return;
    auto* readiness = sessionHookSet.recordingReadiness;
    // Read before the observation starts: it may give the session up at once.
    const auto& key = stateFields.recordingReadiness.recordingReadyContextKey;
    // Without a controller or a context key there is no prepared recording to compare, and the
    // event can at most start the observation.
    const auto prepared = readiness != nullptr && key.has_value() ? readiness->readyFor(*key) : std::nullopt;
    if (readiness != nullptr)
        async::runDetached(observeReadinessGeneration(*generation, lifetime.token()));

    // Synchronously, before the observation answers.
    if (! prepared.has_value() || prepared->generation >= *generation)
        return;
    // Reached only when the event is newer than the preparation: prepared at 4, an event of 5
    // marks it stale, while 4 or 3 returns above.
    stateFields.recordingReadiness.recordingReadinessStale = true;
    const auto& recording = stateFields.recording;
    // Only a recording that is fully running is stopped here; one still starting or changing state
    // is left alone.
    if (recording.isRecordingAudio && ! recording.recordingTransitionInFlight && ! recording.recordingStartPending
        && sessionHookSet.stopAudioRecording)
        async::runDetached(sessionHookSet.stopAudioRecording(false));
}

async::Task<> AudioEditorScreenState2::observeReadinessGeneration(std::int64_t generation, Alive alive)
{
    try
    {
        // The controller must be non-null, which the event handler checks before starting this. A
        // false answer means the preparation still stands.
        const bool invalidated = co_await sessionHookSet.recordingReadiness->observeNativeGeneration(generation);
        if (! invalidated)
            co_return;
        auto& readiness = stateFields.recordingReadiness;
        // The key and both channel values describe one preparation, so they are cleared together.
        readiness.recordingReadyContextKey.reset();
        readiness.preparedInputChannelStart.reset();
        readiness.preparedInputChannelCount.reset();
        if (isShown())
            refreshAudioEditorView();
    }
    catch (...)
    {
        // After cancellation the editor may be gone, so the error leaves before any member is
        // used. Otherwise it is only logged, because the task runs detached.
        if (alive.isCancelled())
            throw;
        debugPrint("Recording device cleanup failed: " + async::describeError(std::current_exception()));
    }
}

async::Task<> AudioEditorScreenState2::refreshWorkspaceOwnerAccess() { return refreshWorkspaceOwnerImpl(lifetime.token()); }

async::Task<> AudioEditorScreenState2::refreshWorkspaceOwnerImpl(Alive alive)
{
    if (! sessionHookSet.authorizeWorkspaceDownload || ! projectAccessPolicy.isAssigned())
        co_return;
    // The newest refresh wins: if one takes 3 and another takes 4 while the first waits, the first
    // finds 4 instead of 3 and ends without a change.
    const auto generation = ++stateFields.cloud.sharedAccessRefreshGeneration;
    const auto accountId = sessionHookSet.signedInAccountId ? sessionHookSet.signedInAccountId() : std::string();
    // Each wait may have outlived the refresh: a sign-out, a session change,
    // leaving the editor or a newer refresh end it without a change.
    auto requireCurrent = [this, generation] {
        accessPolicy().requireCurrentSession();
        if (! isShown() || stateFields.cloud.editorExitInProgress
            || stateFields.cloud.sharedAccessRefreshGeneration != generation)
            throw ProjectAccessDenied("Project access checking was cancelled.");
    };
    // The ids are copied before the wait, so the answer is compared with the project and account
    // the question was asked for.
    const auto& context = accessPolicy().context();
    const auto groupId = context.has_value() ? context->groupId : std::string();
    const auto projectId = context.has_value() ? context->projectId : std::string();
    const auto workspaceId = context.has_value() ? context->workspaceId : std::string();
    const auto organizationId = context.has_value() ? context->organizationId : std::string();

    bool restrict = false;
    try
    {
        const auto download = co_await sessionHookSet.authorizeWorkspaceDownload(groupId, projectId);
        requireCurrent();
        // An answer that names no owner is judged by its account id instead.
        const auto owner = download.ownerUserId.empty() ? download.accountId : download.ownerUserId;
        const bool sameOwner = owner == accountId && download.workspaceId == workspaceId
                            && download.organizationId == organizationId;
        // A different owner, workspace or organisation restricts writing even when the answer says
        // the workspace can write.
        restrict = ! sameOwner || ! download.workspaceCanWrite;
    }
    catch (const CloudAccessRefusal& refusal)
    {
        if (alive.isCancelled())
            throw;
        // Currency is not tested on this path; restrictWorkspaceWrites does that before it changes
        // anything.
        restrict = refusalRestrictsWrites(refusal.code);
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        co_return;
    }
    if (restrict)
        co_await restrictWorkspaceWrites(requireCurrent, alive);
}

async::Task<> AudioEditorScreenState2::restrictWorkspaceWrites(std::function<void()> requireCurrent,
                                                              [[maybe_unused]] Alive alive)
{
    try
    {
        requireCurrent();
    }
    catch (...)
    {
        // A refresh that is no longer current changes nothing.
        co_return;
    }
    // The policy is narrowed before waiting for capture to stop, so checks made during the wait
    // already meet the reduced rights.
    accessPolicy().restrictWorkspaceWrites();
    if (sessionHookSet.quiesceInvalidatedEditorCapture)
        co_await sessionHookSet.quiesceInvalidatedEditorCapture();
    // The editor may have closed during the wait.
    if (isShown())
    {
        // English here; the header that shows it localises it.
        stateFields.cloud.sharedAccessStatusText = "View Only · Workspace access changed";
        refreshAudioEditorView();
    }
}

} // namespace tramelo
