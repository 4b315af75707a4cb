/*
 * Opens its own X11 connection and maps a child window inside the given parent, holding both until
 * destruction; if connecting fails, resizing and destruction do nothing.
 */
#include "tests/vst3_plugins/embedded_window.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace tramelo_test_plugin
{
namespace
{
Display* asDisplay(void* display) { return static_cast<Display*>(display); }

// X refuses a zero width or height, and a negative int would turn huge as unsigned: 0 and -5 both
// give 1.
unsigned int atLeastOne(int size) { return static_cast<unsigned int>(std::max(1, size)); }
} // namespace

EmbeddedWindow::EmbeddedWindow(unsigned long parent, int width, int height)
{
    auto* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return;
    display = connection;
    const auto screen = DefaultScreen(connection);
    window = XCreateSimpleWindow(connection, parent, 0, 0, atLeastOne(width), atLeastOne(height), 0,
                                 BlackPixel(connection, screen), 0x404040);
    if (window != 0)
        XMapWindow(connection, window);
    // The host learns of the window from the server: it must be there before attaching returns.
    XSync(connection, False);
}

EmbeddedWindow::~EmbeddedWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow(asDisplay(display), window);
    XCloseDisplay(asDisplay(display));
}

void EmbeddedWindow::resize(int width, int height)
{
    // Covers a failed connection too: window stays 0 whenever display is null.
    if (window == 0)
        return;
    XResizeWindow(asDisplay(display), window, atLeastOne(width), atLeastOne(height));
    // Without a flush the request could sit in Xlib's buffer, as no event loop here sends it.
    XFlush(asDisplay(display));
}

} // namespace tramelo_test_plugin
