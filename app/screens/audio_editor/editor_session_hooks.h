#pragma once

// What the editor's access checks and engine events ask of services that
// live elsewhere: the cloud's answer about a workspace project, the
// recording side. Unset hooks are inert.

#include "embedding/async/task.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace tramelo
{

class RecordingReadinessController;

// The cloud's verified answer for a workspace project the user owns.
struct WorkspaceDownloadAuthorization
{
    std::string ownerUserId;   // empty: the account id stands for it
    std::string accountId;
    std::string workspaceId;
    std::string organizationId;
    bool workspaceCanWrite = true;
    // What binds the owner's context to a local copy of the project.
    std::string role = "owner";
    std::string groupId;
    std::string projectId;
    std::string memberKind = "original";
    std::string ownerLabel;   // the access item's owner profile
};

// A refusal of the cloud, by its code ("ACCESS_DENIED", "PROJECT_NOT_FOUND", ...).
class CloudAccessRefusal : public std::runtime_error
{
public:
    CloudAccessRefusal(std::string codeToUse, const std::string& message)
        : std::runtime_error(message), code(std::move(codeToUse))
    {
    }

    std::string code;
};

struct EditorSessionHooks
{
    // Resolves the invitation and authorizes the download of the project;
    // fails with CloudAccessRefusal when the cloud refuses.
    std::function<async::Task<WorkspaceDownloadAuthorization>(std::string groupId, std::string projectId)>
        authorizeWorkspaceDownload {};
    // Stops recording and capture after the project's writes were restricted.
    std::function<async::Task<>()> quiesceInvalidatedEditorCapture {};

    // The recording side: its readiness controller and the stop of a recording.
    RecordingReadinessController* recordingReadiness = nullptr;
    std::function<async::Task<>(bool userInitiated)> stopAudioRecording {};
};

} // namespace tramelo
