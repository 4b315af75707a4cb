// SVG assets drawn into a box: the SVG's canvas (its viewBox) is what fits
// the box, so a glyph keeps the margins and proportions it was drawn with.
#include "app/widgets/asset_image.h"

#include "app/widgets/editor_toolbar_ui.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"

#include <functional>

namespace tramelo::widgets
{
namespace
{
using AssetImageDrawingTest = testing::MessageLoopTest;

std::unique_ptr<juce::Drawable> svgFrom(const char* text)
{
    const auto xml = juce::parseXML(juce::String(text));
    return xml != nullptr ? juce::Drawable::createFromSVG(*xml) : nullptr;
}

// A white bar in the middle of a 24 x 24 canvas: 12 wide, 6 high, 6 in from the sides.
constexpr const char* barSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                               R"(<rect x="6" y="9" width="12" height="6" fill="#ffffff"/></svg>)";

struct PaintedBy : juce::Component
{
    std::function<void(juce::Graphics&)> painter;
    void paint(juce::Graphics& g) override { painter(g); }
};

juce::Rectangle<int> inkOf(juce::Component& c, int width, int height)
{
    return testing::findInkBounds(testing::renderOffscreen(c, width, height), juce::Colours::transparentBlack, 40);
}

TEST_F(AssetImageDrawingTest, AnSvgFitsItsCanvasNotItsInkIntoTheBox)
{
    struct Case
    {
        const char* name;
        int width, height;
        juce::Rectangle<int> ink;
    };
    const Case cases[] = {
        // Twice the canvas: the bar doubles and keeps its margins.
        { "a square box", 48, 48, { 12, 18, 24, 12 } },
        // A wide box: the canvas fits the height and is centred across.
        { "a wide box", 96, 48, { 36, 18, 24, 12 } },
    };
    const auto bar = svgFrom(barSvg);
    ASSERT_NE(bar, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PaintedBy view;
        view.painter = [&](juce::Graphics& g) { AssetImage::drawWithin(g, *bar, view.getLocalBounds().toFloat()); };
        EXPECT_EQ(inkOf(view, c.width, c.height).toString(), c.ink.toString());
    }
}

// The selected row's caret: a 14 px chevron is a small chevron in the middle
// of its 14 px box (the glyph spans 12 x 6 of its 24 x 24 canvas), not a V
// stretched over the whole box.
TEST_F(AssetImageDrawingTest, AnEditorIconDrawsItsGlyphAtTheSizeOfItsCanvas)
{
    EditorAssetIcon icon("assets/daw/row_chevron_down.svg", 14.0f, 14.0f);
    icon.setTint(juce::Colours::white);
    const auto ink = inkOf(icon, 14, 14);
    // About 8 x 5 px with its round caps, a pixel more each side for the smoothing.
    EXPECT_LE(ink.getWidth(), 10) << ink.toString();
    EXPECT_LE(ink.getHeight(), 7) << ink.toString();
    EXPECT_NEAR(ink.getCentreX(), 7, 1) << ink.toString();
    EXPECT_NEAR(ink.getCentreY(), 7, 1) << ink.toString();
}

} // namespace
} // namespace tramelo::widgets
