// The expanded rows' panels in the timeline's view, with an effect chain
// panel that counts its loads and an automation panel that names its target.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/widgets/pretty_sliders.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
struct FakeRowPanels : TimelineRowPanelFactory
{
    // Keeps the latest inputs it was given, so a test can read what the row passes down and call
    // back through them as a real panel would, for example to report a height.
    struct Effects : TimelineRowEffectsPanel
    {
        explicit Effects(const TimelineRowEffectsPanelInputs& in) : inputs(in)
        {
            setComponentID("effect_panel_row_" + juce::String(in.rowId));
            // Registers on construction, which lets a test check that the registration is filed
            // under the row's id.
            inputs.registerRefresh([] {}, [] {});
        }
        void update(const TimelineRowEffectsPanelInputs& in) override { inputs = in; }
        void setVisualsActive(bool on) override { visuals = on; }
        double contentHeight() const override { return 200.0; }
        TimelineRowEffectsPanelInputs inputs;
        bool visuals = true;
    };

    std::unique_ptr<TimelineRowEffectsPanel> makeEffectsPanel(const TimelineRowEffectsPanelInputs& in) override
    {
        // Counts constructions only. Later changes arrive through update, so a count that stays
        // put proves that the panel was kept.
        ++loads;
        return std::make_unique<Effects>(in);
    }
    bool offersAutomationPanel() const override { return automation; }
    std::unique_ptr<juce::Component> makeAutomationPanel(int row, const std::string& target) override
    {
        auto panel = std::make_unique<juce::Component>();
        // The id spells out the row index and the target, so a test can read both from the
        // component.
        panel->setComponentID("automation_panel_" + juce::String(row) + "_" + juce::String(target));
        return panel;
    }

    int loads = 0;
    bool automation = false;
};

// One recorded commit. Pan and gain commits hold values, while volume automation commits hold the
// number of points before and after.
struct PanCall
{
    std::int64_t row;
    double before, after;
    bool operator==(const PanCall&) const = default;
};

class TimelineExpandedRowsTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        AudioCanvasTimeline d;
        // Ids run from 10 to 120 and indices from 0 to 11, so the row with id 20 stands at index
        // 1. The panel helpers below take ids, whereas the state's methods take indices.
        for (std::int64_t id = 1; id <= 12; ++id)
        {
            TimelineRow r;
            r.rowId = id * 10;
            r.name = "Row";
            d.rows.push_back(r);
        }
        // The per-row lists run parallel to the rows and need one entry for each, so a test that
        // removes a row has to shorten them all.
        d.rowGains.assign(12, 2.0);
        d.rowPans.assign(12, 0.5);
        d.rowMuted.assign(12, false);
        d.rowSoloed.assign(12, false);
        d.rowVolumeAutomation.assign(12, {});
        d.rowVolumeAutomation[0] = { { 0.0, 0.5 }, { 1000.0, 0.8 } };
        d.controller = &controller;
        d.playhead = &playhead;
        d.mixHighlighter = &highlighter;
        d.allowMultipleExpandedRows = true;
        auto& c = d.callbacks;
        // The gate reads the flag each time it is asked, but panels already built change only when
        // a description is shown again. Tests therefore flip the flag and then call update.
        c.canMutateProject = [this] { return gateOpen; };
        c.onRowPanLive = [](std::int64_t, double) { return async::Task<>::completed(); };
        c.onRowPanCommitted = [this](std::int64_t r, double before, double after) { pans.push_back({ r, before, after }); };
        c.onRowGainLive = [](std::int64_t, double) {};
        c.onRowGainCommitted = [this](std::int64_t r, double before, double after) { gains.push_back({ r, before, after }); };
        c.onRowVolumeAutomationCommitted = [this](std::int64_t r, const AutomationPoints& before, const AutomationPoints& after) {
            volumeCommits.push_back({ r, static_cast<double>(before.size()), static_cast<double>(after.size()) });
        };
        c.onSyncRowAutomation = [this](std::int64_t, const Json& points) {
            synced = points;
            return async::Task<>::completed();
        };
        c.automationTargetsForRow = [](std::int64_t) { return std::vector<Json> { { { "id", "volume" } }, { { "id", "mix:gain" } }, { { "id", "mix:pan" } } }; };
        home.addAndMakeVisible(timeline);
        timeline.setBounds(0, 0, 1200, 800);
        timeline.show(std::move(d));
    }

    void TearDown() override
    {
        // Routes are closed and the timeline is taken off its parent before the base tears down,
        // since the timeline is a member and outlives this call.
        closeAllRoutes();
        home.removeChildComponent(&timeline);
        KitTest::TearDown();
    }

    void update(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        // The change is made on a copy and shown as a new description, so the view can compare it
        // with the one it still holds.
        auto next = *timeline.description();
        change(next);
        timeline.show(std::move(next));
    }

    // Takes a row id, not an index. The row must be expanded, as the pointer is dereferenced.
    TimelineExpandedRows::Panel& panel(std::int64_t rowId)
    {
        auto* p = timeline.expandedRows().panelFor(rowId);
        EXPECT_NE(p, nullptr) << rowId;
        return *p;
    }

    FakeRowPanels::Effects& effects(std::int64_t rowId) { return dynamic_cast<FakeRowPanels::Effects&>(panel(rowId).effectsPanel()); }

    AudioCanvasTimelineController controller;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    FakeRowPanels factory;
    // Declared after the controller, playhead, highlighter and factory it uses, so it is destroyed
    // before them.
    AudioCanvasTimelineView timeline { factory };
    bool gateOpen = true;
    std::vector<PanCall> pans, gains, volumeCommits;
    Json synced;
};

