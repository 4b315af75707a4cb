#pragma once

#include "bench/support/thread_cpu_time.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <time.h>

namespace tramelo::bench
{

// CPU time the calling thread has used: the work of a message-thread slice
// without the time other processes held the core, which on a busy machine
// makes wall-clock stalls long however little the slice did.
inline double messageThreadCpuMs()
{
    return threadCpuMs();
}

// Runs JUCE's queue until a marker posted now has run. With nothing queued,
// runDispatchLoopUntil sleeps a millisecond; waiting for the marker instead
// keeps the wake-ups from those sleeps out of a figure of thread CPU time.
inline void drainJuceQueue()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    while (! reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
}

// A message that posts itself again until finish(): the largest gap between
// two of its runs is the longest message-thread stall, in wall-clock time and
// in the message thread's CPU time. Runs the loop itself in runUntilFinished.
class MessageThreadStallProbe
{
public:
    MessageThreadStallProbe()
    {
        auto shared = probe;
        ping = [shared, this] {
            const auto now = Clock::now();
            const auto cpu = messageThreadCpuMs();
            shared->stallMs = std::max(shared->stallMs, std::chrono::duration<double, std::milli>(now - shared->last).count());
            shared->sliceCpuMs = std::max(shared->sliceCpuMs, cpu - shared->lastCpu);
            shared->lastCpu = cpu;
            shared->last = now;
            if (shared->running)
                juce::MessageManager::callAsync(ping);
        };
        juce::MessageManager::callAsync(ping);
    }

    MessageThreadStallProbe(const MessageThreadStallProbe&) = delete;
    MessageThreadStallProbe& operator=(const MessageThreadStallProbe&) = delete;

    // Called from inside the loop when the measured work ends.
    std::function<void()> finisher() const
    {
        return [shared = probe] { shared->running = false; };
    }

    // The pings keep the queue busy, so the loop is left from inside it.
    void runUntilFinished() const
    {
        while (probe->running)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    double longestStallMs() const noexcept { return probe->stallMs; }
    double longestSliceCpuMs() const noexcept { return probe->sliceCpuMs; }

private:
    using Clock = std::chrono::steady_clock;
    struct Shared
    {
        bool running = true;
        Clock::time_point last = Clock::now();
        double lastCpu = messageThreadCpuMs();
        double stallMs = 0.0;
        double sliceCpuMs = 0.0;
    };
    std::shared_ptr<Shared> probe = std::make_shared<Shared>();
    std::function<void()> ping;
};

} // namespace tramelo::bench
