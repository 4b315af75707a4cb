#pragma once

// A stand-in for a program a test would rather not run for real: a shell
// script of the given body, put into a folder such as one first on a
// program's PATH.

#include <filesystem>
#include <fstream>
#include <string>

namespace tramelo::testing
{

// Writes folder/name (the folder made when missing, the script replaced when
// there) and returns its path; not executable when asked, as a file PATH
// must pass over.
inline std::filesystem::path writeStubScript(const std::filesystem::path& folder, const std::string& name, const std::string& body,
                                             bool executable = true)
{
    std::filesystem::create_directories(folder);
    const auto script = folder / name;
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    return script;
}

} // namespace tramelo::testing
