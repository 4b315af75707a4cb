#pragma once

#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_session.h"

namespace tramelo::testing
{

// For whole-window tests: a private X server for the test, started before the
// test's JUCE initialiser so JUCE's window system connects to it. Skips the
// test when Xvfb is not installed.
class XvfbWindowTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        if (! XvfbSession::findProgram().existsAsFile())
            GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb); whole-window tests skipped";
        const auto started = xvfb.start();
        ASSERT_TRUE(started.wasOk()) << started.getErrorMessage();
        MessageLoopTest::SetUp();
    }

    void TearDown() override
    {
        MessageLoopTest::TearDown();
        xvfb.stop();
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

    XvfbSession xvfb;
};

} // namespace tramelo::testing
