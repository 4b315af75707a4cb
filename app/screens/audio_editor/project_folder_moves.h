#pragma once

#include <filesystem>
#include <vector>

namespace tramelo
{

// A move of the open project's folder during this editing session.
struct ProjectFolderMove
{
    std::filesystem::path from;
    std::filesystem::path to;
};

// Where a file named by a clip copy kept across folder moves (an undo step's,
// a deleted row's, the clipboard's) lies now: a path inside a folder the
// project moved from is the same path inside the folder it moved to, move
// after move; any other path stays. Path arithmetic only, no disk access.
std::filesystem::path followProjectFolderMoves(std::filesystem::path file, const std::vector<ProjectFolderMove>& moves);

} // namespace tramelo
