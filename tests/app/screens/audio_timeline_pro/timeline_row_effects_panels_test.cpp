/*
 * Checks the panel that shows a timeline row's effects, from the timeline's callbacks to the
 * parameter page and back. The fixture plays the timeline: it owns the description with its rows
 * and callbacks, hands it to the panel through the inputs, and keeps the refresh functions the
 * panel registers. Loads and edits are tasks, so a test starts one and then pumps the message loop
 * until the result shows. Several tests rearrange the rows while an edit is under way: rows are
 * told apart by id, while the callbacks take the row's present index.
 */
#include "app/screens/audio_timeline_pro/timeline_row_effects_panels.h"

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/ui/app_lifecycle.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/task.h"
#include "tests/support/expect_refused.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using widgets::ParameterDescription;
using embedding::EncodableValue;

// Holds a timeline of one row, id 7 at index 0, with a single Compressor. A test changes the
// description or the inputs first and then calls make(), since the panel is handed the inputs as
// they are at that moment.
class TimelineRowEffectsPanelsTest : public testing::MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        description.callbacks.undoHistoryStepCount = [] { return std::uint64_t { 0 }; };
        description.callbacks.loadRowEffects = [](std::int64_t) { return async::Task<std::vector<std::string>>::completed({ "Compressor" }); };
        description.callbacks.loadRowEffectIds = [](std::int64_t) { return async::Task<std::vector<std::string>>::completed({ "Compressor" }); };
        description.callbacks.loadRowEffectBypass = [](std::int64_t, std::int64_t) { return async::Task<bool>::completed(false); };
        description.callbacks.loadRowEffectInstanceIds = [](std::int64_t) { return async::Task<std::vector<std::string>>::completed({}); };
        // The threshold is read from the fixture at each call, so a test can change it and see the
        // new value on the panel's next read. The three values are a double, an integer and a
        // bool, to show whether a value's kind survives.
        description.callbacks.loadRowEffectParameters = [this](std::int64_t, std::int64_t) {
            return async::Task<std::vector<Json>>::completed({ Json { { "name", "Threshold" }, { "value", threshold } },
                                                                Json { { "name", "Ratio" }, { "value", 4 } },
                                                                Json { { "name", "Makeup" }, { "value", true }, { "unit", "dB" } } });
        };
        description.rows.resize(1);
        description.rows[0].rowId = 7;
        inputs.row = 0;
        inputs.rowId = 7;
        // The panel gets a way to reach the description and not a copy, so rows and callbacks
        // changed later are seen without an update of the panel.
        inputs.description = [this] { return &description; };
        inputs.canMutateProject = [] { return false; }; // a selection opens the page
        inputs.registerRefresh = [this](std::function<void()> r, std::function<void()> p) {
            ++registrations;
            refresh = std::move(r);
            playbackRefresh = std::move(p);
        };
        // These do nothing but must be there, since a panel without one of them is refused.
        inputs.onHeightChanged = [](double) {};
        inputs.registerParameterRevealer = [](std::function<void(std::int64_t, const std::string&)>) {};
        inputs.onEffectSelected = [](std::int64_t) {};
    }

    void TearDown() override
    {
        // The panel goes before the base class ends its part, so that nothing it does on its way
        // out meets a loop that is already torn down.
        made.reset();
        MessageLoopTest::TearDown();
    }

    // Builds the panel and pumps until its first load is over, so the caller gets a state with the
    // chain in place. The reference is good until made is reset or filled again. Do not use it
    // where the load is meant to fail, because loading then does not end.
    widgets::RowEffectsPanelState& make()
    {
        made = TimelineRowEffectsPanels().makeEffectsPanel(inputs);
        auto* panel = dynamic_cast<widgets::RowEffectsPanel*>(made->getChildComponent(0));
        EXPECT_NE(panel, nullptr);
        EXPECT_TRUE(pumpUntil([panel] { return ! panel->state().isLoading(); }));
        return panel->state();
    }

    // The page of the row's first effect with a drag of its Threshold from
    // -12.5 held at -20; each commit is recorded as the text it makes.
    widgets::RowEffectsPanelState& holdThresholdDrag(std::vector<std::string>& commits,
                                                     std::function<std::string(std::int64_t row, std::int64_t index, const std::string& id)> text)
    {
        description.callbacks.onRowEffectParamLive = [](std::int64_t, std::int64_t, const std::string&, const EncodableValue&) {
            return async::Task<>::completed();
        };
        // The list is held by reference and the panel may still commit while it is being
        // destroyed, so the caller's list must outlive the panel.
        description.callbacks.onRowEffectParamCommitted = [&commits, text](std::int64_t r, std::int64_t i, const std::string& id,
                                                                            const EncodableValue&, const EncodableValue&) {
            commits.push_back(text(r, i, id));
            return async::Task<>::completed();
        };
        // Set before make(), which passes the inputs on. Editing must be allowed here, so the page
        // is opened through openPluginParams and not by a selection.
        inputs.canMutateProject = [] { return true; };
        auto& state = make();
        async::runDetached(state.paramPage().openPluginParams(0));
        EXPECT_TRUE(pumpUntil([&] { return state.openEffectIndex() == 0 && ! state.paramsLoading(); }));
        // The drag is begun and one live value sent, but nothing commits it. A commit seen later
        // therefore comes from what the test does to the panel or its chain.
        state.setSliderDragStart(-12.5);
        state.sendParamValue(0, "Threshold", EncodableValue(-20.0));
        return state;
    }

    // Gives an empty value when the page has no parameter of that name, so a comparison fails
    // cleanly instead of following a null pointer.
    static EncodableValue shown(const widgets::RowEffectsPanelState& s, std::string_view name)
    {
        const auto* d = widgets::paramByName(s.openEffectParams(), name);
        return d != nullptr ? widgets::parameterEntry(*d, "value") : EncodableValue();
    }

    AudioCanvasTimeline description;
    TimelineRowEffectsPanelInputs inputs;
    double threshold = -12.5;
    int registrations = 0;
    std::function<void()> refresh, playbackRefresh;
    // Declared last and so destroyed first, while the description and the inputs it reaches into
    // still exist.
    std::unique_ptr<TimelineRowEffectsPanel> made;
};

