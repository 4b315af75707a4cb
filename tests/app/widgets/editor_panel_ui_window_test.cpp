// The master tile in a real window, with presses and drags handed to the
// window's peer as the mouse delivers them: a drag that toggled the tile is
// not a tap as well when it ends.
#include "app/widgets/editor_panel_ui.h"

#include "app/ui/media_settings.h"
#include "tests/support/peer_click.h"
#include "tests/support/reader_action.h"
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

    // A tile in the window whose caller, at each toggle, counts it and
    // rebuilds the tile with the other state and that state's label.
    ::testing::AssertionResult showTogglingTile()
    {
        options.title = "Master";
        options.label = "Expand Master Rack";
        shownTile = std::make_unique<EditorPanelMasterMeter>(std::make_unique<juce::Component>(), options);
        options.onToggle = [this] {
            ++togglesSeen;
            options.expanded = ! options.expanded;
            options.label = options.expanded ? "Collapse Master Rack" : "Expand Master Rack";
            shownTile->update(options);
        };
        shownTile->update(options);
        window.setBounds(40, 40, 320, 140);
        window.addAndMakeVisible(*shownTile);
        shownTile->setBounds(10, 20, 300, 94);
        return showWindow(window) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the window never showed";
    }

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    juce::Component window;
    juce::int64 clock = juce::Time::currentTimeMillis();
    int togglesSeen = 0;
    EditorPanelMasterMeter::Options options;
    std::unique_ptr<EditorPanelMasterMeter> shownTile;
};

TEST_F(EditorPanelUiWindowTest, ADragThatToggledTheMasterTileIsNoTapWhenItEnds)
{
    ASSERT_TRUE(showTogglingTile());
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
        togglesSeen = 0;
        ASSERT_TRUE(gesture(centre, c.path));
        ASSERT_TRUE(pumpPending());
        EXPECT_EQ(togglesSeen, c.toggles);
        EXPECT_EQ(options.expanded, c.expanded);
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

// To a reader the tile is a toggle named by its label, checked while open,
// that its press and toggle actions flip as a tap does.
TEST_F(EditorPanelUiWindowTest, TheMasterTileReadsAsAToggleNamedByItsState)
{
    ASSERT_TRUE(showTogglingTile());
    auto* handler = shownTile->getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::toggleButton);

    const struct
    {
        const char* name;
        std::function<void()> step;
        int toggles;
        bool checked;
        const char* title;
    } steps[] = {
        { "at first", {}, 0, false, "Expand Master Rack" },
        { "the reader's toggle", testing::readerDoes(handler, juce::AccessibilityActionType::toggle), 1, true, "Collapse Master Rack" },
        { "the reader's press", testing::readerDoes(handler, juce::AccessibilityActionType::press), 2, false, "Expand Master Rack" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        if (s.step)
            s.step();
        EXPECT_EQ(togglesSeen, s.toggles);
        const auto state = handler->getCurrentState();
        EXPECT_TRUE(state.isCheckable());
        EXPECT_EQ(state.isChecked(), s.checked);
        EXPECT_EQ(handler->getTitle(), juce::String(s.title));
    }
}

} // namespace
} // namespace tramelo::widgets
