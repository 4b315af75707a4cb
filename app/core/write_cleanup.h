#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace tramelo
{

// Clean-up after a failed or interrupted write, so that a full disk or a killed
// process does not leave files of ours behind that block the user's next save.

// Folders a write created on its way, so that a failed write can take them away again.
class CreatedFolders
{
public:
    // Creates the folder with its parents through the current file system and remembers
    // which of them did not exist before, also when the creation itself fails.
    void create(const std::filesystem::path& folder);
    // Removes the remembered folders that are empty, deepest first; errors are ignored.
    void removeQuietly() noexcept;

private:
    std::vector<std::filesystem::path> created;
};

// A caller's write check that remembers whether it refused. Once the right to write
// is gone nothing more is touched, so clean-up runs only after other failures.
class RefusalTrackingCheck
{
public:
    explicit RefusalTrackingCheck(std::function<void()> check) : check(std::move(check)) {}

    void operator()();
    bool refused() const noexcept { return didRefuse; }
    // For writers that take the check as a function; this object must outlive it.
    std::function<void()> asFunction() { return [this] { (*this)(); }; }

private:
    std::function<void()> check;
    bool didRefuse = false;
};

// The wall-clock time file modification times are compared with, in milliseconds
// since the epoch.
std::int64_t fileClockNowMs();

// Deletes the plain files directly in folder (links and folders untouched) that match
// and were last modified no later than cutoffMs: leftovers of writes that ended before
// the operation in flight began. check runs before each deletion and stops it by
// throwing; any other failure, of the listing or of one deletion, is ignored.
void removeLeftoverFiles(const std::filesystem::path& folder,
                         std::int64_t cutoffMs,
                         const std::function<bool(const std::filesystem::path&)>& isLeftover,
                         const std::function<void()>& check);

} // namespace tramelo
