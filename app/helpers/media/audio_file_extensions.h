#pragma once

#include <filesystem>

namespace tramelo
{

// The extensions an audio file may have, compared without case on the last
// one: what an import and a file dragged in from the desktop accept.
bool isKnownAudioFileExtension(const std::filesystem::path& file);

} // namespace tramelo
