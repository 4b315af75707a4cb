#include "embedding/async/worker_pool.h"

#include "embedding/async/error_hook.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tramelo::async
{

WorkerPool::WorkerPool(int threadCountToUse, std::function<void()> onEnded)
    : threadCount(std::max(1, threadCountToUse)), onJobEnded(std::move(onEnded))
{
}

WorkerPool::~WorkerPool()
{
    stopAll();
    {
        const std::lock_guard<std::mutex> guard(lock);
        quitting = true;
    }
    workQueued.notify_all();
    for (auto& thread : threads)
        thread.join();
    // Queued by the last running jobs: dropped here, after the threads, so no
    // job is left to touch inFlight. One at a time off the front: a dropped
    // job's function may queue another as it is destroyed.
    while (true)
    {
        Job job;
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (queued.empty())
                break;
            job = std::move(queued.front());
            queued.pop_front();
        }
        endJob(std::move(job));
    }
}

void WorkerPool::startMissingThreads()
{
    // Once quitting, the destructor walks the threads to join them: a job
    // still running then may queue work, which is dropped, but starts none.
    while (! quitting && threads.size() < static_cast<std::size_t>(threadCount))
    {
        try
        {
            threads.emplace_back([this] { serve(); });
        }
        catch (const std::system_error&)
        {
            // Fewer workers than asked is still a working pool; a later job tries again.
            return;
        }
    }
}

void WorkerPool::run(std::string label, std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        startMissingThreads();
        if (threads.empty())
            throw std::system_error(EAGAIN, std::generic_category(), "no worker thread could start for '" + label + "'");
        inFlight.fetch_add(1, std::memory_order_acq_rel);
        queued.push_back({ ++lastJobId, std::move(label), std::move(job) });
    }
    workQueued.notify_one();
}

void WorkerPool::serve()
{
    std::unique_lock<std::mutex> guard(lock);
    while (true)
    {
        workQueued.wait(guard, [this] { return quitting || ! queued.empty(); });
        if (quitting)
            return; // what is still queued is dropped, not run, by the destructor
        auto job = std::move(queued.front());
        queued.pop_front();
        runningJobs.push_back(job.id);
        guard.unlock();

        runGuarded("worker job '" + job.label + "'", [&job] {
            auto toRun = std::move(job.work);
            toRun();
        });
        const auto id = job.id;
        endJob(std::move(job));

        guard.lock();
        runningJobs.erase(std::find(runningJobs.begin(), runningJobs.end(), id));
        jobEnded.notify_all();
    }
}

void WorkerPool::endJob(Job job) noexcept
{
    job.work = nullptr;
    inFlight.fetch_sub(1, std::memory_order_acq_rel);
    if (onJobEnded)
        onJobEnded();
}

void WorkerPool::stopAll()
{
    std::deque<Job> dropped;
    std::unique_lock<std::mutex> guard(lock);
    dropped.swap(queued);
    const auto waitedFor = runningJobs;
    guard.unlock();
    for (auto& job : dropped)
        endJob(std::move(job));

    guard.lock();
    jobEnded.wait(guard, [&] {
        return std::none_of(waitedFor.begin(), waitedFor.end(), [this](std::uint64_t id) {
            return std::find(runningJobs.begin(), runningJobs.end(), id) != runningJobs.end();
        });
    });
}

} // namespace tramelo::async
