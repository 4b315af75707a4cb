/*
 * Undoes what an unfinished write leaves on disk: folders it made and old leftover files. Clean-up
 * failures are swallowed here so they don't hide the error that led to it, while a refusal by the
 * caller's write check is recorded or passed on.
 */
#include "app/core/write_cleanup.h"

#include "app/core/file_system.h"

#include <algorithm>
#include <chrono>

namespace fs = std::filesystem;

namespace tramelo
{

void CreatedFolders::create(const fs::path& folder)
{
    auto& fileSystem = FileSystem::current();
    std::vector<fs::path> missing;
    // Climbs until an ancestor exists: for a/b/c with only a present, c and b are noted. A
    // relative path ends at the empty parent.
    for (auto path = folder; ! path.empty() && ! fileSystem.exists(path); path = path.parent_path())
    {
        missing.push_back(path);
        // A root is its own parent, so without this the climb would never end when the root
        // doesn't exist.
        if (path == path.parent_path())
            break;
    }
    // Noted before creating: a creation that fails halfway may have made the outer ones.
    created.insert(created.end(), missing.begin(), missing.end());
    fileSystem.createDirectories(folder);
}

void CreatedFolders::removeQuietly() noexcept
{
    // Deepest first; a folder that is not empty (someone else's content) stays.
    std::sort(created.begin(), created.end(), [](const auto& a, const auto& b) { return a.native().size() > b.native().size(); });
    for (const auto& folder : created)
    {
        try
        {
            FileSystem::current().remove(folder);
        }
        catch (...)
        {
        }
    }
    created.clear();
}

void RefusalTrackingCheck::operator()()
{
    if (! check)
        return;
    try
    {
        check();
    }
    catch (...)
    {
        // Set before rethrowing, so refused() is already true when the caller handles the
        // exception.
        didRefuse = true;
        throw;
    }
}

std::int64_t fileClockNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void removeLeftoverFiles(const fs::path& folder,
                         std::int64_t cutoffMs,
                         const std::function<bool(const fs::path&)>& isLeftover,
                         const std::function<void()>& check)
{
    auto& fileSystem = FileSystem::current();
    std::vector<FileEntry> entries;
    try
    {
        if (! fileSystem.isDirectory(folder))
            return;
        entries = fileSystem.list(folder);
    }
    catch (const FileSystemError&)
    {
        return;
    }
    for (const auto& entry : entries)
    {
        if (entry.kind != FileEntryKind::file || ! isLeftover(entry.path))
            continue;
        try
        {
            // Newer files may belong to a write still running elsewhere.
            if (fileSystem.lastModifiedMs(entry.path) > cutoffMs)
                continue;
        }
        catch (const FileSystemError&)
        {
            continue;
        }
        // Kept outside the try blocks so that a refusal leaves the function and no further file is
        // deleted.
        if (check)
            check();
        try
        {
            fileSystem.remove(entry.path);
        }
        catch (const FileSystemError&)
        {
        }
    }
}

} // namespace tramelo
