#include "embedding/private_folder.h"

#include <pwd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tramelo::private_folder
{
namespace
{

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

[[noreturn]] void failToMake(const char* what, const std::filesystem::path& path, int error)
{
    throw FolderCreationError(what, path, std::error_code(error, std::generic_category()));
}

// Reentrant: the non-reentrant lookup shares one buffer with every other caller in the process.
std::optional<std::filesystem::path> passwordDatabaseHome()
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
    return std::filesystem::path(found->pw_dir);
}

std::function<std::optional<std::filesystem::path>()>& passwordDatabaseLookUp()
{
    static std::function<std::optional<std::filesystem::path>()> lookUp;
    return lookUp;
}

} // namespace

std::optional<std::filesystem::path> knownHomeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home);
    const auto& replaced = passwordDatabaseLookUp();
    return replaced ? replaced() : passwordDatabaseHome();
}

void replacePasswordDatabaseHomeForTesting(std::function<std::optional<std::filesystem::path>()> lookUp)
{
    passwordDatabaseLookUp() = std::move(lookUp);
}

std::filesystem::path cacheLocation()
{
    // The XDG rules ignore a relative value.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return std::filesystem::path(cache) / "tramelo";
    auto home = knownHomeFolder();
    if (! home.has_value())
        failToMake("the home folder is unknown, so there is no private cache folder", {}, ENOENT);
    return *home / ".cache" / "tramelo";
}

void ensurePrivate(const std::filesystem::path& folder)
{
    std::error_code ignored;
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), ignored);
    // Made owner-only at once: a folder made with the default mode and then
    // narrowed could be opened and listed by another user in between.
    const int made = ::mkdir(folder.c_str(), S_IRWXU) == 0 ? 0 : errno;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        failToMake("cannot make the private folder", folder, made != 0 && made != EEXIST ? made : errno);
    if (S_ISLNK(info.st_mode) || ! S_ISDIR(info.st_mode))
        fail("the private folder is not a plain folder", folder, ENOTDIR);
    if (info.st_uid != ::geteuid())
        fail("the private folder belongs to another user", folder, EPERM);
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(folder.c_str(), S_IRWXU) != 0)
        fail("cannot make the folder private", folder, errno);
}

std::filesystem::path cacheFolder()
{
    const auto folder = cacheLocation();
    ensurePrivate(folder);
    return folder;
}

std::filesystem::path runtimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The session makes the runtime folder; one that is missing is not made
    // here, where it would outlive the session with the common mode.
    struct stat info {};
    if (runtime == nullptr || runtime[0] != '/' || ::stat(runtime, &info) != 0 || ! S_ISDIR(info.st_mode))
        return cacheFolder();
    const auto folder = std::filesystem::path(runtime) / "tramelo";
    ensurePrivate(folder);
    return folder;
}

std::filesystem::path createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix)
{
    const auto pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp picks an unused random name and makes the folder with mode 0700.
    if (::mkdtemp(name.data()) == nullptr)
        failToMake("cannot make a private work folder", parent, errno);
    return std::filesystem::path(name.data());
}

} // namespace tramelo::private_folder
