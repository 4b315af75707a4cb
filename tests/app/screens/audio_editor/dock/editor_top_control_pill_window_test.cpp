// The top control pill in a real window beside a stand-in for the timeline
// that holds the keys: clicks on its segments, delivered through the window's
// peer as the mouse delivers them, leave the keys where they were.
#include "app/screens/audio_editor/dock/editor_top_control_pill.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/ui/media_settings.h"
#include "tests/support/find_view.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Uses a real window, since keyboard focus moves only when a click travels through the window's
// peer. Calling the mouse handlers directly could not show a segment taking the focus.
class EditorTopControlPillWindowTest : public testing::XvfbWindowTest
{
protected:
    // Takes the keys as the timeline does: by asking, never by a click.
    struct TimelineStandIn : juce::Component
    {
        TimelineStandIn()
        {
            setWantsKeyboardFocus(true);
            setMouseClickGrabsKeyboardFocus(false);
        }
    };

    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // The base setup can skip or fail, and then the members stay unbound. GoogleTest still
        // runs the teardown in that case, so the unbind there can come without a bind before it.
        if (IsSkipped() || HasFatalFailure())
            return;
        AudioCanvasTimelineController::Hooks hooks;
        hooks.toggleMagnet = [this] { ++magnets; };
        hooks.showToolMenu = [this](std::optional<juce::Rectangle<float>>) {
            ++toolMenus;
            return async::Task<>::completed();
        };
        hooks.showQuantizeMenu = [this](std::optional<juce::Rectangle<float>>) {
            ++quantizeMenus;
            return async::Task<>::completed();
        };
        timeline.bind(this, std::move(hooks));
        window.setBounds(40, 40, 600, 300);
        window.addAndMakeVisible(pill);
        window.addAndMakeVisible(standIn);
        pill.setBounds(0, 0, 260, 36);
        standIn.setBounds(0, 60, 600, 240);
        pill.update({});
    }

    void TearDown() override
    {
        // The window leaves the desktop while the fixture that drives the display is still up.
        window.removeFromDesktop();
        timeline.unbind(this);
        XvfbWindowTest::TearDown();
    }

    void click(juce::Component& c)
    {
        ASSERT_TRUE(testing::clickThroughPeer(window, c, time));
        ASSERT_TRUE(pumpPending());
    }

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    AudioCanvasTimelineController timeline;
    juce::Component window;
    EditorTopControlPill pill { timeline };
    TimelineStandIn standIn;
    juce::int64 time = juce::Time::currentTimeMillis();
    int magnets = 0, toolMenus = 0, quantizeMenus = 0;
};

TEST_F(EditorTopControlPillWindowTest, ClickingTheSegmentsLeavesTheKeysWithTheTimeline)
{
    ASSERT_TRUE(showWindow(window));
    ASSERT_TRUE(pumpPending());
    standIn.grabKeyboardFocus();
    ASSERT_TRUE(standIn.hasKeyboardFocus(false));

    struct Case
    {
        const char* id;
        // A reference and not a copy, so reading it after the click sees the counter the hook has
        // just raised.
        const int& heard;
    };
    const Case cases[] = { { "tablet_top_tool_button", toolMenus }, { "tablet_top_quantize_button", quantizeMenus } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* segment = testing::findViewWithId(pill, c.id);
        ASSERT_NE(segment, nullptr);
        const int before = c.heard;
        click(*segment);
        // The tap is checked along with the focus, since a click that missed its segment would
        // leave the focus alone too and prove nothing.
        EXPECT_EQ(c.heard, before + 1) << "the click was no tap";
        EXPECT_TRUE(standIn.hasKeyboardFocus(false)) << "the click took the keys from the timeline";
    }
    // The magnet is the row's first segment.
    auto* snap = pill.getChildComponent(0)->getChildComponent(0)->getChildComponent(0);
    ASSERT_NE(snap, nullptr);
    click(*snap);
    EXPECT_EQ(magnets, 1);
    EXPECT_TRUE(standIn.hasKeyboardFocus(false)) << "the magnet's click took the keys from the timeline";
}

} // namespace
} // namespace tramelo
