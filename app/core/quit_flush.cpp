#include "app/core/quit_flush.h"

#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/when_all.h"
#include "embedding/async/with_timeout.h"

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
// A flush's failure is reported, never thrown into the quit.
async::Task<> reportedFlush(QuitFlush::Flush flush)
{
    auto running = async::failureOf(flush());
    const auto failure = (co_await running).error;
    if (failure != nullptr)
        async::reportError("flush before quit", failure);
}

async::Task<bool> allEnded(std::vector<async::Task<>> running, std::chrono::milliseconds limit)
{
    try
    {
        co_await async::withTimeout(async::whenAll(std::move(running)), limit);
        co_return true;
    }
    catch (const async::TimeoutError&)
    {
        co_return false;
    }
}
} // namespace

async::Task<bool> QuitFlush::flushAll(std::chrono::milliseconds limit)
{
    std::vector<async::Task<>> running;
    // A copy: a flush may end its editor, and with it its registration.
    const auto current = flushes;
    for (const auto& [id, flush] : current)
        running.push_back(reportedFlush(flush));
    return allEnded(std::move(running), limit);
}

} // namespace tramelo
