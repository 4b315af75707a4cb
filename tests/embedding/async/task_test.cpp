/*
 * Runs coroutine tasks on a fake scheduler and checks when their bodies run, who resumes them and
 * where their failures end up. A test typically settles a Completer or lets a coroutine finish,
 * drives the loop with settle() or runUntil(), and then reads outcome(). Nothing settled reaches a
 * waiter until the loop turns, so expectations placed before settle() describe the state before
 * delivery. The fixture supplies the scheduler and asyncErrors, where failures that nobody handled
 * are collected.
 */
#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/task.h"
#include "embedding/async/waits.h"
#include "tests/support/fake_time.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using TaskTest = tramelo::testing::FakeTimeTest;

// The task and the name are taken by value so that the suspended frame owns them. The log is a
// reference and has to outlive the frame.
Task<int> awaitAndRecord(Task<int> source, std::vector<std::string>& log, std::string name)
{
    log.push_back(name + " started");
    const int value = co_await source;
    log.push_back(name + " resumed with " + std::to_string(value));
    co_return value;
}

TEST_F(TaskTest, BodyRunsAtOnceAndContinuationsRunLaterInTheOrderCompleted)
{
    std::vector<std::string> log;
    Completer<int> first;
    Completer<int> second;

    auto a = awaitAndRecord(first.task(), log, "a");
    auto b = awaitAndRecord(second.task(), log, "b");
    second.task().onComplete([&](const Outcome<int>& outcome) { log.push_back("callback " + std::to_string(outcome.value())); });
    // The loop has not turned yet, so both bodies ran up to their co_await inside the calls that
    // created them.
    EXPECT_EQ(log, (std::vector<std::string> { "a started", "b started" }));

    // Settling never runs a waiter inside the settling call.
    second.complete(2);
    // Settled in the reverse of the order in which they were awaited, so the log can tell
    // completion order from waiting order. Both waiters of the second completer run before a does.
    first.complete(1);
    EXPECT_EQ(log.size(), 2u);
    EXPECT_FALSE(b.isDone());

    ASSERT_TRUE(settle());
    EXPECT_EQ(log, (std::vector<std::string> { "a started", "b started", "b resumed with 2", "callback 2", "a resumed with 1" }));
    EXPECT_EQ(a.outcome().value(), 1);
    EXPECT_TRUE(scheduler.isMessageThread());
}

TEST_F(TaskTest, AFinishedTaskKeepsItsOutcomeForEveryLaterReader)
{
    // The closure is destroyed at the end of this statement while its coroutine is still
    // suspended. It must therefore capture nothing: captures live in the closure, whereas
    // parameters are copied into the frame.
    const auto task = []() -> Task<std::string> {
        co_await yieldToLoop();
        co_return "kept";
    }();
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));

    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i)
        task.onComplete([&](const Outcome<std::string>& outcome) { seen.push_back(outcome.value()); });
    const auto reader = [](Task<std::string> source) -> Task<std::string> { co_return co_await source + "!"; }(task);
    ASSERT_TRUE(settle());

    EXPECT_EQ(seen, (std::vector<std::string> { "kept", "kept" }));
    EXPECT_EQ(reader.outcome().value(), "kept!");
    // Two callbacks and one awaiter have read the value by now, so none of them may have moved the
    // string out of the task.
    EXPECT_EQ(task.outcome().value(), "kept");
}

TEST_F(TaskTest, ThenChainsValuesAndTasksAndPassesFailuresOn)
{
    Completer<int> source;
    const auto doubled = source.task().then([](int value) { return value * 2; });
    // A callback that returns a task is unwrapped: the result is a Task<std::string>, not a task
    // of a task. Here 21 becomes 42 and then "got 42", one loop turn later.
    const auto described = doubled.then([](int value) -> Task<std::string> {
        co_await yieldToLoop();
        co_return "got " + std::to_string(value);
    });
    const auto failed = Task<int>::failed(std::make_exception_ptr(std::runtime_error("no data")));
    bool skipped = true;
    // The callback is skipped when the source failed, and the source's exception becomes the
    // outcome of the new task.
    const auto passedOn = failed.then([&skipped](int) { skipped = false; });

    source.complete(21);
    ASSERT_TRUE(settle());

    EXPECT_EQ(described.outcome().value(), "got 42");
    EXPECT_TRUE(skipped);
    EXPECT_THROW(passedOn.outcome().rethrowIfFailed(), std::runtime_error);
    EXPECT_TRUE(asyncErrors.empty());
}

