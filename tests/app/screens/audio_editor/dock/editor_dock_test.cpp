// The dock's operations on the editor's state and the fake engine: the add
// button, the add panel's opening, closing and choices with their 65 ms
// wait, and the outside-row tap rule over the timeline controller.
#include "app/screens/audio_editor/dock/editor_dock.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;

// Runs the dock on a real editor state and a real timeline controller. The flags and counters at
// the bottom are what the services and hooks read and write, so a test changes the dock's
// surroundings by setting a flag and sees the effect in a counter.
class EditorDockTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first, because the scripted answers and the scheduler used
        // below belong to it.
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // The service reads the flag at every call, so a test can withdraw the right to change the
        // project long after the state was built.
        services.canMutateProject = [this] { return canChange; };
        // A constant clock keeps anything stamped with the time the same from run to run.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // The engine's scripted reply for a row move, which lets the test that moves a row during
        // the wait see its move succeed.
        answers["moveRowOrder"] = success(EncodableValue(true));
        // The last function decides whether a point lies on an open row's own controls. Here that
        // is everything left of x = 100, so a press at 50 counts as inside and one at 300 as
        // outside.
        timeline.bindRowOutsideDismiss(this, { [this] { ++collapses; }, [this] { return closableRows; },
                                               [this] { return rowOverlay; },
                                               [](juce::Point<float> at, std::int64_t) { return at.x < 100.0f; } });
        // The hooks do more than count: each one also clears the flag it stands for. Without that
        // the chat would still look open at the next tap, and the button would never get past its
        // first step.
        dock = std::make_unique<EditorDock>(*state, timeline,
                                            EditorDock::Hooks { [this] {
                                                                   ++chatCollapses;
                                                                   chrome().chatExpanded = false;
                                                               },
                                                                [this] {
                                                                    ++browserCloses;
                                                                    state->fields().sampleBrowser.sampleBrowserVisible = false;
                                                                } });
    }

    void TearDown() override
    {
        // The dock was given a reference to the state, so it has to go first.
        dock.reset();
        state.reset();
        FakeEngineTest::TearDown();
    }

    EditorChromeFields& chrome() { return state->chrome().chromeFields(); }

    // Row ids start at 1 while row indices start at 0, so a clip on index 3 carries row id 4. With
    // four rows and clips on { 1, 3 } the picked rows have ids 2 and 4.
    void settleRowsWithClipsOn(std::int64_t rowCount, std::vector<std::int64_t> clipRows)
    {
        std::vector<TimelineRow> rows;
        for (std::int64_t id = 1; id <= rowCount; ++id)
            rows.push_back(testing::testRow(id));
        // The groups are seeded from the rows before the rows are moved into the state, since the
        // vector must not be read after that.
        Access::seedMissingTrackGroupsFromRows(*state, rows);
        // A failed assertion here returns from this helper only. The calling test carries on, with
        // no clips added.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, std::move(rows), false, true)).succeeded());
        for (const auto row : clipRows)
        {
            // Clips are appended in the order given, and selections name them by their place in
            // that list and not by row. In a project with no clips yet, the first two added are 0
            // and 1.
            AudioTrack clip;
            clip.rowIndex = row;
            clip.rowId = row + 1;
            state->project().clips.push_back(EditorClip(clip));
        }
    }

    // Returns the names of the events that concern one panel, in the order they were sent, so a
    // test can compare an exact sequence and catch a doubled or missing report.
    std::vector<std::string> panelReports(testing::ScopedAnalyticsRecording& recording, const std::string& panel)
    {
        std::vector<std::string> found;
        // The key is looked for before it is read, which lets events that carry no panel id pass
        // by.
        for (const auto& [event, data] : recording->events)
            if (data.contains("panel_id") && data["panel_id"] == panel)
                found.push_back(event);
        return found;
    }

    std::unique_ptr<AudioEditorScreenState2> state;
    AudioCanvasTimelineController timeline;
    std::unique_ptr<EditorDock> dock;
    // By default the project may change, rows are open to be collapsed and no row overlay is up,
    // so a test sets only the condition it is about.
    bool canChange = true, closableRows = true, rowOverlay = false;
    int collapses = 0, chatCollapses = 0, browserCloses = 0;
};

