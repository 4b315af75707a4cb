#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tramelo::async
{

// The worker threads behind Scheduler::runInBackground. Threads start on the
// first job; destruction waits for running jobs and drops queued ones.
class WorkerPool
{
public:
    // onJobEnded runs on the job's thread each time a job leaves the count.
    explicit WorkerPool(int threadCount, std::function<void()> onJobEnded = {});
    ~WorkerPool();

    // What the job throws goes to the error hook, labelled with the job.
    void run(std::string label, std::function<void()> job);

    int jobsInFlight() const noexcept { return inFlight.load(std::memory_order_acquire); }

    // Waits for running jobs and drops those not started; the pool stays usable.
    void stopAll();

private:
    class Job;

    const int threadCount;
    const std::function<void()> onJobEnded;
    // Before the pool: a job is deleted on its thread just after it leaves the pool's list.
    std::atomic<int> inFlight { 0 };
    std::once_flag poolCreated; // jobs may start jobs from worker threads
    std::unique_ptr<juce::ThreadPool> pool;
};

} // namespace tramelo::async
