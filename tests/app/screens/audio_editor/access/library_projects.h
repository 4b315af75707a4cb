#pragma once

#include "app/helpers/project_manager.h"
#include "app/core/json_text.h"

#include <fstream>
#include <string>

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

// The description of the newest step of the history saved in a project's
// folder; empty when it was saved without one.
inline std::string newestSavedStep(const std::filesystem::path& project)
{
    const auto saved = Json::parse(std::ifstream(project / "project.json"));
    const auto undo = saved.contains("undoHistory") ? saved["undoHistory"].value("undo", Json::array()) : Json::array();
    return undo.empty() ? std::string() : undo.back().value("description", "");
}

} // namespace tramelo::testing
