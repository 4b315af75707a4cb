/*
 * Checks how the fake scheduler orders timers and posted turns and how its clock moves. advance
 * covers a fixed span, while runUntil moves on until a condition holds or its limit of fake time
 * is used up. Neither sleeps through the delays, so hours can pass at once. Background jobs do run
 * on other threads, so waitForWork is the one call here that is measured against a real clock.
 */
#include "embedding/async/fake_scheduler.h"
#include "embedding/async/waits.h"
#include "tests/support/fake_time.h"

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using FakeSchedulerTest = tramelo::testing::FakeTimeTest;

TEST_F(FakeSchedulerTest, TimersFireInDueOrderWithTiesInTheOrderSetAndAtTheirOwnTime)
{
    struct Case
    {
        std::string name;
        std::chrono::milliseconds delay;
    };
    // Listed out of due order on purpose. "b1" and "b2" share 20 ms to settle the tie, and "late"
    // is due 1 ms after the advance ends.
    const std::vector<Case> cases { { "c", 30ms }, { "a", 10ms }, { "b1", 20ms }, { "b2", 20ms }, { "late", 101ms } };

    std::vector<std::string> fired;
    for (const auto& timer : cases)
        scheduler.postAfter(timer.delay, [&, timer] {
            // Inside a callback the clock shows that timer's own due time, so "b1" records 20 and
            // not the 100 that advance is heading for.
            fired.push_back(timer.name + "@" + std::to_string(scheduler.now().count()));
        });

    scheduler.advance(100ms);
    EXPECT_EQ(fired, (std::vector<std::string> { "a@10", "b1@20", "b2@20", "c@30" }));
    EXPECT_EQ(scheduler.now(), 100ms);
    // The clock goes on to 100 ms although the last timer fired at 30, and the timer due at 101
    // stays set.
    EXPECT_EQ(scheduler.nextTimerDue(), std::optional(101ms));
}

TEST_F(FakeSchedulerTest, WorkATimerStartsRunsBeforeTheNextTimerAndNewTimersJoinTheSameAdvance)
{
    std::vector<std::string> order;
    scheduler.postAfter(10ms, [&] {
        order.push_back("first timer");
        scheduler.post([&] { order.push_back("posted by first"); });
        // The clock reads 10 ms here, so this is due at 10 + 5 = 15 and comes before the second
        // timer at 20.
        scheduler.postAfter(5ms, [&] { order.push_back("set by first, due at 15"); });
    });
    scheduler.postAfter(20ms, [&] { order.push_back("second timer"); });
    scheduler.cancelTimer(scheduler.postAfter(15ms, [&] { order.push_back("cancelled"); }));

    scheduler.advance(60ms);
    EXPECT_EQ(order, (std::vector<std::string> { "first timer", "posted by first", "set by first, due at 15", "second timer" }));
}

TEST_F(FakeSchedulerTest, LongWaitsPassWithoutRealWaiting)
{
    const auto realStart = juce::Time::getMillisecondCounter();
    // The closure is a temporary that is gone after this statement, while the coroutine still
    // waits. That works only because it captures nothing.
    const auto task = []() -> Task<> {
        co_await delay(std::chrono::hours(1));
        co_await delay(std::chrono::hours(1));
    }();

    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(scheduler.now(), std::chrono::hours(2));
    // Generous bound: only proves no hour was slept.
    EXPECT_LT(juce::Time::getMillisecondCounter() - realStart, 60000u);
}

TEST_F(FakeSchedulerTest, RunUntilStopsAtTheFakeLimit)
{
    const auto task = delay(10s);
    EXPECT_FALSE(runUntil([&] { return task.isDone(); }, 5s));
    EXPECT_EQ(scheduler.now(), 5s);
    // The limit counts from the start of each call: another 5 s from 5 s reaches 10 s, just when
    // the delay ends.
    EXPECT_TRUE(runUntil([&] { return task.isDone(); }, 5s));
    EXPECT_EQ(scheduler.now(), 10s);
}

TEST_F(FakeSchedulerTest, WaitForWorkWakesForATurnOrAnEndedJobEvenOneThatCameFirst)
{
    struct Case
    {
        std::string name;
        std::function<void(std::shared_future<void> release)> start;
        bool wakes;
    };
    const std::vector<Case> cases {
        { "nothing happens", [](auto) {}, false },
        { "a running job posts a turn",
          [&](auto release) {
              scheduler.runInBackground("post", [&, release] {
                  scheduler.post([] {});
                  // Keeps the job running until the test releases it, so only the posted turn can
                  // cause the wake-up, not the job's end.
                  release.wait();
              });
          },
          true },
        { "a job ends", [&](auto) { scheduler.runInBackground("end", [] {}); }, true },
        { "a job ended before the wait",
          [&](auto) {
              scheduler.runInBackground("end first", [] {});
              // Makes sure that the job has ended before waitForWork is called, so its end must be
              // remembered and not just signalled.
              while (scheduler.jobsInFlight() > 0)
                  std::this_thread::yield();
          },
          true },
    };
    for (const auto& each : cases)
    {
        ASSERT_TRUE(settle()) << each.name;
        scheduler.waitForWork(0ms); // what came before this case is seen
        std::promise<void> release;
        each.start(release.get_future().share());
        // A case that wakes gets a long limit so that a slow machine does not fail it. One that
        // does not must sit out the whole limit, so that is short.
        const auto limit = each.wakes ? 60s : 10ms;
        const auto realStart = std::chrono::steady_clock::now();
        EXPECT_EQ(scheduler.waitForWork(limit), each.wakes) << each.name;
        const auto waited = std::chrono::steady_clock::now() - realStart;
        release.set_value();
        if (each.wakes)
        {
            // Woken by the event, not by the limit.
            EXPECT_LT(waited, limit / 2) << each.name;
            EXPECT_TRUE(scheduler.hasPendingTurns() || scheduler.jobsInFlight() == 0) << each.name;
        }
    }
}
} // namespace