TEST_F(TimelineExpandedRowsTest, TheEffectsPanelIsMadeOnceHiddenOnVolumeAndShownOnEffectsWithoutASecondLoad)
{
    auto& state = timeline.state();
    // The second argument is the tab: 0 is volume, 1 effects and 2 automation.
    state.ensureRowExpanded(0, 0);
    auto& p = panel(10);
    EXPECT_EQ(p.getComponentID(), "expanded_row_10");
    ASSERT_NE(p.volumePanel(), nullptr);
    EXPECT_EQ(p.gainSlider()->getTitleText(), "Gain");
    EXPECT_EQ(p.panSlider()->getOptions().label, "Pan");
    EXPECT_EQ(p.volumeLane()->model().points.size(), 2u);
    // The effects panel is made as soon as the row expands, even though the volume tab is the one
    // on show.
    EXPECT_EQ(factory.loads, 1);
    EXPECT_FALSE(effects(10).isVisible());
    EXPECT_FALSE(effects(10).visuals) << "its polls pause while hidden";
    // The panel begins where its row ends: the row's top plus the row height.
    EXPECT_EQ(p.getY(), juce::roundToInt(state.rowGeometry().rowTopForIndex(0) + state.rowGeometry().rowHeight()));

    state.setExpandedTabForRow(0, 1);
    EXPECT_TRUE(effects(10).isVisible());
    EXPECT_TRUE(effects(10).visuals);
    EXPECT_EQ(p.volumePanel(), nullptr);
    EXPECT_EQ(factory.loads, 1) << "no second load";
    EXPECT_EQ(effects(10).getWidth(), p.getWidth());

    EXPECT_EQ(testing::findViewWithId(*timeline.headers().tabPanelFor(0), "timeline_row_tab_automation_tab_0"), nullptr) << "hidden without a panel";
    state.setExpandedTabForRow(0, 2);
    EXPECT_EQ(p.automationPanel(), nullptr) << "no automation panel yet";
    // Setting the flag tells the view nothing, so the same tab is chosen again to make it ask the
    // factory once more.
    factory.automation = true;
    state.setExpandedTabForRow(0, 2);
    EXPECT_NE(testing::findViewWithId(*timeline.headers().tabPanelFor(0), "timeline_row_tab_automation_tab_0"), nullptr);
    ASSERT_NE(p.automationPanel(), nullptr);
    // With no target chosen yet, the panel opens on volume.
    EXPECT_EQ(p.automationPanel()->getComponentID(), "automation_panel_0_volume");
    EXPECT_EQ(factory.loads, 1);
}

