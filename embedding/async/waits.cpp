#include "embedding/async/waits.h"

#include "embedding/async/completer.h"
#include "embedding/async/frame_scheduler.h"

namespace tramelo::async
{

Task<> delay(std::chrono::milliseconds duration)
{
    const Completer<> elapsed("delay");
    Scheduler::current().postAfter(duration, [elapsed] { elapsed.complete(); });
    return elapsed.task();
}

Task<> yieldToLoop()
{
    // Awaiting a finished task resumes in the next turn, after what is queued.
    return Task<>::completed();
}

Task<> nextFrame()
{
    const Completer<> drawn("next frame");
    FrameScheduler::current().callAfterNextFrame([drawn] { drawn.complete(); });
    return drawn.task();
}

} // namespace tramelo::async
