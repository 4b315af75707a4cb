/*
 * Decides whether the signed-in account may use and write a project folder, and withdraws that
 * right when the session changes. An authorization is checked and turned into a context; a shared
 * policy holds the context but grants nothing until validateProject has matched it against the
 * folder's project document. Changes of rights are copied by publish into atomic flags, which
 * workers can test without touching the policy. Invalidation is final: no method clears it, so a
 * new session needs a new policy.
 */
#include "app/helpers/daw_project_access.h"

#include "app/core/file_system.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/helpers/project_library_texts.h"

namespace fs = std::filesystem;

namespace tramelo
{

namespace texts = project_library_texts;

namespace
{
const char* const accessUnavailable = texts::accessUnavailable;
const char* const viewOnly = texts::viewOnly;
const char* const sessionChanged = texts::sessionChanged;
const char* const copyMismatch = texts::copyMismatch;

// A missing key or a value that is no string gives an empty id, which the acceptance test refuses
// wherever that id is required.
std::string identifier(const Json& authorization, const char* key)
{
    const auto it = authorization.find(key);
    return it != authorization.end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

} // namespace

// Collects the fields first and judges them together at the end, so a returned context has passed
// every cross-check. Account and session generation come from the service, not the authorization,
// and tie the context to the session of this call.
DawProjectAccessContext DawProjectAccessContext::fromAuthorization(const AuthService& authService,
                                                                   const Json& authorization,
                                                                   const fs::path& directory,
                                                                   const std::optional<std::string>& localProjectId,
                                                                   const std::string& ownerLabel)
{
    if (! authorization.is_object())
        throw ProjectAccessDenied(accessUnavailable);
    DawProjectAccessContext context;
    context.ownerLabel = ownerLabel;
    context.directory = directory;
    context.localProjectId = localProjectId;
    context.accountId = authService.signedInUserId().value_or(std::string());
    context.sessionGeneration = authService.sessionGeneration();
    context.ownerUserId = identifier(authorization, "owner_user_id");
    context.groupId = identifier(authorization, "group_id");
    context.projectId = identifier(authorization, "project_id");
    context.workspaceId = identifier(authorization, "workspace_id");
    context.organizationId = identifier(authorization, "organization_id");

    const auto canWrite = authorization.find("workspace_can_write");
    const bool canWriteIsBool = canWrite != authorization.end() && canWrite->is_boolean();
    // Only an explicit false takes writing away here. A missing or mistyped flag reads as true,
    // but the acceptance test then refuses it for a workspace project.
    context.workspaceCanWrite = ! (canWriteIsBool && ! canWrite->get<bool>());
    const auto memberKind = authorization.find("member_kind");
    context.memberKind = memberKind != authorization.end() && memberKind->is_string() ? memberKind->get<std::string>() : "original";
    const auto revision = authorization.find("revision");
    // Zero marks a missing or non-integer revision and fails the test for at least 1.
    context.revision = revision != authorization.end() && revision->is_number_integer() ? revision->get<std::int64_t>() : 0;

    const auto role = authorization.find("role");
    const auto roleText = role != authorization.end() && role->is_string() ? role->get<std::string>() : std::string();
    if (roleText == "owner")
        context.role = DawProjectRole::owner;
    else if (roleText == "editor")
        context.role = DawProjectRole::editor;
    else if (roleText == "viewer")
        context.role = DawProjectRole::viewer;
    else
        throw ProjectAccessDenied(accessUnavailable);

    // Workspace and organization ids must come together or not at all. Role and owner id must
    // agree both ways: for account "a", role "editor" with owner "a" is refused, and so is role
    // "owner" with owner "b".
    const bool accepted = ! context.accountId.empty() && ! context.ownerUserId.empty() && ! context.groupId.empty()
                       && ! context.projectId.empty() && context.workspaceId.empty() == context.organizationId.empty()
                       && (context.workspaceId.empty() || canWriteIsBool)
                       && (context.memberKind == "original" || context.memberKind == "frozen") && context.revision >= 1
                       && ((context.role == DawProjectRole::owner) == (context.ownerUserId == context.accountId));
    if (! accepted)
        throw ProjectAccessDenied(accessUnavailable);
    return context;
}

// Puts the retained fields back into the form of an authorization so that they pass the same
// checks as a fresh one. The context takes the account and session current at this call. An owner
// is refused at once.
DawProjectAccessContext DawProjectAccessContext::fromRetainedSharedAccess(const AuthService& authService, const RetainedSharedAccess& access)
{
    if (access.role != "viewer" && access.role != "editor")
        throw ProjectAccessDenied(viewOnly);
    Json authorization { { "owner_user_id", access.ownerUserId }, { "group_id", access.groupId }, { "project_id", access.projectId },
                         { "revision", access.revision },         { "role", access.role },        { "member_kind", access.memberKind } };
    if (! access.workspaceId.empty())
    {
        authorization["workspace_id"] = access.workspaceId;
        authorization["organization_id"] = access.organizationId;
        authorization["workspace_can_write"] = access.workspaceCanWrite;
    }
    return fromAuthorization(authService, authorization, access.directory, access.localProjectId, access.ownerLabel);
}

//==============================================================================
void DawProjectAccessPolicy::Published::requireSourceWrite() const
{
    if (! sourceWritable.load())
        throw ProjectAccessDenied(viewOnly);
}

void DawProjectAccessPolicy::Published::requireCurrentSession() const
{
    if (! sessionCurrent.load())
        throw ProjectAccessDenied(sessionChanged);
}

// Publishes when the scope ends, by return or by throw, so the workers' flags follow the members
// even if a method refuses halfway through its changes.
class DawProjectAccessPolicy::Republish
{
public:
    explicit Republish(DawProjectAccessPolicy& changed) : policy(changed) {}
    ~Republish() { policy.publish(); }
    Republish(const Republish&) = delete;
    Republish& operator=(const Republish&) = delete;

private:
    DawProjectAccessPolicy& policy;
};

// Must follow every change to the members read here and in canEdit; until then workers keep acting
// on the old answer.
void DawProjectAccessPolicy::publish() noexcept
{
    publishedState->sessionCurrent.store(isValidated && ! isInvalidated);
    publishedState->sourceWritable.store(canEdit());
    publishedState->isSharedEditor.store(currentContext.has_value() && currentContext->role == DawProjectRole::editor);
}

// With no context there is nothing to match, so a local policy is valid at once, and
// validateProject and checkSession return early for it.
std::unique_ptr<DawProjectAccessPolicy> DawProjectAccessPolicy::local()
{
    std::unique_ptr<DawProjectAccessPolicy> policy(new DawProjectAccessPolicy());
    policy->isValidated = true;
    policy->publish();
    return policy;
}

// Subscribes before comparing: checkSession finds a change made since the context was built, and
// the listener reports later ones. Validation is left to validateProject, so canEdit is false
// until that succeeds.
std::unique_ptr<DawProjectAccessPolicy> DawProjectAccessPolicy::shared(std::optional<DawProjectAccessContext> context, AuthService* authService)
{
    if (! context.has_value() || authService == nullptr)
        throw ProjectAccessDenied(texts::accessRequired);
    std::unique_ptr<DawProjectAccessPolicy> policy(new DawProjectAccessPolicy());
    policy->currentContext = std::move(context);
    policy->authService = authService;
    policy->subscribe();
    policy->checkSession();
    policy->publish();
    return policy;
}

std::unique_ptr<DawProjectAccessPolicy> DawProjectAccessPolicy::denied()
{
    std::unique_ptr<DawProjectAccessPolicy> policy(new DawProjectAccessPolicy());
    policy->isInvalidated = true;
    return policy;
}

// Whoever still holds the published state is refused from here on.
DawProjectAccessPolicy::~DawProjectAccessPolicy()
{
    unsubscribe();
    publishedState->sessionCurrent.store(false);
    publishedState->sourceWritable.store(false);
}

// The listener captures this, so it has to be removed before the policy goes. Id 0 means not
// subscribed, which keeps a second call from adding another listener.
void DawProjectAccessPolicy::subscribe()
{
    if (authService != nullptr && listenerId == 0)
        listenerId = authService->addListener([this] { checkSession(); });
}

void DawProjectAccessPolicy::unsubscribe()
{
    if (authService != nullptr && listenerId != 0)
        authService->removeListener(listenerId);
    listenerId = 0;
}

// A workspace without write permission makes even an editor or owner a viewer here, whatever the
// role says. A local policy becomes one only through restrictWorkspaceWrites.
bool DawProjectAccessPolicy::isViewer() const noexcept
{
    return (currentContext.has_value() && (currentContext->role == DawProjectRole::viewer || ! currentContext->workspaceCanWrite))
        || isWorkspaceRestricted;
}

bool DawProjectAccessPolicy::canEdit() const noexcept
{
    return isValidated && ! isInvalidated && ! isViewer() && ! writesSuspended;
}

// Open to local projects and owners. Suspended or restricted writing does not close it, but an
// editor is refused even while able to edit.
bool DawProjectAccessPolicy::canReadHistory() const noexcept
{
    return isValidated && ! isInvalidated && (! currentContext.has_value() || currentContext->role == DawProjectRole::owner);
}

// Run by the listener and again before each guarded step. The same account with another
// generation, say 5 where the context holds 4, also invalidates.
void DawProjectAccessPolicy::checkSession()
{
    if (! currentContext.has_value() || authService == nullptr)
        return;
    if (authService->signedInUserId().value_or(std::string()) == currentContext->accountId
        && authService->sessionGeneration() == currentContext->sessionGeneration)
        return;
    // Keeps the handler to a single call, and to none after dispose or a failed match.
    if (isInvalidated)
        return;
    isInvalidated = true;
    // Workers refuse before the handler runs.
    publish();
    if (onInvalidated)
        onInvalidated();
}

void DawProjectAccessPolicy::requireCurrentSession()
{
    checkSession();
    if (! isValidated || isInvalidated)
        throw ProjectAccessDenied(sessionChanged);
}

void DawProjectAccessPolicy::requireSourceWrite()
{
    checkSession();
    if (! canEdit())
        throw ProjectAccessDenied(viewOnly);
}

async::Task<> DawProjectAccessPolicy::validateProject(fs::path folder)
{
    if (! currentContext.has_value())
        co_return;
    checkSession();
    if (isInvalidated)
        throw ProjectAccessDenied(sessionChanged);
    // The policy may be destroyed while the read is suspended. This token tells, without touching
    // any member, whether it is still there.
    const std::weak_ptr<const bool> alive = lifetime;
    // Read errors pass unchanged and decide nothing.
    auto reading = ProjectManager::readProjectJson(folder);
    const auto document = co_await reading;
    if (alive.expired())
        throw ProjectAccessDenied(sessionChanged);
    matchDocument(folder, document);
}

void DawProjectAccessPolicy::matchDocument(const fs::path& folder, const Json& document)
{
    const Republish republish(*this);
    // The session may have changed during the read.
    checkSession();
    const auto& context = *currentContext;
    const auto text = [&](const char* key) { return jsonTextAt(document, key); };
    const auto revision = document.find("cloudDocumentRevision");
    const auto memberKind = document.contains("cloudMemberKind") ? text("cloudMemberKind") : std::string("original");
    // An owner is refused in a managed cache folder. Workspace ids are compared only when the
    // context names a workspace. The revision must be equal, not merely newer: a context at 3
    // refuses a document at 4, while 3.0 matches because both are compared as doubles.
    const bool matches = ! isInvalidated
                      && (! SharedCloudCachePaths::isManaged(folder) || context.role != DawProjectRole::owner)
                      && normalisedAbsolute(context.directory) == normalisedAbsolute(folder)
                      && (! context.localProjectId.has_value() || (document.contains("projectId") && text("projectId") == *context.localProjectId))
                      && text("cloudAccountId") == context.accountId && text("cloudGroupId") == context.groupId
                      && text("cloudProjectId") == context.projectId
                      && (context.workspaceId.empty()
                          || (text("cloudWorkspaceId") == context.workspaceId && text("cloudOrganizationId") == context.organizationId))
                      && memberKind == context.memberKind && revision != document.end() && revision->is_number()
                      && revision->get<double>() == static_cast<double>(context.revision);
    if (! matches)
    {
        // A mismatch ends the policy, not just this call; validating again cannot bring it back.
        isInvalidated = true;
        throw ProjectAccessDenied(copyMismatch);
    }
    isValidated = true;
}

// Turns a valid local policy into one bound to a workspace project's owner. It is refused if a
// context or service is already set, so a policy can be bound only once.
async::Task<> DawProjectAccessPolicy::bindWorkspaceOwner(DawProjectAccessContext context, AuthService& service, fs::path folder)
{
    if (! isValidated || isInvalidated || currentContext.has_value() || authService != nullptr
        || context.role != DawProjectRole::owner || context.workspaceId.empty())
        throw ProjectAccessDenied(texts::workspaceOwnershipUnverified);
    currentContext = std::move(context);
    authService = &service;
    // The local validation is withdrawn and published before the wait, so workers may not write
    // while the document is being read.
    isValidated = false;
    publish();
    subscribe();
    const std::weak_ptr<const bool> alive = lifetime;
    auto validation = validateProject(std::move(folder));
    std::exception_ptr failure;
    try
    {
        co_await validation;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Any failure ends the policy here, even a read error that validateProject alone would leave
    // undecided, because the new context has already replaced the local state. A policy destroyed
    // meanwhile is not touched, yet the caller still gets the error.
    if (failure != nullptr)
    {
        if (! alive.expired())
        {
            isInvalidated = true;
            publish();
        }
        std::rethrow_exception(failure);
    }
}

// Accepts a local policy or a workspace project and refuses a context without a workspace. Nothing
// clears isWorkspaceRestricted, so isViewer stays true even if writesSuspended is lifted later.
void DawProjectAccessPolicy::restrictWorkspaceWrites()
{
    const Republish republish(*this);
    requireCurrentSession();
    if (currentContext.has_value() && currentContext->workspaceId.empty())
        throw ProjectAccessDenied(viewOnly);
    isWorkspaceRestricted = true;
    writesSuspended = true;
}

void DawProjectAccessPolicy::reduceToViewer()
{
    const Republish republish(*this);
    requireCurrentSession();
    if (! currentContext.has_value() || currentContext->role == DawProjectRole::owner)
        throw ProjectAccessDenied(viewOnly);
    // Set ahead of the checks that may still throw, so a failure below leaves writing suspended,
    // and republish passes that on to workers.
    writesSuspended = true;
    const auto& context = *currentContext;
    if (authService == nullptr || ! context.localProjectId.has_value())
        throw ProjectAccessDenied(accessUnavailable);
    // The new context is built whole from the old one before the assignment replaces it, since
    // context refers into currentContext. Its session equals the one just checked.
    currentContext = DawProjectAccessContext::fromRetainedSharedAccess(
        *authService, { context.directory, context.groupId, context.localProjectId, context.memberKind, context.organizationId,
                        context.ownerLabel, context.ownerUserId, context.projectId, context.revision, "viewer",
                        context.workspaceCanWrite, context.workspaceId });
}

// Lifts only the suspension. An editor whose workspace forbids writing still cannot edit
// afterwards, because canEdit also asks isViewer.
void DawProjectAccessPolicy::resumeSourceWritesAfterAcknowledgement()
{
    const Republish republish(*this);
    requireCurrentSession();
    if (! currentContext.has_value() || currentContext->role != DawProjectRole::editor)
        throw ProjectAccessDenied(viewOnly);
    writesSuspended = false;
}

// Swaps in a newer context for the same project and session without reading the document again. It
// leaves writesSuspended as it is, so suspended writing needs its own resume.
void DawProjectAccessPolicy::acknowledgeRetainedContext(const DawProjectAccessContext& next)
{
    const Republish republish(*this);
    requireCurrentSession();
    const bool matches = currentContext.has_value() && [&] {
        const auto& now = *currentContext;
        // Rights may stay or shrink but not grow, and the revision may not fall. From an editor at
        // revision 3, a viewer at 5 is accepted, an editor at 2 is refused, and a viewer cannot
        // become an editor again.
        return next.accountId == now.accountId && next.sessionGeneration == now.sessionGeneration
            && next.ownerUserId == now.ownerUserId && next.groupId == now.groupId && next.projectId == now.projectId
            && next.workspaceId == now.workspaceId && next.organizationId == now.organizationId
            && (now.workspaceCanWrite || ! next.workspaceCanWrite) && next.memberKind == now.memberKind
            && next.localProjectId == now.localProjectId
            && normalisedAbsolute(next.directory) == normalisedAbsolute(now.directory) && next.revision >= now.revision
            && next.role != DawProjectRole::owner && (now.role != DawProjectRole::viewer || next.role == DawProjectRole::viewer);
    }();
    if (! matches)
        throw ProjectAccessDenied(texts::acknowledgementMismatch);
    currentContext = next;
}

// Sets the flag directly instead of going through checkSession, so workers are refused but
// onInvalidated is not called.
void DawProjectAccessPolicy::dispose()
{
    unsubscribe();
    isInvalidated = true;
    publish();
}

} // namespace tramelo
