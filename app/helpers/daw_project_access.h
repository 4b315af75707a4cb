#pragma once

#include "app/helpers/sign_in/auth_service.h"
#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tramelo
{

// Every access refusal; the message is the one sentence shown to the user.
class ProjectAccessDenied : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class DawProjectRole
{
    owner,
    editor,
    viewer
};

// Who may do what with a shared project, bound to the account and session
// generation that were current when it was built.
struct DawProjectAccessContext
{
    std::string accountId;
    std::int64_t sessionGeneration = 0;
    std::string ownerUserId;
    std::string groupId;
    std::string projectId;
    std::string ownerLabel;
    std::string memberKind;
    std::string workspaceId;
    std::string organizationId;
    bool workspaceCanWrite = true;
    std::int64_t revision = 0;
    DawProjectRole role = DawProjectRole::viewer;
    std::filesystem::path directory;
    std::optional<std::string> localProjectId;

    // Builds a context from the cloud service's authorization map; refuses one that
    // breaks any rule with "Project access is unavailable.".
    static DawProjectAccessContext fromAuthorization(const AuthService& authService,
                                                     const Json& authorization,
                                                     const std::filesystem::path& directory,
                                                     const std::optional<std::string>& localProjectId,
                                                     const std::string& ownerLabel);

    struct RetainedSharedAccess
    {
        std::filesystem::path directory;
        std::string groupId;
        std::optional<std::string> localProjectId;
        std::string memberKind;
        std::string organizationId;
        std::string ownerLabel;
        std::string ownerUserId;
        std::string projectId;
        std::int64_t revision = 0;
        std::string role;
        bool workspaceCanWrite = true;
        std::string workspaceId;
    };

    // Rebuilds a viewer or editor context from what the shared-project cache retained.
    static DawProjectAccessContext fromRetainedSharedAccess(const AuthService& authService, const RetainedSharedAccess& access);
};

// The write gate of one open project: local projects are always writable; shared
// ones follow their context and become invalidated for good when the account or
// session changes, the folder does not match, or the policy is disposed.
// Message thread only, but for the published answers below.
class DawProjectAccessPolicy
{
public:
    // What the policy answered when its state last changed, for checks on
    // worker threads: they may not read the sign-in service, whose changes
    // the policy hears on the message thread. Outlives the policy; refuses
    // once it is gone.
    class Published
    {
    public:
        // Throw as requireSourceWrite and requireCurrentSession would.
        void requireSourceWrite() const;
        void requireCurrentSession() const;
        bool sharedEditor() const noexcept { return isSharedEditor.load(); }

    private:
        friend class DawProjectAccessPolicy;
        std::atomic<bool> sessionCurrent { false };
        std::atomic<bool> sourceWritable { false };
        std::atomic<bool> isSharedEditor { false };
    };

    static std::unique_ptr<DawProjectAccessPolicy> local();
    static std::unique_ptr<DawProjectAccessPolicy> shared(std::optional<DawProjectAccessContext> context, AuthService* authService);
    static std::unique_ptr<DawProjectAccessPolicy> denied();

    ~DawProjectAccessPolicy();
    DawProjectAccessPolicy(const DawProjectAccessPolicy&) = delete;
    DawProjectAccessPolicy& operator=(const DawProjectAccessPolicy&) = delete;

    const std::optional<DawProjectAccessContext>& context() const noexcept { return currentContext; }
    bool validated() const noexcept { return isValidated; }
    bool invalidated() const noexcept { return isInvalidated; }
    bool sourceWritesSuspended() const noexcept { return writesSuspended; }
    bool workspaceRestricted() const noexcept { return isWorkspaceRestricted; }

    bool isViewer() const noexcept;
    bool canEdit() const noexcept;
    bool canReadHistory() const noexcept;

    void requireCurrentSession();
    void requireSourceWrite();
    std::shared_ptr<const Published> published() const noexcept { return publishedState; }
    // Compares the folder's "project.json", read on a worker, with the context.
    // Message thread only. A policy destroyed during the read makes the task
    // fail with "Project session changed." without touching it.
    async::Task<> validateProject(std::filesystem::path folder);
    // The service must outlive the policy, as for shared().
    async::Task<> bindWorkspaceOwner(DawProjectAccessContext context, AuthService& authService, std::filesystem::path folder);
    void restrictWorkspaceWrites();
    void reduceToViewer();
    void resumeSourceWritesAfterAcknowledgement();
    void acknowledgeRetainedContext(const DawProjectAccessContext& newContext);
    void dispose();

    // Called once, when a session check invalidates the policy.
    std::function<void()> onInvalidated;

private:
    // Publishes the policy's state when the change that made it ends, thrown or not.
    class Republish;

    DawProjectAccessPolicy() = default;
    void publish() noexcept;
    void checkSession();
    // Checks the document read for validateProject; invalidates and refuses on a mismatch.
    void matchDocument(const std::filesystem::path& folder, const Json& document);
    void subscribe();
    void unsubscribe();

    std::optional<DawProjectAccessContext> currentContext;
    AuthService* authService = nullptr;
    int listenerId = 0;
    bool isValidated = false;
    bool isInvalidated = false;
    bool writesSuspended = false;
    bool isWorkspaceRestricted = false;
    std::shared_ptr<Published> publishedState = std::make_shared<Published>();
    // Expires with the policy: a validation in flight finds out after its read.
    std::shared_ptr<const bool> lifetime = std::make_shared<const bool>(true);
};

} // namespace tramelo