// Every production timeline gives all of these, and the panel calls them
// unchecked; a panel without one is refused when made and when updated.
TEST_F(TimelineRowEffectsPanelsTest, APanelMadeOrUpdatedWithoutAnyOfTheTimelinesServicesIsRefused)
{
    using I = TimelineRowEffectsPanelInputs;
    // A case clears one function and leaves the rest, so a refusal can be put down to that one.
    const std::initializer_list<testing::RemovedService<I>> cases {
        { "description", [](I& i) { i.description = nullptr; } },
        { "canMutateProject", [](I& i) { i.canMutateProject = nullptr; } },
        { "onHeightChanged", [](I& i) { i.onHeightChanged = nullptr; } },
        { "registerRefresh", [](I& i) { i.registerRefresh = nullptr; } },
        { "registerParameterRevealer", [](I& i) { i.registerParameterRevealer = nullptr; } },
        { "onEffectSelected", [](I& i) { i.onEffectSelected = nullptr; } },
    };
    testing::expectEachRefused<I>(cases, [this] { return inputs; }, [](I in) { TimelineRowEffectsPanels().makeEffectsPanel(in); });
    // An update needs a panel that already stands, so a complete one is made before the cases run
    // a second time.
    make();
    testing::expectEachRefused<I>(cases, [this] { return inputs; }, [this](I in) { made->update(in); });
}