TEST_F(EditorDockTest, EveryHookIsRequired)
{
    // Each case leaves out exactly one hook, so a constructor that checked only one of them would
    // fail here.
    const EditorDock::Hooks cases[] = { { nullptr, [] {} }, { [] {}, nullptr } };
    for (const auto& hooks : cases)
        EXPECT_THROW(EditorDock(*state, timeline, hooks), std::invalid_argument);
}

TEST_F(EditorDockTest, AddClosesTheChatOrTheBrowserFirstAndReportsOneOpenAndOneClose)
{
    // The recording starts before the first tap because the lists below compare every click of the
    // test, the two that open nothing included.
    testing::ScopedAnalyticsRecording recording;
    chrome().chatExpanded = true;
    dock->handleBottomAddButtonTap();
    EXPECT_EQ(chatCollapses, 1);
    EXPECT_FALSE(chrome().addActionsPanelOpen) << "only the chat collapsed";

    // The chat hook has cleared its flag by now, so the browser is the first thing this tap finds
    // open.
    state->fields().sampleBrowser.sampleBrowserVisible = true;
    dock->handleBottomAddButtonTap();
    EXPECT_EQ(browserCloses, 1);
    EXPECT_FALSE(chrome().addActionsPanelOpen) << "the browser closed and nothing opened";

    dock->handleBottomAddButtonTap();
    EXPECT_TRUE(chrome().addActionsPanelOpen);
    dock->handleBottomAddButtonTap();
    EXPECT_FALSE(chrome().addActionsPanelOpen);
    // Four taps give only two panel reports. The taps that closed the chat and the browser say
    // nothing about this panel.
    EXPECT_EQ(panelReports(recording, "add_actions"), (std::vector<std::string> { "daw_panel_opened", "daw_panel_closed" }));

    // Clicks are reported for all four taps, each with the value the button stood for: false for
    // closing the chat, the browser and the panel, true for the one that opened it.
    std::vector<bool> values;
    for (const auto& [event, data] : recording->events)
        if (event == "ui_click" && data["control_id"] == "add_button")
            values.push_back(data["value"].get<bool>());
    EXPECT_EQ(values, (std::vector<bool> { false, false, true, false }));

    // A project that cannot change, and one the exit is writing: nothing, not even the click.
    const auto refused = [&](const char* what) {
        SCOPED_TRACE(what);
        // Earlier taps have left events behind. Clearing them makes the empty check speak for the
        // refused tap alone.
        recording->events.clear();
        dock->handleBottomAddButtonTap();
        EXPECT_FALSE(chrome().addActionsPanelOpen);
        EXPECT_TRUE(recording->events.empty());
    };
    canChange = false;
    refused("cannot change");
    // The right to change is given back first, so the second refusal can come only from the exit's
    // own flag.
    canChange = true;
    state->fields().cloud.editsClosedForExit = true;
    refused("closed for the exit");
}

