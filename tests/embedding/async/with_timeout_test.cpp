#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using WithTimeoutTest = tramelo::testing::FakeTimeTest;

TEST_F(WithTimeoutTest, TheLimitFailsTheWaitAndALateResultIsDropped)
{
    Completer<int> reply("reply");
    const auto waited = withTimeout(reply.task(), 250ms);

    ASSERT_TRUE(runUntil([&] { return waited.isDone(); }));
    EXPECT_EQ(scheduler.now(), 250ms);
    try
    {
        waited.outcome().rethrowIfFailed();
        FAIL() << "expected a time-out";
    }
    catch (const TimeoutError& e)
    {
        EXPECT_EQ(e.limit, 250ms);
    }

    reply.complete(1);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(waited.outcome().succeeded());
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(WithTimeoutTest, AResultInTimeWinsAndItsTimerIsGone)
{
    const auto answer = [](std::chrono::milliseconds wait) -> Task<int> {
        co_await delay(wait);
        co_return 7;
    };
    const auto waited = withTimeout(answer(100ms), 250ms);
    const auto failed = withTimeout(Task<int>::failed(std::make_exception_ptr(std::runtime_error("refused"))), 250ms);

    ASSERT_TRUE(runUntil([&] { return waited.isDone() && failed.isDone(); }));
    EXPECT_EQ(waited.outcome().value(), 7);
    EXPECT_THROW(failed.outcome().rethrowIfFailed(), std::runtime_error);
    EXPECT_EQ(scheduler.nextTimerDue(), std::nullopt);
}

TEST_F(WithTimeoutTest, ACancelledAwaiterStopsWaitingBeforeTheLimit)
{
    CancellationSource source;
    Completer<int> never;
    const auto task = [](Task<int> reply, CancellationToken token) -> Task<int> {
        co_return co_await withTimeout(reply, 1h);
    }(never.task(), source.token());

    ASSERT_TRUE(settle());
    source.cancel();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(task.outcome().wasCancelled());
    EXPECT_EQ(scheduler.now(), 0ms);
}
// A result in time resumes the timed awaiter in the turn a plain awaiter of
// the same task resumes in: no turn of the wait's own comes between, so what
// the settling turn posts after the result runs after both.
TEST_F(WithTimeoutTest, AResultInTimeResumesTheAwaiterInTheTurnAPlainWaitWould)
{
    std::vector<std::string> order;
    Completer<int> reply("reply");
    const auto awaitPlainly = [](Task<int> answer, std::vector<std::string>& log) -> Task<> {
        log.push_back("plain " + std::to_string(co_await answer));
    };
    const auto awaitWithALimit = [](Task<int> answer, std::vector<std::string>& log) -> Task<> {
        log.push_back("timed " + std::to_string(co_await withTimeout(answer, 1h)));
    };
    const auto timed = awaitWithALimit(reply.task(), order);
    const auto plain = awaitPlainly(reply.task(), order);
    ASSERT_TRUE(settle());

    reply.complete(3);
    scheduler.post([&] { order.push_back("posted after the result"); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(order, (std::vector<std::string> { "plain 3", "timed 3", "posted after the result" }));
    EXPECT_EQ(scheduler.nextTimerDue(), std::nullopt);

    // Already settled: the wait takes the one turn any await of a finished task takes.
    order.clear();
    const auto again = awaitWithALimit(Task<int>::completed(4), order);
    scheduler.post([&] { order.push_back("posted after the wait began"); });
    ASSERT_TRUE(settle());
    EXPECT_EQ(order, (std::vector<std::string> { "timed 4", "posted after the wait began" }));
}

// A task whose producer goes unsettled fails the timed wait at once, as it
// fails a plain one, instead of holding it until the limit.
TEST_F(WithTimeoutTest, AnAbandonedTaskFailsTheWaitBeforeTheLimit)
{
    std::optional<Completer<int>> reply(std::in_place, "reply");
    const auto waited = withTimeout(reply->task(), 1h);
    ASSERT_TRUE(settle());
    reply.reset();

    ASSERT_TRUE(settle());
    ASSERT_TRUE(waited.isDone());
    EXPECT_THROW(waited.outcome().rethrowIfFailed(), AbandonedError);
    EXPECT_EQ(scheduler.now(), 0ms);
    EXPECT_EQ(scheduler.nextTimerDue(), std::nullopt);
}
// The scheduler that started the limit's timer may be gone when the task
// settles (a late reply dropped at shutdown): the wait still settles, and
// nothing touches the scheduler that went.
TEST_F(WithTimeoutTest, AResultArrivingAfterTheTimersSchedulerWentStillSettlesTheWait)
{
    Completer<int> reply("reply");
    Task<int> waited;
    {
        FakeScheduler gone;
        auto* const previous = Scheduler::install(&gone);
        waited = withTimeout(reply.task(), 1h);
        Scheduler::install(previous);
    }
    reply.complete(5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(waited.outcome().value(), 5);
}
} // namespace
