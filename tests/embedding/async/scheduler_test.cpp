/*
 * Fixes the order in which posted turns, end-of-turn hooks and after-frame callbacks run, and
 * shows that an exception from one of them is reported without stopping the rest. Turns run when
 * the test calls runPending or settle, frame callbacks only after renderFrame. The last test swaps
 * out the fixture's error hook to see what the default one writes.
 */
#include "embedding/async/async.h"
#include "embedding/debug_output.h"
#include "tests/support/fake_time.h"

#include <string>
#include <vector>

namespace
{
using namespace tramelo::async;
using SchedulerTest = tramelo::testing::FakeTimeTest;

TEST_F(SchedulerTest, EndOfTurnHooksRunAfterTheTurnAndBeforeAnythingPostedLater)
{
    std::vector<std::string> order;
    scheduler.post([&] {
        // Posted first but runs last, since the hooks belong to the turn that is still running.
        scheduler.post([&] { order.push_back("next turn"); });
        scheduler.atEndOfTurn([&] {
            order.push_back("hook 1");
            // Joins the end of the same turn's hooks: after "hook 2", but still before the next
            // turn.
            scheduler.atEndOfTurn([&] { order.push_back("hook added by hook"); });
        });
        scheduler.atEndOfTurn([] { throw std::runtime_error("hook failed"); });
        scheduler.atEndOfTurn([&] { order.push_back("hook 2"); });
        order.push_back("turn body");
    });

    scheduler.runPending();
    EXPECT_EQ(order, (std::vector<std::string> { "turn body", "hook 1", "hook 2", "hook added by hook", "next turn" }));
    ASSERT_EQ(asyncErrors.size(), 1u);
    EXPECT_EQ(asyncErrors[0].where, "end-of-turn hook");
}

TEST_F(SchedulerTest, OutsideATurnAnEndOfTurnHookIsPosted)
{
    bool ran = false;
    scheduler.atEndOfTurn([&] { ran = true; });
    EXPECT_FALSE(ran);
    scheduler.runPending();
    EXPECT_TRUE(ran);
}

TEST_F(SchedulerTest, AfterFrameCallbacksWaitForTheNextFrameInTheOrderAsked)
{
    std::vector<std::string> order;
    frames.callAfterNextFrame([&] {
        order.push_back("first");
        frames.callAfterNextFrame([&] { order.push_back("asked during frame 1"); });
    });
    // The log is passed as a parameter because the closure is gone before the task resumes, and a
    // capture would go with it.
    const auto awaiting = [](std::vector<std::string>& log) -> Task<> {
        co_await nextFrame();
        log.push_back("task after frame");
    }(order);
    frames.callAfterNextFrame([] { throw std::runtime_error("frame callback failed"); });

    // Settling draws no frame, so all three callbacks are still waiting.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(order.empty());

    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(order, (std::vector<std::string> { "first", "task after frame" }));
    // The callback asked for during the frame was left for the next one.
    EXPECT_EQ(frames.waitingCallbacks(), 1u);
    ASSERT_EQ(asyncErrors.size(), 1u);

    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(order.back(), "asked during frame 1");
}

TEST_F(SchedulerTest, TheDefaultErrorHookWritesOneDebugLine)
{
    std::string captured;
    const auto previousTarget = tramelo::setDebugOutputTarget(
        { [](void* context, std::string_view text) { static_cast<std::string*>(context)->append(text); }, &captured });
    // An empty hook brings back the default. The fixture's own is returned and put back below.
    const auto testHook = setErrorHook({});

    reportError("posted call", std::make_exception_ptr(std::runtime_error("disk full")));

    setErrorHook(testHook);
    tramelo::setDebugOutputTarget(previousTarget);
    EXPECT_EQ(captured, "Unhandled async failure in posted call: disk full\n");
}
} // namespace
