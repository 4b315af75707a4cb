#pragma once

#include "embedding/async/task.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

// A private folder per editor state for take files made before it is known
// whether the take is kept. The folder is "<process id>_<owner uuid>" in the
// root "tramelo_recording_ready" of the user's private cache folder (not the
// memory-backed runtime folder: takes run to gigabytes and must outlive a
// reboot to be recovered), and
// is owned while its "owner.lock" is flock-ed: the kernel drops the lock
// when the owner ends, however it ends. Creating an area cleans up after
// owners that are gone; their take files are never deleted but moved to the
// recovered-takes folder, and reported once by the area that moved them,
// except the takes they had thrown away (named as discarded) and files that
// hold no audio (a writer armed for a take that never came), which go.
class RecordingStagingArea : public std::enable_shared_from_this<RecordingStagingArea>
{
public:
    static constexpr const char* rootName = "tramelo_recording_ready";
    static constexpr const char* lockFileName = "owner.lock";

    struct Locations
    {
        // The private folder the root lives in.
        std::filesystem::path base;
        // Where takes of ended owners go.
        std::filesystem::path recoveredTakes;
    };
    // The private cache folder and the library's "Recovered Takes". Blocking.
    static Locations defaultLocations();

    // Asynchronous: the file-system work runs on a worker. Fails with the
    // file-system error when the root is a link, belongs to another user or
    // cannot be made, or when the own folder cannot be made and locked; fails
    // with std::invalid_argument for an owner id that is not a UUID.
    static async::Task<std::shared_ptr<RecordingStagingArea>> create(std::string ownerId);
    static async::Task<std::shared_ptr<RecordingStagingArea>> create(std::string ownerId, Locations locations);
    // The same, on the calling thread.
    static std::shared_ptr<RecordingStagingArea> createBlocking(const std::string& ownerId,
                                                                 const Locations& locations);

    ~RecordingStagingArea();
    RecordingStagingArea(const RecordingStagingArea&) = delete;
    RecordingStagingArea& operator=(const RecordingStagingArea&) = delete;

    const std::filesystem::path& directory() const noexcept { return folder; }

    // The take files this area's creation moved out of ended owners' folders;
    // empty after the first call.
    std::vector<std::filesystem::path> takeRecoveredTakes();

    // Releases the lock and removes the folder (a removal error only leaves
    // the folder for a later process). Fails only when the lock file cannot
    // be closed. Asynchronous, like create.
    async::Task<> dispose();
    void disposeBlocking();

private:
    RecordingStagingArea(std::filesystem::path directory, int lockDescriptor,
                         std::vector<std::filesystem::path> recovered);

    std::filesystem::path folder;
    int lockFd = -1;
    std::vector<std::filesystem::path> recoveredTakes;
};

} // namespace tramelo
