#include "runner/x_event_pump.h"

#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
class XEventPumpTest : public testing::XvfbWindowTest
{
protected:
    struct PressTarget : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkred); }
        void mouseDown(const juce::MouseEvent&) override { ++presses; }
        int presses = 0;
    };
};

// A press that reaches the program while it waits for a reply from the X
// server is read into Xlib's queue with the reply; the socket JUCE watches
// then stays quiet, and without the pump the press would wait for the next
// input.
TEST_F(XEventPumpTest, APressReadWithAReplyIsDispatchedWithoutFurtherInput)
{
    ASSERT_TRUE(testing::xInputIsInstalled());
    PressTarget target;
    target.setBounds(100, 100, 200, 100);
    ASSERT_FALSE(showAndCaptureWindow(target).isNull());
    const XEventPump pump;

    ASSERT_TRUE(testing::XInput().click({ 200, 150 }));
    // xdotool ended after the server took its events, so they sit on the
    // program's connection now; a round trip reads them into Xlib's queue.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        XSync(display, False);
        ASSERT_GT(XEventsQueued(display, QueuedAlready), 0) << "the press was not read with the reply";
    }
    EXPECT_TRUE(pumpUntil([&] { return target.presses == 1; })) << "the press stayed in Xlib's queue";
}

} // namespace
} // namespace tramelo
