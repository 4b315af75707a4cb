// The editor's panel controls and their one sizing rule: density on
// desktop and touch, the control layout's constraints, panel colours, the
// action pair's break point, the master tile's drags and the effect menu
// that stays untouchable while it closes.
#include "app/widgets/editor_panel_ui.h"

#include "app/ui/media_settings.h"
#include "app/widgets/editor_control_density.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using namespace widgets;
// Serves both as a parent's unbounded maximum going in and as the maximum each resolved layout
// must come out with.
constexpr float panelInf = std::numeric_limits<float>::infinity();

// Switches the static density platform for one block. setPlatform returns the platform it
// replaces, so the constructor can store it while it switches and the destructor can put it back,
// even when an ASSERT leaves the block early.
class ScopedDensityPlatform
{
public:
    explicit ScopedDensityPlatform(EditorControlDensity::Platform p) : saved(EditorControlDensity::setPlatform(p)) {}
    ~ScopedDensityPlatform() { EditorControlDensity::setPlatform(saved); }

private:
    EditorControlDensity::Platform saved;
};

TEST(EditorControlDensity, TouchKeepsAFingerWideAndTwelvePixelTextDesktopTakesTheArgument)
{
    ui::ScopedMediaSettings media(ui::MediaSettings {});
    EXPECT_TRUE(EditorControlDensity::isDesktop());
    for (const float x : { 20.0f, 44.0f, 60.0f })
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(EditorControlDensity::extent(x), x);
        EXPECT_EQ(EditorControlDensity::fontSize(x), x);
        // Declared after the desktop checks on purpose: it ends with each pass, so the next value
        // starts on desktop again. On touch 20 grows to 44, while 44 and 60 stay as they are; the
        // text is 12 whatever size was asked for.
        ScopedDensityPlatform touch(EditorControlDensity::Platform::touch);
        EXPECT_EQ(EditorControlDensity::extent(x), std::max(x, 44.0f));
        EXPECT_EQ(EditorControlDensity::fontSize(x), 12.0f);
    }
    // At the default text scale the 34 asked for holds. At scale 2 the same call gives 45.6:
    // taller, but well short of twice 34.
    EXPECT_FLOAT_EQ(EditorControlDensity::textHeight(34.0f, 12.0f), 34.0f);
    ui::MediaSettings::current().textScaleFactor = 2.0f;
    EXPECT_FLOAT_EQ(EditorControlDensity::textHeight(34.0f, 12.0f), 45.6f);
}

TEST(ControlSurfaceLayout, WidthAndHeightBecomeMinimaInsideTheParent)
{
    using C = ControlSurfaceLayout::Constraints;
    // A layout here is width, height and minimum width; the incoming constraints are minimum and
    // maximum width, then minimum and maximum height. A wish is held within the parent's range: 20
    // in 50..300 becomes 50, and 500 by 400 in 300 by 100 becomes 300 by 100. An infinite or NaN
    // width fills a bounded parent, but with no bound to fill it falls back to the minimum, 24. A
    // height left out takes the parent's minimum, as the 10 shows.
    const struct
    {
        const char* name;
        ControlSurfaceLayout layout;
        C incoming;
        float minWidth, minHeight;
    } cases[] = {
        { "no width: the minimum", { std::nullopt, std::nullopt, 20.0f }, { 0, 300, 0, 100 }, 20, 0 },
        { "no width, the parent's minimum is larger", { std::nullopt, 30.0f, 20.0f }, { 50, 300, 0, 100 }, 50, 30 },
        { "a width", { 120.0f, 40.0f, 0.0f }, { 0, 300, 0, 100 }, 120, 40 },
        { "a width beyond the parent", { 500.0f, 400.0f, 0.0f }, { 0, 300, 0, 100 }, 300, 100 },
        { "infinite in a bounded parent", { panelInf, std::nullopt, 0.0f }, { 0, 300, 10, 100 }, 300, 10 },
        { "NaN in a bounded parent", { std::nanf(""), std::nullopt, 0.0f }, { 0, 300, 0, 100 }, 300, 0 },
        { "infinite in an unbounded parent", { panelInf, std::nullopt, 24.0f }, { 0, panelInf, 0, panelInf }, 24, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto out = c.layout.resolve(c.incoming);
        EXPECT_EQ(out.minWidth, c.minWidth);
        EXPECT_EQ(out.minHeight, c.minHeight);
        // The parent's maximum, 300 in the bounded rows, limits only the minima; it is not passed
        // on as the control's own maximum.
        EXPECT_EQ(out.maxWidth, panelInf) << "the control may grow";
        EXPECT_EQ(out.maxHeight, panelInf);
    }
}

TEST(EditorPanelStyle, DecorationsAndTheStandardDuration)
{
    EXPECT_EQ(EditorPanelStyle::sectionDecoration(), (EditorBoxDecoration { juce::Colour(0xFF092135).withAlpha(0.32f), 16.0f }));
    const auto accent = juce::Colour(0xFFFF0000);
    // 12 % of each channel's way to the accent: (39, 29, 47) at 40 %.
    EXPECT_EQ(EditorPanelStyle::sectionDecoration(accent, 8.0f), (EditorBoxDecoration { juce::Colour(0x66271D2F), 8.0f }));
    // A translucent accent moves the colour as far as an opaque one would.
    EXPECT_EQ(EditorPanelStyle::sectionDecoration(accent.withAlpha(0.5f)).fill, juce::Colour(0x66271D2F));
    EXPECT_EQ(EditorPanelStyle::insetDecoration(), (EditorBoxDecoration { juce::Colours::black.withAlpha(0.16f), 10.0f }));
    {
        ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(false));
        EXPECT_EQ(EditorPanelStyle::duration(), 160);
    }
    // The first override has ended with its block, so the two settings never overlap and the order
    // in which they are restored does not matter.
    ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    EXPECT_EQ(EditorPanelStyle::duration(), 0);
}

