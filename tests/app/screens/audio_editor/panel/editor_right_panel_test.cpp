// The right panel's state on the fake engine: tabs and collapsing, the edge
// handle's gesture and resize rule, the mixer cards' values and slider
// gestures, and the master rack's live values and undo steps.
#include "app/screens/audio_editor/panel/editor_right_panel.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace tramelo
{
namespace
{

using testing::testRow;
using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableValue;

// Window width handed to the handle's moves. At this width, with none stored, the panel starts 326
// wide: the 100 px drag to the left below ends at 426.
constexpr double window = 1440.0;

// Builds a real screen state over service doubles and binds a real timeline controller to hooks
// that record into the fixture, so a test can drive the panel directly and read back which rows it
// asked the timeline to expand.
class EditorRightPanelTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // Reads the flag anew on each call, so a test can take the rights away in the middle of a
        // gesture by setting canChange.
        services.canMutateProject = [this] { return canChange; };
        services.refreshAudioEditorView = [this] { ++rebuilds; };
        services.timelineController = [this] { return &controller; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        AudioCanvasTimelineController::Hooks hooks;
        hooks.ensureRowExpanded = [this](std::int64_t row, std::int64_t tab) { expanded.emplace_back(row, tab); };
        hooks.collapseExpandedRows = [this] { ++collapses; };
        hooks.closeMasterAutomationLane = [] {};
        // The fixture's own address is the owner key of the binding; TearDown passes the same one
        // to unbind.
        controller.bind(this, std::move(hooks));
    }

    // The hooks and service lambdas point into the fixture, so the controller is unbound first and
    // the state destroyed next, both before the base fixture tears itself down.
    void TearDown() override
    {
        controller.unbind(this);
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Groups are seeded from the rows before the rows are moved into the apply call; the other
    // order would read a moved-from vector. A failing ASSERT here returns from this helper and not
    // from the test that called it.
    void settleRows(std::vector<TimelineRow> rows)
    {
        Access::seedMissingTrackGroupsFromRows(*state, rows);
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, std::move(rows), false, true)).succeeded());
    }

    void settleRows(std::int64_t count) { settleRows(testing::testRows(count)); }

    // Runs the loop until the engine has heard the method n times.
    void awaitCalls(const char* method, std::size_t n)
    {
        // At least n calls are enough, so a test that cares about the exact number or the last
        // value checks callsOf itself. A timeout is reported with the method's name and the test
        // goes on.
        EXPECT_TRUE(runUntil([&] { return callsOf(method).size() >= n; })) << method;
    }

    EditorRightPanel& panel() { return state->rightPanel(); }
    EditorRightPanelFields& fields() { return state->fields().rightPanel; }
    ProjectModel& project() { return state->project(); }
    // Number of steps that can be undone; a gesture that records nothing leaves it unchanged.
    int depth() const { return state->undoManager().undoDepth(); }

    bool canChange = true;
    int rebuilds = 0;
    int collapses = 0;
    // Row index and row tab of each expand request, in the order the panel made them.
    std::vector<std::pair<std::int64_t, std::int64_t>> expanded;
    // Declared before the state, which gets a pointer to it through the services, so it also
    // outlives the state if members are destroyed in reverse order.
    AudioCanvasTimelineController controller;
    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorRightPanelTest, TabsOpenThePanelAndTheSelectedSegmentCollapsesIt)
{
    settleRows(2);
    EXPECT_TRUE(panel().collapsed());
    // Collapsing does not clear the remembered tab: the selector reports nothing, yet the body is
    // still worked out as the row effects.
    EXPECT_EQ(panel().selectorIndex(), std::nullopt) << "nothing is selected while collapsed";
    EXPECT_EQ(panel().body(), RightPanelBody::rowEffects);

    // While collapsed, even the remembered "fx" segment opens rather than collapses.
    panel().selectorTapped(1);
    EXPECT_FALSE(panel().collapsed());
    EXPECT_EQ(panel().selectorIndex(), 1);
    EXPECT_EQ(fields().tabletRowPanelTab, 1);

    // With the master rack open over the "fx" tab, a tap on the same segment must do both things:
    // collapse the panel and clear the master flag.
    state->meters().setMasterMeterExpandedState(true);
    panel().selectorTapped(1);
    EXPECT_TRUE(panel().collapsed());
    EXPECT_FALSE(panel().masterShown()) << "collapsing hides the master rack";

    // Picking a tab by name, as opposed to tapping its segment, leaves the panel open. The "fx"
    // tab alone of these three keeps the master rack; the other two drop it.
    struct Case
    {
        const char* tab;
        bool masterKept;
        RightPanelBody body;
    };
    for (const auto& c : { Case { "inspector", false, RightPanelBody::inspector }, Case { "fx", true, RightPanelBody::masterRack },
                           Case { "mixer", false, RightPanelBody::mixer } })
    {
        SCOPED_TRACE(c.tab);
        // Set again for each case, because picking "inspector" in the first one has cleared it.
        state->meters().setMasterMeterExpandedState(true);
        panel().selectTabletRightPanelTab(c.tab);
        EXPECT_FALSE(panel().collapsed());
        EXPECT_EQ(panel().masterShown(), c.masterKept);
        EXPECT_EQ(panel().body(), c.body);
        // The key names what the body shows: "master" while the rack is up, otherwise the tab with
        // "_idle", such as "mixer_idle".
        EXPECT_EQ(panel().bodyKey(), c.masterKept ? std::string("master") : std::string(c.tab) + "_idle");
    }
}

