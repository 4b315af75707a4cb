#include "app/helpers/project_file_operations.h"

#include "app/core/file_system.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace tramelo
{

namespace
{
struct FolderQueue
{
    unsigned long long nextTicket = 0;
    unsigned long long serving = 0;
};

struct Registry
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, FolderQueue> pending;
    struct BackgroundSave
    {
        unsigned long long id = 0;
        std::shared_future<void> done;
    };
    std::map<std::string, BackgroundSave> backgroundSaves;
    unsigned long long nextSaveId = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

std::string ProjectFileOperations::keyFor(const std::filesystem::path& folder)
{
    return normalisedAbsolute(folder).string();
}

ProjectFileOperations::Ticket ProjectFileOperations::enter(const std::filesystem::path& folder)
{
    auto& state = registry();
    Ticket ticket { keyFor(folder), 0 };
    std::unique_lock lock(state.mutex);
    auto& queue = state.pending[ticket.key];
    // The ticket is taken before waiting, so later callers queue behind this one.
    ticket.number = queue.nextTicket++;
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return state.pending[ticket.key].serving == ticket.number; });
    return ticket;
}

void ProjectFileOperations::leave(const Ticket& ticket) noexcept
{
    auto& state = registry();
    {
        const std::lock_guard lock(state.mutex);
        auto it = state.pending.find(ticket.key);
        if (it != state.pending.end())
        {
            ++it->second.serving;
            if (it->second.serving == it->second.nextTicket)
                state.pending.erase(it);
        }
    }
    state.changed.notify_all();
}

int ProjectFileOperations::pendingCount(const std::filesystem::path& folder)
{
    auto& state = registry();
    const std::lock_guard lock(state.mutex);
    const auto it = state.pending.find(keyFor(folder));
    return it == state.pending.end() ? 0 : static_cast<int>(it->second.nextTicket - it->second.serving);
}

void ProjectFileOperations::retainBackgroundSave(const std::filesystem::path& folder, std::shared_future<void> save)
{
    auto& state = registry();
    const std::lock_guard lock(state.mutex);
    state.backgroundSaves[keyFor(folder)] = { ++state.nextSaveId, std::move(save) };
}

void ProjectFileOperations::waitForBackgroundSave(const std::filesystem::path& folder)
{
    auto& state = registry();
    const auto key = keyFor(folder);
    for (;;)
    {
        Registry::BackgroundSave save;
        {
            const std::lock_guard lock(state.mutex);
            const auto it = state.backgroundSaves.find(key);
            if (it == state.backgroundSaves.end())
                return;
            save = it->second;
        }
        if (save.done.valid())
            save.done.wait(); // a failed save is over all the same

        const std::lock_guard lock(state.mutex);
        const auto it = state.backgroundSaves.find(key);
        if (it == state.backgroundSaves.end())
            return;
        // The entry of a completed save is removed; a newer save registered meanwhile is awaited too.
        if (it->second.id == save.id)
        {
            state.backgroundSaves.erase(it);
            return;
        }
    }
}

} // namespace tramelo
