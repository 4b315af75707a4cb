#include "app/core/project_presence.h"

#include "app/core/debug_log.h"
#include "app/core/file_handle.h"
#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/private_folder.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tramelo
{

namespace fs = std::filesystem;

// flock belongs to the open file description: one descriptor per project in
// this process carries the shared lock for all its holders.
struct ProjectPresence::Mark
{
    explicit Mark(int fd) noexcept : descriptor(fd) {}

    // Closing the descriptor drops the lock.
    const FileHandle descriptor;
};

namespace
{
struct Marks
{
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<ProjectPresence::Mark>> held;
};

Marks& marks()
{
    static Marks instance;
    return instance;
}

// The folder's inode number, which a rename keeps. Not its device number:
// on a home shared over the network each machine numbers the mount its own
// way. Two projects on two file systems may share a key; that only makes a
// clean-up wait, never delete.
std::string keyOf(const fs::path& projectDir)
{
    struct stat status {};
    if (::stat(projectDir.c_str(), &status) != 0)
        throw FileSystemError("Could not inspect the project folder", projectDir, errno);
    return std::to_string(status.st_ino);
}

int openLockFile(const fs::path& folder, const std::string& key)
{
    const auto file = folder / (key + ".lock");
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw FileSystemError("Could not open the project's lock file", file, errno);
    return fd;
}

int flockRetrying(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}
} // namespace

ProjectPresence::~ProjectPresence() = default;

fs::path ProjectPresence::locksFolder()
{
    const auto folder = private_folder::cacheFolder() / "open-projects";
    private_folder::ensurePrivate(folder);
    return folder;
}

std::shared_ptr<ProjectPresence> ProjectPresence::enter(const fs::path& projectDir)
{
    const auto key = keyOf(projectDir);
    const auto folder = locksFolder();
    auto& state = marks();
    const auto shared = [&]() -> std::shared_ptr<ProjectPresence> {
        if (const auto found = state.held.find(key); found != state.held.end())
            if (auto existing = found->second.lock())
                return std::shared_ptr<ProjectPresence>(new ProjectPresence(std::move(existing)));
        return nullptr;
    };
    {
        const std::lock_guard guard(state.mutex);
        if (auto existing = shared())
            return existing;
    }
    // The wait for another copy's clean-up holds up no other project.
    FileHandle descriptor(openLockFile(folder, key));
    if (const int error = flockRetrying(descriptor.get(), LOCK_SH); error != 0)
        throw FileSystemError("Could not lock the project's lock file", folder / (key + ".lock"), error);
    const std::lock_guard guard(state.mutex);
    if (auto existing = shared())
        return existing;
    auto mark = std::make_shared<Mark>(descriptor.release());
    state.held[key] = mark;
    return std::shared_ptr<ProjectPresence>(new ProjectPresence(std::move(mark)));
}

bool ProjectPresence::whileAlone(const fs::path& projectDir, const std::function<void()>& action)
{
    std::string key;
    fs::path folder;
    std::optional<FolderWriteLock> oneCheckAtATime;
    try
    {
        key = keyOf(projectDir);
        folder = locksFolder();
        // A check lets its shared lock go before it asks for the exclusive
        // one (flock converts in two steps): two copies checking at once
        // would each find the other gone. So one copy checks at a time.
        oneCheckAtATime.emplace(folder);
    }
    catch (const std::exception& error)
    {
        debugPrint(std::string("Could not tell whether another running copy has the project open: ") + error.what());
        return false;
    }

    std::shared_ptr<Mark> own;
    {
        auto& state = marks();
        const std::lock_guard guard(state.mutex);
        if (const auto found = state.held.find(key); found != state.held.end())
            own = found->second.lock();
    }
    std::optional<FileHandle> probe;
    int fd = -1;
    if (own != nullptr)
        fd = own->descriptor.get();
    else
    {
        try
        {
            probe.emplace(openLockFile(folder, key));
        }
        catch (const std::exception& error)
        {
            debugPrint(std::string("Could not tell whether another running copy has the project open: ") + error.what());
            return false;
        }
        fd = probe->get();
    }

    const bool alone = flockRetrying(fd, LOCK_EX | LOCK_NB) == 0;
    // Only checks take the exclusive lock, and they take turns: the shared
    // one comes back at once.
    const auto restore = [&] {
        if (own != nullptr)
            flockRetrying(fd, LOCK_SH);
        else if (alone)
            ::flock(fd, LOCK_UN);
    };
    if (! alone)
    {
        restore();
        return false;
    }
    try
    {
        action();
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
    return true;
}

} // namespace tramelo
