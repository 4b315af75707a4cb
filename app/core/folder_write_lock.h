#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace tramelo
{

// Keeps two running copies of the application (and two threads of one) from
// writing into one folder at the same time: an advisory flock on the folder
// itself, so no lock file ever shows up among a project's files. Held for the
// short span of a write, never across a wait for the user or the network.
//
// Re-entrant on one thread, so a read-modify-write can hold it around a
// writer that takes it too. A writer that cannot take it within the wait
// fails: a write that did not happen is never reported as done.
// Whether flock on the open descriptor failed with this error number because
// the filesystem keeps no locks there: on a network share whose emulation of
// flock wants a file open for writing (EBADF), whose server has no lock
// service (ENOLCK) or that has no flock at all (EOPNOTSUPP). On a local
// filesystem each of these is a real fault (a descriptor closed under us, the
// kernel out of lock memory while another copy may hold the lock).
bool isLockUnsupportedThere(int fd, int error) noexcept;

class FolderWriteLock
{
public:
    // Long enough for another copy's write and flush, short enough that a
    // writer on the message thread never holds up the window noticeably.
    static constexpr std::chrono::milliseconds defaultWait { 1000 };

    // Takes the lock of the folder, waiting at most `wait`. Throws
    // FileSystemError when the folder cannot be opened or when the lock is
    // still held elsewhere after the wait (error number EWOULDBLOCK). On a
    // filesystem that keeps no locks for the folder it guards within this
    // process only.
    explicit FolderWriteLock(const std::filesystem::path& folder, std::chrono::milliseconds wait = defaultWait);
    ~FolderWriteLock();

    FolderWriteLock(const FolderWriteLock&) = delete;
    FolderWriteLock& operator=(const FolderWriteLock&) = delete;

    // False where the filesystem keeps no locks: other copies may be writing
    // into the folder meanwhile, so nothing found there is known to be
    // abandoned.
    bool acrossProcesses() const noexcept;

    // The process's record of a held folder (internal).
    struct Entry;

private:
    std::shared_ptr<Entry> held;
};

} // namespace tramelo
