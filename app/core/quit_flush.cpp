#include "app/core/quit_flush.h"

#include "embedding/async/error_hook.h"
#include "embedding/async/async_error.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/when_all.h"
#include "embedding/async/with_timeout.h"

#include <memory>
#include <vector>

namespace tramelo
{

QuitFlush::Registration& QuitFlush::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other)
    {
        reset();
        owner = other.owner;
        id = other.id;
        other.owner = nullptr;
    }
    return *this;
}

void QuitFlush::Registration::reset()
{
    if (owner != nullptr)
        owner->flushes.erase(id);
    owner = nullptr;
}

QuitFlush& QuitFlush::shared()
{
    static QuitFlush instance;
    return instance;
}

QuitFlush::Registration QuitFlush::add(Flush flush)
{
    const auto id = nextId++;
    flushes.emplace(id, std::move(flush));
    return Registration(*this, id);
}

namespace
{
struct QuitState
{
    // Set once the bound has passed and the quit no longer waits.
    bool letGo = false;
    // A flush ended with WorkNotKept while the quit still waited.
    bool notKept = false;
};
using State = std::shared_ptr<QuitState>;

// A flush's failure is reported, never thrown into the quit. A flush let go
// at the bound ends as the program takes its editor down (cancelled) and
// ends its loop (abandoned): the bound's doing, which the quit has already
// said, not a failed write. A flush cancelled before the bound lost its
// editor to the editor's own way out, which wrote the project itself first
// (or reported that it could not), or by design writes nothing and says so:
// that flush has ended, and the quit has nothing of it left to write.
async::Task<> reportedFlush(QuitFlush::Flush flush, State state)
{
    std::exception_ptr failure;
    try
    {
        failure = (co_await async::failureOf(flush())).error;
    }
    catch (const async::Cancelled&)
    {
        co_return;
    }
    catch (...)
    {
        // A flush that throws before it hands back its task.
        failure = std::current_exception();
    }
    // Its owner has said so to the user already.
    if (async::isOfType<WorkNotKept>(failure))
    {
        if (! state->letGo)
            state->notKept = true;
        co_return;
    }
    if (failure != nullptr && ! (state->letGo && async::isAbandonment(failure)))
        async::reportError("flush before quit", failure);
}

async::Task<bool> allEnded(std::vector<async::Task<>> running, std::chrono::milliseconds limit, State state)
{
    bool inTime = true;
    try
    {
        co_await async::withTimeout(async::whenAll(std::move(running)), limit);
    }
    catch (const async::TimeoutError&)
    {
        inTime = false;
    }
    state->letGo = true;
    if (state->notKept)
        throw WorkNotKept();
    co_return inTime;
}
} // namespace

async::Task<bool> QuitFlush::flushAll(std::chrono::milliseconds limit)
{
    const auto state = std::make_shared<QuitState>();
    std::vector<async::Task<>> running;
    // A copy: a flush may end its editor, and with it its registration.
    const auto current = flushes;
    for (const auto& [id, flush] : current)
        running.push_back(reportedFlush(flush, state));
    return allEnded(std::move(running), limit, state);
}

} // namespace tramelo