TEST(EditorPanelActionPair, StacksUnder240AtTheTextScale)
{
    // The break point grows with the text scale: at scale 2 it is 480, so 400 stacks although it
    // would share the row at scale 1. Rows that leave the flag out expect stacking, and a NaN
    // width is expected to share.
    const struct
    {
        float width, scale;
        bool shares;
    } cases[] = { { 239, 1 }, { 240, 1, true }, { 400, 2 }, { 480, 2, true }, { std::nanf(""), 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " at " + juce::String(c.scale));
        EXPECT_EQ(EditorPanelActionPair::sharesRow(c.width, c.scale), c.shares);
    }
}

// Adds nothing of its own; it gives these tests their suite name and the fixture's home component,
// fake clock and animation switch.
class EditorPanelTest : public testing::KitTest
{
};

TEST_F(EditorPanelTest, ThePairLaysItsActionsOutInARowOrAStack)
{
    EditorPanelAction::Options o;
    o.onTap = [] {};
    o.height = 38.0f;
    auto a = std::make_unique<EditorPanelAction>("Left", o);
    auto b = std::make_unique<EditorPanelAction>("Right", o);
    // Taken before the pair becomes the owner, because a and b are empty after the moves. Both
    // pointers are good only as long as the pair lives.
    auto* first = a.get();
    auto* second = b.get();
    EditorPanelActionPair pair(std::move(a), std::move(b));
    // 240 less the 8 px gap leaves 232, so each action gets 116 and the second starts at 116 + 8 =
    // 124.
    pair.setBounds(0, 0, 240, 38);
    EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(0, 0, 116, 38));
    EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(124, 0, 116, 38));
    // The height is asked for a width the pair does not have yet, so a parent can learn that it
    // needs 84 before giving it 239. In the stack each action takes the full width, and the second
    // starts at 38 + 8 = 46.
    EXPECT_EQ(pair.getPreferredHeight(239.0f), 38.0f + 8.0f + 38.0f);
    pair.setBounds(0, 0, 239, 84);
    EXPECT_EQ(first->getBounds(), juce::Rectangle<int>(0, 0, 239, 38));
    EXPECT_EQ(second->getBounds(), juce::Rectangle<int>(0, 46, 239, 38));
}

TEST_F(EditorPanelTest, APanelActionWithoutOnTapKeepsItsColoursButTakesNoTaps)
{
    // onTap stays empty, and that alone makes the action half transparent and untappable. The fill
    // and content colours are still those of a selected action.
    EditorPanelAction::Options o;
    o.label = "Solo";
    o.selected = true;
    EditorPanelAction selected("S", o);
    EXPECT_NEAR(selected.getAlpha(), 0.5f, 0.01f);
    EXPECT_FALSE(selected.isTappable());
    EXPECT_EQ(selected.currentFill(), juce::Colour(0xCCF4F4F4));
    EXPECT_EQ(selected.getLook().contentColour, EditorChromeColours::editorBlue);
    EXPECT_TRUE(selected.getTooltip().isEmpty()) << "the label goes to accessibility only";
    EXPECT_EQ(selected.getDescription(), "Solo");

    // The same options are used again, so the label stays and onTap is still empty. The tooltip
    // now appears because showTooltip asks for it, although the action takes no taps.
    o.selected = false;
    o.primary = true;
    o.showTooltip = true;
    EditorPanelAction primary("P", o);
    EXPECT_EQ(primary.currentFill(), juce::Colour(0x990095FF));
    EXPECT_EQ(primary.getTooltip(), "Solo");
    EXPECT_EQ(EditorPanelAction::fillColour(false, false), juce::Colour(0xFFF4F4F4).withAlpha(0.12f));
    // With neither flag an effect control has no fill, where a panel action keeps 12 %. With both
    // flags it gets the light fill that the selected panel action has above.
    EXPECT_EQ(EditorEffectControl::fillColour(false, false), juce::Colours::transparentBlack);
    EXPECT_EQ(EditorEffectControl::fillColour(true, true), juce::Colour(0xCCF4F4F4));
}

