// The EQ Parametric and EQ 3-Band layouts over a page double: what each
// build shows for the parameters it finds, and the writes, sends and commits
// of drags, resets, typed entry and slope picks; the page's Reset as one
// undo step on a real undo history.
#include "app/widgets/effects_panel/eq_layouts.h"

#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/widgets/effects_panel/eq_response_math.h"
#include "app/widgets/effects_panel/eq_undo_step.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "embedding/async/run_detached.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/effects_panel/eq_test_support.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/xvfb_window_fixture.h"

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

// The fixture plays the panel: the edits under test reach it only through the bindings of
// makeEdits. params holds the descriptions the page reads, engine the last value sent for each
// name, calls the log of sends and commits in the order they came, and history takes the commits
// as real undo steps. The tests compare the whole of calls, so an extra or reordered send fails
// them as well as a missing one.
class EqLayoutsTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        // The bindings hold this, so the edits are let go while the fixture and the kit are still
        // up.
        edits.reset();
        KitTest::TearDown();
    }

    // Each call puts new edits in the member. A page built earlier keeps the ones it was given, so
    // call this before parametric() or let parametric() do it.
    std::shared_ptr<EqPageEdits> makeEdits()
    {
        EqPageBindings b;
        // The written return type matters: without it the lambda would return a copy. As a
        // reference it follows later assignments to params, so tests may replace the list and
        // update the page without new bindings.
        b.params = [this]() -> const std::vector<ParameterDescription>& { return params; };
        // Stands in for the panel's own write. It changes the description but does not update the
        // page; rebuilds counts the calls, whether or not a name matched.
        b.localChange = [this](const std::string& n, const Value& v) {
            for (auto& p : params)
                if (parameterName(p) == n)
                    p[Value("value")] = v;
            ++rebuilds;
        };
        // Logged in the same words as the awaited send below, so the expected lists do not tell
        // the two ways of sending apart.
        b.send = [this](const std::string& n, const Value& v) {
            calls.push_back("set " + n + " " + eqLogText(v));
            engine[n] = v;
        };
        // There is no await inside, so the log line and the engine's value are written together
        // once the task runs.
        b.sendAwaited = [this](const std::string& n, const Value& v) -> async::Task<> {
            calls.push_back("set " + n + " " + eqLogText(v));
            engine[n] = v;
            co_return;
        };
        // By the time of a commit the value has already gone to the engine, so the step is added
        // without being executed. It keeps the old value o for the undo and v for the new one.
        b.commit = [this](const std::string& n, const Value& o, const Value& v) -> async::Task<> {
            calls.push_back("commit " + n + " " + eqLogText(o) + " " + eqLogText(v));
            return history.addWithoutExecute(std::make_shared<ParamStep>(engine, n, o, v));
        };
        // The start of a drag is kept here and not in a control, so a test can see that it is
        // cleared when the drag ends.
        b.readDragStart = [this] { return dragStart; };
        b.writeDragStart = [this](std::optional<double> v) { dragStart = v; };
        // Hands the control back as it came and only counts it, which lets a test tell a control
        // that was updated from one that was made again.
        b.wrap = [this](std::unique_ptr<juce::Component> c, const ParameterDescription& p) {
            ++wrapped[parameterName(p)];
            return c;
        };
        b.mounted = [this] { return mounted; };
        // Uses the same history as commit above; that is how the commits made inside body can end
        // up as one step.
        b.asOneUndoStep = [this](std::string d, std::function<async::Task<>()> body) {
            return recordAsOneUndoStep(history, std::move(d), std::move(body));
        };
        // Answers at once with whatever the test put in typed, without limiting it to the
        // parameter's range: 40 for a maximum of 24 comes through as 40, and the clamping is left
        // to the code under test.
        b.enterValue = [this](const ParameterDescription&, double) -> async::Task<std::optional<double>> { co_return typed; };
        edits = EqPageEdits::create(std::move(b));
        return edits;
    }

    // Builds a page on the edits at hand, making them only if there are none, so several pages in
    // one test share one log and one history. The height is asked for the same 400 px width the
    // page is then given.
    std::unique_ptr<EqParametricLayout> parametric(int tab = 0)
    {
        EqParametricInputs in;
        in.edits = edits ? edits : makeEdits();
        in.tabIndex = tab;
        // Only remembers the index. A test that wants to see the new tab builds a page with it.
        in.onTabChanged = [this](int i) { storedTab = i; };
        auto l = std::make_unique<EqParametricLayout>(std::move(in));
        l->setBounds(0, 0, 400, juce::roundToInt(l->getPreferredHeight(400)));
        return l;
    }

    // Pumps messages until the task ends, then passes on its failure, if any. On a timeout the
    // ASSERT leaves only this helper, before the outcome is read, and the test itself runs on with
    // a failure recorded.
    void run(async::Task<> task)
    {
        ASSERT_TRUE(pumpUntil([&] { return task.isDone(); }));
        task.outcome().rethrowIfFailed();
    }

    // Drags, resets and slope picks give the test no task to wait for, so their commits are pumped
    // through before calls is compared.
    void settleCommits() { pumpPending(); }

    std::vector<ParameterDescription> params;
    std::vector<std::string> calls;
    std::map<std::string, Value> engine;
    std::optional<double> dragStart, typed;
    bool mounted = true;
    int rebuilds = 0;
    // Minus one stands for no tab tapped yet, as 0 is a real tab.
    int storedTab = -1;
    // The controls made for each parameter (each one is wrapped once).
    std::map<std::string, int> wrapped;
    EditorUndoManager history;
    std::shared_ptr<EqPageEdits> edits;
};

