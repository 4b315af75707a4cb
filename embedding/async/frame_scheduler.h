#pragma once

#include <functional>

namespace tramelo::async
{

// Where "after the next frame" comes from. The window that draws frames
// installs one; until then a fallback runs the callback one frame period
// (16 ms) later through the current Scheduler. Tests install a
// FakeFrameScheduler and draw frames themselves.
class FrameScheduler
{
public:
    virtual ~FrameScheduler();

    // Runs the callback once, on the message thread, after the next frame.
    virtual void callAfterNextFrame(std::function<void()> callback) = 0;

    // Asks for a frame soon; a forced one is drawn even if nothing is believed
    // to have changed (after a display change the window can stay stale).
    // Message thread only. Without a window there is nothing to draw, so the
    // fallback ignores it.
    virtual void requestFrame(bool forced);

    static FrameScheduler& current();
    // Installs a frame scheduler (nullptr restores the fallback); returns the previous one.
    static FrameScheduler* install(FrameScheduler* frames) noexcept;
};

} // namespace tramelo::async
