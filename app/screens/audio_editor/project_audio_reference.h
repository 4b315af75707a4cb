#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// How a clip's audio file is named inside project.json, and back: files in
// the project's "compatibility/audio" folder keep that relative path, all
// others are stored by base name and live in the project's "audio" folder.
std::string persistedAudioFileName(const std::filesystem::path& file, const std::filesystem::path& projectFolder);

// The file a stored reference names, always inside the project folder;
// nothing for a reference that could point elsewhere ("..", an empty name).
std::optional<std::filesystem::path> resolveAudioFile(const std::filesystem::path& projectFolder,
                                                      std::string_view reference);

} // namespace tramelo
