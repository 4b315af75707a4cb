#include "app/ui/window_activity.h"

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

class WindowActivityWindowTest : public testing::XvfbInputWindowTest
{
protected:
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        log.setBounds(40, 40, 300, 200);
        ASSERT_TRUE(showWindow(log));
    }

    void TearDown() override
    {
        log.removeFromDesktop();
        XvfbInputWindowTest::TearDown();
    }

    // Done on the server before it returns: no window manager stands between.
    bool setMapped(bool mapped)
    {
        return xvfb.setMapped(reinterpret_cast<std::uintptr_t>(log.getWindowHandle()), mapped);
    }

    // A press at the centre dragged a little, then the window stops being
    // the active one (as it is minimised).
    void pressDragAndDeactivate(juce::Point<int> centre)
    {
        ASSERT_TRUE(input.pressAndHold(centre));
        ASSERT_TRUE(input.movePointerTo(centre.translated(10, 0)));
        ASSERT_TRUE(pumpUntil([&] { return log.has("drag"); }));
        ui::WindowActivity::instance().windowDeactivated();
    }

    // The window goes, the button is let go elsewhere, the window comes back
    // and is the active one again.
    void releaseWhileUnmapped(juce::Point<int> at)
    {
        ASSERT_TRUE(setMapped(false));
        ASSERT_TRUE(input.releaseAt(at));
        ASSERT_TRUE(setMapped(true));
        ui::WindowActivity::instance().windowActivated();
    }

    PressLog log;
};

// A window minimised mid-drag loses the pointer, and the release goes to
// another window; once it is back, moving over it must not drag on as if the
// button were still held.
TEST_F(WindowActivityWindowTest, AReleaseMadeWhileTheWindowWasAwayEndsThePressWhenThePointerComesBack)
{
    const auto centre = centreOf(log);
    ASSERT_NO_FATAL_FAILURE(pressDragAndDeactivate(centre));
    ASSERT_NO_FATAL_FAILURE(releaseWhileUnmapped(centre.translated(20, 0)));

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

// A window manager that moves the focus away before it unmaps the window
// (a minimise animation) lets the drag go on moving in between; the release
// made once it is gone must still end the press when the pointer comes back.
TEST_F(WindowActivityWindowTest, AReleaseMadeAwayEndsThePressEvenAfterAMoveBetweenDeactivationAndUnmap)
{
    const auto centre = centreOf(log);
    ASSERT_NO_FATAL_FAILURE(pressDragAndDeactivate(centre));
    log.events.clear();
    ASSERT_TRUE(input.movePointerTo(centre.translated(15, 0)));
    ASSERT_TRUE(pumpUntil([&] { return ! log.events.empty(); }));
    ASSERT_NO_FATAL_FAILURE(releaseWhileUnmapped(centre.translated(20, 0)));
    log.events.clear();
    ASSERT_TRUE(input.movePointerTo(centre.translated(-40, 0)));
    ASSERT_TRUE(pumpUntil([&] { return ! log.events.empty(); }));
    EXPECT_EQ(log.events.front(), "up");
    EXPECT_FALSE(juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}

} // namespace
} // namespace tramelo
