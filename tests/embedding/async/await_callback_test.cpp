/*
 * Drives awaitCallback through a callback API that stores the function it is given, so each test
 * decides when the answer comes, or drops it. The tasks move on while settle runs the loop, and
 * their outcomes are read after that.
 */
#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

#include <functional>

namespace
{
using namespace tramelo::async;
using AwaitCallbackTest = tramelo::testing::FakeTimeTest;

// A callback-style API as older code has them.
struct LegacyApi
{
    std::function<void(int)> pending;
    void fetch(std::function<void(int)> done) { pending = std::move(done); }
};

TEST_F(AwaitCallbackTest, TheTaskSettlesWhenTheApiCallsBack)
{
    LegacyApi api;
    // Takes the api as a parameter: a capture would die with the lambda object at the end of this
    // statement, while the task still waits.
    const auto task = [](LegacyApi& source) -> Task<int> {
        co_return 1 + co_await awaitCallback<int>([&source](Completer<int> done) {
            source.fetch([done](int value) { done.complete(value); });
        });
    }(api);

    ASSERT_TRUE(settle());
    EXPECT_FALSE(task.isDone());
    api.pending(41);
    ASSERT_TRUE(settle());
    EXPECT_EQ(task.outcome().value(), 42);
}

TEST_F(AwaitCallbackTest, AThrowingStartFailsTheTaskAndADroppedCallbackAbandonsIt)
{
    LegacyApi api;
    const auto thrown = awaitCallback<int>([](Completer<int>) { throw std::runtime_error("busy"); });
    const auto dropped = awaitCallback<int>([&api](Completer<int> done) {
        api.fetch([done](int value) { done.complete(value); });
    }, "fetch");
    // Destroys the stored function and the Completer copy inside it, so no one is left to complete
    // the task.
    api.pending = nullptr;

    ASSERT_TRUE(settle());
    EXPECT_THROW(thrown.outcome().rethrowIfFailed(), std::runtime_error);
    EXPECT_THROW(dropped.outcome().rethrowIfFailed(), AbandonedError);
}

TEST_F(AwaitCallbackTest, ACancelledTaskStillWaitsForTheCallBack)
{
    CancellationSource source;
    LegacyApi api;
    const auto task = [](LegacyApi& legacy, CancellationToken token) -> Task<int> {
        co_return co_await awaitCallback<int>([&legacy](Completer<int> done) {
            legacy.fetch([done](int value) { done.complete(value); });
        });
    }(api, source.token());

    source.cancel();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(task.isDone());

    api.pending(1);
    ASSERT_TRUE(settle());
    // The 1 that came back is discarded, as the token had already fired.
    EXPECT_TRUE(task.outcome().wasCancelled());
}
} // namespace
