#pragma once

#include "embedding/async/frame_scheduler.h"

#include <vector>

namespace tramelo::async
{

// Frames for tests: nothing is drawn until the test calls renderFrame().
class FakeFrameScheduler final : public FrameScheduler
{
public:
    void callAfterNextFrame(std::function<void()> callback) override;

    // Ends a frame: posts one turn that runs, in order, the callbacks asked
    // for so far. Those asked for later wait for the next frame.
    void renderFrame();

    size_t waitingCallbacks() const noexcept { return waiting.size(); }

private:
    std::vector<std::function<void()>> waiting;
};

} // namespace tramelo::async
