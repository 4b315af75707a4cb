#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tramelo
{

// The private work folder of one import (a bundle's unpacking folder, a demo's
// staged copy): "<prefix><random>" directly in the user's private cache folder,
// which neither the system nor anything else ever clears. The import owns it
// while it holds an flock on the folder itself, which the kernel drops however
// the import ends (a crash, a kill, a power loss), so a folder that an ended
// import never removed can be told from one in use, in this process or another.
// Making a work folder first removes those left behind. Blocking: on a worker.
class ImportWorkFolder
{
public:
    static constexpr const char* unpackPrefix = "tramelo_unpacked_";
    static constexpr const char* demoStagingPrefix = "tramelo_demo_";
    // An unowned folder touched more lately stays: its import may still be
    // between making and locking it.
    static constexpr std::chrono::hours abandonedAfter { 24 };

    // Removes the work folders left behind, then makes a fresh one and takes
    // its lock. Throws the file-system error when either fails.
    static std::shared_ptr<ImportWorkFolder> create(std::string_view prefix);

    // Removes the folders of both prefixes directly in `parent` that are real
    // folders of this user, that no import holds and that were not touched for
    // abandonedAfter. Never follows a link; leaves what it cannot check.
    static void removeAbandoned(const std::filesystem::path& parent) noexcept;

    // Releases the lock; the folder itself goes only through remove().
    ~ImportWorkFolder();
    ImportWorkFolder(const ImportWorkFolder&) = delete;
    ImportWorkFolder& operator=(const ImportWorkFolder&) = delete;

    const std::filesystem::path& path() const noexcept { return folder; }

    // Removes the folder while it is still owned, then releases the lock.
    // A removal error only leaves the folder to a later import.
    void remove() noexcept;

private:
    ImportWorkFolder(std::filesystem::path path, int lockDescriptor) noexcept;

    std::filesystem::path folder;
    int lockFd = -1;
};

} // namespace tramelo
