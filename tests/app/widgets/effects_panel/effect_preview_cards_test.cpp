// Goldens of the four live cards of the dynamics and stereo effects at 400
// wide, each with a frame of the kind its poll brings and in its empty state,
// and the area each repaints. The cards draw no translated text, so one
// language is enough. Regenerate with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='EffectPreviewCards*'
#include "app/widgets/effects_panel/degrade_preview.h"
#include "app/widgets/effects_panel/dynamic_softener_preview.h"
#include "app/widgets/effects_panel/stereo_pro_preview.h"
#include "app/widgets/effects_panel/transient_shaper_visualizer.h"

#include "app/ui/typeface_setup.h"
#include "tests/app/widgets/effects_panel/effect_preview_frames.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/repaint_recorder.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using Frame = std::shared_ptr<const std::vector<double>>;

// Draws each card on its own, without a page, and compares the image with its golden. The frames
// come from shared generators that give the same numbers on every run, so a difference means that
// the drawing changed. The later tests use no goldens: one records which area of a parent a card
// asks to repaint, and one counts differing pixels between two renderings. Cards are built
// straight from their inputs and changed through update().
class EffectPreviewCards : public testing::MessageLoopTest
{
protected:
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        MessageLoopTest::SetUp();
        // The fonts have to be in place before a card first draws text, or the goldens would
        // depend on those of the machine.
        ui::TypefaceSetup::install();
    }

    // The card on the panel's dark backdrop, 12 around it.
    void check(juce::Component& card, int width, const juce::String& name)
    {
        // The card itself says how high it wants to be at this width. A card 400 wide gives an
        // image 424 wide, with the margin of 12 on both sides.
        const auto height = juce::roundToInt(ui::preferredHeightOf(card, static_cast<float>(width)));
        Backdrop backdrop;
        backdrop.addAndMakeVisible(card);
        card.setBounds(12, 12, width, height);
        const auto image = testing::renderOffscreen(backdrop, width + 24, height + 24);
        EXPECT_EQ(testing::compareWithGolden(image, "effect_previews/" + name), "");
        // The card belongs to the test and outlives this local backdrop, so it is taken off before
        // the backdrop goes.
        backdrop.removeChildComponent(&card);
    }
};

TEST_F(EffectPreviewCards, DynamicSoftener)
{
    DynamicSoftenerPreview empty({});
    check(empty, 400, "dynamic_softener_empty");
    DynamicSoftenerPreviewInputs inputs;
    inputs.frame = testing::dynamicSoftenerFrame();
    inputs.depthPercent = 70;
    inputs.lowRangeHz = 120;
    inputs.highRangeHz = 9000;
    DynamicSoftenerPreview card(inputs);
    check(card, 400, "dynamic_softener");
}

TEST_F(EffectPreviewCards, Degrade)
{
    DegradePreview empty({});
    check(empty, 400, "degrade_empty");
    // The inputs are filled by position, so a field added in the middle of the struct would shift
    // the values that follow it.
    DegradePreview noise({ testing::degradeSpectrum(), 48000, "Wide Noise", 3000, 60, 55 });
    check(noise, 400, "degrade");
    DegradePreview sine({ testing::degradeSpectrum(), 48000, "Sine", 440, 80, 40 });
    check(sine, 400, "degrade_sine");
}

TEST_F(EffectPreviewCards, StereoPro)
{
    StereoProPreview empty({});
    check(empty, 400, "stereo_pro_empty");
    StereoProPreview card({ testing::stereoScopeFrame(), 0, 160, 20, 30 });
    check(card, 400, "stereo_pro");
}

TEST_F(EffectPreviewCards, TransientShaper)
{
    TransientShaperVisualizerCard empty({});
    check(empty, 400, "transient_shaper_empty");
    TransientShaperVisualizerCard card({ testing::transientShaperFrames(), 45, 20, -30, false });
    check(card, 400, "transient_shaper");
    TransientShaperVisualizerCard compact({ testing::transientShaperFrames(), 45, 20, -30, true });
    // The narrower width of 250 has its own golden, since this card is drawn in a compact form
    // there.
    check(compact, 250, "transient_shaper_compact");
}

