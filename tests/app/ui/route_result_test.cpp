/*
 * Awaits a route's answer from a coroutine, once completed later with a value and once already
 * completed without one.
 */
#include "app/ui/route_result.h"

#include "tests/support/fake_time.h"

namespace
{
using namespace tramelo;
using RouteResultTest = tramelo::testing::FakeTimeTest;

TEST_F(RouteResultTest, ARouteAnswerCanBeAwaited)
{
    ui::RouteResult<bool> answer;
    // The answer is a parameter, not a capture: the coroutine's frame keeps its own copy after the
    // temporary lambda is gone.
    const auto task = [](ui::RouteResult<bool> result) -> async::Task<int> {
        const auto confirmed = co_await result.task();
        co_return confirmed.value_or(false) ? 1 : 0;
    }(answer);

    ASSERT_TRUE(settle());
    EXPECT_FALSE(task.isDone());
    answer.complete(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(task.outcome().value(), 1);
}

TEST_F(RouteResultTest, ADismissedRouteAwaitsAsNone)
{
    const auto task = ui::RouteResult<int>::completed(std::nullopt).task();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(task.outcome().value().has_value());
}

} // namespace
