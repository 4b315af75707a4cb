#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_window_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <atomic>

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

// Counts X errors, for as long as it lives, instead of letting Xlib's
// default handler end the process.
class XErrorCounter
{
public:
    XErrorCounter() : previous(XSetErrorHandler(&XErrorCounter::count)) { errors = 0; }
    ~XErrorCounter() { XSetErrorHandler(previous); }

    XErrorCounter(const XErrorCounter&) = delete;
    XErrorCounter& operator=(const XErrorCounter&) = delete;

    int getErrors() const { return errors; }

private:
    static int count(Display*, XErrorEvent*)
    {
        ++errors;
        return 0;
    }

    static inline std::atomic<int> errors { 0 };
    XErrorHandler previous;
};

// A window fixture run by hand as GoogleTest runs one: its member window,
// which has a cursor of its own, is made before SetUp and destroyed after
// TearDown, and stays on the desktop (as a failed test leaves it).
class WindowFixtureRun final : public XvfbWindowTest
{
public:
    WindowFixtureRun()
    {
        window.setBounds(100, 120, 320, 200);
        window.setMouseCursor(juce::MouseCursor::PointingHandCursor);
        SetUp();
    }
    ~WindowFixtureRun() override { TearDown(); }
    void TestBody() override {}

    using XvfbWindowTest::showAndCaptureWindow;
    using XvfbWindowTest::xvfb;
    Sign window;
};

// Run straight under a display of its own (xvfb-run's DISPLAY), a window
// fixture still shows its windows on its own server, and JUCE's windows,
// cursors and connection end with it: an X error ends a test process.
TEST(XvfbWindowIsolation, AWindowFixtureUnderAnotherDisplayKeepsToItsOwnServer)
{
    if (! XvfbSession::findProgram().existsAsFile())
        GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb)";
    XvfbSession outer;
    ASSERT_TRUE(outer.start().wasOk());
    const XErrorCounter errors;
    {
        WindowFixtureRun run;
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NE(run.xvfb.getDisplayName(), outer.getDisplayName());
        EXPECT_FALSE(run.showAndCaptureWindow(run.window).isNull()) << "the window is not on the fixture's server";
    }
    // What JUCE made after the fixture ended (a connection to the outer
    // display) would stay for the next test; ending it delivers its errors.
    juce::DeletedAtShutdown::deleteAll();
    EXPECT_EQ(errors.getErrors(), 0);
}
} // namespace
