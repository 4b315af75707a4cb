#include "app/core/platform_paths.h"

#include "embedding/file_system_error.h"
#include "embedding/private_folder.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace tramelo::platform_paths
{

namespace
{
fs::path fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return {};
    fs::path path(value);
    // The XDG rules ignore relative values.
    return path.is_absolute() ? path : fs::path();
}

const std::string unknownHome = "Your home folder is unknown, so Tramelo has nowhere private to keep its files.";

fs::path xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    if (auto path = fromEnvironment(variable); ! path.empty())
        return path;
    return homeDirectory() / fallbackUnderHome;
}

// Reads one "XDG_<NAME>_DIR=..." line of user-dirs.dirs; "$HOME" is the only expansion it allows.
fs::path userDirectory(const std::string& key)
{
    std::ifstream file(configHome() / "user-dirs.dirs");
    std::string line;
    const auto prefix = key + "=";
    while (std::getline(file, line))
    {
        if (line.rfind(prefix, 0) != 0)
            continue;
        auto value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
        {
            auto rest = value.substr(5);
            while (! rest.empty() && rest.front() == '/')
                rest.erase(rest.begin());
            const auto home = homeDirectory();
            // "$HOME/" alone means the home folder, which xdg-user-dirs uses to disable a folder.
            return rest.empty() ? fs::path() : home / rest;
        }
        fs::path path(value);
        return path.is_absolute() ? path : fs::path();
    }
    return {};
}
} // namespace

fs::path homeDirectory()
{
    if (auto home = knownHomeDirectory())
        return std::move(*home);
    // A file-system failure: the folders under the home are out of reach.
    throw FileSystemError(unknownHome, {});
}

std::optional<fs::path> knownHomeDirectory() { return private_folder::knownHomeFolder(); }

fs::path dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

fs::path configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

fs::path documentsDirectory()
{
    if (auto path = userDirectory("XDG_DOCUMENTS_DIR"); ! path.empty())
        return path;
    return homeDirectory() / "Documents";
}

fs::path applicationSupportDirectory() { return dataHome() / "tramelo"; }

fs::path applicationConfigDirectory() { return configHome() / "tramelo"; }

fs::path applicationCacheDirectory() { return private_folder::cacheLocation(); }

void dropRelativeFolderVariables()
{
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0' && *value != '/')
            ::unsetenv(name);
    // An empty home is no home here, but the toolkit would take it for "/":
    // unset, both find it in the password database alike.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '\0')
        ::unsetenv("HOME");
}

fs::path programFolder()
{
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

} // namespace tramelo::platform_paths
