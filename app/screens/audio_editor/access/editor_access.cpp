#include "app/screens/audio_editor/access/editor_access.h"

#include "app/core/required_services.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "embedding/async/scheduler.h"

#include <set>
#include <string>

namespace tramelo
{

namespace
{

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
    });
}

void EditorAccess::bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy)
{
    if (policy != nullptr)
        policy->onInvalidated = [this, earlier = std::move(policy->onInvalidated), alive = session.alive] {
            auto react = [this, earlier, alive] {
                if (alive.isCancelled())
                    return;
                if (earlier)
                    earlier();
                services.accessInvalidated();
            };
            // The write check runs on the workers that write the folder, and
            // the first check after a session change is what invalidates:
            // the editor reacts on its own thread.
            auto& scheduler = async::Scheduler::current();
            if (scheduler.isMessageThread())
                react();
            else
                scheduler.post(std::move(react));
        };
    accessPolicy.assign(std::move(policy));
}

bool EditorAccess::canMutateProject() const
{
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

void EditorAccess::requireProjectSourceWrite()
{
    if (accessPolicy.isAssigned())
        policy().requireSourceWrite();
    if (services.requireProjectSourceWrite)
        services.requireProjectSourceWrite();
    if (services.usingCompatibilityAudio() && isSharedEditorSession())
        throw ProjectAccessDenied("Save an independent rendered copy to edit this project.");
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
    const auto generation = ++session.fields.cloud.sharedAccessRefreshGeneration;
    const auto accountId = session.hooks.signedInAccountId ? session.hooks.signedInAccountId() : std::string();
    // Each wait may have outlived the refresh: a sign-out, a session change,
    // leaving the editor or a newer refresh end it without a change.
    auto requireCurrent = [this, generation] {
        policy().requireCurrentSession();
        if (! services.isShown() || session.fields.cloud.editorExitInProgress
            || session.fields.cloud.sharedAccessRefreshGeneration != generation)
            throw ProjectAccessDenied("Project access checking was cancelled.");
    };
    const auto& context = policy().context();
    const auto groupId = context.has_value() ? context->groupId : std::string();
    const auto projectId = context.has_value() ? context->projectId : std::string();
    const auto workspaceId = context.has_value() ? context->workspaceId : std::string();
    const auto organizationId = context.has_value() ? context->organizationId : std::string();

    bool restrict = false;
    try
    {
        const auto download = co_await session.hooks.authorizeWorkspaceDownload(groupId, projectId);
        requireCurrent();
        const auto owner = download.ownerUserId.empty() ? download.accountId : download.ownerUserId;
        const bool sameOwner = owner == accountId && download.workspaceId == workspaceId
                            && download.organizationId == organizationId;
        restrict = ! sameOwner || ! download.workspaceCanWrite;
    }
    catch (const CloudAccessRefusal& refusal)
    {
        if (alive.isCancelled())
            throw;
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

async::Task<> EditorAccess::restrictWorkspaceWrites(std::function<void()> requireCurrent,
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
    policy().restrictWorkspaceWrites();
    if (session.hooks.quiesceInvalidatedEditorCapture)
        co_await session.hooks.quiesceInvalidatedEditorCapture();
    if (services.isShown())
    {
        // English here; the header that shows it localises it.
        session.fields.cloud.sharedAccessStatusText = "View Only · Workspace access changed";
        services.refreshAudioEditorView();
    }
}

} // namespace tramelo
