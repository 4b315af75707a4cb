#pragma once

#include "embedding/async/error_hook.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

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

    // Once this returns the callback will not run, and is not running on
    // another thread: what it uses may go. From inside the callback itself it
    // returns at once.
    void remove(std::uint64_t id) noexcept
    {
        std::function<void()> removed;
        std::unique_lock<std::mutex> lock(callbacksLock);
        if (auto found = callbacks.find(id); found != callbacks.end())
        {
            removed = std::move(found->second);
            callbacks.erase(found);
            return;
        }
        if (runningThread != std::this_thread::get_id())
            callbackEnded.wait(lock, [this, id] { return runningId != id; });
    }

    void cancel() noexcept
    {
        std::unique_lock<std::mutex> lock(callbacksLock);
        if (cancelled.exchange(true, std::memory_order_acq_rel))
            return;
        // One at a time and outside the lock, since a callback may register or
        // unregister others; one unregistered meanwhile no longer runs.
        while (! callbacks.empty())
        {
            auto next = callbacks.extract(callbacks.begin());
            runningId = next.key();
            runningThread = std::this_thread::get_id();
            lock.unlock();
            runGuarded("cancellation callback", next.mapped());
            next.mapped() = nullptr;
            lock.lock();
            runningId = 0;
            runningThread = {};
            callbackEnded.notify_all();
        }
    }

private:
    std::atomic<bool> cancelled { false };
    std::mutex callbacksLock;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t lastId = 0;
    // The callback cancel() runs now, and on which thread.
    std::uint64_t runningId = 0;
    std::thread::id runningThread;
    std::condition_variable callbackEnded;
};

} // namespace tramelo::async::detail