TEST_F(EditorRightPanelTest, TrackAndFxExpandTheClampedRowOnTheTimeline)
{
    settleRows(3);
    // Index 9 with three rows is past the end, so each use of the selection has to clamp it to 2.
    state->fields().selection.selectedRowIndex = 9;
    fields().tabletRowPanelTab = 2;
    panel().selectTabletRightPanelTab("inspector");
    panel().selectTabletRightPanelTab("fx");
    panel().selectTabletRightPanelTab("mixer");
    // "inspector" expands row 2 with the row tab it finds, 2. "fx" first sets the row tab to 1 and
    // then expands, giving { 2, 1 }. "mixer" asks for no row, hence two entries for three picks.
    const std::vector<std::pair<std::int64_t, std::int64_t>> want { { 2, 2 }, { 2, 1 } };
    EXPECT_EQ(expanded, want);
    EXPECT_EQ(fields().tabletRowPanelTab, 1) << "\"fx\" sets the row tab to Effects first";
    EXPECT_EQ(panel().inspectorRow(), 2) << "a selected index past the last row shows the last row";

    panel().showInspectorRow();
    panel().collapseTimelineRows();
    EXPECT_EQ(expanded.back(), std::make_pair(std::int64_t { 2 }, std::int64_t { 1 }));
    EXPECT_EQ(collapses, 1);
}

TEST_F(EditorRightPanelTest, WithoutRowsTrackOpensTheTabAndExpandsNoRow)
{
    panel().selectTabletRightPanelTab("inspector");
    EXPECT_FALSE(panel().collapsed());
    EXPECT_EQ(panel().tab(), "inspector");
    EXPECT_TRUE(expanded.empty());
    // An empty project has no row to clamp to, so the result is an empty optional and not 0.
    EXPECT_EQ(panel().inspectorRow(), std::nullopt);
}

