// The effect parameter page as a view: what it shows per effect, its keyed
// children updated in place, the registry of visuals and layouts, and the
// page's own editors (switch, gain, pitch shift, delay time).
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"

#include "app/helpers/effect_chains/effect_parameter_exposure.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/l10n/l10n_table.h"
#include "app/ui/kit_text.h"
#include "app/widgets/effects_panel/choice_controls.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/gain_reduction_meter.h"
#include "app/widgets/effects_panel/param_row_editors.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/expect_refused.h"
#include "tests/support/scoped_kit_language.h"

#include <gtest/gtest.h>

#include <set>

namespace tramelo::widgets
{
namespace
{
using embedding::EncodableValue;
using testing::describeParameter;
using Strings = std::vector<std::string>;

// The arguments run value, minimum, maximum. No defaultValue is set, so an editor's default for
// such a parameter is the middle of the range: 0 to 3 gives 1.5.
ParameterDescription floatParam(const char* name, double value, double min, double max)
{
    return describeParameter({ { "name", EncodableValue(name) },
                               { "type", EncodableValue("float") },
                               { "value", EncodableValue(value) },
                               { "min", EncodableValue(min) },
                               { "max", EncodableValue(max) } });
}

// Carries no default either, so the value given here is simply the state the switch starts in.
ParameterDescription boolParam(const char* name, bool value)
{
    return describeParameter({ { "name", EncodableValue(name) }, { "type", EncodableValue("bool") }, { "value", EncodableValue(value) } });
}

// Turns a value into the form the call log uses. Doubles get the six decimals of std::to_string,
// so 1.5 is logged as 1.500000 and expected strings must be written that way. A type not handled
// here, such as an integer, is logged as a question mark.
std::string text(const EncodableValue& v)
{
    if (const auto* d = v.getIf<double>())
        return std::to_string(*d);
    if (const auto* b = v.getIf<bool>())
        return *b ? "true" : "false";
    if (const auto* s = v.getIf<std::string>())
        return *s;
    return "?";
}

// Whether the view or one inside it is a kit text reading the text.
bool holdsText(juce::Component& view, const juce::String& text)
{
    if (auto* kit = dynamic_cast<ui::KitText*>(&view); kit != nullptr && kit->getText() == text)
        return true;
    for (auto* child : view.getChildren())
        if (holdsText(*child, text))
            return true;
    return false;
}

// What the page's hooks were asked, in order.
struct Edits
{
    // One list for all the logged hooks, so a comparison checks their order and not just their
    // presence.
    Strings calls;
    // An editor reads and writes its drag start through callbacks; these two hold it in place of
    // the page's owner.
    std::optional<double> dragStart, faderStart;
    int tab = 0;

    // A complete set of page hooks that log into this object. They capture its address, so it has
    // to outlive the page it is given to. Nothing is fed back: after a commit the page still holds
    // its old value until a test calls show again.
    EffectParamsPageActions actions()
    {
        EffectParamsPageActions a;
        a.back = [this] { calls.push_back("back"); };
        a.hooks.localChange = [this](const std::string& n, const EncodableValue& v) { calls.push_back("local " + n + " " + text(v)); };
        a.hooks.send = [this](const std::string& n, const EncodableValue& v) { calls.push_back("send " + n + " " + text(v)); };
        a.hooks.commit = [this](const std::string& n, const EncodableValue& o, const EncodableValue& v) {
            calls.push_back("commit " + n + " " + text(o) + " " + text(v));
        };
        a.hooks.readSliderDragStart = [this] { return dragStart; };
        a.hooks.writeSliderDragStart = [this](std::optional<double> v) { dragStart = v; };
        a.hooks.readFaderDragStart = [this] { return faderStart; };
        a.hooks.writeFaderDragStart = [this](std::optional<double> v) { faderStart = v; };
        a.hooks.eqParametricTabIndex = [this] { return tab; };
        a.hooks.setEqParametricTabIndex = [this](int t) { tab = t; };
        // Runs the body at once and returns its task, so edits grouped as one undo step reach the
        // log like ungrouped ones.
        a.hooks.asOneUndoStep = [](std::string, std::function<async::Task<>()> body) { return body(); };
        return a;
    }

    // The same log for an editor tested without a page. The name is captured by value because the
    // callbacks live on after this call returns, and the entries read as those of the page's hooks
    // do.
    ParamEditorCallbacks callbacks(const std::string& name)
    {
        ParamEditorCallbacks c;
        c.commit = [this, name](double a, double b) { calls.push_back("commit " + name + " " + std::to_string(a) + " " + std::to_string(b)); };
        c.readDragStart = [this] { return dragStart; };
        c.writeDragStart = [this](std::optional<double> v) { dragStart = v; };
        c.localChange = [this, name](double v) { calls.push_back("local " + name + " " + std::to_string(v)); };
        c.send = [this, name](double v) { calls.push_back("send " + name + " " + std::to_string(v)); };
        return c;
    }
};

// A test calls make, then show one or more times, and looks at the page's children or at the log
// in edits. Showing again on the same page is how in-place updates are tested; making again starts
// with fresh children.
class EffectParamsPageTest : public testing::KitTest
{
protected:
    // A page made before is deleted. The registry passed in has to outlive the page, and the log
    // in edits is carried over, not cleared.
    EffectParamsPage& make(const EffectPagePartRegistry& registry = EffectPagePartRegistry::builtIn())
    {
        page = std::make_unique<EffectParamsPage>(edits.actions(), &highlighter, registry);
        home.addAndMakeVisible(*page);
        return *page;
    }

    // Row 2 is the number seen in the control keys, as in row_param_2_reverb_mix. The height is
    // asked for after the model is shown, because it depends on the content.
    void show(std::string effect, std::vector<ParameterDescription> params, bool loading = false, bool paramsOnly = false)
    {
        EffectParamsPageModel m;
        m.effectName = std::move(effect);
        m.effectIndex = 1;
        m.params = std::move(params);
        m.loading = loading;
        m.paramsOnly = paramsOnly;
        m.row = 2;
        page->show(std::move(m));
        page->setBounds(0, 0, 400, juce::roundToInt(page->getPreferredHeight(400.0f)));
    }

    // The page goes first, and what it left queued is run while the base fixture is still
    // standing.
    void TearDown() override
    {
        page.reset();
        pumpPending();
        KitTest::TearDown();
    }

