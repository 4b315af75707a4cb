/*
 * Checks whenAll for both of its forms, a vector of tasks of one type and a list of differently
 * typed ones. Tasks finish at chosen fake times, so order of completion and order of arguments can
 * be set against each other.
 */
#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

#include <stdexcept>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using WhenAllTest = tramelo::testing::FakeTimeTest;

Task<int> valueAfter(int value, std::chrono::milliseconds wait)
{
    co_await delay(wait);
    co_return value;
}

Task<int> failAfter(std::string message, std::chrono::milliseconds wait)
{
    co_await delay(wait);
    throw std::runtime_error(message);
}

TEST_F(WhenAllTest, ValuesComeInArgumentOrderWhateverOrderTheyFinishIn)
{
    // All three are in flight at once: the whole wait is the longest one.
    const auto all = whenAll(std::vector<Task<int>> { valueAfter(1, 30ms), valueAfter(2, 10ms), valueAfter(3, 20ms) });
    const auto mixed = whenAll(valueAfter(4, 5ms), Task<std::string>::completed("five"));

    ASSERT_TRUE(runUntil([&] { return all.isDone() && mixed.isDone(); }));
    EXPECT_EQ(all.outcome().value(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(scheduler.now(), 30ms);
    EXPECT_EQ(mixed.outcome().value(), std::make_tuple(4, std::string("five")));
}

TEST_F(WhenAllTest, AFailureWaitsForTheRestAndTheFirstInOrderWins)
{
    bool slowFinished = false;
    auto slow = valueAfter(1, 50ms).then([&](int) { slowFinished = true; });
    // then with an empty callback turns a Task<int> into a Task<>, so that the failing tasks fit
    // in one vector with slow.
    const auto all = whenAll(std::vector<Task<>> { failAfter("second", 5ms).then([](int) {}), slow,
                                                   failAfter("third", 1ms).then([](int) {}) });
    const auto mixed = whenAll(valueAfter(1, 1ms), failAfter("typed", 2ms));

    ASSERT_TRUE(runUntil([&] { return all.isDone() && mixed.isDone(); }));
    EXPECT_TRUE(slowFinished);
    try
    {
        all.outcome().rethrowIfFailed();
        FAIL() << "expected a failure";
    }
    catch (const std::runtime_error& e)
    {
        // Position decides, not time: "third" fails at 1 ms and "second" at 5 ms, but "second" is
        // the first failure in the vector.
        EXPECT_STREQ(e.what(), "second");
    }
    EXPECT_THROW(mixed.outcome().rethrowIfFailed(), std::runtime_error);
    // The other failures were handled by whenAll, not left for the error hook.
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(WhenAllTest, NothingToWaitForFinishesEmpty)
{
    const auto none = whenAll(std::vector<Task<int>> {});
    // With no task to finish last, the result must still settle rather than stay pending.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(none.outcome().value().empty());
}
} // namespace