TEST_F(EditorPanelTest, TheMasterTileTogglesOnlyTowardTheOtherState)
{
    // The callback only counts. The tile is told that it is open by the update further down, as
    // the owner of the state would do it.
    int toggles = 0;
    EditorPanelMasterMeter::Options o;
    o.title = "Master";
    o.label = "Master meter";
    o.valueText = "-6.0 dB";
    o.onToggle = [&] { ++toggles; };
    EditorPanelMasterMeter tile(std::make_unique<juce::Component>(), o);
    tile.setBounds(0, 0, 300, 94);

    // The single step decides, not the sum: when the tile toggles at -2.5, the three steps
    // together are still 5.5 px down. A rise of exactly 2 px is not enough.
    tile.dragBy(10.0f);
    tile.dragBy(-2.0f);
    EXPECT_EQ(toggles, 0) << "collapsed: down and a 2 px rise do nothing";
    tile.dragBy(-2.5f);
    EXPECT_EQ(toggles, 1);

    // From here the direction is reversed and the limit is higher: a fall of 3 px does nothing and
    // 3.5 toggles, although the steps add up to 3.5 px upward.
    o.expanded = true;
    tile.update(o);
    tile.dragBy(-10.0f);
    tile.dragBy(3.0f);
    EXPECT_EQ(toggles, 1) << "expanded: up and a 3 px fall do nothing";
    tile.dragBy(3.5f);
    EXPECT_EQ(toggles, 2);
    // The key goes straight to the inner tile, so the test needs no window and no keyboard focus.
    tile.getTile().keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    EXPECT_EQ(toggles, 3) << "a tap toggles too";
    o.label = "Collapse Master Rack";
    tile.update(o);
    EXPECT_EQ(tile.getTile().getTooltip(), "Collapse Master Rack") << "the hover text follows the state";
}

// A readout that grows after the layout (a meter's "-inf" becoming a level)
// is drawn whole, as in a tile built with it.
TEST_F(EditorPanelTest, AnUpdatedMasterValueIsLaidOutAgain)
{
    EditorPanelMasterMeter::Options o;
    o.title = "Master";
    o.label = "Expand Master Rack";
    o.valueText = "-inf";
    EditorPanelMasterMeter updated(std::make_unique<juce::Component>(), o);
    // The bounds must come before the longer text. Only then would a layout kept from "-inf" show
    // up as pixels that differ from the tile built with the final value.
    updated.setBounds(0, 0, 340, 94);
    o.valueText = "-12.3 dBFS";
    updated.update(o);
    EditorPanelMasterMeter built(std::make_unique<juce::Component>(), o);
    EXPECT_EQ(testing::countDifferentPixels(testing::renderOffscreen(updated, 340, 94), testing::renderOffscreen(built, 340, 94)), 0);
}

TEST_F(EditorPanelTest, AClosedEffectMenuCannotBeTouchedEvenWhileItFades)
{
    // With reduced motion the menu would have no fade to stop halfway. The fake clock lets the
    // test stand at an exact point of it.
    enableAnimations();
    useFakeClock();
    auto child = std::make_unique<juce::TextButton>("Reverb");
    auto* button = child.get();
    EditorEffectMenuReveal reveal(std::move(child), 180.0f, 18.0f);
    home.addAndMakeVisible(reveal);
    reveal.setBounds(0, 0, 200, 120);
    EXPECT_FALSE(button->isVisible());

    reveal.setOpen(true);
    advance(160);
    ASSERT_TRUE(pumpUntil([&] { return reveal.getValue() == 1.0f && button->getAlpha() == 1.0f; }));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->getWidth(), 180);
    EXPECT_EQ(button->getRight(), 200) << "anchored at the top right";

    reveal.setOpen(false);
    // Half of the 160 ms fade. Input must go as soon as the menu is told to close, not when it has
    // faded, or a late tap would still reach an effect.
    advance(80);
    EXPECT_GT(reveal.getValue(), 0.0f) << "still fading out";
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(button->isEnabled());
    // Both start as true so that a call that leaves them alone fails the test. JUCE keeps the two
    // apart: a component that refuses clicks can still let its children take them.
    bool clicks = true, childClicks = true;
    reveal.getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks);
    EXPECT_FALSE(childClicks);
    EXPECT_FALSE(reveal.isAccessible());
}

