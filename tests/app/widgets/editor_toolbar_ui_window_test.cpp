// The toolbar's panel tabs in a real window beside a view that holds the
// keys: clicks through the window's peer, as the mouse delivers them, pick
// the tabs and leave the keys where they were.
#include "app/widgets/editor_toolbar_ui.h"

#include "app/ui/media_settings.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo::widgets
{
namespace
{

class EditorToolbarUiWindowTest : public testing::XvfbWindowTest
{
protected:
    void TearDown() override
    {
        window.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    juce::Component window;
};

TEST_F(EditorToolbarUiWindowTest, ClickingThePanelTabsLeavesTheKeysWhereTheyWere)
{
    juce::Component holder;
    holder.setWantsKeyboardFocus(true);
    std::vector<int> picked;
    EditorToolbarPanelTabs tabs(302, { "Track", "FX", "Mix" }, 0, [&](int i) { picked.push_back(i); });
    window.setBounds(40, 40, 400, 200);
    window.addAndMakeVisible(tabs);
    window.addAndMakeVisible(holder);
    tabs.setTopLeftPosition(0, 0);
    holder.setBounds(0, 100, 400, 100);
    ASSERT_TRUE(showWindow(window));
    holder.grabKeyboardFocus();
    ASSERT_TRUE(holder.hasKeyboardFocus(false));

    auto clock = juce::Time::currentTimeMillis();
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(testing::clickThroughPeer(window, tabs.getSegment(i), clock));
        ASSERT_TRUE(pumpPending());
        EXPECT_TRUE(holder.hasKeyboardFocus(false)) << "the click took the keys";
    }
    EXPECT_EQ(picked, (std::vector<int> { 0, 1, 2 }));
}

} // namespace
} // namespace tramelo::widgets
