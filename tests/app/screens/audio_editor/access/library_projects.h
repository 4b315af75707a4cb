#pragma once

#include "app/helpers/project_manager.h"

#include <filesystem>
#include <vector>

namespace tramelo::testing
{

// The projects of the user's own library, where independent copies go, but the open one.
inline std::vector<std::filesystem::path> libraryProjectsBeside(const std::filesystem::path& open)
{
    std::vector<std::filesystem::path> found;
    const auto root = ProjectManager::ownedProjectsDirectory();
    if (! std::filesystem::is_directory(root))
        return found;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (entry.is_directory() && entry.path() != open)
            found.push_back(entry.path());
    return found;
}

} // namespace tramelo::testing
