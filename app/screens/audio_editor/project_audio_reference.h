#pragma once

#include <filesystem>
#include <functional>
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

// The file of a reference as the document stores it. References are read
// trimmed; but earlier imports made copies whose names begin with white
// space, and their documents name them so: such a bare name's own file is
// what it meant while no file of the trimmed name is there. exists is asked
// on the calling thread; absent, every file is there.
std::optional<std::filesystem::path> resolveStoredAudioFile(const std::filesystem::path& projectFolder,
                                                            std::string_view stored,
                                                            const std::function<bool(const std::filesystem::path&)>& exists);

} // namespace tramelo
