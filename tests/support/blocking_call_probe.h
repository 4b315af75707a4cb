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

} // namespace tramelo::testing
