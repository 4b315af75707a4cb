#pragma once

#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_session.h"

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
    }

    XvfbSession xvfb;
    juce::Result started = juce::Result::fail("Xvfb is not installed");
};

// For whole-window tests: a private X server for the test, up before the
// test's JUCE initialiser and down after it. Skips the test when Xvfb is not
// installed.
class XvfbWindowTest : protected XvfbFixtureServer, public MessageLoopTest
{
protected:
    void SetUp() override
    {
        if (! XvfbSession::findProgram().existsAsFile())
            GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb); whole-window tests skipped";
        ASSERT_TRUE(started.wasOk()) << started.getErrorMessage();
        MessageLoopTest::SetUp();
        // A window system made while no display was named (by an earlier test
        // that drew text without JUCE initialised) outlives that test and
        // knows no screen: drop JUCE's singletons so they reconnect to this server.
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
            juce::DeletedAtShutdown::deleteAll();
        ASSERT_FALSE(juce::Desktop::getInstance().getDisplays().displays.isEmpty()) << "no screen on " << xvfb.getDisplayName();
    }

    // Shows the component as a bare window at its bounds and pumps the loop
    // until the screen shows exactly what it paints; returns that screenshot,
    // or a null image when it never did.
    juce::Image showAndCaptureWindow(juce::Component& component, int tolerance = 2)
    {
        component.addToDesktop(0);
        component.setVisible(true);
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

} // namespace tramelo::testing