// The same tile does two different things. With no rows picked it starts the picking mode, and
// with rows picked it groups them after a short wait. Its title, subtitle and count change along
// with that.
TEST_F(EditorDockTest, TheGroupTileStartsThePickWithoutRowsAndGroupsTwoRowsAfter65Ms)
{
    settleRowsWithClipsOn(4, {});
    dock->openAddActionsPanel(true);
    auto actions = dock->addMenuActions();
    // The size is asserted because the lines below index the list: audio is first and grouping
    // second.
    ASSERT_EQ(actions.size(), 2u) << "only the tiles whose actions the editor runs";
    EXPECT_EQ(actions[0].id, juce::String("audio"));
    EXPECT_EQ(actions[1].title, juce::String("Select & Group Rows"));
    EXPECT_EQ(actions[1].subtitle, juce::String("Choose rows to group"));
    EXPECT_FALSE(actions[1].showCount);

    // With nothing picked the choice only enters the picking mode and closes the panel, and no
    // group is made.
    ASSERT_TRUE(finish(dock->handleAddActionSelection("group_rows")).succeeded());
    EXPECT_TRUE(state->fields().selection.rowGroupingSelectionActive);
    EXPECT_FALSE(chrome().addActionsPanelOpen);
    dock->openAddActionsPanel();
    // The subtitle now tells the user what to do next, because the mode is on. The badge stays
    // hidden, since it needs at least one picked row as well as the mode.
    EXPECT_EQ(dock->addMenuActions()[1].subtitle, juce::String("Tap row headers to select rows"));
    EXPECT_FALSE(dock->groupingBadge(false).visible);

    // Clips on two rows picked outside the mode.
    state->rowCommands().exitRowGroupingSelectionMode();
    settleRowsWithClipsOn(4, { 1, 3 });
    // Selecting clips counts as picking their rows. Clips 0 and 1 lie on two different rows, which
    // is where the count of 2 comes from, although the picking mode is off.
    state->fields().selection.selectedClipIndices = { 0, 1 };
    actions = dock->addMenuActions();
    EXPECT_EQ(actions[1].title, juce::String("Group Rows"));
    EXPECT_TRUE(actions[1].showCount);
    EXPECT_EQ(dock->groupingActionRowCount(), 2);

    // Time here is the fake scheduler's, so the wait can be measured to the millisecond without
    // any real delay.
    const auto start = scheduler.now();
    auto choosing = dock->handleAddActionSelection("group_rows");
    // Lets the choice run as far as its wait. The tile is already marked active while the panel is
    // still open and nothing has been grouped.
    settle();
    EXPECT_EQ(chrome().activeAddActionId, "group_rows") << "the tile lights up first";
    EXPECT_TRUE(chrome().addActionsPanelOpen);
    // One millisecond short of the 65, so a shorter wait would already have closed the panel and
    // failed the check below.
    scheduler.advance(std::chrono::milliseconds(64));
    settle();
    EXPECT_TRUE(chrome().addActionsPanelOpen) << "still waiting";
    ASSERT_TRUE(finish(choosing).succeeded());
    // This is a lower bound: it fails if the wait is shortened and says nothing about extra time
    // spent finishing.
    EXPECT_GE(scheduler.now() - start, std::chrono::milliseconds(65));
    EXPECT_FALSE(chrome().addActionsPanelOpen);
    // Asserted before the element is read, since an empty list would make the next line read past
    // its end.
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    EXPECT_EQ(state->project().trackGroups[0].rowIds.size(), 2u) << "both rows at once";
    EXPECT_FALSE(state->fields().selection.rowGroupingSelectionActive);
}

// A double click on a tile, or on the timeline's group button that runs the
// same choice, must not run the action twice.
TEST_F(EditorDockTest, ASecondChoiceWhileOneRunsDoesNothing)
{
    testing::ScopedAnalyticsRecording recording;
    settleRowsWithClipsOn(4, { 1, 3 });
    state->fields().selection.selectedClipIndices = { 0, 1 };
    dock->openAddActionsPanel(true);
    auto first = dock->handleAddActionSelection("group_rows");
    settle();
    // 30 ms is well inside the first choice's 65 ms wait, so the second call arrives while the
    // first is still running.
    scheduler.advance(std::chrono::milliseconds(30));
    auto second = dock->handleAddActionSelection("group_rows");
    ASSERT_TRUE(finish(first).succeeded());
    // The second choice ends as a success and not as an error: being turned away is a normal
    // outcome for the caller.
    ASSERT_TRUE(finish(second).succeeded());
    EXPECT_EQ(state->project().trackGroups.size(), 1u);
    EXPECT_EQ(state->undoManager().undoDepth(), 1) << "one group, one step to undo";
    // One click for two calls shows that the second was turned away before it was reported, not
    // merely before it grouped anything.
    int clicks = 0;
    for (const auto& [event, data] : recording->events)
        clicks += event == "ui_click" && data["control_id"] == "group_rows" ? 1 : 0;
    EXPECT_EQ(clicks, 1);

    // Once it has run, the next choice runs again.
    state->rowCommands().exitRowGroupingSelectionMode();
    // Ending the first choice must also release whatever turned the second away. If it stayed
    // held, the undo depth would remain at 1.
    settleRowsWithClipsOn(4, { 0, 2 });
    state->fields().selection.selectedClipIndices = { 0, 1 };
    ASSERT_TRUE(finish(dock->handleAddActionSelection("group_rows")).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 2);
}

