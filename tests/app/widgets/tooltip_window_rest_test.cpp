// The application's tooltip window under Xvfb, with the pointer moved by the
// X server: its poll of the pointer rests while the pointer rests with no tip
// to show, and any pointer event, or a control appearing under the pointer,
// brings tips back.
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// A control with a tip that counts how often it is asked for it: the tooltip
// window asks the control under the pointer at every poll.
class TippedControl final : public juce::Component, public juce::TooltipClient
{
public:
    explicit TippedControl(juce::String t) : tip(std::move(t)) {}
    juce::String getTooltip() override
    {
        ++asked;
        return tip;
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::grey); }

    int asked = 0;

private:
    juce::String tip;
};

class TooltipWindowRestTest : public testing::XvfbInputWindowTest
{
protected:
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        window.setOpaque(true);
        window.setBounds(0, 0, 480, 240);
        for (auto* control : { &first, &second, &appearing })
            window.addAndMakeVisible(*control);
        first.setBounds(20, 20, 120, 40);
        second.setBounds(300, 20, 120, 40);
        appearing.setBounds(20, 150, 120, 40);
        appearing.setVisible(false);
        tips = std::make_unique<juce::TooltipWindow>(&window, delayMs);
        ASSERT_TRUE(showWindow(window));
    }

    void TearDown() override
    {
        tips.reset();
        window.removeFromDesktop();
        XvfbInputWindowTest::TearDown();
    }

    juce::Point<int> emptySpot() const { return window.getScreenPosition() + juce::Point<int> { 240, 200 }; }

    // The tip shows at the pointer, so one near a control is that control's.
    bool tipShowsAt(const juce::Component& control)
    {
        return pumpUntil([&] { return tips->isVisible() && tips->getBounds().getY() < control.getBottom() + 40
                                      && std::abs(tips->getBounds().getX() - control.getBounds().getCentreX()) < 120; });
    }

    // Longer than several polls of the pointer, so a poll that would go on
    // for ever would be seen asking.
    static constexpr int restMs = 2000;
    static constexpr int delayMs = 450;
    juce::Component window;
    TippedControl first { "First" };
    TippedControl second { "Second" };
    TippedControl appearing { "Appearing" };
    std::unique_ptr<juce::TooltipWindow> tips;
};

TEST_F(TooltipWindowRestTest, TipsShowWhereThePointerRestsAfterThePollHasRested)
{
    ASSERT_TRUE(input.movePointerTo(emptySpot()));
    pumpFor(restMs);
    ASSERT_TRUE(input.movePointerTo(centreOf(first)));
    ASSERT_TRUE(tipShowsAt(first)) << "the tip of the control the pointer rests on";

    ASSERT_TRUE(input.movePointerTo(emptySpot()));
    ASSERT_TRUE(pumpUntil([&] { return ! tips->isVisible(); })) << "the tip goes with the pointer";
    pumpFor(restMs);
    ASSERT_TRUE(input.movePointerTo(centreOf(second)));
    EXPECT_TRUE(tipShowsAt(second)) << "a pointer that moves again after resting gets the next control's tip";
}

TEST_F(TooltipWindowRestTest, AControlAppearingUnderTheRestingPointerShowsItsTip)
{
    ASSERT_TRUE(input.movePointerTo(centreOf(appearing)));
    pumpFor(restMs);
    ASSERT_FALSE(tips->isVisible());
    appearing.setVisible(true);
    EXPECT_TRUE(tipShowsAt(appearing));
}

TEST_F(TooltipWindowRestTest, APointerRestingWhereItPressedIsNoLongerPolled)
{
    ASSERT_TRUE(input.movePointerTo(centreOf(first)));
    ASSERT_TRUE(tipShowsAt(first));
    ASSERT_TRUE(input.click(centreOf(first)));
    ASSERT_TRUE(pumpUntil([&] { return ! tips->isVisible(); })) << "a press dismisses the tip";
    const auto askedAtThePress = first.asked;
    pumpFor(restMs);
    // A tip is never shown again where the pointer was pressed: after a poll
    // or two there is nothing to wait for.
    EXPECT_LE(first.asked - askedAtThePress, 3);
    EXPECT_FALSE(tips->isVisible());

    ASSERT_TRUE(input.movePointerTo(centreOf(first) + juce::Point<int> { 20, 0 }));
    EXPECT_TRUE(tipShowsAt(first)) << "a move within the control after the press brings its tip back";
}

} // namespace
} // namespace tramelo
