#include "embedding/async/fake_frame_scheduler.h"

#include "embedding/async/error_hook.h"
#include "embedding/async/scheduler.h"

namespace tramelo::async
{

void FakeFrameScheduler::callAfterNextFrame(std::function<void()> callback)
{
    waiting.push_back(std::move(callback));
}

void FakeFrameScheduler::renderFrame()
{
    if (waiting.empty())
        return;

    // One turn for the whole frame, as a real frame callback would be.
    Scheduler::current().post([frameCallbacks = std::move(waiting)] {
        for (const auto& callback : frameCallbacks)
            runGuarded("after-frame callback", callback);
    });
    waiting.clear();
}

} // namespace tramelo::async
