#pragma once

#include "tests/support/juce_x_display.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_session.h"

#include <functional>

namespace tramelo::testing
{

// The private X server of a whole-window test, started when the fixture is
// made: a base before the JUCE initialiser's, so JUCE's window system (which
// connects to the display named when it first comes up, maybe by a member of
// the fixture) connects to it, and it stops only after JUCE is gone.
class XvfbFixtureServer
{
protected:
    XvfbFixtureServer()
    {
        if (XvfbSession::findProgram().existsAsFile())
            started = xvfb.start();
        if (started.wasOk())
            dropLeftoverWindowSystem();
    }

    // After JUCE's initialiser: JUCE's window system is on this server (or
    // comes up on it when first asked) and it sees a screen.
    ::testing::AssertionResult juceIsOnServer()
    {
        const auto connected = juceWindowSystemDisplayName();
        if (! connected.empty() && connected != xvfb.getDisplayName().toStdString())
            return ::testing::AssertionFailure() << "JUCE is connected to " << connected << ", not to " << xvfb.getDisplayName();
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            return ::testing::AssertionFailure() << "no screen on " << xvfb.getDisplayName();
        return ::testing::AssertionSuccess();
    }

    // Shows the component as a bare window at its bounds, holding the
    // keyboard, pumping the test's loop with `pumpUntil`. X tells a window it
    // has the keyboard a while after giving it, and JUCE, told with no record
    // of where the keys were, hands them to the window itself, taking them
    // from a field that grabbed them meanwhile: so the news is awaited here,
    // before a test can give the keys to a field.
    ::testing::AssertionResult showWindowHoldingTheKeyboard(juce::Component& window,
                                                            const std::function<bool(const std::function<bool()>&)>& pumpUntil)
    {
        window.addToDesktop(0);
        window.setVisible(true);
        if (! pumpUntil([&] { return window.isShowing(); }))
            return ::testing::AssertionFailure() << "the window never showed";
        auto grant = XvfbSession::KeyboardGrant::notMapped;
        const auto handle = reinterpret_cast<std::uintptr_t>(window.getWindowHandle());
        if (! pumpUntil([&] { return (grant = xvfb.giveKeyboard(handle)) != XvfbSession::KeyboardGrant::notMapped; }))
            return ::testing::AssertionFailure() << "the window was never mapped";
        if (grant == XvfbSession::KeyboardGrant::hadIt)
            return ::testing::AssertionSuccess();
        // Wanting the keys for the moment, so the news visibly lands somewhere in it.
        const bool wanted = window.getWantsKeyboardFocus();
        window.setWantsKeyboardFocus(true);
        const bool told = pumpUntil([&] {
            auto* focused = juce::Component::getCurrentlyFocusedComponent();
            return focused == &window || window.isParentOf(focused);
        });
        window.setWantsKeyboardFocus(wanted);
        return told ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the window never took the keyboard";
    }

    XvfbSession xvfb;
    juce::Result started = juce::Result::fail("Xvfb is not installed");

private:
    // Before any JUCE initialiser of this test, so before its members: a
    // window system made by an earlier test that drew text without JUCE
    // initialised outlives that test, connected to whatever display was named
    // then (none, or the one the suite runs under). Dropped here, so the
    // fixture's members make their windows and cursors on this server; were
    // it dropped after them, a cursor a text field made on the old connection
    // would be set on this one (an X error that ends the process).
    static void dropLeftoverWindowSystem()
    {
        if (juceWindowSystemIsUp())
            juce::DeletedAtShutdown::deleteAll();
    }
};

// A fixture's test on a private X server: the server up before the fixture's
// JUCE initialiser and down after it, JUCE seen on it once the fixture is set
// up. Skips the test when Xvfb is not installed.
template <typename Fixture>
class XvfbFixtureTest : protected XvfbFixtureServer, public Fixture
{
protected:
    void SetUp() override
    {
        if (! XvfbSession::findProgram().existsAsFile())
            GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb); whole-window tests skipped";
        ASSERT_TRUE(started.wasOk()) << started.getErrorMessage();
        Fixture::SetUp();
        fixtureSetUp = true;
        ASSERT_TRUE(juceIsOnServer());
    }

    // Whether the fixture's own set up ran (its tear down has something to undo).
    bool fixtureSetUp = false;
};

// For whole-window tests: a private X server for the test, up before the
// test's JUCE initialiser and down after it. Skips the test when Xvfb is not
// installed.
class XvfbWindowTest : public XvfbFixtureTest<MessageLoopTest>
{
protected:

    // Shows the component as a bare window at its bounds, holding the
    // keyboard.
    ::testing::AssertionResult showWindow(juce::Component& window)
    {
        return showWindowHoldingTheKeyboard(window, [this](const std::function<bool()>& condition) { return pumpUntil(condition); });
    }

    // Shows the component as a bare window at its bounds and pumps the loop
    // until the screen shows exactly what it paints; returns that screenshot,
    // or a null image when it never did.
    juce::Image showAndCaptureWindow(juce::Component& component, int tolerance = 2)
    {
        if (! showWindow(component))
            return {};
        const auto area = component.getScreenBounds();
        const auto painted = component.createComponentSnapshot(component.getLocalBounds())
                                 .convertedToFormat(juce::Image::ARGB);
        juce::Image screen;
        const bool shown = pumpUntil([&] {
            screen = xvfb.captureScreen(area);
            return ! screen.isNull() && countDifferentPixels(screen, painted, tolerance) == 0;
        });
        return shown ? screen : juce::Image();
    }
};

// A fixture's test in a window on a private X server: the fixture's own set
// up and tear down around putting its window on the desktop and taking it
// off. Skips the test when Xvfb is not installed.
template <typename Fixture>
class XvfbDesktopTest : public XvfbFixtureTest<Fixture>
{
protected:
    // The fixture's component that becomes the window.
    virtual juce::Component& desktopWindow() = 0;

    void SetUp() override
    {
        XvfbFixtureTest<Fixture>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        desktopWindow().addToDesktop(0);
        desktopWindow().setVisible(true);
    }

    void TearDown() override
    {
        if (! this->fixtureSetUp)
            return;
        desktopWindow().removeFromDesktop();
        Fixture::TearDown();
    }
};

// For tests that must have xdotool (the program's own windows): its absence
// fails them rather than skipping them, since scripts/setup installs it.
inline ::testing::AssertionResult xInputIsInstalled()
{
    if (XInput::isInstalled())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xdotool is not installed (Debian: xdotool); scripts/setup installs it";
}

// For whole-window tests that press, type and point as a person does, through
// the X server (xdotool). Skips the test when Xvfb or xdotool is not installed.
class XvfbInputWindowTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (! XInput::isInstalled())
            GTEST_SKIP() << "xdotool is not installed";
    }

    static juce::Point<int> centreOf(const juce::Component& c) { return c.getScreenBounds().getCentre(); }

    XInput input;
};

} // namespace tramelo::testing