// The panel reads the row's chain through these unchecked; a timeline that
// lacks one fails the panel's load instead of answering empty (no instances
// would leave equal effects told apart by their keys alone).
TEST_F(TimelineRowEffectsPanelsTest, ATimelineWithoutOneOfTheChainReadsFailsThePanelsLoad)
{
    using C = TimelineCallbacks;
    const std::vector<std::pair<std::string, std::function<void(C&)>>> cases {
        { "loadRowEffects", [](C& c) { c.loadRowEffects = nullptr; } },
        { "loadRowEffectIds", [](C& c) { c.loadRowEffectIds = nullptr; } },
        { "loadRowEffectInstanceIds", [](C& c) { c.loadRowEffectInstanceIds = nullptr; } },
        { "loadRowEffectBypass", [](C& c) { c.loadRowEffectBypass = nullptr; } },
    };
    // The scheduler is asked whether any work is left, since a failed load gives no other sign
    // that it is over.
    auto* process = dynamic_cast<async::JuceScheduler*>(&async::Scheduler::current());
    ASSERT_NE(process, nullptr);
    // Kept so that every pass starts from the full set and lacks exactly one read.
    const auto complete = description.callbacks;
    for (const auto& [name, remove] : cases)
    {
        SCOPED_TRACE(name);
        description.callbacks = complete;
        remove(description.callbacks);
        // Made directly and not through make(), which waits for loading to end and would run out
        // of time here.
        made = TimelineRowEffectsPanels().makeEffectsPanel(inputs);
        auto* panel = dynamic_cast<widgets::RowEffectsPanel*>(made->getChildComponent(0));
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(pumpUntil([process] { return ! process->hasWorkInFlight(); }));
        // All work is done and the panel still says it is loading, with no names. That is how a
        // failed load differs from a row without effects, which would have finished loading.
        EXPECT_TRUE(panel->state().isLoading());
        EXPECT_TRUE(panel->state().effectNames().empty());
        made.reset();
    }
}

TEST_F(TimelineRowEffectsPanelsTest, TheRowsPageKeepsEachValuesKindAndTheHostsPlaybackTickReadsItBack)
{
    auto& state = make();
    ASSERT_TRUE(refresh && playbackRefresh) << "the host holds both of the row's refreshes";
    // Editing is off in the fixture's inputs, so selecting the effect opens its page.
    async::runDetached(state.handleEffectSelected(0));
    ASSERT_TRUE(pumpUntil([&] { return state.openEffectIndex() == 0 && ! state.paramsLoading(); }));
    EXPECT_EQ(shown(state, "Threshold"), EncodableValue(-12.5));
    // The 4 must stay an integer and not turn into 4.0, and the bool below must stay a bool even
    // though it has a unit.
    EXPECT_EQ(shown(state, "Ratio"), EncodableValue(std::int64_t { 4 }));
    EXPECT_EQ(shown(state, "Makeup"), EncodableValue(true));
    EXPECT_EQ(widgets::parameterEntry(*widgets::paramByName(state.openEffectParams(), "Makeup"), "unit"), EncodableValue("dB"));

    threshold = -3.0;
    // The page is already open when the value changes to -3.0; it is the registered playback
    // function that makes the panel read the parameters again, with no new selection.
    playbackRefresh();
    EXPECT_TRUE(pumpUntil([&] { return shown(state, "Threshold") == EncodableValue(-3.0); }));
}

