#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tramelo::async
{

// The worker threads behind Scheduler::runInBackground. Threads start on the
// first job; destruction waits for running jobs and drops queued ones.
class WorkerPool
{
public:
    explicit WorkerPool(int threadCount);
    ~WorkerPool();

    // What the job throws goes to the error hook, labelled with the job.
    void run(std::string label, std::function<void()> job);

    int jobsInFlight() const noexcept { return inFlight.load(std::memory_order_acquire); }

    // Waits for running jobs and drops those not started; the pool stays usable.
    void stopAll();

private:
    class Job;

    const int threadCount;
    std::unique_ptr<juce::ThreadPool> pool;
    std::atomic<int> inFlight { 0 };
};

} // namespace tramelo::async
