#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_window_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>

namespace
{
using namespace tramelo::testing;

bool processExists(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST_F(XvfbWindowTest, RunsOnItsOwnDisplayAndStopsOnlyItsOwnProcess)
{
    const pid_t firstPid = xvfb.getProcessId();
    EXPECT_TRUE(processExists(firstPid));
    EXPECT_EQ(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}), xvfb.getDisplayName());
    EXPECT_EQ(juce::File("/tmp/.X" + juce::String(xvfb.getDisplayNumber()) + "-lock").loadFileAsString().trim(),
              juce::String(firstPid));

    {
        XvfbSession second;
        ASSERT_TRUE(second.start().wasOk());
        EXPECT_NE(second.getDisplayNumber(), xvfb.getDisplayNumber());
        EXPECT_EQ(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}), second.getDisplayName());
        const pid_t secondPid = second.getProcessId();
        second.stop();
        EXPECT_FALSE(processExists(secondPid));
    }
    // The first server is untouched, and DISPLAY points at it again.
    EXPECT_TRUE(processExists(firstPid));
    EXPECT_EQ(juce::SystemStats::getEnvironmentVariable("DISPLAY", {}), xvfb.getDisplayName());
    EXPECT_FALSE(xvfb.captureScreen({ 0, 0, 1920, 1080 }).isNull());
    EXPECT_TRUE(xvfb.captureScreen({ 1900, 0, 40, 40 }).isNull()) << "off-screen areas are refused";
}

// Tests type key by key from another process; a loaded machine can hold that
// process between a key's press and release past the repeat delay, and the
// server would then type the key again.
TEST_F(XvfbWindowTest, TheServerDoesNotRepeatAHeldKey)
{
    Display* display = XOpenDisplay(xvfb.getDisplayName().toRawUTF8());
    ASSERT_NE(display, nullptr);
    XKeyboardState keyboard {};
    XGetKeyboardControl(display, &keyboard);
    XCloseDisplay(display);
    EXPECT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff);
}

// A window's own picture: green ground, a red square at (20, 30, 40, 40).
class Sign final : public juce::Component
{
public:
    Sign() { setOpaque(true); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colour(0xff20c060));
        g.setColour(juce::Colours::red);
        g.fillRect(20, 30, 40, 40);
    }
};

TEST_F(XvfbWindowTest, AWindowsPixelsReachTheScreen)
{
    Sign sign;
    sign.setBounds(100, 120, 320, 200);
    const auto screen = showAndCaptureWindow(sign);
    saveDebugPng(xvfb.captureScreen({ 0, 0, 640, 480 }), "xvfb_window_screenshot");
    ASSERT_FALSE(screen.isNull()) << "the window never showed its picture on the screen";
    EXPECT_EQ(screen.getPixelAt(40, 50), juce::Colours::red);
    EXPECT_EQ(screen.getPixelAt(200, 150), juce::Colour(0xff20c060));
    sign.removeFromDesktop();
}
} // namespace
