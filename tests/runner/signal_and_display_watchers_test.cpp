#include "runner/display_change_watcher.h"
#include "runner/forwarded_signals.h"
#include "runner/termination_signals.h"

#include "tests/support/expect_refused.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>

namespace tramelo
{
namespace
{

// Each watcher exists only to make its one call; without it, a display change
// or a quit request would be swallowed.
TEST(RunnerWatchers, RefuseToBeBuiltWithoutTheirCallback)
{
    using Callback = std::function<void()>;
    const auto complete = [] { return Callback([] {}); };
    const auto withoutIt = [](Callback& callback) { callback = nullptr; };

    testing::expectEachRefused<Callback>({ { "onDisplayChange", withoutIt } }, complete,
                                         [](Callback callback) { DisplayChangeWatcher watcher(std::move(callback)); });
    testing::expectEachRefused<Callback>({ { "onTerminate", withoutIt } }, complete,
                                         [](Callback callback) { TerminationSignals signals(std::move(callback)); });

    using SignalCallback = std::function<void(int)>;
    testing::expectEachRefused<SignalCallback>(
        { { "onSignal", [](SignalCallback& callback) { callback = nullptr; } } }, [] { return SignalCallback([](int) {}); },
        [](SignalCallback callback) { ForwardedSignals signals({ SIGUSR2 }, std::move(callback)); });
}

class ForwardedSignalsTest : public testing::MessageLoopTest
{
};

// A signal lands between any two steps of the code it interrupts, such as a
// failed call and the read of its errno. While the loop has not read yet the
// pipe fills and the handler's own write fails: that error must not reach the
// interrupted code.
TEST_F(ForwardedSignalsTest, TheHandlerLeavesErrnoAsTheInterruptedCodeHadIt)
{
    int calls = 0;
    ForwardedSignals signals({ SIGUSR2 }, [&calls](int) { ++calls; });
    // Twice a default pipe's capacity.
    for (int i = 0; i < (1 << 17); ++i)
    {
        errno = EDOM;
        std::raise(SIGUSR2);
        ASSERT_EQ(errno, EDOM) << "after " << i << " signals";
    }
    EXPECT_TRUE(testing::pumpMessageLoopUntil([&calls] { return calls == 1; }));
}

} // namespace
} // namespace tramelo
