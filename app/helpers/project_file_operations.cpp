#include "app/helpers/project_file_operations.h"

#include "app/core/file_system.h"

#include <map>
#include <stdexcept>

namespace tramelo
{

namespace
{
// The latest section of a folder and how many are running or waiting.
struct FolderQueue
{
    std::uint64_t latestId = 0;
    async::Task<> latestEnded;
    int count = 0;
};

struct BackgroundSave
{
    std::uint64_t id = 0;
    async::Task<> save;
};

// Touched on the message thread only, so no lock.
struct Registry
{
    std::map<std::string, FolderQueue> pending;
    std::map<std::string, BackgroundSave> backgroundSaves;
    std::uint64_t nextId = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

const BackgroundSave* backgroundSaveFor(const std::string& key)
{
    auto& saves = registry().backgroundSaves;
    const auto it = saves.find(key);
    return it == saves.end() ? nullptr : &it->second;
}
} // namespace

std::string ProjectFileOperations::keyFor(const std::filesystem::path& folder)
{
    return normalisedAbsolute(folder).string();
}

ProjectFileOperations::Section ProjectFileOperations::enter(const std::string& key)
{
    auto& state = registry();
    Section section;
    section.id = ++state.nextId;
    auto& queue = state.pending[key];
    if (queue.count > 0)
        section.previous = queue.latestEnded;
    // Stored before any wait, so the next caller queues behind this section.
    queue.latestId = section.id;
    queue.latestEnded = section.ended.task();
    ++queue.count;
    return section;
}

void ProjectFileOperations::leave(const std::string& key, const Section& section)
{
    section.ended.complete();
    auto& pending = registry().pending;
    const auto it = pending.find(key);
    if (it == pending.end())
        return;
    --it->second.count;
    // A later caller may have queued meanwhile; the entry then stays for it.
    if (it->second.latestId == section.id)
        pending.erase(it);
}

int ProjectFileOperations::pendingCount(const std::filesystem::path& folder)
{
    const auto& pending = registry().pending;
    const auto it = pending.find(keyFor(folder));
    return it == pending.end() ? 0 : it->second.count;
}

void ProjectFileOperations::retainBackgroundSave(const std::filesystem::path& folder, async::Task<> save)
{
    if (! save.isValid())
        throw std::logic_error("retainBackgroundSave needs a save task");
    auto& state = registry();
    const auto key = keyFor(folder);
    const auto id = ++state.nextId;
    state.backgroundSaves[key] = { id, save };
    save.onComplete([key, id](const async::Outcome<void>&) {
        auto& saves = registry().backgroundSaves;
        const auto it = saves.find(key);
        if (it != saves.end() && it->second.id == id)
            saves.erase(it);
    });
}

async::Task<> ProjectFileOperations::waitForBackgroundSave(std::filesystem::path folder)
{
    const auto key = keyFor(folder);
    for (;;)
    {
        const auto* entry = backgroundSaveFor(key);
        if (entry == nullptr)
            co_return;
        const auto id = entry->id;
        auto finished = endOf(entry->save);
        co_await finished;
        // Still the same save: it is over. Removed or replaced: look again, so a
        // newer save registered meanwhile is awaited too.
        const auto* after = backgroundSaveFor(key);
        if (after != nullptr && after->id == id)
            co_return;
    }
}

bool ProjectFileOperations::hasBackgroundSave(const std::filesystem::path& folder)
{
    return backgroundSaveFor(keyFor(folder)) != nullptr;
}

void ProjectFileOperations::resetForTesting()
{
    auto& state = registry();
    state.pending.clear();
    state.backgroundSaves.clear();
}

} // namespace tramelo
