#include "app/core/folder_write_lock.h"

#include "app/core/file_handle.h"
#include "app/core/file_system.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{

// One per folder held in this process. flock belongs to an open file
// description, so a second descriptor of the same folder in this process
// would wait for the first: threads therefore queue here, and only the
// holder's descriptor carries the lock.
struct FolderWriteLock::Entry
{
    std::pair<dev_t, ino_t> folder;
    int fd = -1;
    std::thread::id owner;
    int depth = 0;
};

namespace
{
using FolderKey = std::pair<dev_t, ino_t>;

struct HeldLocks
{
    std::mutex mutex;
    std::condition_variable released;
    std::map<FolderKey, std::shared_ptr<FolderWriteLock::Entry>> held;
};

HeldLocks& heldLocks()
{
    static HeldLocks instance;
    return instance;
}

// Takes the flock of the descriptor by the deadline; 0, EWOULDBLOCK when it
// is still held elsewhere then, or the error. The wait is the kernel's, which
// wakes a waiter as soon as the holder lets go: polling kept missing the
// short gaps between another copy's saves on a busy machine, and a save
// failed while the other copy only ever held the lock for a moment. flock has
// no time-out of its own, so a helper thread waits on a duplicate of the
// descriptor (the lock belongs to the open file description they share); a
// wait given up leaves it to let go of what it takes later.
int lockWithin(int fd, std::chrono::steady_clock::time_point deadline)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return 0;
    if (errno != EWOULDBLOCK)
        return errno;
    if (std::chrono::steady_clock::now() >= deadline)
        return EWOULDBLOCK;
    const int waiterFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (waiterFd < 0)
        return errno;

    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int error = 0;
    };
    auto wait = std::make_shared<Wait>();
    try
    {
        std::thread([wait, waiterFd] {
            int error = 0;
            while (::flock(waiterFd, LOCK_EX) != 0)
                if (errno != EINTR)
                {
                    error = errno;
                    break;
                }
            const std::lock_guard guard(wait->mutex);
            wait->finished = true;
            wait->error = error;
            if (wait->abandoned && error == 0)
                ::flock(waiterFd, LOCK_UN);
            ::close(waiterFd);
            wait->done.notify_all();
        }).detach();
    }
    catch (const std::system_error& error)
    {
        ::close(waiterFd);
        return error.code().value();
    }

    std::unique_lock guard(wait->mutex);
    if (! wait->done.wait_until(guard, deadline, [&wait] { return wait->finished; }))
    {
        wait->abandoned = true;
        return EWOULDBLOCK;
    }
    return wait->error;
}

[[noreturn]] void refuse(const std::filesystem::path& folder)
{
    throw FileSystemError("Another running copy of the application is writing into this folder", folder, EWOULDBLOCK);
}
} // namespace

FolderWriteLock::FolderWriteLock(const std::filesystem::path& folder, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto& path = folder.empty() ? std::filesystem::path(".") : folder;
    FileHandle descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0)
        throw FileSystemError("Could not open the folder to lock it", path, errno);
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        throw FileSystemError("Could not inspect the folder to lock it", path, errno);
    const FolderKey key { status.st_dev, status.st_ino };

    auto& state = heldLocks();
    std::unique_lock lock(state.mutex);
    const auto self = std::this_thread::get_id();
    for (;;)
    {
        const auto found = state.held.find(key);
        if (found == state.held.end())
            break;
        if (found->second->owner == self)
        {
            ++found->second->depth;
            held = found->second;
            return;
        }
        if (state.released.wait_until(lock, deadline) == std::cv_status::timeout && state.held.count(key) != 0)
            refuse(path);
    }

    // Claimed in this process first, so other threads wait on the condition
    // rather than on the flock below.
    auto entry = std::make_shared<Entry>();
    entry->folder = key;
    entry->owner = self;
    entry->depth = 1;
    state.held[key] = entry;
    lock.unlock();

    const int error = lockWithin(descriptor.get(), deadline);

    lock.lock();
    if (error != 0)
    {
        state.held.erase(key);
        state.released.notify_all();
        if (error == EWOULDBLOCK)
            refuse(path);
        throw FileSystemError("Could not lock the folder", path, error);
    }
    entry->fd = descriptor.release();
    held = std::move(entry);
}

FolderWriteLock::~FolderWriteLock()
{
    auto& state = heldLocks();
    const std::lock_guard lock(state.mutex);
    if (--held->depth > 0)
        return;
    state.held.erase(held->folder);
    // Closing the only descriptor releases the flock.
    ::close(held->fd);
    state.released.notify_all();
}

} // namespace tramelo
