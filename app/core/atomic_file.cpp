#include "app/core/atomic_file.h"

#include "app/core/folder_write_lock.h"
#include "embedding/temp_sibling_name.h"

#include <algorithm>
#include <string_view>
#include <unistd.h>

namespace tramelo
{

bool isAtomicWriteTemp(const std::filesystem::path& target,
                       const std::filesystem::path& candidate,
                       const std::string& tempSuffix)
{
    if (candidate.parent_path() != target.parent_path())
        return false;
    const auto name = candidate.filename().string();
    const auto base = target.filename().string();
    if (name == base + tempSuffix)
        return true;
    if (! name.starts_with(base + ".") || ! name.ends_with(tempSuffix) || name.size() <= base.size() + 1 + tempSuffix.size())
        return false;
    const std::string_view pid(name.data() + base.size() + 1, name.size() - base.size() - 1 - tempSuffix.size());
    return std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void removeAbandonedTemps(const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& isTemp)
{
    auto& fileSystem = FileSystem::current();
    try
    {
        const FolderWriteLock lock(folder);
        for (const auto& entry : fileSystem.list(folder))
        {
            if (entry.kind != FileEntryKind::file || ! isTemp(entry.path))
                continue;
            try
            {
                fileSystem.remove(entry.path);
            }
            catch (const FileSystemError&)
            {
                // The next one is tried.
            }
        }
    }
    catch (...)
    {
        // Nothing of the caller's work depends on this; a leftover goes with the next one.
    }
}

void copyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target, std::string_view tempSuffix)
{
    auto& fileSystem = FileSystem::current();
    const auto temp = uniqueTempSibling(target, tempSuffix);
    try
    {
        fileSystem.copyFile(source, temp);
        fileSystem.rename(temp, target);
    }
    catch (...)
    {
        removeRecursivelyQuietly(temp);
        throw;
    }
    // As for a write: the copy's name survives a power cut only once the
    // folder entry is on disk, and a document naming it may follow at once.
    fileSystem.syncDirectory(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
}

void writeFileAtomically(const std::filesystem::path& target,
                         const std::string& bytes,
                         const std::function<void()>& check,
                         const std::string& tempSuffix,
                         std::optional<unsigned> permissions,
                         const std::function<void()>& beforeReplace)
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
    temp += ".";
    temp += std::to_string(::getpid());
    temp += tempSuffix;

    runCheck();
    const FolderWriteLock lock(folder);
    try
    {
        // Under the lock whatever holds this process's temp name is a dead
        // writer's or came with a copied folder: a link there would take the
        // write into the file it names, so it goes first (unlinked, not followed).
        fileSystem.remove(temp);
        // Made with its final mode: a private file is never readable by others first.
        fileSystem.writeFile(temp, bytes, true, permissions);
        if (beforeReplace)
            beforeReplace();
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
    // Without this each killed save would leave a whole copy of the file behind.
    // The plain legacy name is left: readers still rescue a document from it.
    const auto legacy = target.filename().string() + tempSuffix;
    removeAbandonedTemps(folder, [&](const std::filesystem::path& file) {
        return isAtomicWriteTemp(target, file, tempSuffix) && file.filename().string() != legacy;
    });
}

} // namespace tramelo
