#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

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
} // namespace