    // The page is given this object's address. Declared before the page, it is destroyed after it,
    // as is edits, which the page's hooks point into.
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    Edits edits;
    std::unique_ptr<EffectParamsPage> page;
};

TEST_F(EffectParamsPageTest, WhileLoadingOnlyTheBoxIsShownAndAnEmptyEq3BandHasItsHeaderAlone)
{
    auto& p = make();
    show("Compressor", { floatParam("Threshold", -10.0, -60.0, 0.0) }, true);
    // The loading box is 180 high even though a parameter was passed, so the parameters of a page
    // still loading have no influence on its height.
    EXPECT_EQ(p.getPreferredHeight(400.0f), 180.0f);
    EXPECT_EQ(p.header(), nullptr);
    EXPECT_EQ(p.visual(), nullptr);
    EXPECT_TRUE(p.controls().empty());

    // With no bands to lay out the page has neither a layout nor editors, but the header and its
    // information button remain.
    show("EQ 3-Band", {});
    ASSERT_NE(p.header(), nullptr);
    EXPECT_NE(p.header()->getTrailing(), nullptr);
    EXPECT_EQ(p.visual(), nullptr);
    EXPECT_EQ(p.layout(), nullptr);
    EXPECT_TRUE(p.controls().empty());
}

TEST_F(EffectParamsPageTest, DynamicsEffectsShowTheirMeterWithItsLabel)
{
    auto& p = make();
    for (const auto& [effect, label] : std::vector<std::pair<std::string, std::string>> {
             { "Compressor", "Gain Reduction" }, { "Limiter", "Limiting" }, { "Clipper", "Clipping" }, { "Tramelo Clipper", "Clipping" } })
    {
        show(effect, { floatParam("Threshold", -10.0, -60.0, 0.0) });
        ASSERT_NE(p.visual(), nullptr) << effect;
        // The meter may sit anywhere inside the visual, so it is searched for and not taken as the
        // visual itself.
        auto* meter = testing::findView<GainReductionSliderMeterHorizontal>(*p.visual());
        ASSERT_NE(meter, nullptr) << effect;
        EXPECT_EQ(meter->fields().label.toStdString(), label);
    }
    show("Reverb", { floatParam("Mix", 0.3, 0.0, 1.0) });
    EXPECT_EQ(p.visual(), nullptr);
}

TEST_F(EffectParamsPageTest, AValueChangeUpdatesItsEditorInPlaceAndMakesNothingNew)
{
    auto& p = make();
    show("Compressor", { floatParam("Threshold", -10.0, -60.0, 0.0), floatParam("Ratio", 4.0, 1.0, 20.0) });
    // The page's count of children made so far. Comparing it after a second show tells an update
    // in place from a rebuild, which equal-looking controls would not.
    const auto made = p.childrenMade();
    auto* threshold = p.control("row_param_2_compressor_threshold");
    auto* ratio = p.control("row_param_2_compressor_ratio");
    ASSERT_NE(threshold, nullptr);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(p.controls().front()->getComponentID(), "row_param_2_compressor_threshold");
    auto* visual = p.visual();

    // Same effect, same names and ranges, with just the threshold's value moved from -10 to -20,
    // so the keys match and the existing editors can take the new description.
    show("Compressor", { floatParam("Threshold", -20.0, -60.0, 0.0), floatParam("Ratio", 4.0, 1.0, 20.0) });
    EXPECT_EQ(p.childrenMade(), made);
    EXPECT_EQ(p.control("row_param_2_compressor_threshold"), threshold);
    EXPECT_EQ(p.control("row_param_2_compressor_ratio"), ratio);
    EXPECT_EQ(p.visual(), visual);
    auto& editor = dynamic_cast<GenericFloatParamEditor&>(*threshold);
    EXPECT_DOUBLE_EQ(editor.getRange().current, -20.0);
    // The slider works in positions along its track, not in dB, so the value is converted before
    // comparing. The tolerance leaves room for the slider's own rounding.
    EXPECT_NEAR(editor.getSlider().slider().getValue(), editor.getRange().positionOf(-20.0), 0.005);

    // A changed range cannot be taken in place: that one editor is made again.
    show("Compressor", { floatParam("Threshold", -20.0, -80.0, 0.0), floatParam("Ratio", 4.0, 1.0, 20.0) });
    // Exactly one more child was made. The ratio's editor, whose range is unchanged, is still the
    // same object.
    EXPECT_EQ(p.childrenMade(), made + 1);
    EXPECT_EQ(p.control("row_param_2_compressor_ratio"), ratio);

    // Another effect shares no keys.
    show("Reverb", { floatParam("Mix", 0.3, 0.0, 1.0) });
    EXPECT_EQ(p.control("row_param_2_compressor_ratio"), nullptr);
    EXPECT_NE(p.control("row_param_2_reverb_mix"), nullptr);
}

TEST_F(EffectParamsPageTest, ASwitchTurnedOnWritesSendsAndCommitsFalseThenTrue)
{
    auto& p = make();
    show("De-Esser", { boolParam("Wide Band", false) });
    // The key is made from the effect's and the parameter's names in lower case, with the hyphen
    // and the space turned into underscores.
    auto* row = dynamic_cast<ParamSwitchRow*>(p.control("row_param_2_de_esser_wide_band"));
    ASSERT_NE(row, nullptr);
    row->toggle();
    // The value is written locally, then sent, then committed with the old value before the new
    // one, which is what an undo step needs.
    EXPECT_EQ(edits.calls, (Strings { "local Wide Band true", "send Wide Band true", "commit Wide Band false true" }));
}

TEST_F(EffectParamsPageTest, RegisteredLayoutsAndVisualsArePlacedAndUpdatedInPlace)
{
    // Counts its updates and checks what it is handed. The test's actions set no wrapAutomatable,
    // so finding it filled here shows that the page supplies that hook itself.
    struct Layout : EffectPageLayout
    {
        // The page owns the layout, so the count is kept outside and reached by pointer.
        int* shows;
        explicit Layout(int* s) : shows(s) {}
        void show(const EffectPageContext& c, const EffectPageEditHooks& hooks) override
        {
            ++*shows;
            EXPECT_EQ(c.effectName, "EQ 3-Band");
            EXPECT_TRUE(static_cast<bool>(hooks.wrapAutomatable));
        }
        float getPreferredHeight(float) const override { return 120.0f; }
    };
    // The effect is shown without parameters, so both reads have to return the fallback passed in:
    // 55 for the number and Gentle for the text.
    struct Visual : EffectPageVisual
    {
        int* shows;
        explicit Visual(int* s) : shows(s) {}
        void show(const EffectPageContext& c) override
        {
            ++*shows;
            EXPECT_DOUBLE_EQ(c.number("Depth", 55.0), 55.0);
            EXPECT_EQ(c.text("Mode", "Gentle"), "Gentle");
        }
        float getPreferredHeight(float) const override { return 90.0f; }
    };
    int layoutShows = 0, visualShows = 0, layoutsMade = 0;
    EffectPagePartRegistry registry;
    // Layouts are registered under an effect's name, visuals under a kind. The factory counts
    // separately from show, which keeps making a layout apart from updating it.
    registry.registerLayout("EQ 3-Band", [&](const EffectPageContext&) {
        ++layoutsMade;
        return std::make_unique<Layout>(&layoutShows);
    });
    registry.registerVisual(EffectPageVisualKind::dynamicSoftener, [&](const EffectPageContext&) { return std::make_unique<Visual>(&visualShows); });
    auto& p = make(registry);

    const std::vector<ParameterDescription> eq { floatParam("Low Gain", 0.0, -24.0, 24.0), floatParam("Mid Gain", 0.0, -24.0, 24.0) };
    show("EQ 3-Band", eq);
    // One value differs from the call before. One layout made and two updates mean that the change
    // went to the existing layout.
    show("EQ 3-Band", { floatParam("Low Gain", 3.0, -24.0, 24.0), floatParam("Mid Gain", 0.0, -24.0, 24.0) });
    EXPECT_EQ(layoutsMade, 1);
    EXPECT_EQ(layoutShows, 2);
    ASSERT_NE(p.layout(), nullptr);
    // A layout stands in for the list of editors, so no single controls are made beside it.
    EXPECT_TRUE(p.controls().empty());
    EXPECT_GE(p.layout()->getY(), p.header()->getBottom());

    // The Dynamic Softener's preview shows without parameters, with its defaults.
    show("Dynamic Softener", {});
    // The second call repeats the first. The count below covers both, since a new model is passed
    // on to the visual even when it brings nothing different.
    show("Dynamic Softener", {});
    EXPECT_EQ(p.layout(), nullptr);
    ASSERT_NE(p.visual(), nullptr);
    EXPECT_EQ(visualShows, 2);
}

// The header shows Reset only over a layout that resets, and its press
// reaches that layout; a page that fell back to the editor list has the
// information button, never a Reset that does nothing.
TEST_F(EffectParamsPageTest, TheHeadersResetStandsOnlyOverALayoutThatResetsAndReachesIt)
{
    // The two fields set what the layout claims and where its resets are counted. The claim from
    // hasReset is what decides the header's button.
    struct Layout : EffectPageLayout
    {
        bool resets;
        int* resetsDone;
        Layout(bool r, int* done) : resets(r), resetsDone(done) {}
        void show(const EffectPageContext&, const EffectPageEditHooks&) override {}
        bool hasReset() const override { return resets; }
        void reset() override { ++*resetsDone; }
        float getPreferredHeight(float) const override { return 60.0f; }
    };
    enum class Part
    {
        none,
        withoutReset,
        withReset
    };
    struct Case
    {
        const char* what;
        Part part;
    };
    const Case cases[] = { { "no layout made", Part::none }, { "a layout without Reset", Part::withoutReset }, { "a layout with Reset", Part::withReset } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        int resetsDone = 0;
        EffectPagePartRegistry registry;
        // The return type is spelled out because the two returns differ in type, a null pointer
        // and a unique_ptr to the local Layout. Returning null means that no layout could be made.
        registry.registerLayout("EQ Parametric", [&](const EffectPageContext&) -> std::unique_ptr<EffectPageLayout> {
            if (c.part == Part::none)
                return nullptr;
            return std::make_unique<Layout>(c.part == Part::withReset, &resetsDone);
        });
        auto& p = make(registry);
        show("EQ Parametric", { floatParam("HPF Frequency", 120.0, 20.0, 20000.0) });
        ASSERT_NE(p.header(), nullptr);
        auto* reset = p.header()->getReset();
        EXPECT_EQ(reset != nullptr, c.part == Part::withReset);
        // Reset and the information button exclude each other, so both conditions are checked in
        // all three cases.
        EXPECT_EQ(p.header()->getTrailing() != nullptr, c.part != Part::withReset) << "the information button instead";
        if (reset != nullptr)
            reset->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // Counting one reset, not merely at least one, also catches a press that reaches the
        // layout twice.
        EXPECT_EQ(resetsDone, c.part == Part::withReset ? 1 : 0);
        // The page reads the registry it was made with.
        page.reset();
        pumpPending();
    }
}

// Each hook the page's editors and layouts call is needed where the page is made.
TEST(EffectParamsPageServices, APageRefusesToBeBuiltWithoutAnyOfItsHooks)
{
    using A = EffectParamsPageActions;
    // The list names a hook and how to take it away, the second argument supplies a complete set
    // of actions, and the third tries to build a page with what is left. A hook that the page
    // comes to depend on needs its row here.
    testing::expectEachRefused<A>(
        {
            { "back", [](A& a) { a.back = nullptr; } },
            { "localChange", [](A& a) { a.hooks.localChange = nullptr; } },
            { "send", [](A& a) { a.hooks.send = nullptr; } },
            { "commit", [](A& a) { a.hooks.commit = nullptr; } },
            { "readSliderDragStart", [](A& a) { a.hooks.readSliderDragStart = nullptr; } },
            { "writeSliderDragStart", [](A& a) { a.hooks.writeSliderDragStart = nullptr; } },
            { "readFaderDragStart", [](A& a) { a.hooks.readFaderDragStart = nullptr; } },
            { "writeFaderDragStart", [](A& a) { a.hooks.writeFaderDragStart = nullptr; } },
            { "eqParametricTabIndex", [](A& a) { a.hooks.eqParametricTabIndex = nullptr; } },
            { "setEqParametricTabIndex", [](A& a) { a.hooks.setEqParametricTabIndex = nullptr; } },
            { "asOneUndoStep", [](A& a) { a.hooks.asOneUndoStep = nullptr; } },
        },
        [] {
            // The hooks returned point into this object after the lambda has ended, so it has to
            // be static. A local one would leave them dangling.
            static Edits unused;
            return unused.actions();
        },
        [](A a) { EffectParamsPage page(std::move(a), nullptr); });
}

// The inset is checked twice, as the page reports it and as the first control is actually placed.
// The second show changes the paramsOnly flag alone, on the same page.
TEST_F(EffectParamsPageTest, TheParamsOnlyPageHasNarrowerInsets)
{
    auto& p = make();
    show("Reverb", { floatParam("Mix", 0.3, 0.0, 1.0) });
    EXPECT_EQ(p.sideInset(), 8.0f);
    EXPECT_EQ(p.controls().front()->getX(), 8);
    show("Reverb", { floatParam("Mix", 0.3, 0.0, 1.0) }, false, true);
    EXPECT_EQ(p.sideInset(), 6.0f);
    EXPECT_EQ(p.controls().front()->getX(), 6);
}

TEST_F(EffectParamsPageTest, TheGainEditorsOneShotEditsAndThePercentDialogsState)
{
    // Completes at once with no value, as a dismissed dialog does, so the gain editor can be built
    // without opening anything.
    const auto noDialog = [](const juce::Component&, double, double, double) { return ui::RouteResult<double>::completed(std::nullopt); };
    GainVolumeParamEditor gain(floatParam("Volume", 2.0, 0.0, 3.0), edits.callbacks("Volume"), noDialog);
    // On the scale from 0 to 3 the value 2 is 0 dB.
    EXPECT_EQ(gain.readout(), "0.0 dB");
    // Without a default the numeric default is the middle of the range.
    gain.applyDefault();
    // The default is (0 + 3) / 2 = 1.5, and the commit gives 2 as the value it came from.
    EXPECT_EQ(edits.calls, (Strings { "local Volume 1.500000", "send Volume 1.500000", "commit Volume 2.000000 1.500000" }));
    edits.calls.clear();
    // The value differs from the current 2 by a ten-millionth. That counts as no change, so it
    // neither sends nor makes an undo step.
    gain.commitImmediate(2.0000001);
    EXPECT_TRUE(edits.calls.empty());

    // The arguments are maximum, minimum and current value, in this order. The value 2 is 0 dB,
    // which is 100 %.
    GainPercentEntry entry(3.0, 0.0, 2.0);
    EXPECT_EQ(entry.text, "100.0");
    entry.setPercent(198.0);
    // 198 + 5 would be 203; the percent is held at 200, which as a gain is 20 log10(2), about +6.0
    // dB.
    entry.setPercent(entry.percent + 5.0);
    EXPECT_EQ(entry.percent, 200.0);
    EXPECT_EQ(entry.text, "200.0");
    EXPECT_EQ(entry.preview(), "+6.0 dB");
    entry.typed("300");
    // Typed 300 is taken as the upper limit and gives the top of the scale, 3. Typed 0 gives its
    // bottom.
    EXPECT_DOUBLE_EQ(*entry.result(), 3.0);
    entry.typed("0");
    EXPECT_DOUBLE_EQ(*entry.result(), 0.0);
    entry.typed("abc");
    // Text that is no number gives no result. The percent reads 0.1 here and not 0, although the 0
    // typed just before gave the very bottom of the scale.
    EXPECT_FALSE(entry.result().has_value());
    EXPECT_EQ(entry.percent, 0.1);
}

// -9 dB is 35.48 %, shown as "35.5": set as it came, that moved the gain and
// made an undo step. Typed over, or typed or stepped back to the first text,
// the text is a percent again.
TEST_F(EffectParamsPageTest, ThePercentEntryLeftAsItCameAsksForNoChange)
{
    GainPercentEntry entry(3.0, 0.0, 1.7);
    EXPECT_EQ(entry.text, "35.5");
    EXPECT_TRUE(entry.untouched());
    EXPECT_EQ(entry.result(), std::nullopt);
    // After another text was typed, 35.50 is an edit even though it names the amount first shown,
    // so the result is that of 35.5 and no longer empty.
    entry.typed("36");
    entry.typed("35.50");
    EXPECT_DOUBLE_EQ(*entry.result(), gainPercentToUi(35.5, 3.0, 0.0));

    // Two ways back to the first text: by typing through an empty field, and by a step of 5 up and
    // down. In both the text alone cannot tell that something was done, so the entry has to
    // remember it.
    GainPercentEntry typedAgain(3.0, 0.0, 1.7);
    typedAgain.typed("");
    typedAgain.typed("35.5");
    GainPercentEntry steppedBack(3.0, 0.0, 1.7);
    steppedBack.setPercent(steppedBack.percent + 5.0);
    steppedBack.setPercent(steppedBack.percent - 5.0);
    for (const auto* back : { &typedAgain, &steppedBack })
    {
        EXPECT_EQ(back->text, "35.5");
        EXPECT_FALSE(back->untouched());
        // The result belongs to the displayed 35.5, not to the 35.48 the entry was opened with.
        EXPECT_EQ(back->result(), gainPercentToUi(35.5, 3.0, 0.0));
    }
}

// The page reads the gain back while the percent dialog is open (the end of
// the hold, the playback read-backs): Set or the done key on the untouched
// text then committed the gain the dialog opened with over the one read back.
TEST_F(EffectParamsPageTest, ThePercentDialogLeftUntouchedKeepsAGainReadBackWhileItWasOpen)
{
    // Finds the text Set and presses the button around it. The search starts at the messenger
    // because the dialog is not a child of the gain editor.
    const auto pressSet = [&] {
        std::function<juce::Component*(juce::Component&)> walk = [&](juce::Component& c) -> juce::Component* {
            if (auto* t = dynamic_cast<ui::KitText*>(&c); t != nullptr && t->getText() == "Set")
                return c.findParentComponentOfClass<EditorPopupButton>();
            for (auto* child : c.getChildren())
                if (auto* hit = walk(*child))
                    return hit;
            return nullptr;
        };
        auto* set = walk(messenger);
        // An ASSERT leaves just this lambda, not the test. If the button is missing, the wait for
        // the dialog to close further down is what ends the test.
        ASSERT_NE(set, nullptr);
        set->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    };
    struct Case
    {
        const char* label;
        const char* typed; // none: left as it came
        bool doneKey;
        Strings calls;
    };
    // In the edited rows the commit starts from 1, the gain read back, and not from the 1.7 the
    // dialog opened with. 100 % is the value 2, and 35.5 % is 1.700152, slightly off the original
    // 1.7.
    const Case cases[] = {
        { "untouched, Set", nullptr, false, {} },
        { "untouched, done key", nullptr, true, {} },
        // Typed, the value is the user's: it goes from the gain read back.
        { "typed, done key", "100", true, { "local Volume 2.000000", "send Volume 2.000000", "commit Volume 1.000000 2.000000" } },
        // The first text typed again is the user's too.
        { "typed again, Set", "35.5", false, { "local Volume 1.700152", "send Volume 1.700152", "commit Volume 1.000000 1.700152" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        edits.calls.clear();
        GainVolumeParamEditor gain(floatParam("Volume", 1.7, 0.0, 3.0), edits.callbacks("Volume"), showGainPercentDialog);
        home.addAndMakeVisible(gain);
        gain.setBounds(0, 0, 300, 60);
        gain.openPercentDialog();
        juce::TextEditor* field = nullptr;
        // The dialog does not have to be there when the call returns, so the queue is run until
        // its field turns up. The pointer found is kept for the steps below.
        ASSERT_TRUE(pumpUntil([&] { return (field = testing::findView<juce::TextEditor>(messenger)) != nullptr; }));
        EXPECT_EQ(field->getText(), "35.5");
        // The read-back arrives between opening the dialog and answering it. A true result means
        // that the editor took the new value in place, so the open dialog still belongs to it.
        ASSERT_TRUE(gain.showDescription(floatParam("Volume", 1.0, 0.0, 3.0)));
        if (c.typed != nullptr)
        {
            // Selecting everything and inserting goes through the field's editing path, as typing
            // does. The queue is then run so that the dialog learns of the change before it is
            // answered.
            field->selectAll();
            field->insertTextAtCaret(c.typed);
            pumpPending();
        }
        if (c.doneKey)
            field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        else
            pressSet();
        // The dialog closes in all the cases, the untouched ones included. The queue is run once
        // more so that an edit arriving late would still be in the log.
        ASSERT_TRUE(pumpUntil([&] { return testing::findView<juce::TextEditor>(messenger) == nullptr; }));
        pumpPending();
        EXPECT_EQ(edits.calls, c.calls);
        home.removeChildComponent(&gain);
    }
}

TEST_F(EffectParamsPageTest, ThePercentDialogStepsByFiveAndSetsTheUiValueOfWhatWasTyped)
{
    // Looks for a button by its tooltip, from the messenger down, and returns null when there is
    // none.
    const auto findAction = [&](const juce::String& tooltip) -> EditorParameterAction* {
        std::function<EditorParameterAction*(juce::Component&)> walk = [&](juce::Component& c) -> EditorParameterAction* {
            if (auto* a = dynamic_cast<EditorParameterAction*>(&c); a != nullptr && a->getOptions().tooltip == tooltip)
                return a;
            for (auto* child : c.getChildren())
                if (auto* hit = walk(*child))
                    return hit;
            return nullptr;
        };
        return walk(messenger);
    };
    // A null typed text means pressing the plus button. An empty ui means that the text cannot be
    // read and the dialog has to stay open. 300 is limited to 200 % and gives 3; the 100 written
    // with one full-width digit gives 2.
    struct Case
    {
        const char* typed;
        std::optional<double> ui;
    };
    // Typed as keys and pastes arrive: a keypad's decimal comma is the point,
    // an input method's full-width digits and point are read as their own.
    for (const auto& c : { Case { nullptr, 3.0 }, Case { "300", 3.0 }, Case { "0", 0.0 }, Case { "abc", std::nullopt }, Case { "1.2.3", std::nullopt },
                           Case { "50,5", gainPercentToUi(50.5, 3.0, 0.0) }, Case { "\xef\xbc\x95\xef\xbc\x90\xef\xbc\x8e\xef\xbc\x95", gainPercentToUi(50.5, 3.0, 0.0) },
                           Case { "1\xef\xbc\x90" "0", 2.0 } })
    {
        // Two levels: the outer one says whether the dialog has answered, the inner one whether
        // the answer holds a value. A dismissed dialog and one still open would look the same with
        // one level.
        std::optional<std::optional<double>> answer;
        // 198 % of 0 dB: ui just under the maximum.
        showGainPercentDialog(home, 3.0, 0.0, gainPercentToUi(198.0, 3.0, 0.0)).then([&answer](std::optional<double> v) { answer = v; });
        juce::TextEditor* field = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (field = testing::findView<juce::TextEditor>(messenger)) != nullptr; }));
        EXPECT_EQ(field->getText(), "198.0");
        if (c.typed == nullptr)
        {
            // One step of 5 from 198 would pass the limit, so the field shows 200.0.
            auto* plus = findAction("Raise volume");
            ASSERT_NE(plus, nullptr);
            plus->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
            EXPECT_EQ(field->getText(), "200.0");
        }
        else
        {
            field->selectAll();
            field->insertTextAtCaret(juce::String::fromUTF8(c.typed));
        }
        field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        if (c.ui)
        {
            ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); })) << (c.typed ? c.typed : "plus");
            ASSERT_TRUE(answer->has_value());
            EXPECT_NEAR(**answer, *c.ui, 1e-9);
        }
        else
        {
            // Gives an answer that should not come the chance to arrive before its absence is
            // checked.
            pumpPending();
            EXPECT_FALSE(answer.has_value()) << "unreadable text keeps the dialog open";
            // The dialog is still open. Left there, its field would be the one found in the next
            // round. The queue is run while answer is still in scope, since the callback holds a
            // reference to it.
            closeAllRoutes();
            pumpPending();
        }
    }
}

