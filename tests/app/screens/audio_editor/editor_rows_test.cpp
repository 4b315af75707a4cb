/*
 * Checks the editor's row operations against a fake engine that records its calls and gives the
 * answers a test has prepared. Most tests settle a list of starting rows, prepare the engine's
 * answers, run an operation to its end, and then compare the project's rows, the states kept
 * beside them and the recorded calls. Answers queued for a method are handed out in the order they
 * were queued, so a test queues one for each row the engine is to create. Rows are matched by id,
 * while their states, clips and peak values also hang on the row's index, which is why many tests
 * reorder the list.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <memory>

namespace tramelo
{
namespace
{

using testing::testRow;

using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// One entry of a getRows answer in the engine's wire form. It carries id, name and icon alone, so
// a row's kind, instrument and colour must come from the editor.
EncodableValue engineRowEntry(std::int64_t id, std::string name)
{
    return EncodableValue(EncodableMap { { EncodableValue("rowId"), reply::wireInteger(id) },
                                         { EncodableValue("name"), EncodableValue(std::move(name)) },
                                         { EncodableValue("iconId"), EncodableValue(0) } });
}

// Its two services let a test forbid changes through canChange and count redraws through
// viewRefreshes.
class EditorRowsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        AudioEditorScreenState2::Services services;
        services.canMutateProject = [this] { return canChange; };
        services.refreshAudioEditorView = [this] { ++viewRefreshes; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services));
    }

    void TearDown() override
    {
        // The state goes while the fake engine is still in place.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Applies the rows to the editor without having the engine create any. The assertion leaves
    // this helper only, so a failure here does not stop the calling test.
    void settleRows(std::vector<TimelineRow> rows, bool syncClipRows = true)
    {
        const auto applied = Access::applyRowsToEditorState(*state, std::move(rows), false, syncClipRows);
        ASSERT_TRUE(finish(applied).succeeded());
    }

    std::vector<std::int64_t> rowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& row : state->project().rows)
            ids.push_back(row.rowId);
        return ids;
    }

    std::vector<std::string> rowNames() const
    {
        std::vector<std::string> names;
        for (const auto& row : state->project().rows)
            names.push_back(row.name);
        return names;
    }

    std::vector<Call> callsOf(const std::string& method) const
    {
        std::vector<Call> found;
        for (const auto& call : calls)
            if (call.method == method)
                found.push_back(call);
        return found;
    }

    // at() throws on a missing key, so a lost argument fails the test instead of passing for an
    // empty value.
    static EncodableValue argumentOf(const Call& call, const char* key)
    {
        return call.arguments.as<EncodableMap>().at(EncodableValue(key));
    }

    // Queues one answer per id. A negative id in the list plays the engine's refusal.
    void queueRowIds(std::initializer_list<std::int64_t> ids, const char* method = "addRow")
    {
        for (const auto id : ids)
            queuedAnswers[method].push_back(success(reply::wireInteger(id)));
    }

    // Returns the text of the task's exception, or an empty string when it succeeded, so an
    // expected failure that does not come shows as a mismatch.
    template <typename T>
    std::string failureOf(const async::Task<T>& task)
    {
        try
        {
            finish(task).rethrowIfFailed();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "";
    }

    bool canChange = true;
    int viewRefreshes = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
};

// Row 7 goes from index 0 to 2 and has to take along its mix state, its local state and its peak
// entries, which are all kept by index.
TEST_F(EditorRowsTest, AMovedRowCarriesItsStateAndANewRowGetsDefaults)
{
    settleRows({ testRow(7), testRow(8), testRow(9) });
    auto& project = state->project();
    auto& seven = project.rowStates[0];
    seven.pan = 0.2;
    seven.gain = 3.4;
    seven.muted = true;
    seven.soloed = true;
    seven.volumeAutomation = { { 0.0, 0.1 }, { 500.0, 0.9 } };
    seven.targetLanes = { AutomationTargetLane { AutomationLaneSnapshot {}, true } };
    seven.selectedAutomationTargetId = "mix:pan";
    state->rows().localState(0).panelTab = 2;
    state->rows().localState(0).expanded = true;
    state->rows().localState(0).muteApplied = true;
    project.rowStates[1].pan = 0.9;
    const auto now = EditorRowTable::TimePoint {} + std::chrono::seconds(5);
    state->rows().heldPeakDb[0] = -3.0;
    state->rows().peakHoldFreezeUntil[0] = now;
    // Key -1 belongs to no row: it must stay where it is while key 0 moves to 2.
    state->rows().heldPeakDb[-1] = -1.0;
    // A copy, because the reference points into a list that the next settleRows rebuilds.
    const auto sevenBefore = seven;

    settleRows({ testRow(8), testRow(10), testRow(7) });

    ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 8, 10, 7 }));
    auto expectedSeven = sevenBefore;
    // The gain of 3.4 is brought down to 3.0 when the state is carried over; everything else must
    // come through unchanged.
    expectedSeven.gain = 3.0;
    EXPECT_EQ(project.rowStates[2], expectedSeven);
    EXPECT_EQ(state->rows().localState(2).panelTab, 2);
    EXPECT_TRUE(state->rows().localState(2).expanded);
    EXPECT_EQ(state->rows().localState(2).muteApplied, true);
    EXPECT_EQ(project.rowStates[0].pan, 0.9) << "the row now at 0 keeps its own values";
    EXPECT_EQ(project.rowStates[1], EditorRowTable::newRowMixState()) << "an id not held before";
    EXPECT_EQ(state->rows().localState(1), RowLocalState {});
    EXPECT_EQ(state->rows().heldPeakDb, (std::map<std::int64_t, double> { { -1, -1.0 }, { 2, -3.0 } }));
    EXPECT_EQ(state->rows().peakHoldFreezeUntil, (std::map<std::int64_t, EditorRowTable::TimePoint> { { 2, now } }));
    EXPECT_TRUE(state->rows().peakHoldLastUpdate.empty());
    // One refresh for each of the two settleRows calls.
    EXPECT_EQ(viewRefreshes, 2);
}

TEST_F(EditorRowsTest, GroupsAreReconciledRecolouredAndSentOnlyWhenChanged)
{
    const std::vector<TimelineRow> rows { testRow(1, "a", 0), testRow(2, "a", 5), testRow(4, "a", 9),
                                          testRow(3, "b") };
    // Builds group a from the three rows that share it. Seeding and settling together must send
    // the list a single time.
    Access::seedMissingTrackGroupsFromRows(*state, rows);
    settleRows(rows);

    const auto& project = state->project();
    ASSERT_EQ(project.trackGroups.size(), 1u);
    EXPECT_EQ(project.trackGroups[0].id, "a");
    EXPECT_EQ(project.trackGroups[0].name, "Group");
    // Row 1 has no colour, so the 5 of row 2 comes first, before the 9 of row 4.
    EXPECT_EQ(project.trackGroups[0].color, 5);
    EXPECT_EQ(project.trackGroups[0].rowIds, (std::vector<std::int64_t> { 1, 2, 4 }));
    EXPECT_EQ(project.rows[3].groupId, "") << "a group of one row is no group";

    const auto sent = callsOf("configureTrackGroups");
    ASSERT_EQ(sent.size(), 1u);
    const auto groups = argumentOf(sent[0], "groups").as<EncodableList>();
    ASSERT_EQ(groups.size(), 1u);
    const auto& group = groups[0].as<EncodableMap>();
    EXPECT_EQ(group.at(EncodableValue("id")), EncodableValue("a"));
    EXPECT_EQ(group.at(EncodableValue("rowIds")), EncodableValue(EncodableList { 1, 2, 4 }));
    EXPECT_EQ(group.at(EncodableValue("soloed")), EncodableValue(false));

    // The parameter is a value, so the rows are copied before the state they come from is
    // replaced.
    settleRows(project.rows);
    EXPECT_EQ(callsOf("configureTrackGroups").size(), 1u) << "same groups, nothing sent";
    // Two things change at once, the lost row 4 and the colour, as both remaining rows are plain;
    // one more call covers both.
    settleRows({ testRow(1, "a"), testRow(2, "a") });
    EXPECT_EQ(callsOf("configureTrackGroups").size(), 2u) << "a member left";
}

TEST_F(EditorRowsTest, ClipsFollowTheirRowsUnlessTold)
{
    settleRows({ testRow(1), testRow(2) });
    AudioTrack clip;
    clip.rowId = 1;
    clip.rowIndex = 0;
    state->project().clips.push_back(EditorClip(clip));
    const auto& moved = state->project().clips[0];

    // Row 1 is now at index 1, but with the sync turned off the clip still says 0.
    settleRows({ testRow(2), testRow(1) }, false);
    EXPECT_EQ(moved->rowIndex, 0) << "clip rows not re-synced";

    // Back to the first order, where the clip's index 0 is right again, so the next swap has to
    // move it to 1.
    settleRows({ testRow(1), testRow(2) }, false);
    settleRows({ testRow(2), testRow(1) });
    EXPECT_EQ(moved->rowIndex, 1);
    settleRows({ testRow(2) });
    // The clip takes over both the index and the id of the row it lands on.
    EXPECT_EQ(moved->rowIndex, 0) << "its row went: the first row takes it";
    EXPECT_EQ(moved->rowId, 2);
}

TEST_F(EditorRowsTest, AddNamesRowsByCountAndSilencesThemUnderSolo)
{
    queueRowIds({ 11, 12, 13, 14 });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(valueOf(Access::addRow(*state)));
    state->rows().localState(0).muteApplied = false;
    state->project().rows[1].name = "Bass";
    // With one row soloed, the row added next must be muted in the engine at once, or it would
    // sound beside the solo.
    state->project().rowStates[1].soloed = true;
    ASSERT_TRUE(valueOf(Access::addRow(*state)));

    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Track 1", "Bass", "Track 3", "Track 4" }))
        << "numbered by count, whatever the names";
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 11, 12, 13, 14 }));
    const auto mutes = callsOf("muteRow");
    ASSERT_EQ(mutes.size(), 1u);
    // The mute names the row by its index: id 14 stands fourth, at index 3. The earlier rows get
    // no call.
    EXPECT_EQ(argumentOf(mutes[0], "row"), EncodableValue(3));
    EXPECT_EQ(argumentOf(mutes[0], "mute"), EncodableValue(true));
    EXPECT_EQ(state->rows().localState(3).muteApplied, true);
}

TEST_F(EditorRowsTest, AnIdTheEditorHoldsIsRolledBack)
{
    settleRows({ testRow(1, "g"), testRow(2, "g") });
    Access::seedMissingTrackGroupsFromRows(*state, state->project().rows);
    settleRows(state->project().rows);
    const auto rowsBefore = state->project().rows;
    const auto groupsBefore = state->project().trackGroups;
    // The engine answers with an id that the second row already has. State is carried from one
    // list to the next by id, so a second row 2 could not be told from the first.
    queueRowIds({ 2 });
    answers["removeRow"] = success(EncodableValue(true));

    EXPECT_EQ(failureOf(Access::addRow(*state)), "row_create_identity_collision");
    const auto removed = callsOf("removeRow");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(argumentOf(removed[0], "rowId"), EncodableValue(2));
    EXPECT_EQ(state->project().rows, rowsBefore);
    EXPECT_EQ(state->project().trackGroups, groupsBefore);

    // The removal itself fails: the editor is rebuilt from the engine.
    queueRowIds({ 2 });
    answers["removeRow"] = success(EncodableValue(false));
    answers["getRows"] = success(EncodableValue(EncodableList { engineRowEntry(1, "One"), engineRowEntry(2, "Two") }));
    // The text joins three parts: why the rollback failed, how the reload went (null for no error)
    // and the error that began it.
    EXPECT_EQ(failureOf(Access::addRow(*state)),
              "row_create_rollback_failed:native_row_create_rollback_failed; reconciliation:null; "
              "original:row_create_identity_collision");
    // These names stand only in the getRows answer, which proves that the reload took place.
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "One", "Two" }));
}

TEST_F(EditorRowsTest, RefusalsChangeNothing)
{
    settleRows({ testRow(1) });
    const auto before = state->project().rows;
    queuedAnswers["addRow"].push_back(success(reply::wireInteger(-1)));
    answers["renameRow"] = success(EncodableValue(false));
    EXPECT_FALSE(valueOf(Access::addRow(*state)));
    EXPECT_FALSE(valueOf(Access::renameRow(*state, 0, "New")));
    // With one row there is no index 3, so the insert is refused before the engine is asked, as
    // the empty call list below confirms.
    EXPECT_FALSE(valueOf(Access::insertRowBelow(*state, 3)));
    // A forbidden change answers false like any other refusal; it does not fail the task.
    canChange = false;
    EXPECT_FALSE(valueOf(Access::addRow(*state)));
    EXPECT_EQ(state->project().rows, before);
    EXPECT_TRUE(callsOf("insertRowBelow").empty());
}

TEST_F(EditorRowsTest, InsertAboveAndBelowAndRename)
{
    settleRows({ testRow(1), testRow(2) });
    state->project().rowStates[0].pan = 0.1;
    queueRowIds({ 20 }, "insertRowAbove");
    queueRowIds({ 30 }, "insertRowBelow");
    ASSERT_TRUE(valueOf(Access::insertRowAbove(*state, 0)));
    // The first insert moved row 2 from index 1 to index 2, so this places the new row after it.
    ASSERT_TRUE(valueOf(Access::insertRowBelow(*state, 2)));
    answers["renameRow"] = success(EncodableValue(true));
    ASSERT_TRUE(valueOf(Access::renameRow(*state, 1, "  Lead ")));

    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 20, 1, 2, 30 }));
    // Inserted rows are named by the number of rows, not by their place: the third row made is
    // "Track 3" although it stands first.
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Track 3", "  Lead ", "Row 2", "Track 4" }));
    EXPECT_EQ(state->project().rowStates[1].pan, 0.1) << "the pushed-down row keeps its own values";
    // The engine is given the reference row by id, although the caller named it by index.
    EXPECT_EQ(argumentOf(callsOf("insertRowBelow")[0], "referenceRowId"), EncodableValue(2));
    EXPECT_EQ(argumentOf(callsOf("renameRow")[0], "name"), EncodableValue("  Lead "));
    // The name is stored and sent with its spaces; they are trimmed for display alone.
    EXPECT_EQ(Access::rowDisplayName(*state, 1), "Lead");
}

TEST_F(EditorRowsTest, LookupsAndDisplayNames)
{
    auto blank = testRow(5);
    blank.name = "   ";
    settleRows({ testRow(4), testRow(5), blank });
    EXPECT_EQ(Access::rowIndexForId(*state, 5), 1) << "the first row with that id";
    EXPECT_EQ(Access::rowIndexForId(*state, 6), -1);
    // Three rows end at index 2, so index 3 gives -1 instead of reading past the list.
    EXPECT_EQ(Access::rowIdAt(*state, 3), -1);
    // A name of spaces counts as none and is replaced by the index plus one. The same holds for an
    // index without a row: 7 gives "Track 8".
    EXPECT_EQ(Access::rowDisplayName(*state, 2), "Track 3");
    EXPECT_EQ(Access::rowDisplayName(*state, 7), "Track 8");
    EXPECT_EQ(Access::parseRowIndexValue(*state, 2, true), 1);
}

TEST_F(EditorRowsTest, ReloadKeepsWhatTheEngineDoesNotKnow)
{
    auto piano = testRow(1);
    piano.kind = TimelineRowKind::instrument;
    piano.instrumentId = "piano";
    piano.color = 3;
    settleRows({ piano, testRow(2) });
    // Row 1 comes back second and under a new name, row 2 is no longer listed, row 9 is unknown to
    // the editor, and the entry without an id must be skipped.
    answers["getRows"] = success(EncodableValue(EncodableList {
        engineRowEntry(9, "New"), engineRowEntry(1, "Keys"),
        EncodableValue(EncodableMap { { EncodableValue("name"), EncodableValue("no id") } }) }));

    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());

    ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 9, 1 }));
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "New", "Keys" }));
    // Matched by id, not by place: row 1 moved from index 0 to 1 and kept its instrument and
    // colour, while row 9 gets the defaults.
    EXPECT_EQ(state->project().rows[1].instrumentId, "piano");
    EXPECT_EQ(state->project().rows[1].color, 3);
    EXPECT_EQ(state->project().rows[0].kind, TimelineRowKind::audio);
    EXPECT_EQ(state->project().rows[0].color, 0);
}

TEST_F(EditorRowsTest, EnsureRowIndexGrowsOneRowAtATime)
{
    queueRowIds({ 1, 2, 3 });
    // Index 2 in an empty list takes three rows, hence three calls.
    EXPECT_TRUE(valueOf(Access::ensureRowIndexExists(*state, 2)));
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Track 1", "Track 2", "Track 3" }));
    // A row that exists is answered without a call and a negative index is refused without one, so
    // the count stays at three.
    EXPECT_TRUE(valueOf(Access::ensureRowIndexExists(*state, 1)));
    EXPECT_FALSE(valueOf(Access::ensureRowIndexExists(*state, -1)));
    EXPECT_EQ(callsOf("addRow").size(), 3u);

    // Index 5 would need three more rows. The engine grants id 4 and then refuses, which ends the
    // growth and makes the answer false.
    queueRowIds({ 4, -1 });
    EXPECT_FALSE(valueOf(Access::ensureRowIndexExists(*state, 5)));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4 })) << "rows added before the refusal stay";
}

TEST_F(EditorRowsTest, RowOperationsRunOneAfterAnother)
{
    settleRows({ testRow(1) });
    // The answer to addRow is held back, so that the rename is started while the add is still
    // under way.
    held.insert("addRow");
    answers["renameRow"] = success(EncodableValue(true));
    const auto adding = Access::addRow(*state);
    const auto renaming = Access::renameRow(*state, 0, "Vocals");
    // Waits until the add has reached the engine; otherwise a missing rename call would prove
    // nothing, as neither might have run yet.
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    EXPECT_TRUE(callsOf("renameRow").empty()) << "the rename waits for the add";

    held.clear();
    // Gives the waiting add its id, after which the rename can take its turn.
    releaseHeld(success(reply::wireInteger(2)));
    EXPECT_TRUE(valueOf(adding));
    EXPECT_TRUE(valueOf(renaming));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2 }));
    // Had the two overlapped, the one that finished last could have written back rows read before
    // the other's change.
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Vocals", "Track 2" })) << "neither result lost";
}

} // namespace
} // namespace tramelo
