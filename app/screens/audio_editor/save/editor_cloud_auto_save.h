#pragma once

// The editor's side of a shared project's cloud autosave: when the cloud
// save timer is armed, when an automatic cloud save may be prepared, how it
// is stopped when the editor must hold still, and the device draft's status
// after every local write. The cloud save itself lives elsewhere; the cloud
// project features are off in this build, so none of this runs for real
// until they come, and a local project never gets here at all.

#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <functional>
#include <optional>

namespace tramelo
{

class EditorSave;
struct EditorSharedAccessFields;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

class EditorCloudAutoSave
{
public:
    // The open session it reads; owned by the editor.
    struct Session
    {
        const ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorSave& save;
        // The access area's state: a running copy, a pending draft recovery or
        // an access check hold the automatic saves.
        const EditorSharedAccessFields& access;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isShown;
        std::function<bool()> isSharedEditorSession;
        std::function<bool()> canMutateProject;
        std::function<bool()> usingCompatibilityAudio;
        // The application is in the foreground.
        std::function<bool()> appInForeground;
        std::function<void()> refreshAudioEditorView;
    };

    EditorCloudAutoSave(Session session, Services services);

    EditorCloudAutoSave(const EditorCloudAutoSave&) = delete;
    EditorCloudAutoSave& operator=(const EditorCloudAutoSave&) = delete;

    // Whether an automatic cloud save may be prepared now (on the way out: exiting).
    bool canPrepareEditorAutoSave(bool exiting = false) const;
    // Arms the timer of the next automatic cloud save, when one is due.
    void scheduleEditorAutoSave();
    // Holds still: no timer, and an automatic save that has not prepared its upload stops.
    void quiesceEditorAutoPreparation();
    void cancelCloudAutoSaveTimer();
    bool timerArmed() const noexcept { return cloudAutoSaveTimer.has_value(); }
    // After a local write: whether the device copy holds changes the cloud has not got.
    async::Task<> refreshEditorDeviceDraftStatus();

private:
    async::Task<> deviceDraftStatusImpl(async::CancellationToken alive);
    bool cloudProjectsEnabled() const;
    bool isEditorBeingLeft() const noexcept;

    Session session;
    Services services;
    std::optional<async::Scheduler::TimerId> cloudAutoSaveTimer;
};

} // namespace tramelo
