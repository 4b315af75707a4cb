#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tramelo::testing
{

// Ends the process when the scope is not left within the limit: a deadlocked
// or endless wait holds the threads a failed test would have to join.
class DeadlockWatchdog
{
public:
    explicit DeadlockWatchdog(const char* what, std::chrono::seconds limit = std::chrono::minutes(1))
        : thread([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex);
              if (! ended.wait_for(lock, limit, [this] { return done; }))
              {
                  std::fprintf(stderr, "deadlocked: %s\n", what);
                  std::abort();
              }
          })
    {
    }

    ~DeadlockWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        thread.join();
    }

    DeadlockWatchdog(const DeadlockWatchdog&) = delete;
    DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

} // namespace tramelo::testing
