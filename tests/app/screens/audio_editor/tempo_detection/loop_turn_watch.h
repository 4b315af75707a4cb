#pragma once

#include "bench/app/screens/audio_editor/message_thread_stall_probe.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace tramelo::testing
{

// A 1 ms timer on the message thread: the most message-thread CPU time
// between two of its callbacks is the longest turn of the loop (CPU time,
// so a busy machine's waits for the core do not count). A timer and not a
// message posting itself again: draining the loop would never end.
class LoopTurnWatch : private juce::Timer
{
public:
    LoopTurnWatch() : last(bench::messageThreadCpuMs()) { startTimer(1); }
    ~LoopTurnWatch() override { stopTimer(); }

    double longestTurnCpuMs() const noexcept { return longest; }

private:
    void timerCallback() override
    {
        const auto now = bench::messageThreadCpuMs();
        longest = std::max(longest, now - last);
        last = now;
    }

    double last;
    double longest = 0.0;
};

} // namespace tramelo::testing