TEST_F(TimelineExpandedRowsTest, HeightReportsGrowThePanelAboveHalfAPixelAndNeverBelow176PerRow)
{
    auto& state = timeline.state();
    state.ensureRowExpanded(0, 1);
    state.ensureRowExpanded(1, 1);
    ASSERT_NE(timeline.expandedRows().panelFor(10), nullptr);
    ASSERT_NE(timeline.expandedRows().panelFor(20), nullptr);
    EXPECT_NE(&effects(10), &effects(20));
    EXPECT_EQ(factory.loads, 2);
    EXPECT_NE(timeline.state().rowUi().fxRefreshByRowId.count(20), 0u) << "registrations by row id";

    const auto secondTop = [&] { return state.rowGeometry().rowTopForIndex(2); };
    const auto before = secondTop();
    // The panel stood at the least height, 176, so a report of 400 pushes the rows below down by
    // 224.
    effects(10).inputs.onHeightChanged(400.0);
    EXPECT_EQ(state.rowUi().panelHeights[0], 400.0);
    EXPECT_NEAR(secondTop() - before, 400.0 - 176.0, 0.01) << "the rows below move";
    const auto builds = timeline.buildCount();
    // A difference of 0.4 px is under the half-pixel threshold. Acting on it could start a loop in
    // which each layout reports a slightly different height.
    effects(10).inputs.onHeightChanged(400.4);
    EXPECT_EQ(state.rowUi().panelHeights[0], 400.0);
    EXPECT_EQ(timeline.buildCount(), builds) << "jitter does not rebuild";
    effects(20).inputs.onHeightChanged(90.0);
    EXPECT_EQ(state.rowUi().panelHeights[1], 176.0);
    EXPECT_EQ(state.rowUi().panelHeights[0], 400.0) << "each row keeps its own height";
    EXPECT_EQ(panel(10).getHeight(), 400);
}

TEST_F(TimelineExpandedRowsTest, LongPressesOpenAutomationOnTheirTargetAndOnlyTheFocusedEffectsRowMarksIt)
{
    factory.automation = true;
    // The focused row is given by index, so 1 means the row with id 20, and the panel of row 10
    // must get no selected effect.
    update([](AudioCanvasTimeline& d) {
        d.focusedEffectRow = 1;
        d.focusedEffectIndex = 2;
    });
    auto& state = timeline.state();
    state.ensureRowExpanded(0, 0);
    state.ensureRowExpanded(1, 0);
    EXPECT_FALSE(effects(10).inputs.selectedEffect.has_value());
    EXPECT_EQ(effects(20).inputs.selectedEffect, std::optional<std::int64_t>(2));

    panel(10).gainSlider()->getOptions().onLongPress();
    EXPECT_EQ(state.rowUi().tabOf(0), 2);
    EXPECT_EQ(state.rowUi().automationTabTargetId, std::optional<std::string>("mix:gain"));
    ASSERT_NE(panel(10).automationPanel(), nullptr);
    EXPECT_EQ(panel(10).automationPanel()->getComponentID(), "automation_panel_0_mix:gain");
    const auto& lit = highlighter.activeKeys.value();
    // The halo has to light the whole way to the control, from the tabs through the mixer to the
    // gain itself.
    for (const char* key : { "row:0:automation_tab", "row:0:volume_tab", "row:0:mixer", "row:0:gain", "row:0:param:gain" })
        EXPECT_TRUE(lit.contains(widgets::HaloKey(key))) << key;
    // Checked before the second long press, so the one haptic belongs to the first.
    EXPECT_EQ(haptics.size(), 1u);

    panel(20).panSlider()->getOptions().onLongPress();
    EXPECT_EQ(state.rowUi().automationTabTargetId, std::optional<std::string>("mix:pan"));
}

TEST_F(TimelineExpandedRowsTest, APanDragCommitsOnceFromItsStartAndAnEndWithoutAStartCommitsNothing)
{
    timeline.state().ensureRowExpanded(0, 0);
    // The options are copied once, so the same callbacks serve the whole drag even if the slider
    // is given new ones in the meantime.
    auto options = panel(10).panSlider()->getOptions();
    options.onChangeStart(0.5);
    options.onChanged(0.6);
    options.onChanged(0.7);
    // The end value 0.65 differs from the last change, 0.7, so the check below can tell which of
    // the two is committed.
    options.onChangeEnd(0.65);
    EXPECT_EQ(pans, (std::vector<PanCall> { { 0, 0.5, 0.7 } })) << "the new pan is the one the view shows";
    panel(10).panSlider()->getOptions().onChangeEnd(0.7);
    EXPECT_EQ(pans.size(), 1u);
}

