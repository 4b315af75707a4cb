#include "embedding/async/async.h"
#include "tests/support/fake_time.h"
#include "tests/support/resource_limited_child.h"

#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace
{
using namespace tramelo::async;
using WorkerTest = tramelo::testing::FakeTimeTest;

Task<int> doubleWorkerSum(std::thread::id messageThread, bool& jobOnWorker, bool& resumedOnMessageThread)
{
    // A move-only job works too. Named first: g++ 12 destroys a closure that
    // owns non-trivial captures twice when it is a temporary of a co_await expression.
    auto job = [&jobOnWorker, messageThread, owned = std::make_unique<int>(20)] {
        jobOnWorker = std::this_thread::get_id() != messageThread;
        return *owned + 1;
    };
    const int value = co_await runOnWorker("sum", std::move(job));
    resumedOnMessageThread = std::this_thread::get_id() == messageThread;
    co_return value * 2;
}

TEST_F(WorkerTest, TheJobRunsOffTheMessageThreadAndItsResultComesBackOnIt)
{
    bool jobOnWorker = false;
    bool resumedOnMessageThread = false;
    const auto task = doubleWorkerSum(std::this_thread::get_id(), jobOnWorker, resumedOnMessageThread);

    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(task.outcome().value(), 42);
    EXPECT_TRUE(jobOnWorker);
    EXPECT_TRUE(resumedOnMessageThread);
}

TEST_F(WorkerTest, WhatAJobThrowsBecomesTheFailureAndIsReportedWithItsLabelWhenUnhandled)
{
    const auto awaited = []() -> Task<std::string> {
        try
        {
            co_await runOnWorker("decode clip", []() -> int { throw std::runtime_error("bad header"); });
        }
        catch (const std::runtime_error& e)
        {
            co_return std::string("caught ") + e.what();
        }
        co_return "no failure";
    }();
    runOnWorker("analyse clip", [] { throw std::runtime_error("out of range"); });

    ASSERT_TRUE(runUntil([&] { return awaited.isDone(); }));
    EXPECT_EQ(awaited.outcome().value(), "caught bad header");
    ASSERT_EQ(asyncErrors.size(), 1u);
    EXPECT_EQ(asyncErrors[0].where, "task 'analyse clip'");
    EXPECT_EQ(asyncErrors[0].message, "out of range");
}

TEST_F(WorkerTest, ABareJobThatThrowsIsReportedOnTheMessageThread)
{
    bool reportedOnMessageThread = false;
    setErrorHook([&](const ErrorReport& report) {
        reportedOnMessageThread = scheduler.isMessageThread();
        asyncErrors.push_back(report);
    });
    scheduler.runInBackground("raw", [] { throw std::logic_error("raw job"); });

    ASSERT_TRUE(runUntil([&] { return ! asyncErrors.empty(); }));
    EXPECT_EQ(asyncErrors[0].where, "worker job 'raw'");
    EXPECT_TRUE(reportedOnMessageThread);
}
// The producer on another thread outlives every handle of the message thread:
// the result it settled, and a failure nobody saw, still go on the message
// thread, where results and error reports belong.
TEST_F(WorkerTest, AResultSettledOnAnotherThreadIsLetGoOnTheMessageThread)
{
    struct Probe
    {
        Scheduler& scheduler;
        bool& destroyedOnMessageThread;
        bool& destroyed;
        ~Probe()
        {
            destroyedOnMessageThread = scheduler.isMessageThread();
            destroyed = true;
        }
    };
    bool destroyedOnMessageThread = false;
    bool destroyed = false;
    bool reportedOnMessageThread = false;
    setErrorHook([&](const ErrorReport& report) {
        reportedOnMessageThread = scheduler.isMessageThread();
        asyncErrors.push_back(report);
    });

    std::promise<void> posted;
    std::promise<void> handlesGone;
    std::thread producer;
    {
        Completer<std::shared_ptr<Probe>> settled("probe");
        Completer<int> failed("unseen failure");
        auto task = settled.task();
        producer = std::thread([settled, failed, &posted, gone = handlesGone.get_future(), this,
                                &destroyedOnMessageThread, &destroyed]() mutable {
            settled.complete(std::make_shared<Probe>(Probe { scheduler, destroyedOnMessageThread, destroyed }));
            failed.fail(std::make_exception_ptr(std::runtime_error("lost")));
            posted.set_value();
            gone.wait();
        });
        posted.get_future().wait();
        ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    }
    // Only the producer's copies are left; they go with its thread.
    handlesGone.set_value();
    producer.join();

    ASSERT_TRUE(runUntil([&] { return destroyed && ! asyncErrors.empty(); }));
    EXPECT_TRUE(destroyedOnMessageThread);
    EXPECT_EQ(asyncErrors[0].where, "task 'unseen failure'");
    EXPECT_TRUE(reportedOnMessageThread);
}

// Where the system refuses a worker thread, the caller (often a click handler
// with nothing to catch) gets a task that fails, not an exception or a wait
// that never ends. The fork keeps the lowered limit away from this process.
TEST_F(WorkerTest, AJobNoWorkerThreadCanTakeFailsItsTaskInsteadOfThrowingOrWaiting)
{
    EXPECT_TRUE(tramelo::testing::passesWithThreadsRefused([this] {
        std::optional<Task<int>> task;
        try
        {
            task.emplace(runOnWorker("decode clip", [] { return 1; }));
        }
        catch (...)
        {
            return false;
        }
        while (! task->isDone() && scheduler.hasPendingTurns())
            scheduler.runPending();
        if (! task->isDone() || task->outcome().succeeded())
            return false;
        try
        {
            std::rethrow_exception(task->outcome().error());
        }
        catch (const std::system_error&)
        {
            return scheduler.jobsInFlight() == 0;
        }
        catch (...)
        {
        }
        return false;
    }));
}
} // namespace
