#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

#include <atomic>
#include <thread>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using CancellationTest = tramelo::testing::FakeTimeTest;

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
        used = value == 1;
    }(source.token(), release, jobEnded, resultUsed);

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
    const auto afterwards = source.token().onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}
} // namespace