TEST_F(EqLayoutsTest, TheParametricPageShowsWhatItFindsWithTheTablesDefaults)
{
    // The numbers of a float parameter are its value, minimum, maximum and default. HPF Frequency
    // is put below its minimum on purpose, the LPF has no slope, and one name belongs to no
    // control.
    params = { testing::eqFloatParam("Band 2 Gain", 6, -24, 24, 0.0), testing::eqFloatParam("Band 2 Frequency", 500, 20, 20000, 400.0),
               testing::eqFloatParam("HPF Frequency", 5, 20, 20000, 20.0), testing::eqSlopeParam("HPF Slope", "96 dB/Oct"),
               testing::eqFloatParam("LPF Frequency", 9000, 20, 20000, 20000.0), testing::eqFloatParam("Unknown", 1, 0, 2, 0.0) };
    const auto preview = eqParametricPreview(params, {});
    // The preview takes the value as found, 5 Hz, while the row below shows the same parameter
    // clamped to its minimum of 20 Hz.
    EXPECT_EQ(preview.hpfHz, 5.0);
    EXPECT_EQ(preview.lpfHz, 9000.0);
    EXPECT_EQ(preview.hpfSlopeDbPerOct, 96.0);
    EXPECT_EQ(preview.lpfSlopeDbPerOct, 12.0) << "no slope parameter";
    // Only band 2 has parameters. The other bands fall back to the table: gain 0, frequencies 60,
    // 2000 and 8000, Q 1. Band 2 takes its value of 500 and not its default of 400.
    EXPECT_EQ(*preview.bandGainsDb, (std::vector<double> { 0, 6, 0, 0 }));
    EXPECT_EQ(*preview.bandFreqsHz, (std::vector<double> { 60, 500, 2000, 8000 }));
    EXPECT_EQ(*preview.bandQs, (std::vector<double> { 1, 1, 1, 1 }));

    auto page = parametric(1);
    EXPECT_EQ(page->getTabs().getPageBoxHeight(), 380);
    auto rows = page->getFilterRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(page->getTabs().getPage().getExtraControls().size(), 3u) << "HPF, the gap of 6, LPF";
    EXPECT_EQ(rows[0]->getCaptionText(), "HPF  20 Hz") << "shown clamped";
    // The slider works in log positions, so 20 Hz, the low end of the range, is position 0.
    EXPECT_EQ(rows[0]->getSlider().parameters().value, 0.0);
    EXPECT_EQ(rows[0]->fields().slopeValue, "12 dB/Oct") << "a value outside the choices shows the first";
    EXPECT_EQ(rows[1]->getSlopeField(), nullptr) << "no LPF slope parameter, no picker";
    EXPECT_EQ(rows[0]->getSlider().parameters().divisions, 220);
    EXPECT_TRUE(calls.empty()) << "nothing is sent until an edit";
    EXPECT_EQ(page->getTabs().getPage().getRow().getFaders().size(), 1u) << "only band 2 has a frequency";

    // Takes out entries 2 to 4, which are both HPF parameters and the LPF frequency. Band 2 and
    // the unknown one stay, so the Frequency tab keeps its fader but loses its rows.
    params.erase(params.begin() + 2, params.begin() + 5);
    // The same page is given new inputs and reads the shortened list through the edits it shares.
    page->update({ edits, {}, 1, [](int) {} });
    EXPECT_EQ(page->getTabs().getPageBoxHeight(), 216) << "no filter rows";
    page->update({ edits, {}, 2, [](int) {} });
    EXPECT_NE(page->getTabs().getPage().getRow().getEmptyText(), nullptr) << "no Q parameters: No controls";
}

