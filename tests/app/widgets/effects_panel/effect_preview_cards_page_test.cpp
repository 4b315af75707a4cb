// The four cards on the parameter page: each effect gets its card with the
// page's values (and the defaults for missing ones), and a page update hands
// the card its new values in place, repainting it only when they changed.
#include "app/widgets/effects_panel/effect_preview_cards.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/widgets/effects_panel/degrade_preview.h"
#include "app/widgets/effects_panel/dynamic_softener_preview.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/stereo_pro_preview.h"
#include "app/widgets/effects_panel/transient_shaper_visualizer.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/repaint_recorder.h"

#include <gtest/gtest.h>

namespace tramelo::widgets
{
namespace
{
using embedding::EncodableValue;
using testing::describeParameter;

// Puts effects on a real parameter page and reads back the inputs that the page gave to the
// preview card. A test describes parameters with the two helpers and hands them to show(), which
// fills the page and lays it out, then finds the card by its type. One page lives through a whole
// test, so a second show() either brings another effect's card or updates the present one. The
// range of -1000 to 30000 given to float parameters holds every value used in these tests.
ParameterDescription floatParam(const char* name, double value)
{
    return describeParameter({ { "name", EncodableValue(name) }, { "type", EncodableValue("float") }, { "value", EncodableValue(value) },
                               { "min", EncodableValue(-1000.0) }, { "max", EncodableValue(30000.0) } });
}

// For parameters without a range, such as a choice or a switch. The value is taken by copy so that
// it can be moved into the description.
ParameterDescription textParam(const char* name, const char* type, EncodableValue value)
{
    return describeParameter({ { "name", EncodableValue(name) }, { "type", EncodableValue(type) }, { "value", std::move(value) } });
}

class EffectPreviewCardsOnThePage : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Calling an empty std::function throws, so the hooks get stubs that do nothing. The two
        // drag readers answer that no drag is under way.
        EffectParamsPageActions actions;
        actions.back = [] {};
        actions.hooks.localChange = [](const std::string&, const EncodableValue&) {};
        actions.hooks.send = [](const std::string&, const EncodableValue&) {};
        actions.hooks.commit = [](const std::string&, const EncodableValue&, const EncodableValue&) {};
        actions.hooks.readSliderDragStart = [] { return std::optional<double>(); };
        actions.hooks.writeSliderDragStart = [](std::optional<double>) {};
        actions.hooks.readFaderDragStart = [] { return std::optional<double>(); };
        actions.hooks.writeFaderDragStart = [](std::optional<double>) {};
        actions.hooks.eqParametricTabIndex = [] { return 0; };
        actions.hooks.setEqParametricTabIndex = [](int) {};
        // Has to run the body and pass on its task, or an edit wrapped in an undo step would be
        // dropped.
        actions.hooks.asOneUndoStep = [](std::string, std::function<async::Task<>()> body) { return body(); };
        page = std::make_unique<EffectParamsPage>(std::move(actions), &highlighter);
        home.addAndMakeVisible(*page);
    }

    void TearDown() override
    {
        // The page goes before the pump, so that work it left behind runs out while KitTest still
        // stands.
        page.reset();
        pumpPending();
        KitTest::TearDown();
    }

    // The bounds come after the model because the preferred height depends on the effect shown.
    // The width stays at 400, so heights can be compared between tests.
    void show(const char* effect, std::vector<ParameterDescription> params)
    {
        EffectParamsPageModel m;
        m.effectName = effect;
        m.effectIndex = 1;
        m.params = std::move(params);
        m.row = 2;
        page->show(std::move(m));
        page->setBounds(0, 0, 400, juce::roundToInt(page->getPreferredHeight(400.0f)));
    }

    // The page holds a pointer to the highlighter, so this has to be declared before it and
    // destroyed after it.
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    std::unique_ptr<EffectParamsPage> page;
};

