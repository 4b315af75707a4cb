#pragma once

// What the process holds that a leak would grow: its threads and its open
// files, read from /proc/self.

#include <filesystem>
#include <functional>
#include <system_error>

namespace tramelo::testing
{

// The entries of a /proc folder, or those counts answers true for.
inline int entriesIn(const std::filesystem::path& folder,
                     const std::function<bool(const std::filesystem::path&)>& counts = {})
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; ! error && it != end; it.increment(error))
        count += ! counts || counts(it->path()) ? 1 : 0;
    return count;
}

inline int runningThreads() { return entriesIn("/proc/self/task"); }
inline int openFileDescriptors() { return entriesIn("/proc/self/fd"); }

} // namespace tramelo::testing
