#include "app/core/folder_write_lock.h"

#include "app/core/file_handle.h"
#include "app/core/file_system.h"

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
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
    // instead of polling the flock below.
    auto entry = std::make_shared<Entry>();
    entry->folder = key;
    entry->owner = self;
    entry->depth = 1;
    state.held[key] = entry;
    lock.unlock();

    // flock has no time-out of its own: try, and retry on a short interval.
    int error = 0;
    while (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0)
    {
        error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline)
            break;
        error = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    lock.lock();
    if (error != 0)
    {
        state.held.erase(key);
        state.released.notify_all();
        if (error == EWOULDBLOCK || error == EINTR)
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
