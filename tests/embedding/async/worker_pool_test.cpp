#include "embedding/async/worker_pool.h"
#include "tests/support/resource_limited_child.h"

#include <gtest/gtest.h>

#include <future>
#include <system_error>

namespace
{
using tramelo::async::WorkerPool;

bool jobRuns(WorkerPool& pool)
{
    std::promise<void> ran;
    auto done = ran.get_future();
    pool.run("probe", [&ran] { ran.set_value(); });
    done.wait();
    return true;
}

// With no thread to run it, a queued job would wait forever, and so would
// the task awaiting it and a quit waiting for the jobs in flight.
TEST(WorkerPoolTest, AJobNoThreadCanRunIsRefusedAtOnceAndThePoolWorksOnceThreadsCanStart)
{
    EXPECT_TRUE(tramelo::testing::passesWithThreadsRefused([] {
        WorkerPool pool(2);
        bool refused = false;
        try
        {
            pool.run("decode", [] {});
        }
        catch (const std::system_error&)
        {
            refused = true;
        }
        if (! refused || pool.jobsInFlight() != 0)
            return false;

        tramelo::testing::allowNewThreads();
        return jobRuns(pool);
    }));
}

TEST(WorkerPoolTest, StopAllWaitsForTheRunningJobAndDropsTheQueuedOnes)
{
    int ended = 0;
    std::mutex endedLock;
    WorkerPool pool(1, [&] {
        const std::lock_guard<std::mutex> guard(endedLock);
        ++ended;
    });
    std::promise<void> started;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    bool firstFinished = false;
    bool secondRan = false;
    pool.run("first", [&, releaseFuture] {
        started.set_value();
        releaseFuture.wait();
        firstFinished = true;
    });
    pool.run("second", [&] { secondRan = true; });
    started.get_future().wait();

    std::thread stopper([&] { pool.stopAll(); });
    // The queued job is dropped before stopAll waits for the running one.
    while (pool.jobsInFlight() != 1)
        std::this_thread::yield();
    release.set_value();
    stopper.join();

    EXPECT_TRUE(firstFinished);
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(pool.jobsInFlight(), 0);
    EXPECT_EQ(ended, 2);
    EXPECT_TRUE(jobRuns(pool));
}

} // namespace
