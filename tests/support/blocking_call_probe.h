#pragma once

#include <string>
#include <vector>

namespace tramelo::testing
{

// Records the C library calls that touch the disk, the network or child
// processes (opening, statting, renaming, removing and listing files, making
// folders, syncing, connecting, resolving names, starting programs) made on
// the thread that holds the watch while it lives: held on the message thread
// around an operation, it shows what that operation still does there itself.
// Linking a test that uses it replaces those functions in the process; under
// the sanitizers, which bring their own, nothing is recorded.
class ScopedBlockingCallWatch
{
public:
    ScopedBlockingCallWatch() noexcept;
    ~ScopedBlockingCallWatch();
    ScopedBlockingCallWatch(const ScopedBlockingCallWatch&) = delete;
    ScopedBlockingCallWatch& operator=(const ScopedBlockingCallWatch&) = delete;

    // "call path" per recorded call, in the order they were made.
    const std::vector<std::string>& calls() const noexcept { return recorded; }

    // False where the calls cannot be replaced (the sanitized builds).
    static bool available() noexcept;

    // The replaced functions report here; not for tests.
    static void note(const char* call, const char* what) noexcept;

private:
    std::vector<std::string> recorded;
    ScopedBlockingCallWatch* outer;
};

// While it lives, a rename into the folder made on any other thread waits
// until it ends: it holds a background thread just before its rename, so a
// test sees what the holder's own thread has done by then. Part of the same
// replaced calls, so nothing is held under the sanitizers.
class ScopedRenameHold
{
public:
    explicit ScopedRenameHold(std::string folder);
    ~ScopedRenameHold();
    ScopedRenameHold(const ScopedRenameHold&) = delete;
    ScopedRenameHold& operator=(const ScopedRenameHold&) = delete;

    // The replaced rename calls wait here; not for tests.
    static void waitIfHeld(const char* to) noexcept;
};

} // namespace tramelo::testing
