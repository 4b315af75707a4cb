#include "app/core/private_work_folder.h"

#include "app/core/file_handle.h"
#include "app/core/file_system.h"
#include "app/core/private_folder.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
bool hasWorkFolderName(const std::string& name)
{
    return name.starts_with(PrivateWorkFolder::unpackPrefix) || name.starts_with(PrivateWorkFolder::demoStagingPrefix)
           || name.starts_with(PrivateWorkFolder::exportRunPrefix);
}

// Owned by nobody: the lock is granted at once. Checked while it is held, so no
// work can take the folder up between the check and the removal.
// Inside a folder its work kept.
constexpr const char* keptMark = ".kept";

bool isAbandoned(int fd, std::time_t now)
{
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0)
        return false;
    const auto untouchedFor = now - info.st_mtim.tv_sec;
    return info.st_uid == ::geteuid() && untouchedFor >= std::chrono::seconds(PrivateWorkFolder::abandonedAfter).count();
}
} // namespace

void PrivateWorkFolder::removeAbandoned(const fs::path& parent) noexcept
{
    const auto now = std::time(nullptr);
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; ! error && it != end; it.increment(error))
    {
        const auto path = it->path();
        if (! hasWorkFolderName(path.filename().string()))
            continue;
        // O_NOFOLLOW: a link of such a name is left, and so is what it names.
        const FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0 && ::faccessat(folder.get(), keptMark, F_OK, AT_SYMLINK_NOFOLLOW) != 0
            && isAbandoned(folder.get(), now))
            removeRecursivelyQuietly(path);
    }
}

std::shared_ptr<PrivateWorkFolder> PrivateWorkFolder::create(std::string_view prefix)
{
    return create(private_folder::cacheFolder(), prefix);
}

std::shared_ptr<PrivateWorkFolder> PrivateWorkFolder::create(const fs::path& parent, std::string_view prefix)
{
    removeAbandoned(parent);
    const auto path = private_folder::createUniqueFolder(parent, prefix);
    FileHandle lock(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Waits rather than fails: a removal of left-overs can only hold a fresh
    // folder for the moment it takes to see that it is fresh.
    int error = 0;
    if (lock.get() < 0)
        error = errno;
    else
        while (::flock(lock.get(), LOCK_EX) != 0)
            if (errno != EINTR)
            {
                error = errno;
                break;
            }
    if (error != 0)
    {
        removeRecursivelyQuietly(path);
        throw FileSystemError("Could not lock the work folder", path, error);
    }
    return std::shared_ptr<PrivateWorkFolder>(new PrivateWorkFolder(path, lock.release()));
}

PrivateWorkFolder::PrivateWorkFolder(fs::path path, int lockDescriptor) noexcept
    : folder(std::move(path)), lockFd(lockDescriptor)
{
}

PrivateWorkFolder::~PrivateWorkFolder()
{
    if (lockFd >= 0)
        ::close(lockFd);
}

void PrivateWorkFolder::keep() noexcept
{
    // Written while the lock is held, so no sweep sees the folder unowned and unmarked.
    const FileHandle mark(::openat(lockFd, keptMark, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

void PrivateWorkFolder::remove() noexcept
{
    removeRecursivelyQuietly(folder);
    if (lockFd >= 0)
        ::close(std::exchange(lockFd, -1));
}

} // namespace tramelo
