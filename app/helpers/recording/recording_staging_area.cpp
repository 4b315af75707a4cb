#include "app/helpers/recording/recording_staging_area.h"

#include "app/core/file_system.h"
#include "app/core/platform_paths.h"
#include "app/helpers/media/pcm_wav_reader.h"
#include "app/core/private_folder.h"
#include "embedding/discarded_take_name.h"
#include "embedding/async/run_on_worker.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
[[noreturn]] void fail(const char* what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool isUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : std::isxdigit(static_cast<unsigned char>(text[i])) == 0)
            return false;
    }
    return true;
}

// "<decimal process id>_<uuid>": the only names this area makes, and so the
// only folders it ever removes.
bool isAreaFolderName(const std::string& name, std::string& processId)
{
    const auto underscore = name.find('_');
    if (underscore == 0 || underscore == std::string::npos || underscore > 10)
        return false;
    for (size_t i = 0; i < underscore; ++i)
        if (std::isdigit(static_cast<unsigned char>(name[i])) == 0)
            return false;
    processId = name.substr(0, underscore);
    return isUuid(std::string_view(name).substr(underscore + 1));
}

// Opens (creating) the lock file without following a link and takes the
// exclusive lock without waiting; -1 with errno set when either fails.
int openAndLock(const fs::path& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// A name in the recovered folder that no file has yet.
fs::path freeName(const fs::path& folder, const fs::path& wanted)
{
    auto candidate = folder / wanted.filename();
    for (int n = 1; fs::exists(fs::symlink_status(candidate)); ++n)
        candidate = folder / (wanted.stem().string() + " (" + std::to_string(n) + ")" + wanted.extension().string());
    return candidate;
}

enum class RenameResult
{
    moved,
    nameTaken,
    failed // another file system, or no right to move it: copied instead
};

// Moves the take without replacing a file already at the target: another
// instance recovering at the same moment may have taken the name since it was
// chosen.
RenameResult renameTake(const fs::path& from, const fs::path& to)
{
    try
    {
        return FileSystem::current().renameNoReplace(from, to) ? RenameResult::moved : RenameResult::nameTaken;
    }
    catch (const FileSystemError&)
    {
        return RenameResult::failed;
    }
}

// Moves every take of an ended owner's folder to the recovered folder and
// removes the ones thrown away or without audio; true when nothing but the
// lock file is left. A take that cannot be moved stays where it is, and with
// it the folder, while the takes after it still go.
bool moveTakesOut(const fs::path& folder, const fs::path& recovered, std::vector<fs::path>& moved)
{
    bool emptied = true;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; ! error && it != end; it.increment(error))
    {
        const auto& entry = *it;
        if (entry.path().filename() == RecordingStagingArea::lockFileName)
            continue;
        std::error_code entryError;
        if (! entry.is_regular_file(entryError) || entry.is_symlink(entryError))
        {
            emptied = false;
            continue;
        }
        // Thrown away before its owner ended, or never recorded into:
        // removed, never recovered.
        if (isDiscardedTakeName(entry.path()) || wavFileHoldsNoAudio(entry.path()))
        {
            if (! fs::remove(entry.path(), entryError) || entryError)
                emptied = false;
            continue;
        }
        private_folder::ensurePrivate(recovered);
        const auto target = freeName(recovered, entry.path());
        const auto renamed = renameTake(entry.path(), target);
        if (renamed == RenameResult::nameTaken)
        {
            // The take stays for a later run, as when the copy finds the name taken.
            emptied = false;
            continue;
        }
        if (renamed == RenameResult::failed)
        {
            // Another file system: copy, then remove the original. A copy
            // that did not complete, or whose original stays, is taken back:
            // the take stays where it was, and only there, for a later try.
            const bool copied = fs::copy_file(entry.path(), target, fs::copy_options::none, entryError) && ! entryError;
            if (copied)
                fs::remove(entry.path(), entryError);
            if (! copied || entryError)
            {
                if (entryError != std::errc::file_exists)
                {
                    std::error_code ignored;
                    fs::remove(target, ignored);
                }
                emptied = false;
                continue;
            }
        }
        moved.push_back(target);
    }
    return emptied && ! error;
}

