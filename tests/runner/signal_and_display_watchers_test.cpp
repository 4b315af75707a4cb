#include "runner/display_change_watcher.h"
#include "runner/forwarded_signals.h"
#include "runner/termination_signals.h"

#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace tramelo
