#include "embedding/async/worker_pool.h"
#include "tests/support/resource_limited_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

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

std::size_t threadsOfThisProcess()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Queues one more job as the last copy of the job holding it is destroyed.
struct QueuesWhenDropped
{
    WorkerPool& pool;
    std::atomic<int>& ran;
    ~QueuesWhenDropped()
    {
        pool.run("queued as dropped", [&ran = ran] { ++ran; });
    }
};

// A job running as the pool is destroyed queues work, and the work dropped
// queues more as it goes: none runs, and every job leaves the count.
TEST(WorkerPoolTest, WorkQueuedAsThePoolIsDestroyedIsDroppedWithWhatItsDropQueues)
{
    std::atomic<int> ended { 0 };
    std::atomic<int> ran { 0 };
    auto pool = std::make_unique<WorkerPool>(2, [&] { ++ended; });
    std::promise<void> firstRelease;
    std::promise<void> secondRelease;
    std::promise<void> bothStarted;
    std::promise<void> lastStarted;
    std::atomic<int> started { 0 };
    std::atomic<std::size_t> threadsWhileBusy { 0 };
    auto first = firstRelease.get_future().share();
    auto second = secondRelease.get_future().share();
    const auto startedOne = [&] {
        if (++started == 2)
            bothStarted.set_value();
    };
    auto* raw = pool.get();
    pool->run("first", [&, first] {
        startedOne();
        first.wait();
        // Taken by this thread as this job ends, after the pool's stop looked.
        raw->run("last", [&] {
            threadsWhileBusy = threadsOfThisProcess();
            lastStarted.set_value();
            // The other thread ends only once the pool is quitting.
            while (threadsOfThisProcess() >= threadsWhileBusy)
                std::this_thread::yield();
            raw->run("late", [&, drop = std::make_shared<QueuesWhenDropped>(*raw, ran)] { ++ran; });
        });
    });
    pool->run("second", [&, second] {
        startedOne();
        second.wait();
    });
    bothStarted.get_future().wait();
    pool->run("dropped", [&] { ++ran; });
    std::thread destroyer([&] { pool.reset(); });
    while (ended.load() != 1)
        std::this_thread::yield();
    firstRelease.set_value();
    lastStarted.get_future().wait();
    secondRelease.set_value();
    destroyer.join();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(ended.load(), 6);
}

} // namespace
