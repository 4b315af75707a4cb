/*
 * Checks which code sees a value bound to a ContextKey. A binding lasts as long as the scope
 * object that bind returns, and a task or callback takes along the values in force where it was
 * started or registered. The tests therefore end the scope, or bind in one place only, before they
 * let the waits finish. Worker jobs, plain timer callbacks and tasks started elsewhere must see
 * nothing of it.
 */
#include "embedding/async/async.h"
#include "tests/support/fake_time.h"

#include <string>
#include <vector>

namespace
{
using namespace tramelo::async;
using namespace std::chrono_literals;
using TaskContextTest = tramelo::testing::FakeTimeTest;

const ContextKey<std::string> capture;
const ContextKey<bool> madeByAssistant;

// Reads the value only after a wait of its own, so it must have been handed down to the child and
// restored when the child resumes.
Task<std::string> childSeesCapture()
{
    co_await delay(5ms);
    co_return capture.currentOr("none");
}

// Records what the task sees after each kind of wait.
Task<> recordAcrossWaits(std::vector<std::string>& seen)
{
    seen.push_back("start:" + capture.currentOr("none"));
    co_await delay(10ms);
    seen.push_back("timer:" + capture.currentOr("none"));
    // The job runs on a worker thread, where the task's context does not reach, so it returns its
    // fallback text. The task sees its value again once it resumes.
    co_await runOnWorker("job", [] { return capture.currentOr("none on worker"); }).then([&seen](std::string onWorker) {
        seen.push_back("worker body:" + onWorker);
    });
    seen.push_back("worker:" + capture.currentOr("none"));
    seen.push_back("child:" + co_await childSeesCapture());
    co_await nextFrame();
    seen.push_back("frame:" + capture.currentOr("none"));
}

TEST_F(TaskContextTest, AValueFollowsTheTasksOwnContinuationsAndNothingElse)
{
    std::vector<std::string> seen;
    std::vector<std::string> sibling;
    Task<> task;
    {
        // The task runs as far as its first delay inside this scope. Everything it records after
        // "start" comes when the caller's binding is gone.
        auto scope = capture.bind("undo group 1");
        task = recordAcrossWaits(seen);
    }
    EXPECT_EQ(capture.current(), std::nullopt);

    // Started outside the scope while the first is still waiting.
    const auto other = recordAcrossWaits(sibling);
    std::string inPlainCallback = "not run";
    // Due at the same 10 ms as the first delay of both tasks, so it would notice a context left
    // behind by a task that resumed just before it.
    scheduler.postAfter(10ms, [&] { inPlainCallback = capture.currentOr("none"); });

    // Both tasks must be waiting for the frame, as only one is rendered. A task that got there
    // later would never finish.
    ASSERT_TRUE(runUntil([&] { return frames.waitingCallbacks() == 2; }));
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return task.isDone() && other.isDone(); }));

    EXPECT_EQ(seen, (std::vector<std::string> { "start:undo group 1", "timer:undo group 1", "worker body:none on worker",
                                                "worker:undo group 1", "child:undo group 1", "frame:undo group 1" }));
    EXPECT_EQ(sibling, (std::vector<std::string> { "start:none", "timer:none", "worker body:none on worker", "worker:none",
                                                   "child:none", "frame:none" }));
    EXPECT_EQ(inPlainCallback, "none");
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(TaskContextTest, AValueBoundInsideATaskLastsAcrossItsWaitsAndStaysInsideIt)
{
    std::vector<std::string> seen;
    const auto task = [](std::vector<std::string>& log) -> Task<> {
        {
            auto marked = madeByAssistant.bind(true);
            co_await yieldToLoop();
            log.push_back(madeByAssistant.currentOr(false) ? "marked after wait" : "lost after wait");
            {
                auto unmarked = madeByAssistant.bind(false);
                // The fallback is the opposite of the bound value: false can come only from the
                // inner binding, while a missing one would give true and log "inner lost".
                log.push_back(madeByAssistant.currentOr(true) ? "inner lost" : "inner shadows");
            }
            log.push_back(madeByAssistant.currentOr(false) ? "outer back" : "outer lost");
        }
        co_await yieldToLoop();
        // Asks whether there is a value at all, since a fallback of false would hide a binding
        // left at false.
        log.push_back(madeByAssistant.current().has_value() ? "leaked" : "gone after scope");
    }(seen);

    // The caller resumes with its own (empty) context while the task waits.
    EXPECT_FALSE(madeByAssistant.current().has_value());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(seen, (std::vector<std::string> { "marked after wait", "inner shadows", "outer back", "gone after scope" }));
}

TEST_F(TaskContextTest, CallbacksRunInTheContextThatRegisteredThem)
{
    Completer<int> source;
    std::string inCallback;
    std::string inThen;
    {
        auto scope = capture.bind("registered");
        source.task().onComplete([&](const Outcome<int>&) { inCallback = capture.currentOr("none"); });
        [[maybe_unused]] auto chained = source.task().then([&](int) { inThen = capture.currentOr("none"); });
    }
    // Completed outside the scope, so "registered" can come only from the context kept when the
    // callbacks were added.
    source.complete(1);
    ASSERT_TRUE(settle());

    EXPECT_EQ(inCallback, "registered");
    EXPECT_EQ(inThen, "registered");
}
} // namespace