TEST_F(TimelineRowEffectsPanelsTest, APageEditReachesTheTimelinesEffectCallbacksWithItsValueAndTheTempo)
{
    std::vector<std::string> edits;
    description.callbacks.onRowEffectParamLive = [&edits](std::int64_t r, std::int64_t i, const std::string& id, const EncodableValue& v) {
        // The row is passed on as its index, 0, and not as its id, 7.
        edits.push_back("live " + std::to_string(r) + " " + std::to_string(i) + " " + id + " " + std::to_string(v.as<double>()));
        return async::Task<>::completed();
    };
    description.callbacks.onRowEffectParamCommitted = [&edits](std::int64_t, std::int64_t, const std::string& id, const EncodableValue& a,
                                                                const EncodableValue& b) {
        edits.push_back("commit " + id + " " + std::to_string(a.as<double>()) + " " + std::to_string(b.as<double>()));
        return async::Task<>::completed();
    };
    // The tempo belongs to the description and must be set before the panel is made, for the
    // state's inputs to show it below.
    description.tempoBpm = 90.0;
    inputs.canMutateProject = [] { return true; };
    auto& state = make();
    EXPECT_TRUE(state.offersParamEdits());
    EXPECT_EQ(state.inputs().tempoBpm, 90.0);
    async::runDetached(state.paramPage().openPluginParams(0));
    ASSERT_TRUE(pumpUntil([&] { return state.openEffectIndex() == 0 && ! state.paramsLoading(); }));
    state.sendParamValue(0, "Threshold", EncodableValue(-20.0));
    // A commit carries the value before the drag as well as the new one, so the whole drag from
    // -12.5 to -20 can be taken as one step.
    state.commitParamValue(0, "Threshold", EncodableValue(-12.5), EncodableValue(-20.0));
    EXPECT_TRUE(pumpUntil([&] { return edits.size() == 2; }));
    // std::to_string writes a double with six decimals, hence -20.000000.
    EXPECT_EQ(edits, (std::vector<std::string> { "live 0 0 Threshold -20.000000", "commit Threshold -12.500000 -20.000000" }));
}