// A playing EQ's page takes a new frame every 40 ms: nothing is made for it
// that the page does not show.
TEST_F(EqLayoutsTest, NewFramesMakeNoFilterRowsAndOnlyTheFrequencyTabHasThem)
{
    params = { testing::eqFloatParam("Band 1 Gain", 0, -24, 24, 0.0), testing::eqFloatParam("Band 1 Frequency", 60, 20, 20000, 60.0),
               testing::eqFloatParam("HPF Frequency", 80, 20, 20000, 20.0), testing::eqFloatParam("LPF Frequency", 12000, 20, 20000, 20000.0) };
    // Both filters' controls pass through wrap under their frequency's name, so the sum is the
    // number of rows made since the last clear.
    const auto rowsMade = [this] { return wrapped["HPF Frequency"] + wrapped["LPF Frequency"]; };
    for (const int tab : { 0, 1, 2 })
    {
        SCOPED_TRACE(tab);
        // The counts would otherwise add up over the tabs, as the same edits serve all three
        // pages.
        wrapped.clear();
        auto page = parametric(tab);
        EXPECT_EQ(rowsMade(), tab == 1 ? 2 : 0) << "made only for the tab that shows them";
        // Each frame brings a new list with other levels while the parameters stay the same, so
        // only the preview has something new to show.
        for (int frame = 1; frame <= 3; ++frame)
            page->update({ edits, { std::make_shared<const std::vector<double>>(64, 0.1 * frame), {}, 48000.0 }, tab, [](int) {} });
        EXPECT_EQ(rowsMade(), tab == 1 ? 2 : 0) << "the frames made rows again";
        EXPECT_EQ(page->getFilterRows().size(), tab == 1 ? 2u : 0u);
    }
}

