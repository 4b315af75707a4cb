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

// The file a stored name stands for. Stored names are read trimmed; but
// earlier imports made copies whose names begin with white space, and
// documents and undo payloads name them so: such a bare name (no separator)
// stands for its own file when the trimmed name's fails isThere and its own
// passes. resolve gives the file a name would stand for, none when it can
// stand for none (then there is no fall-back); isThere is asked only where a
// fall-back could be taken, so the file given back may still fail it.
std::optional<std::filesystem::path> storedNameFile(
    std::string_view stored, const std::function<std::optional<std::filesystem::path>(std::string_view)>& resolve,
    const std::function<bool(const std::filesystem::path&)>& isThere);

// The file of a reference as the document stores it, exists deciding the
// fall-back above; asked on the calling thread.
std::optional<std::filesystem::path> resolveStoredAudioFile(const std::filesystem::path& projectFolder,
                                                            std::string_view stored,
                                                            const std::function<bool(const std::filesystem::path&)>& exists);

} // namespace tramelo
