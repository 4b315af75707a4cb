#include "app/helpers/project_library/project_account_mismatch.h"

#include "app/core/text_units.h"
#include "app/helpers/shared_cloud_cache_paths.h"

namespace tramelo
{

async::Task<std::optional<ProjectAccountMismatch>> projectAccountMismatch(std::string userId,
                                                                          std::filesystem::path projectDir,
                                                                          Json document,
                                                                          bool verifiedSharedAccess)
{
    using Result = std::optional<ProjectAccountMismatch>;
    if (userId.empty() || verifiedSharedAccess || SharedCloudCachePaths::isManaged(projectDir))
        return async::Task<Result>::completed(std::nullopt);
    // Every key counts: one matching key does not hide another that differs.
    for (const auto* key : { "libraryAccountId", "cloudAccountId", "cloud_account_id" })
    {
        const auto found = document.find(key);
        if (found == document.end() || ! found->is_string() || trimmed(found->get<std::string>()).empty())
            continue;
        if (found->get<std::string>() != userId)
            return async::Task<Result>::completed(ProjectAccountMismatch::project);
    }
    // Cloud publications keep no creation intents on this device yet, so none can
    // have been started by another account.
    return async::Task<Result>::completed(std::nullopt);
}

} // namespace tramelo