TEST_F(EffectParamsPageTest, PitchStepsAreWholeAndTypedValuesKeepTheirFraction)
{
    PitchShiftParamEditor pitch(floatParam("Semitones", 2.6, -12.0, 12.0), edits.callbacks("Semitones"), "pitch_row_2_1_");
    // The field's key ends in the value with two decimals, so it changes when the shown value
    // does.
    EXPECT_EQ(pitch.getField().getComponentID(), "pitch_row_2_1_2.60");
    // A step rounds first and then adds: 2.6 becomes 3, and one more is 4.
    pitch.step(1);
    EXPECT_EQ(edits.calls.back(), "commit Semitones 2.600000 4.000000");
    // Typed values are not rounded to whole semitones. The commit still starts from 2.6 because no
    // new description was shown after the step.
    pitch.submitField("1.5");
    EXPECT_EQ(edits.calls.back(), "commit Semitones 2.600000 1.500000");
    edits.calls.clear();
    pitch.submitField("abc");
    // Text without a number is dropped without a local change, a send or a commit.
    EXPECT_TRUE(edits.calls.empty());
    // Typed into the field: a decimal comma and a pasted minus sign keep their meaning.
    for (const auto& [typed, committed] : { std::pair { "-1,5", "-1.500000" }, std::pair { "\xe2\x88\x92" "3 st", "-3.000000" } })
    {
        pitch.getField().selectAll();
        pitch.getField().insertTextAtCaret(juce::String::fromUTF8(typed));
        pitch.getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        // The field's Return is handled through the queue, so the log is polled and not read at
        // once.
        ASSERT_TRUE(pumpUntil([&] { return ! edits.calls.empty(); })) << typed;
        EXPECT_EQ(edits.calls.back(), std::string("commit Semitones 2.600000 ") + committed) << typed;
        edits.calls.clear();
    }
    edits.calls.clear();

    // The slider's change rounds: 3.4 sends 3.
    pitch.getSlider().parameters().onChangeStart(2.6);
    // This is the slider's own change callback, called directly. During a drag the value is sent,
    // and the last entry here is a send, not a commit.
    pitch.getSlider().parameters().onChanged(3.4);
    EXPECT_EQ(edits.calls.back(), "send Semitones 3.000000");

    PitchShiftParamEditor top(floatParam("Semitones", 12.0, -12.0, 12.0), edits.callbacks("Semitones"), "pitch_row_2_1_");
    edits.calls.clear();
    // The value is at the maximum of 12 already, so the step changes nothing and must leave no
    // trace in the log.
    top.step(1);
    EXPECT_TRUE(edits.calls.empty());
    // A new value brings a new field key, and with it the new text.
    ASSERT_TRUE(pitch.showDescription(floatParam("Semitones", 4.0, -12.0, 12.0)));
    EXPECT_EQ(pitch.getField().getComponentID(), "pitch_row_2_1_4.00");
    EXPECT_EQ(pitch.getField().getText(), "4.00 st");
}

