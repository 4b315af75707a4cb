#pragma once

// The test plug-ins' editor: a plain X11 window inside the window a host hands
// to the view. Kept apart from the plug-in's source so that Xlib's macros stay
// out of it.
namespace tramelo_test_plugin
{
class EmbeddedWindow
{
public:
    // Opens a display connection of its own; isOpen() tells whether the
    // window could be made.
    EmbeddedWindow(unsigned long parent, int width, int height);
    ~EmbeddedWindow();

    EmbeddedWindow(const EmbeddedWindow&) = delete;
    EmbeddedWindow& operator=(const EmbeddedWindow&) = delete;

    bool isOpen() const { return window != 0; }
    void resize(int width, int height);

private:
    void* display = nullptr;
    unsigned long window = 0;
};
} // namespace tramelo_test_plugin
