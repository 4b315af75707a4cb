#pragma once

// The open project's access: the access policy and the mutation gate every
// edit checks, the write check of the project's source files, and the
// re-check of a workspace owner's rights with the cloud, which a refusal
// turns into a view-only session. It owns the area's fields and the hooks
// its siblings share: the reaction to lost access (EditorAccessLoss), the
// copies and requests of a project the user may not edit (EditorViewerCopy)
// and the discard of listen-only edits (EditorListenOnly). Message thread only.

#include "app/helpers/daw_project_access.h"
#include "app/screens/audio_editor/access/editor_access_fields.h"
#include "app/screens/audio_editor/access/editor_access_hooks.h"
#include "app/screens/audio_editor/editor_session_hooks.h"
#include "app/screens/audio_editor/late_bound.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tramelo
{

class AuthService;
struct EditorStateFields;
struct ProjectModel;

class EditorAccess
{
public:
    // The open session the access reads and marks; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        // The cloud's answer about a workspace project and the capture's stop.
        EditorSessionHooks& hooks;
        async::CancellationToken alive;
    };

    struct Services
    {
        // ---- Required: a missing one throws std::invalid_argument.
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        // The session plays the project's rendered compatibility audio (listen-only).
        std::function<bool()> usingCompatibilityAudio;
        std::function<void()> refreshAudioEditorView;
        // The policy ended this session's rights; called on the message thread.
        std::function<void()> accessInvalidated;
        // The signed-in account service (null without one).
        std::function<AuthService*()> signInService;

        // ---- Optional stand-ins of the editor's own answers (tests).
        std::function<bool()> canMutateProject {};
        std::function<bool()> isSharedEditor {};
        // A further write check; unset: none.
        std::function<void()> requireProjectSourceWrite {};
    };

    EditorAccess(Session session, Services services);

    EditorAccess(const EditorAccess&) = delete;
    EditorAccess& operator=(const EditorAccess&) = delete;

    EditorSharedAccessFields& fields() noexcept { return accessFields; }
    const EditorSharedAccessFields& fields() const noexcept { return accessFields; }
    // What lost access, the private draft and the copies ask of services elsewhere.
    EditorAccessHooks& hooks() noexcept { return accessHooks; }

    // Set once when the editor is initialised; reading earlier throws.
    // The policy's invalidation stops every writer of the editor.
    void bindAccessPolicy(std::unique_ptr<DawProjectAccessPolicy> policy);
    bool hasPolicy() const noexcept { return accessPolicy.isAssigned(); }
    DawProjectAccessPolicy& policy() { return *accessPolicy.get(); }
    const DawProjectAccessPolicy& policy() const { return *accessPolicy.get(); }
    // The owning slot, for a copy that must keep the policy past the editor.
    std::unique_ptr<DawProjectAccessPolicy>& policyOwner() { return accessPolicy.get(); }
    // The policy has a shared-project context.
    bool hasContext() const { return hasPolicy() && policy().context().has_value(); }

    // Whether the open project may be changed now.
    bool canMutateProject() const;
    void setCanMutateProject(bool canMutate) noexcept { mutable_ = canMutate; }
    // The open document was written by a newer version of the program: for
    // the rest of the session nothing changes or writes it, whatever the
    // policy allows, since a save would drop what this version cannot read.
    void keepNewerDocumentUnwritten() noexcept { newerDocument = true; }
    bool holdsNewerDocument() const noexcept { return newerDocument; }
    // Throws when the project's source files may not be written now.
    void requireProjectSourceWrite();
    // The same check for a worker thread: it reads only what the policy
    // published on the message thread, never the sign-in service.
    void requireProjectSourceWriteOnWorker() const;
    // The user edits a shared project as one of its editors.
    bool isSharedEditorSession() const;

    // Re-checks a workspace owner's rights with the cloud; a refusal leaves
    // the project view only for this session.
    async::Task<> refreshWorkspaceOwnerAccess();

private:
    using Alive = async::CancellationToken;
    async::Task<> refreshWorkspaceOwnerImpl(Alive alive);
    async::Task<> restrictWorkspaceWrites(std::function<void()> requireCurrent, Alive alive);
    // Binds the owner's context, confirmed by the cloud, to a policy without one.
    async::Task<> bindWorkspaceOwner(WorkspaceDownloadAuthorization download, std::string owner,
                                     std::function<void()> requireCurrent);

    Session session;
    Services services;
    EditorSharedAccessFields accessFields;
    EditorAccessHooks accessHooks;
    LateBound<std::unique_ptr<DawProjectAccessPolicy>> accessPolicy { "projectAccessPolicy" };
    // The bound policy's published answers, as workers read them.
    mutable std::mutex publishedMutex;
    std::shared_ptr<const DawProjectAccessPolicy::Published> publishedPolicy;
    bool mutable_ = true;
    // Read by the workers' write check too.
    std::atomic<bool> newerDocument { false };
};

} // namespace tramelo
