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
// Set once the bound has passed and the quit no longer waits.
using LetGo = std::shared_ptr<bool>;

// A flush's failure is reported, never thrown into the quit. A flush let go
// at the bound ends as the program takes its editor down (cancelled) and
// ends its loop (abandoned): the bound's doing, which the quit has already
// said, not a failed write. A flush cancelled before the bound lost its
// editor to the editor's own way out, which wrote the project itself first
// (or reported that it could not), or by design writes nothing and says so:
// that flush has ended, and the quit has nothing of it left to write.
async::Task<> reportedFlush(QuitFlush::Flush flush, LetGo letGo)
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
    if (failure != nullptr && ! (*letGo && async::isAbandonment(failure)))
        async::reportError("flush before quit", failure);
}

async::Task<bool> allEnded(std::vector<async::Task<>> running, std::chrono::milliseconds limit, LetGo letGo)
{
    try
    {
        co_await async::withTimeout(async::whenAll(std::move(running)), limit);
        co_return true;
    }
    catch (const async::TimeoutError&)
    {
        *letGo = true;
        co_return false;
    }
}
} // namespace

async::Task<bool> QuitFlush::flushAll(std::chrono::milliseconds limit)
{
    const auto letGo = std::make_shared<bool>(false);
    std::vector<async::Task<>> running;
    // A copy: a flush may end its editor, and with it its registration.
    const auto current = flushes;
    for (const auto& [id, flush] : current)
        running.push_back(reportedFlush(flush, letGo));
    return allEnded(std::move(running), limit, letGo);
}

} // namespace tramelo
