#pragma once

#include "embedding/async/scheduler.h"

#include <chrono>
#include <functional>

namespace tramelo
{

// Brings drawing back after a display change (a monitor unplugged, a
// resolution or arrangement change): 80 ms after the last change the window is
// pulled back onto a visible monitor, the application is asked for a frame and
// the view is redrawn; 250 ms later the view is redrawn once more. A further
// change restarts the sequence. Message thread only.
class DisplayRecovery
{
public:
    static constexpr std::chrono::milliseconds firstTickDelay { 80 };
    static constexpr std::chrono::milliseconds secondTickDelay { 250 };

    // All three are required.
    struct Actions
    {
        std::function<void()> keepOnVisibleMonitor;
        std::function<void()> requestFrame; // "requestFrame" on "tramelo/display_recovery"
        std::function<void()> redraw;
    };

    DisplayRecovery(Actions actions, async::Scheduler& scheduler);
    ~DisplayRecovery();

    DisplayRecovery(const DisplayRecovery&) = delete;
    DisplayRecovery& operator=(const DisplayRecovery&) = delete;

    void displayChanged();

    // Ticks still to come: 2 after a change, 1 after the first tick, 0 when idle.
    int getPendingTicks() const noexcept { return displayRecoveryTicks; }

private:
    void start(std::chrono::milliseconds delay);
    void cancel();
    void tick();

    Actions actions;
    async::Scheduler& scheduler;
    async::Scheduler::TimerId timer = 0;
    bool timerRunning = false;
    int displayRecoveryTicks = 0;
};

} // namespace tramelo
