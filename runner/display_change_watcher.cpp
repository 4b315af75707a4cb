/*
 * Watches for monitor changes over an X connection of its own, whose descriptor JUCE's event loop
 * polls. A change refreshes JUCE's monitor list and then calls the callback. Without a display or
 * the RandR extension the watcher stays idle.
 */
#include "runner/display_change_watcher.h"

#include "embedding/common/required_services.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace tramelo
{
namespace
{
Display* asDisplay(void* connection)
{
    return static_cast<Display*>(connection);
}
} // namespace

DisplayChangeWatcher::DisplayChangeWatcher(std::function<void()> callback) : onDisplayChange(std::move(callback))
{
    requireServices("DisplayChangeWatcher", { { static_cast<bool>(onDisplayChange), "onDisplayChange" } });
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;

    // The server assigns RandR's event numbers at run time, so readEvents adds this base to
    // recognise them.
    int errorBase = 0;
    if (XRRQueryExtension(display, &randrEventBase, &errorBase) == False)
    {
        XCloseDisplay(display);
        return;
    }

    XRRSelectInput(display, DefaultRootWindow(display),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // Xlib buffers requests; unflushed, the selection might not reach the server and no event
    // would wake the loop.
    XFlush(display);
    connection = display;
    juce::LinuxEventLoop::registerFdCallback(ConnectionNumber(display), [this](int) { readEvents(); });
}

DisplayChangeWatcher::~DisplayChangeWatcher()
{
    if (connection == nullptr)
        return;
    // Unregistered first, while the display can still give its descriptor and before closing makes
    // that invalid.
    juce::LinuxEventLoop::unregisterFdCallback(ConnectionNumber(asDisplay(connection)));
    XCloseDisplay(asDisplay(connection));
}

void DisplayChangeWatcher::readEvents()
{
    Display* display = asDisplay(connection);
    bool changed = false;
    // Drains the whole queue, so a burst of events leads to one refresh and one callback.
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        XRRUpdateConfiguration(&event);
        if (event.type == randrEventBase + RRScreenChangeNotify || event.type == randrEventBase + RRNotify)
            changed = true;
    }

    if (! changed)
        return;

    // JUCE exposes its monitor list read-only and refreshes it only on request.
    const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
    onDisplayChange();
}

} // namespace tramelo

#include "runner/forget_xlib_macros.h"