// A read-back that changes the frequency faders while the HPF and LPF rows
// stay: the Frequency page is made afresh, and with its rows.
TEST_F(EqLayoutsTest, TheFrequencyPageKeepsItsFilterRowsWhenItsFadersChange)
{
    params = { testing::eqFloatParam("Band 1 Frequency", 60, 20, 20000, 60.0), testing::eqFloatParam("Band 2 Frequency", 400, 20, 20000, 400.0),
               testing::eqFloatParam("HPF Frequency", 80, 20, 20000, 20.0), testing::eqFloatParam("LPF Frequency", 12000, 20, 20000, 20000.0) };
    auto page = parametric(1);
    ASSERT_EQ(page->getFilterRows().size(), 2u);
    // The order counts: the first pass removes band 2 from index 1, and the second puts it back at
    // that index, with 500 Hz instead of 400.
    for (const bool removed : { true, false })
    {
        SCOPED_TRACE(removed ? "a band gone" : "the band back");
        if (removed)
            params.erase(params.begin() + 1);
        else
            params.insert(params.begin() + 1, testing::eqFloatParam("Band 2 Frequency", 500, 20, 20000, 400.0));
        page->update({ edits, {}, 1, [](int) {} });
        EXPECT_EQ(page->getTabs().getPage().getRow().getFaders().size(), removed ? 1u : 2u);
        // The rows must be there before the next line takes the first of them, hence the ASSERT.
        ASSERT_EQ(page->getFilterRows().size(), 2u);
        EXPECT_EQ(page->getFilterRows()[0]->getCaptionText(), "HPF  80 Hz");
        EXPECT_EQ(page->getTabs().getPageBoxHeight(), 380);
    }
}

// Plays a drag through the slider's own callbacks, in log positions, and expects hertz in the log.
// The commit must carry 80, the value before the drag, and not 100, the last one before the
// release.
TEST_F(EqLayoutsTest, AFilterDragSetsEveryValueAndCommitsOnceFromItsStart)
{
    params = { testing::eqFloatParam("HPF Frequency", 80, 20, 20000, 20.0) };
    auto page = parametric(1);
    auto& slider = page->getFilterRows().at(0)->getSlider();
    const auto& sp = slider.parameters();
    // In this fixture a local change does not update the page, so the reference sp stays good for
    // the whole drag.
    sp.onChangeStart(sp.value);
    sp.onChanged(eq::toLogPos(100, 20, 20000));
    sp.onChanged(eq::toLogPos(120, 20, 20000));
    sp.onChangeEnd(eq::toLogPos(120, 20, 20000));
    settleCommits();
    EXPECT_EQ(calls, (std::vector<std::string> { "set HPF Frequency 100.00", "set HPF Frequency 120.00", "commit HPF Frequency 80.00 120.00" }));
    // One write for each of the two moves; the release commits but writes nothing more.
    EXPECT_EQ(rebuilds, 2);
    // Left set, the start of this drag could be taken for the start of the next.
    EXPECT_EQ(dragStart, std::nullopt);
    EXPECT_NEAR(parameterNumber(params[0], "value").value_or(0.0), 120.0, 1e-9) << "written into the page's description";
}

// The filter's slider runs over log positions; a reader gives the
// frequency back as the caption writes it.
class EqFilterRowReaderTest : public testing::XvfbWindowTest
{
};

// Uses a single row without page or edits, so the value checked is the one the row itself reports.
// Text goes in as a screen reader would set it, and hertz must come out.
TEST_F(EqFilterRowReaderTest, AReaderSetsTheFrequencyInHertzUnderTheFiltersName)
{
    const struct
    {
        const char* text;
        // Empty means the text holds no number and no change may be reported. The 90k case lies
        // above the range and must arrive as its top, 20000.
        std::optional<double> hz;
    } cases[] = { { "2.5k Hz", 2500.0 }, { "120", 120.0 }, { "90k", 20000.0 }, { "steep", std::nullopt } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<double> changes;
        EqFilterControlRow::Fields fields;
        fields.label = "HPF";
        fields.value = 80.0;
        fields.callbacks.onChangeStart = [](double) {};
        fields.callbacks.onChanged = [&](double hz) { changes.push_back(hz); };
        fields.callbacks.onChangeEnd = [](double) {};
        EqFilterControlRow row(std::move(fields));
        row.setBounds(0, 0, 360, juce::roundToInt(row.getPreferredHeight(360.0f)));
        // JUCE gives a component an accessibility handler only while it is on a native window, so
        // the row is shown before the handler is asked for.
        ASSERT_TRUE(showWindow(row));
        auto* node = row.getSlider().slider().getAccessibilityHandler();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getTitle(), "HPF");
        ASSERT_NE(node->getValueInterface(), nullptr);
        node->getValueInterface()->setValueAsString(c.text);
        if (! c.hz.has_value())
        {
            EXPECT_TRUE(changes.empty()) << "no number: nothing moves";
            continue;
        }
        ASSERT_EQ(changes.size(), 1u);
        // The track has 220 steps over a factor of 1000 in frequency, so one step is a factor of
        // about 1.032. Landing on the nearest step is off by about 1.6 % at most, which fits in
        // the 2 % allowed.
        EXPECT_NEAR(changes[0], *c.hz, *c.hz * 0.02) << "within the track's step";
    }
}

