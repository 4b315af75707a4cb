// The two equaliser layouts on the parameter page: the page's header Reset
// as one undo step, the tab kept by the panel across other effects, a drag
// that goes on through the page's updates, the automation of a 3-Band fader,
// and a golden of the EQ Parametric page on "Frequency". Regenerate with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='EqPageParts*Golden*'
#include "app/widgets/effects_panel/eq_page_parts.h"

#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/eq_layouts.h"
#include "app/widgets/effects_panel/eq_response_math.h"
#include "app/widgets/effects_panel/eq_undo_step.h"
#include "app/ui/tr.h"
#include "embedding/async/run_detached.h"
#include "tests/support/scoped_kit_language.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/effects_panel/eq_test_support.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <map>

namespace tramelo
{
namespace
{
using namespace widgets;
using Value = embedding::EncodableValue;
using testing::eqLogText;
using ParamStep = testing::EqParamStep;

// Sixteen parameters, of which six are away from their defaults: the HPF's frequency and slope,
// the LPF's frequency and the gains of bands 2 to 4. The Reset test counts on exactly these, and
// the golden draws them, so a change here touches both.
std::vector<ParameterDescription> fullEqParametric()
{
    std::vector<ParameterDescription> params { testing::eqFloatParam("HPF Frequency", 80, 20, 20000, 20), testing::eqSlopeParam("HPF Slope", "24 dB/Oct"),
                                               testing::eqFloatParam("LPF Frequency", 12000, 20, 20000, 20000), testing::eqSlopeParam("LPF Slope", "12 dB/Oct") };
    const double freqs[] = { 60, 400, 2000, 8000 }, gains[] = { 0, 12, -4, 2 };
    for (int i = 0; i < 4; ++i)
    {
        // Parameter names count bands from 1, so index 0 gives Band 1.
        const auto band = "Band " + std::to_string(i + 1);
        params.push_back(testing::eqFloatParam(band + " Gain", gains[i], -24, 24, 0));
        // The value is also the default, so a reset leaves every band's frequency alone.
        params.push_back(testing::eqFloatParam(band + " Frequency", freqs[i], 20, 20000, freqs[i]));
        params.push_back(testing::eqFloatParam(band + " Q", 1, 0.1, 20, 1));
    }
    return params;
}

// The panel side: the open parameters, the tab and the sends and commits,
// with commits recorded on a real undo history.
class EqPagePartsTest : public testing::KitTest
{
protected:
    // The layouts are registered before a test can call open(), which builds the page with this
    // registry.
    void SetUp() override
    {
        KitTest::SetUp();
        registerEqPageLayouts(registry);
    }

    void TearDown() override
    {
        // The page goes first, and what is still pending then runs while the members its callbacks
        // use are alive.
        page.reset();
        pumpPending();
        KitTest::TearDown();
    }

    // Opens an effect as the panel would. The page is made on the first call only; later calls
    // swap the name and parameters and show them on the same page, which is what lets a test move
    // between effects.
    EffectParamsPage& open(std::string effect, std::vector<ParameterDescription> list)
    {
        effectName = std::move(effect);
        params = std::move(list);
        if (page == nullptr)
        {
            EffectParamsPageActions a;
            a.back = [] {};
            auto& h = a.hooks;
            // Unlike a plain write, this shows the page again before it returns. A control's
            // change callback therefore runs through a page update while the drag is still going
            // on.
            h.localChange = [this](const std::string& n, const Value& v) {
                for (auto& p : params)
                    if (parameterName(p) == n)
                        p[Value("value")] = v;
                ++writes;
                show();
            };
            h.send = [this](const std::string& n, const Value& v) {
                calls.push_back("set " + n + " " + eqLogText(v));
                engine[n] = v;
            };
            // The hook returns nothing to wait for, so the step is recorded by a detached task.
            // The log line is written at once, the history may follow later.
            h.commit = [this](const std::string& n, const Value& o, const Value& v) {
                calls.push_back("commit " + n + " " + eqLogText(o) + " " + eqLogText(v));
                async::runDetached(history.addWithoutExecute(std::make_shared<ParamStep>(engine, n, o, v)));
            };
            // Sliders and faders each have their own drag start. Both live on the panel's side,
            // where an update of the page does not touch them.
            h.readSliderDragStart = [this] { return sliderStart; };
            h.writeSliderDragStart = [this](std::optional<double> v) { sliderStart = v; };
            h.readFaderDragStart = [this] { return faderStart; };
            h.writeFaderDragStart = [this](std::optional<double> v) { faderStart = v; };
            // The page asks for the tab here and reports a tap below, which stores the index and
            // shows the page again with it.
            h.eqParametricTabIndex = [this] { return tab; };
            h.setEqParametricTabIndex = [this](int t) {
                tab = t;
                show();
            };
            h.asOneUndoStep = [this](std::string d, std::function<async::Task<>()> body) {
                return recordAsOneUndoStep(history, std::move(d), std::move(body));
            };
            // Only the parameter's id and name are logged; the place of the click and the other
            // arguments are ignored.
            a.showAutomateMenu = [this](juce::Point<int>, std::int64_t, const std::string&, const std::vector<std::string>&,
                                        const std::string& id, const std::string& n) { calls.push_back("automate " + id + " / " + n); };
            page = std::make_unique<EffectParamsPage>(std::move(a), nullptr, registry);
            home.addAndMakeVisible(*page);
        }
        show();
        return *page;
    }

