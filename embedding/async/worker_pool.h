#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    // Throws std::system_error, leaving the job unqueued, when no worker
    // thread is running and none can be started (the system refuses threads):
    // a queued job would then never run, and whoever awaits it would hang.
    void run(std::string label, std::function<void()> job);

    int jobsInFlight() const noexcept { return inFlight.load(std::memory_order_acquire); }

    // Waits for running jobs and drops those not started; the pool stays usable.
    void stopAll();

private:
    struct Job
    {
        std::uint64_t id = 0;
        std::string label;
        std::function<void()> work;
    };

    void startMissingThreads(); // under lock
    void serve();
    void endJob(Job job) noexcept;

    const int threadCount;
    const std::function<void()> onJobEnded;
    // A job counts until its function is destroyed, so a job dropped unstarted
    // is uncounted too, and by then whatever the job posted is already queued.
    std::atomic<int> inFlight { 0 };
    std::mutex lock;
    std::condition_variable workQueued;
    std::condition_variable jobEnded;
    std::deque<Job> queued;
    std::vector<std::uint64_t> runningJobs;
    std::uint64_t lastJobId = 0;
    bool quitting = false;
    std::vector<std::thread> threads;
};

} // namespace tramelo::async