// One log runs through all the cases, so those that must send nothing are proved by the gaps in
// the list at the end.
TEST_F(EqLayoutsTest, ResetsTypedEntryAndSlopePicks)
{
    // Band 2 is 4e-7 away from its default, near enough to count as being there.
    params = { testing::eqFloatParam("Band 1 Gain", 3, -24, 24, 0.0), testing::eqFloatParam("Band 2 Gain", 0.0000004, -24, 24, 0.0), testing::eqSlopeParam("LPF Slope", "24 dB/Oct") };
    makeEdits();
    edits->resetToDefault("Band 2 Gain");
    EXPECT_TRUE(calls.empty()) << "within 1e-6 of the default";
    edits->resetToDefault("Band 1 Gain");
    // Forty is above the maximum of 24. The commit shows 0.00 as the old value because the log
    // writes 4e-7 with two decimals.
    typed = 40.0;
    run(edits->typeValue("Band 2 Gain"));
    // Band 1 was reset to 0 above, so this entry differs from the current value by only 1e-7.
    typed = 0.0000001;
    run(edits->typeValue("Band 1 Gain"));
    // Five would be a real change from 0; it is dropped only because the panel is gone when the
    // answer comes.
    mounted = false;
    typed = 5.0;
    run(edits->typeValue("Band 1 Gain"));
    mounted = true;
    edits->pickText("LPF Slope", "24 dB/Oct");
    edits->pickText("LPF Slope", "48 dB/Oct");
    settleCommits();
    EXPECT_EQ(calls, (std::vector<std::string> { "set Band 1 Gain 0.00", "commit Band 1 Gain 3.00 0.00", "set Band 2 Gain 24.00",
                                                 "commit Band 2 Gain 0.00 24.00", "set LPF Slope 48 dB/Oct",
                                                 "commit LPF Slope 24 dB/Oct 48 dB/Oct" }))
        << "typed beyond max is clamped first; a typed value at the current one, a gone panel and the same slope send nothing";
}

TEST_F(EqLayoutsTest, ThePagesResetIsOneUndoStepThatBringsEveryValueBack)
{
    params = { testing::eqFloatParam("Band 1 Gain", 6, -24, 24, 0.0), testing::eqFloatParam("Band 2 Gain", 0, -24, 24, 0.0),
               testing::eqFloatParam("HPF Frequency", 120, 20, 20000, 20.0), testing::eqSlopeParam("HPF Slope", "48 dB/Oct") };
    // The engine starts with the same values as the page, so that after the undo the whole map can
    // be compared with the copy.
    for (const auto& p : params)
        engine[parameterName(p)] = parameterEntry(p, "value");
    makeEdits();
    const auto before = engine;
    run(edits->resetAll());
    // Three of the four differ from their defaults: 6 to 0, 120 to 20 and 48 to 12 dB/Oct. Band 2
    // is at 0 already and is passed over.
    EXPECT_EQ(rebuilds, 3) << "every reset parameter is written";
    EXPECT_EQ(calls, (std::vector<std::string> { "set Band 1 Gain 0.00", "commit Band 1 Gain 6.00 0.00", "set HPF Frequency 20.00",
                                                 "commit HPF Frequency 120.00 20.00", "set HPF Slope 12 dB/Oct",
                                                 "commit HPF Slope 48 dB/Oct 12 dB/Oct" }));
    EXPECT_EQ(history.undoDepth(), 1);
    EXPECT_EQ(history.undoHistoryNewestFirst().at(0).description, "Reset");
    // The coroutine reaches this through the lambda object, a temporary that lives until the end
    // of the full expression. Running the task inside the same call keeps it alive long enough; a
    // task stored for later would outlive it.
    run([this]() -> async::Task<> { co_await history.undo(); }());
    EXPECT_EQ(engine, before) << "one undo restores all three";

    calls.clear();
    // The undo changed only the engine. The edits compare the descriptions, so those are what must
    // stand at their defaults here.
    for (auto& p : params)
        p[Value("value")] = parameterEntry(p, "defaultValue");
    run(edits->resetAll());
    EXPECT_TRUE(calls.empty()) << "everything at its default: nothing written or sent";
}