// One press can end as a tap, which collapses the panel, as a resize, which stores a width, or as
// neither. Each case replays its moves from the same press and checks all the state the gesture
// may touch.
TEST_F(EditorRightPanelTest, TheEdgeHandlesGestures)
{
    struct Move
    {
        double x, y;
    };
    struct Case
    {
        const char* what;
        std::vector<Move> moves;   // from a press at (1000, 400)
        bool collapses;
        // The width stored after the release; empty means that the gesture stored none.
        std::optional<double> width;
    };
    // Distances from the press decide the outcome. (1006, 408) is 10 px away, the root of 36 + 64,
    // and still a tap. (1004, 420) is about 20.4 px away, too far for a tap, but its 4 px sideways
    // are too few to resize. In the two-move case the first 5 px are not applied: at 9 px in total
    // the resize begins with the second move's own 4, so 326 - 4 = 322. A drag of 200 px to the
    // right would leave 126 and is held at 248.
    const Case cases[] = {
        { "a tap", {}, true, std::nullopt },
        { "10 px out and back is still a tap", { { 1006, 408 }, { 1000, 400 } }, true, std::nullopt },
        { "a vertical 20 px drag", { { 1004, 420 } }, false, std::nullopt },
        { "5 then 4 px resize on the second by 4", { { 1005, 400 }, { 1009, 400 } }, false, 322.0 },
        { "left widens", { { 900, 400 } }, false, 426.0 },
        { "right narrows to 248 at least", { { 1200, 400 } }, false, 248.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this a case would start from the width the case before it stored, and the
        // expected numbers would not hold.
        state->chrome().chromeFields().tabletRightPanelWidth.reset();
        // Reopens the panel after a case that collapsed it. The master flag is set after this call
        // because picking the mixer clears it.
        panel().selectTabletRightPanelTab("mixer");
        state->meters().setMasterMeterExpandedState(true);
        calls.clear();
        panel().handlePointerDown({ 1000, 400 });
        // The press alone marks the handle as dragging; no move is needed for it.
        EXPECT_TRUE(fields().tabletRightPanelHandleDragging);
        for (const auto& m : c.moves)
            panel().handlePointerMove({ m.x, m.y }, window);
        panel().handlePointerUp();
        EXPECT_EQ(panel().collapsed(), c.collapses);
        if (c.collapses)
            EXPECT_FALSE(panel().masterShown());
        EXPECT_EQ(state->chrome().chromeFields().tabletRightPanelWidth, c.width);
        EXPECT_FALSE(fields().tabletRightPanelHandleDragging);
        EXPECT_FALSE(fields().rightPanelHandlePointerDown.has_value());
    }

    // A move without a press is ignored.
    panel().handlePointerMove({ 500, 400 }, window);
    // 248 is what the last case stored. Had its press survived the release, this move far to the
    // left would have widened the panel.
    EXPECT_EQ(state->chrome().chromeFields().tabletRightPanelWidth, 248.0);
}

TEST_F(EditorRightPanelTest, TheFirstStepOfASpaceLimitedPanelStoresAtLeast248)
{
    // 900 wide: the left panel and the timeline leave the panel less than 248.
    panel().selectTabletRightPanelTab("mixer");
    const double narrow = 900.0;
    // Guards the setup: if the layout gave the panel 248 or more at this width, the check below
    // would no longer show the lower bound at work.
    ASSERT_LT(panel().expandedRightPanelWidthFor(narrow), 248.0);
    panel().handlePointerDown({ 600, 300 });
    // 9 px to the right is enough to start a resize, and it would narrow a panel that is already
    // under the bound. What gets stored is the bound, not the shown width less 9.
    panel().handlePointerMove({ 609, 300 }, narrow);
    EXPECT_EQ(state->chrome().chromeFields().tabletRightPanelWidth, 248.0);
    // A cancel ends the gesture as a release does but is not judged as a tap, so the panel stays
    // open.
    panel().handlePointerCancel();
    EXPECT_FALSE(fields().tabletRightPanelHandleDragging);
    EXPECT_FALSE(panel().collapsed());
}

// A collapse in the middle of a handle gesture (Escape, or Enter on the
// focused segment of the shown tab, the export button on the shown export
// tab or the shown effect's tile while the pointer holds the handle)
// clears the gesture: the pointer's further moves and its release change
// nothing, and the release is not taken for a tap on the handle.
TEST_F(EditorRightPanelTest, ACollapseDuringAHandleGestureEndsItWithoutATap)
{
    settleRows(2);
    struct Case
    {
        const char* what;
        std::function<void()> show, collapse;
        // True if the pointer has already moved far enough to resize before the collapse; false
        // for a press that has not moved and that a release would otherwise turn into a tap.
        bool resizing;
    };
    const auto mixer = [&] { panel().selectTabletRightPanelTab("mixer"); };
    const auto exportTab = [&] { panel().selectTabletRightPanelTab("export"); };
    // The same call serves as show and collapse: the first opens effect 0 of row 1, and repeating
    // it while that effect is shown collapses the panel.
    const auto effect = [&] { panel().openRowEffect(1, 0); };
    const auto exportButton = [&] { state->objects().editorExport->exportButtonTapped(); };
    // Segment 2 is the mixer's, so tapping it while the mixer is shown collapses the panel.
    const Case cases[] = {
        { "Escape during a resize", mixer, [&] { panel().collapseRightPanel(); }, true },
        { "the shown tab's segment during a resize", mixer, [&] { panel().selectorTapped(2); }, true },
        { "the shown tab's segment during a still press", mixer, [&] { panel().selectorTapped(2); }, false },
        { "the export button during a resize", exportTab, exportButton, true },
        { "the export button during a still press", exportTab, exportButton, false },
        { "the shown effect's tile during a resize", effect, effect, true },
        { "the shown effect's tile during a still press", effect, effect, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        state->chrome().chromeFields().tabletRightPanelWidth.reset();
        c.show();
        ASSERT_FALSE(panel().collapsed());
        panel().handlePointerDown({ 1000, 400 });
        if (c.resizing)
            panel().handlePointerMove({ 900, 400 }, window);
        // Taken after the resize and before the collapse, so the later comparison shows whether
        // the 800 move changed the width once more.
        const auto width = state->chrome().chromeFields().tabletRightPanelWidth;
        // Recording starts here so that the events looked at below come from the collapse and from
        // what the pointer does after it.
        testing::ScopedAnalyticsRecording recording;
        c.collapse();
        ASSERT_TRUE(panel().collapsed());
        if (c.resizing)
            panel().handlePointerMove({ 800, 400 }, window);
        panel().handlePointerUp();
        EXPECT_TRUE(panel().collapsed()) << "a move after the collapse does not reopen the panel";
        EXPECT_EQ(state->chrome().chromeFields().tabletRightPanelWidth, width);
        EXPECT_FALSE(fields().tabletRightPanelHandleDragging);
        EXPECT_FALSE(fields().rightPanelHandlePointerDown.has_value());
        // The panel is collapsed already, so its state alone could not reveal a release taken for
        // a tap. The handle's own collapse event would, and it must not appear. Events without a
        // control_id read as an empty string and pass.
        for (const auto& [event, data] : recording->events)
            EXPECT_NE(data.value("control_id", ""), "tablet_right_panel_edge_collapse") << event;
    }
}

TEST_F(EditorRightPanelTest, RowCardsShowTheGroupsValuesAndColours)
{
    // Rows 1 and 2 share a group that the first of them leads, the other five stand alone. The
    // first colour has a zero alpha byte on purpose.
    settleRows({ testRow(1, "g", 0x00FF0000), testRow(2, "g"), testRow(3), testRow(4), testRow(5), testRow(6), testRow(7) });
    EXPECT_EQ(panel().mixerCardCount(), 6u) << "seven rows, six cards";
    // The model is changed after the rows have settled, so the cards have to read the current
    // group and row values and not ones kept from the load.
    project().trackGroups[0].name = "Drums";
    project().trackGroups[0].gain = 1.25;
    project().trackGroups[0].pan = 0.2;
    project().rowStates[2].gain = 2.75;

    const auto lead = panel().rowMix(0);
    EXPECT_EQ(lead.name, "Drums");
    EXPECT_DOUBLE_EQ(lead.gain, 1.25);
    EXPECT_DOUBLE_EQ(lead.pan, 0.2);
    EXPECT_EQ(lead.groupId, project().trackGroups[0].id);
    // The card makes the colour opaque: 0x00FF0000 comes out as 0xFFFF0000.
    EXPECT_EQ(lead.colour, 0xFFFF0000u);
    const auto plain = panel().rowMix(2);
    EXPECT_TRUE(plain.groupId.empty());
    EXPECT_DOUBLE_EQ(plain.gain, 2.75);
    EXPECT_EQ(plain.colour, EditorRightPanel::defaultAccent) << "colour 0 draws the default accent";

    // The meter expands a collapsed card and leaves an expanded one.
    panel().rowPanelMeterTapped(2, false);
    // The second argument of the tap is whether the card is expanded now. The meter can only open
    // a card; closing it takes toggleRowPanel, as below.
    EXPECT_TRUE(panel().rowPanelExpanded(2));
    panel().rowPanelMeterTapped(2, true);
    EXPECT_TRUE(panel().rowPanelExpanded(2));
    panel().toggleRowPanel(2, true);
    EXPECT_FALSE(panel().rowPanelExpanded(2));
}

TEST_F(EditorRightPanelTest, ALeadRowsFaderMovesTheGroupAndAnUnchangedGestureRecordsNothing)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    // A lead row's card carries its group's id, and passing that id to the gesture calls directs
    // the fader to the group's bus.
    const auto groupId = panel().rowMix(0).groupId;
    calls.clear();
    panel().rowGainChangeStart(0, 2.0);
    panel().rowGainChanged(0, groupId, 2.4);
    panel().rowGainChangeEnd(0, groupId, 2.4);
    // Two sends are expected for one move: the change itself and the end of the gesture.
    awaitCalls("setTrackGroupMixState", 2);
    // The step is recorded after the engine has answered, so the depth is waited for and not read
    // straight after the release.
    EXPECT_TRUE(runUntil([&] { return depth() == 1; }));
    EXPECT_DOUBLE_EQ(project().trackGroups[0].gain, 2.4);
    EXPECT_TRUE(callsOf("setRowGain").empty()) << "the group moves, not the row";

    // A plain row: the end equal to the start records nothing.
    panel().rowPanChangeStart(2, 0.5);
    // An empty group id addresses the row itself. The pan goes 0.5, 0.7, 0.5: both moves are sent
    // so that the sound follows the fader, but the end is compared with the value given at the
    // start, not with the last one sent.
    panel().rowPanChanged(2, {}, 0.7);
    panel().rowPanChanged(2, {}, 0.5);
    panel().rowPanChangeEnd(2, {}, 0.5);
    awaitCalls("setRowPan", 2);
    EXPECT_EQ(argumentOf(callsOf("setRowPan").back(), "pan"), EncodableValue(0.5));
    EXPECT_EQ(depth(), 1) << "an end equal to its start is no step";
    EXPECT_TRUE(fields().tabletRowPanDragStart.empty());

    panel().rowGainChangeStart(2, 2.0);
    panel().rowGainChanged(2, {}, 1.5);
    panel().rowGainChangeEnd(2, {}, 1.5);
    EXPECT_TRUE(runUntil([&] { return depth() == 2; }));
    // The persisted command names the row by its index, 2, and its old gain is the value the
    // gesture started from. Comparing the text also fixes the order of the keys.
    EXPECT_EQ(state->undoManager().lastAction()->toPersistedUndoCommand()->dump(),
              R"({"type":"rowGain","row":2,"oldGain":2.0,"newGain":1.5})");
}

// The mixer card shows its fader's value as it moves; on a row whose gain is
// automated the gesture still ends as on the row header: the gain it started from.
TEST_F(EditorRightPanelTest, AMixerFaderOnAnAutomatedRowEndsWithTheGainItStartedFrom)
{
    settleRows(1);
    // A lane with this target and a point makes the row's gain automated.
    AutomationLaneSnapshot lane;
    lane.targetId = "mix:gain";
    lane.points = { { 0.0, 0.5 } };
    project().rowStates[0].targetLanes = { AutomationTargetLane { lane, false } };
    calls.clear();
    panel().rowGainChangeStart(0, 2.0);
    panel().rowGainChanged(0, {}, 2.6);
    panel().rowGainChangeEnd(0, {}, 2.6);
    // The first send is the move to 2.6, the second is the end putting 2.0 back.
    awaitCalls("setRowGain", 2);
    EXPECT_EQ(argumentOf(callsOf("setRowGain").back(), "gain"), EncodableValue(2.0));
    EXPECT_DOUBLE_EQ(project().rowStates[0].gain, 2.0);
    // The gain ends where it began, so there is nothing to undo.
    EXPECT_EQ(depth(), 0);
}

// Rights that go while a mixer or master fader moves: its release still
// reaches the editor, which refuses it and puts the row, the group's bus or
// the master back as saved.
TEST_F(EditorRightPanelTest, AFaderWhoseRightsWentBeforeItsReleasePutsTheSavedValueBack)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    const auto groupId = panel().rowMix(0).groupId;
    // Marks the master cases in this table only; those branches call the master methods, which
    // take no row.
    constexpr std::int64_t master = -1;
    struct Case
    {
        const char* name;
        std::int64_t row;
        bool pan;
        const char* method;
    };
    const Case cases[] = {
        { "row gain", 2, false, "setRowGain" },
        { "row pan", 2, true, "setRowPan" },
        { "group bus gain", 0, false, "setTrackGroupMixState" },
        { "group bus pan", 0, true, "setTrackGroupMixState" },
        { "master gain", master, false, "setMasterGain" },
        { "master pan", master, true, "setMasterPan" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto group = c.row == 0 ? groupId : std::string();
        const auto key = c.pan ? "pan" : "gain";
        // Reads what the card or rack would show now, so the same check works for a row, a group's
        // bus and the master.
        const auto shown = [&] {
            if (c.row == master)
                return c.pan ? project().masterPan : project().masterGain;
            return c.pan ? panel().rowMix(c.row).pan : panel().rowMix(c.row).gain;
        };
        const auto saved = shown();
        // Both test values differ from the saved ones; with an equal value the put-back could not
        // be told from the move.
        const auto value = c.pan ? 0.8 : 1.4;
        canChange = true;
        calls.clear();
        if (c.row == master)
        {
            std::invoke(c.pan ? &EditorRightPanel::masterPanChangeStart : &EditorRightPanel::masterGainChangeStart, panel(), saved);
            std::invoke(c.pan ? &EditorRightPanel::masterPanChanged : &EditorRightPanel::masterGainChanged, panel(), value);
        }
        else if (c.pan)
        {
            panel().rowPanChangeStart(c.row, saved);
            panel().rowPanChanged(c.row, group, value);
        }
        else
        {
            panel().rowGainChangeStart(c.row, saved);
            panel().rowGainChanged(c.row, group, value);
        }
        // The move has to reach the engine and the model while the rights still hold; otherwise
        // there would be nothing to put back.
        awaitCalls(c.method, 1);
        ASSERT_DOUBLE_EQ(shown(), value);
        canChange = false;
        if (c.row == master)
            std::invoke(c.pan ? &EditorRightPanel::masterPanChangeEnd : &EditorRightPanel::masterGainChangeEnd, panel(), value);
        else if (c.pan)
            panel().rowPanChangeEnd(c.row, group, value);
        else
            panel().rowGainChangeEnd(c.row, group, value);
        // The second call is the put-back. It is sent although the rights are gone, because the
        // engine is still playing the moved value.
        awaitCalls(c.method, 2);
        EXPECT_EQ(argumentOf(callsOf(c.method).back(), key), EncodableValue(saved));
        EXPECT_DOUBLE_EQ(shown(), saved);
        EXPECT_EQ(depth(), 0);
        // A refused end must still clear the start values, or the next gesture would find a stale
        // one.
        EXPECT_TRUE(fields().tabletRowGainDragStart.empty());
        EXPECT_TRUE(fields().tabletRowPanDragStart.empty());
        EXPECT_FALSE(fields().masterGainDragStart.has_value());
        EXPECT_FALSE(fields().masterPanDragStart.has_value());
    }

    // A fader moved while read-only sends nothing, at its start or its end.
    calls.clear();
    // canChange is still false from the last case. In contrast to the cases above, nothing was
    // played here, so there is nothing to put back either.
    panel().rowGainChangeStart(2, 2.0);
    panel().rowGainChanged(2, {}, 1.4);
    panel().rowGainChangeEnd(2, {}, 1.4);
    panel().rowPanChangeStart(0, 0.5);
    panel().rowPanChanged(0, groupId, 0.8);
    panel().rowPanChangeEnd(0, groupId, 0.8);
    panel().masterPanChangeStart(0.5);
    panel().masterPanChanged(0.8);
    panel().masterPanChangeEnd(0.8);
    // Lets pending work finish first, so that a late send would be seen by the check for no calls.
    EXPECT_TRUE(settle());
    EXPECT_TRUE(calls.empty());
}

// A regroup while a mixer fader is held (from a shortcut, a chat edit)
// makes its row lead another group or none. The regroup first ends the
// gesture on what the fader played, a step of its own below the regroup's;
// the gesture's later end, by its release or by the rebuild that takes its
// card, records and sends nothing: a step from one target's start to the
// other's value would undo into a value neither had.
struct HeldThroughRegroup
{
    const char* name;
    std::int64_t row;
    bool pan;
    bool ungroup;  // else the plain row is grouped as a lead
    bool released; // else the body is rebuilt under it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Failures then show the case's name.
void PrintTo(const HeldThroughRegroup& c, std::ostream* out)
{
    *out << c.name;
}

class EditorRightPanelRegroupTest : public EditorRightPanelTest, public ::testing::WithParamInterface<HeldThroughRegroup>
{
protected:
    // The pointer goes into the project's own vector, so look the group up again after a regroup
    // instead of keeping it.
    const TrackGroup* group(const std::string& id)
    {
        for (const auto& g : project().trackGroups)
            if (g.id == id)
                return &g;
        return nullptr;
    }
};

TEST_P(EditorRightPanelRegroupTest, AFaderHeldThroughARegroupEndsFirstOnWhatItPlayed)
{
    const auto& c = GetParam();
    // The group has three rows so that it still exists, with two, once its lead is taken out. Rows
    // 3 and 4 are plain and become the new group in the other cases.
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3, "g"), testRow(4), testRow(5) });
    auto& leadGroup = project().trackGroups[0];
    const auto groupId = leadGroup.id;
    leadGroup.gain = 2.2;
    leadGroup.pan = 0.6;
    // The row's own values (1.0 and 0.3), the bus's (2.2 and 0.6) and the moved ones (1.4 and
    // 0.85) all differ, so a value written to the wrong target shows up.
    for (auto& row : project().rowStates)
    {
        row.gain = 1.0;
        row.pan = 0.3;
    }
    const auto played = panel().rowMix(c.row).groupId;
    ASSERT_EQ(played.empty(), ! c.ungroup);
    // An empty id means the row's own value, any other the bus of that group. A group that is gone
    // gives -1.0, which matches none of the values used here.
    const auto value = [&](const std::string& id) {
        if (id.empty())
            return c.pan ? project().rowStates[static_cast<std::size_t>(c.row)].pan
                         : project().rowStates[static_cast<std::size_t>(c.row)].gain;
        const auto* g = group(id);
        return g == nullptr ? -1.0 : c.pan ? g->pan : g->gain;
    };
    const auto start = value(played);
    const auto ownStart = value({});
    const auto moved = c.pan ? 0.85 : 1.4;

    // The last argument is spelled out because default arguments are not available through a
    // pointer to a member function.
    std::invoke(c.pan ? &EditorRightPanel::rowPanChangeStart : &EditorRightPanel::rowGainChangeStart, panel(), c.row, start, std::nullopt);
    std::invoke(c.pan ? &EditorRightPanel::rowPanChanged : &EditorRightPanel::rowGainChanged, panel(), c.row, played, moved);
    ASSERT_DOUBLE_EQ(value(played), moved);
    const auto beforeRegroup = depth();

    if (c.ungroup)
        ASSERT_TRUE(finish(Access::removeRowFromGroup(*state, c.row)).succeeded());
    else
        ASSERT_TRUE(finish(Access::createRowGroup(*state, { c.row, c.row + 1 })).succeeded());
    // Empty once the row has left its group, otherwise the new group's id. In both cases it is no
    // longer the target the fader was started on.
    const auto leads = panel().rowMix(c.row).groupId;
    ASSERT_NE(leads, played);
    ASSERT_TRUE(c.ungroup || group(leads) != nullptr);
    const auto leadsValue = value(leads);
    const auto afterRegroup = depth();
    // The regroup ends the held gesture before it does its own work, so undoing takes back the
    // regroup first and the fader's move after it.
    EXPECT_EQ(afterRegroup, beforeRegroup + 2) << "the fader's step, then the regroup's";
    EXPECT_DOUBLE_EQ(value(played), moved) << "what the fader played keeps the drag";
    calls.clear();

    // The release still passes the old group id, as a card built before the regroup would. The
    // rebuild path gets no value at all and has to find the gestures whose slider is gone.
    if (c.released)
        std::invoke(c.pan ? &EditorRightPanel::rowPanChangeEnd : &EditorRightPanel::rowGainChangeEnd, panel(), c.row, played, moved);
    else
        panel().endMixGesturesOfGoneSliders();
    EXPECT_TRUE(settle());

    EXPECT_EQ(depth(), afterRegroup) << "the end records no step";
    EXPECT_DOUBLE_EQ(value(played), moved);
    if (c.ungroup)
    {
        EXPECT_DOUBLE_EQ(value({}), ownStart) << "the row's own value was never played";
        EXPECT_EQ(panel().rowMix(1).groupId, groupId) << "the group goes on under its next row";
    }
    else
        EXPECT_DOUBLE_EQ(value(leads), leadsValue) << "the new group's bus was never played";
    // Names the call that would reach the target the fader had played, which is where a late end
    // would be sent.
    const auto method = c.ungroup ? "setTrackGroupMixState" : c.pan ? "setRowPan" : "setRowGain";
    EXPECT_TRUE(callsOf(method).empty()) << "the end sends nothing";
    EXPECT_TRUE(fields().tabletRowGainDragStart.empty());
    EXPECT_TRUE(fields().tabletRowPanDragStart.empty());
    // The remembered targets must go together with the start values, or a later gesture on this
    // row could be ended against the old target.
    EXPECT_TRUE(fields().tabletRowMixDragTargets.empty());
}