    // Builds a fresh model from the members each time. The bounds come after show(), because the
    // preferred height depends on what the page now holds.
    void show()
    {
        EffectParamsPageModel m;
        m.effectName = effectName;
        m.effectIndex = 1;
        m.params = params;
        m.row = 0;
        page->show(std::move(m));
        page->setBounds(0, 0, 400, juce::roundToInt(page->getPreferredHeight(400)));
    }

    // Looks the layout up in the page on every call. A missing one throws, so the test fails with
    // a message instead of going through a null pointer.
    template <typename T>
    T& layout()
    {
        auto* l = testing::findView<T>(*page);
        if (l == nullptr)
            throw std::runtime_error("no layout");
        return *l;
    }

    EffectPagePartRegistry registry;
    std::unique_ptr<EffectParamsPage> page;
    std::string effectName;
    std::vector<ParameterDescription> params;
    std::vector<std::string> calls;
    std::map<std::string, Value> engine;
    std::optional<double> sliderStart, faderStart;
    // writes counts the local changes, and with them the page updates they cause.
    int tab = 0, writes = 0;
    EditorUndoManager history;
};

TEST_F(EqPagePartsTest, TheHeadersResetIsOneUndoStepAndOneUndoBringsEveryValueBack)
{
    auto list = fullEqParametric();
    // Filled with the starting values so that the undo can be checked against the whole map.
    for (const auto& p : list)
        engine[parameterName(p)] = parameterEntry(p, "value");
    const auto before = engine;
    auto& p = open("EQ Parametric", list);
    ASSERT_NE(p.header(), nullptr);
    auto* reset = p.header()->getReset();
    ASSERT_NE(reset, nullptr) << "Reset instead of the information button";
    // Return on the focused control stands for a press of the button.
    reset->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The key press hands back no task, so the test waits for the step to reach the history
    // instead.
    ASSERT_TRUE(pumpUntil([&] { return history.undoDepth() == 1; }));
    // Six pairs for the six parameters away from their defaults; the other ten must not appear.
    EXPECT_EQ(calls, (std::vector<std::string> { "set HPF Frequency 20.00", "commit HPF Frequency 80.00 20.00", "set HPF Slope 12 dB/Oct",
                                                 "commit HPF Slope 24 dB/Oct 12 dB/Oct", "set LPF Frequency 20000.00",
                                                 "commit LPF Frequency 12000.00 20000.00", "set Band 2 Gain 0.00", "commit Band 2 Gain 12.00 0.00", "set Band 3 Gain 0.00", "commit Band 3 Gain -4.00 0.00",
                                                 "set Band 4 Gain 0.00", "commit Band 4 Gain 2.00 0.00" }))
        << "set-commit pairs in list order";
    EXPECT_EQ(history.undoHistoryNewestFirst().at(0).description, "Reset");
    // The task is kept in a variable so that it lives while the messages are pumped.
    auto undone = history.undo();
    ASSERT_TRUE(pumpUntil([&] { return undone.isDone(); }));
    EXPECT_EQ(engine, before) << "one undo restores every value";
}

TEST_F(EqPagePartsTest, TheTabChosenStaysAcrossAnotherEffect)
{
    open("EQ Parametric", fullEqParametric());
    auto& bar = layout<EqParametricLayout>().getTabs().getTabBar();
    const juce::Point<float> at(bar.getWidth() * 5.0f / 6.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    bar.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, &bar, &bar, now, at, now, 1, false));
    // The tap reached the panel's hook, which has already shown the page again with the new index.
    EXPECT_EQ(tab, 2);
    EXPECT_TRUE(layout<EqParametricLayout>().getTabs().showsPageOf(2));

