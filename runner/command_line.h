#pragma once

#include <string>
#include <vector>

namespace tramelo
{

// The process's arguments without the program path, in order. An argument
// that is not valid UTF-8 becomes an empty text, so it can never name a bundle.
std::vector<std::string> commandLineArgumentsUtf8(int argc, const char* const* argv);

// The first argument ending in ".tramelo" in any letter case, unchanged; empty
// when none does. An app link (below) is never one. The file is neither
// opened nor checked here.
std::string initialProjectPath(const std::vector<std::string>& arguments);
// The first argument that starts with the app-link scheme "tramelo:" in any
// letter case, unchanged; empty when none does. Not parsed here.
std::string initialTrameloUrl(const std::vector<std::string>& arguments);

} // namespace tramelo
