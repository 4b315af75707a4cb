#include "app/helpers/project_library/device_storage.h"

#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/text_units.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>

namespace tramelo
{
namespace fs = std::filesystem;
namespace texts = project_library_texts;

namespace
{
std::optional<std::string> storedText(const Json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end() || ! found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

bool hasText(const std::optional<std::string>& value)
{
    return value.has_value() && ! trimmed(*value).empty();
}

// The own library's project read from disk: edited, renamed or re-owned since
// its last cloud save, or assets that differ from what was published.
bool ownProjectIsUnsynced(const fs::path& folder, const std::string& userId, bool requireVerifiedAssets, bool verifyAssetContents)
{
    const auto document = ProjectManager::readProjectJsonNow(folder);
    const auto library = storedText(document, "libraryAccountId");
    const auto account = hasText(library) ? library : storedText(document, "cloudAccountId");
    if (account.value_or(std::string()) != userId)
        return true;
    auto& services = ProjectLibraryServices::current();
    if (storedText(document, "cloudChangeFingerprint") != services.cloudChangeFingerprint(document))
        return true;
    const auto publishedName = storedText(document, "cloudPublishedName");
    if (publishedName.has_value() && publishedName != storedText(document, "name"))
        return true;
    const auto publishedAssets = storedText(document, "cloudPublishedAssetsFingerprint");
    if (! publishedAssets.has_value())
        return requireVerifiedAssets || ! verifyAssetContents;
    if (verifyAssetContents)
    {
        const auto current = services.cloudProjectAssetsFingerprint ? services.cloudProjectAssetsFingerprint(folder) : std::nullopt;
        return current != publishedAssets;
    }
    return ! (services.assetIndexMatchesBaseline && services.assetIndexMatchesBaseline(folder, *publishedAssets));
}

bool confirmsCloudCopy(const CloudProjectItem& item, const std::string& cloudProjectId, const std::string& accountId)
{
    return item.id == cloudProjectId && (item.ownerUserId == accountId || ! item.workspaceId.empty()) && item.status == "active"
           && item.isBundleStorage;
}

async::Task<> removeInSection(CloudDownloadOperation& operation, ProjectMeta entry)
{
    // The section orders this process only: another running copy may save
    // while the check below reads and hashes, so the document it judged is
    // compared again under the folder's write lock before the folder goes.
    auto read = [folder = entry.directory] { return ProjectManager::readProjectJsonNow(folder); };
    auto reading = async::runOnWorker("device-storage-read", std::move(read));
    auto judged = co_await reading;
    auto checking = hasUnsyncedDeviceChanges(entry, operation.accountId().value_or(std::string()), true);
    if (co_await checking)
        throw ProjectStateError(texts::syncBeforeRemoving);
    operation.check();
    // Whole or not at all: a removal the disk stops half way must not leave a
    // listed project without its audio behind.
    auto remove = [folder = entry.directory, judged = std::move(judged)] {
        const FolderWriteLock noOtherWriter(folder);
        if (ProjectManager::readProjectJsonNow(folder) != judged)
            throw ProjectStateError(texts::syncBeforeRemoving);
        ProjectManager::removeProjectFolderWhole(folder);
    };
    auto removing = async::runOnWorker("device-storage-remove", std::move(remove));
    co_await removing;
}
} // namespace

async::Task<std::optional<std::uint64_t>> projectStorageSize(fs::path folder)
{
    auto measure = [folder]() -> std::optional<std::uint64_t> {
        try
        {
            auto& fileSystem = FileSystem::current();
            std::uint64_t total = 0;
            // Links are not followed, so a link out of the folder adds nothing.
            for (const auto& entry : fileSystem.listRecursive(folder))
                if (entry.kind == FileEntryKind::file)
                    total += static_cast<std::uint64_t>(std::max<std::int64_t>(0, fileSystem.fileSize(entry.path)));
            return total;
        }
        catch (const FileSystemError&)
        {
            return std::nullopt;
        }
    };
    return async::runOnWorker("device-storage-size", std::move(measure));
}

bool deviceProjectSyncInFlight(const ProjectMeta& entry)
{
    const auto inFlight = ProjectManager::cloudProjectSyncInFlight();
    return inFlight.contains(entry.projectId) || (entry.cloudProjectId.has_value() && inFlight.contains(*entry.cloudProjectId));
}

async::Task<bool> hasUnsyncedDeviceChanges(ProjectMeta entry, std::string userId, bool requireVerifiedAssets, bool verifyAssetContents)
{
    if (deviceProjectSyncInFlight(entry) || ! hasText(entry.cloudProjectId))
        co_return true;
    // Access records of shared projects are not kept on this device yet, so
    // nothing proves such a copy is synced.
    if (SharedCloudCachePaths::isManaged(entry.directory))
        co_return true;
    auto check = [folder = entry.directory, userId, requireVerifiedAssets, verifyAssetContents] {
        return ownProjectIsUnsynced(folder, userId, requireVerifiedAssets, verifyAssetContents);
    };
    auto checking = async::runOnWorker("device-storage-unsynced", std::move(check));
    co_return co_await checking;
}

async::Task<> removeProjectFromDevice(AuthService& authService, ProjectMeta entry, CloudProjectService& client)
{
    CloudDownloadOperation operation(authService);
    operation.check();
    const auto accountId = operation.accountId().value_or(std::string());
    const auto cloudProjectId = entry.cloudProjectId.value_or(std::string());
    // A group member is confirmed through its retained share token, which this
    // device does not keep yet: such a copy cannot be confirmed.
    if (hasText(entry.cloudGroupId))
        throw ProjectStateError(texts::cloudCopyUnconfirmed);
    auto listing = client.listProjects(operation.checker());
    const auto items = co_await listing;
    if (cloudProjectId.empty()
        || std::none_of(items.begin(), items.end(), [&](const CloudProjectItem& item) { return confirmsCloudCopy(item, cloudProjectId, accountId); }))
        throw ProjectStateError(texts::cloudCopyUnconfirmed);
    operation.check();
    // No publication intents are kept on this device, so none can be pending.

    // An editor left in the background may still be writing its edits here;
    // the check in the section must read what that save wrote.
    auto saved = ProjectFileOperations::waitForBackgroundSave(entry.directory);
    co_await saved;

    auto removing = ProjectFileOperations::exclusive(entry.directory, [&operation, entry] { return removeInSection(operation, entry); });
    co_await removing;
    ProjectManager::notifyProjectLibraryChanged();
}

} // namespace tramelo
