/*
 * Checks that frame requests made through FrameScheduler::current() reach the installed scheduler
 * with their forced flag, and that they do nothing when none is installed.
 */
#include "embedding/async/frame_scheduler.h"

#include "tests/support/fake_time.h"

#include <vector>

namespace
{
using namespace tramelo::async;
using FrameSchedulerTest = tramelo::testing::FakeTimeTest;

// Records the flags in order and drops callbacks unrun, so nothing that awaits a frame can finish
// on it.
class RecordingFrames final : public FrameScheduler
{
public:
    void callAfterNextFrame(std::function<void()>) override {}
    void requestFrame(bool forced) override { requests.push_back(forced); }

    std::vector<bool> requests;
};

TEST_F(FrameSchedulerTest, FrameRequestsReachTheInstalledSchedulerAndTheFallbackIgnoresThem)
{
    {
        RecordingFrames window;
        auto* previous = FrameScheduler::install(&window);
        FrameScheduler::current().requestFrame(true);
        FrameScheduler::current().requestFrame(false);
        EXPECT_EQ(window.requests, (std::vector<bool> { true, false }));
        // Must happen before the window goes out of scope, since install was given a plain pointer
        // to it.
        FrameScheduler::install(previous);
    }

    // A plain fake window, and then no window at all: nothing is posted.
    frames.requestFrame(true);
    EXPECT_EQ(frames.waitingCallbacks(), 0u);
    auto* previous = FrameScheduler::install(nullptr);
    FrameScheduler::current().requestFrame(true);
    FrameScheduler::install(previous);
    EXPECT_FALSE(scheduler.hasPendingTurns());
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
}

} // namespace