TEST_F(EffectParamsPageTest, ThePitchFieldLeftAsShownKeepsTheValueItRounds)
{
    // The field shows two decimals; the done key on that text must not round
    // the stored value to them.
    PitchShiftParamEditor pitch(floatParam("Semitones", 1.0 / 3.0, -12.0, 12.0), edits.callbacks("Semitones"), "pitch_row_2_1_");
    auto& field = pitch.getField();
    ASSERT_EQ(field.getText(), "0.33 st");
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpPending();
    EXPECT_TRUE(edits.calls.empty()) << edits.calls.back();

    // Typed back to the same text, it is the user's value.
    field.selectAll();
    // The inserted text equals the one it replaces. What makes it an edit is that it was typed, so
    // the commit goes from 0.333333 to 0.33.
    field.insertTextAtCaret("0.33 st");
    pumpPending();
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([&] { return ! edits.calls.empty(); }));
    EXPECT_EQ(edits.calls.back(), "commit Semitones 0.333333 0.330000");

    // A new value shows its own text, and that text is again only a reading.
    edits.calls.clear();
    // A new description puts the field back to showing and not holding an edit: Return on 1.55
    // must leave the stored 1.555 as it is.
    ASSERT_TRUE(pitch.showDescription(floatParam("Semitones", 1.555, -12.0, 12.0)));
    ASSERT_EQ(field.getText(), "1.55 st");
    field.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpPending();
    EXPECT_TRUE(edits.calls.empty()) << edits.calls.back();
}

