#pragma once

#include "app/core/sha.h"

#include <filesystem>
#include <map>
#include <string>

namespace tramelo::testing
{

// The SHA-256 of every regular file under the folder, by path: equal maps
// before and after an operation prove it wrote nothing there.
inline std::map<std::string, std::string> fileHashesUnder(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> hashes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            hashes[entry.path().string()] = sha256HexOfFile(entry.path());
    return hashes;
}

} // namespace tramelo::testing