// The rights going mid-drag rebuild the volume panel, whose sliders never
// hear their release: the panel ends their gestures, and the ends reach the
// editor to refuse, with the row shown as saved again.
TEST_F(TimelineExpandedRowsTest, AVolumePanelReplacedMidDragEndsItsSlidersGestures)
{
    auto& state = timeline.state();
    state.ensureRowExpanded(0, 0);
    struct Case
    {
        const char* name;
        bool pan;
        double saved, dragged;
    };
    for (const auto& c : { Case { "gain", false, 2.0, 2.6 }, Case { "pan", true, 0.5, 0.7 } })
    {
        SCOPED_TRACE(c.name);
        // The case before left the gate closed, so it is opened and shown again to get sliders
        // that can be dragged.
        gateOpen = true;
        update([](AudioCanvasTimeline&) {});
        gains.clear();
        pans.clear();
        // Kept only to compare addresses after the rebuild; the component it points to is gone by
        // then.
        const auto* built = panel(10).volumePanel();
        auto g = panel(10).gainSlider()->getOptions();
        auto p = panel(10).panSlider()->getOptions();
        (c.pan ? p.onChangeStart : g.onChangeStart)(c.saved);
        (c.pan ? p.onChanged : g.onChanged)(c.dragged);
        // The dragged value is on show before anything is committed, so the return to the saved
        // value further down is a real change.
        ASSERT_DOUBLE_EQ(c.pan ? state.shownRowPan(0) : state.shownRowGain(0), c.dragged);

        gateOpen = false;
        update([](AudioCanvasTimeline&) {});
        ASSERT_NE(panel(10).volumePanel(), built) << "rebuilt read-only";
        // The commit reaches the editor although the gate is closed, carrying the start and the
        // last value, for example 2.0 and 2.6 for the gain.
        EXPECT_EQ(c.pan ? pans : gains, (std::vector<PanCall> { { 0, c.saved, c.dragged } }));
        EXPECT_TRUE((c.pan ? gains : pans).empty());
        EXPECT_DOUBLE_EQ(c.pan ? state.shownRowPan(0) : state.shownRowGain(0), c.saved);
    }
}

// A row above deleted mid-drag moves the dragged row up: its panel is built
// again, and the gesture's end acts on the row that was dragged, found at its
// new place, never on the row that took its old one.
TEST_F(TimelineExpandedRowsTest, ARowMovedMidDragEndsItsGestureOnItselfAtItsNewPlace)
{
    auto& state = timeline.state();
    struct Case
    {
        const char* name;
        bool pan;
        double saved, dragged;
    };
    for (const auto& c : { Case { "gain", false, 3.0, 2.6 }, Case { "pan", true, 0.2, 0.7 } })
    {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::int64_t, double>> live;
        update([&](AudioCanvasTimeline& d) {
            // The case before removed a row, so the list is brought back to twelve and the ids are
            // numbered afresh from 10.
            d.rows.resize(12);
            for (std::size_t i = 0; i < d.rows.size(); ++i)
                d.rows[i].rowId = static_cast<std::int64_t>(i + 1) * 10;
            d.rowMuted.assign(12, false);
            d.rowSoloed.assign(12, false);
            d.rowVolumeAutomation.assign(12, {});
            d.rowGains.assign(12, 2.0);
            d.rowPans.assign(12, 0.5);
            // Only the dragged row gets the case's saved value. The others keep 2.0 and 0.5, so a
            // value restored on the wrong row shows up.
            d.rowGains[1] = c.pan ? 2.0 : c.saved;
            d.rowPans[1] = c.pan ? c.saved : 0.5;
            d.callbacks.onRowGainLive = [&live](std::int64_t r, double v) { live.emplace_back(r, v); };
            d.callbacks.onRowPanLive = [&live](std::int64_t r, double v) {
                live.emplace_back(r, v);
                return async::Task<>::completed();
            };
        });
        state.ensureRowExpanded(1, 0);
        gains.clear();
        pans.clear();
        auto g = panel(20).gainSlider()->getOptions();
        auto p = panel(20).panSlider()->getOptions();
        (c.pan ? p.onChangeStart : g.onChangeStart)(c.saved);
        (c.pan ? p.onChanged : g.onChanged)(c.dragged);
        ASSERT_DOUBLE_EQ(c.pan ? state.shownRowPan(1) : state.shownRowGain(1), c.dragged);
        // Drops the calls made by the drag itself, leaving only what its end sends.
        live.clear();

        // The first entry leaves each parallel list, so the values stay with their rows and row 20
        // moves from index 1 to 0.
        update([](AudioCanvasTimeline& d) {
            d.rows.erase(d.rows.begin());
            d.rowGains.erase(d.rowGains.begin());
            d.rowPans.erase(d.rowPans.begin());
            d.rowMuted.erase(d.rowMuted.begin());
            d.rowSoloed.erase(d.rowSoloed.begin());
            d.rowVolumeAutomation.erase(d.rowVolumeAutomation.begin());
        });
        ASSERT_EQ(timeline.description()->rows[0].rowId, 20);
        if (c.pan)
        {
            // A pan has no cancel: the dragged value is committed, on row 20.
            EXPECT_EQ(pans, (std::vector<PanCall> { { 0, c.saved, c.dragged } }));
            EXPECT_TRUE(live.empty());
        }
        else
        {
            // The gain goes back, live, on row 20 alone; nothing is committed.
            EXPECT_EQ(live, (std::vector<std::pair<std::int64_t, double>> { { 0, c.saved } }));
            EXPECT_TRUE(gains.empty());
        }
        // Index 1 now belongs to row 30. An end that still used the old index would have written
        // the dragged row's value here.
        EXPECT_DOUBLE_EQ(state.shownRowGain(1), 2.0) << "the row that took its place is left alone";
        EXPECT_DOUBLE_EQ(state.shownRowPan(1), 0.5);
        // Closes the panels, so that the next case expands its row from the start.
        state.collapseExpandedRows();
    }
}

