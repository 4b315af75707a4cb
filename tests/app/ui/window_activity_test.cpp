#include "app/ui/window_activity.h"

#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// Every press, drag and release it is sent, in order.
class PressLog final : public juce::Component
{
public:
    void mouseDown(const juce::MouseEvent&) override { events.push_back("down"); }
    void mouseDrag(const juce::MouseEvent&) override { events.push_back("drag"); }
    void mouseUp(const juce::MouseEvent&) override { events.push_back("up"); }

    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    std::vector<std::string> events;
};

class WindowActivityWindowTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (! testing::XInput::isInstalled())
            GTEST_SKIP() << "xdotool is not installed";
        log.setBounds(40, 40, 300, 200);
        ASSERT_TRUE(showWindow(log));
    }

    void TearDown() override
    {
        log.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    // Done on the server before it returns: no window manager stands between.
    bool setMapped(bool mapped)
    {
        return xvfb.setMapped(reinterpret_cast<std::uintptr_t>(log.getWindowHandle()), mapped);
    }

    PressLog log;
    testing::XInput input;
};

// A window minimised mid-drag loses the pointer, and the release goes to
// another window; once it is back, moving over it must not drag on as if the
// button were still held.
TEST_F(WindowActivityWindowTest, AReleaseMadeWhileTheWindowWasAwayEndsThePressWhenThePointerComesBack)
{
    const auto centre = log.getScreenBounds().getCentre();
    ASSERT_TRUE(input.pressAndHold(centre));
    ASSERT_TRUE(input.movePointerTo(centre.translated(10, 0)));
    ASSERT_TRUE(pumpUntil([&] { return log.has("drag"); }));

    // The window stops being the active one as it is minimised.
    ui::WindowActivity::instance().windowDeactivated();
    ASSERT_TRUE(setMapped(false));
    ASSERT_TRUE(input.releaseAt(centre.translated(20, 0)));
    ASSERT_TRUE(setMapped(true));

    log.events.clear();
    ASSERT_TRUE(input.movePointerTo(centre.translated(-40, 0)));
    ASSERT_TRUE(pumpUntil([&] { return ! log.events.empty(); }));
    EXPECT_EQ(log.events.front(), "up") << "the press went on after the window came back";
    EXPECT_FALSE(log.has("drag"));
    EXPECT_FALSE(juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());

    // A press made afterwards is an ordinary one.
    log.events.clear();
    ASSERT_TRUE(input.click(centre));
    ASSERT_TRUE(pumpUntil([&] { return log.has("up"); }));
    EXPECT_EQ(log.events, (std::vector<std::string> { "down", "up" }));
}

} // namespace
} // namespace tramelo
