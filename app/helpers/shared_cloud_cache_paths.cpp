/*
 * Builds and recognises the per-account folders of the shared-project cache. An account folder is
 * named by the hash of the account id, so the id itself does not appear in the path. isManaged and
 * belongsToAccount judge the path's text, while projectDirectories lists the disk; both ways
 * accept an account folder only if isAccountHash does.
 */
#include "app/helpers/shared_cloud_cache_paths.h"

#include "app/core/file_system.h"
#include "app/core/sha.h"

namespace fs = std::filesystem;

namespace tramelo
{

namespace
{
// Uppercase digits are refused, so folders named by accountRoot match only while sha256Hex writes
// 64 lowercase ones.
bool isAccountHash(const std::string& name)
{
    if (name.size() != 64)
        return false;
    for (const char c : name)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}
} // namespace

fs::path SharedCloudCachePaths::container(const fs::path& libraryRoot) { return libraryRoot / ".shared_cloud_cache_v1"; }

fs::path SharedCloudCachePaths::accountRoot(const fs::path& libraryRoot, const std::string& accountId)
{
    return container(libraryRoot) / sha256Hex(accountId);
}

bool SharedCloudCachePaths::isManaged(const fs::path& folder)
{
    // Normalising cannot bring the container's name into an absolute path
    // that lacks it; libraries ask this of every project on every rebuild.
    if (folder.is_absolute() && folder.native().find(".shared_cloud_cache_v1") == std::string::npos)
        return false;
    std::vector<std::string> parts;
    for (const auto& part : normalisedAbsolute(folder))
        parts.push_back(part.string());
    // The container must be exactly third from the end: ".shared_cloud_cache_v1/HASH/song" passes,
    // while the account folder itself or "song/audio" below it does not. This size test also keeps
    // the index subtraction from wrapping.
    if (parts.size() <= 2)
        return false;
    return parts[parts.size() - 3] == ".shared_cloud_cache_v1" && isAccountHash(parts[parts.size() - 2]);
}

bool SharedCloudCachePaths::belongsToAccount(const fs::path& folder, const std::string& accountId)
{
    if (accountId.empty() || ! isManaged(folder))
        return false;
    return normalisedAbsolute(folder).parent_path().filename().string() == sha256Hex(accountId);
}

std::vector<fs::path> SharedCloudCachePaths::projectDirectories(const fs::path& libraryRoot)
{
    auto& fileSystem = FileSystem::current();
    std::vector<fs::path> folders;
    const auto root = container(libraryRoot);
    if (! fileSystem.exists(root))
        return folders;
    for (const auto& account : fileSystem.list(root))
    {
        // Stray files and folders without a hash name are skipped.
        if (account.kind != FileEntryKind::directory || ! isAccountHash(account.path.filename().string()))
            continue;
        for (const auto& entry : fileSystem.list(account.path))
            if (entry.kind == FileEntryKind::directory)
                folders.push_back(entry.path);
    }
    return folders;
}

} // namespace tramelo
