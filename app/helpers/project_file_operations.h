#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <type_traits>

namespace tramelo
{

// One exclusive section per project folder and the registry of saves that go on
// after the editor was left. Until the async core lands, sections are taken by
// the calling thread: requests of one folder run one at a time, first come first
// served; sections of different folders never wait for each other. Not
// re-entrant: a section that enters its own folder again waits for itself.
class ProjectFileOperations
{
public:
    // Runs action after every earlier section of the folder has ended; its result or
    // error is passed on, and an error never reaches the next queued section.
    template <typename Action>
    static auto exclusive(const std::filesystem::path& folder, Action&& action) -> std::invoke_result_t<Action>
    {
        const Ticket ticket = enter(folder);
        const Leave leave { ticket };
        return std::forward<Action>(action)();
    }

    static void retainBackgroundSave(const std::filesystem::path& folder, std::shared_future<void> save);
    static void waitForBackgroundSave(const std::filesystem::path& folder);

    // The key of a folder: absolute and normalised, links and letter case untouched.
    static std::string keyFor(const std::filesystem::path& folder);

    // Sections requested and not yet ended for the folder (running or waiting).
    static int pendingCount(const std::filesystem::path& folder);

private:
    struct Ticket
    {
        std::string key;
        unsigned long long number = 0;
    };
    struct Leave
    {
        Ticket ticket;
        ~Leave() { ProjectFileOperations::leave(ticket); }
    };

    static Ticket enter(const std::filesystem::path& folder);
    static void leave(const Ticket& ticket) noexcept;
};

} // namespace tramelo
