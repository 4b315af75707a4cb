#pragma once

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

namespace tramelo::testing
{

// A private X server (Xvfb, one 1920x1080x24 screen, no TCP) for tests that
// need real windows. start() picks a free display number, waits until the
// server accepts connections and points DISPLAY at it; stop() (or the
// destructor) ends exactly the process it started and puts DISPLAY back.
// Start it before the test's JUCE initialiser: JUCE connects to the display
// named when its window system first comes up.
class XvfbSession
{
public:
    XvfbSession() = default;
    ~XvfbSession();

    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // The Xvfb program on PATH; a non-existent file when it is not installed.
    static juce::File findProgram();

    // The server of tests whose JUCE window system lives as long as their
    // process: JUCE connects to the display named when its window system
    // first comes up and keeps that connection, so the server lives as long
    // (it ends at exit). Asked before that first window, it is started then
    // (and again when a start failed); not running when Xvfb is not installed.
    static XvfbSession& forProcess();

    juce::Result start();
    void stop();

    bool isRunning() const noexcept { return processId > 0; }
    int getDisplayNumber() const noexcept { return displayNumber; }
    juce::String getDisplayName() const { return ":" + juce::String(displayNumber); }
    pid_t getProcessId() const noexcept { return processId; }

    // Reads back what the server shows in that part of the screen: a real
    // screenshot, not a repaint. Null image on failure.
    juce::Image captureScreen(juce::Rectangle<int> area) const;

    // Gives the keyboard to a window (its X id) from the session's own
    // connection, as a window manager would, so the program's own connection
    // and the events waiting on it are left alone. X gives it only to a mapped window.
    enum class KeyboardGrant { notMapped, given, hadIt };
    KeyboardGrant giveKeyboard(unsigned long window) const;

    // Minimises or restores a window as a window manager does, by its
    // WM_STATE alone (Iconic or Normal); false when it could not be set.
    bool setMinimised(unsigned long window, bool minimised) const;
    // Unmaps or maps a window, as a window manager does when it minimises
    // and restores it: the window's pointer grab ends as it goes.
    bool setMapped(unsigned long window, bool mapped) const;

    // Turns the server's repeat of held keys on or off (off from the start:
    // see start); false without a connection.
    bool setKeyRepeat(bool on) const;

    // Gives each character a spare key of its own, as a layout that has them
    // does: xdotool then types them on those keys rather than mapping a key
    // in for each character and out again while the program may still be
    // reading it. False when there are not enough spare keys.
    bool addKeysFor(const juce::String& characters) const;

    // Whether a client holds that selection (an input method's
    // "@server=NAME" is released when its server ends).
    bool selectionHasOwner(const char* selection) const;

    // Whether a program opening an input method now finds the server
    // ("@server=NAME"): Xlib looks for it in the root window's XIM_SERVERS
    // list, which a server fills in after it takes its selection.
    bool inputMethodServerIsListed(const char* server) const;

private:
    juce::Result startOn(const juce::File& program, int display);

    void* keeper = nullptr; // the X connection held open for the session
    pid_t processId = -1;
    int displayNumber = -1;
    bool hadDisplay = false;
    juce::String previousDisplay;
};

} // namespace tramelo::testing