// Sharp black and white stripes: what a chain's names and switches, or the
// panel drawn under them, are to a menu over them.
class Stripes : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        // Stripes two pixels wide put a full step from white to black between pixels 1 and 2, 3
        // and 4 and so on, so any longer run of neighbours contains one.
        for (int x = 0; x < getWidth(); x += 2)
        {
            g.setColour((x / 2) % 2 == 0 ? juce::Colours::white : juce::Colours::black);
            g.fillRect(x, 0, 2, getHeight());
        }
    }
};

TEST_F(EditorPanelTest, AnOpenEffectMenuFrostsWhatLiesUnderIt)
{
    enableAnimations();
    useFakeClock();
    // The stripes drawn by the panel itself, and by a view beside the menu.
    Stripes window;
    juce::Component panel;
    Stripes chain;
    window.addAndMakeVisible(panel);
    panel.addAndMakeVisible(chain);
    EditorEffectMenuReveal reveal(std::make_unique<EditorToolbarSurface>(std::make_unique<juce::Component>(), 0.2f, 18.0f), 180.0f, 18.0f);
    // Added after the chain, so the menu is drawn over it.
    panel.addAndMakeVisible(reveal);
    window.setBounds(0, 0, 200, 240);
    panel.setBounds(0, 0, 200, 240);
    chain.setBounds(0, 120, 200, 120);
    reveal.setBounds(0, 0, 200, 240);
    reveal.setOpen(true);
    advance(160);
    // The child carries a transform while the menu opens. Waiting for the identity keeps the
    // sampled columns where the bounds say they are.
    ASSERT_TRUE(pumpUntil([&] { return reveal.getValue() == 1.0f && reveal.getChildComponent(0)->getTransform().isIdentity(); }));
    const auto shot = testing::renderOffscreen(window, 200, 240);
    // The menu spans x 20..200, here well clear of its rounded corners.
    const auto contrast = [&](int from, int to, int y) {
        // The largest brightness step between horizontal neighbours. The pixel at "to" is read as
        // well, so it must lie inside the image.
        float largest = 0.0f;
        for (int x = from; x < to; ++x)
            largest = std::max(largest, std::abs(shot.getPixelAt(x, y).getBrightness() - shot.getPixelAt(x + 1, y).getBrightness()));
        return largest;
    };
    // Row 60 is above the chain, where the window's own stripes show through the plain panel; row
    // 180 crosses the chain, which starts at 120.
    for (const int y : { 60, 180 })
    {
        SCOPED_TRACE(y);
        EXPECT_GT(contrast(2, 16, y), 0.9f) << "beside the menu the stripes stay sharp";
        EXPECT_LT(contrast(40, 180, y), 0.1f) << "the menu's items do not read over what lies under it";
    }
}

TEST_F(EditorPanelTest, TheCountBadgeIsAtLeastItsMinimumAndBlendsItsColours)
{
    EditorGroupingCountBadge badge({ "3", false, 30.0f, 24.0f, 9.0f, 12.0f });
    EXPECT_EQ(badge.getPreferredWidth(), 30.0f);
    EXPECT_EQ(badge.currentFill(), juce::Colour(0xFFF4F4F4).withAlpha(0.12f));
    EXPECT_EQ(badge.currentLabelColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.70f));
    // The sizes are the same as before, so only the text and the selected flag can change the
    // width. No time passes before the colours are read.
    badge.update({ "12345", true, 30.0f, 24.0f, 9.0f, 12.0f });
    EXPECT_GT(badge.getPreferredWidth(), 30.0f);
    EXPECT_EQ(badge.currentFill(), juce::Colour(0xCCF4F4F4)) << "reduced motion: at once";
    EXPECT_EQ(badge.currentLabelColour(), EditorChromeColours::editorBlue);
}

TEST_F(EditorPanelTest, AParameterActionAndAPanelActionAskingForOneShowTheirTooltips)
{
    // A parameter action shows its tooltip without being asked to, while a panel action has to set
    // showTooltip and then uses its label.
    EditorParameterAction::Options o;
    o.tooltip = "Reset";
    o.onTap = [] {};
    EditorParameterAction action(std::make_unique<juce::Component>(), o);
    EditorPanelAction::Options p;
    p.label = "Add";
    p.showTooltip = true;
    EditorPanelAction panel("Add", p);
    EXPECT_EQ(action.getTooltip(), "Reset");
    EXPECT_EQ(panel.getTooltip(), "Add");
}

} // namespace
} // namespace tramelo
