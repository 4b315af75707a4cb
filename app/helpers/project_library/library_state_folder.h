#pragma once

#include <filesystem>

// The library's own bookkeeping (recent history, the delete bin), kept beside
// the projects in a dot folder the listing never shows.
inline std::filesystem::path libraryStateFolder(const std::filesystem::path& root)
{
    return root / ".project-library";
}
