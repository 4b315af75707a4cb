#include "embedding/async/worker_pool.h"

#include "embedding/async/error_hook.h"

namespace tramelo::async
{

class WorkerPool::Job final : public juce::ThreadPoolJob
{
public:
    Job(const std::string& label, std::function<void()> jobToRun, WorkerPool& owner)
        : juce::ThreadPoolJob(label), work(std::move(jobToRun)), pool(owner)
    {
        pool.inFlight.fetch_add(1, std::memory_order_acq_rel);
    }

    // Counted until destroyed, so a job dropped unstarted is uncounted too, and
    // by then whatever the job posted is already queued.
    ~Job() override
    {
        pool.inFlight.fetch_sub(1, std::memory_order_acq_rel);
        if (pool.onJobEnded)
            pool.onJobEnded();
    }

    JobStatus runJob() override
    {
        runGuarded("worker job '" + getJobName().toStdString() + "'", [this] {
            auto toRun = std::move(work);
            toRun();
        });
        return jobHasFinished;
    }

private:
    std::function<void()> work;
    WorkerPool& pool;
};

WorkerPool::WorkerPool(int threadCountToUse, std::function<void()> onEnded)
    : threadCount(std::max(1, threadCountToUse)), onJobEnded(std::move(onEnded))
{
}

WorkerPool::~WorkerPool()
{
    stopAll();
    pool.reset(); // joins the threads, so no job is left to touch inFlight
}

void WorkerPool::run(std::string label, std::function<void()> job)
{
    std::call_once(poolCreated, [this] { pool = std::make_unique<juce::ThreadPool>(threadCount); });

    pool->addJob(new Job(label, std::move(job), *this), true);
}

void WorkerPool::stopAll()
{
    if (pool != nullptr)
        pool->removeAllJobs(false, -1);
}

} // namespace tramelo::async
