#include "embedding/async/cancellation_token.h"

#include "embedding/async/async_error.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/error_hook.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace tramelo::async
{
namespace detail
{
class CancellationState
{
public:
    bool isCancelled() const noexcept { return cancelled.load(std::memory_order_acquire); }

    // Returns 0 when the token had already fired and the callback ran at once.
    std::uint64_t add(std::function<void()> callback)
    {
        {
            const std::lock_guard<std::mutex> lock(callbacksLock);
            if (! isCancelled())
            {
                callbacks.emplace(++lastId, std::move(callback));
                return lastId;
            }
        }
        runGuarded("cancellation callback", callback);
        return 0;
    }

    void remove(std::uint64_t id) noexcept
    {
        std::function<void()> removed;
        const std::lock_guard<std::mutex> lock(callbacksLock);
        if (auto found = callbacks.find(id); found != callbacks.end())
        {
            removed = std::move(found->second);
            callbacks.erase(found);
        }
    }

    void cancel() noexcept
    {
        std::map<std::uint64_t, std::function<void()>> toRun;
        {
            const std::lock_guard<std::mutex> lock(callbacksLock);
            if (cancelled.exchange(true, std::memory_order_acq_rel))
                return;
            toRun.swap(callbacks);
        }
        // Outside the lock: a callback may register or unregister others.
        for (auto& entry : toRun)
            runGuarded("cancellation callback", entry.second);
    }

private:
    std::atomic<bool> cancelled { false };
    std::mutex callbacksLock;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t lastId = 0;
};
} // namespace detail

bool CancellationToken::isCancelled() const noexcept
{
    return state != nullptr && state->isCancelled();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (state == nullptr)
        return {};

    const auto id = state->add(std::move(callback));
    return id == 0 ? Registration() : Registration(state, id);
}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : state(std::move(other.state)), id(std::exchange(other.id, 0))
{
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other)
    {
        reset();
        state = std::move(other.state);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void CancellationToken::Registration::reset() noexcept
{
    if (auto alive = state.lock(); alive != nullptr && id != 0)
        alive->remove(id);
    state.reset();
    id = 0;
}

CancellationSource::CancellationSource()
    : tokenToHandOut(std::make_shared<detail::CancellationState>())
{
}

void CancellationSource::cancel() noexcept
{
    tokenToHandOut.state->cancel();
}

} // namespace tramelo::async
