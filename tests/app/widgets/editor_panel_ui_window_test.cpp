// The master tile in a real window, with presses and drags handed to the
// window's peer as the mouse delivers them: a drag that toggled the tile is
// not a tap as well when it ends.
#include "app/widgets/editor_panel_ui.h"

#include "app/ui/media_settings.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo::widgets
{
namespace
{

class EditorPanelUiWindowTest : public testing::XvfbWindowTest
{
protected:
    void TearDown() override
    {
        window.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    bool gesture(juce::Point<float> from, const std::vector<juce::Point<float>>& path)
    {
        return testing::gestureThroughPeer(window, from, path, clock);
    }

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    juce::Component window;
    juce::int64 clock = juce::Time::currentTimeMillis();
};

TEST_F(EditorPanelUiWindowTest, ADragThatToggledTheMasterTileIsNoTapWhenItEnds)
{
    int toggles = 0;
    EditorPanelMasterMeter::Options o;
    o.title = "Master";
    o.label = "Expand Master Rack";
    EditorPanelMasterMeter tile(std::make_unique<juce::Component>(), o);
    // The caller rebuilds the tile with the new state at each toggle.
    o.onToggle = [&] {
        ++toggles;
        o.expanded = ! o.expanded;
        tile.update(o);
    };
    tile.update(o);
    window.setBounds(40, 40, 320, 140);
    window.addAndMakeVisible(tile);
    tile.setBounds(10, 20, 300, 94);
    ASSERT_TRUE(showWindow(window));
    const juce::Point<float> centre(160.0f, 67.0f);

    struct Case
    {
        const char* what;
        std::vector<juce::Point<float>> path;
        int toggles;
        bool expanded;
    };
    // Within the slop a tap would still count; past it the release is no tap anyway.
    for (const auto& c : { Case { "a 3 px rise", { centre.translated(0.0f, -3.0f) }, 1, true },
                           Case { "a 4 px fall", { centre.translated(0.0f, 4.0f) }, 1, false },
                           Case { "a press and release in place", {}, 1, true },
                           Case { "a 3 px rise on the open tile: a tap", { centre.translated(0.0f, -3.0f) }, 1, false } })
    {
        SCOPED_TRACE(c.what);
        toggles = 0;
        ASSERT_TRUE(gesture(centre, c.path));
        ASSERT_TRUE(pumpPending());
        EXPECT_EQ(toggles, c.toggles);
        EXPECT_EQ(o.expanded, c.expanded);
    }
}

// Opening the rack rebuilds the panel's footer: the tile goes within its own drag.
TEST_F(EditorPanelUiWindowTest, AMasterTileThatADragRemovesLetsTheGestureEnd)
{
    int toggles = 0;
    auto tile = std::make_unique<EditorPanelMasterMeter>(std::make_unique<juce::Component>(), EditorPanelMasterMeter::Options {});
    EditorPanelMasterMeter::Options o;
    o.title = "Master";
    o.label = "Expand Master Rack";
    o.onToggle = [&] {
        ++toggles;
        tile.reset();
    };
    tile->update(o);
    window.setBounds(40, 40, 320, 140);
    window.addAndMakeVisible(*tile);
    tile->setBounds(10, 20, 300, 94);
    ASSERT_TRUE(showWindow(window));
    const juce::Point<float> centre(160.0f, 67.0f);
    ASSERT_TRUE(gesture(centre, { centre.translated(0.0f, -3.0f), centre.translated(0.0f, -9.0f) }));
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(tile, nullptr);
}

} // namespace
} // namespace tramelo::widgets
