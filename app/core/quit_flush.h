#pragma once

// Writes that must reach the disk before the program ends: an editor's
// pending autosave, its edits held back during a recording. The program's
// quit runs every registered flush at once and waits for them, on the message
// loop (the window stays responsive), at most for a bound, before anything
// shuts down. Message thread only.

#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>

namespace tramelo
{

// Thrown by a flush whose write failed while what it holds is written
// nowhere else, once its owner has told the user: ending the program now
// would lose that work without a word. Once per failure told, so the next
// quit with it unmended ends the program.
class WorkNotKept : public std::runtime_error
{
public:
    WorkNotKept() : std::runtime_error("The open work could not be written.") {}
};

class QuitFlush
{
public:
    using Flush = std::function<async::Task<>()>;

    // Removes its flush when it goes.
    class Registration
    {
    public:
        Registration() = default;
        Registration(QuitFlush& owner, std::uint64_t id) : owner(&owner), id(id) {}
        ~Registration() { reset(); }
        Registration(Registration&& other) noexcept : owner(other.owner), id(other.id) { other.owner = nullptr; }
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        void reset();

    private:
        QuitFlush* owner = nullptr;
        std::uint64_t id = 0;
    };

    static QuitFlush& shared();

    [[nodiscard]] Registration add(Flush flush);

    // Runs every flush; completes with true once all ended (a failed flush
    // counts as ended, it has been reported; so does one cancelled with its
    // editor), false when the bound passed first. Fails only with
    // WorkNotKept, when a flush ended so before all ended or the bound
    // passed. A flush still running at the bound is let go: its
    // failed write is still reported, its end with the program is not.
    async::Task<bool> flushAll(std::chrono::milliseconds limit);

    bool empty() const noexcept { return flushes.empty(); }

private:
    std::map<std::uint64_t, Flush> flushes;
    std::uint64_t nextId = 1;
};

} // namespace tramelo