    // The same page object now shows an effect without this layout, so the old one is gone and bar
    // above must not be used any more.
    open("Reverb", { testing::eqFloatParam("Mix", 0.3, 0, 1, 0.3) });
    EXPECT_EQ(testing::findView<EqParametricLayout>(*page), nullptr);
    open("EQ Parametric", fullEqParametric());
    // The new layout takes its tab from the member, which the other effect left at 2.
    EXPECT_EQ(layout<EqParametricLayout>().getTabs().getTabBarIndex(), 2) << "Q again";
    EXPECT_TRUE(layout<EqParametricLayout>().getTabs().showsPageOf(2));
}

TEST_F(EqPagePartsTest, ADragGoesOnThroughThePagesUpdatesOnTheSameControls)
{
    // Set before the page is opened, so it starts on Frequency, the tab with the filter rows.
    tab = 1;
    open("EQ Parametric", fullEqParametric());
    auto& shown = layout<EqParametricLayout>();
    // Kept as plain pointers to be compared after the drag: the same addresses mean the controls
    // were updated in place.
    auto* hpf = shown.getFilterRows().at(0);
    auto* fader = shown.getTabs().getPage().getRow().faderAt(1);
    const auto& sp = hpf->getSlider().parameters();
    // Each onChanged below writes, shows the page and updates this very row before it returns.
    sp.onChangeStart(sp.value);
    sp.onChanged(eq::toLogPos(100, 20, 20000));
    sp.onChanged(eq::toLogPos(120, 20, 20000));
    EXPECT_EQ(shown.getFilterRows().at(0), hpf) << "updated in place, not rebuilt under the drag";
    EXPECT_EQ(shown.getTabs().getPage().getRow().faderAt(1), fader);
    EXPECT_EQ(hpf->getCaptionText(), "HPF  120 Hz");
    // The parameters are asked for again, as a release would find the callbacks of the latest
    // update.
    hpf->getSlider().parameters().onChangeEnd(eq::toLogPos(120, 20, 20000));
    // The old value is still 80 although the page has shown 100 and 120 since, so it comes from
    // the kept drag start and not from the current description.
    EXPECT_EQ(calls.back(), "commit HPF Frequency 80.00 120.00");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("commit", 0) == 0; }), 1);
    // One write for each move and none for the release.
    EXPECT_EQ(writes, 2);
}

TEST_F(EqPagePartsTest, TheThreeBandFadersAreWrappedForAutomationAndResetToTheirDefault)
{
    // Only Mid Gain is away from its default, so the reset has something to send.
    open("EQ 3-Band", { testing::eqFloatParam("Low Gain", 0, -24, 24, 0), testing::eqFloatParam("Mid Gain", 3, -24, 24, 0), testing::eqFloatParam("High Gain", 0, -24, 24, 0) });
    auto& three = layout<Eq3BandLayout>();
    ASSERT_EQ(three.getFaders().getFaders().size(), 3u);
    auto* mid = three.getFaders().faderAt(1);
    ASSERT_NE(mid, nullptr);
    // The page's automation wrapper (its secondary click opens the sheet) is keyed by the parameter.
    EXPECT_TRUE(three.getFaders().getFaders()[1]->getComponentID().endsWith("mid_gain")) << three.getFaders().getFaders()[1]->getComponentID();
    EXPECT_EQ(mid->fields().callbacks.onAutomate, nullptr) << "one sheet per click: the wrapper's";
    const juce::Point<float> at(4, 4);
    const auto now = juce::Time::getCurrentTime();
    // The double click is given straight to the fader's click listener, with a click count of 2
    // and the slider as the component it happened on.
    mid->getClicks().mouseDoubleClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0,
                                                       &mid->getSlider().slider(), &mid->getSlider().slider(), now, at, now, 2, false));
    pumpPending();
    EXPECT_EQ(calls, (std::vector<std::string> { "set Mid Gain 0.00", "commit Mid Gain 3.00 0.00" })) << "double tap at 3 dB";
}

TEST_F(EqPagePartsTest, GoldenOfTheParametricPageOnFrequencyWithBothFilterRows)
{
    // An opaque colour behind the page, so the golden does not depend on transparent pixels.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    } backdrop;
    testing::ScopedKitLanguage kitLanguage("en");
    for (const char* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        kitLanguage.set(language);
        tab = 1;
        // Without this, open() would go on using the page made under the previous language. Now
        // each language gets a page built from the start.
        page.reset();
        auto& p = open("EQ Parametric", fullEqParametric());
        // A JUCE component has one parent, so this also takes the page out of home.
        backdrop.addAndMakeVisible(p);
        const auto image = testing::renderOffscreen(backdrop, 400, p.getHeight());
        // The language is part of the name, which gives three goldens for one test.
        const auto problem = testing::compareWithGolden(image, juce::String("effect_parameters/eq_parametric_page_frequency_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        // The page is owned by the fixture and the backdrop by this test, so they are parted at
        // the end of each pass.
        backdrop.removeChildComponent(&p);
    }
}

} // namespace
} // namespace tramelo