TEST_F(EffectParamsPageTest, ADivisionPickSendsItsTimeAtTheTempoAndNeverANonFiniteOne)
{
    // A beat lasts 60000 / bpm ms. At 90 an eighth is 333.33, and at 60 a whole note is 4000, sent
    // as computed although the range ends at 2000. 501 is near enough to 500 to read as a quarter
    // at 120. A tempo of 0 is replaced by 120, so nothing is divided by zero: a quarter is 500,
    // and 333 reads as its triplet.
    struct Case
    {
        double value, max, bpm;
        const char* picked;
        const char* shownBefore;
        double sent;
    };
    for (const auto& c : { Case { 250.0, 2000.0, 90.0, "1/8", "Custom", 60000.0 / 90.0 * 0.5 }, Case { 100.0, 2000.0, 60.0, "1/1", "Custom", 4000.0 },
                           Case { 501.0, 2000.0, 120.0, "1/4", "1/4", 500.0 }, Case { 333.0, 2000.0, 0.0, "1/4", "1/4T", 500.0 } })
    {
        Edits e;
        std::string title;
        // Stands in for the dialog: it checks what it is offered, Custom followed by nine
        // divisions, and answers with the case's pick at once.
        auto pick = [&](const std::vector<std::string>& choices, const std::string& current, const juce::String& t) {
            EXPECT_EQ(choices.front(), "Custom");
            EXPECT_EQ(choices.size(), 10u);
            EXPECT_EQ(current, c.shownBefore);
            title = t.toStdString();
            return ui::RouteResult<std::string>::completed(std::string(c.picked));
        };
        DelayTimeParamEditor delay(floatParam("Delay Time", c.value, 1.0, c.max), c.bpm, e.callbacks("Delay Time"), pick);
        EXPECT_EQ(delay.shownLabel().toStdString(), c.shownBefore);
        delay.pickDivision();
        EXPECT_EQ(title, "Select Delay Time");
        // The entries are read by index below, so a different count has to stop the test.
        ASSERT_EQ(e.calls.size(), 3u) << c.picked;
        EXPECT_EQ(e.calls[1], "send Delay Time " + std::to_string(c.sent));
        EXPECT_EQ(e.calls[2], "commit Delay Time " + std::to_string(c.value) + " " + std::to_string(c.sent));
        // A pick is a single edit and not a drag, so no drag start may be left behind for the next
        // one.
        EXPECT_FALSE(e.dragStart.has_value());
    }
    // "Custom" and a dismissed dialog change nothing.
    for (const std::optional<std::string>& answer : { std::optional<std::string>("Custom"), std::optional<std::string>() })
    {
        Edits e;
        DelayTimeParamEditor delay(floatParam("Delay Time", 300.0, 1.0, 2000.0), 120.0, e.callbacks("Delay Time"),
                                   [&](const std::vector<std::string>&, const std::string&, const juce::String&) { return ui::RouteResult<std::string>::completed(answer); });
        delay.pickDivision();
        EXPECT_TRUE(e.calls.empty());
    }
}