TEST_F(EffectPreviewCardsOnThePage, MissingParametersTakeTheDefaults)
{
    // The Dynamic Softener's card shows even without parameters.
    show("Dynamic Softener", {});
    auto* softener = testing::findView<DynamicSoftenerPreview>(*page);
    ASSERT_NE(softener, nullptr);
    const auto& d = softener->getPainter().getInputs();
    EXPECT_EQ(d.mode, "Gentle");
    // Compared as one list, so that a failure prints all five values together.
    EXPECT_EQ(std::vector<double>({ d.depthPercent, d.focusPercent, d.cutLimitDb, d.lowRangeHz, d.highRangeHz }),
              std::vector<double>({ 55, 55, 18, 20, 20000 }));
    EXPECT_EQ(softener->getHeight(), 120);

    // A parameter that none of the cards reads. The page then has parameters, which the other
    // three cards need in order to show at all, while every value they look for is missing.
    const auto unrelated = floatParam("Speed", 3);
    show("Degrade", { unrelated });
    auto* degrade = testing::findView<DegradePreview>(*page);
    ASSERT_NE(degrade, nullptr);
    const auto& g = degrade->getPainter().getInputs();
    EXPECT_EQ(g.mode, "Noise");
    EXPECT_EQ(std::vector<double>({ g.tone, g.depth, g.spread, g.sampleRate }), std::vector<double>({ 6000, 35, 40, 44100 }));

    show("Transient Shaper", { unrelated });
    auto* transient = testing::findView<TransientShaperVisualizerCard>(*page);
    ASSERT_NE(transient, nullptr);
    const auto& t = transient->getInputs();
    EXPECT_EQ(std::vector<double>({ t.attack, t.pump, t.sustain }), std::vector<double>({ 0, 0, 0 }));
    EXPECT_FALSE(t.clip);
    EXPECT_EQ(transient->getHeight(), 142);

    show("Stereo Pro", { unrelated });
    auto* stereo = testing::findView<StereoProPreview>(*page);
    ASSERT_NE(stereo, nullptr);
    // With no values given the first marker lies at -0.19. The next test gives values and finds it
    // at -0.33, so the two together show that the card really reads the page.
    EXPECT_NEAR(stereo->getPainter().getStageMarkers()[0].x, -0.19, 0.005) << "the markers of the defaults";
    EXPECT_EQ(stereo->getHeight(), 156);

    // Without parameters only the Dynamic Softener keeps its card.
    for (const char* effect : { "Degrade", "Transient Shaper", "Stereo Pro" })
    {
        show(effect, {});
        // An empty parameter list means no card at all for these three effects, not a card with
        // defaults.
        EXPECT_EQ(page->visual(), nullptr) << effect;
    }
}

TEST_F(EffectPreviewCardsOnThePage, CardsReadThePageValues)
{
    show("Degrade", { textParam("Mode", "choice", EncodableValue("  Sine ")), floatParam("Tone", 440), floatParam("Depth", 80),
                      floatParam("Spread", 10) });
    // The reference points into the card, so it is read before the next show() puts another
    // effect's card on the page.
    const auto& g = testing::findView<DegradePreview>(*page)->getPainter().getInputs();
    EXPECT_EQ(g.mode, "Sine") << "trimmed";
    EXPECT_EQ(std::vector<double>({ g.tone, g.depth, g.spread }), std::vector<double>({ 440, 80, 10 }));

    // The mode reaches this card with its leading space, while the Degrade card above gets its
    // mode trimmed. One common way of reading the mode would break one of the two checks.
    show("Dynamic Softener", { textParam("Mode", "choice", EncodableValue(" Strong")), floatParam("Cut Limit", 9) });
    const auto& d = testing::findView<DynamicSoftenerPreview>(*page)->getPainter().getInputs();
    EXPECT_EQ(d.mode, " Strong") << "untrimmed";
    EXPECT_EQ(d.cutLimitDb, 9);

    show("Transient Shaper", { floatParam("Attack", -35), floatParam("Pump", 12), floatParam("Sustain", 40), textParam("Clip", "bool", true) });
    const auto& t = testing::findView<TransientShaperVisualizerCard>(*page)->getInputs();
    EXPECT_EQ(std::vector<double>({ t.attack, t.pump, t.sustain }), std::vector<double>({ -35, 12, 40 }));
    EXPECT_TRUE(t.clip);

    show("Stereo Pro", { floatParam("Gain", 6), floatParam("Width", 100), floatParam("Asymmetry", 0), floatParam("Rotation", 0) });
    EXPECT_NEAR(testing::findView<StereoProPreview>(*page)->getPainter().getStageMarkers()[0].x, -0.33, 0.005);
}

TEST_F(EffectPreviewCardsOnThePage, AnUpdateRepaintsTheCardInPlaceOnlyWhenItsValuesChanged)
{
    // Builds new descriptions on every call, so showing 40 twice hands the page equal values in
    // different objects. Only a comparison by value can find that nothing changed.
    const auto params = [](double depth) { return std::vector<ParameterDescription> { floatParam("Depth", depth), floatParam("Focus", 30) }; };
    show("Dynamic Softener", params(40));
    auto* card = testing::findView<DynamicSoftenerPreview>(*page);
    ASSERT_NE(card, nullptr);
    // What the card itself asks to repaint, in its own coordinates.
    auto& recorder = testing::RepaintRecorder::attach(*card);

    show("Dynamic Softener", params(40));
    EXPECT_TRUE(recorder.take().isEmpty()) << "nothing changed, the card does not repaint";
    show("Dynamic Softener", params(41));
    EXPECT_EQ(testing::findView<DynamicSoftenerPreview>(*page), card) << "updated in place";
    EXPECT_EQ(card->getPainter().getInputs().depthPercent, 41);
    // The recorder sits on the card, so the area is in the card's own coordinates and must cover
    // it completely.
    EXPECT_EQ(recorder.take().getBounds(), card->getLocalBounds());
    // Takes the recorder, which stands in as the card's cached image, off again before the page is
    // torn down.
    card->setCachedComponentImage(nullptr);
}

} // namespace
} // namespace tramelo::widgets
