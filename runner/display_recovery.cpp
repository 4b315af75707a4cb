#include "runner/display_recovery.h"

namespace tramelo
{

DisplayRecovery::DisplayRecovery(Actions recoveryActions, async::Scheduler& timerScheduler)
    : actions(std::move(recoveryActions)), scheduler(timerScheduler)
{
}

DisplayRecovery::~DisplayRecovery()
{
    cancel();
}

void DisplayRecovery::displayChanged()
{
    displayRecoveryTicks = 2;
    start(firstTickDelay);
}

void DisplayRecovery::start(std::chrono::milliseconds delay)
{
    cancel();
    timerRunning = true;
    timer = scheduler.postAfter(delay, [this] {
        timerRunning = false;
        tick();
    });
}

void DisplayRecovery::cancel()
{
    if (timerRunning)
        scheduler.cancelTimer(timer);
    timerRunning = false;
}

void DisplayRecovery::tick()
{
    if (displayRecoveryTicks <= 0)
        return;

    const bool firstTick = displayRecoveryTicks == 2;
    --displayRecoveryTicks;

    if (firstTick)
    {
        if (actions.keepOnVisibleMonitor)
            actions.keepOnVisibleMonitor();
        if (actions.requestFrame)
            actions.requestFrame();
    }

    if (actions.redraw)
        actions.redraw();

    if (displayRecoveryTicks > 0)
        start(secondTickDelay);
}

} // namespace tramelo
