#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace tramelo::async
{

// Wakes the message thread at a set time from its own loop: a timer
// descriptor polled beside the loop's other descriptors. A delayed turn then
// costs one wake of the message thread, where a juce::Timer costs wakes of
// JUCE's timer thread, a posted message and a handshake back.
//
// Message thread only. The alarm joins the loop when first set and leaves it
// on release(), at its end, or when JUCE shuts down (the loop's descriptors go
// with it; `loopGone` is called then), so a later message loop is joined
// afresh.
class LoopAlarm
{
public:
    using Clock = std::chrono::steady_clock;

    LoopAlarm(std::function<void()> rang, std::function<void()> loopGone);
    ~LoopAlarm();

    LoopAlarm(const LoopAlarm&) = delete;
    LoopAlarm& operator=(const LoopAlarm&) = delete;

    // Rings once at that time (at once when it has passed), replacing any
    // earlier setting.
    void setFor(Clock::time_point when);
    void clear();
    void release();

private:
    class ShutdownWatch;

    void join();
    void watchGone();
    void leaveLoop();
    void onReadable();

    std::function<void()> rang, loopGone;
    int descriptor = -1;
    // What the descriptor is set for; none once it rang or was cleared.
    std::optional<Clock::time_point> setTime;
    ShutdownWatch* watch = nullptr;
};

} // namespace tramelo::async