// "Select" and the parameter's name, in the order each language puts a verb
// and its object: a Korean or Japanese title read "선택 딜레이 타임" ("the
// selection delay time") when the name came after the word.
TEST_F(EffectParamsPageTest, AChoiceDialogIsTitledWithTheNameWhereTheLanguagePutsIt)
{
    struct Case
    {
        const char* language;
        const char* delayTitle;
        const char* distortionTitle;
    };
    for (const auto& c : { Case { "en", "Select Delay Time", "Select Distortion Type" }, Case { "ko", "딜레이 타임 선택", "디스토션 유형 선택" },
                           Case { "ja", "ディレイタイムを選択", "ディストーションタイプを選択" } })
    {
        // The language holds for this round of the loop and is restored at its end.
        testing::ScopedKitLanguage language(c.language);
        Edits e;
        juce::String title;
        DelayTimeParamEditor delay(floatParam("Delay Time", 250.0, 1.0, 2000.0), 120.0, e.callbacks("Delay Time"),
                                   [&](const std::vector<std::string>&, const std::string&, const juce::String& t) {
                                       title = t;
                                       // The test needs nothing but the title, so the choice is
                                       // dismissed and no edit follows.
                                       return ui::RouteResult<std::string>::completed(std::nullopt);
                                   });
        delay.pickDivision();
        EXPECT_EQ(title.toStdString(), c.delayTitle);

        auto& p = make();
        show("Distortion", { describeParameter({ { "name", EncodableValue("Distortion Type") }, { "type", EncodableValue("choice") },
                                                 { "value", EncodableValue("Tube") }, { "choice_0", EncodableValue("Tube") },
                                                 { "choice_1", EncodableValue("Fuzz") } }) });
        // The word distortion is in the key twice, once from the effect's name and once from the
        // parameter's.
        auto* tile = dynamic_cast<EditorEffectControl*>(p.control("row_param_2_distortion_distortion_type"));
        ASSERT_NE(tile, nullptr);
        tile->getOptions().onTap();
        ChoiceDialog* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (dialog = testing::findView<ChoiceDialog>(messenger)) != nullptr; }));
        EXPECT_TRUE(holdsText(*dialog, juce::String::fromUTF8(c.distortionTitle))) << c.language;
        // The dialog is closed and its removal awaited; otherwise the next language would find
        // this one's dialog.
        ui::Route::popFrom(*dialog);
        ASSERT_TRUE(pumpUntil([&] { return testing::findView<ChoiceDialog>(messenger) == nullptr; }));
        page.reset();
        pumpPending();
    }
}

