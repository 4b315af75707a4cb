#pragma once

// Discarding the edits made while a listen-only frozen mix plays, when the
// user declines the editable copy or it cannot be made: the parked edits,
// the undo steps above the baseline and the dirty mark go, and a project
// changed in memory is loaded again from its folder. Message thread only.

#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <functional>

namespace tramelo
{

class EditorNotices;
class EditorSave;
class EditorUndoHistory;
struct EditorStateFields;
struct ProjectModel;

class EditorListenOnly
{
public:
    // The open session the discard reads and resets; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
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
        // Takes a clip out of the editor's clip lookups (the list itself is cleared here).
        std::function<void(const EditorClip& clip)> forgetClip;
        // Loads the project folder into the session; true when loaded.
        std::function<async::Task<bool>()> loadProjectIfAny;
        // Pops the editor's route.
        std::function<void()> popEditorRoute;
    };

    EditorListenOnly(Session session, Services services);

    EditorListenOnly(const EditorListenOnly&) = delete;
    EditorListenOnly& operator=(const EditorListenOnly&) = delete;

    // Drops the edits made while a listen-only mix plays: the parked ones,
    // the undo steps above the baseline, the dirty mark.
    async::Task<> discardListenOnlyEdit();

private:
    using Alive = async::CancellationToken;
    async::Task<> discardImpl(Alive alive);
    // Brings the editor and the engine back to the project stored in the folder.
    async::Task<> reloadStoredProjectAfterDiscard(Alive alive);

    Session session;
    Services services;
};

} // namespace tramelo
