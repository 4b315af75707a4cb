#include "app/helpers/project_version_preferences.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/platform_paths.h"
#include "app/helpers/project_json_text.h"

#include <mutex>

namespace tramelo
{

namespace
{
constexpr const char* enabledKey = "tramelo.project_version_history.enabled.v1";

std::mutex& preferencesMutex()
{
    static std::mutex mutex;
    return mutex;
}

Json readPreferences()
{
    try
    {
        auto value = decodeJsonText(FileSystem::current().readFile(ProjectVersionPreferences::preferencesFile()));
        if (value.is_object())
            return value;
    }
    catch (...)
    {
        // Missing or damaged preferences read as defaults.
    }
    return Json::object();
}
} // namespace

std::filesystem::path ProjectVersionPreferences::preferencesFile()
{
    return platform_paths::applicationConfigDirectory() / "preferences.json";
}

bool ProjectVersionPreferences::isEnabled()
{
    const std::lock_guard lock(preferencesMutex());
    const auto preferences = readPreferences();
    const auto it = preferences.find(enabledKey);
    return it != preferences.end() && it->is_boolean() && it->get<bool>();
}

void ProjectVersionPreferences::setEnabled(bool enabled)
{
    const std::lock_guard lock(preferencesMutex());
    auto preferences = readPreferences();
    preferences[enabledKey] = enabled;
    FileSystem::current().createDirectories(preferencesFile().parent_path());
    writeFileAtomically(preferencesFile(), encodeJsonText(preferences));
}

} // namespace tramelo