// The project's tempo changes while the page shows and the time does not.
TEST_F(EffectParamsPageTest, TheDelayRowTakesANewTempoAloneForItsLabelAndItsPicks)
{
    auto& p = make();
    // Does what the fixture's show does, with a tempo added. The parameter stays at 500 ms, so the
    // tempo is the one thing that differs between two calls.
    const auto showAt = [&](double bpm) {
        EffectParamsPageModel m;
        m.effectName = "Delay";
        m.effectIndex = 1;
        m.row = 2;
        m.tempoBpm = bpm;
        m.params = { floatParam("Delay Time", 500.0, 1.0, 2000.0) };
        p.show(std::move(m));
        p.setBounds(0, 0, 400, juce::roundToInt(p.getPreferredHeight(400.0f)));
    };
    showAt(120.0);
    auto* delay = dynamic_cast<DelayTimeParamEditor*>(p.control("row_param_2_delay_delay_time"));
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->shownLabel(), "1/4");

    showAt(100.0);
    ASSERT_EQ(p.control("row_param_2_delay_delay_time"), delay) << "taken in place";
    // A quarter at 100 bpm is 60000 / 100 = 600 ms, and 500 is too far from that to be named.
    EXPECT_EQ(delay->shownLabel(), "Custom") << "500 ms is no quarter at 100 bpm";
    delay->pickDivision();
    ChoiceDialog* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = testing::findView<ChoiceDialog>(messenger)) != nullptr; }));
    // Checks that the row about to be pressed is the quarter, since the rows are reached by index.
    ASSERT_EQ(dialog->getRows()[4]->getTitle(), "1/4");
    dialog->getRows()[4]->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    ASSERT_TRUE(pumpUntil([&] { return ! edits.calls.empty(); }));
    // The pick uses the new tempo, 600 ms, and not the 500 that a quarter had when the editor was
    // made.
    EXPECT_EQ(edits.calls, (Strings { "local Delay Time 600.000000", "send Delay Time 600.000000", "commit Delay Time 500.000000 600.000000" }));
}

TEST_F(EffectParamsPageTest, ChoicesListInKeyOrderAndOnlyAChangedPickIsAnUndoStep)
{
    auto& p = make();
    // The choices are given with choice_10 first, so a list in the order of arrival would show
    // Fuzz at the top.
    auto choice = describeParameter({ { "name", EncodableValue("Distortion Type") }, { "type", EncodableValue("choice") }, { "value", EncodableValue("Tube") },
                                      { "choice_10", EncodableValue("Fuzz") }, { "choice_2", EncodableValue("Tube") } });
    show("Distortion", { choice });
    auto* tile = dynamic_cast<EditorEffectControl*>(p.control("row_param_2_distortion_distortion_type"));
    ASSERT_NE(tile, nullptr);
    // Opens the dialog from the tile, presses a row and waits until the dialog is gone. The tile
    // is used again for the second pick, which holds because nothing is shown on the page in
    // between.
    const auto pick = [&](std::size_t row) {
        tile->getOptions().onTap();
        ChoiceDialog* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (dialog = testing::findView<ChoiceDialog>(messenger)) != nullptr; }));
        ASSERT_EQ(dialog->getRows().size(), 2u);
        EXPECT_EQ(dialog->getRows()[0]->getTitle(), "Tube") << "choice_2 before choice_10";
        dialog->getRows()[row]->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
        ASSERT_TRUE(pumpUntil([&] { return testing::findView<ChoiceDialog>(messenger) == nullptr; }));
        pumpPending();
    };
    pick(0);
    EXPECT_EQ(edits.calls, (Strings { "local Distortion Type Tube", "send Distortion Type Tube" })) << "the current text sends but commits nothing";
    edits.calls.clear();
    pick(1);
    // The old value is still Tube: the hooks log the edit but do not show a new model.
    EXPECT_EQ(edits.calls, (Strings { "local Distortion Type Fuzz", "send Distortion Type Fuzz", "commit Distortion Type Tube Fuzz" }));

    // The current mode chip does nothing; another one writes, sends and commits.
    auto mode = describeParameter({ { "name", EncodableValue("Mode") }, { "type", EncodableValue("choice") }, { "value", EncodableValue("Noise") },
                                    { "choice_0", EncodableValue("Noise") }, { "choice_1", EncodableValue("Crush") } });
    show("Degrade", { mode });
    auto* chips = dynamic_cast<ModeSelectorTile*>(p.control("row_param_2_degrade_mode"));
    ASSERT_NE(chips, nullptr);
    edits.calls.clear();
    // Tapping the current chip is dropped entirely, unlike picking the current row in the dialog
    // above, which still writes and sends.
    chips->getChips()[0]->getOptions().onTap();
    EXPECT_TRUE(edits.calls.empty());
    chips->getChips()[1]->getOptions().onTap();
    EXPECT_EQ(edits.calls, (Strings { "local Mode Crush", "send Mode Crush", "commit Mode Noise Crush" }));
}