void cleanUpEndedOwners(const fs::path& root, const std::string& ownProcessId, const fs::path& recovered,
                        std::vector<fs::path>& moved)
{
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; ! error && it != end; it.increment(error))
    {
        const auto path = it->path();
        std::string processId;
        std::error_code statusError;
        if (! it->is_directory(statusError) || it->is_symlink(statusError)
            || ! isAreaFolderName(path.filename().string(), processId) || processId == ownProcessId)
            continue;
        const int fd = openAndLock(path / RecordingStagingArea::lockFileName);
        if (fd < 0)
            continue; // a live owner holds it, or the folder is not ours to touch
        // The lock is granted: the owner is gone. Only an emptied folder goes.
        try
        {
            if (moveTakesOut(path, recovered, moved))
            {
                ::close(fd);
                std::error_code ignored;
                fs::remove_all(path, ignored);
                continue;
            }
        }
        catch (const fs::filesystem_error&)
        {
        }
        ::close(fd);
    }
}
} // namespace

RecordingStagingArea::Locations RecordingStagingArea::defaultLocations()
{
    return { private_folder::cacheFolder(), platform_paths::applicationSupportDirectory() / "Recovered Takes" };
}

async::Task<std::shared_ptr<RecordingStagingArea>> RecordingStagingArea::create(std::string ownerId)
{
    return async::runOnWorker("recording staging area", [ownerId = std::move(ownerId)] {
        return createBlocking(ownerId, defaultLocations());
    });
}

async::Task<std::shared_ptr<RecordingStagingArea>> RecordingStagingArea::create(std::string ownerId,
                                                                                Locations locations)
{
    return async::runOnWorker("recording staging area",
                              [ownerId = std::move(ownerId), locations = std::move(locations)] {
                                  return createBlocking(ownerId, locations);
                              });
}

std::shared_ptr<RecordingStagingArea> RecordingStagingArea::createBlocking(const std::string& ownerId,
                                                                           const Locations& locations)
{
    if (! isUuid(ownerId))
        throw std::invalid_argument("a staging area's owner id is a UUID");
    // The root is made private and checked: never a link, never another user's.
    private_folder::ensurePrivate(locations.base);
    const auto root = locations.base / rootName;
    private_folder::ensurePrivate(root);

    const auto ownProcessId = std::to_string(::getpid());
    std::vector<fs::path> moved;
    cleanUpEndedOwners(root, ownProcessId, locations.recoveredTakes, moved);

    const auto folder = root / (ownProcessId + "_" + ownerId);
    private_folder::ensurePrivate(folder);
    const int fd = openAndLock(folder / lockFileName);
    if (fd < 0)
        fail("cannot lock the staging area", folder / lockFileName, errno);
    return std::shared_ptr<RecordingStagingArea>(new RecordingStagingArea(folder, fd, std::move(moved)));
}

RecordingStagingArea::RecordingStagingArea(fs::path directory, int lockDescriptor, std::vector<fs::path> recovered)
    : folder(std::move(directory)), lockFd(lockDescriptor), recoveredTakes(std::move(recovered))
{
}

RecordingStagingArea::~RecordingStagingArea()
{
    if (lockFd >= 0)
        ::close(lockFd);
}

std::vector<fs::path> RecordingStagingArea::takeRecoveredTakes()
{
    return std::exchange(recoveredTakes, {});
}

void RecordingStagingArea::disposeBlocking()
{
    if (lockFd >= 0)
    {
        const int fd = std::exchange(lockFd, -1);
        if (::close(fd) != 0)
            fail("cannot close the staging area's lock file", folder / lockFileName, errno);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

async::Task<> RecordingStagingArea::dispose()
{
    return async::runOnWorker("recording staging area", [self = shared_from_this()] { self->disposeBlocking(); });
}

} // namespace tramelo
