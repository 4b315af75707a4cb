#include "app/core/atomic_file.h"

#include "app/core/folder_write_lock.h"

#include <unistd.h>

namespace tramelo
{

void writeFileAtomically(const std::filesystem::path& target,
                         const std::string& bytes,
                         const std::function<void()>& check,
                         const std::string& tempSuffix,
                         std::optional<unsigned> permissions)
{
    auto& fileSystem = FileSystem::current();
    const auto runCheck = [&check] {
        if (check)
            check();
    };
    const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    // Another running copy may write the same file: its own temp name, and
    // the folder's lock around the temp write and the rename, so the two
    // never interleave and the target is always one whole version.
    auto temp = target;
    temp += "." + std::to_string(::getpid()) + tempSuffix;

    runCheck();
    const FolderWriteLock lock(folder);
    try
    {
        fileSystem.writeFile(temp, bytes, true);
        if (permissions.has_value())
            fileSystem.setPermissions(temp, *permissions);
        runCheck();
        fileSystem.rename(temp, target);
    }
    catch (...)
    {
        try
        {
            fileSystem.remove(temp);
        }
        catch (...)
        {
            // The original error matters more than a leftover temp file.
        }
        throw;
    }
    // The rename is durable only once the folder entry is on disk.
    fileSystem.syncDirectory(folder);
}

} // namespace tramelo
