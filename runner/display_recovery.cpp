/*
 * Runs a countdown of two ticks on one scheduler timer: displayChanged sets the counter, and tick
 * lowers it, acts and arms the timer again while a tick is left. Arming drops the pending timer
 * first, so a burst of changes ends in one sequence.
 */
#include "runner/display_recovery.h"

#include "embedding/common/required_services.h"

namespace tramelo
{

DisplayRecovery::DisplayRecovery(Actions recoveryActions, async::Scheduler& timerScheduler)
    : actions(std::move(recoveryActions)), scheduler(timerScheduler)
{
    requireServices("The display recovery", {
        { actions.keepOnVisibleMonitor != nullptr, "keepOnVisibleMonitor" },
        { actions.requestFrame != nullptr, "requestFrame" },
        { actions.redraw != nullptr, "redraw" },
    });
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
        // Cleared before tick, which may arm the next timer: clearing it afterwards would hide
        // that timer from cancel.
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
        actions.keepOnVisibleMonitor();
        actions.requestFrame();
    }

    actions.redraw();

    if (displayRecoveryTicks > 0)
        start(secondTickDelay);
}

} // namespace tramelo
