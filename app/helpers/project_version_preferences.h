#pragma once

#include <filesystem>

namespace tramelo
{

// The device-wide switch for local version history, off until the user turns it on.
// Stored under "tramelo.project_version_history.enabled.v1" in the preferences file.
class ProjectVersionPreferences
{
public:
    static bool isEnabled();
    static void setEnabled(bool enabled);

    // "preferences.json" in the private configuration folder.
    static std::filesystem::path preferencesFile();
};

} // namespace tramelo
