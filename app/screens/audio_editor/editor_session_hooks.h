#pragma once

// What the editor's access checks and engine events ask of services that
// live elsewhere: the cloud's answer about a workspace project, the
// recording side. The editor state binds the capture's quiescence itself.
// The cloud's answer and the recording side stay unset until they are built:
// the owner's access refresh then checks nothing, and no recording can start,
// so there is none to stop.

#include "app/helpers/cloud/cloud_error.h"
#include "embedding/async/task.h"

#include <functional>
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

// A refusal of the cloud, by its code ("ACCESS_DENIED", "PROJECT_NOT_FOUND", ...):
// one of the cloud's coded errors, so a refusal raised by a cloud operation
// itself (a removed membership, a project gone) counts the same.
class CloudAccessRefusal : public CloudError
{
public:
    CloudAccessRefusal(std::string codeToUse, const std::string& message) : CloudError(std::move(codeToUse), message) {}
};

struct EditorSessionHooks
{
    // Resolves the invitation and authorizes the download of the project;
    // fails with a coded CloudError when the cloud refuses.
    std::function<async::Task<WorkspaceDownloadAuthorization>(std::string groupId, std::string projectId)>
        authorizeWorkspaceDownload {};
    // Stops recording and capture after the project's writes were restricted.
    std::function<async::Task<>()> quiesceInvalidatedEditorCapture {};

    // The recording side: its readiness controller and the stop of a recording.
    RecordingReadinessController* recordingReadiness = nullptr;
    std::function<async::Task<>(bool userInitiated)> stopAudioRecording {};
};

} // namespace tramelo
