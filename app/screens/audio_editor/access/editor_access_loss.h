#pragma once

// The editor's reaction to losing write access while a project is open:
// every writer stops at once (the autosave, the cloud autosave, recording
// and capture, the timers, producer capture, the chat); a shared project's
// unsaved state is kept as a private draft on this device, with the engine
// state the document builder cannot see. Message thread only.

#include "app/core/quit_flush.h"
#include "app/models/effect_snapshot.h"
#include "app/screens/audio_editor/editor_session_hooks.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/helpers/project_json_text.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <functional>
#include <optional>

namespace tramelo
{

class EditorAccess;
class EditorNotices;
class EditorSave;
class EditorUndoHistory;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

class EditorAccessLoss
{
public:
    // The open session the reaction reads and stops; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorSessionHooks& sessionHooks;
        EditorAccess& access;
        EditorSave& save;
        EditorUndoHistory& undo;
        EditorNotices& notices;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<void()> refreshAudioEditorView;
        // The session plays the project's rendered compatibility audio (listen-only).
        std::function<bool()> usingCompatibilityAudio;
        // What the open project's document (without its undo history) is
        // built from, taken now; the build itself runs on a worker.
        std::function<ProjectDocumentSnapshot()> snapshotProjectDocument;
    };

    EditorAccessLoss(Session session, Services services);

    EditorAccessLoss(const EditorAccessLoss&) = delete;
    EditorAccessLoss& operator=(const EditorAccessLoss&) = delete;

    // The access policy ended this session's rights: every writer stops.
    void handleProjectAccessInvalidated();

    // The running or last keeping of the private draft; none before the first.
    const std::optional<async::Task<>>& draftPreservation() const noexcept { return runningDraftPreservation; }
    // What still holds a leaving editor once a running draft preservation has
    // ended: while a shared copy is bound and its draft failed or an access
    // reduction is pending, the failure message (empty without one); none
    // when nothing is pending.
    async::Task<std::optional<std::string>> pendingDraftRecovery();
    // Keeps the private draft again, unless an access reduction is pending:
    // that one is completed by the reduction itself. A keeping still running
    // is awaited instead of starting a second.
    async::Task<> retrySharedDraftRecovery();
    // Keeps the editor's unsaved state of a shared project as a private draft
    // on this device. Never fails: a failure sets the draft-recovery message.
    async::Task<> preserveInvalidatedEditorDraft();
    // The document with the engine state the builder cannot see: hosted
    // instrument states and the live effect chains.
    async::Task<Json> captureNativeStateForPrivateRecovery(Json document);

private:
    using Alive = async::CancellationToken;
    async::Task<> preserveDraftImpl(Alive alive);
    async::Task<std::optional<std::string>> pendingDraftRecoveryImpl(Alive alive);
    async::Task<> retryDraftRecoveryImpl(Alive alive);
    async::Task<Json> captureNativeStateImpl(Json document, Alive alive);
    async::Task<> draftPreservationForQuit(Alive alive);
    bool captureInFlight() const noexcept;
    bool effectUnavailable(const EffectSnapshot& effect) const;

    Session session;
    Services services;
    std::optional<async::Task<>> runningDraftPreservation;
    // A quit told the user the draft was not kept; cleared once it is.
    bool quitToldDraftFailure = false;
    // Once access is lost the draft holds the only copy of the edits, and the
    // editor's end at quit would cancel a keeping under way: the quit waits.
    QuitFlush::Registration quitFlushRegistration = QuitFlush::shared().add([this] {
        return draftPreservationForQuit(session.alive);
    });
};

} // namespace tramelo
