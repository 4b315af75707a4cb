/*
 * Keeps one boolean in the preferences file, opening the store anew on each call and holding no
 * copy here.
 */
#include "app/helpers/project_version_preferences.h"

#include "app/core/preferences_store.h"

namespace tramelo
{

namespace
{
// Shared by the getter and setter; with a changed key, a choice already stored would read as off.
constexpr const char* enabledKey = "tramelo.project_version_history.enabled.v1";
} // namespace

std::filesystem::path ProjectVersionPreferences::preferencesFile()
{
    return PreferencesStore::defaultFile();
}

bool ProjectVersionPreferences::isEnabled()
{
    try
    {
        return PreferencesStore::open(preferencesFile()).getBool(enabledKey).value_or(false);
    }
    catch (...)
    {
        // Missing or damaged preferences read as the default: off.
        return false;
    }
}

void ProjectVersionPreferences::setEnabled(bool enabled)
{
    // Unlike the read, nothing is caught here, so an exception from the store reaches the caller.
    PreferencesStore::open(preferencesFile()).setBool(enabledKey, enabled);
}

} // namespace tramelo