TEST_F(EqLayoutsTest, TheTabTapGoesToThePanelWhichBuildsTheNextPageOnIt)
{
    params = { testing::eqFloatParam("Band 1 Q", 2, 0.1, 20, 1.0) };
    auto page = parametric(0);
    auto& bar = page->getTabs().getTabBar();
    // Five sixths of the width is the middle of the last of three equal tabs, index 2.
    const juce::Point<float> p(bar.getWidth() * 5.0f / 6.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    bar.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &bar, &bar, now, p, now, 1, false));
    EXPECT_EQ(storedTab, 2);
    // Another effect was opened and this one again: the panel's index builds it.
    page.reset();
    page = parametric(storedTab);
    EXPECT_EQ(page->getTabs().getTabBarIndex(), 2);
    // The only parameter is a Q, so one fader shows that the Q page was built.
    EXPECT_EQ(page->getTabs().getPage().getRow().getFaders().size(), 1u);
}

TEST_F(EqLayoutsTest, TheThreeBandLayoutTakesOnlyTheGainsItFinds)
{
    params = { testing::eqFloatParam("Low Gain", 2, -24, 24), testing::eqFloatParam("High Gain", 3, -24, 24), testing::eqFloatParam("Mid Gain", 5, -24, 24) };
    // Leaves Low Gain at index 0 and High Gain at index 1; the write to params[1] further down
    // relies on that.
    params.erase(params.begin() + 2);
    Eq3BandLayout layout({ makeEdits(), {} });
    layout.setBounds(0, 0, 400, juce::roundToInt(layout.getPreferredHeight(400)));
    EXPECT_EQ(layout.getFaders().getFaders().size(), 2u);
    const auto& painter = layout.getPreview().getPainter();
    // The missing gain is drawn as 0 and not as the 5 it had before it was removed.
    EXPECT_EQ(painter.midGainDb, 0.0);
    EXPECT_EQ(painter.lowHz, 140.0);
    EXPECT_EQ(painter.midHz, 1200.0);
    EXPECT_EQ(painter.highHz, 8000.0);

    typed = 30.0;
    run(layout.typeEq3BandValue("Low Gain"));
    params[1][Value("value")] = 3.0;
    edits->resetToDefault("High Gain");
    settleCommits();
    EXPECT_EQ(calls, (std::vector<std::string> { "set Low Gain 24.00", "commit Low Gain 2.00 24.00", "set High Gain 0.00",
                                                 "commit High Gain 3.00 0.00" }))
        << "typed 30 sends 24; the default of a gain without one is 0";

    // Assigns into the vector the bindings refer to, so the layout finds no gains at its next
    // update.
    params = { testing::eqFloatParam("Drive", 1, 0, 2) };
    layout.update({ edits, {} });
    EXPECT_TRUE(layout.getFaders().isEmpty());
    EXPECT_FALSE(layout.getFaders().isVisible()) << "the preview alone";
    EXPECT_EQ(layout.getPreferredHeight(400), 120.0f);
}

} // namespace
} // namespace tramelo
