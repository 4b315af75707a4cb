/*
 * Checks how cancelling a source reaches the tasks and callbacks that hold its tokens. A coroutine
 * is tied to a token by having it among its parameters, and cancellation shows at a wait, where
 * the body is left and the outcome becomes cancelled. Callbacks run before cancel returns, so the
 * later tests use real threads to check how dropping a registration meets a running callback.
 */
#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

#include <atomic>
#include <thread>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using CancellationTest = tramelo::testing::FakeTimeTest;

// The body does not touch the token; being a parameter is enough for the delay to end early when
// it fires.
Task<int> waitThenAnswer(std::chrono::milliseconds wait, CancellationToken token)
{
    co_await delay(wait);
    co_return 42;
}

TEST_F(CancellationTest, ATokenCancelledDuringADelayEndsTheTaskAtOnceWithCancelled)
{
    CancellationSource source;
    const auto task = waitThenAnswer(1h, source.token());
    ASSERT_TRUE(settle());

    source.cancel();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(task.outcome().wasCancelled());
    // The fake clock has not moved, so the one-hour delay was cut short and not run out.
    EXPECT_EQ(scheduler.now(), 0ms);
    // Cancelling is not a fault.
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(CancellationTest, ATokenCancelledDuringAWorkerJobEndsTheTaskOnceTheJobHasEnded)
{
    CancellationSource source;
    std::atomic<bool> release { false };
    std::atomic<bool> jobEnded { false };
    bool resultUsed = false;

    const auto task = [](CancellationToken token, std::atomic<bool>& releaseJob, std::atomic<bool>& ended, bool& used) -> Task<> {
        // The job uses the task's data, so the task must outlive it.
        const int value = co_await runOnWorker("slow job", [&releaseJob, &ended] {
            while (! releaseJob.load())
                std::this_thread::yield();
            ended = true;
            return 1;
        });
        // Not reached here: the cancelled wait leaves the body before value is set.
        used = value == 1;
    }(source.token(), release, jobEnded, resultUsed);

    // The job is held in its loop until release is set, so the task cannot be done yet even though
    // its token has fired.
    source.cancel();
    scheduler.runPending();
    EXPECT_FALSE(task.isDone());

    release = true;
    ASSERT_TRUE(settle());
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(jobEnded);
    EXPECT_TRUE(task.outcome().wasCancelled());
    EXPECT_FALSE(resultUsed);
}

TEST_F(CancellationTest, AlreadyCancelledTokensAndChildTasksStopAtTheNextWait)
{
    CancellationSource source;
    source.cancel();
    std::vector<std::string> reached;

    // Coroutine lambdas take what they use as parameters: captures would die
    // with the lambda object at the end of the statement.
    const auto child = [](CancellationToken token, std::vector<std::string>& log) -> Task<> {
        log.push_back("child before wait");
        co_await yieldToLoop();
        log.push_back("child after wait");
    };
    const auto parent = [](CancellationToken token, std::vector<std::string>& log, auto startChild) -> Task<> {
        // A fired token does not keep the child from starting, so its first line is logged; its
        // wait then ends it, and the parent goes no further than this await.
        co_await startChild(token, log);
        log.push_back("parent after child");
    }(source.token(), reached, child);

    ASSERT_TRUE(settle());
    EXPECT_EQ(reached, (std::vector<std::string> { "child before wait" }));
    EXPECT_TRUE(parent.outcome().wasCancelled());
}

// Member coroutines find their token among the parameters too.
class Exporter
{
public:
    // Both calls below pass a temporary that is gone once their statement ends, so the body must
    // not read token after its first wait.
    Task<int> exportMix(const CancellationToken& token)
    {
        co_await delay(std::chrono::seconds(30));
        co_return ++exports;
    }

private:
    int exports = 0;
};

TEST_F(CancellationTest, AMemberCoroutineStopsWhenItsTokenFires)
{
    Exporter exporter;
    CancellationSource source;
    const auto cancelled = exporter.exportMix(source.token());
    const auto finished = exporter.exportMix(CancellationToken());

    source.cancel();
    ASSERT_TRUE(runUntil([&] { return cancelled.isDone() && finished.isDone(); }));
    EXPECT_TRUE(cancelled.outcome().wasCancelled());
    // The cancelled call never reached the increment, so the finished one takes exports from 0 to
    // 1.
    EXPECT_EQ(finished.outcome().value(), 1);
}

TEST_F(CancellationTest, CallbacksRunOnceAndARegistrationStopsThemWhenDropped)
{
    CancellationSource source;
    int kept = 0;
    int dropped = 0;
    const auto keep = source.token().onCancel([&] { ++kept; });
    source.token().onCancel([&] { ++dropped; }).reset();

    std::thread other([&source] { source.cancel(); });
    other.join();
    source.cancel();

    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_THROW(source.token().throwIfCancelled(), Cancelled);

    int late = 0;
    // The token has already fired, so the callback runs before onCancel returns.
    const auto afterwards = source.token().onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}
TEST_F(CancellationTest, ACallbackDroppedByAnEarlierOneNoLongerRuns)
{
    CancellationSource source;
    int ranLater = 0;
    CancellationToken::Registration later;
    // Callbacks run in the order they were registered, so this one can remove later before its
    // turn.
    const auto first = source.token().onCancel([&] { later.reset(); });
    later = source.token().onCancel([&] { ++ranLater; });

    source.cancel();

    EXPECT_EQ(ranLater, 0);
}

TEST_F(CancellationTest, ARegistrationDroppedOnAnotherThreadWaitsForItsRunningCallback)
{
    // The callback stays busy a while after the drop has begun, so a drop
    // that did not wait would return while it still runs.
    CancellationSource source;
    std::atomic<bool> running { false }, dropping { false }, runningWhenDropped { true };
    auto registration = source.token().onCancel([&] {
        running = true;
        while (! dropping)
            std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
        running = false;
    });

    std::thread canceller([&] { source.cancel(); });
    while (! running)
        std::this_thread::yield();
    // Set before the reset: the callback waits for it and the reset waits for the callback, so the
    // other order would hang.
    dropping = true;
    registration.reset();
    runningWhenDropped = running.load();
    canceller.join();

    EXPECT_FALSE(runningWhenDropped);
}

TEST_F(CancellationTest, ACallbackMayDropItsOwnRegistration)
{
    CancellationSource source;
    int ran = 0;
    CancellationToken::Registration self;
    self = source.token().onCancel([&] {
        ++ran;
        // Runs inside the callback it drops, so this reset must not wait for that callback to end,
        // or it would never return.
        self.reset();
    });

    std::thread canceller([&] { source.cancel(); });
    canceller.join();

    EXPECT_EQ(ran, 1);
}
} // namespace
