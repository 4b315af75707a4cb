/*
 * Turns the display's refresh rate into refreshes per tick, then into a hold time, and mutes the
 * ticker for that long. The stored timer id doubles as the holding state, so the timer callback
 * and release() both clear it when they unmute.
 */
#include "app/helpers/transport/ticker_frame_pacer.h"

#include "app/ui/frame_ticker.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo
{

TickerFramePacer::TickerFramePacer(std::function<double()> rate, double target, std::chrono::microseconds minimum)
    : refreshRate(std::move(rate)), targetFrameRate(target), minimumTickInterval(minimum)
{
    if (! refreshRate)
        throw std::invalid_argument("TickerFramePacer needs a refresh-rate source");
}

TickerFramePacer::~TickerFramePacer()
{
    // The pending callback captures this, so it must not outlive the pacer.
    if (holdTimer)
        async::Scheduler::current().cancelTimer(*holdTimer);
}

int TickerFramePacer::refreshesPerTick() const
{
    const double rate = refreshRate();
    if (! std::isfinite(rate) || rate <= 0.0)
        return 1;
    int refreshes = std::max(1, static_cast<int>(std::floor(rate / targetFrameRate + 0.05)));
    const double minimumSeconds = static_cast<double>(minimumTickInterval.count()) / 1'000'000.0;
    // At 144 Hz two refreshes last 13.9 ms, under the default 16, so the count rises to 3.
    while (static_cast<double>(refreshes) / rate < minimumSeconds && static_cast<double>(refreshes) < rate)
        ++refreshes;
    return refreshes;
}

std::chrono::microseconds TickerFramePacer::holdDuration() const
{
    const int refreshes = refreshesPerTick();
    if (refreshes <= 1)
        return std::chrono::microseconds(0);
    const double rate = refreshRate();
    // Stopping half a refresh early has the ticker unmuted in time for the wanted refresh: 2
    // refreshes at 120 Hz hold 12.5 ms.
    return std::chrono::microseconds(std::llround((refreshes - 0.5) * 1'000'000.0 / rate));
}

void TickerFramePacer::holdAfterTick(ui::FrameTicker& ticker)
{
    if (holdTimer)
        return;
    const auto hold = holdDuration();
    if (hold.count() <= 0)
        return;
    ticker.setMuted(true);
    // The scheduler's timers count whole milliseconds: round up, so the hold
    // never ends before the refresh it is meant to skip.
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(hold);
    // The ticker is captured by reference and must live until this fires or release() cancels it.
    holdTimer = async::Scheduler::current().postAfter(delay, [this, &ticker] {
        holdTimer.reset();
        ticker.setMuted(false);
    });
}

void TickerFramePacer::release(ui::FrameTicker& ticker)
{
    if (holdTimer)
        async::Scheduler::current().cancelTimer(*holdTimer);
    holdTimer.reset();
    if (ticker.isMuted())
        ticker.setMuted(false);
}

} // namespace tramelo