// A drag held on the page as the panel goes with its row (deleted, or
// collapsed once it moved): the drag's end reaches the row the panel was
// made for, wherever it stands, and no other row.
TEST_F(TimelineRowEffectsPanelsTest, ADragEndedAsThePanelGoesReachesOnlyItsOwnRow)
{
    // A case gives the ids of the rows as they stand when the panel goes, and the commits expected
    // then. With { 8, 7 } row 7 is at index 1; with { 8 } another row stands at index 0, where the
    // panel's row was, and must not get the commit.
    const struct
    {
        const char* what;
        std::vector<std::int64_t> rowIdsThen;
        std::vector<std::string> commits;
    } cases[] = {
        { "the row moved below another", { 8, 7 }, { "commit 1 Threshold" } },
        { "the row was deleted", { 8 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> commits;
        description.rows.resize(1);
        description.rows[0].rowId = 7;
        holdThresholdDrag(commits, [](std::int64_t r, std::int64_t, const std::string& id) { return "commit " + std::to_string(r) + " " + id; });
        // The rows are replaced without telling the panel, so the drag's end has to find row 7 by
        // its id in the description.
        description.rows.clear();
        for (const auto id : c.rowIdsThen)
        {
            description.rows.emplace_back();
            description.rows.back().rowId = id;
        }
        // Destroying the panel is what ends the held drag; the pump after it lets the resulting
        // commit run before the list is compared.
        made.reset();
        pumpPending();
        EXPECT_EQ(commits, c.commits);
    }
}

// An undo puts an equal Compressor back before the open one while its slider
// is held, and the timeline asks the row's panel to read the chain again: the
// timeline's instances tell the two apart, so the drag's step goes to the
// dragged one where it is now.
TEST_F(TimelineRowEffectsPanelsTest, AnEqualEffectPutBackBeforeTheOpenOneUnderADragKeepsTheDragsStep)
{
    std::vector<std::string> chain { "Compressor" }, instances { "7" }, commits;
    // The list is copied into the task at the call, so a later change to the chain is seen from
    // the next read on.
    const auto read = [](const std::vector<std::string>& list) { return async::Task<std::vector<std::string>>::completed(list); };
    description.callbacks.loadRowEffects = [&](std::int64_t) { return read(chain); };
    description.callbacks.loadRowEffectIds = [&](std::int64_t) { return read(chain); };
    description.callbacks.loadRowEffectInstanceIds = [&](std::int64_t) { return read(instances); };
    auto& state = holdThresholdDrag(commits, [](std::int64_t, std::int64_t i, const std::string& id) { return "commit " + std::to_string(i) + " " + id; });

    chain = { "Compressor", "Compressor" };
    // The dragged effect keeps its instance 7 and now stands at index 1. Both names are equal, so
    // a search by name would stop at index 0 and give the step to the one with instance 9.
    instances = { "9", "7" };
    refresh();
    EXPECT_TRUE(pumpUntil([&] { return ! commits.empty(); }));
    EXPECT_EQ(commits, (std::vector<std::string> { "commit 1 Threshold" }));
    // The drag ended with that commit, so its end value is not sent a second time when the panel
    // goes.
    EXPECT_FALSE(state.sliderDragStart().has_value());
    // The panel goes while what its callbacks write to is still here.
    made.reset();
}

TEST_F(TimelineRowEffectsPanelsTest, AnOpenCompressorsMeterPollsTheRowWhileThePanelIsShownAndTheApplicationResumed)
{
    ui::AppLifecycle lifecycle;
    description.appLifecycle = &lifecycle;
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    description.callbacks.loadRowCompressorMeter = [&](std::int64_t row, std::int64_t effect) {
        asked.emplace_back(row, effect);
        // The third of the five values comes back as gainReductionDb, which is how the test knows
        // that an answer reached the page.
        return async::Task<std::vector<double>>::completed({ 0.0, 0.0, 12.0, 0.0, 0.0 });
    };
    // Differs from the index 0 of the effect, so a swap of the two arguments would show in the
    // first request.
    inputs.row = 3;
    auto& state = make();
    // A JUCE component starts out invisible, and the meter is polled just while the panel is
    // shown.
    made->setVisible(true);
    async::runDetached(state.handleEffectSelected(0));
    const auto& visuals = state.effectVisuals();
    ASSERT_TRUE(pumpUntil([&] { return visuals.compressorFrame().gainReductionDb == 12.0; }));
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), std::make_pair(std::int64_t { 3 }, std::int64_t { 0 }));

    // Another tab, a hidden row, the background: each stops it; back, it runs again.
    made->setVisualsActive(false);
    EXPECT_FALSE(visuals.isRunning(widgets::EffectVisualKind::compressorMeter));
    made->setVisualsActive(true);
    EXPECT_TRUE(visuals.isRunning(widgets::EffectVisualKind::compressorMeter));
    made->setVisible(false);
    EXPECT_FALSE(visuals.isRunning(widgets::EffectVisualKind::compressorMeter));
    // The panel is shown again before the application is hidden, so that the next stop can come
    // from the lifecycle alone.
    made->setVisible(true);
    lifecycle.setState(ui::AppLifecycleState::hidden);
    EXPECT_FALSE(visuals.isRunning(widgets::EffectVisualKind::compressorMeter));
    lifecycle.setState(ui::AppLifecycleState::resumed);
    EXPECT_TRUE(visuals.isRunning(widgets::EffectVisualKind::compressorMeter));
}

