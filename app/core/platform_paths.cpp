#include "app/core/platform_paths.h"

#include "embedding/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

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

// Reentrant: the non-reentrant lookup shares one buffer with every other caller in the process.
std::optional<fs::path> passwordDatabaseHome()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

std::function<std::optional<fs::path>()>& passwordDatabaseLookUp()
{
    static std::function<std::optional<fs::path>()> lookUp;
    return lookUp;
}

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
    throw std::runtime_error(unknownHome);
}

std::optional<fs::path> knownHomeDirectory()
{
    if (auto home = fromEnvironment("HOME"); ! home.empty())
        return home;
    const auto& replaced = passwordDatabaseLookUp();
    return replaced ? replaced() : passwordDatabaseHome();
}

void replacePasswordDatabaseHomeForTesting(std::function<std::optional<fs::path>()> lookUp)
{
    passwordDatabaseLookUp() = std::move(lookUp);
}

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

fs::path programFolder()
{
    std::error_code error;
    const auto program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

} // namespace tramelo::platform_paths
