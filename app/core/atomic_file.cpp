#include "app/core/atomic_file.h"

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
    auto temp = target;
    temp += tempSuffix;

    runCheck();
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
    fileSystem.syncDirectory(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
}

} // namespace tramelo