// Bundles the lane's two constructor arguments, so that a test can remove them one at a time.
struct VolumeLaneServices
{
    std::function<bool()> gate;
    std::function<void(const AutomationPoints&)> changed;
};

TEST(TimelineVolumeLaneServices, ALaneWithoutItsGateOrItsChangeReportIsRefused)
{
    using S = VolumeLaneServices;
    // Each case starts from a complete set and clears one function, so a refusal can only be due
    // to that one.
    testing::expectEachRefused<S>({ { "gate", [](S& s) { s.gate = nullptr; } }, { "onPointsChanged", [](S& s) { s.changed = nullptr; } } },
                                  [] { return S { [] { return true; }, [](const AutomationPoints&) {} }; },
                                  [](S s) { TimelineVolumeLane lane(std::move(s.gate), std::move(s.changed)); });
}

TEST_F(TimelineExpandedRowsTest, TheVolumeLaneCommitsThroughTheEditorAndAReadOnlyPanelIsInert)
{
    auto& state = timeline.state();
    state.ensureRowExpanded(0, 0);
    const AutomationPoints three { { 0.0, 0.5 }, { 500.0, 0.2 }, { 1000.0, 0.8 } };
    panel(10).volumeLane()->reportPointsChanged(three);
    // The recorded numbers are point counts: two before the edit and three after it.
    EXPECT_EQ(volumeCommits, (std::vector<PanCall> { { 0, 2.0, 3.0 } }));
    EXPECT_EQ(panel(10).volumeLane()->model().points, three) << "shown at once from the overlay";
    EXPECT_EQ(timeline.description()->rowVolumeAutomation[0].size(), 2u) << "the editor's list stays its own";
    // The points also go out as a JSON array in the same order, with the time under "x" and the
    // level under "volume".
    ASSERT_TRUE(synced.is_array());
    EXPECT_EQ(synced.size(), 3u);
    EXPECT_EQ(synced[1]["x"], 500.0);
    EXPECT_EQ(synced[1]["volume"], 0.2);

    gateOpen = false;
    update([](AudioCanvasTimeline&) {});
    // The slider is looked up again because the update has replaced the volume panel and the old
    // pointer would dangle.
    auto* gain = panel(10).gainSlider();
    ASSERT_NE(gain, nullptr);
    auto* wrapper = gain->getParentComponent();
    EXPECT_NEAR(wrapper->getAlpha(), 0.5f, 0.01f);
    // Both start as true, so the check passes only if the call writes false into them.
    bool self = true, children = true;
    wrapper->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "inert";
    panel(10).volumeLane()->reportPointsChanged({});
    EXPECT_EQ(volumeCommits.size(), 1u) << "read-only: lane edits commit nothing";
    // This goes past the lane and its gate, so the state has to refuse the commit on its own
    // account.
    state.rowPanels().commitVolumeAutomation(0, {});
    EXPECT_EQ(volumeCommits.size(), 1u);
}

