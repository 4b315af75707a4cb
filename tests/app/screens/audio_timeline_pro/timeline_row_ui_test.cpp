/*
 * Runs a real AudioCanvasTimelineState through description changes and row commands and checks the
 * per-row UI state it keeps by index: expansion, tab, panel height, selection, focus, range
 * anchor, automation editor and held meter peak. The shared start is four collapsed rows with one
 * frame rendered and the call log emptied. A test then swaps in a changed description through
 * rebuild, or calls the state or its controller, and compares the stored values with the log. The
 * recording callbacks append to one list, so comparing it whole checks order as well as content.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

TimelineRow rowWith(std::int64_t id, std::string group = {})
{
    TimelineRow r;
    r.rowId = id;
    r.name = "Row " + std::to_string(id);
    r.groupId = std::move(group);
    return r;
}

// The state over a description whose callbacks record what they hear, in order.
class TimelineRowUiTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        current = std::make_unique<AudioCanvasTimeline>();
        // Ids run from 1 to 4 at indices 0 to 3, so id and index differ for each row and mixing
        // them up shows in the expected values. Selection, focus and the log use indices.
        current->rows = { rowWith(1), rowWith(2), rowWith(3), rowWith(4) };
        current->controller = &controller;
        record(*current);
        state->initState(*current);
        // Start-up work may wait for a frame, so it is run to its end here. Clearing the log
        // afterwards means a test sees only the calls it caused itself.
        frames.renderFrame();
        ASSERT_TRUE(settle());
        calls.clear();
    }

    void TearDown() override
    {
        // The state goes before the fake time is torn down. It also has to go before calls, which
        // is declared after it and would otherwise be destroyed first, while the callbacks still
        // append to it.
        state.reset();
        FakeTimeTest::TearDown();
    }

    void record(AudioCanvasTimeline& v)
    {
        auto& c = v.callbacks;
        // The lambda is copied into each callback and holds the fixture pointer, so descriptions
        // copied later by rebuild keep writing to the same list.
        const auto log = [this](std::string s) { calls.push_back(std::move(s)); };
        c.onRowSelected = [log](std::int64_t r) { log("selected " + std::to_string(r)); };
        c.onRowExpandToggled = [log](std::int64_t r) { log("toggled " + std::to_string(r)); };
        c.onRowExpansionChanged = [log](std::int64_t r, bool e) { log("expansion " + std::to_string(r) + (e ? " on" : " off")); };
        c.onOnboardingRowExpansionChanged = [log](std::int64_t r, bool e) { log("onboarding expansion " + std::to_string(r) + (e ? " on" : " off")); };
        c.onRowTabSelected = [log](std::int64_t r, std::int64_t t) { log("tab " + std::to_string(r) + " " + std::to_string(t)); };
        c.onOnboardingRowTabSelected = [log](std::int64_t r, std::int64_t t) { log("onboarding tab " + std::to_string(r) + " " + std::to_string(t)); };
        c.onAutomationTargetSelected = [log](std::int64_t r, const std::string& t) { log("target " + std::to_string(r) + " " + t); };
    }

    // Passes a changed copy of the description to the state, as a widget rebuild would. Whatever
    // the change leaves alone, callbacks and controller included, carries over from the previous
    // description.
    void rebuild(const std::function<void(AudioCanvasTimeline&)>& change)
    {
        auto next = std::make_unique<AudioCanvasTimeline>(*current);
        change(*next);
        // The old description is kept in a local until update returns, because update compares the
        // two. It is destroyed at the end of this function.
        const auto old = std::exchange(current, std::move(next));
        state->update(*old, *current);
    }

    TimelineRowUi& ui() { return state->rowUi(); }
    std::vector<bool> expandedFlags() const { return state->rowUi().expanded; }

    AudioCanvasTimelineController controller;
    std::unique_ptr<AudioCanvasTimeline> current;
    struct Host : TimelineStateHost
    {
        void rebuildTimeline() override { ++rebuilds; }
        void playbackLayersChanged(bool) override {}
        double timelineWidgetWidth() const override { return 1200.0; }
        // The answer ignores the point, so a test decides with one flag whether a press counts as
        // being on row chrome.
        bool pointerOnKeepOpenRowChrome(juce::Point<float>) const override { return onChrome; }
        bool onChrome = false;
        int rebuilds = 0;
    } host;
    // Needs host at construction, so it must stay declared after it: members are built in
    // declaration order.
    std::unique_ptr<AudioCanvasTimelineState> state = std::make_unique<AudioCanvasTimelineState>(host);
    std::vector<std::string> calls;
};

TEST_F(TimelineRowUiTest, StartingFocusesAndSelectsRowZeroAndNewRowsStartCollapsedOnVolumeAt176)
{
    EXPECT_EQ(ui().focusedRow, 0);
    // The set holds index 0, not the id 1 of the row there.
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 0 }));
    // Id 9 lands at index 4, and the expansion, tab and height lists must each grow by one entry
    // with the defaults.
    rebuild([](AudioCanvasTimeline& v) { v.rows.push_back(rowWith(9)); });
    ASSERT_EQ(ui().rowCount(), 5);
    EXPECT_FALSE(ui().expanded[4]);
    EXPECT_EQ(ui().tabs[4], 0);
    EXPECT_EQ(ui().panelHeights[4], 176.0);
}

TEST_F(TimelineRowUiTest, RowStateFollowsEachRowByIdWhenRowsAreDeletedOrMoved)
{
    // Expanding also selects row 2 and makes it the anchor. The toggle below then adds row 3 and
    // moves the focus there, but leaves the anchor on 2, so focus and anchor can be followed
    // separately.
    state->ensureRowExpanded(2, 1);
    ui().panelHeights[2] = 300.0;
    state->toggleRowInSelection(3);
    ASSERT_EQ(ui().selectedRows, (std::set<std::int64_t> { 2, 3 }));
    ASSERT_EQ(ui().focusedRow, 3);
    ASSERT_EQ(ui().rangeAnchor, 2);
    calls.clear();

    // Deleting the row above the expanded one.
    rebuild([](AudioCanvasTimeline& v) { v.rows.erase(v.rows.begin()); });
    // Id 3 slides from index 2 to 1 and takes its expansion, tab 1, height 300 and the anchor
    // along. The selection { 2, 3 } becomes { 1, 2 } in the same way.
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(ui().tabs[1], 1);
    EXPECT_EQ(ui().panelHeights[1], 300.0);
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 1, 2 }));
    EXPECT_EQ(ui().focusedRow, 2);
    EXPECT_EQ(ui().rangeAnchor, 1);

    // Moving rows: each keeps its own state.
    rebuild([](AudioCanvasTimeline& v) { std::reverse(v.rows.begin(), v.rows.end()); });
    // The order of ids goes from 2, 3, 4 to 4, 3, 2. The expanded id 3 is in the middle and stays
    // at index 1, while the focused id 4 moves from index 2 to 0.
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 0, 1 }));
    EXPECT_EQ(ui().focusedRow, 0);
    EXPECT_EQ(ui().rangeAnchor, 1);
    EXPECT_TRUE(calls.empty()) << "following the rows reports nothing";
}

TEST_F(TimelineRowUiTest, AnOpenAutomationEditorGoesWithItsRowAndClosesWhenTheRowGoes)
{
    rebuild([](AudioCanvasTimeline& v) {
        // With a single target on offer, opening the automation tab has to pick this one, and its
        // id must survive the row moves below.
        v.callbacks.automationTargetsForRow = [](std::int64_t) { return std::vector<Json> { Json { { "id", "fx|0|gain" } } }; };
    });
    state->setExpandedTabForRow(1, 2);
    // The parameter menu is opened by hand so that its row index can be followed along with the
    // editor's.
    ui().automationParameterMenuRow = 1;
    ASSERT_EQ(ui().automationTabRow, std::optional<std::int64_t>(1));
    ASSERT_EQ(ui().automationTabTargetId, std::optional<std::string>("fx|0|gain"));

    struct Step
    {
        const char* name;
        std::function<void(AudioCanvasTimeline&)> change;
        std::optional<std::int64_t> row;
    };
    // The steps build on each other and follow id 2, which starts at index 1. The ids become 2 3
    // 4, then 4 3 2, then 7 4 3 2, which puts it at 0, 2 and 3.
    const Step steps[] = {
        { "the row above deleted", [](AudioCanvasTimeline& v) { v.rows.erase(v.rows.begin()); }, 0 },
        { "rows reversed", [](AudioCanvasTimeline& v) { std::reverse(v.rows.begin(), v.rows.end()); }, 2 },
        { "a row added on top", [](AudioCanvasTimeline& v) { v.rows.insert(v.rows.begin(), rowWith(7)); }, 3 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        rebuild(step.change);
        EXPECT_EQ(ui().automationTabRow, step.row);
        EXPECT_EQ(ui().automationParameterMenuRow, step.row);
        EXPECT_EQ(ui().automationTabTargetId, std::optional<std::string>("fx|0|gain"));
        EXPECT_EQ(ui().tabOf(*step.row), 2);
    }

    // Its row deleted: the editor closes, even though the index is still a row.
    rebuild([](AudioCanvasTimeline& v) {
        // Id 2 is at index 3 by now. Appending id 8 after the erase keeps four rows, so a mere
        // range check on the index would hand the editor over to the new row.
        v.rows.erase(v.rows.begin() + 3);
        v.rows.push_back(rowWith(8));
    });
    EXPECT_EQ(ui().automationTabRow, std::nullopt);
    EXPECT_EQ(ui().automationTabTargetId, std::nullopt);
    EXPECT_EQ(ui().automationParameterMenuRow, std::nullopt);
}

TEST_F(TimelineRowUiTest, DeletingTheFocusedRowFocusesTheHighestSelectedRowElseSelectsRowZero)
{
    state->selectSingleRow(1);
    state->toggleRowInSelection(3);
    ASSERT_EQ(ui().focusedRow, 3);
    // The selection is { 1, 3 } with the focus on 3. Once that row is gone, row 1 is what remains
    // selected, and it takes the focus.
    rebuild([](AudioCanvasTimeline& v) { v.rows.erase(v.rows.begin() + 3); });
    EXPECT_EQ(ui().focusedRow, 1);
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 1 }));

    state->selectSingleRow(2);
    // Three rows are left and the last is the sole selection. Deleting it leaves nothing to fall
    // back on, so row 0 is both selected and focused.
    rebuild([](AudioCanvasTimeline& v) { v.rows.erase(v.rows.begin() + 2); });
    EXPECT_EQ(ui().focusedRow, 0);
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 0 }));
}

TEST_F(TimelineRowUiTest, RowsWithoutAnIdKeepTheStateOfTheirIndexInsteadOfSharingOne)
{
    // An id of -1 means the row has none. Matching by id would find the same entry for all three
    // rows, so they are matched by position.
    rebuild([](AudioCanvasTimeline& v) { v.rows = { rowWith(-1), rowWith(-1), rowWith(-1) }; });
    ui().expanded = { true, false, false };
    ui().tabs = { 1, 0, 2 };
    // The three existing rows keep their places and the fourth starts collapsed on tab 0.
    rebuild([](AudioCanvasTimeline& v) { v.rows.push_back(rowWith(-1)); });
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { true, false, false, false }));
    EXPECT_EQ(ui().tabs, (std::vector<std::int64_t> { 1, 0, 2, 0 }));
}

TEST_F(TimelineRowUiTest, WithSingleExpansionAtMostOneRowStaysExpandedPreferringTheFocusedOne)
{
    // Several open rows must be allowed first, or the flags written by hand below would break the
    // rule before the setting changes.
    rebuild([](AudioCanvasTimeline& v) { v.allowMultipleExpandedRows = true; });
    ui().expanded = { true, false, true, true };
    ui().focusedRow = 2;
    calls.clear();
    rebuild([](AudioCanvasTimeline& v) { v.allowMultipleExpandedRows = false; });
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { false, false, true, false }));
    // Rows close in ascending order, and each reports the plain callback before the onboarding
    // one. Row 2 has the focus, stays open and reports nothing.
    EXPECT_EQ(calls, (std::vector<std::string> { "expansion 0 off", "onboarding expansion 0 off", "expansion 3 off", "onboarding expansion 3 off" }));

    ui().expanded = { true, true, false, false };
    calls.clear();
    // A tempo change has nothing to do with expansion, yet the rule is still applied in this
    // update: rows 0 and 1 are both open, and 1 is closed without a report.
    rebuild([](AudioCanvasTimeline& v) { v.tempoBpm = 90.0; });
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { true, false, false, false })) << "the first, since the focused row is collapsed";
    EXPECT_TRUE(calls.empty()) << "reported only when the setting itself changed";
}

TEST_F(TimelineRowUiTest, ARecordingRowStaysOpenForOutsideTapsAndExclusiveExpansionReopensIt)
{
    rebuild([](AudioCanvasTimeline& v) {
        v.allowMultipleExpandedRows = true;
        v.isRecording = true;
        // This is an index. Row 2 is open as well as being recorded, so of the open rows 0, 2 and
        // 3 only 0 and 3 can be closed.
        v.recordingPreviewRowIndex = 2;
    });
    ui().expanded = { true, false, true, true };
    EXPECT_TRUE(state->hasClosableExpandedRows());
    calls.clear();
    state->closeExpandedRowsForOutsideTap();
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { false, false, true, false }));
    EXPECT_EQ(calls, (std::vector<std::string> { "expansion 0 off", "onboarding expansion 0 off", "expansion 3 off", "onboarding expansion 3 off" }));
    // Row 2 is still open here, but an open recording row does not count as closable, and the
    // controller gives the same answer as the state.
    EXPECT_FALSE(state->hasClosableExpandedRows());
    EXPECT_FALSE(controller.hasClosableExpandedRows());

    ui().expanded = { false, false, false, false };
    // Exclusive expansion would leave only row 1 open. The recording row is the exception: its
    // flag was just cleared by hand, and it is set again.
    state->applyExclusiveRowExpansion(1, true);
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { false, true, true, false }));
}

TEST_F(TimelineRowUiTest, OnlyAStillPressOutsideRowChromeClosesRowsAndNoneWhileAnOverlayIsOpen)
{
    const juce::Point<float> down(400.0f, 300.0f);
    struct Case
    {
        const char* what;
        juce::Point<float> up;
        bool onChrome;
        bool overlay;
        bool closes;
    };
    // The travel limit lies between 18 and 19 px: a release 18 px from the press still counts as a
    // tap, and one 19 px away does not.
    for (const auto& c : { Case { "a tap", down.translated(18.0f, 0.0f), false, false, true },
                           Case { "a 19 px move", down.translated(19.0f, 0.0f), false, false, false },
                           Case { "a press on a header", down, true, false, false },
                           Case { "an open overlay", down, false, true, false } })
    {
        ui().expanded = { false, true, false, false };
        host.onChrome = c.onChrome;
        // The open parameter menu serves as the overlay. Cases without it must reset the value,
        // since the state is shared between the passes.
        ui().automationParameterMenuRow = c.overlay ? std::optional<std::int64_t>(1) : std::nullopt;
        state->onOutsideRowPointerDown(0, down);
        // Chrome is reported during the press only. The header case therefore shows that the place
        // of the press decides, even when the release finds no chrome.
        host.onChrome = false;
        state->onOutsideRowPointerUp(0, c.up);
        EXPECT_EQ(! ui().expanded[1], c.closes) << c.what;
        // The remembered press is dropped on release whether or not rows closed, so a later
        // release cannot be paired with it.
        EXPECT_FALSE(ui().outsidePointer.has_value()) << c.what;
    }
    // The last case left the menu open, which would keep the row open by itself and hide the
    // effect of the setting tested next.
    ui().automationParameterMenuRow.reset();
    rebuild([](AudioCanvasTimeline& v) { v.keepRowsOpenOnOutsideTap = true; });
    ui().expanded = { false, true, false, false };
    state->onOutsideRowPointerDown(0, down);
    state->onOutsideRowPointerUp(0, down);
    EXPECT_TRUE(ui().expanded[1]) << "the setting keeps rows open";
}

TEST_F(TimelineRowUiTest, ARowAControlOutsideTheRowsAsksToShowStaysOpenThroughThatPresssOutsideTap)
{
    rebuild([](AudioCanvasTimeline& v) { v.allowMultipleExpandedRows = true; });
    const juce::Point<float> at(400.0f, 300.0f);
    struct Case
    {
        const char* what;
        std::vector<bool> open;
        std::int64_t asked;
    };
    // In the second case the request changes no flag, because row 0 is already open. It must
    // protect the row from the release all the same.
    for (const auto& c : { Case { "another row", { false, true, false, false }, 2 },
                           Case { "the row already open", { true, false, false, false }, 0 } })
    {
        SCOPED_TRACE(c.what);
        ui().expanded = c.open;
        // The order matters: the press is remembered first, the control asks for its row, and then
        // the release applies the outside-tap rule.
        state->onOutsideRowPointerDown(0, at);
        // Here the control's tap runs before the release reaches the rule.
        controller.ensureRowExpanded(c.asked, 0);
        state->onOutsideRowPointerUp(0, at);
        auto wanted = std::vector<bool>(4, false);
        wanted[static_cast<std::size_t>(c.asked)] = true;
        EXPECT_EQ(expandedFlags(), wanted) << "the asked-for row stays, the others close";

        ASSERT_TRUE(settle());
        // The protection covers one press. With no new request in between, this press and release
        // close the row.
        state->onOutsideRowPointerDown(0, at);
        state->onOutsideRowPointerUp(0, at);
        EXPECT_EQ(expandedFlags(), std::vector<bool>(4, false)) << "a later outside tap closes it";
    }
}

TEST_F(TimelineRowUiTest, EnsuringAndCollapsingReportInOrderAndDoNothingWhenThereIsNothingToDo)
{
    state->collapseExpandedRows();
    EXPECT_TRUE(calls.empty());

    // Tab 5 does not exist, so tab 0 is opened and reported in its place. The log must show
    // selection first, then expansion, then the tab, with the plain callback before the onboarding
    // one each time.
    controller.ensureRowExpanded(2, 5);
    EXPECT_EQ(expandedFlags(), (std::vector<bool> { false, false, true, false }));
    EXPECT_EQ(ui().tabs[2], 0) << "tab 5 opens Volume";
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 2 }));
    EXPECT_EQ(calls, (std::vector<std::string> { "selected 2", "expansion 2 on", "onboarding expansion 2 on", "tab 2 0", "onboarding tab 2 0" }));

    calls.clear();
    // With four rows, index 7 must be ignored before anything is selected or reported.
    state->ensureRowExpanded(7, 1);
    EXPECT_TRUE(calls.empty()) << "an index out of range does nothing";

    controller.collapseExpandedRows();
    EXPECT_EQ(calls, (std::vector<std::string> { "expansion 2 off", "onboarding expansion 2 off" }));
}

TEST_F(TimelineRowUiTest, TogglingTheOnlySelectedRowKeepsItAndARangeSkipsTheRowsACollapsedGroupHides)
{
    state->selectSingleRow(1);
    // Taking out the only selected row would leave an empty selection, so this toggle changes
    // neither the selection nor the focus.
    state->toggleRowInSelection(1);
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 1 }));
    EXPECT_EQ(ui().focusedRow, 1);

    TrackGroup group;
    group.id = "g";
    // These are row ids, which sit at indices 1 and 2. Membership is stated twice, here and in
    // each row's groupId, and the test sets both to agree.
    group.rowIds = { 2, 3 };
    group.collapsed = true;
    rebuild([&](AudioCanvasTimeline& v) {
        v.trackGroups = { group };
        v.rows[1].groupId = "g";
        v.rows[2].groupId = "g";
    });
    state->selectSingleRow(0);
    // The range spans indices 0 to 3. The collapsed group still shows its first member, index 1,
    // and hides index 2, which gives { 0, 1, 3 }.
    state->applyRowRangeSelection(3);
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 0, 1, 3 })) << "row 2 is hidden in the collapsed group";
    EXPECT_EQ(ui().focusedRow, 3);
    EXPECT_EQ(ui().rangeAnchor, 0);
}

// A row out of sight under a folded group is not shown selected: it leaves
// the selection, and a Ctrl-click elsewhere does not bring it back in as
// the focused row.
TEST_F(TimelineRowUiTest, ARowAFoldedGroupHidesLeavesTheSelectionAndAToggleDoesNotBringItBack)
{
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 2, 3 };
    rebuild([&](AudioCanvasTimeline& v) {
        v.trackGroups = { group };
        v.rows[1].groupId = "g";
        v.rows[2].groupId = "g";
    });
    // Index 2 is the group's second member, the one that folding hides.
    state->selectSingleRow(2);
    group.collapsed = true;
    // An empty selection is right here, unlike after a deletion, where row 0 is selected: the row
    // still exists and is merely hidden.
    rebuild([&](AudioCanvasTimeline& v) { v.trackGroups = { group }; });
    EXPECT_TRUE(ui().selectedRows.empty());

    state->toggleRowInSelection(3);
    EXPECT_EQ(ui().selectedRows, (std::set<std::int64_t> { 3 }));
    EXPECT_EQ(ui().focusedRow, 3);
}

TEST_F(TimelineRowUiTest, EffectsPanelsRefreshByRowIdAndAfterARowChangeOnlyOnTheEffectsTab)
{
    std::vector<std::string> refreshed;
    // Refreshers are registered under row ids, while the refresh calls below take indices. Index 2
    // therefore reaches the one registered for id 3.
    for (const std::int64_t id : { 1, 2, 3 })
        state->registerRowFxRefresh(
            id, [&refreshed, id] { refreshed.push_back("fx " + std::to_string(id)); },
            [&refreshed, id] { refreshed.push_back("playback " + std::to_string(id)); });
    state->refreshRowFx(2);
    state->refreshRowFxPlayback(2);
    EXPECT_EQ(refreshed, (std::vector<std::string> { "fx 3" })) << "the playback refresh waits for the Effects tab";

    rebuild([](AudioCanvasTimeline& v) { v.allowMultipleExpandedRows = true; });
    ui().expanded = { true, true, false, false };
    // Both rows are open, but only row 0 is on the Effects tab, so after the row change only id 1
    // may refresh.
    ui().tabs = { 1, 0, 0, 0 };
    refreshed.clear();
    // Deleting the last row leaves the other indices alone. The refresh it causes waits for the
    // next frame, so nothing is recorded yet.
    rebuild([](AudioCanvasTimeline& v) { v.rows.erase(v.rows.begin() + 3); });
    EXPECT_TRUE(refreshed.empty()) << "after the next frame";
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(refreshed, (std::vector<std::string> { "fx 1" }));
}

TEST_F(TimelineRowUiTest, ChoosingTheAutomationTabResolvesItsTargetAndReportsInOrder)
{
    state->ensureRowExpanded(1, 0);
    calls.clear();
    // No target list is set here, so the editor falls back to "volume". The target is settled and
    // reported before the tab change.
    state->setExpandedTabForRow(1, 2);
    EXPECT_EQ(calls, (std::vector<std::string> { "target 1 volume", "tab 1 2", "onboarding tab 1 2" }));
    EXPECT_EQ(ui().automationTabRow, std::optional<std::int64_t>(1));
    EXPECT_EQ(ui().automationTabTargetId, std::optional<std::string>("volume"));
    // Leaving the automation tab clears both the row and the target, so no stale editor stays
    // behind.
    state->setExpandedTabForRow(1, 0);
    EXPECT_EQ(ui().automationTabRow, std::nullopt);
    EXPECT_EQ(ui().automationTabTargetId, std::nullopt);
}

TEST_F(TimelineRowUiTest, TheHeldPeakHoldsThenFallsElevenDbASecondAtMostAQuarterSecondAStep)
{
    const auto frameAt = [](double db) {
        MeterFrame f;
        // Inverse of the decibel formula: -6 dB gives about 0.501. All four levels are equal, so
        // the result does not depend on which of them is read.
        const double amp = std::pow(10.0, db / 20.0);
        f.levels = { amp, amp, amp, amp };
        return f;
    };
    EXPECT_NEAR(state->heldPeakDbForHeaderRow(0, frameAt(-6.0)), -6.0, 1e-9);
    scheduler.advance(std::chrono::milliseconds(900));
    EXPECT_NEAR(state->heldPeakDbForHeaderRow(0, frameAt(-30.0)), -6.0, 1e-9) << "held for 900 ms";
    // One second has passed since the peak, 100 ms beyond the hold. At 11 dB a second that is a
    // fall of 1.1 dB, from -6 to -7.1.
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(state->heldPeakDbForHeaderRow(0, frameAt(-30.0)), -7.1, 1e-9);
    // A full second would take off 11 dB, but one update counts a quarter of a second at most, so
    // the peak falls 2.75 dB to -9.85.
    scheduler.advance(std::chrono::milliseconds(1000));
    EXPECT_NEAR(state->heldPeakDbForHeaderRow(0, frameAt(-30.0)), -7.1 - 2.75, 1e-9) << "at most 2.75 dB in one update";
    // Twenty steps of 2.75 dB allow a fall of 55 dB, far more than the 20.15 dB left, so the peak
    // must stop at the level of -30.
    for (int i = 0; i < 20; ++i)
    {
        scheduler.advance(std::chrono::milliseconds(250));
        state->heldPeakDbForHeaderRow(0, frameAt(-30.0));
    }
    EXPECT_NEAR(state->heldPeakDbForHeaderRow(0, frameAt(-30.0)), -30.0, 1e-9) << "never below the level";
    // A level this low reads as silence at once and bypasses the held peak. The next line expects
    // the same result for a row index that does not exist.
    EXPECT_EQ(state->heldPeakDbForHeaderRow(0, frameAt(-120.0)), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(state->heldPeakDbForHeaderRow(9, frameAt(-6.0)), -std::numeric_limits<double>::infinity());

    rebuild([](AudioCanvasTimeline& v) { v.rows[1].rowId = -1; });
    state->heldPeakDbForHeaderRow(1, frameAt(-6.0));
    // Only 100 ms pass, well within the hold time, so a row with an id would still show -6 here.
    scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_NEAR(state->heldPeakDbForHeaderRow(1, frameAt(-30.0)), -30.0, 1e-9) << "a row without an id holds nothing";
}

} // namespace
} // namespace tramelo
