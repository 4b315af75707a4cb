/*
 * Decides whether the open project may be changed and turns a lost workspace right into a
 * view-only session. The gates combine the newer-document flag, the bound policy and the
 * compatibility-audio rule; workers use a snapshot published under a mutex when the policy is
 * bound. A refresh asks the cloud about the owner's rights, may bind a context to a policy that
 * has none, and restricts writes on a listed refusal or a mismatch. Because it waits several
 * times, it rechecks the account, the session, the screen and its generation before acting on an
 * answer.
 */
#include "app/screens/audio_editor/access/editor_access.h"

#include "embedding/common/required_services.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/scheduler.h"

#include <set>
#include <string>

namespace tramelo
{

namespace
{

const char* const listenOnlyWrite = "Save an independent rendered copy to edit this project.";
const char* const newerDocumentWrite = "This project was saved by a newer version of Tramelo.";

// The refusals that end a workspace owner's write access; anything else
// (a network error, a time-out) leaves the rights as they are.
bool refusalRestrictsWrites(const std::string& code)
{
    static const std::set<std::string> codes { "ACCESS_DENIED", "AUTHENTICATION_REQUIRED", "GROUP_NOT_FOUND",
                                               "PROJECT_NOT_FOUND" };
    return codes.count(code) != 0;
}

} // namespace

EditorAccess::EditorAccess(Session s, Services given) : session(s), services(std::move(given))
{
    requireServices("The editor's access", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.accessInvalidated), "accessInvalidated" },
        { static_cast<bool>(services.signInService), "signInService" },
    });
}

void EditorAccess::bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy)
{
    // Wraps the policy's own callback instead of replacing it: the earlier one runs first, then
    // the editor is told. The token is copied into the callback and tested before anything reaches
    // through this, so a call after the session ended does nothing.
    if (policy != nullptr)
        policy->onInvalidated = [this, earlier = std::move(policy->onInvalidated), alive = session.alive] {
            // Workers never invalidate: they read the published answers, so
            // this runs on the message thread.
            if (alive.isCancelled())
                return;
            if (earlier)
                earlier();
            services.accessInvalidated();
        };
    {
        const std::lock_guard lock(publishedMutex);
        // Must precede the move below, which leaves the local pointer null. A null policy
        // publishes null, and workers then skip the policy's check.
        publishedPolicy = policy != nullptr ? policy->published() : nullptr;
    }
    accessPolicy.assign(std::move(policy));
}

bool EditorAccess::canMutateProject() const
{
    if (newerDocument)
        return false;
    if (services.canMutateProject)
        return services.canMutateProject();
    if (! services.isShown() || ! mutable_)
        return false;
    if (! accessPolicy.isAssigned())
        return true;
    const auto& policy = *accessPolicy.get();
    const auto& context = policy.context();
    const bool sharedEditor = context.has_value() && context->role == DawProjectRole::editor;
    return policy.canEdit() && ! (sharedEditor && services.usingCompatibilityAudio());
}

// Each check can only refuse, by throwing, so the optional one adds to the policy's answer instead
// of replacing it. Unlike canMutateProject, this looks at neither isShown nor mutable_.
void EditorAccess::requireProjectSourceWrite()
{
    if (newerDocument)
        throw ProjectAccessDenied(newerDocumentWrite);
    if (accessPolicy.isAssigned())
        policy().requireSourceWrite();
    if (services.requireProjectSourceWrite)
        services.requireProjectSourceWrite();
    if (services.usingCompatibilityAudio() && isSharedEditorSession())
        throw ProjectAccessDenied(listenOnlyWrite);
}

void EditorAccess::requireProjectSourceWriteOnWorker() const
{
    if (newerDocument)
        throw ProjectAccessDenied(newerDocumentWrite);
    std::shared_ptr<const DawProjectAccessPolicy::Published> published;
    {
        // The lock covers only the pointer copy. The shared pointer keeps this snapshot alive
        // while it is checked, even if another policy is bound meanwhile.
        const std::lock_guard lock(publishedMutex);
        published = publishedPolicy;
    }
    if (published != nullptr)
        published->requireSourceWrite();
    if (services.requireProjectSourceWrite)
        services.requireProjectSourceWrite();
    const bool sharedEditor = services.isSharedEditor ? services.isSharedEditor() : published != nullptr && published->sharedEditor();
    if (sharedEditor && services.usingCompatibilityAudio())
        throw ProjectAccessDenied(listenOnlyWrite);
}

bool EditorAccess::isSharedEditorSession() const
{
    if (services.isSharedEditor)
        return services.isSharedEditor();
    if (! accessPolicy.isAssigned())
        return false;
    const auto& context = accessPolicy.get()->context();
    return context.has_value() && context->role == DawProjectRole::editor;
}

async::Task<> EditorAccess::refreshWorkspaceOwnerAccess() { return refreshWorkspaceOwnerImpl(session.alive); }