TEST_F(TimelineExpandedRowsTest, TheWheelOverAnOpenPanelActsAsOverTheCanvasAndADraggedSamplePassesThrough)
{
    auto& state = timeline.state();
    state.ensureRowExpanded(0, 1);
    auto& p = panel(10);
    auto& gestures = state.clipGestures();
    gestures.regionPopupVisible = true;
    gestures.regionPopupRow = 0;
    gestures.regionPopupMs = 1000.0;
    gestures.regionPopupLocalPosition = TimelineClipGestures::Point(300.0, 40.0);
    ASSERT_TRUE(gestures.regionPopupOpen());
    const auto before = state.viewport().verticalOffset();
    juce::MouseWheelDetails wheel {};
    // The offset moves 256 px for a delta of 1, so 3 × 50 / 256 comes to 150 px; a negative delta
    // scrolls down.
    wheel.deltaY = -3.0f * 50.0f / 256.0f;
    // The event is built by hand with the panel as its component, so the position is local to the
    // panel and the wheel starts there, not on the canvas.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), { 20.0f, 20.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &p, &p,
                             juce::Time::getCurrentTime(), { 20.0f, 20.0f }, juce::Time::getCurrentTime(), 1, false);
    p.mouseWheelMove(e, wheel);
    EXPECT_NEAR(state.viewport().verticalOffset() - before, 150.0, 0.5);
    EXPECT_FALSE(gestures.regionPopupOpen()) << "the wheel closes the instrument lane's region popup, as over the canvas";

    state.selectTimelineTool(TimelineTool::erase);
    // Read after the first wheel move, so the second one is measured on its own.
    const auto erasing = state.viewport().verticalOffset();
    p.mouseWheelMove(e, wheel);
    EXPECT_EQ(state.viewport().verticalOffset(), erasing) << "the erase tool keeps the rows still, as over the canvas";

    update([](AudioCanvasTimeline& d) { d.sampleDragActive = true; });
    bool self = true, children = true;
    panel(10).getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "a sample dragged over the panel passes through to the lanes";
}

// Three hours in at the closest zoom, a level line from a point far off
// the lane, at time 0 or three hours on, is drawn across it as from a point
// just beside it: the far point lies 86 million pixels away.
TEST(TimelineVolumeLane, ALineFromAPointFarOffTheLaneIsDrawnAsFromOneJustBesideIt)
{
    // Three hours are 10,800,000 ms, which at 8 px per ms makes 86.4 million pixels. That is
    // beyond what a float holds to the pixel, so a line drawn from so far off could land askew.
    constexpr double scrollMs = 3.0 * 60.0 * 60.0 * 1000.0;
    struct Case
    {
        const char* side;
        AutomationPoints far, near;
    };
    // The lane shows 400 px / 8 = 50 ms. On the left, -10 ms is 80 px before the edge; on the
    // right, +52 ms is 416 px, just past it. The segments that cross the lane are the same within
    // each pair.
    const Case cases[] = {
        { "left", { { 0.0, 0.5 }, { scrollMs + 30.0, 0.5 }, { scrollMs + 60.0, 0.9 } },
          { { scrollMs - 10.0, 0.5 }, { scrollMs + 30.0, 0.5 }, { scrollMs + 60.0, 0.9 } } },
        { "right", { { scrollMs + 10.0, 0.3 }, { scrollMs + 30.0, 0.7 }, { 2.0 * scrollMs, 0.7 } },
          { { scrollMs + 10.0, 0.3 }, { scrollMs + 30.0, 0.7 }, { scrollMs + 52.0, 0.7 } } },
    };
    const auto render = [&](const AutomationPoints& points) {
        TimelineVolumeLane lane([] { return true; }, [](const AutomationPoints&) {});
        lane.setSize(400, 100);
        lane.show({ points, 8.0, scrollMs, "" });
        // The image starts out cleared, so a pixel with some alpha has been drawn on.
        juce::Image image(juce::Image::ARGB, 400, 100, true);
        juce::Graphics g(image);
        lane.paint(g);
        return image;
    };
    for (const auto& c : cases)
    {
        const auto far = render(c.far), near = render(c.near);
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 400; ++x)
                differing += far.getPixelAt(x, y) != near.getPixelAt(x, y) ? 1 : 0;
        int drawn = 0;
        // Two blank images would also be equal, so one column is checked for paint. Column 100
        // lies on the left case's level line, which reaches to 240 px, and column 380 on the right
        // case's, which starts there.
        for (int y = 0; y < 100; ++y)
            drawn += near.getPixelAt(c.side[0] == 'l' ? 100 : 380, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT(drawn, 0) << c.side;
        EXPECT_EQ(differing, 0) << c.side;
    }
}
} // namespace
} // namespace tramelo
