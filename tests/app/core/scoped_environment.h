#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tramelo::testing
{

// Sets or clears environment variables for one test and puts the old values back.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Home and the XDG folders under the given folder: the machine's plug-in
    // folders and preferences take no part.
    void isolateUserFolders(const std::string& folder)
    {
        set("XDG_CACHE_HOME", folder + "/cache");
        set("XDG_CONFIG_HOME", folder + "/config");
        set("XDG_DATA_HOME", folder + "/data");
        set("HOME", folder + "/home");
    }

    // Sets the variable, or clears it when the value is none.
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (! saved.contains(name))
        {
            const char* old = std::getenv(name.c_str());
            saved[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value.has_value())
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

} // namespace tramelo::testing
