/*
 * Keeps one atomic pointer to the installed frame scheduler, which current() reads on each call,
 * using a timer-based fallback while it is null.
 */
#include "embedding/async/frame_scheduler.h"

#include "embedding/async/scheduler.h"

#include <atomic>

namespace tramelo::async
{
namespace
{
class TimedFrameScheduler final : public FrameScheduler
{
public:
    void callAfterNextFrame(std::function<void()> callback) override
    {
        // Looked up on each call, so a Scheduler installed later gets the next callback.
        Scheduler::current().postAfter(std::chrono::milliseconds(16), std::move(callback));
    }
};

std::atomic<FrameScheduler*> installedFrames { nullptr };
} // namespace

FrameScheduler::~FrameScheduler()
{
    FrameScheduler* self = this;
    // Clears the pointer only if it still holds this object, so destroying a replaced scheduler
    // leaves its successor installed.
    installedFrames.compare_exchange_strong(self, nullptr);
}

void FrameScheduler::requestFrame(bool)
{
}

FrameScheduler& FrameScheduler::current()
{
    if (auto* frames = installedFrames.load(std::memory_order_acquire))
        return *frames;

    static TimedFrameScheduler fallback;
    return fallback;
}

FrameScheduler* FrameScheduler::install(FrameScheduler* frames) noexcept
{
    return installedFrames.exchange(frames, std::memory_order_acq_rel);
}

} // namespace tramelo::async