// A failure is handed back to look at later; a cancellation goes on up.
TEST_F(TaskTest, FailureOfHandsBackAFailureAndLetsACancellationThrough)
{
    const auto succeeded = failureOf(Task<int>::completed(1));
    const auto failed = failureOf(Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full"))));
    const auto cancelled = failureOf(Task<>::failed(std::make_exception_ptr(Cancelled())));
    ASSERT_TRUE(settle());

    // In the first two cases failureOf itself succeeds and carries the exception as a value, which
    // is null when nothing failed.
    EXPECT_EQ(succeeded.outcome().value().error, nullptr);
    ASSERT_NE(failed.outcome().value().error, nullptr);
    EXPECT_EQ(describeError(failed.outcome().value().error), "disk full");
    EXPECT_THROW(cancelled.outcome().rethrowIfFailed(), Cancelled);
}

TEST_F(TaskTest, UnhandledFailuresReachTheErrorHookOnceAndHandledOnesDoNot)
{
    {
        // Thrown before the first wait: still the task's failure, never the caller's.
        [[maybe_unused]] auto early = []() -> Task<> { throw std::runtime_error("early"); co_return; }();
        [[maybe_unused]] auto late = []() -> Task<int> {
            co_await yieldToLoop();
            throw std::runtime_error("late");
        }();
        [[maybe_unused]] auto inThen = Task<int>::completed(1).then([](int) -> int { throw std::runtime_error("in then"); });
        Task<>::completed().onComplete([](const Outcome<void>&) { throw std::runtime_error("in callback"); });

        // The co_return after the throw is unreachable but makes this lambda a coroutine. Without
        // it the lambda would be a plain function and the exception would leave through the call.
        auto handled = []() -> Task<> { throw std::runtime_error("handled"); co_return; }();
        auto awaitedFailure = []() -> Task<int> { throw std::runtime_error("awaited"); co_return 0; }();
        // Awaiting the failed task hands its exception to this coroutine, so "awaited" is missing
        // from the reports even though the catch block is empty.
        [[maybe_unused]] auto catcher = [](Task<int> failing) -> Task<> {
            try
            {
                co_await failing;
            }
            catch (const std::runtime_error&)
            {
            }
        }(awaitedFailure);
        ASSERT_TRUE(settle());
        // Looking at the outcome is all that marks this failure as handled.
        EXPECT_FALSE(handled.outcome().succeeded());
    }
    // The handles went with the scope above, so this gives reports caused by dropping them a
    // chance to arrive.
    ASSERT_TRUE(settle());

    std::vector<std::string> messages;
    for (const auto& report : asyncErrors)
        messages.push_back(report.message);
    // Sorted because the test fixes which failures are reported and how often, not their order.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string> { "early", "in callback", "in then", "late" }));
}

// A detached task is waited for by nobody: its end costs the loop no turn
// (pollers detach one every few milliseconds), and its failure is its own.
TEST_F(TaskTest, ADetachedTaskSpendsNoTurnOnItsEndAndItsFailureCountsAsHandled)
{
    runDetached(Task<int>::completed(1));
    EXPECT_FALSE(scheduler.hasPendingTurns());

    const Completer<int> source;
    bool resumed = false;
    runDetached([](Task<int> awaited, bool& after) -> Task<> {
        co_await awaited;
        after = true;
        throw std::runtime_error("detached");
    }(source.task(), resumed));
    source.complete(2);
    ASSERT_TRUE(scheduler.hasPendingTurns());
    // This run resumes the body, which sets the flag and throws. Nothing may be queued afterwards,
    // neither for the task's end nor for its failure.
    scheduler.runPending();
    EXPECT_TRUE(resumed);
    EXPECT_FALSE(scheduler.hasPendingTurns());
    runDetached(Task<>::failed(std::make_exception_ptr(std::runtime_error("failed at once"))));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(TaskTest, AnEmptyTaskFailsItsAwaiterAndAFinishedOneReportsNotDoneBefore)
{
    const auto awaiter = []() -> Task<> { co_await Task<> {}; }();
    // Read without turning the loop: awaiting an empty task fails the awaiter at once, inside the
    // call that created it.
    EXPECT_THROW(awaiter.outcome().rethrowIfFailed(), std::logic_error);

    Completer<int> pending;
    EXPECT_THROW(pending.task().outcome(), std::logic_error);
}

TEST_F(TaskTest, ACompleterDroppedUnsettledFailsItsWaitersWithAbandoned)
{
    Task<int> waiter;
    {
        Completer<int> dropped("lookup");
        // The waiter holds only the task side. That does not keep the producer alive, so the end
        // of this scope leaves nobody who could settle the wait.
        waiter = [](Task<int> source) -> Task<int> { co_return co_await source; }(dropped.task());
    }
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waiter.isDone());
    EXPECT_THROW(waiter.outcome().rethrowIfFailed(), AbandonedError);
}

TEST_F(TaskTest, ACompleterLastDroppedOnAWorkerFailsItsWaitersOnTheMessageThread)
{
    Completer<int> completer("lookup");
    bool onMessageThread = false;
    auto waiter = [](Task<int> source) -> Task<int> { co_return co_await source; }(completer.task());
    waiter.onComplete([&](const Outcome<int>&) { onMessageThread = scheduler.isMessageThread(); });

    // The producer is moved into the closure and from there into a local that dies at the end of
    // the thread body, so the drop happens on the worker.
    std::thread worker([last = std::move(completer)]() mutable { const auto gone = std::move(last); });
    worker.join();
    ASSERT_TRUE(settle());

    ASSERT_TRUE(waiter.isDone());
    EXPECT_TRUE(onMessageThread);
    EXPECT_THROW(waiter.outcome().rethrowIfFailed(), AbandonedError);
}

TEST_F(TaskTest, ASharedWaiterResumesEveryAwaiterAndTheFirstSettlementWins)
{
    Completer<std::string> ready;
    std::vector<Task<std::string>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back([](Task<std::string> signal, int index) -> Task<std::string> {
            // co_await binds tighter than +, so the index is appended to the awaited string: the
            // last waiter returns "ready 2".
            co_return co_await signal + std::to_string(index);
        }(ready.task(), i));

    ready.complete("ready ");
    // Settling again is ignored quietly, whether with a value or a failure, and does not throw.
    ready.complete("ignored ");
    ready.fail(std::make_exception_ptr(std::runtime_error("ignored too")));
    ASSERT_TRUE(settle());

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(waiters[static_cast<size_t>(i)].outcome().value(), "ready " + std::to_string(i));
    EXPECT_TRUE(ready.isSettled());
}

TEST_F(TaskTest, SettlingFromAWorkerThreadResumesOnTheMessageThread)
{
    Completer<int> fromWorker;
    bool onMessageThread = false;
    fromWorker.task().onComplete([&](const Outcome<int>&) { onMessageThread = scheduler.isMessageThread(); });

    // The copied completer settles the same task as the original, which is why the result can be
    // read through fromWorker below.
    std::thread worker([fromWorker] { fromWorker.complete(7); });
    worker.join();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(onMessageThread);
    EXPECT_EQ(fromWorker.task().outcome().value(), 7);
}

// Counts how many of its copies are alive, so a frame freed (or kept) shows.
struct FrameLocal
{
    explicit FrameLocal(int& aliveCount) : alive(&aliveCount) { ++*alive; }
    // Copies count as well, so the total stays balanced with the destructor.
    FrameLocal(const FrameLocal& other) : alive(other.alive) { ++*alive; }
    FrameLocal& operator=(const FrameLocal&) = delete;
    ~FrameLocal() { --*alive; }
    int* alive;
};

TEST_F(TaskTest, AWaitNobodyCanEndAnyMoreFreesItsFrames)
{
    int alive = 0;
    const auto waitsAnHour = [](int& count) -> Task<int> {
        const FrameLocal local(count);
        co_await delay(std::chrono::hours(1));
        co_return 1;
    };
    const auto awaitsIt = [](Task<int> inner, int& count) -> Task<int> {
        const FrameLocal local(count);
        co_return co_await inner + 1;
    };

    // One chain whose tasks the test holds, one nobody holds.
    auto held = waitsAnHour(alive);
    auto waiter = awaitsIt(held, alive);
    (void) awaitsIt(waitsAnHour(alive), alive);
    ASSERT_TRUE(settle());
    // Two chains of two suspended frames give 2 x 2 = 4. The chain without a holder is still alive
    // because its timer can still end it.
    EXPECT_EQ(alive, 4);

    // The timer that could end the waits is dropped, as when the loop ends.
    scheduler.discardPendingWork();
    // The test still holds both tasks of the first chain, yet their frames are gone: a handle
    // keeps the outcome reachable, not the coroutine.
    EXPECT_EQ(alive, 0);
    // A task that was awaited fails rather than stays pending for ever.
    ASSERT_TRUE(held.isDone());
    EXPECT_THROW(held.outcome().rethrowIfFailed(), AbandonedError);
}

TEST_F(TaskTest, ACancelledWaitResumesOnceAndALateSettlementTouchesNothing)
{
    int alive = 0;
    Completer<int> late;
    CancellationSource source;
    // The body never uses the token. Passing it as a parameter is enough to make the wait on the
    // signal cancellable through the source.
    auto task = [](Task<int> signal, int& count, CancellationToken) -> Task<int> {
        const FrameLocal local(count);
        co_return co_await signal;
    }(late.task(), alive, source.token());
    source.cancel();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(task.isDone());
    EXPECT_TRUE(isCancellation(task.outcome().error()));
    EXPECT_EQ(alive, 0);

    // The completer outlives the frame that waited on it, so settling it now must find no waiter
    // left to resume.
    late.complete(3);
    EXPECT_TRUE(settle());
}

} // namespace
