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
class FolderWriteLock
{
public:
    // Long enough for another copy's write and flush, short enough that a
    // writer on the message thread never holds up the window noticeably.
    static constexpr std::chrono::milliseconds defaultWait { 1000 };

    // Takes the lock of the folder, waiting at most `wait`. Throws
    // FileSystemError when the folder cannot be opened or when the lock is
    // still held elsewhere after the wait (error number EWOULDBLOCK).
    explicit FolderWriteLock(const std::filesystem::path& folder, std::chrono::milliseconds wait = defaultWait);
    ~FolderWriteLock();

    FolderWriteLock(const FolderWriteLock&) = delete;
    FolderWriteLock& operator=(const FolderWriteLock&) = delete;

    // The process's record of a held folder (internal).
    struct Entry;

private:
    std::shared_ptr<Entry> held;
};

} // namespace tramelo
