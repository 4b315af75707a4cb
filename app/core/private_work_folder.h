#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tramelo
{

// The private work folder of one import (a bundle's unpacking folder, a demo's
// staged copy) or one mix export (its renders, up to gigabytes):
// "<prefix><random>" directly in the user's private cache folder, which
// neither the system nor anything else ever clears. Its work owns it while it
// holds an flock on the folder itself, which the kernel drops however the work
// ends (a crash, a kill, a power loss), so a folder that an ended work never
// removed can be told from one in use, in this process or another. Making a
// work folder first removes those left behind. Blocking: on a worker.
class PrivateWorkFolder
{
public:
    static constexpr const char* unpackPrefix = "tramelo_unpacked_";
    static constexpr const char* demoStagingPrefix = "tramelo_demo_";
    static constexpr const char* exportRunPrefix = "audio_export_";
    // An unowned folder touched more lately stays: its work may still be
    // between making and locking it.
    static constexpr std::chrono::hours abandonedAfter { 24 };

    // Removes the work folders left behind, then makes a fresh one and takes
    // its lock: in the private cache folder, or in `parent` (tests). Throws
    // the file-system error when either fails.
    static std::shared_ptr<PrivateWorkFolder> create(std::string_view prefix);
    static std::shared_ptr<PrivateWorkFolder> create(const std::filesystem::path& parent, std::string_view prefix);

    // Removes the folders of the prefixes above directly in `parent` that are
    // real folders of this user, that no work holds or kept and that were not
    // touched for abandonedAfter. Never follows a link; leaves what it cannot check.
    static void removeAbandoned(const std::filesystem::path& parent) noexcept;

    // Releases the lock; the folder itself goes only through remove().
    ~PrivateWorkFolder();
    PrivateWorkFolder(const PrivateWorkFolder&) = delete;
    PrivateWorkFolder& operator=(const PrivateWorkFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

    // Removes the folder while it is still owned, then releases the lock.
    // A removal error only leaves the folder to a later work folder's sweep.
    void remove() noexcept;

    // Leaves the folder to the user for good (they saved a file into it):
    // no sweep removes it once its work lets it go.
    void keep() noexcept;

private:
    PrivateWorkFolder(std::filesystem::path path, int lockDescriptor) noexcept;

    std::filesystem::path folder;
    int lockFd = -1;
};

} // namespace tramelo
