#pragma once

#include "app/helpers/project_manager.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class AuthService;

// One project as the cloud lists it.
struct CloudProjectItem
{
    std::string id;
    std::string ownerUserId;
    std::string workspaceId;
    std::string status;          // "active" when usable
    bool isBundleStorage = false; // stored as a project bundle
};

// The cloud-projects client the device storage needs. Each call runs the
// operation's check before and after it.
class CloudProjectService
{
public:
    virtual ~CloudProjectService() = default;
    virtual async::Task<std::vector<CloudProjectItem>> listProjects(std::function<void()> check) = 0;
    // Fails when the share token no longer opens the group member.
    virtual async::Task<> resolveInvitation(std::string groupId, std::string projectId, std::string shareToken,
                                            std::function<void()> check) = 0;
    virtual void close() {}
};

// Bytes of all files below the folder (links and folders count nothing); none
// when the folder cannot be read. On a worker.
async::Task<std::optional<std::uint64_t>> projectStorageSize(std::filesystem::path folder);

// Whether a cloud sync of the project is running.
bool deviceProjectSyncInFlight(const ProjectMeta& entry);

// Whether removing the project's folder could lose work. Whatever cannot be
// verified counts as unsynced.
async::Task<bool> hasUnsyncedDeviceChanges(ProjectMeta entry, std::string userId,
                                           bool requireVerifiedAssets = false, bool verifyAssetContents = true);

// Removes the project's folder once its cloud copy is confirmed and nothing on
// the device is unsynced; otherwise fails and leaves the folder. Message
// thread; the service and client must outlive the task.
async::Task<> removeProjectFromDevice(AuthService& authService, ProjectMeta entry, CloudProjectService& client);

} // namespace tramelo
