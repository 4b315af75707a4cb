#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Runs an installed program: the first argument is its name, looked up in the
// absolute folders of PATH (relative ones are ignored, so the current folder
// never decides what runs) and started by its full path with an argument
// vector, never through a shell. A program still running after timeoutMs is
// killed. Returns its standard output (empty unless wantOutput) when it ended
// in time with exit code 0; none when it is not installed, could not start,
// was late or failed. Blocks the calling thread for up to timeoutMs.
std::optional<std::string> runInstalledProgram(const std::vector<std::string>& arguments, int timeoutMs, bool wantOutput);

} // namespace tramelo
