#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// A row's role for the mix assistant: "vocals", "drums", "bass", "guitar",
// "synth", "other", or empty for automatic. Aliases map onto the list;
// anything unknown becomes empty.
std::string normalizeTrackRoleOverride(std::string_view text);

} // namespace tramelo
