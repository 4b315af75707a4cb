#pragma once

// Thins a per-frame ticker on displays faster than 60 Hz: after a tick the
// ticker is muted for all but half a frame of the refreshes a tick spans,
// so ticks stay at least 16 ms apart. One hold at a time, on the scheduler's
// timers; release() ends it (every stop, and leaving the foreground).

#include "embedding/async/scheduler.h"

#include <chrono>
#include <functional>
#include <optional>

namespace tramelo
{
namespace ui
{
class FrameTicker;
}

class TickerFramePacer
{
public:
    // The refresh rate of the display in Hz, 0 when there is none. Required.
    TickerFramePacer(std::function<double()> refreshRate, double targetFrameRate = 60.0,
                     std::chrono::microseconds minimumTickInterval = std::chrono::milliseconds(16));
    ~TickerFramePacer();

    TickerFramePacer(const TickerFramePacer&) = delete;
    TickerFramePacer& operator=(const TickerFramePacer&) = delete;

    int refreshesPerTick() const;
    // How long the hold after a tick lasts; zero when no hold is needed.
    std::chrono::microseconds holdDuration() const;

    void holdAfterTick(ui::FrameTicker& ticker);
    void release(ui::FrameTicker& ticker);
    bool holding() const noexcept { return holdTimer.has_value(); }

private:
    std::function<double()> refreshRate;
    double targetFrameRate;
    std::chrono::microseconds minimumTickInterval;
    std::optional<async::Scheduler::TimerId> holdTimer;
};

} // namespace tramelo
