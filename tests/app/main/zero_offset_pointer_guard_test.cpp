#include "app/main/zero_offset_pointer_guard.h"

#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
// The application's view: counts the presses, releases and clicks it gets.
class CountingView final : public juce::Component
{
public:
    void mouseDown(const juce::MouseEvent& e) override
    {
        ++presses;
        clicksOfLastPress = e.getNumberOfClicks();
    }
    void mouseUp(const juce::MouseEvent&) override { ++releases; }
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelTurns; }

    int presses = 0;
    int releases = 0;
    int clicksOfLastPress = 0;
    int wheelTurns = 0;
};

class ZeroOffsetPointerGuardTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped())
            return;
        ZeroOffsetPointerGuard::install();
        ZeroOffsetPointerGuard::install(); // idempotent
        window.setBounds(40, 40, 200, 100);
        window.addAndMakeVisible(guard);
        guard.setBounds(window.getLocalBounds());
        guard.setContent(&view);
        window.addToDesktop(0);
        window.setVisible(true);
    }

    void TearDown() override
    {
        guard.setContent(nullptr);
        window.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    // A press and release at the position, as the platform delivers them.
    void tap(juce::Point<float> position)
    {
        // Apart in time from the previous tap, so no double click is meant.
        now += 5000;
        ASSERT_TRUE(testing::gestureThroughPeer(window, position, {}, now));
        // Away again, so every tap starts from elsewhere.
        testing::sendThroughPeer(window, { 150.0f, 80.0f }, {}, ++now);
    }

    CountingView window; // what lies beneath the guard
    ZeroOffsetPointerGuard guard;
    CountingView view;
    juce::int64 now = juce::Time::currentTimeMillis();
};

// Only exactly (0, 0) is refused; presses elsewhere in the origin's pixel
// reach the view as one ordinary click.
TEST_F(ZeroOffsetPointerGuardTest, OnlyAPressExactlyAtTheOriginIsRefused)
{
    ASSERT_TRUE(ZeroOffsetPointerGuard::isInstalled());
    struct Case
    {
        juce::Point<float> position;
        bool reachesView;
    };
    const Case cases[] = {
        { { 0.0f, 0.0f }, false },
        { { 0.4f, 0.4f }, true },
        { { 0.0f, 0.5f }, true },
        { { 0.5f, 0.0f }, true },
        { { 0.0f, 1.0f }, true },
        { { 1.0f, 0.0f }, true },
        { { 100.0f, 50.0f }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position.toString());
        view.presses = view.releases = view.clicksOfLastPress = 0;
        tap(c.position);
        EXPECT_EQ(view.presses, c.reachesView ? 1 : 0);
        EXPECT_EQ(view.releases, c.reachesView ? 1 : 0);
        if (c.reachesView)
        {
            EXPECT_EQ(view.clicksOfLastPress, 1);
        }
    }
}

TEST_F(ZeroOffsetPointerGuardTest, WheelTurnsInTheOriginsPixelReachTheView)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    window.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, { 0.4f, 0.4f }, now, wheel);
    EXPECT_EQ(view.wheelTurns, 1);
}

// A wheel turned while a refused press is held stays with that press, as
// during any press; once released, turns reach the view again.
TEST_F(ZeroOffsetPointerGuardTest, WheelTurnsDuringARefusedPressGoNowhere)
{
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(testing::sendThroughPeer(window, {}, {}, ++now));
    testing::sendThroughPeer(window, {}, held, ++now);
    for (const auto at : { juce::Point<float>(), juce::Point<float>(100.0f, 50.0f) })
    {
        SCOPED_TRACE(at.toString());
        testing::sendThroughPeer(window, at, held, ++now);
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, ++now, wheel);
    }
    testing::sendThroughPeer(window, { 100.0f, 50.0f }, {}, ++now);
    EXPECT_EQ(view.presses, 0);
    EXPECT_EQ(view.wheelTurns, 0);

    peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, { 100.0f, 50.0f }, ++now, wheel);
    EXPECT_EQ(view.wheelTurns, 1);
}

// The guard only ever refuses: where its view takes no press, neither does
// the guard, so the press reaches what lies beneath it.
TEST_F(ZeroOffsetPointerGuardTest, NeverTakesAPressItsViewDoesNot)
{
    view.setInterceptsMouseClicks(false, false);
    for (const auto& p : { juce::Point<float>(0.4f, 0.4f), juce::Point<float>(50.0f, 50.0f), juce::Point<float>(199.0f, 99.0f) })
    {
        SCOPED_TRACE(p.toString());
        window.presses = 0;
        tap(p);
        EXPECT_EQ(window.presses, 1);
        EXPECT_EQ(view.presses, 0);
    }
}

} // namespace
} // namespace tramelo
