#include "embedding/async/async.h"
#include "embedding/async/juce_scheduler.h"
#include "tests/support/message_loop_fixture.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;

// The real scheduler on a real JUCE message loop.
class JuceSchedulerTest : public tramelo::testing::MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        scheduler = std::make_unique<JuceScheduler>();
        previous = Scheduler::install(scheduler.get());
        previousHook = setErrorHook([this](const ErrorReport& report) { errors.push_back(report); });
    }

    void TearDown() override
    {
        setErrorHook(std::move(previousHook));
        Scheduler::install(previous);
        scheduler.reset();
        MessageLoopTest::TearDown();
    }

    std::unique_ptr<JuceScheduler> scheduler;
    std::vector<ErrorReport> errors;

private:
    Scheduler* previous = nullptr;
    ErrorHook previousHook;
};

TEST_F(JuceSchedulerTest, PostedCallsAndTimersRunInOrderAndTheirExceptionsGoToTheHook)
{
    std::vector<std::string> order;
    scheduler->post([&] { order.push_back("posted 1"); });
    scheduler->post([] { throw std::runtime_error("escaped a JUCE callback"); });
    scheduler->post([&] { order.push_back("posted 2"); });
    scheduler->cancelTimer(scheduler->postAfter(1ms, [&] { order.push_back("cancelled timer"); }));
    scheduler->postAfter(2ms, [&] { order.push_back("timer"); });

    ASSERT_TRUE(pumpUntil([&] { return order.size() == 3; }));
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(order, (std::vector<std::string> { "posted 1", "posted 2", "timer" }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "escaped a JUCE callback");
}

// Delayed turns ring in the order of their times, whatever the order they
// were started in, and one that starts another at once does not run it in
// the same ring.
TEST_F(JuceSchedulerTest, DelayedTurnsRunInTheOrderOfTheirTimes)
{
    std::vector<std::string> order;
    scheduler->postAfter(30ms, [&] { order.push_back("30 ms"); });
    scheduler->postAfter(10ms, [&] {
        order.push_back("10 ms");
        scheduler->postAfter(0ms, [&] { order.push_back("started by 10 ms"); });
    });
    const auto cancelled = scheduler->postAfter(5ms, [&] { order.push_back("cancelled"); });
    scheduler->postAfter(20ms, [&] { order.push_back("20 ms"); });
    scheduler->postAfter(10ms, [&] { order.push_back("10 ms, started later"); });
    scheduler->cancelTimer(cancelled);
    // Longer than any wait: it stays pending without disturbing the others.
    const auto never = scheduler->postAfter(std::chrono::milliseconds::max(), [&] { order.push_back("never"); });

    ASSERT_TRUE(pumpUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<std::string> { "10 ms", "10 ms, started later", "started by 10 ms", "20 ms", "30 ms" }));
    scheduler->cancelTimer(never);
}

// What a worker posted while the loop was busy runs before a delayed turn
// that came due after it, whichever descriptor the loop looks at first (the
// process scheduler's is older than each test's message queue): a job that
// ended before its time-out is not reported as timed out.
TEST(JuceSchedulerLoopsTest, WhatAWorkerPostedBeforeADelayedTurnCameDueRunsFirst)
{
    JuceScheduler scheduler;
    const juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::string> order;
    scheduler.postAfter(1ms, [&] {
        scheduler.postAfter(4ms, [&] { order.push_back("delayed"); });
        std::thread worker([&] { scheduler.post([&] { order.push_back("posted by a worker"); }); });
        worker.join();
        // Busy past the delayed turn's time: both are ready at the loop's next look.
        std::this_thread::sleep_for(10ms);
    });
    ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string> { "posted by a worker", "delayed" }));
}

// The scheduler outlives a message loop (as the process scheduler outlives
// each test's): a loop made after the first went still rings its turns, and
// a turn left pending in the loop that went never runs. A turn started while
// there was no loop at all never runs either (as a post then is dropped), and
// holds back none of a later loop's turns.
TEST(JuceSchedulerLoopsTest, ALaterMessageLoopStillRingsTheDelayedTurns)
{
    JuceScheduler scheduler;
    bool leftOver = false;
    bool startedWithoutALoop = false;
    scheduler.postAfter(1ms, [&] { startedWithoutALoop = true; });
    for (int loop = 0; loop < 2; ++loop)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        bool rang = false;
        scheduler.postAfter(1ms, [&] { rang = true; });
        EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return rang; })) << "loop " << loop;
        if (loop == 0)
            scheduler.postAfter(1ms, [&] { leftOver = true; });
    }
    EXPECT_FALSE(leftOver) << "a turn of the first loop ran in the second";
    EXPECT_FALSE(startedWithoutALoop) << "a turn started with no loop ran in a later one";
}

TEST_F(JuceSchedulerTest, ATaskResumesOnTheMessageThreadAfterAWorkerJobAndATimer)
{
    std::vector<std::string> log;
    const auto task = [](std::vector<std::string>& entries) -> Task<> {
        const bool onWorker = co_await runOnWorker("probe", [] { return ! juce::MessageManager::existsAndIsCurrentThread(); });
        entries.push_back(onWorker ? "job on worker" : "job on message thread");
        co_await delay(1ms);
        entries.push_back(juce::MessageManager::existsAndIsCurrentThread() ? "resumed on message thread" : "resumed elsewhere");
    }(log);

    ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
    EXPECT_EQ(log, (std::vector<std::string> { "job on worker", "resumed on message thread" }));
}

// A quit waits while the scheduler has work in flight: once the loop stops, a
// job's completion posted from its worker could only be dropped there, and
// the frame waiting for it with it.
TEST_F(JuceSchedulerTest, AJobIsWorkInFlightUntilTheTurnItPostsHasRun)
{
    std::promise<void> release;
    const auto task = [](std::shared_future<void> released) -> Task<> {
        co_await runOnWorker("held", [released] { released.wait(); });
    }(release.get_future().share());
    EXPECT_TRUE(scheduler->hasWorkInFlight()) << "the job's completion is still to come";

    release.set_value();
    ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
    EXPECT_FALSE(scheduler->hasWorkInFlight());
}

// A turn dropped unrun with its loop (a test's message manager going with
// messages pending) is no longer work in flight: a later loop would
// otherwise wait on it for ever.
TEST(JuceSchedulerLoopsTest, ATurnDroppedWithItsLoopIsNoLongerWorkInFlight)
{
    JuceScheduler scheduler;
    bool ran = false;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        scheduler.post([&] { ran = true; });
        EXPECT_TRUE(scheduler.hasWorkInFlight());
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    EXPECT_FALSE(ran);
    EXPECT_FALSE(scheduler.hasWorkInFlight());
}

TEST_F(JuceSchedulerTest, PostsFromADestroyedSchedulerAreDroppedSafely)
{
    bool ran = false;
    scheduler->post([&] { ran = true; });
    Scheduler::install(nullptr);
    scheduler.reset();
    ASSERT_TRUE(pumpPending());
    EXPECT_FALSE(ran);
}
} // namespace
