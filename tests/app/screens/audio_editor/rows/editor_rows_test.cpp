/*
 * Drives the row side of the audio editor's screen state against a scripted engine and checks what
 * the editor holds afterwards and which calls it sent. A test first settles a list of rows, sets
 * the engine's answers by method name, then runs an operation through the access class to its end.
 * Rows are known by id, while mix states, panel states, meter frames and mute calls go by
 * position, so much of the file checks that these move together. The undoable operations are
 * checked through the undo manager's depth, the undone state and the files a step names. Where
 * timing matters, a reply is held back, something else happens to the editor, and the reply is
 * then released.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/row_selection_undo_action.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace tramelo
{
namespace
{

using testing::testRow;

using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// One entry of a getRows answer, in the form the engine sends it. It carries the id, name and icon
// and no kind, colour or instrument, so a test can tell what the editor kept from its own rows.
EncodableValue engineRowEntry(std::int64_t id, std::string name)
{
    return EncodableValue(EncodableMap { { EncodableValue("rowId"), reply::wireInteger(id) },
                                         { EncodableValue("name"), EncodableValue(std::move(name)) },
                                         { EncodableValue("iconId"), EncodableValue(0) } });
}

// One editor for each test, made over doubles whose answers come from the members at the bottom.
// The doubles read those members when they are called, so a test can switch them between two
// operations.
class EditorRowsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        // The fake engine is set up before the editor is made and torn down after the editor has
        // gone, so the editor does not outlive what it talks to.
        FakeEngineTest::SetUp();
        state = makeState();
    }

    std::unique_ptr<AudioEditorScreenState2> makeState()
    {
        auto services = testing::editorServiceDoubles();
        services.canMutateProject = [this] { return canChange; };
        services.refreshAudioEditorView = [this] { ++viewRefreshes; };
        // Completes with false while `recording` is set, which makes a row deletion stop before
        // the engine is asked to remove the row.
        services.disableMonitoringBeforeRemovingRow = [this](std::int64_t) {
            return async::Task<bool>::completed(! recording);
        };
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };   // every group made in one microsecond
        return std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    }

    void TearDown() override
    {
        // The editor goes first, while the fake engine and the members its services refer to still
        // stand.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Applies a list of rows and waits for the end, including the engine's answers. A failed
    // ASSERT leaves this helper alone: the test is marked as failed but goes on after the call.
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

    // Queues one id for each coming call of the method, used in the order given and before the
    // standing entry in `answers`. An id of -1 stands for an engine that made no row.
    void queueRowIds(std::initializer_list<std::int64_t> ids, const char* method = "addRow")
    {
        for (const auto id : ids)
            queuedAnswers[method].push_back(success(reply::wireInteger(id)));
    }

    // Each muteRow call as (row, mute), in the order sent.
    static std::vector<std::pair<std::int64_t, bool>> muteRowCalls(const std::vector<Call>& sentCalls)
    {
        std::vector<std::pair<std::int64_t, bool>> sent;
        for (const auto& call : sentCalls)
            if (call.method == "muteRow")
                sent.emplace_back(reply::integerOr(argumentOf(call, "row"), -1), argumentOf(call, "mute").as<bool>());
        return sent;
    }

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

    // A clip on the row with this id and position; with a clip id it is a
    // one-second clip from a file, starting at `startSec`.
    const EditorClip& addClip(std::int64_t rowId, std::int64_t rowIndex, std::int64_t engineClipId,
                              std::string clipId = {}, double startSec = 0.0)
    {
        // The clip is put straight into the project's list, with no engine call and no undo step.
        // The result refers to the last place in that list, so a test that goes on changing the
        // list takes a copy; a copy still stands for the same clip object.
        AudioTrack clip;
        clip.rowId = rowId;
        clip.rowIndex = rowIndex;
        clip.engineClipId = engineClipId;
        if (! clipId.empty())
        {
            clip.clipId = std::move(clipId);
            clip.file = "/media/" + clip.clipId + ".wav";
            clip.offset = startSec;
            clip.sourceLength = std::chrono::seconds(1);
            // The end is set to the full length, so the clip runs for one second from its start: a
            // start of 9.0 gives an end at 10 seconds, which the project duration checks rely on.
            clip.trimEndRequested = clip.sourceLength;
        }
        state->project().clips.push_back(EditorClip(clip));
        return state->project().clips.back();
    }

    bool canChange = true;
    bool recording = false;
    int viewRefreshes = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
};

// Going from 7, 8, 9 to 8, 10, 7 covers each case at once: row 7 moves from position 0 to 2, row 8
// from 1 to 0, row 9 goes and row 10 is new. State has to be matched by id, since the positions of
// both kept rows change.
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
    // A key of -1 belongs to no row position, so this held peak must stay where it is when the
    // rows move.
    state->rows().heldPeakDb[-1] = -1.0;
    // A copy is needed because `seven` refers to what is stored at position 0, and that place
    // belongs to row 8 after the next apply.
    const auto sevenBefore = seven;

    settleRows({ testRow(8), testRow(10), testRow(7) });

    ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 8, 10, 7 }));
    auto expectedSeven = sevenBefore;
    // The gain was written directly as 3.4, and applying the rows limits it to 3.0. The other
    // fields must come through as they were.
    expectedSeven.gain = 3.0;
    EXPECT_EQ(project.rowStates[2], expectedSeven);
    EXPECT_EQ(state->rows().localState(2).panelTab, 2);
    EXPECT_TRUE(state->rows().localState(2).expanded);
    EXPECT_EQ(state->rows().localState(2).muteApplied, true);
    EXPECT_EQ(project.rowStates[0].pan, 0.9) << "the row now at 0 keeps its own values";
    EXPECT_EQ(project.rowStates[1], EditorRowTable::newRowMixState()) << "an id not held before";
    EXPECT_EQ(state->rows().localState(1), RowLocalState {});
    // The held peaks are keyed by position, so row 7's entry goes from key 0 to key 2. Nothing may
    // be left under 0, or row 8 would show a peak it never had.
    EXPECT_EQ(state->rows().heldPeakDb, (std::map<std::int64_t, double> { { -1, -1.0 }, { 2, -3.0 } }));
    EXPECT_EQ(state->rows().peakHoldFreezeUntil, (std::map<std::int64_t, EditorRowTable::TimePoint> { { 2, now } }));
    EXPECT_TRUE(state->rows().peakHoldLastUpdate.empty());
    // Each list drawn once applied; the first, whose groups the engine is
    // told, also while the engine answers.
    EXPECT_EQ(viewRefreshes, 3);
}

// The meters fall for a second after a stop with no poll to bring the
// engine's new order: a row moved meanwhile must take its own frame along,
// or its neighbour shows its level and its held peak.
TEST_F(EditorRowsTest, MovedRowsTakeTheirMeterFramesAlong)
{
    settleRows({ testRow(7), testRow(8), testRow(9) });
    auto& bus = state->meters().meters();
    // The first five values are zero and each row follows with five: row 7 at 0.9, row 8 at 0.01
    // and row 9 at 0.02. In decibels 0.9 is about -0.9 and 0.01 is -40, far enough apart for the
    // limits of -3 and -30 below to tell the rows from each other.
    const std::vector<double> packed { 0, 0, 0, 0, 0, 0.9, 0.9, 0.5, 0.5, 0, 0.01, 0.01, 0, 0, 0, 0.02, 0.02, 0, 0, 0 };
    bus.updateFromPacked(packed);
    const auto seven = bus.rows()[0], eight = bus.rows()[1];

    settleRows({ testRow(8), testRow(9), testRow(7) });
    // The reference taken above is used for the rest of the test, which holds only while the
    // editor keeps the same bus object.
    ASSERT_EQ(&state->meters().meters(), &bus) << "the same row count keeps the bus";
    EXPECT_EQ(bus.rows()[2], seven);
    EXPECT_EQ(bus.rows()[0], eight);

    // Row 10 takes position 1, where row 9's frame stood. Its id was not in the list before, so it
    // must start from a zero frame and not inherit the level left at that position.
    settleRows({ testRow(8), testRow(10), testRow(7) });
    EXPECT_EQ(bus.rows()[1], MeterBus::zeroFrame()) << "a row not shown before has no level yet";
    EXPECT_EQ(bus.rows()[2], seven);

    // One step of the fall with no new levels from the engine. Position 0 held row 7's loud frame
    // at first, so a peak near -1 dB there would mean the frames had stayed with their positions.
    bus.decayAll();
    const double eightHeld = state->meters().heldPeakDbForRow(0, *bus.rows()[0]);
    EXPECT_LT(eightHeld, -30.0) << "the quiet row does not take the loud row's peak";
    EXPECT_GT(state->meters().heldPeakDbForRow(2, *bus.rows()[2]), -3.0);
}

TEST_F(EditorRowsTest, GroupsAreReconciledRecolouredAndSentOnlyWhenChanged)
{
    // Three rows share group "a" with the colours 0, 5 and 9, and group "b" has a single member,
    // which is too few to remain a group.
    const std::vector<TimelineRow> rows { testRow(1, "a", 0), testRow(2, "a", 5), testRow(4, "a", 9),
                                          testRow(3, "b") };
    // The group records are made from the rows' group ids before the rows are applied, so that the
    // apply has records to reconcile with the list.
    Access::seedMissingTrackGroupsFromRows(*state, rows);
    settleRows(rows);

    const auto& project = state->project();
    ASSERT_EQ(project.trackGroups.size(), 1u);
    EXPECT_EQ(project.trackGroups[0].id, "a");
    EXPECT_EQ(project.trackGroups[0].name, "Group");
    // Of the member colours 0, 5 and 9 the group shows 5, the first that is not 0.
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

    // The rows are applied again just as the editor now holds them. An apply that told the engine
    // its groups regardless would raise the count to two here.
    settleRows(project.rows);
    EXPECT_EQ(callsOf("configureTrackGroups").size(), 1u) << "same groups, nothing sent";
    settleRows({ testRow(1, "a"), testRow(2, "a") });
    EXPECT_EQ(callsOf("configureTrackGroups").size(), 2u) << "a member left";
}

TEST_F(EditorRowsTest, ClipsFollowTheirRowsUnlessTold)
{
    // The clip starts on row 1 at position 0. The second argument of the applies below decides
    // whether the clip's position is brought in line with the place its row moved to.
    settleRows({ testRow(1), testRow(2) });
    AudioTrack clip;
    clip.rowId = 1;
    clip.rowIndex = 0;
    state->project().clips.push_back(EditorClip(clip));
    const auto& moved = state->project().clips[0];
    auto& index = Access::clipIndex(*state);
    // The index is filled before the rows move, so the checks at the end show that the applies
    // kept it current and did not leave the clip filed under row 1.
    index.ensure();

    settleRows({ testRow(2), testRow(1) }, false);
    EXPECT_EQ(moved->rowIndex, 0) << "clip rows not re-synced";

    // Row 1 goes back to position 0, where the clip still believes it is, so that the synced apply
    // after it starts from a clip and a row that agree.
    settleRows({ testRow(1), testRow(2) }, false);
    settleRows({ testRow(2), testRow(1) });
    EXPECT_EQ(moved->rowIndex, 1);
    // Row 1 is gone, so there is no id to follow. The clip goes to position 0 and takes over the
    // id of the row there, 2, so that its id and position still name the same row.
    settleRows({ testRow(2) });
    EXPECT_EQ(moved->rowIndex, 0) << "its row went: the first row takes it";
    EXPECT_EQ(moved->rowId, 2);
    EXPECT_TRUE(index.rowHasClips(2)) << "filed again under its new row";
    EXPECT_FALSE(index.rowHasClips(1));
}

// A mute the engine did not take is sent again by the next pass, also when
// the rows moved while it was answered.
TEST_F(EditorRowsTest, AMuteTheEngineRefusedIsSentAgainAfterTheRowsMoved)
{
    settleRows({ testRow(7), testRow(8), testRow(9) });
    // Rows 7 and 8 are recorded as already told that they sound. The pass then has one mute to
    // send, for row 9 at position 2, and that is the call held back.
    state->rows().localState(0).muteApplied = false;
    state->rows().localState(1).muteApplied = false;
    state->project().rowStates[2].muted = true;
    held.insert("muteRow");
    const auto recomputing = Access::recomputeAudibleState(*state);
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    // Row 9 moves from position 2 to 1 while its mute is unanswered. The refusal must be booked
    // against row 9 by its id, as position 2 no longer exists.
    settleRows({ testRow(8), testRow(9) });
    // Emptying `held` lets later calls be answered at once. The call already waiting stays
    // unanswered until releaseHeld gives it a reply.
    held.clear();
    releaseHeld(platformError());
    // A refused mute does not fail the pass. It shows only in the next pass, which finds the row
    // not yet told.
    ASSERT_TRUE(finish(recomputing).succeeded());

    calls.clear();
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    const auto mutes = callsOf("muteRow");
    ASSERT_EQ(mutes.size(), 1u);
    EXPECT_EQ(argumentOf(mutes[0], "row"), EncodableValue(1));
    EXPECT_EQ(argumentOf(mutes[0], "mute"), EncodableValue(true));
}

TEST_F(EditorRowsTest, AddNamesRowsByCountAndSilencesThemUnderSolo)
{
    queueRowIds({ 11, 12, 13, 14 });
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(valueOf(Access::addRow(*state)));
    // Row 0 is recorded as sounding, and the solo set next would silence it. The single mute
    // expected below shows that an add sends the mute of the new row and leaves the other rows to
    // a full pass.
    state->rows().localState(0).muteApplied = false;
    state->project().rows[1].name = "Bass";
    state->project().rowStates[1].soloed = true;
    ASSERT_TRUE(valueOf(Access::addRow(*state)));

    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Track 1", "Bass", "Track 3", "Track 4" }))
        << "numbered by count, whatever the names";
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 11, 12, 13, 14 }));
    const auto mutes = callsOf("muteRow");
    ASSERT_EQ(mutes.size(), 1u);
    // Three rows stood before the last add, so the new one is at position 3. It has no solo of its
    // own while row 12 is soloed, so it must start silent.
    EXPECT_EQ(argumentOf(mutes[0], "row"), EncodableValue(3));
    EXPECT_EQ(argumentOf(mutes[0], "mute"), EncodableValue(true));
    EXPECT_EQ(state->rows().localState(3).muteApplied, true);
}

// An id that is already in use cannot be added, since rows are found by id. The editor asks the
// engine to remove what it just made and keeps its own rows and groups, and the caller gets the
// collision as a failure.
TEST_F(EditorRowsTest, AnIdTheEditorHoldsIsRolledBack)
{
    settleRows({ testRow(1, "g"), testRow(2, "g") });
    Access::seedMissingTrackGroupsFromRows(*state, state->project().rows);
    settleRows(state->project().rows);
    const auto rowsBefore = state->project().rows;
    const auto groupsBefore = state->project().trackGroups;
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
    // An answer of false means the engine still has the extra row, so the two sides may disagree.
    // The editor then takes over the list from getRows, which is why the names become One and Two.
    answers["removeRow"] = success(EncodableValue(false));
    answers["getRows"] = success(EncodableValue(EncodableList { engineRowEntry(1, "One"), engineRowEntry(2, "Two") }));
    // The text joins three parts: the removal that failed, the outcome of the rebuild, which is
    // null as getRows gave rows, and the collision that began it all.
    EXPECT_EQ(failureOf(Access::addRow(*state)),
              "row_create_rollback_failed:native_row_create_rollback_failed; reconciliation:null; "
              "original:row_create_identity_collision");
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "One", "Two" }));
}

TEST_F(EditorRowsTest, RefusalsChangeNothing)
{
    settleRows({ testRow(1) });
    const auto before = state->project().rows;
    // The four refusals differ in where they arise: a negative id and an answer of false come from
    // the engine, while a position outside the list and a project that may not be changed are
    // turned down by the editor. All of them give false and do not fail the task.
    queuedAnswers["addRow"].push_back(success(reply::wireInteger(-1)));
    answers["renameRow"] = success(EncodableValue(false));
    EXPECT_FALSE(valueOf(Access::addRow(*state)));
    EXPECT_FALSE(valueOf(Access::renameRow(*state, 0, "New")));
    // With one row, position 3 names nothing, so no reference row can be given and the engine is
    // not called.
    EXPECT_FALSE(valueOf(Access::insertRowBelow(*state, 3)));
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
    // After the first insert the rows are 20, 1, 2, so position 2 is now row 2. The engine is told
    // that id as the reference and not a position.
    ASSERT_TRUE(valueOf(Access::insertRowBelow(*state, 2)));
    answers["renameRow"] = success(EncodableValue(true));
    ASSERT_TRUE(valueOf(Access::renameRow(*state, 1, "  Lead ")));

    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 20, 1, 2, 30 }));
    // A default name takes the row count after the insert, wherever the row lands: the third row
    // made is Track 3 although it stands first.
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Track 3", "  Lead ", "Row 2", "Track 4" }));
    EXPECT_EQ(state->project().rowStates[1].pan, 0.1) << "the pushed-down row keeps its own values";
    EXPECT_EQ(argumentOf(callsOf("insertRowBelow")[0], "referenceRowId"), EncodableValue(2));
    // The spaces are stored and sent as typed, and they are trimmed only where the name is shown.
    EXPECT_EQ(argumentOf(callsOf("renameRow")[0], "name"), EncodableValue("  Lead "));
    EXPECT_EQ(Access::rowDisplayName(*state, 1), "Lead");
}

TEST_F(EditorRowsTest, LookupsAndDisplayNames)
{
    // Two rows share id 5 to fix which of them a lookup finds, and the second has a name of spaces
    // to show that a blank name counts as none.
    auto blank = testRow(5);
    blank.name = "   ";
    settleRows({ testRow(4), testRow(5), blank });
    EXPECT_EQ(Access::rowIndexForId(*state, 5), 1) << "the first row with that id";
    // Lookups answer -1 for an id that is not held or a position past the end, so callers must
    // test for it before using the result as an index.
    EXPECT_EQ(Access::rowIndexForId(*state, 6), -1);
    EXPECT_EQ(Access::rowIdAt(*state, 3), -1);
    // A row without a usable name is shown by its position counted from one, so position 2 gives
    // Track 3. The same holds past the end of the list, where position 7 gives Track 8.
    EXPECT_EQ(Access::rowDisplayName(*state, 2), "Track 3");
    EXPECT_EQ(Access::rowDisplayName(*state, 7), "Track 8");
    // With true the value is read as counted from one, so 2 means position 1.
    EXPECT_EQ(Access::parseRowIndexValue(*state, 2, true), 1);
}

TEST_F(EditorRowsTest, ReloadKeepsWhatTheEngineDoesNotKnow)
{
    auto piano = testRow(1);
    piano.kind = TimelineRowKind::instrument;
    piano.instrumentId = "piano";
    piano.color = 3;
    settleRows({ piano, testRow(2) });
    // The engine decides which rows there are, their order and their names: row 2 is missing here
    // and goes, and row 1 is renamed. The entry without an id cannot be matched to a row and is
    // passed over.
    answers["getRows"] = success(EncodableValue(EncodableList {
        engineRowEntry(9, "New"), engineRowEntry(1, "Keys"),
        EncodableValue(EncodableMap { { EncodableValue("name"), EncodableValue("no id") } }) }));

    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());

    ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 9, 1 }));
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "New", "Keys" }));
    // Instrument and colour do not appear in the engine's entries, so they are carried over from
    // the editor's row with the same id. Row 9 had no such row and gets the defaults.
    EXPECT_EQ(state->project().rows[1].instrumentId, "piano");
    EXPECT_EQ(state->project().rows[1].color, 3);
    EXPECT_EQ(state->project().rows[0].kind, TimelineRowKind::audio);
    EXPECT_EQ(state->project().rows[0].color, 0);
}

// The engine always holds a row: a read-back of none (an error reply the call
// absorbs, or entries without ids) fails and leaves the editor's rows, which a
// later save would otherwise write as a project without rows.
TEST_F(EditorRowsTest, AReloadThatReadsNoRowsFailsAndKeepsTheEditorsRows)
{
    // Three ways to read no rows: an error, an empty list, and a list in which the one entry lacks
    // an id.
    const MethodReply replies[] = {
        platformError(),
        success(EncodableValue(EncodableList {})),
        success(EncodableValue(EncodableList { EncodableValue(EncodableMap { { EncodableValue("name"), EncodableValue("no id") } }) })),
    };
    for (const auto& answered : replies)
    {
        // The rows are set again for each reply, so each pass starts from the same two rows
        // whatever the pass before did.
        settleRows({ testRow(1), testRow(2) });
        answers["getRows"] = answered;
        EXPECT_EQ(failureOf(Access::reloadRowsFromEngine(*state, false)), "project_row_restore_failed");
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2 }));
    }
}

TEST_F(EditorRowsTest, EnsureRowIndexGrowsOneRowAtATime)
{
    queueRowIds({ 1, 2, 3 });
    // The editor is empty, so reaching position 2 takes three separate adds, each with its own id
    // from the engine.
    EXPECT_TRUE(valueOf(Access::ensureRowIndexExists(*state, 2)));
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Track 1", "Track 2", "Track 3" }));
    // Position 1 exists and -1 can never exist, so neither asks the engine for a row. The count of
    // three below confirms it.
    EXPECT_TRUE(valueOf(Access::ensureRowIndexExists(*state, 1)));
    EXPECT_FALSE(valueOf(Access::ensureRowIndexExists(*state, -1)));
    EXPECT_EQ(callsOf("addRow").size(), 3u);

    // From three rows to position 5 takes three more adds. The first gives row 4, the second is
    // refused, and the third is not tried.
    queueRowIds({ 4, -1 });
    EXPECT_FALSE(valueOf(Access::ensureRowIndexExists(*state, 5)));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4 })) << "rows added before the refusal stay";
}

// The editor closing while the engine makes a row for a position: the rows
// made so far are not put into the editor that is gone.
TEST_F(EditorRowsTest, RowsMadeForAPositionAreNotInstalledAfterTheEditorCloses)
{
    // The method stays in `held` for the whole test, so each row asked for waits until it is
    // released by hand.
    held.insert("addRow");
    const auto ensuring = Access::ensureRowIndexExists(*state, 2);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    releaseHeld(success(reply::wireInteger(1)));
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; })) << "the second row is asked for";
    const auto callsBeforeClose = methodsCalled().size();

    // The task is still in the test's hands while the editor it works for is destroyed. The next
    // reply has to end in a cancelled task that does not touch the editor's rows.
    state.reset();
    releaseHeld(success(reply::wireInteger(2)));
    const auto& outcome = finish(ensuring);
    EXPECT_TRUE(outcome.wasCancelled());
    EXPECT_EQ(methodsCalled().size(), callsBeforeClose) << "nothing more was asked of the engine";
}

// A header's press queues a flag change behind one the engine still answers;
// the editor closing meanwhile leaves the queued one cancelled, never run
// into the editor that is gone.
TEST_F(EditorRowsTest, AFlagChangeQueuedWhenTheEditorClosesNeverRuns)
{
    settleRows({ testRow(1), testRow(2) });
    held.insert("muteRow");
    const auto first = Access::setRowMutedFromUi(*state, 0, true);
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    // The first change is still waiting for its muteRow answer, so this one stays in the queue and
    // has sent nothing when the editor goes.
    const auto queued = Access::setRowMutedFromUi(*state, 1, true);
    const auto callsBeforeClose = methodsCalled().size();

    state.reset();
    held.clear();
    releaseHeld(success(EncodableValue()));
    EXPECT_TRUE(finish(first).wasCancelled());
    EXPECT_TRUE(finish(queued).wasCancelled());
    EXPECT_EQ(methodsCalled().size(), callsBeforeClose) << "nothing more was asked of the engine";
}

TEST_F(EditorRowsTest, RowOperationsRunOneAfterAnother)
{
    settleRows({ testRow(1) });
    held.insert("addRow");
    answers["renameRow"] = success(EncodableValue(true));
    const auto adding = Access::addRow(*state);
    // The rename is asked for while the add is unanswered. Were both to run at once, each could
    // write back a list taken before the other's change, and one result would be lost.
    const auto renaming = Access::renameRow(*state, 0, "Vocals");
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    EXPECT_TRUE(callsOf("renameRow").empty()) << "the rename waits for the add";

    held.clear();
    releaseHeld(success(reply::wireInteger(2)));
    EXPECT_TRUE(valueOf(adding));
    EXPECT_TRUE(valueOf(renaming));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Vocals", "Track 2" })) << "neither result lost";
}

TEST_F(EditorRowsTest, RowEditsRecordTheirLayoutOnlyWhenTheyChangedIt)
{
    settleRows({ testRow(1) });
    answers["renameRow"] = success(EncodableValue(true));
    answers["getRows"] = success(EncodableValue(EncodableList { engineRowEntry(1, "Row 1"), engineRowEntry(2, "Row 2") }));
    queueRowIds({ 2 });
    // The second add in this test is refused by the engine, while the insert at position 9 is
    // turned down by the editor. Both tasks still succeed, so the depth of the undo history is
    // what shows that nothing was recorded.
    queuedAnswers["addRow"].push_back(success(reply::wireInteger(-1)));

    ASSERT_TRUE(finish(Access::addRowWithUndo(*state)).succeeded());
    ASSERT_TRUE(finish(Access::renameRowWithUndo(*state, 0, "Lead")).succeeded());
    ASSERT_TRUE(finish(Access::addRowWithUndo(*state)).succeeded());
    ASSERT_TRUE(finish(Access::insertRowBelowWithUndo(*state, 9)).succeeded());

    auto& undo = state->undoManager();
    ASSERT_EQ(undo.undoDepth(), 2) << "a refused add and an invalid insert record nothing";
    // The engine's list as it stands once the rename is undone: row 1 has its old name, and row 2
    // the name the add gave it.
    answers["getRows"] = success(EncodableValue(EncodableList { engineRowEntry(1, "Row 1"), engineRowEntry(2, "Track 2") }));
    const auto last = std::dynamic_pointer_cast<RowLayoutSnapshotAction>(valueOf(undo.undo()));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->description(), "Rename row");
    // The step holds the whole layout before and after the edit, so both names can be read from it
    // without asking the engine.
    EXPECT_EQ(last->beforeLayout().rows.at(0).name, "Row 1");
    EXPECT_EQ(last->afterLayout().rows.at(0).name, "Lead");

    // Renaming a row to the name it has changes nothing: no step, and the
    // rename just undone can still be redone.
    ASSERT_EQ(rowNames().at(0), "Row 1");
    const auto renamesBefore = callsOf("renameRow").size();
    ASSERT_TRUE(finish(Access::renameRowWithUndo(*state, 0, "Row 1")).succeeded());
    // One step of the two was undone, which leaves the add. A step recorded for the rename without
    // effect would make this 2 and clear the redo history.
    EXPECT_EQ(undo.undoDepth(), 1);
    ASSERT_TRUE(undo.canRedo());
    EXPECT_EQ(undo.redoHistoryNewestFirst().front().description, "Rename row");
    EXPECT_EQ(callsOf("renameRow").size(), renamesBefore);
}

TEST_F(EditorRowsTest, SoloSilencesTheOthersAndClearingItSendsOnlyChanges)
{
    using Sent = std::vector<std::pair<std::int64_t, bool>>;
    settleRows({ testRow(1), testRow(2), testRow(3) });
    state->project().rowStates[1].soloed = true;
    state->project().rowStates[2].muted = true;
    // Nothing has been sent for these rows yet, so the first pass sends a value for each. Row 1
    // alone sounds, as it has the solo.
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    EXPECT_EQ(muteRowCalls(calls), (Sent { { 0, true }, { 1, false }, { 2, true } }));

    calls.clear();
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 1, false)).succeeded());
    // Without a solo the rows fall back to their own mute flags. Row 0 changes from silent to
    // sounding and is sent; row 1 sounded before and row 2 stays silent, so neither is sent.
    EXPECT_EQ(muteRowCalls(calls), (Sent { { 0, false } })) << "row 2 stays muted by its own flag";
    EXPECT_EQ(state->undoManager().undoDepth(), 1);

    // Muted and soloed: audible under the solo, silent once it is cleared.
    calls.clear();
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 2, true)).succeeded());
    // While a solo is set, it alone decides: row 2 sounds although its mute flag is on, and the
    // two others go silent.
    EXPECT_EQ(muteRowCalls(calls), (Sent { { 0, true }, { 1, true }, { 2, false } }));
    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(muteRowCalls(calls), (Sent { { 0, false }, { 1, false }, { 2, true } }));

    calls.clear();
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 2, true)).succeeded());
    // There is no row at position 7. The request ends without a failure, a call or an undo step.
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 7, true)).succeeded());
    EXPECT_TRUE(calls.empty()) << "same value, no group: nothing sent";
    EXPECT_EQ(state->undoManager().undoDepth(), 1) << "and no step recorded";
}

TEST_F(EditorRowsTest, AMuteTheEngineDidNotTakeIsSentAgain)
{
    using Sent = std::vector<std::pair<std::int64_t, bool>>;
    settleRows({ testRow(1), testRow(2) });
    // This pass brings the engine's record up to date, so that the mute set next is the one
    // difference the following passes can find.
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    state->project().rowStates[0].muted = true;
    answers["muteRow"] = platformError();
    calls.clear();
    // The pass succeeds although the engine refused. The new value is not recorded as taken, and
    // this is what makes the next pass send it again.
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    EXPECT_EQ(muteRowCalls(calls), (Sent { { 0, true } }));

    answers["muteRow"] = success(EncodableValue());
    calls.clear();
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    EXPECT_EQ(muteRowCalls(calls), (Sent { { 0, true } })) << "the refused mute goes again";
    calls.clear();
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    EXPECT_TRUE(calls.empty()) << "taken: not sent again";
}

// Row 0 is the first row of its group. Changing its mute flag also changes the flag of the group's
// bus, and both belong to one undo step.
TEST_F(EditorRowsTest, MutingALeadRowMutesItsGroupBusAndUndoRestoresBoth)
{
    const std::vector<TimelineRow> rows { testRow(1, "g"), testRow(2, "g"), testRow(3) };
    Access::seedMissingTrackGroupsFromRows(*state, rows);
    settleRows(rows);
    calls.clear();

    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 0, true)).succeeded());
    EXPECT_TRUE(state->project().rowStates[0].muted);
    EXPECT_TRUE(state->project().trackGroups.at(0).muted);
    // No mute has been sent for these rows yet, so all three go out, though just one flag changed.
    // The bus follows once they are done.
    EXPECT_EQ(methodsCalled(), (std::vector<std::string> { "muteRow", "muteRow", "muteRow", "setTrackGroupMixState" }))
        << "the row mutes first, then the group bus";
    EXPECT_EQ(argumentOf(calls.back(), "muted"), EncodableValue(true));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(state->project().trackGroups.at(0).muted);
    EXPECT_FALSE(state->project().rowStates[0].muted);
    EXPECT_EQ(calls.back().method, "setTrackGroupMixState");
    EXPECT_EQ(argumentOf(calls.back(), "muted"), EncodableValue(false));

    // The step cannot find its group once the group is gone.
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 0, true)).succeeded());
    // The rows are applied without group ids, which removes the group the recorded step refers to.
    // The undo then has to fail with a named reason, as it could restore only half of what it
    // changed.
    settleRows({ testRow(1), testRow(2), testRow(3) });
    EXPECT_EQ(failureOf(state->undoManager().undo()), "row_mute_undo_group_missing");
}

TEST_F(EditorRowsTest, RowPanelsOpenAloneUnlessSeveralMayBeOpen)
{
    settleRows({ testRow(1), testRow(2), testRow(3) });
    const auto openRows = [this] {
        std::vector<bool> open;
        for (const auto& local : state->rows().localStates())
            open.push_back(local.expanded);
        return open;
    };
    for (const bool several : { true, false })
    {
        SCOPED_TRACE(several);
        state->project().settings.allowMultipleExpandedRows = several;
        Access::handleTimelineRowExpansionChanged(*state, 0, true);
        Access::handleTimelineRowExpansionChanged(*state, 1, true);
        Access::handleTimelineRowExpansionChanged(*state, 2, true);
        EXPECT_EQ(openRows(), (std::vector<bool> { several, several, true }));
        Access::handleTimelineRowExpansionChanged(*state, 2, false);
        // Closing row 2 leaves the others as they are, and position 9 names no row and changes
        // nothing.
        Access::handleTimelineRowExpansionChanged(*state, 9, true);
        EXPECT_EQ(openRows(), (std::vector<bool> { several, several, false }));
        // Rows 0 and 1 are closed so that the second pass starts with all panels closed and does
        // not see what the first one left open.
        Access::handleTimelineRowExpansionChanged(*state, 0, false);
        Access::handleTimelineRowExpansionChanged(*state, 1, false);
    }

    // Tab 7 lies outside the row panel's tabs: the row's own panel reads 0, while the tablet panel
    // ends at tab 2. The press selects the row in any case.
    Access::handleTimelineRowTabSelected(*state, 1, 7);
    EXPECT_EQ(state->rows().localState(1).panelTab, 0);
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 1);
    EXPECT_EQ(state->fields().rightPanel.tabletRowPanelTab, 2);
    Access::handleTimelineRowTabSelected(*state, 2, 2);
    EXPECT_EQ(state->rows().localState(2).panelTab, 2);
}

TEST_F(EditorRowsTest, AnOutputRowIsInsertedOnlyWhenTheRowBelowIsTaken)
{
    settleRows({ testRow(1), testRow(2) });
    // A null step means that no row had to be inserted, either because the row below has no clips
    // or because the position is invalid. Callers must check for it before recording the step.
    EXPECT_EQ(valueOf(Access::ensureDedicatedOutputRowBelow(*state, 0)), nullptr) << "row 1 is empty";
    EXPECT_EQ(valueOf(Access::ensureDedicatedOutputRowBelow(*state, -1)), nullptr);
    EXPECT_TRUE(callsOf("insertRowBelow").empty());

    AudioTrack clip;
    clip.rowIndex = 1;
    clip.rowId = 2;
    state->project().clips.push_back(EditorClip(clip));
    queueRowIds({ 5 }, "insertRowBelow");
    // Row 5 goes in at position 1, so row 2 and its clip move from position 1 to 2.
    const auto step = valueOf(Access::ensureDedicatedOutputRowBelow(*state, 0));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->description(), "Insert output row");
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 5, 2 }));
    EXPECT_EQ(state->project().clips[0]->rowIndex, 2) << "the clip moved down with its row";
    EXPECT_EQ(state->undoManager().undoDepth(), 0) << "the caller records the step";
}

TEST_F(EditorRowsTest, GroupingGathersTheRowsIntoOneBlock)
{
    settleRows({ testRow(10), testRow(11), testRow(12), testRow(13) });
    answers["moveRowOrder"] = success(EncodableValue(true));
    // The repeated 3 counts once and 9 names no row, which leaves positions 1 and 3. Row 3 is
    // moved up to position 2, right behind the first member, so the group forms one block.
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 3, 1, 3, 9 })).succeeded());

    const auto moves = callsOf("moveRowOrder");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(argumentOf(moves[0], "from"), EncodableValue(3));
    EXPECT_EQ(argumentOf(moves[0], "to"), EncodableValue(2));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 10, 11, 13, 12 }));
    const auto& groups = state->project().trackGroups;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rowIds, (std::vector<std::int64_t> { 11, 13 }));
    EXPECT_EQ(groups[0].name, "Group 1");
    // The id begins with the clock's value, which the fixture keeps constant. What follows that
    // value must therefore keep two ids apart.
    EXPECT_TRUE(groups[0].id.starts_with("group_1700000000000000_"));
    EXPECT_EQ(Access::trackGroupDisplayName(*state, groups[0].id), "Group 1 Group Bus");
    EXPECT_EQ(Access::trackGroupDisplayName(*state, "nope"), "Group Bus");
    EXPECT_EQ(state->undoManager().undoDepth(), 1);

    // The same microsecond still gives a new id; adjacent rows need no move.
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 3 }, std::string("  "))).succeeded());
    EXPECT_EQ(callsOf("moveRowOrder").size(), 2u) << "row 3 moved next to row 0";
    // After the last move the order is 10, 12, 11, 13, so positions 2 and 3 are the two members of
    // Group 1. Grouping them again leaves the old group empty and it goes, so there are two groups
    // and not three.
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 2, 3 })).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 2u);
    EXPECT_NE(state->project().trackGroups[0].id, state->project().trackGroups[1].id);
    EXPECT_EQ(state->project().trackGroups[1].name, "Group 3") << "numbered by the groups before it";
    EXPECT_EQ(callsOf("moveRowOrder").size(), 2u);

    // A refused move changes nothing and records nothing.
    answers["moveRowOrder"] = success(EncodableValue(false));
    const auto before = state->project();
    const auto depth = state->undoManager().undoDepth();
    // Positions 0 and 3 are not adjacent, so this grouping depends on a move. With the move
    // refused, the groups must stay as they were, although the task itself succeeds.
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 3 })).succeeded());
    EXPECT_EQ(state->project(), before);
    EXPECT_EQ(state->undoManager().undoDepth(), depth);
}

TEST_F(EditorRowsTest, GroupsLeftWithOneRowGo)
{
    settleRows({ testRow(1), testRow(2), testRow(3) });
    answers["moveRowOrder"] = success(EncodableValue(true));
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1, 2 })).succeeded());
    const auto threeRowGroup = state->project().trackGroups.at(0).id;

    // Two of the three members leave for a new group. The old one would keep row 0 alone, and a
    // group needs at least two rows, so it is dissolved.
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 1, 2 })).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    EXPECT_NE(state->project().trackGroups[0].id, threeRowGroup);
    EXPECT_EQ(state->project().rows[0].groupId, "") << "the row left alone loses its group";

    // Taking row 2 out leaves its partner alone, so the whole group goes and both rows lose their
    // group id.
    ASSERT_TRUE(finish(Access::removeRowFromGroup(*state, 2)).succeeded());
    EXPECT_TRUE(state->project().trackGroups.empty());
    for (const auto& row : state->project().rows)
        EXPECT_EQ(row.groupId, "");
    EXPECT_EQ(state->undoManager().undoDepth(), 3);
    ASSERT_TRUE(finish(Access::removeRowFromGroup(*state, 2)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 3) << "no group, no step";
}

TEST_F(EditorRowsTest, FoldingAndColours)
{
    const std::vector<TimelineRow> rows { testRow(1, "g"), testRow(2, "g") };
    Access::seedMissingTrackGroupsFromRows(*state, rows);
    settleRows(rows);
    // The group id is trimmed before the lookup, so " g " finds group "g".
    ASSERT_TRUE(finish(Access::toggleRowGroupCollapsed(*state, " g ")).succeeded());
    EXPECT_TRUE(state->project().trackGroups[0].collapsed);
    EXPECT_EQ(state->undoManager().undoDepth(), 1);

    ASSERT_TRUE(finish(Access::setRowColor(*state, 1, 9)).succeeded());
    EXPECT_EQ(state->project().trackGroups[0].color, 9) << "the group takes its rows' colour";
    ASSERT_TRUE(finish(Access::setRowColor(*state, 1, 9)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 2) << "the same colour records nothing";
    // A negative colour is stored as 0.
    ASSERT_TRUE(finish(Access::setRowColor(*state, 1, -4)).succeeded());
    EXPECT_EQ(state->project().rows[1].color, 0);

    // A viewer folds and solos only their own view.
    auto viewer = DawProjectAccessPolicy::local();
    viewer->restrictWorkspaceWrites();
    ASSERT_TRUE(viewer->isViewer());
    state->bindAccessPolicy(std::move(viewer));
    const auto depth = state->undoManager().undoDepth();
    // The group is folded in the project. The viewer's toggle starts from that state and stores
    // the opposite, false, as their own, and leaves the shared flag and the undo history alone.
    ASSERT_TRUE(finish(Access::toggleRowGroupCollapsed(*state, "g")).succeeded());
    EXPECT_TRUE(state->project().trackGroups[0].collapsed);
    EXPECT_EQ(state->fields().access.listeningCollapsedByGroupId.at("g"), false);
    calls.clear();
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 1, true)).succeeded());
    EXPECT_FALSE(state->project().rowStates[1].soloed);
    // The viewer's solos are kept by row id, so the row at position 1 is found under 2. The mutes
    // sent to the engine still go by position.
    EXPECT_EQ(state->fields().access.listeningSoloedByRowId.at(2), true);
    EXPECT_EQ(muteRowCalls(calls), (std::vector<std::pair<std::int64_t, bool>> { { 0, true }, { 1, false } }));
    EXPECT_EQ(state->undoManager().undoDepth(), depth);

    // The viewer's member leaving the solo takes the group's and the lead row's with it.
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 0, true)).succeeded());
    EXPECT_EQ(state->fields().access.listeningSoloedByGroupId.at("g"), true);
    calls.clear();
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 1, false)).succeeded());
    EXPECT_EQ(state->fields().access.listeningSoloedByRowId.at(1), false);
    EXPECT_EQ(state->fields().access.listeningSoloedByGroupId.at("g"), false);
    // Both rows were soloed and so already sounded. With no solo left they go on sounding, and
    // there is no change to send.
    EXPECT_TRUE(muteRowCalls(calls).empty()) << "no solo is left, so both rows stay audible";
    EXPECT_FALSE(state->project().rowStates[0].soloed);
    EXPECT_EQ(state->undoManager().undoDepth(), depth);
}

// The last row is not removed, as an editor is to keep at least one. It is emptied of clips,
// effects, mix, kind and colour and renamed, and it keeps its id.
TEST_F(EditorRowsTest, DeletingTheOnlyRowResetsItUnderItsId)
{
    auto bass = testRow(5, "", 3);
    bass.kind = TimelineRowKind::instrument;
    settleRows({ bass });
    state->project().rowStates[0].gain = 1.0;
    state->project().rowStates[0].muted = true;
    addClip(5, 0, 4);
    answers["getTrackEffectsForRow"] = success(EncodableValue(EncodableList { "A", "B", "C" }));
    // This answer is used first and says that none of the clips were unloaded, so the first
    // deletion fails before the row is reset. The standing answer of 1 matches the single clip and
    // lets the second go through.
    queuedAnswers["unloadClips"].push_back(success(EncodableValue(0)));   // unloaded none of them
    answers["unloadClips"] = success(EncodableValue(1));

    EXPECT_EQ(failureOf(Access::deleteRow(*state, 0)), "native_clip_removal_failed:internalFailure");
    EXPECT_EQ(state->project().clips.size(), 1u) << "the row keeps its clips";
    EXPECT_EQ(state->project().rows[0].name, "Row 5");

    calls.clear();
    EXPECT_TRUE(valueOf(Access::deleteRow(*state, 0)));
    EXPECT_EQ(argumentOf(callsOf("unloadClips").at(0), "clips"), EncodableValue(EncodableList { 4 }));
    std::vector<EncodableValue> removedAt;
    for (const auto& call : callsOf("removeTrackEffect"))
        removedAt.push_back(argumentOf(call, "effect"));
    // The effects are removed by position, from the last to the first. Taking out position 0 first
    // would shift the others down, and the positions still to come would miss their effects.
    EXPECT_EQ(removedAt, (std::vector<EncodableValue> { 2, 1, 0 }));
    EXPECT_TRUE(callsOf("removeRow").empty());
    ASSERT_EQ(rowIds(), std::vector<std::int64_t> { 5 });
    TimelineRow fresh;
    fresh.rowId = 5;
    fresh.name = "Track 1";
    // The editor stores rows in normalised form, so the expected row is normalised before it is
    // compared.
    EXPECT_EQ(state->project().rows[0], fresh.normalizedCopy()) << "kind and colour gone";
    EXPECT_EQ(state->project().rowStates[0], EditorRowTable::newRowMixState());
    EXPECT_TRUE(state->project().clips.empty());
    EXPECT_EQ(argumentOf(callsOf("renameRow").at(0), "name"), EncodableValue("Track 1"));
}

TEST_F(EditorRowsTest, DeletingARowMovesTheClipsBelowItUp)
{
    settleRows({ testRow(1), testRow(2), testRow(3) });
    addClip(2, 1, 7);
    // This clip sits under the row to be deleted. It must survive as the same object and move from
    // position 2 to 1.
    const auto& below = addClip(3, 2, 8);

    recording = true;
    EXPECT_FALSE(valueOf(Access::deleteRow(*state, 1)));
    recording = false;
    answers["removeRow"] = success(EncodableValue(false));
    auto& tiles = Access::detailProvider(*state);
    // Holding the removal stops the deletion halfway, the one moment at which the tile provider's
    // open bracket can be seen.
    held.insert("removeRow");
    const auto refused = Access::deleteRow(*state, 1);
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    EXPECT_TRUE(tiles.isInsideMutation()) << "waveform tiles wait while the row goes";
    held.clear();
    releaseHeld(success(EncodableValue(false)));
    EXPECT_FALSE(valueOf(refused));
    EXPECT_FALSE(tiles.isInsideMutation()) << "a refused deletion closes the bracket too";
    EXPECT_EQ(callsOf("removeRow").size(), 1u) << "the recording check stopped the first";
    EXPECT_EQ(state->project().clips.size(), 2u);

    answers["removeRow"] = success(EncodableValue(true));
    // Copied before the deletion, because `below` refers to the second place in the list and the
    // clip ahead of it is about to go. The copy still names the same clip object.
    auto kept = below;
    EXPECT_TRUE(valueOf(Access::deleteRow(*state, 1)));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 3 }));
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_TRUE(state->project().clips[0].isSameObject(kept));
    EXPECT_EQ(kept->rowIndex, 1);
    EXPECT_FALSE(tiles.isInsideMutation());
    EXPECT_FALSE(valueOf(Access::deleteRow(*state, 5)));
}

TEST_F(EditorRowsTest, ClipRemovalUnloadsEachValidIdOnce)
{
    answers["unloadClips"] = success(EncodableValue(1));
    // Ids below zero are dropped and repeated ones sent once, so the engine gets just 5, and its
    // answer of 1 fits that single clip.
    EXPECT_TRUE(finish(requireNativeClipRemoval({ -1, 5, 5 })).succeeded());
    // With no valid id left there is nothing to unload, and the task succeeds without a call. One
    // call in total is therefore the count for both requests.
    EXPECT_TRUE(finish(requireNativeClipRemoval({ -1 })).succeeded());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(argumentOf(calls[0], "clips"), EncodableValue(EncodableList { 5 }));
}

TEST_F(EditorRowsTest, ADeletedRowComesBackWithItsGroupClipsAndState)
{
    const std::vector<TimelineRow> rows { testRow(1, "g"), testRow(2, "g"), testRow(3) };
    Access::seedMissingTrackGroupsFromRows(*state, rows);
    settleRows(rows);
    state->project().rowStates[1].pan = 0.2;
    state->project().rowStates[1].muted = true;
    state->project().rowStates[1].volumeAutomation = { { 0.0, 0.5 }, { 500.0, 0.9 } };
    addClip(1, 0, 10, "a", 0.0);
    addClip(3, 2, 11, "b", 1.0);
    // Copied so that the clip object can still be inspected after it has left the project's list.
    const auto onDeletedRow = addClip(2, 1, 12, "c", 9.0);   // the clip that ends last
    addClip(1, 0, 13, "d", 2.0);
    // The clips were added directly, so the duration is worked out from them here. Clip "c" runs
    // from 9 to 10 seconds and sets it; without it "d", ending at 3, is the latest.
    Access::updateOverallDurationIfNeeded(*state, {}, {}, true);
    ASSERT_EQ(state->project().projectDuration, std::chrono::seconds(10));
    state->fields().selection.selectedRowIndex = 1;
    answers["removeRow"] = success(EncodableValue(true));

    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 3 }));
    EXPECT_TRUE(state->project().trackGroups.empty()) << "a group of one row is no group";
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 1) << "the row below is selected";
    EXPECT_EQ(state->project().clips.size(), 3u);
    EXPECT_EQ(state->project().projectDuration, std::chrono::seconds(3)) << "the next latest clip end";
    EXPECT_EQ(state->undoManager().restorableAudioFileNames(), std::set<std::string> { "c.wav" })
        << "a save keeps the file the undo brings back";

    // The undo asks the engine for a row with the old id 2, and this answer grants it. The id
    // matters because groups, clips and undo steps refer to the row by it.
    queueRowIds({ 2 }, "insertRowAbove");
    answers["loadClipDetailed"] = success(EncodableValue(0));
    answers["getTrackDuration"] = success(EncodableValue(1.0));
    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(argumentOf(callsOf("insertRowAbove").at(0), "preferredRowId"), EncodableValue(2));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    EXPECT_EQ(state->project().trackGroups[0].rowIds, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(state->project().rows[1].groupId, "g");
    EXPECT_EQ(state->project().rowStates[1].pan, 0.2);
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 1) << "the restored row is selected again";

    // The clip is loaded into the engine again, on the restored row, as a new
    // clip object under its own clip id, and is third in the list again.
    ASSERT_EQ(callsOf("loadClipDetailed").size(), 1u);
    EXPECT_EQ(argumentOf(callsOf("loadClipDetailed")[0], "rowId"), EncodableValue(2));
    ASSERT_EQ(state->project().clips.size(), 4u);
    std::vector<std::string> order;
    for (const auto& clip : state->project().clips)
        order.push_back(clip->clipId);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "c", "d" }));
    const auto& restored = state->project().clips[2];
    // The undo builds a new clip and leaves the one in the step's snapshot untouched, so the same
    // snapshot can serve another undo later.
    EXPECT_FALSE(restored.isSameObject(onDeletedRow));
    EXPECT_EQ(restored->rowIndex, 1);
    EXPECT_GE(restored->engineClipId, 0);
    EXPECT_EQ(onDeletedRow->rowIndex, 1) << "the snapshot's clip is left as captured";
    EXPECT_EQ(state->project().projectDuration, std::chrono::seconds(10));

    // The row's mix and curves go to the new engine row.
    EXPECT_EQ(argumentOf(callsOf("setRowPan").at(0), "pan"), EncodableValue(0.2));
    const auto volume = callsOf("setTrackAutomationPoints");
    ASSERT_EQ(volume.size(), 1u);
    EXPECT_EQ(argumentOf(volume[0], "row"), EncodableValue(1));
    EXPECT_EQ(argumentOf(volume[0], "points").as<EncodableList>().size(), 2u);
    // The row was muted when it was deleted, but the engine's row is a new one that knows nothing
    // of it. The other rows' values have not changed, so theirs are not sent.
    EXPECT_EQ(muteRowCalls(calls), (std::vector<std::pair<std::int64_t, bool>> { { 1, true } }))
        << "the new engine row is muted again";

    // Redo and undo again: the clip comes back once more from the same snapshot.
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    queueRowIds({ 2 }, "insertRowAbove");
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 4u);
    EXPECT_EQ(state->project().clips[2]->clipId, "c");

    // The engine hands out another id: nothing is restored.
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    // Under id 9 the step's references to row 2 would point at nothing, so the undo fails and the
    // editor keeps its two rows.
    queueRowIds({ 9 }, "insertRowAbove");
    EXPECT_EQ(failureOf(state->undoManager().undo()), "row_restore_identity_mismatch");
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 3 }));
}

TEST_F(EditorRowsTest, SelectionStepsFollowRowIds)
{
    settleRows({ testRow(1), testRow(2), testRow(3) });
    state->fields().selection.selectedRowIndex = 0;
    // The step stores row ids and hands the wanted one to this function, which looks up the
    // position at that moment. An empty value stands for no selection.
    const auto apply = [this](std::optional<std::int64_t> id) { return Access::applyRowSelectionUndoState(*state, id); };
    ASSERT_TRUE(finish(state->undoManager().execute(std::make_shared<RowSelectionUndoAction>(1, 3, apply))).succeeded());
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2);
    EXPECT_EQ(state->undoManager().undoDepth(), 1);

    // The order is reversed between doing and undoing. A step that had stored position 0 would now
    // select row 3.
    settleRows({ testRow(3), testRow(2), testRow(1) });
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2) << "row id 1, wherever it moved";

    // Row 3, which the redo is to select, is gone. This is reported as a failure and not passed
    // over.
    settleRows({ testRow(2) });
    EXPECT_EQ(failureOf(state->undoManager().redo()), "row_selection_undo_target_missing");
    ASSERT_TRUE(finish(Access::applyRowSelectionUndoState(*state, std::nullopt)).succeeded());
    EXPECT_EQ(state->fields().selection.selectedRowIndex, -1) << "none clears the selection";
}

// A clip moved while the deletion waits for the engine: the step brings back
// the clips that went with the row, and names their files, not those the row
// held when the deletion was asked for.
TEST_F(EditorRowsTest, AClipMovedWhileItsRowIsDeletedComesBackWithTheRowOnlyWhenItWent)
{
    struct Case
    {
        const char* name;
        std::int64_t fromRow;
        std::int64_t toRow;
        std::set<std::string> namedFiles;
        std::vector<std::string> clipsAfterUndo;   // clip id and row, in list order
    };
    const Case cases[] = {
        { "onto the row", 0, 1, { "moved.wav" }, { "moved@1" } },
        { "off the row", 1, 2, {}, { "moved@2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new editor, so that no clip or undo step of the case before is left
        // over.
        state.reset();
        state = makeState();
        settleRows({ testRow(1), testRow(2), testRow(3) });
        // The ids run from 1 in list order, so the row at a position has that position plus one as
        // its id.
        addClip(c.fromRow + 1, c.fromRow, 7, "moved", 0.0);
        Access::updateOverallDurationIfNeeded(*state, {}, {}, true);
        answers["removeRow"] = success(EncodableValue(true));
        held.insert("removeRow");
        const auto deleting = Access::deleteRowWithUndo(*state, 1);
        ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        held.clear();
        // The move runs while removeRow is unanswered, so what was on the row when the deletion
        // was asked for no longer holds. The step has to take its clips at the moment they go.
        ASSERT_TRUE(finish(Access::handleMoveClips(*state, { TimelineClipMoveRequest { 0, 0.0, c.toRow } })).succeeded());
        releaseHeld(success(EncodableValue(true)));
        ASSERT_TRUE(finish(deleting).succeeded());
        EXPECT_EQ(state->undoManager().restorableAudioFileNames(), c.namedFiles);

        queueRowIds({ 2 }, "insertRowAbove");
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(1.0));
        // The deletion finished after the move and so lies on top of the history. One undo reverts
        // it and leaves the move in place, which is why the second case expects the clip still on
        // row 2.
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());   // the deletion
        ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
        std::vector<std::string> clips;
        for (const auto& clip : state->project().clips)
            clips.push_back(clip->clipId + "@" + std::to_string(clip->rowIndex));
        EXPECT_EQ(clips, c.clipsAfterUndo);
    }
}

// A deletion read back from the saved history names the clips it takes as
// soon as they leave the project: a save while the deletion still waits for
// the engine keeps their files. The clip came onto the row after the history
// was saved, so the saved snapshot never held it.
TEST_F(EditorRowsTest, ADeletionReadBackFromTheSavedHistoryNamesTheClipsItTakesAtOnce)
{
    settleRows({ testRow(1), testRow(2), testRow(3) });
    answers["removeRow"] = success(EncodableValue(true));
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded());
    // The action is turned into its saved form and back, giving a second step that knows only what
    // the save held. The row had no clip at that time.
    const auto step = state->undo().actionFromPersistedCommand(*state->undoManager().lastAction()->toPersistedUndoCommand(), "restored");
    ASSERT_NE(step, nullptr);
    queueRowIds({ 2 }, "insertRowAbove");
    // The restored step is undone and redone directly, not through the undo manager, whose own
    // entry is still the original action.
    ASSERT_TRUE(finish(step->undo()).succeeded());
    ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
    addClip(2, 1, 7, "recorded", 0.0);
    // The last row is muted meanwhile: the deletion's recompute waits on its mute.
    state->project().rowStates[2].muted = true;
    held.insert("muteRow");
    const auto deleting = step->redo();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    held.clear();
    ASSERT_TRUE(state->project().clips.empty());
    // Asks the step anew at each call, and puts the names into a set so that their order does not
    // matter.
    const auto named = [&] {
        const auto names = step->restorableAudioFileNames();
        return std::set<std::string>(names.begin(), names.end());
    };
    EXPECT_EQ(named(), std::set<std::string> { "recorded.wav" }) << "named while the deletion still waits";
    releaseHeld();
    ASSERT_TRUE(finish(deleting).succeeded());
    EXPECT_EQ(named(), std::set<std::string> { "recorded.wav" });
}

// The only row's clips are unloaded before it is reset; one of them deleted
// by its own step during that wait comes back with that step only, once.
TEST_F(EditorRowsTest, AClipDeletedWhileTheOnlyRowIsResetComesBackOnce)
{
    settleRows({ testRow(1) });
    addClip(1, 0, 7, "kept", 0.0);
    addClip(1, 0, 8, "gone", 1.0);
    Access::updateOverallDurationIfNeeded(*state, {}, {}, true);
    // The standing answer of 1 is for the single clip deleted by its own step. The held call
    // carries both of the row's clips and is answered with 2 further down.
    answers["unloadClips"] = success(reply::wireInteger(1));   // the engine's count of clips unloaded
    held.insert("unloadClips");
    const auto deleting = Access::deleteRowWithUndo(*state, 0);
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    held.clear();
    // The clip leaves the project through its own undo step while the row's reset waits. The row's
    // step must then not claim it as well, or undoing both would bring it back twice.
    ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 1)).succeeded());
    releaseHeld(success(reply::wireInteger(2)));
    ASSERT_TRUE(finish(deleting).succeeded());
    ASSERT_TRUE(state->project().clips.empty());

    answers["loadClipDetailed"] = success(EncodableValue(0));
    answers["getTrackDuration"] = success(EncodableValue(1.0));
    // Undoes everything that was recorded. A failing undo ends the test through the ASSERT, so the
    // loop cannot go on without the depth falling.
    while (state->undoManager().undoDepth() > 0)
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    // A multiset keeps duplicates, so a clip restored by both steps would show up as a second
    // entry. The order in the list is left open.
    std::multiset<std::string> clips;
    for (const auto& clip : state->project().clips)
        clips.insert(clip->clipId);
    EXPECT_EQ(clips, (std::multiset<std::string> { "gone", "kept" }));
}

} // namespace
} // namespace tramelo