// Each card repaints its own bounds and nothing else, and only when its
// painter's test asks for it.
TEST_F(EffectPreviewCards, RepaintOnlyTheirOwnBoundsAndOnlyForNewData)
{
    Backdrop panel;
    panel.setSize(500, 300);
    // JUCE ignores repaints of a component that is not visible, so without this the recorder would
    // see nothing.
    panel.setVisible(true);
    // Placed away from the corner and with space on all sides of the 500 by 300 panel, so that a
    // repaint reaching past the card shows up in the recorded area.
    const juce::Rectangle<int> place(30, 40, 400, 156);
    // The recorder is attached only after the card has been added and placed, as both cause
    // repaints of their own. It sits on the parent, so it also sees what a card asks for outside
    // its bounds. Card and recorder are removed at the end, and the next call starts anew.
    const auto repaintOf = [&](juce::Component& card, const std::function<void()>& change) {
        panel.addAndMakeVisible(card);
        card.setBounds(place);
        auto& recorder = testing::RepaintRecorder::attach(panel);
        change();
        const auto area = recorder.take();
        panel.removeChildComponent(&card);
        panel.setCachedComponentImage(nullptr);
        return area;
    };
    // Two separate rectangles can have the right outer bounds and still leave a gap, so the area
    // must also be a single rectangle.
    const auto onlyTheCard = [&](const juce::RectangleList<int>& area) { return area.getBounds() == place && area.getNumRectangles() == 1; };

    // These pointers are kept so that an update can pass the very same frame again.
    const auto scope = testing::stereoScopeFrame();
    const auto frames = testing::transientShaperFrames();
    const auto bands = testing::dynamicSoftenerFrame();
    const auto spectrum = testing::degradeSpectrum();

    DynamicSoftenerPreview softener({ bands });
    EXPECT_TRUE(repaintOf(softener, [&] { softener.update({ bands }); }).isEmpty());
    // The generator gives equal numbers in a new object, and that counts as new data. The frame is
    // told apart by its identity, not by its values.
    EXPECT_TRUE(onlyTheCard(repaintOf(softener, [&] { softener.update({ testing::dynamicSoftenerFrame() }); })));
    // The frame stays the same and only the mode changes, which must be enough for a repaint.
    EXPECT_TRUE(onlyTheCard(repaintOf(softener, [&] { softener.update({ softener.getPainter().getInputs().frame, "Strong" }); })));

    DegradePreview degrade({ spectrum });
    EXPECT_TRUE(repaintOf(degrade, [&] { degrade.update({ spectrum }); }).isEmpty());
    EXPECT_TRUE(onlyTheCard(repaintOf(degrade, [&] { degrade.update({ spectrum, 48000 }); })));

    TransientShaperVisualizerCard transient({ frames, 10, 20, 30, false });
    EXPECT_TRUE(repaintOf(transient, [&] { transient.update({ frames, 10, 20, 30, false }); }).isEmpty());
    EXPECT_TRUE(onlyTheCard(repaintOf(transient, [&] { transient.update({ testing::transientShaperFrames(), 10, 20, 30, false }); })));
    EXPECT_TRUE(onlyTheCard(repaintOf(transient, [&] { transient.update({ frames, 10, 20, 30, true }); }))) << "the clip pill";

    // The markers are made anew by every update, so every update repaints.
    StereoProPreview stereo({ scope });
    EXPECT_TRUE(onlyTheCard(repaintOf(stereo, [&] { stereo.update({ scope }); })));
}

// Fewer than two pairs or points draw no trace; a single pair or point
// paints like none.
TEST_F(EffectPreviewCards, OnePairOrPointDrawsLikeNone)
{
    const auto render = [](juce::Component& card) { return testing::renderOffscreen(card, 400, 156); };
    StereoProPreview none({});
    // Both values lie well away from zero, so a dot drawn for the single pair would show up
    // against the blank card.
    StereoProPreview single({ std::make_shared<const std::vector<double>>(std::vector<double> { 0.8, -0.3 }) });
    // Half a pair: a left value without its right one must not be read as a point.
    StereoProPreview oddValue({ std::make_shared<const std::vector<double>>(std::vector<double> { 0.8 }) });
    const auto blank = render(none);
    EXPECT_EQ(testing::countDifferentPixels(blank, render(single)), 0);
    EXPECT_EQ(testing::countDifferentPixels(blank, render(oddValue)), 0);
    StereoProPreview two({ std::make_shared<const std::vector<double>>(std::vector<double> { 0.8, -0.3, 0.1, 0.4 }) });
    // Two pairs do draw something, which shows that the zeros above do not come from a rendering
    // that is always blank.
    EXPECT_GT(testing::countDifferentPixels(blank, render(two)), 0);

    TransientShaperVisualizerCard noPoints({});
    // One point of this card takes six values, so this frame holds exactly one.
    TransientShaperVisualizerCard onePoint({ std::make_shared<const std::vector<double>>(std::vector<double> { 0.9, 0.9, 0, 0, 0, 0 }) });
    EXPECT_EQ(testing::countDifferentPixels(render(noPoints), render(onePoint)), 0);
}

} // namespace
} // namespace tramelo