// The last argument turns each case's name into the test's name, so names must be unique and hold
// no spaces or punctuation. Row 0 is the lead of the seeded group and row 3 a plain row.
INSTANTIATE_TEST_SUITE_P(Ends, EditorRightPanelRegroupTest,
                         ::testing::Values(HeldThroughRegroup { "LeadGainUngroupedThenReleased", 0, false, true, true },
                                           HeldThroughRegroup { "LeadGainUngroupedThenRebuilt", 0, false, true, false },
                                           HeldThroughRegroup { "LeadPanUngroupedThenRebuilt", 0, true, true, false },
                                           HeldThroughRegroup { "PlainGainGroupedThenReleased", 3, false, false, true },
                                           HeldThroughRegroup { "PlainPanGroupedThenRebuilt", 3, true, false, false }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorRightPanelTest, MasterGainSendsEveryValueAndRecordsOneStepPerRealChange)
{
    // Back to the start before the release: every value sent, nothing recorded.
    panel().masterGainChangeStart(2.0);
    // 2.2 comes twice, on the way up and on the way down, and both must be sent.
    for (const double v : { 2.2, 2.5, 2.2, 2.0 })
        panel().masterGainChanged(v);
    panel().masterGainChangeEnd(2.0);
    awaitCalls("setMasterGain", 4);
    std::vector<EncodableValue> sent;
    for (const auto& call : callsOf("setMasterGain"))
        sent.push_back(argumentOf(call, "gain"));
    const std::vector<EncodableValue> want { EncodableValue(2.2), EncodableValue(2.5), EncodableValue(2.2), EncodableValue(2.0) };
    EXPECT_EQ(sent, want);
    EXPECT_EQ(depth(), 0);
    EXPECT_FALSE(fields().masterGainDragStart.has_value());

    struct Case
    {
        double change;
        int steps;
    };
    // The end is compared with the start under a tolerance: a difference of 0.000005 counts as
    // none, 0.0001 as a change. The steps are the running depth, not the steps added by one case.
    for (const auto& c : { Case { 0.000005, 0 }, Case { 0.0001, 1 } })
    {
        SCOPED_TRACE(c.change);
        // Read from the model because the first case leaves its tiny change there without a step.
        // The second case therefore runs from 2.000005 to 2.000105, the two values checked in the
        // command below.
        const auto before = project().masterGain;
        panel().masterGainChangeStart(before);
        panel().masterGainChanged(before + c.change);
        panel().masterGainChangeEnd(before + c.change);
        EXPECT_TRUE(runUntil([&] { return depth() == c.steps; }));
    }
    const auto& action = *state->undoManager().lastAction();
    EXPECT_EQ(action.description(), "Change master gain");
    const auto command = *action.toPersistedUndoCommand();
    EXPECT_EQ(command["type"], "masterGain");
    EXPECT_DOUBLE_EQ(command["oldGain"].get<double>(), 2.000005);
    EXPECT_DOUBLE_EQ(command["newGain"].get<double>(), 2.000105);

    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    // Undo sends the old gain to the engine and also updates the model, both with the exact start
    // value and not one rounded to the tolerance.
    EXPECT_EQ(argumentOf(callsOf("setMasterGain").at(0), "gain"), EncodableValue(2.000005));
    EXPECT_DOUBLE_EQ(project().masterGain, 2.000005) << "the rack shows the old gain";
}

TEST_F(EditorRightPanelTest, MasterPanMakesItsOwnStepAndAViewerChangesNothing)
{
    panel().masterPanChangeStart(0.5);
    panel().masterPanChanged(0.3);
    panel().masterPanChangeEnd(0.3);
    EXPECT_TRUE(runUntil([&] { return depth() == 1; }));
    EXPECT_EQ(state->undoManager().lastAction()->toPersistedUndoCommand()->dump(),
              R"({"type":"masterPan","oldPan":0.5,"newPan":0.3})");

    canChange = false;
    calls.clear();
    panel().masterGainChangeStart(2.0);
    panel().masterGainChanged(2.5);
    panel().masterGainChangeEnd(2.5);
    // No rows have been loaded in this test, so this also covers a start on a row index that does
    // not exist.
    panel().rowGainChangeStart(0, 2.0);
    EXPECT_TRUE(calls.empty());
    EXPECT_DOUBLE_EQ(project().masterGain, 2.0);
    EXPECT_FALSE(fields().masterGainDragStart.has_value());
    // Still the one pan step from above; the viewer's gestures have added none.
    EXPECT_EQ(depth(), 1);
}

} // namespace
} // namespace tramelo
