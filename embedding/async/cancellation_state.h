#pragma once

#include "embedding/async/error_hook.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tramelo::async::detail
{

// What a source and its tokens share: the flag and the callbacks to run once.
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

} // namespace tramelo::async::detail
