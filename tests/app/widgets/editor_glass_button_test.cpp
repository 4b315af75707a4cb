#include "app/widgets/editor_glass_button.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_shell_round_button.h"

#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <optional>

namespace tramelo::testing
{
namespace
{

using EditorGlassButtonTest = MessageLoopTest;

// A repaint of part of a button with a plain fill (a meter's levels moving
// over a tile) draws there what painting the whole button draws: exactly
// between the corners and a pixel in from the edges, where the fill is a
// plain rectangle, at any scale; elsewhere the renderer's coverage at the
// repaint's edge can be one level off.
TEST_F(EditorGlassButtonTest, AFillRepaintedInPartsDrawsWhatTheWholeButtonDraws)
{
    constexpr int width = 340, height = 94;
    widgets::EditorGlassButton::Look look;
    look.fill = juce::Colours::white.withAlpha(0.12f);
    look.radius = 16.0f;
    widgets::EditorGlassButton button(std::make_unique<juce::Component>(), look, [] {});
    button.setBounds(0, 0, width, height);
    struct Case
    {
        const char* name;
        juce::Rectangle<int> area;
        int tolerance;
    };
    const Case cases[] = {
        { "across, between the corners", { 13, 40, 315, 35 }, 0 },
        { "down, between the corners", { 17, 1, 306, 92 }, 0 },
        { "beside a straight edge", { 100, 1, 50, 3 }, 0 },
        { "on a straight edge", { 100, 0, 50, 3 }, 1 },
        { "into a corner", { 10, 70, 40, 24 }, 1 },
        { "across both corners of a side", { 0, 80, width, 14 }, 1 },
    };
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto draw = [&](std::optional<juce::Rectangle<int>> area) {
            juce::Image image(juce::Image::ARGB, juce::roundToInt((width + 10) * scale), juce::roundToInt((height + 10) * scale), false);
            image.clear(image.getBounds(), juce::Colour(0xFF16181D));
            juce::Graphics g(image);
            // Whole logical pixels in from the window's edge: between device pixels at 1.5.
            g.addTransform(juce::AffineTransform::translation(5.0f, 3.0f).scaled(scale));
            if (area)
                g.reduceClipRegion(*area);
            button.paintEntireComponent(g, false);
            return image;
        };
        const auto whole = draw(std::nullopt);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(juce::String(c.name) + " at " + juce::String(scale));
            const auto pixels = ((c.area + juce::Point<int>(5, 3)).toFloat() * scale).getSmallestIntegerContainer();
            EXPECT_EQ(countDifferentPixels(draw(c.area).getClippedImage(pixels), whole.getClippedImage(pixels), c.tolerance), 0);
        }
    }
}

// A descendant that draws the fill under itself gets the fill's colour and
// its area while the fill covers that area whole: the button then looks as
// one drawing its fill everywhere. Reaching into a corner, it gets none.
TEST_F(EditorGlassButtonTest, ADescendantDrawingTheFillTakesItsAreaWhereTheFillCoversItWhole)
{
    constexpr int width = 340, height = 94;
    widgets::EditorGlassButton::Look look;
    look.fill = juce::Colours::white.withAlpha(0.12f);
    look.radius = 16.0f;
    // The content spans the button, as a tile's does.
    look.centreContent = false;
    struct Backed : juce::Component
    {
        juce::Colour fill;
        int told = 0;
        void paint(juce::Graphics& g) override { g.fillAll(fill); }
    };
    const auto render = [&](widgets::EditorGlassButton& button, std::optional<juce::Rectangle<int>> area) {
        juce::Image image(juce::Image::ARGB, width, height, false);
        image.clear(image.getBounds(), juce::Colour(0xFF16181D));
        juce::Graphics g(image);
        if (area)
            g.reduceClipRegion(*area);
        button.paintEntireComponent(g, false);
        return image;
    };
    widgets::EditorGlassButton plain(std::make_unique<juce::Component>(), look, [] {});
    plain.setBounds(0, 0, width, height);
    const auto expected = render(plain, std::nullopt);
    const std::pair<juce::Rectangle<int>, bool> cases[] = {
        { { 12, 38, 316, 46 }, true },  // a master tile's meter
        { { 0, 30, width, 20 }, false }, // onto the side's edge
        { { 4, 70, 40, 24 }, false },    // into a corner
    };
    for (const auto& [place, covered] : cases)
    {
        SCOPED_TRACE(place.toString());
        widgets::EditorGlassButton button(std::make_unique<juce::Component>(), look, [] {});
        button.setBounds(0, 0, width, height);
        Backed backed;
        button.getContent().addAndMakeVisible(backed);
        backed.setBounds(button.getContent().getLocalArea(&button, place));
        button.setFillDrawnBy(&backed, [&backed](juce::Colour c) {
            backed.fill = c;
            ++backed.told;
        });
        EXPECT_EQ(countDifferentPixels(render(button, std::nullopt), expected, 0), 0);
        EXPECT_EQ(backed.fill, covered ? *look.fill : juce::Colours::transparentBlack);
        // A repaint inside the descendant's area draws the same.
        const auto inside = place.reduced(10, 5);
        EXPECT_EQ(countDifferentPixels(render(button, inside).getClippedImage(inside), expected.getClippedImage(inside), 0), 0);
        EXPECT_LE(backed.told, 1) << "told again only when the colour changes";
        button.getContent().removeChildComponent(&backed);
    }
    EXPECT_THROW(plain.setFillDrawnBy(&plain.getContent(), nullptr), std::invalid_argument);
}

// The glass buttons take Return and Space alone: with Shift the key goes on
// to the views around them. The other press controls take Shift with them
// as a press too; Ctrl, Alt and Command make shortcuts for all of them.
TEST_F(EditorGlassButtonTest, GlassButtonsTakeOnlyThePlainPressKeys)
{
    int taps = 0;
    widgets::EditorGlassButton glass(std::make_unique<juce::Component>(), widgets::EditorGlassButton::Look {}, [&] { ++taps; });
    widgets::TrameloGlassPillButton pill("Continue", [&] { ++taps; }, 120.0f);
    widgets::TrameloShellRoundButton::Options options;
    options.onPressed = [&] { ++taps; };
    widgets::TrameloShellRoundButton round(std::move(options));
    const juce::KeyPress shiftSpace(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress shiftReturn(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress ctrlReturn(juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0);
    const struct
    {
        const char* name;
        juce::Component& control;
        juce::KeyPress key;
        bool presses;
    } cases[] = {
        { "glass, Return", glass, juce::KeyPress(juce::KeyPress::returnKey), true },
        { "glass, Shift+Space", glass, shiftSpace, false },
        { "glass, Shift+Return", glass, shiftReturn, false },
        { "pill, Space", pill, juce::KeyPress(juce::KeyPress::spaceKey), true },
        { "pill, Shift+Return", pill, shiftReturn, false },
        { "round, Shift+Space", round, shiftSpace, true },
        { "round, Shift+Return", round, shiftReturn, true },
        { "round, Ctrl+Return", round, ctrlReturn, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        taps = 0;
        EXPECT_EQ(c.control.keyPressed(c.key), c.presses) << "a key it does not take goes on";
        EXPECT_EQ(taps, c.presses ? 1 : 0);
    }
}

} // namespace
} // namespace tramelo::testing
