#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// The application's key-value preferences: one JSON object in a file of the
// user's private configuration folder, rewritten atomically on every change.
// Values of other types written by other parts of the application are kept.
// Message thread only.
class PreferencesStore
{
public:
    // Reads the file; a missing file is an empty store. Throws
    // std::runtime_error when the file cannot be read or holds no JSON object:
    // such a file is left as it is rather than overwritten with defaults.
    static PreferencesStore open(std::filesystem::path file);

    // "$XDG_CONFIG_HOME/tramelo/preferences.json", or under "~/.config" when
    // that variable is unset or not absolute; empty when neither is known.
    static std::filesystem::path defaultFile();

    std::optional<std::string> getString(std::string_view key) const;

    // Stores the value and rewrites the file; throws std::runtime_error when
    // the file cannot be written, in which case the stored value is unchanged.
    void setString(std::string_view key, std::string_view value);

    const std::filesystem::path& file() const noexcept { return path; }

private:
    PreferencesStore(std::filesystem::path file, nlohmann::ordered_json values);

    void write(const nlohmann::ordered_json& newValues) const;

    std::filesystem::path path;
    nlohmann::ordered_json values;
};

} // namespace tramelo
