#include "runner/x_event_pump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlibint.h>

#include <array>
#include <atomic>

namespace tramelo
{
namespace
{
// The core events, which carry every input; Xlib converts each from its wire
// form as it reads it.
constexpr int firstCoreEvent = 2; // KeyPress, a name JUCE takes back from X.h
constexpr int lastCoreEvent = MappingNotify;

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
std::array<WireToEvent, lastCoreEvent + 1> xlibConverters {};
std::atomic<juce::AsyncUpdater*> lookAfterReading { nullptr };

::Display* juceDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

// Called by Xlib with the display locked, on whichever thread reads; posting
// the look only writes to the message queue.
Bool convertAndNotice(Display* display, XEvent* event, xEvent* wire)
{
    const auto converted = xlibConverters[static_cast<std::size_t>(wire->u.u.type & 0x7f)](display, event, wire);
    if (auto* look = lookAfterReading.load(std::memory_order_acquire))
        look->triggerAsyncUpdate();
    return converted;
}
} // namespace

XEventPump::XEventPump()
{
    auto* display = juceDisplay();
    if (display == nullptr)
        return;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    lookAfterReading.store(this, std::memory_order_release);
    for (int type = firstCoreEvent; type <= lastCoreEvent; ++type)
        xlibConverters[static_cast<std::size_t>(type)] = XESetWireToEvent(display, type, convertAndNotice);
    hooked = true;
}

XEventPump::~XEventPump()
{
    if (hooked)
        if (auto* display = juceDisplay())
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            for (int type = firstCoreEvent; type <= lastCoreEvent; ++type)
                XESetWireToEvent(display, type, xlibConverters[static_cast<std::size_t>(type)]);
        }
    lookAfterReading.store(nullptr, std::memory_order_release);
    cancelPendingUpdate();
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

void XEventPump::handleAsyncUpdate()
{
    dispatchQueuedEvents();
}

} // namespace tramelo
