#pragma once

// The number of fingers resting on the trackpad, as the host last reported
// it on the channel "tramelo/trackpad_touches". One per process; no host
// here reports touches, so the count stays 0 (the canvas' three-finger
// marquee stays off) unless set. Message thread only.

#include <atomic>

namespace tramelo::embedding
{
class BinaryMessenger;
class MethodCall;
class MethodResult;
} // namespace tramelo::embedding

namespace tramelo::ui
{

class TrackpadTouchCount
{
public:
    static constexpr const char* channelName = "tramelo/trackpad_touches";

    static int current() noexcept { return count().load(std::memory_order_relaxed); }
    static void set(int touches) noexcept { count().store(touches, std::memory_order_relaxed); }

    // Installs the channel handler on the messenger; installing it again
    // replaces the earlier one, so each messenger has one handler.
    static void ensureListening(const embedding::BinaryMessenger& messenger);
    static bool isListening() noexcept { return listening(); }
    // "touchCountChanged" with a whole number, or a finite number within the
    // int range (truncated), stores it; anything else is ignored. Always
    // completes with no result.
    static void handleNativeCall(const embedding::MethodCall& call, embedding::MethodResult& result);

private:
    static std::atomic<int>& count() noexcept
    {
        static std::atomic<int> c { 0 };
        return c;
    }
    static bool& listening() noexcept
    {
        static bool installed = false;
        return installed;
    }
};

} // namespace tramelo::ui
