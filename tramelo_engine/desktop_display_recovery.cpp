/*
 * Turns a burst of display-change requests into one forced frame. The channel handler and direct
 * callers restart the same timer, whose id and scheduler sit in one function-local static. When
 * the timer fires, that slot is emptied and the frame is requested.
 */
#include "tramelo_engine/desktop_display_recovery.h"

#include "embedding/async/frame_scheduler.h"
#include "embedding/async/scheduler.h"
#include "embedding/common/channel_names.h"
#include "embedding/method_channel.h"

#include <optional>

namespace tramelo
{
namespace
{
struct PendingRecovery
{
    // Only compared, never dereferenced here: an entry from another scheduler is overwritten
    // without cancelling its timer.
    async::Scheduler* scheduler = nullptr;
    async::Scheduler::TimerId timer = 0;
};

std::optional<PendingRecovery>& pendingRecovery()
{
    static std::optional<PendingRecovery> pending;
    return pending;
}
} // namespace

void installDesktopDisplayRecoveryHandler(const embedding::BinaryMessenger& applicationMessenger)
{
    embedding::MethodChannel(applicationMessenger, channel_names::displayRecovery)
        .setMethodCallHandler([](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            if (call.method() == "requestFrame")
                scheduleDesktopDisplayRecoveryFrame();
            result->success();
        });
}

void scheduleDesktopDisplayRecoveryFrame()
{
    auto& scheduler = async::Scheduler::current();
    auto& pending = pendingRecovery();
    // A timer id only means something to the scheduler that issued it.
    if (pending.has_value() && pending->scheduler == &scheduler)
        scheduler.cancelTimer(pending->timer);

    // Requests at 0 ms and 50 ms on one scheduler give one frame, at about 130 ms.
    pending = PendingRecovery { &scheduler, scheduler.postAfter(desktopDisplayRecoveryDelay, [] {
                                    // Emptied first, so that a later request does not try to
                                    // cancel a timer that has already fired.
                                    pendingRecovery().reset();
                                    recoverDesktopFrameAfterDisplayChange();
                                }) };
}

void recoverDesktopFrameAfterDisplayChange()
{
    // One forced frame: a second, unforced request would only repaint again.
    async::FrameScheduler::current().requestFrame(true);
}

} // namespace tramelo