// A preset load takes the panel's steps at the tap, with the row as it was
// then, and outlives a build that moves the row or the panel itself: each
// step (and a failed load's put-back) reaches the row the load began on,
// wherever it stands, and none once it went.
TEST_F(TimelineRowEffectsPanelsTest, APresetLoadsStepsReachItsRowAfterABuildMovedIt)
{
    // A case names the rows after the rebuild, whether the panel is destroyed or updated, and the
    // steps that must arrive. Row 7 stands at index 0 at the tap and at index 1 afterwards.
    const struct
    {
        const char* what;
        std::vector<std::int64_t> rowIdsThen;
        bool panelGoes;
        std::vector<std::string> reached;
    } cases[] = {
        { "the row moved below another", { 8, 7 }, false, { "capture 1", "insert 1", "remove 1", "live 1", "restore 1" } },
        { "the row moved and its panel went", { 8, 7 }, true, { "capture 1", "insert 1", "remove 1", "live 1", "restore 1" } },
        { "the row was deleted", { 8 }, true, {} },
    };
    std::vector<std::string> reached;
    auto& c = description.callbacks;
    const auto record = [&reached](const char* step, std::int64_t row) { reached.push_back(step + std::string(" ") + std::to_string(row)); };
    c.beginEffectGraphBatch = [] { return async::Task<>::completed(); };
    c.endEffectGraphBatch = [] { return async::Task<>::completed(); };
    c.restoreRowPresetChain = [record](RowEffectsSnapshot before) {
        // The row is read from the snapshot handed over, which shows whether its index was brought
        // up to date on the way.
        record("restore", before.row);
        return async::Task<>::completed();
    };
    c.onRowPresetLoaded = [](const RowEffectsSnapshot&, const RowEffectsSnapshot&) { return async::Task<>::completed(); };
    c.captureRowPresetChain = [record](std::int64_t row) {
        record("capture", row);
        return async::Task<RowEffectsSnapshot>::completed({});
    };
    c.onInsertRowPresetEffect = [record](std::int64_t row, const std::string&) {
        record("insert", row);
        return async::Task<>::completed();
    };
    c.onRemoveRowEffect = [record](std::int64_t row, std::int64_t, const std::string&, bool) {
        record("remove", row);
        return async::Task<>::completed();
    };
    c.onRowEffectParamLive = [record](std::int64_t row, std::int64_t, const std::string&, const EncodableValue&) {
        record("live", row);
        return async::Task<>::completed();
    };
    c.onRowEffectParamCommitted = [](std::int64_t, std::int64_t, const std::string&, const EncodableValue&, const EncodableValue&) {
        return async::Task<>::completed();
    };
    inputs.canMutateProject = [] { return true; };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        reached.clear();
        description.rows.resize(1);
        description.rows[0].rowId = 7;
        // An earlier case may have left the row at 1, so it is set back to where row 7 now stands.
        inputs.row = 0;
        // A copy of the panel's inputs, like the one a preset load takes at the tap. It stays
        // callable after the panel is gone.
        const auto load = make().inputs();
        // Calling an empty std::function throws, so the five functions are checked before any of
        // them is used.
        ASSERT_TRUE(load.captureSavedEffects && load.onInsertPresetEffect && load.onRemoveEffect && load.onEffectParamLive
                    && load.restoreSavedEffects);

        description.rows.clear();
        for (const auto id : each.rowIdsThen)
        {
            description.rows.emplace_back();
            description.rows.back().rowId = id;
        }
        if (each.panelGoes)
            made.reset();
        else
        {
            inputs.row = 1;
            // The panel is told its row's new index, but the copy taken earlier is not; its steps
            // must find the row without that.
            made->update(inputs);
        }
        // The steps are still called with row 0, the index at the tap, and are expected to arrive
        // at row 1.
        const auto captured = load.captureSavedEffects(0);
        const auto inserted = load.onInsertPresetEffect(0, "Reverb");
        const auto removed = load.onRemoveEffect(0, 0, "EQ", true);
        const auto live = load.onEffectParamLive(0, 0, "Gain", EncodableValue(0.5));
        // A failed load puts back the chain it captured at the row's place then.
        RowEffectsSnapshot before;
        // The snapshot holds the old index along with the id. The id leads to the row, and the
        // index is replaced by the present one before the timeline gets it.
        before.row = 0;
        before.rowId = 7;
        const auto restored = load.restoreSavedEffects(before);
        pumpPending();
        // For the deleted row the list stays empty, although row 8 now stands at index 0, the
        // index the steps were called with.
        EXPECT_EQ(reached, each.reached);
    }
}

} // namespace
} // namespace tramelo
