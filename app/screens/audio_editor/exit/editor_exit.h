#pragma once

// Leaving the editor. The foreground exit saves, names a never-named project
// and shuts the engine down while the editor is still on screen, then pops
// its route. From a background route the editor disappears at once and the
// same work runs as a retrying exit task while it stays mounted out of
// sight; the project's next opening waits for that task. Message thread only.

#include "app/helpers/project_name_confirmation.h"
#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "app/screens/audio_editor/exit/editor_exit_hooks.h"
#include "app/screens/audio_editor/editor_exit_task.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AuthService;
class EditorBackgroundLeave;
class EditorNoticeHost;
class EditorNotices;
class EditorSave;
class EditorUndoManager;
class ProjectFolderRenders;
struct EditorStateFields;
struct ProjectModel;

class EditorExit
{
public:
    // The process's one pending background exit: every editor session waits
    // for it before it opens a project. Owned by the process, not the editor.
    struct PendingBackgroundLeave
    {
        std::optional<async::Task<>>& task;
        // Shows the retry of that exit again after an attempt failed.
        std::function<void()>& retry;
        // Tells one background exit from the next.
        std::uint64_t& serial;
    };

    // The open session the exit reads, saves and marks; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorNotices& notices;
        EditorSave& save;
        // A rename that moves the folder waits for the renders into it.
        ProjectFolderRenders& folderRenders;
        // The exit's save waits for the edits, undos and redos under way.
        EditorUndoManager& undoSteps;
        PendingBackgroundLeave pending;
        // The editor's lifetime: the exit's steps after it see it cancelled.
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The route the editor is shown in when it can be left in the
        // background; it answers null when the editor leaves in the foreground.
        std::function<EditorBackgroundLeave*()> backgroundRoute;
        // The notices of a background exit after the editor has gone: asked
        // when the exit starts, the answer may be called later and answers
        // null once its messenger has gone (an empty answer: the editor's
        // notices while it lives).
        std::function<std::function<EditorNoticeHost*()>()> messengerAfterExit;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> canMutateProject;
        // The session plays the project's rendered compatibility audio (listen-only).
        std::function<bool()> usingCompatibilityAudio;
        std::function<void()> refreshAudioEditorView;
        // Pops the editor's route with the exit action.
        std::function<void()> popEditorRoute;
        std::function<std::filesystem::path()> projectDir;
        std::function<std::function<void()>()> workerWriteGate;
        // Completes when the editor session's start-up has ended.
        std::function<async::Task<>()> sessionCompletion;
        // The sign-in service of the session (null without one).
        std::function<AuthService*()> signInService;
        // The access policy has a shared-project context.
        std::function<bool()> hasAccessContext;
        // The user edits a shared project as one of its editors, and the
        // revision its access context names (none without a context).
        std::function<bool()> isSharedEditorSession;
        std::function<std::optional<std::int64_t>()> sharedAccessRevision;
        // The naming renamed the project's folder: paths and the recent list follow.
        std::function<void(const std::filesystem::path& renamed, const std::filesystem::path& old)> projectFolderRenamed;
        // Shuts the engine down, shared with every other shutdown of the process.
        std::function<async::Task<>()> shutdownEngine;
        // The transport's own pause: it also withdraws a start still waiting
        // for the engine, which would otherwise play on after the exit's pause.
        std::function<async::Task<>()> pausePlayback;
        // The editor's cloud autosave: stops it preparing another upload,
        // re-arms it after a leave was abandoned, cancels its timer.
        std::function<void()> quiesceEditorAutoPreparation;
        std::function<void()> scheduleEditorAutoSave;
        std::function<void()> cancelCloudSaveTimer;
        // Crash reporting of a failure the user does not see.
        std::function<void(std::exception_ptr error)> captureException;
        // Ends the gestures whose pointer is still down (the timeline's, the
        // faders', the clip inspector's and the effect pages' sliders', a
        // click of theirs still in its double-click time included) as their
        // release would, each with its step: released after the save, they
        // would put back what it wrote, or find edits closed and their step
        // refused.
        std::function<void()> endLiveGestures;
        // Completes once the effect edits asked so far have ended, those held
        // behind an undo, a redo or a jump that has ended among them: such an
        // edit (a slider's release the exit ended) records its step only in
        // its chain's turn, after the step's command has let go of the folder.
        std::function<async::Task<>()> effectEditsSettled;
        // Closes every hosted plug-in's own window: a knob turned there after
        // the save read the plug-in's state would be heard and never saved.
        std::function<async::Task<>()> closePluginWindows;
        // Reports an editor panel as closed to the panels' analytics, which
        // time it from its opening.
        std::function<void(const std::string& panel)> reportPanelClosed;
        // A draft recovery of a shared cache copy still needing attention
        // after the access reduction and draft preservation ended: its
        // failure message, or an empty text without one; none when nothing
        // is pending. Leaving stays while one is.
        std::function<async::Task<std::optional<std::string>>()> pendingDraftRecovery;
        // Retries that draft recovery (the background exit's last chance).
        std::function<async::Task<>()> retrySharedDraftRecovery;
    };

    EditorExit(Session session, Services services, EditorDialogServices dialogs);

    EditorExit(const EditorExit&) = delete;
    EditorExit& operator=(const EditorExit&) = delete;

    EditorExitHooks& hooks() noexcept { return exitHooks; }

    // The back action: saves, names a never-named project and leaves, in the
    // foreground, or at once from a background route with the work after.
    async::Task<> handleBackPressed();
    // What the route is popped with (none by default).
    std::optional<AudioEditorExitAction> exitAction() const noexcept { return editorExitAction; }
    void setExitAction(std::optional<AudioEditorExitAction> action) noexcept { editorExitAction = action; }
    // Offers the retry of a failed background exit again, when one waits.
    static void offerPendingBackgroundLeaveRetry(const PendingBackgroundLeave& pending);

    // Shows that a save did not finish and the edits are kept, with a Retry
    // that runs `retry`; out of sight, a failed background exit's own notice
    // and retry instead. False when there is nowhere to show either.
    bool offerSaveRetry(std::function<void()> retry);

    // Ends the gestures still held as their release would and records the
    // steps held for a burst, once no import, render, edit, undo or redo is
    // under way: a save after it writes the project with its whole history.
    async::Task<> endHeldEdits();

    // Renames the project: a shared editor's copy in place, any other
    // project with its folder; false when refused, cancelled or failed.
    async::Task<bool> renameProjectAndSyncState(std::string name, bool showSuccessSnackBar);

