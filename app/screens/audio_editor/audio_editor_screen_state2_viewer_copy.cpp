// A viewer's (or a shared editor's, or an editor who lost access) own copy
// of the open project: saved as an independent project of the user's
// library, from the newest private draft when access was lost, after which
// a new editor continues in the copy. The session and the account are
// checked after every wait, so a sign-out during the copy stops it.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/config/cloud_features.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library/independent_project_copy.h"
#include "embedding/async/error_hook.h"

namespace tramelo
{
namespace
{

// The first two texts refuse before a copy exists. The third is thrown when one already does, so
// it has to say so.
const std::string finishRecoveryFirst = "Finish access checking or retry draft recovery before saving a copy.";
const std::string recoveryBeforeCopy = "Finish draft recovery before saving a copy.";
const std::string recoveryAfterCopy = "The independent copy was created. Finish draft recovery before leaving this window.";

// Thrown to end the copy quietly: the user cancelled or the editor went.
struct ViewerCopyStopped
{
};

} // namespace

// Asked before and after the copy, since the waits between can change the answer. It is stricter
// than the entry test of viewerCopyImpl: a draft recovery failure counts here even when shared
// access was not reduced.
bool AudioEditorScreenState2::viewerCopyBlockedByRecovery() const
{
    const auto& cloud = stateFields.cloud;
    return cloud.pendingSharedAccessRole.has_value() || cloud.draftRecoveryFailureMessage.has_value();
}

async::Task<> AudioEditorScreenState2::saveViewerCopy(bool ownerConflict) { return viewerCopyImpl(ownerConflict, lifetime.token()); }

// Runs in fixed stages: decide who may copy, choose a place, save pending edits, find the draft
// and comments, write the copy, then shut the engine down and change editors. A stop or failure
// before the last stage leaves this editor open, and a copy already written is not removed here.
async::Task<> AudioEditorScreenState2::viewerCopyImpl(bool ownerConflict, Alive alive)
{
    auto& cloud = stateFields.cloud;
    auto& access = stateFields.access;
    if (! editorAccess.hasPolicy())
        co_return;
    const bool viewer = accessPolicy().isViewer();
    const bool sharedEditor = isSharedEditorSession();
    // An owner gets a copy only for a conflict, and only when the hook is set and answers true.
    const bool ownerCopy = ownerConflict && accessHookSet.ownerShareEntryAvailable && accessHookSet.ownerShareEntryAvailable();
    if (! viewer && ! sharedEditor && ! ownerCopy)
        co_return;
    // Nothing awaits between this look and setting the flag below, so a second request cannot slip
    // in while the first starts.
    if (access.savingAccountCopy)
        co_return;
    if (cloud.sharedAccessCheckRunning || cloud.pendingSharedAccessRole.has_value()
        || (cloud.sharedAccessReduced && cloud.draftRecoveryFailureMessage.has_value()))
    {
        editorNotices.showSmallNotice(finishRecoveryFirst);
        co_return;
    }

    // Bound to the account signed in now: a sign-out or another sign-in ends the copy.
    std::shared_ptr<CloudDownloadOperation> token;
    if (auto* auth = signInService())
        token = std::make_shared<CloudDownloadOperation>(*auth);
    access.savingAccountCopy = true;
    // A plain pointer held across the waits. If the editor goes while the copy runs,
    // keepAccessPolicyForRunningCopy is what keeps its target alive.
    auto* policy = &accessPolicy();
    // Captures the policy and token but not the editor, as the check is also handed to the
    // comments hook.
    const auto check = [policy, token] {
        policy->requireCurrentSession();
        if (token != nullptr)
            token->check();
    };
    const auto requireShown = [this] {
        if (! isShown())
            throw ViewerCopyStopped {};
    };

    std::exception_ptr failure;
    try
    {
        NewProjectLocation location;
        // Without cloud projects or a chooser, the location keeps its default values and the copy
        // goes on.
        if (config::cloudProjectsEnabled && accessHookSet.chooseNewProjectLocation)
        {
            auto choosing = accessHookSet.chooseNewProjectLocation();
            const auto chosen = co_await choosing;
            if (! chosen.has_value())
                throw ViewerCopyStopped {};
            location = *chosen;
        }
        requireShown();
        check();
        // These sessions may hold edits the folder lacks. The save is asked to pass its failure
        // on, which ends the copy instead of copying an older state.
        if ((sharedEditor || ownerConflict) && ! usingCompatibilityAudio)
        {
            auto saving = editorSave.saveProject({ .propagateFailure = true });
            co_await saving;
            check();
        }
        if (viewerCopyBlockedByRecovery())
            throw ProjectAccessDenied(recoveryBeforeCopy);

        std::optional<SharedCloudDraft> draft;
        // Stays empty unless access was reduced; the project folder is then the source.
        if (cloud.sharedAccessReduced && stateObjects.sharedCacheRecord != nullptr && accessHookSet.latestDraft)
        {
            auto finding = accessHookSet.latestDraft(stateObjects.sharedCacheRecord);
            draft = co_await finding;
        }
        std::shared_ptr<const ProjectCommentsPortableSnapshot> comments;
        if (accessHookSet.commentsSnapshot)
        {
            // Comments come from the same source as the copy: the draft's folder and document, or
            // the open project's folder.
            auto snapshotting = accessHookSet.commentsSnapshot(draft.has_value() ? draft->folder : projectDir(),
                                                               draft.has_value() ? std::optional<Json>(draft->document)
                                                                                 : std::nullopt,
                                                               check);
            comments = co_await snapshotting;
        }

        std::filesystem::path copy;
        if (! draft.has_value())
        {
            IndependentCopyOptions options;
            options.cloudWorkspaceId = location.workspaceId;
            options.cloudOrganizationId = location.organizationId;
            // Kept in a member so that keepAccessPolicyForRunningCopy can see whether a copy still
            // uses the policy.
            runningIndependentCopy = saveIndependentDawProjectCopy(*policy, comments, projectDir(), usingCompatibilityAudio, options);
            auto copying = *runningIndependentCopy;
            copy = co_await copying;
        }
        else
        {
            // A draft was found but nothing can recover it. Copying the project folder instead
            // would leave out the newest draft, so this refuses.
            if (! accessHookSet.recoverDraftCopy)
                throw ProjectAccessDenied(recoveryBeforeCopy);
            const auto& context = policy->context();
            runningIndependentCopy = accessHookSet.recoverDraftCopy(
                *draft, context.has_value() ? context->accountId : std::string(), [policy] { policy->requireCurrentSession(); },
                comments, location);
            auto recovering = *runningIndependentCopy;
            copy = co_await recovering;
        }

        requireShown();
        check();
        if (viewerCopyBlockedByRecovery())
            throw ProjectAccessDenied(recoveryAfterCopy);
        // The engine stops before the route changes, because the next editor takes it over. This
        // wait gets its own checks: after them the policy is disposed and the editor cannot go on.
        auto shuttingDown = shutdownEngineForEditor();
        co_await shuttingDown;
        requireShown();
        check();

        // This editor ends here; the one for the copy takes over the engine.
        stateFields.transport.isPlaying = false;
        stateFields.transport.wantedPlaying = false;
        policy->dispose();
        cloud.audioShutdownDoneByExit = true;
        if (accessHookSet.replaceWithEditorBackgroundRoute)
        {
            auto replacing = accessHookSet.replaceWithEditorBackgroundRoute(copy);
            co_await replacing;
        }
    }
    catch (const ViewerCopyStopped&)
    {
    }
    catch (...)
    {
        // Kept for later, so that the cleanup below runs first on success, stop and failure alike.
        failure = std::current_exception();
    }

    if (token != nullptr)
        token->dispose();
    // Order matters: the token belongs to this coroutine and can be disposed first, but the access
    // fields belong to the editor and may be gone once alive is cancelled.
    if (alive.isCancelled())
        throw async::Cancelled();
    access.savingAccountCopy = false;
    if (failure != nullptr && isShown())
        editorNotices.showSmallNotice(async::describeError(failure));
}

// Hands the policy over to the running copy, which holds only a reference to it. Afterwards
// editorAccess owns none, so this belongs at the end of the editor's life.
void AudioEditorScreenState2::keepAccessPolicyForRunningCopy()
{
    if (! runningIndependentCopy.has_value() || runningIndependentCopy->isDone() || ! editorAccess.hasPolicy())
        return;
    // The shared_ptr makes the capture copyable, which a unique_ptr alone is not.
    auto kept = std::make_shared<std::unique_ptr<DawProjectAccessPolicy>>(std::move(editorAccess.policyOwner()));
    // The handler does nothing when called; its capture is what keeps the policy alive until the
    // copy completes.
    runningIndependentCopy->onComplete([kept](const async::Outcome<std::filesystem::path>&) {});
}

} // namespace tramelo