// The rows move while the tile lights up: the group takes the rows that were
// picked, wherever they stand now.
TEST_F(EditorDockTest, TheGroupTileGroupsThePickedRowsEvenWhenTheyMovedDuringTheWait)
{
    settleRowsWithClipsOn(4, { 1, 3 }); // the rows with ids 2 and 4
    state->fields().selection.selectedClipIndices = { 0, 1 };
    dock->openAddActionsPanel(true);
    auto choosing = dock->handleAddActionSelection("group_rows");
    settle();
    // Makes sure the choice is still waiting. If it had already finished, the move below would
    // come too late to test anything.
    ASSERT_FALSE(choosing.isDone());
    // Row id 1 goes from the front to the end. Had the choice kept indices 1 and 3 and read them
    // after the wait, it would now group ids 3 and 1 instead of 2 and 4.
    ASSERT_TRUE(finish(state->rowCommands().moveRow(0, 3)).succeeded()); // ids now 2, 3, 4, 1
    ASSERT_TRUE(finish(choosing).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    auto grouped = state->project().trackGroups[0].rowIds;
    // Sorted because only which rows are in the group matters here, not the order they are stored
    // in.
    std::sort(grouped.begin(), grouped.end());
    EXPECT_EQ(grouped, (std::vector<std::int64_t> { 2, 4 }));
}

TEST_F(EditorDockTest, ATileDoesNothingDuringTheTourAndAGoneEditorEndsTheChoiceQuietly)
{
    settleRowsWithClipsOn(3, { 0, 2 });
    state->fields().selection.selectedClipIndices = { 0, 1 };
    dock->openAddActionsPanel();
    // The tour turns the choice away before the tile is marked active, so the panel is left open
    // exactly as it was.
    chrome().dawOnboardingActive = true;
    ASSERT_TRUE(finish(dock->handleAddActionSelection("group_rows")).succeeded());
    EXPECT_FALSE(chrome().activeAddActionId.has_value());
    EXPECT_TRUE(chrome().addActionsPanelOpen);

    chrome().dawOnboardingActive = false;
    auto choosing = dock->handleAddActionSelection("group_rows");
    settle();
    // The dock is destroyed in the middle of the wait while the state lives on. The rest of the
    // choice must notice that and stop before it touches the dock.
    dock.reset();
    // Only the end of the task is asked for, not its success. The lines below then check that no
    // group was made and that no error was left for the async reporting.
    EXPECT_TRUE(runUntil([&] { return choosing.isDone(); }));
    EXPECT_TRUE(state->project().trackGroups.empty()) << "nothing ran after the editor went";
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(EditorDockTest, AnOutsideTapCollapsesTheRowsUnlessSomethingKeepsThemOpen)
{
    struct Case
    {
        const char* label;
        // A press counts as a tap by the distance between its two points, up to and including 18.
        // The first case moves 10 on both axes, about 14.1, and so still taps.
        juce::Point<float> down, up;
        std::function<void()> setUp;
        int collapses;
    };
    const Case cases[] = {
        { "a tap outside", { 300, 300 }, { 310, 310 }, nullptr, 1 },
        { "18 px apart still taps", { 300, 300 }, { 318, 300 }, nullptr, 1 },
        { "19 px apart", { 300, 300 }, { 319, 300 }, nullptr, 0 },
        { "on an open row's controls", { 50, 300 }, { 50, 300 }, nullptr, 0 },
        { "the switch off", { 300, 300 }, { 300, 300 }, [this] { state->project().settings.closeRowsOnOutsideTap = false; }, 0 },
        { "the tour", { 300, 300 }, { 300, 300 }, [this] { chrome().dawOnboardingActive = true; }, 0 },
        { "an AI plan", { 300, 300 }, { 300, 300 }, [this] { chrome().aiV3ExecutionInProgress = true; }, 0 },
        { "no rows open", { 300, 300 }, { 300, 300 }, [this] { closableRows = false; }, 0 },
        { "a row overlay closes itself", { 300, 300 }, { 300, 300 }, [this] { rowOverlay = true; }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // All the cases share one fixture, so the counter, flags and settings are put back before
        // each one. Otherwise the switch turned off in one case would silence the cases after it.
        collapses = 0;
        closableRows = true;
        rowOverlay = false;
        state->project().settings.closeRowsOnOutsideTap = true;
        chrome().dawOnboardingActive = chrome().aiV3ExecutionInProgress = false;
        // Most cases need no preparation and hold an empty function, and calling an empty
        // std::function throws.
        if (c.setUp)
            c.setUp();
        dock->onEditorOutsideRowPointerDown(0, c.down);
        dock->onEditorOutsideRowPointerUp(0, c.up);
        EXPECT_EQ(collapses, c.collapses);
        // Checked in every case, because a pointer id left behind by a press that closed nothing
        // would be taken for the start of a later one.
        EXPECT_FALSE(state->fields().gestures.outsideRowPointerId.has_value()) << "cleared on release";
    }

    // Another pointer's release and a cancel close nothing.
    collapses = 0;
    dock->onEditorOutsideRowPointerDown(1, { 300, 300 });
    dock->onEditorOutsideRowPointerUp(2, { 300, 300 });
    dock->onEditorOutsideRowPointerCancel(1);
    dock->onEditorOutsideRowPointerUp(1, { 300, 300 });
    EXPECT_EQ(collapses, 0);
}

// A tempo or time signature change is first held as pending and only later recorded. Undo must
// therefore record it before stepping back, or the change would have no step to undo or redo.
TEST_F(EditorDockTest, UndoCommitsAPendingTempoChangeAndRedoWaitsForIt)
{
    EXPECT_EQ(dock->undoRedoState().undo, (EditorUndoRedoSegmentState { false, false }));
    state->tempo().setProjectTimeSignatureFromUi(3, 4);
    ASSERT_TRUE(state->tempo().hasPendingProjectTempoUndo());
    // Confirms that nothing is recorded yet, so the enabled undo below can come only from the
    // pending change.
    ASSERT_EQ(state->undoManager().undoDepth(), 0);
    const auto s = dock->undoRedoState();
    EXPECT_TRUE(s.undo.enabled) << "a pending change is undoable before it is recorded";
    EXPECT_FALSE(s.redo.enabled);
    EXPECT_TRUE(s.undo.offersHistory) << "the history sheet on a long press or a right click";

    ASSERT_TRUE(finish(dock->performEditorUndo()).succeeded());
    EXPECT_FALSE(state->tempo().hasPendingProjectTempoUndo());
    // The numerator goes from 4 to 3 when set and back to 4 here. Because it was recorded on the
    // way, redo has a step and can bring the 3 back.
    EXPECT_EQ(state->project().timeSignatureNumerator, 4) << "committed, then undone";
    EXPECT_TRUE(dock->undoRedoState().redo.enabled);
    ASSERT_TRUE(finish(dock->performEditorRedo()).succeeded());
    EXPECT_EQ(state->project().timeSignatureNumerator, 3);

    // A project that may not change steps nothing.
    canChange = false;
    // The call still succeeds when the project may not change. Only the unchanged numerator shows
    // that it did nothing.
    ASSERT_TRUE(finish(dock->performEditorUndo()).succeeded());
    EXPECT_EQ(state->project().timeSignatureNumerator, 3);
}

} // namespace
} // namespace tramelo