async::Task<> EditorAccess::refreshWorkspaceOwnerImpl(Alive alive)
{
    if (! session.hooks.authorizeWorkspaceDownload || ! accessPolicy.isAssigned())
        co_return;
    // Starting a refresh outdates earlier ones: if the first takes 1 and a second takes 2, the
    // first finds 2 after its wait and stops. The count rises before the sign-in test, so a call
    // made while signed out also ends a running refresh.
    const auto generation = ++accessFields.sharedAccessRefreshGeneration;
    // The refresh is bound to the account signed in when it starts: a policy
    // without a context (a local copy) does not notice a sign-out itself, and
    // the refusal a signed-out request meets must not restrict the project.
    auto* auth = services.signInService();
    if (auth == nullptr || auth->signedInUserId().value_or(std::string()).empty())
        co_return;
    // Lives in this coroutine's frame, and requireCurrent refers to it by reference. The helpers
    // given that function must therefore be awaited here, never left running on their own.
    CloudDownloadOperation operation(*auth);
    const auto accountId = operation.accountId().value_or(std::string());
    // Each wait may have outlived the refresh: a sign-out, a session change,
    // leaving the editor or a newer refresh end it without a change.
    auto requireCurrent = [this, generation, &operation] {
        operation.check();
        policy().requireCurrentSession();
        if (! services.isShown() || session.fields.cloud.editorExitInProgress
            || accessFields.sharedAccessRefreshGeneration != generation)
            throw ProjectAccessDenied("Project access checking was cancelled.");
    };
    // A local copy of the owner's project has no context yet: the folder's cloud binding stands in.
    const auto& context = policy().context();
    const auto& project = session.project;
    // Copies the ids before the request, so the answer is compared with the project as it stood at
    // the start.
    const auto groupId = context.has_value() ? context->groupId : project.cloudGroupId;
    const auto projectId = context.has_value() ? context->projectId : project.cloudProjectId;
    const auto workspaceId = context.has_value() ? context->workspaceId : project.cloudWorkspaceId;
    const auto organizationId = context.has_value() ? context->organizationId : project.cloudOrganizationId;
    bool restrict = false;
    try
    {
        const auto download = co_await session.hooks.authorizeWorkspaceDownload(groupId, projectId);
        requireCurrent();
        // An answer without an owner id counts the answering account as the owner.
        const auto owner = download.ownerUserId.empty() ? download.accountId : download.ownerUserId;
        const bool sameOwner = owner == accountId && download.workspaceId == workspaceId
                            && download.organizationId == organizationId;
        // A matching owner with workspaceCanWrite false is restricted, and so is a writable answer
        // naming another workspace or organization.
        restrict = ! sameOwner || ! download.workspaceCanWrite;
        if (sameOwner && ! policy().context().has_value())
            co_await bindWorkspaceOwner(download, owner, requireCurrent);
    }
    catch (const CloudError& refusal)
    {
        if (alive.isCancelled())
            throw;
        // ACCESS_DENIED sets the flag, while a code outside the list leaves the rights as they
        // are.
        restrict = refusalRestrictsWrites(refusal.code);
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        co_return;
    }
    // Awaited out here because C++ forbids co_await inside a catch handler; the flag carries the
    // decision over.
    if (restrict)
        co_await restrictWorkspaceWrites(requireCurrent, alive);
}

async::Task<> EditorAccess::bindWorkspaceOwner(WorkspaceDownloadAuthorization download, std::string owner,
                                               std::function<void()> requireCurrent)
{
    auto* auth = services.signInService();
    if (auth == nullptr)
        co_return;
    const auto folder = session.project.projectFolder;
    const auto document = co_await ProjectManager::readProjectJson(folder);
    // Reading the document was another wait, so the refresh must prove itself current again before
    // the policy is changed.
    requireCurrent();
    const Json authorization { { "owner_user_id", owner },
                               { "role", download.role },
                               { "group_id", download.groupId },
                               { "project_id", download.projectId },
                               { "member_kind", download.memberKind },
                               { "revision", document.value("cloudDocumentRevision", Json()) },
                               { "workspace_id", download.workspaceId },
                               { "organization_id", download.organizationId },
                               { "workspace_can_write", download.workspaceCanWrite } };
    std::optional<std::string> localProjectId;
    // Only a string is accepted; a missing or differently typed projectId leaves the local id
    // empty.
    if (const auto found = document.find("projectId"); found != document.end() && found->is_string())
        localProjectId = found->get<std::string>();
    auto context = DawProjectAccessContext::fromAuthorization(*auth, authorization, folder, localProjectId, download.ownerLabel);
    co_await policy().bindWorkspaceOwner(std::move(context), *auth, folder);
}

async::Task<> EditorAccess::restrictWorkspaceWrites(std::function<void()> requireCurrent,
                                                              [[maybe_unused]] Alive alive)
{
    try
    {
        // Needed although the refresh checks after its request: a CloudError thrown by that
        // request skips the check there.
        requireCurrent();
    }
    catch (...)
    {
        // A refresh that is no longer current changes nothing.
        co_return;
    }
    // Restricts before waiting for the capture to stop, so the policy already holds the reduced
    // rights during that wait.
    policy().restrictWorkspaceWrites();
    if (session.hooks.quiesceInvalidatedEditorCapture)
        co_await session.hooks.quiesceInvalidatedEditorCapture();
    // Asked again after the wait, since the editor may have left the screen while capture stopped.
    if (services.isShown())
    {
        // English here; the header that shows it localises it.
        accessFields.sharedAccessStatusText = "View Only · Workspace access changed";
        services.refreshAudioEditorView();
    }
}

} // namespace tramelo