// A built-in effect's page reads in the user's language: slider and switch
// names, choice titles, chips and dialog rows. What leaves the page (sends,
// commits, keys) keeps the engine's text, and a hosted plug-in's names stay
// as it gives them.
TEST_F(EffectParamsPageTest, ABuiltInEffectReadsInTheUsersLanguageAndSendsTheEnginesWords)
{
    testing::ScopedKitLanguage language("ko");
    auto& p = make();
    show("Transient Shaper", { floatParam("Attack", 0, -100, 100), boolParam("Clip", false) });
    // The key is built from the English names although the page is shown in Korean, so a control
    // is found by the same key in all languages.
    auto* attack = dynamic_cast<GenericFloatParamEditor*>(p.control("row_param_2_transient_shaper_attack"));
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(dynamic_cast<ui::KitText&>(attack->getName()).getText(), "어택");
    // The exact-value dialog is titled as the row reads.
    attack->getValueButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    NumericParamEntryDialog* entry = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (entry = testing::findView<NumericParamEntryDialog>(messenger)) != nullptr; }));
    EXPECT_TRUE(holdsText(*entry, juce::String::fromUTF8("어택"))) << "the value dialog is titled with the engine's name";
    ui::Route::popFrom(*entry);
    ASSERT_TRUE(pumpUntil([&] { return testing::findView<NumericParamEntryDialog>(messenger) == nullptr; }));
    auto* clip = dynamic_cast<ParamSwitchRow*>(p.control("row_param_2_transient_shaper_clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getName(), "클립");
    clip->toggle();
    // The log has Clip and not its Korean caption, which is what the engine needs to recognise the
    // parameter.
    EXPECT_EQ(edits.calls, (Strings { "local Clip true", "send Clip true", "commit Clip false true" }));

    // The language changes before another effect is shown, so the texts checked next are made in
    // Japanese.
    language.set("ja");
    show("Degrade", { describeParameter({ { "name", EncodableValue("Mode") }, { "type", EncodableValue("choice") }, { "value", EncodableValue("Noise") },
                                          { "choice_0", EncodableValue("Noise") }, { "choice_1", EncodableValue("Wide Noise") } }) });
    auto* chips = dynamic_cast<ModeSelectorTile*>(p.control("row_param_2_degrade_mode"));
    ASSERT_NE(chips, nullptr);
    EXPECT_EQ(dynamic_cast<ui::KitText&>(chips->getName()).getText(), "モード");
    EXPECT_EQ(chips->getChips()[1]->getOptions().label, "モード: ワイドノイズ");
    edits.calls.clear();
    chips->getChips()[1]->getOptions().onTap();
    // The chip's label is translated, but the value sent and committed is the choice text from the
    // description.
    EXPECT_EQ(edits.calls, (Strings { "local Mode Wide Noise", "send Mode Wide Noise", "commit Mode Noise Wide Noise" }));

    show("Distortion", { describeParameter({ { "name", EncodableValue("Distortion Type") }, { "type", EncodableValue("choice") },
                                             { "value", EncodableValue("Mode 1") }, { "choice_0", EncodableValue("Mode 1") },
                                             { "choice_1", EncodableValue("Mode 2") } }) });
    auto* tile = dynamic_cast<EditorEffectControl*>(p.control("row_param_2_distortion_distortion_type"));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getOptions().label, "ディストーションタイプ: モード 1");
    tile->getOptions().onTap();
    ChoiceDialog* dialog = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (dialog = testing::findView<ChoiceDialog>(messenger)) != nullptr; }));
    ASSERT_EQ(dialog->getRows().size(), 2u);
    // The number in the choice's name is kept and the word before it translated.
    EXPECT_EQ(dialog->getRows()[1]->getTitle(), "モード 2");
    edits.calls.clear();
    dialog->getRows()[1]->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    ASSERT_TRUE(pumpUntil([&] { return testing::findView<ChoiceDialog>(messenger) == nullptr; }));
    pumpPending();
    EXPECT_EQ(edits.calls, (Strings { "local Distortion Type Mode 2", "send Distortion Type Mode 2", "commit Distortion Type Mode 1 Mode 2" }));

    // A name outside the built-in effects, with the parameter names Attack and Clip used above.
    // Both stay in English although the language is still Japanese, so translation depends on the
    // effect and not on the parameter's name alone.
    show("Fancy Plug", { floatParam("Attack", 0, 0, 1), boolParam("Clip", true) });
    attack = dynamic_cast<GenericFloatParamEditor*>(p.control("row_param_2_fancy_plug_attack"));
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(dynamic_cast<ui::KitText&>(attack->getName()).getText(), "Attack");
    clip = dynamic_cast<ParamSwitchRow*>(p.control("row_param_2_fancy_plug_clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->getName(), "Clip");
}

// Every parameter a built-in effect's editor list shows has its Korean and
// Japanese name (the equalisers' own layouts caption theirs themselves).
TEST(EffectParamsPageTexts, EveryParameterNameOfABuiltInEditorListHasKoreanAndJapanese)
{
    // Collects the names that were really checked, for the test of coverage at the end.
    std::set<std::string> seen;
    for (const auto& category : trameloFxCatalogue())
        for (const auto& effect : category.effects)
        {
            const auto* exposed = exposedEffectParameterNames(effect);
            // Effects without a list of exposed names have nothing to look up, and those with a
            // layout of their own do not show the editor list.
            if (exposed == nullptr || hasDedicatedLayout(effect))
                continue;
            for (const auto& name : *exposed)
                for (const auto* language : { "ko", "ja" })
                {
                    seen.insert(name);
                    EXPECT_TRUE(L10nTable::general().find(language, name).has_value()) << effect << ": no " << language << " for " << name;
                }
        }
    // Without this an empty catalogue, or one whose effects were all skipped, would pass with
    // nothing checked. The five names have to have come up in the loop.
    for (const auto* name : { "Attack", "Pump", "Distortion Type", "Retune Speed", "Volume" })
        EXPECT_TRUE(seen.contains(name)) << name << " was never looked at";
}

} // namespace
} // namespace tramelo::widgets
