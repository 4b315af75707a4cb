#include "app/screens/audio_editor/project_folder_moves.h"

#include "app/core/file_system.h"

namespace tramelo
{

std::filesystem::path followProjectFolderMoves(std::filesystem::path file, const std::vector<ProjectFolderMove>& moves)
{
    if (file.empty())
        return file;
    // Oldest first: a copy made before two renames follows both.
    for (const auto& move : moves)
        if (isWithin(move.from, file))
            file = normalisedAbsolute(move.to) / normalisedAbsolute(file).lexically_relative(normalisedAbsolute(move.from));
    return file;
}

} // namespace tramelo