private:
    friend struct AudioEditorScreenState2TestAccess;
    using Alive = async::CancellationToken;
    struct BackgroundExit;
    async::Task<> handleBackPressedImpl(Alive alive);
    async::Task<> writableForegroundExit(Alive alive);
    async::Task<> readOnlyForegroundExit(Alive alive);
    async::Task<bool> ensureProjectNamedOnFirstExit();
    // The steps of a rename after its checks; they throw what fails.
    async::Task<bool> renameSharedEditorProject(std::string name);
    async::Task<bool> renameProjectFolder(std::string name, bool showSuccessSnackBar);
    async::Task<> moveProjectFolder(std::string name, bool showSuccessSnackBar, bool& renamedFolder);
    async::Task<std::optional<std::string>> showProjectNameDialog(std::string hint, std::string initialName,
                                                                  std::string title);
    async::Task<> leaveEditorInBackground(EditorBackgroundLeave& route);
    async::Task<> runBackgroundExitAttempt(std::shared_ptr<BackgroundExit> exit, Alive alive);
    // False when there is nothing to offer or nowhere to show it.
    static bool showBackgroundExitRetry(const std::shared_ptr<BackgroundExit>& exit);
    static void finishBackgroundExit(const std::shared_ptr<BackgroundExit>& exit);
    // The mismatch notice's "Save a copy": asks first, then copies the
    // project for the signed-in account, bound to the exit's sign-in.
    static async::Task<> saveAccountMismatchCopy(std::shared_ptr<BackgroundExit> exit);
    // Draft recovery still pending: its notice is shown and the leave abandoned.
    async::Task<bool> draftRecoveryBlocksForegroundExit();
    void abandonExit();
    async::Task<> pauseAudioForExit();
    // Completes once no import, render, edit, undo or redo is under way and
    // the steps held for a burst are recorded and no plug-in window is open;
    // from then on no edit begins until the exit is abandoned.
    async::Task<> afterEditsUnderWay(Alive alive);
    // The waits take the editor's lifetime: the quit may destroy the editor
    // while they wait, and they then end Cancelled instead of resuming into it.
    async::Task<> endHeldEditsImpl(Alive alive);
    async::Task<> shutdownEngineForExit();

    Session session;
    Services services;
    EditorDialogServices dialogs;
    EditorExitHooks exitHooks;
    bool backgroundNamingOpen = false;
    std::optional<AudioEditorExitAction> editorExitAction;
    // This editor's own exit from its background route, once one began.
    std::weak_ptr<BackgroundExit> backgroundExit;
};

} // namespace tramelo
