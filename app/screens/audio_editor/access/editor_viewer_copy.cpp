/*
 * Makes an independent copy of a project the user cannot keep editing in place, and opens the
 * panel for requesting edit access. saveViewerCopy copies either the project folder or, after
 * access was reduced, the latest private draft, then shuts the engine down and replaces this
 * editor with one for the copy. offerAccountMismatchCopy serves a project belonging to another
 * account and leaves this editor open. Both set savingAccountCopy, so one copy runs at a time, and
 * both repeat their session checks after waits because the user may sign out, switch accounts or
 * leave meanwhile.
 */
#include "app/screens/audio_editor/access/editor_viewer_copy.h"

#include "app/config/cloud_features.h"
#include "embedding/common/required_services.h"
#include "embedding/async/scheduler.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library/independent_project_copy.h"
#include "app/helpers/project_library/project_account_mismatch.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/audio_editor/access/editor_access.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/save/editor_save.h"

namespace tramelo
{
namespace
{

const std::string finishRecoveryFirst = "Finish access checking or retry draft recovery before saving a copy.";
const std::string recoveryBeforeCopy = "Finish draft recovery before saving a copy.";
const std::string recoveryAfterCopy = "The independent copy was created. Finish draft recovery before leaving this window.";
const std::string listenOnlyCannotBeCopied = "This project cannot be copied from its listen-only version.";

// Thrown to end the copy quietly: the user cancelled or the editor went.
struct ViewerCopyStopped
{
};

} // namespace

EditorViewerCopy::EditorViewerCopy(Session s, Services given) : session(s), services(std::move(given))
{
    // These functions must be set, but what signInService and cloudProjects return may still be
    // null and is tested where it is used.
    requireServices("The editor's viewer copies", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.signInService), "signInService" },
        { static_cast<bool>(services.shutdownEngine), "shutdownEngine" },
        { static_cast<bool>(services.cloudProjects), "cloudProjects" },
        { static_cast<bool>(services.showConfirmDialog), "showConfirmDialog" },
        { static_cast<bool>(services.endHeldEdits), "endHeldEdits" },
        { static_cast<bool>(services.replaceEditorRoute), "replaceEditorRoute" },
        { static_cast<bool>(services.stopTransportTicker), "stopTransportTicker" },
    });
}

// Asked twice by viewerCopyImpl: before copying, so the copy does not miss unsaved work, and again
// afterwards, before this editor is replaced.
bool EditorViewerCopy::viewerCopyBlockedByRecovery() const
{
    return session.access.fields().draftRecoveryOutstanding();
}

async::Task<> EditorViewerCopy::saveViewerCopy(bool ownerConflict) { return viewerCopyImpl(ownerConflict, session.alive); }

