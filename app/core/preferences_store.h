#pragma once

#include "app/core/json_text.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// The application's key-value preferences: one JSON object in a file of the
// user's private configuration folder, rewritten atomically on every change.
// Several parts of the application keep their own store on the same file, so
// every change re-reads the file under one process-wide lock and writes back
// all keys: nobody's value is lost to another's stale copy.
class PreferencesStore
{
public:
    // What a change does with a file that holds no JSON object.
    enum class DamagedFile
    {
        keptAside, // renamed to "<file>.damaged-<uuid>" beside it, for the user
        replaced,  // written over: a file of secrets keeps none after they were removed
    };

    // Reads the file; a missing file, and one that holds no JSON object, is an
    // empty store. Throws std::runtime_error when the file cannot be read.
    static PreferencesStore open(std::filesystem::path file, DamagedFile damaged = DamagedFile::keptAside);

    // Whether candidate is a copy of file kept aside as damaged ("<file>.damaged-<uuid>").
    static bool isKeptAsideCopy(const std::filesystem::path& file, const std::filesystem::path& candidate);

    // "preferences.json" in the application's configuration folder
    // ("$XDG_CONFIG_HOME/tramelo", else "~/.config/tramelo").
    static std::filesystem::path defaultFile();

    std::optional<std::string> getString(std::string_view key) const;
    std::optional<bool> getBool(std::string_view key) const;
    // None unless the key holds a list of strings only.
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
    // Every key, in the order the file holds them.
    std::vector<std::string> keys() const;

    // Store the value and rewrite the file; throw std::runtime_error when the
    // file cannot be read back or written, in which case nothing changes. A
    // file that holds no JSON object is first renamed to
    // "<file>.damaged-<uuid>" beside it, unless opened to have it replaced.
    void setString(std::string_view key, std::string_view value);
    void setBool(std::string_view key, bool value);
    void setStringList(std::string_view key, const std::vector<std::string>& value);
    // Removes the key; rewrites the file only when it held the key, or when it
    // is damaged and opened to have it replaced. Throws as the setters do.
    void remove(std::string_view key);

    const std::filesystem::path& file() const noexcept { return path; }

private:
    PreferencesStore(std::filesystem::path file, Json values, DamagedFile damaged);

    void setValue(std::string_view key, Json value);
    void createFolder() const;
    void write(const Json& newValues) const;

    std::filesystem::path path;
    Json values;
    DamagedFile damagedFile;
};

} // namespace tramelo
