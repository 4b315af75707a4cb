#pragma once

// The editor session's start-up, scheduled by initState one frame after the
// editor is made. It runs named stages (access, an earlier editor's engine
// shutdown, the engine, the editor's services, the project load) and ends in
// one of three states: ready, failed with Retry (before the project load),
// or closed (a project that may be half restored is never left open for
// editing). Message thread only.

#include "app/screens/audio_editor/editor_lifecycle_hooks.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/completer.h"
#include "embedding/async/subscription.h"
#include "embedding/async/task.h"
#include "tramelo_engine/engine_event.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

class AuthService;
class EditorAccess;
class EditorLoad;
class EditorNotices;
class EditorPlaybackRoute;
class EditorRows;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

class EditorStartup
{
public:
    // The open session the start-up brings up; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorNotices& notices;
        EditorAccess& access;
        EditorRows& rows;
        EditorLoad& load;
        // Its resume watch runs while playback is deferred by another app's audio.
        EditorPlaybackRoute& playbackRoute;
        EditorLifecycleHooks& lifecycleHooks;
        // Set by initState before the start-up runs.
        const EditorOpening& opening;
        // The editor's lifetime: work left waiting after it ends as Cancelled.
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<void()> refreshAudioEditorView;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> canMutateProject;
        std::function<std::int64_t()> nowMicros;   // wall clock, microseconds since the epoch
        std::function<std::filesystem::path()> projectDir;
        // Pops the editor's route: an unsafe opening closes the editor.
        std::function<void()> popEditorRoute;
        std::function<bool()> isSharedEditorSession;
        // The sign-in service of the session (null without one).
        std::function<AuthService*()> signInService;
        // Nothing of a failed opening is for the autosave to write.
        std::function<void()> clearAutosaveDirty;
        std::function<void()> cancelCloudAutoSaveTimer;
        std::function<void()> scheduleEditorAutoSave;
        // The initial action "save a copy".
        std::function<async::Task<>()> saveViewerCopy;
        // The engine's event stream, subscribed once the engine runs.
        std::function<void(const EngineEvent& event)> handleEngineEvent;
        // Shuts the engine down, shared with every other shutdown of the process.
        std::function<async::Task<>()> shutdownEngine;
        // The user's desktop editor preferences, once the rows are back from the engine.
        std::function<async::Task<>()> loadDesktopEditorPrefs;
        // Entering the editor of a project that may be changed: the
        // microphone permission read again, then the prompt.
        std::function<async::Task<>()> refreshMicrophonePermissionState;
        std::function<async::Task<>()> maybePromptMicrophonePermissionOnDawEntry;
        // The files dropped from the desktop while the project was opening.
        std::function<async::Task<>()> flushPendingDesktopDrops;
    };

    EditorStartup(Session session, Services services);

    EditorStartup(const EditorStartup&) = delete;
    EditorStartup& operator=(const EditorStartup&) = delete;

    // Starts the session unless one runs, is loaded or has attempted the load.
    async::Task<> startEditorSession();
    // The failure view's Retry.
    void retryAudioEditorStartup();
    // Completes when the running (or last) start-up has ended, on every path.
    async::Task<> editorSessionCompletion() const;
    // While the project loads the transport may not start: shows "Project is
    // still loading. Please wait." and answers true.
    bool rejectTransportStartWhileProjectLoading();
    // A render that holds the engine's live output (an export, a glue, a mix
    // capture, also one an earlier editor started) would keep a start silent
    // and then let it play by itself when it ends: shows why and answers true.
    bool rejectTransportStartWhileRendering();
    // Once per editor, when the session is ready: the recent-project record
    // (unless an initial action opened it) and the opening's analytics.
    void trackSuccessfulProjectOpen();
    // afterRename: the project's folder was renamed by the exit's naming.
    async::Task<> recordRecentProjectOpen(bool afterRename);
    // On dispose: the engine's events no longer reach the editor.
    void stopEngineEvents();

private:
    using Alive = async::CancellationToken;
    struct StartupRun;
    async::Task<> recordRecentProjectOpenImpl(bool afterRename, Alive alive);
    async::Task<> runEditorSession(Alive alive);
    async::Task<> runEditorSessionStages(StartupRun& run, Alive alive);
    async::Task<bool> awaitPriorEngineShutdown(StartupRun& run, Alive alive);
    async::Task<bool> initialiseEngineWithRetries(StartupRun& run, Alive alive);
    async::Task<> prepareEditorServices(Alive alive);
    // Both wait for the engine's shutdown, then report into the editor and
    // the start-up run: an editor gone by then ends them Cancelled.
    async::Task<> enterEditorStartupFailure(StartupRun& run, std::string diagnosticCode, Alive alive);
    async::Task<> exitAfterUnsafeProjectOpen(StartupRun& run, std::string diagnosticCode, Alive alive);
    async::Task<bool> completeEditorSessionAfterProjectLoad(StartupRun& run, Alive alive);
    void logEditorStartupSummary(const StartupRun& run, const std::string& diagnosticCode) const;
    void finishEditorSessionStart();
    // The drops that waited for the project, then the initial action.
    async::Task<> presentAfterStart(Alive alive);
    async::Task<> runInitialActionIfNeeded(Alive alive);
    void quiesceStartupWriters();
    async::Task<> shutdownEngineAfterFailedStart(std::string failurePrefix);
    bool isShown() const { return services.isShown(); }
    void refreshAudioEditorView() { services.refreshAudioEditorView(); }

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorStateObjects& stateObjects;
    EditorNotices& editorNotices;
    EditorAccess& editorAccess;
    EditorRows& editorRows;
    EditorLoad& editorLoad;
    EditorPlaybackRoute& playbackRoute;
    EditorLifecycleHooks& lifecycleHookSet;
    const EditorOpening& opening;
    async::CancellationToken lifetime;
    Services services;
    std::optional<async::Completer<>> editorSessionCompleter;
    async::Subscription engineEventSubscription;
};

} // namespace tramelo