// The refusals come first and change nothing. Once savingAccountCopy is set, success, a quiet stop
// and a failure all run through the same cleanup at the end.
async::Task<> EditorViewerCopy::viewerCopyImpl(bool ownerConflict, Alive alive)
{
    auto& cloud = session.access.fields();
    auto& access = session.access.fields();
    const auto& hooks = session.access.hooks();
    if (! session.access.hasPolicy())
        co_return;
    const bool viewer = session.access.policy().isViewer();
    const bool sharedEditor = session.access.isSharedEditorSession();
    // An owner may copy on a conflict when the hook confirms it; a missing hook means no.
    const bool ownerCopy = ownerConflict && hooks.ownerShareEntryAvailable && hooks.ownerShareEntryAvailable();
    if (! viewer && ! sharedEditor && ! ownerCopy)
        co_return;
    // A second request during a running copy is ignored without a notice.
    if (access.savingAccountCopy)
        co_return;
    // While a check runs or a new role is pending, it is not settled which access applies. With
    // reduced access and a failed draft, a copy would lack the edits that draft should hold.
    if (cloud.sharedAccessCheckRunning || cloud.pendingSharedAccessRole.has_value()
        || (cloud.sharedAccessReduced && cloud.draftRecoveryFailureMessage.has_value()))
    {
        session.notices.showSmallNotice(finishRecoveryFirst);
        co_return;
    }
    // Bound to the account signed in now: a sign-out or another sign-in ends
    // the copy. Signed out, it is refused before it starts, as every later
    // refusal is: with a notice.
    std::shared_ptr<CloudDownloadOperation> token;
    std::exception_ptr failure;
    // Without a sign-in service the token stays null, and check() below then tests the policy's
    // session alone.
    if (auto* auth = services.signInService())
    {
        try
        {
            token = std::make_shared<CloudDownloadOperation>(*auth);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    }
    if (failure != nullptr)
    {
        if (services.isShown())
            session.notices.showSmallNotice(session.notices.failureDetail(failure));
        co_return;
    }
    access.savingAccountCopy = true;
    // A raw pointer that the copy uses across its waits. keepAccessPolicyForRunningCopy keeps the
    // policy alive if the editor goes while the copy task runs.
    auto* policy = &session.access.policy();
    // Also handed to workers, which read only what the policy published.
    const auto requireSession = [policy, published = policy->published()] {
        if (async::Scheduler::current().isMessageThread())
            policy->requireCurrentSession();
        else
            published->requireCurrentSession();
    };
    // Holds its own copies of requireSession and the shared token, because it is handed on to the
    // comments snapshot. Either test ends the copy by throwing.
    const auto check = [requireSession, token] {
        requireSession();
        if (token != nullptr)
            token->check();
    };
    // An editor on its way out keeps its engine and policy for its own exit;
    // the copy then stays in the library.
    const auto requireShown = [this] {
        if (! services.isShown() || session.fields.cloud.editorExitInProgress)
            throw ViewerCopyStopped {};
    };

    try
    {
        NewProjectLocation location;
        if (config::cloudProjectsEnabled && hooks.chooseNewProjectLocation)
        {
            auto choosing = hooks.chooseNewProjectLocation();
            const auto chosen = co_await choosing;
            // Dismissing the chooser is a decision, not a failure, so the copy ends without a
            // notice. When no chooser applies, the default location above is used.
            if (! chosen.has_value())
                throw ViewerCopyStopped {};
            location = *chosen;
        }
        requireShown();
        check();
        // The copy is read from the folder, so edits still in memory must be written first: held
        // edits are ended, then saved. A plain viewer without an owner conflict skips this, as
        // does listen-only audio. propagateFailure makes a failed save stop the copy, which would
        // otherwise be taken from an older state.
        if ((sharedEditor || ownerConflict) && ! services.usingCompatibilityAudio())
        {
            auto ending = services.endHeldEdits();
            co_await ending;
            requireShown();
            auto saving = session.save.saveProject({ .propagateFailure = true });
            co_await saving;
            check();
        }
        // Tested after the waits above, during which a draft recovery may have become outstanding.
        if (viewerCopyBlockedByRecovery())
            throw ProjectAccessDenied(recoveryBeforeCopy);

        std::optional<SharedCloudDraft> draft;
        // After a reduction the unsaved edits are in the private draft, not in the project folder.
        // If no draft is found, the folder is copied.
        if (cloud.sharedAccessReduced && session.objects.sharedCacheRecord != nullptr && hooks.latestDraft)
        {
            auto finding = hooks.latestDraft(session.objects.sharedCacheRecord);
            draft = co_await finding;
        }
        std::shared_ptr<const ProjectCommentsPortableSnapshot> comments;
        if (hooks.commentsSnapshot)
        {
            // Comments come from the same source as the copy: the draft's folder and document when
            // there is a draft, otherwise the project folder.
            auto snapshotting = hooks.commentsSnapshot(draft.has_value() ? draft->folder : services.projectDir(),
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
            // Stored in the member so keepAccessPolicyForRunningCopy can tell whether the copy is
            // still running; the wait itself uses a local handle.
            runningIndependentCopy = saveIndependentDawProjectCopy(*policy, comments, services.projectDir(), services.usingCompatibilityAudio(), options);
            auto copying = *runningIndependentCopy;
            copy = co_await copying;
        }
        else
        {
            // Refused instead of falling back to the folder, whose copy would lack the draft's
            // edits.
            if (! hooks.recoverDraftCopy)
                throw ProjectAccessDenied(recoveryBeforeCopy);
            const auto& context = policy->context();
            runningIndependentCopy = hooks.recoverDraftCopy(
                *draft, context.has_value() ? context->accountId : std::string(), requireSession,
                comments, location);
            auto recovering = *runningIndependentCopy;
            copy = co_await recovering;
        }

        requireShown();
        check();
        // The copy exists by now, but replacing this editor would leave behind a draft that is not
        // yet kept. The editor stays open and the message says that the copy was made.
        if (viewerCopyBlockedByRecovery())
            throw ProjectAccessDenied(recoveryAfterCopy);
        // Awaited before the route is replaced, so the next editor does not meet an engine still
        // in use here. The tests are repeated because the user may leave or sign out during the
        // shutdown.
        auto shuttingDown = services.shutdownEngine();
        co_await shuttingDown;
        requireShown();
        check();

        // This editor ends here; the one for the copy takes over the engine.
        session.fields.transport.isPlaying = false;
        session.fields.transport.transportWantsPlaying = false;
        services.stopTransportTicker();
        // Comes after the last check(), which still asks this policy.
        policy->dispose();
        // Lets this editor's own exit see that the audio was already shut down, since by then the
        // engine belongs to the copy's editor.
        session.fields.cloud.audioShutdownDoneByExit = true;
        auto replacing = services.replaceEditorRoute(copy);
        co_await replacing;
    }
    catch (const ViewerCopyStopped&)
    {
    }
    catch (...)
    {
        // Kept for later instead of shown here, so the token is disposed and cancellation is
        // tested before the session is touched.
        failure = std::current_exception();
    }

    if (token != nullptr)
        token->dispose();
    // The token above is a local and can be disposed in any case. The fields below belong to the
    // session, so a cancelled editor must leave before they are written.
    if (alive.isCancelled())
        throw async::Cancelled();
    access.savingAccountCopy = false;
    if (failure != nullptr && services.isShown())
        session.notices.showSmallNotice(session.notices.failureDetail(failure));
}

// Does nothing when no copy was started, when it has ended or when there is no policy. Otherwise
// ownership moves out of session.access, so the policy no longer ends with the editor.
void EditorViewerCopy::keepAccessPolicyForRunningCopy()
{
    if (! runningIndependentCopy.has_value() || runningIndependentCopy->isDone() || ! session.access.hasPolicy())
        return;
    // The callback has no work of its own: holding the capture is what keeps the policy alive
    // until the task lets go of it. The shared pointer around the unique one keeps the lambda
    // copyable.
    auto kept = std::make_shared<std::unique_ptr<DawProjectAccessPolicy>>(std::move(session.access.policyOwner()));
    runningIndependentCopy->onComplete([kept](const async::Outcome<std::filesystem::path>&) {});
}

bool EditorViewerCopy::accessStillCurrent() const
{
    // The token is asked first because the other tests call into the editor.
    if (session.alive.isCancelled() || ! services.isShown() || ! session.access.hasPolicy())
        return false;
    const auto& policy = session.access.policy();
    return policy.validated() && ! policy.invalidated();
}

async::Task<> EditorViewerCopy::requestViewerEditAccess()
{
    auto* cloudProjects = services.cloudProjects();
    auto* auth = services.signInService();
    // A project in a workspace is turned away here, and hasContext() is what makes the dereference
    // below valid. These refusals return a completed task, so the caller can await the result in
    // either case.
    if (! services.isShown() || cloudProjects == nullptr || auth == nullptr || ! session.project.cloudWorkspaceId.empty()
        || ! session.access.hasContext() || ! accessStillCurrent())
        return async::Task<>::completed();
    const auto& context = *session.access.policy().context();
    // An editor already has the access this panel would ask for.
    if (context.role == DawProjectRole::editor)
        return async::Task<>::completed();
    // Describes the open project in the form that fromJson reads. The owner's id fills both user
    // fields, so the item does not name the viewer who is asking.
    const Json item { { "project_id", context.projectId },
                      { "group_id", context.groupId },
                      { "workspace_id", session.project.cloudWorkspaceId },
                      { "organization_id", session.project.cloudOrganizationId },
                      { "user_id", context.ownerUserId },
                      { "owner_user_id", context.ownerUserId },
                      { "member_kind", context.memberKind },
                      { "status", "active" },
                      { "storage_mode", "blob_tramelo" },
                      { "name", session.project.projectName } };
    // The panel may call back after this editor has ended, so the token is captured beside this
    // and tested before any member is used. The second callback below does the same.
    auto saveCopy = [this, alive = session.alive] {
        return alive.isCancelled() ? async::Task<>::completed() : saveViewerCopy();
    };
    return cloudProjects->showViewerAccessPanel({ *auth, CloudProjectAccessItem::fromJson(item),
                                                  session.access.fields().editRequestAttempt, std::move(saveCopy),
                                                  [this, alive = session.alive] {
                                                      return ! alive.isCancelled() && accessStillCurrent();
                                                  } });
}

bool EditorViewerCopy::hasAccountMismatch() const
{
    if (! session.objects.accountMismatch.has_value())
        return false;
    const auto* auth = services.signInService();
    if (auth == nullptr)
        return false;
    // The recorded mismatch counts for the user it was found for. If it was recorded for user A
    // and user B is signed in now, the answer is false and no copy is offered.
    return auth->signedInUserId() == session.fields.access.accountMismatchUserId;
}

async::Task<> EditorViewerCopy::offerAccountMismatchCopy() { return accountCopyImpl(session.alive); }

async::Task<> EditorViewerCopy::accountCopyImpl(Alive alive)
{
    auto* auth = services.signInService();
    auto& fields = session.access.fields();
    if (! hasAccountMismatch() || auth == nullptr || ! auth->signedInUserId().has_value() || fields.savingAccountCopy)
        co_return;
    // Bound to the account signed in now: a sign-out or another sign-in ends the copy.
    CloudDownloadOperation operation(*auth);
    // Remembered so that the end can tell whether the session is still the one the copy started
    // in.
    const auto generation = auth->sessionGeneration();
    // Fixed for the whole operation; after the dialog it is compared with the folder the session
    // has open.
    const auto folder = services.projectDir();
    fields.savingAccountCopy = true;
    std::exception_ptr failure;
    try
    {
        // The mismatch is worked out again from the document on disk instead of relying on the
        // recorded one. If it no longer exists, nothing is asked and nothing is copied.
        auto reading = ProjectManager::readProjectJson(folder);
        const auto document = co_await reading;
        const auto& hooks = session.access.hooks();
        const bool verifiedSharedAccess = session.access.hasContext()
                                       || (hooks.isWorkspaceShareProject && hooks.isWorkspaceShareProject());
        auto checking = projectAccountMismatch(operation.accountId().value_or(""), folder, document, verifiedSharedAccess);
        const auto mismatch = co_await checking;
        operation.check();
        if (mismatch.has_value() && services.isShown())
        {
            auto asking = showProjectAccountMismatchDialog(services.showConfirmDialog, session.notices.l10nContext(), *mismatch);
            const bool copy = co_await asking;
            if (copy)
                operation.check();
            // The folder may have been renamed or replaced meanwhile: that project is not the one asked about.
            if (copy && services.isShown() && session.project.projectFolder == folder)
            {
                if (services.usingCompatibilityAudio())
                    session.notices.showSmallNotice(listenOnlyCannotBeCopied);
                else
                {
                    // Held edits are ended before the save so that they are part of it, and the
                    // folder is copied last. A failed save throws, so no copy is made from an
                    // older state.
                    auto ending = services.endHeldEdits();
                    co_await ending;
                    operation.check();
                    auto saving = session.save.saveProject({ .localOnly = true, .propagateFailure = true });
                    co_await saving;
                    operation.check();
                    auto copying = copyAccountMismatchProject(operation, folder);
                    const auto copied = co_await copying;
                    operation.check();
                    if (services.isShown())
                    {
                        // Unlike the viewer copy, this one does not open its result: the library
                        // is told to refresh and the user stays in the original project.
                        ProjectManager::notifyProjectLibraryChanged();
                        session.notices.showSmallNotice(accountMismatchCopySaved(session.notices.l10nContext(), copied));
                    }
                }
            }
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    operation.dispose();
    // The operation is a local and is disposed first; fields belongs to the session and must not
    // be written once the editor has been cancelled.
    if (alive.isCancelled())
        throw async::Cancelled();
    fields.savingAccountCopy = false;
    // A copy that failed after the user switched accounts says nothing.
    if (failure != nullptr && services.isShown() && auth->sessionGeneration() == generation)
        session.notices.showSmallNotice(accountMismatchCopyError(failure));
}

} // namespace tramelo
