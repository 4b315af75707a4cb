#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tramelo
{

// Layout of the shared-project cache inside the library root:
// ".shared_cloud_cache_v1" / <SHA-256 of the account id> / <project folder>.
class SharedCloudCachePaths
{
public:
    static std::filesystem::path container(const std::filesystem::path& libraryRoot);
    static std::filesystem::path accountRoot(const std::filesystem::path& libraryRoot, const std::string& accountId);
    // A project folder inside the cache; decided from the path alone.
    static bool isManaged(const std::filesystem::path& folder);
    static bool belongsToAccount(const std::filesystem::path& folder, const std::string& accountId);
    // Every folder inside every account folder of the cache, links not followed.
    static std::vector<std::filesystem::path> projectDirectories(const std::filesystem::path& libraryRoot);
};

} // namespace tramelo
