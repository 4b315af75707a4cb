#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tramelo::private_folder
{

// A private folder could not be made: a filesystem_error as every other
// failure here, told apart so that the user reads of a folder, not a file.
class FolderCreationError : public std::filesystem::filesystem_error
{
public:
    using std::filesystem::filesystem_error::filesystem_error;
};

// The user's home when it is known: $HOME when absolute, else the password
// database's entry (looked up reentrantly).
std::optional<std::filesystem::path> knownHomeFolder();

// Tests answer for the password database; an empty function restores it.
void replacePasswordDatabaseHomeForTesting(std::function<std::optional<std::filesystem::path>()> lookUp);

// The user's cache location, unchecked: $XDG_CACHE_HOME/tramelo when that
// is absolute, else ~/.cache/tramelo. Without either a home throws
// FolderCreationError: a shared folder in its place (the temporary one)
// could have been made by another user first.
std::filesystem::path cacheLocation();

// The user's private cache folder ($XDG_CACHE_HOME/tramelo, else ~/.cache/tramelo),
// made if missing and set to 0700. Refuses a folder that is a symbolic link or
// belongs to another user: temporary and staged files never land where someone
// else can read or swap them. Blocking: call it off the message thread.
// Throws std::filesystem::filesystem_error on failure.
std::filesystem::path cacheFolder();

// The user's private runtime folder: $XDG_RUNTIME_DIR/tramelo when
// $XDG_RUNTIME_DIR is the absolute path of a folder, else the private cache folder.
// Same checks and errors as cacheFolder().
std::filesystem::path runtimeFolder();

// Makes a fresh folder "<prefix><random>" with mode 0700 inside `parent`,
// which must be one of the private folders above. The name is chosen by
// mkdtemp, so it never collides with an existing entry.
std::filesystem::path createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix);

// Checks that `folder` is a real folder (not a link) owned by this user and
// sets its mode to 0700, making it first (with its parents) when missing.
void ensurePrivate(const std::filesystem::path& folder);

} // namespace tramelo::private_folder
