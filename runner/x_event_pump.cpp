#include "runner/x_event_pump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace tramelo
{
namespace
{
// A frame's time at most between an event's arrival and its dispatch.
constexpr int lookIntervalMs = 10;

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

XEventPump::XEventPump()
{
    if (juceDisplay() != nullptr)
        startTimer(lookIntervalMs);
}

XEventPump::~XEventPump()
{
    stopTimer();
}

bool XEventPump::dispatchQueuedEvents()
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return false;
    int queued = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = XEventsQueued(display, QueuedAlready);
    }
    if (queued == 0)
        return false;
    // JUCE's own reader: it takes every queued event, then returns.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
    return true;
}

void XEventPump::timerCallback()
{
    dispatchQueuedEvents();
}

} // namespace tramelo
