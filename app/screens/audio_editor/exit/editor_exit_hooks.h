#pragma once

// What leaving the editor asks of subsystems that live elsewhere: comments,
// producer capture, and the cloud save and publication of shared and
// workspace projects. They stay unset until their subsystem comes, and the
// exit skips their steps, as a local project's exit does: nothing reaches
// them meanwhile (no comment overlay or draft is ever shown, capture cannot
// be switched on, no project is opened as shared). The draft recovery of a
// shared copy is no hook: it is one of the exit's required services.

#include "app/helpers/project_name_confirmation.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <string>

namespace tramelo
{

struct EditorExitHooks
{
    // Closes the comment assistance overlay when it shows; true when it did.
    std::function<bool()> closeCommentAssistanceOverlay {};
    // Stores the comment drafts; false when some are still unsaved.
    std::function<async::Task<bool>()> flushCommentDrafts {};
    // Cancels a running shared access refresh.
    std::function<void()> cancelSharedAccessRefresh {};
    // A cloud save that has not finished preparing its upload: whether one
    // runs, cancelling its cloud operation, and its end.
    std::function<bool()> cloudSavePreparing {};
    std::function<void()> cancelPreparingCloudSave {};
    std::function<async::Task<>()> waitForCloudSave {};
    // Starts the exit's cloud save when the cloud autosave may flush now.
    std::function<void()> saveEditorToCloudOnExit {};
    // Switches producer capture off with the reason, when it is on.
    std::function<async::Task<>(std::string closeReason)> stopProducerCapture {};
    // Whether the saved checkpoint is published after a background exit, and
    // the publication; it runs after the editor has gone and may fail.
    std::function<bool()> publishAfterBackgroundExit {};
    std::function<async::Task<>()> publishSavedEditorProject {};
    // The rename of a project that has a cloud project id, under the guard
    // of its unfinished publications (unset: the plain rename of the local
    // folder). It takes the folder, the name, the library's name-conflict
    // question (whether to take the free name it offers), the cloud project
    // id and the write check, and answers the project's new folder.
    struct OwnerProjectRename
    {
        std::filesystem::path folder;
        std::string name;
        std::function<async::Task<bool>(const std::string& offered)> onNameConflict;
        std::string cloudProjectId;
        std::function<void()> requireWrite;
    };
    std::function<async::Task<std::filesystem::path>(OwnerProjectRename rename)> renameOwnerProject {};
    // Whether the project is a workspace project the account may manage,
    // which counts as verified shared access (unset: it is not).
    std::function<bool()> isManageableWorkspaceProject {};
};

} // namespace tramelo
