#pragma once

#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tramelo
{

enum class ProjectAccountMismatch
{
    project,           // the folder's account fields name another account
    pendingPublication // another account started a cloud publication of the folder
};

// Whether the project carries another account's identity, so that it must not be
// saved or shared to the signed-in account's cloud. An empty user id, verified
// shared access and folders of the managed shared-project cache never mismatch.
async::Task<std::optional<ProjectAccountMismatch>> projectAccountMismatch(std::string userId,
                                                                          std::filesystem::path projectDir,
                                                                          Json document,
                                                                          bool verifiedSharedAccess = false);

} // namespace tramelo
