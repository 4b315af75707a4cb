// The row header's commands on the fake engine: mix commits and the group
// bus, structure edits and their undo steps, the grouping pick, and the
// duplication with its clean-up when a copy fails halfway.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/duplicate_rows_action.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "embedding/async/cancellation_source.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/back_to_back_captures.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <tuple>

namespace tramelo
{
namespace
{

using testing::testRow;

using Access = AudioEditorScreenState2TestAccess;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// Runs the row header's commands on an editor state built from service doubles, against a fake
// engine whose answers a test scripts by method name. A test settles rows, runs a command's task
// to its end with `finish`, then compares the project model, the undo manager's steps and the
// engine calls recorded in `calls`. Replies can be held back through `held` and let go with
// `releaseHeld`, which is how overlapping edits are set up. Time moves when a test advances
// `scheduler`, so wheel bursts and delayed commits end where the test says. Table tests that need
// a fresh editor for a case call `TearDown` and `SetUp` themselves inside the loop.
class EditorRowCommandsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // The services read the fixture's flags through `this` each time they are asked, so a test
        // can flip `canChange` or `sharedEditor` after the state is built. The flags are set by
        // their member initializers and not by SetUp: a test that runs SetUp again in a loop keeps
        // whatever it set last.
        services.canMutateProject = [this] { return canChange; };
        services.isSharedEditor = [this] { return sharedEditor; };
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.timelineController = [this] { return &timelineController; };
        // The answer says whether the row may go: with `monitoring` set it completes with false,
        // and a deletion then fails with "row_delete_failed".
        services.disableMonitoringBeforeRemovingRow = [this](std::int64_t) {
            return async::Task<bool>::completed(! monitoring);
        };
        // The services are moved into the state here, so every override has to be in place above
        // this line.
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // Standing answers, under which the engine takes moves, removals and icon changes. A test
        // swaps one for `false` to play a refusing engine, or queues one-off replies that are used
        // ahead of it.
        answers["moveRowOrder"] = success(EncodableValue(true));
        answers["removeRow"] = success(EncodableValue(true));
        answers["setRowIcon"] = success(EncodableValue(true));
        answers["loadClipDetailed"] = success(EncodableValue(0));
    }

    void TearDown() override
    {
        // The state goes before the base fixture is torn down, since it was built on the base's
        // fake engine and its services point back into this fixture.
        state.reset();
        FakeEngineTest::TearDown();
    }

    EditorRowCommands& commands() { return state->rowCommands(); }
    ProjectModel& project() { return state->project(); }

    // The rows, with the groups their group ids name.
    void settleRows(std::vector<TimelineRow> rows)
    {
        // The groups are read from `rows` before the next line moves it away, so these two lines
        // cannot change places.
        Access::seedMissingTrackGroupsFromRows(*state, rows);
        // A failed ASSERT returns from this helper and not from the test that called it; the test
        // then goes on with rows that were not applied.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, std::move(rows), false, true)).succeeded());
    }

    // The rows made here have ids counted from 1, so the row at index i has id i + 1. The tests
    // lean on that offset: commands take indices, while the expected lists of `rowIds()` and the
    // engine's "rowId" arguments hold ids.
    void settleRows(std::int64_t count) { settleRows(testing::testRows(count)); }
    std::vector<std::int64_t> rowIds() const { return testing::rowIdsOf(state->project().rows); }

    // One entry of a "getRows" answer. It has an id and a name and nothing else, and the name
    // follows the same "Row N" pattern as the test rows, so rows rebuilt from the engine's list
    // keep the names they had.
    static EncodableValue engineRow(std::int64_t id)
    {
        return EncodableValue(EncodableMap { { EncodableValue("rowId"), reply::wireInteger(id) },
                                             { EncodableValue("name"), EncodableValue("Row " + std::to_string(id)) } });
    }

    // Queues one reply per id, used up in the order the engine is called. The order of `ids` must
    // therefore follow the order in which the code under test asks for rows. A negative id plays
    // an engine that refuses to make the row.
    void queueRowIds(const char* method, std::initializer_list<std::int64_t> ids)
    {
        for (const auto id : ids)
            queuedAnswers[method].push_back(success(reply::wireInteger(id)));
    }

    // Answers the row calls as an engine holding `engineRows` would: a move
    // or a removal that `accepts` takes changes it, and "getRows" lists it.
    void modelEngineRows(std::vector<std::int64_t>& engineRows, std::function<bool(const std::string& method)> accepts)
    {
        // This handler takes the place of the fixture's own, so it has to record calls itself and
        // pass every other method on to `answerFor`. `engineRows` is held by reference: the vector
        // must live as long as calls can arrive, and a test may overwrite it between steps.
        engineChannel().setMethodCallHandler([this, &engineRows, accepts = std::move(accepts)](
                                                 const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            // The call is recorded before it is answered, because `made` below reads the arguments
            // from the recorded entry.
            calls.push_back({ call.method(), call.arguments() });
            const auto& made = calls.back();
            if (call.method() == "moveRowOrder" || call.method() == "removeRow")
            {
                // Asked once for each move or removal and for nothing else, so a predicate that
                // counts its own calls counts the engine's requests.
                const bool taken = accepts(call.method());
                if (taken && call.method() == "moveRowOrder")
                {
                    // Without a "from" argument the -1 becomes a huge unsigned value and `at`
                    // throws, instead of some row being moved by accident.
                    const auto from = static_cast<std::size_t>(reply::integerOr(argumentOf(made, "from"), -1));
                    const auto id = engineRows.at(from);
                    engineRows.erase(engineRows.begin() + static_cast<std::ptrdiff_t>(from));
                    // "to" is the place after the row was taken out. With rows 1, 2, 3, a move
                    // from 0 to 2 erases row 1, leaving 2, 3, and inserts it at index 2, giving 2,
                    // 3, 1.
                    engineRows.insert(engineRows.begin() + reply::integerOr(argumentOf(made, "to"), -1), id);
                }
                else if (taken)
                    std::erase(engineRows, reply::integerOr(argumentOf(made, "rowId"), -1));
                // A refused call leaves the modelled list as it was and answers false, so
                // "getRows" afterwards still shows the order before the refusal.
                result->reply(success(EncodableValue(taken)));
            }
            else if (call.method() == "getRows")
            {
                // Built anew for each request, so a rebuild of the editor's rows sees the moves
                // and removals taken up to then. Inserts go through `answerFor` and do not reach
                // this list.
                EncodableList rows;
                for (const auto id : engineRows)
                    rows.push_back(engineRow(id));
                result->reply(success(EncodableValue(rows)));
            }
            else
                result->reply(answerFor(call.method()));
        });
    }

    // Gives the message a task failed with, or an empty string when it succeeded. Comparing with
    // "" is thus a check for success that prints the reason when it does not hold.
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

    // The newest step's description, or an empty string when nothing is recorded, so a test can
    // compare it without first checking for a step.
    std::string lastStep() const
    {
        const auto& action = state->undoManager().lastAction();
        return action != nullptr ? action->description() : "";
    }

    int depth() const { return state->undoManager().undoDepth(); }

    // The editor's description, as the screen hands it to its timeline.
    AudioCanvasTimeline describeTimeline()
    {
        // The description is a snapshot of the state at this moment. Tests build one before an
        // edit and another after it and hand both to the timeline's `update`, as a rebuild of the
        // screen would.
        auto description = buildAudioEditorTimelineDescription(
            *state, timelineChrome, EditorFrameLayout::compute({ 1440.0, 900.0 }), state->timelineCallbacks());
        // Points at the fixture's controller, the same one the state gets from its
        // `timelineController` service, so the timeline and the editor share it.
        description.controller = &timelineController;
        return description;
    }

    bool canChange = true;
    bool sharedEditor = false;
    bool monitoring = false;   // a row's input is monitored: its deletion is refused
    AudioCanvasTimelineController timelineController;
    EditorChromeFields timelineChrome;
    // Declared last, so it is destroyed first among these members, while the controller and flags
    // its services refer to still exist.
    std::unique_ptr<AudioEditorScreenState2> state;
};

// ---- Mix commits -----------------------------------------------------------

TEST_F(EditorRowCommandsTest, CommitsClampRecordOneStepAndUndoSendsTheOldValue)
{
    // The cases run one after another on the same row with no reset, so each `shown` builds on the
    // case before it. The second case expects gain 3.0, which is what the first one left.
    settleRows(2);
    struct Case
    {
        const char* what;
        bool pan;
        double from;
        double to;
        const char* command;   // none: nothing recorded or sent
        double shown;
    };
    // 3.5 is cut to the scale's end 3.0 and -1.0 to 0.0. The two skipped cases differ by 0.000004
    // and 0.000006, both under 0.00001. The gain one runs while the project holds 3.0, so what
    // counts as a change is the distance from `from` to `to`, not the distance to the value in the
    // project.
    const Case cases[] = {
        { "gain above the scale", false, 2.0, 3.5, R"({"type":"rowGain","row":1,"oldGain":2.0,"newGain":3.0})", 3.0 },
        { "gain within 0.00001", false, 1.0, 1.000004, nullptr, 3.0 },
        { "pan below the scale", true, 0.5, -1.0, R"({"type":"rowPan","row":1,"oldPan":0.5,"newPan":0.0})", 0.0 },
        { "pan within 0.00001", true, 0.3, 0.300006, nullptr, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = depth();
        calls.clear();
        // `from` is the value the gesture began with, handed in by the caller. It becomes the
        // step's old value, and so what undo sends back.
        const auto committing = c.pan ? commands().commitRowPanFromUi(1, c.from, c.to)
                                      : commands().commitRowGainFromUi(1, c.from, c.to);
        ASSERT_TRUE(finish(committing).succeeded());
        const auto& mix = project().rowStates[1];
        EXPECT_DOUBLE_EQ(c.pan ? mix.pan : mix.gain, c.shown);
        if (c.command == nullptr)
        {
            EXPECT_EQ(depth(), before);
            EXPECT_TRUE(calls.empty());
            continue;
        }
        EXPECT_EQ(depth(), before + 1);
        EXPECT_EQ(lastStep(), c.pan ? "Change track pan" : "Change track gain");
        // Compares the saved text itself, so a renamed key, another key order or an unclamped
        // value would show here. Saved histories are read back by these names.
        EXPECT_EQ(state->undoManager().lastAction()->toPersistedUndoCommand()->dump(), c.command);
        const auto sent = callsOf(c.pan ? "setRowPan" : "setRowGain");
        ASSERT_EQ(sent.size(), 1u);
        // The engine gets the clamped value, the same one the project shows.
        EXPECT_EQ(argumentOf(sent[0], c.pan ? "pan" : "gain"), EncodableValue(c.shown));
    }

    calls.clear();
    // Two steps were recorded, gain and then pan, so the first undo takes back the pan and the
    // second the gain. Each send carries the step's old value: 0.5 and 2.0.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(argumentOf(callsOf("setRowPan").at(0), "pan"), EncodableValue(0.5));
    EXPECT_EQ(argumentOf(callsOf("setRowGain").at(0), "gain"), EncodableValue(2.0));
    EXPECT_EQ(argumentOf(callsOf("setRowGain").at(0), "row"), EncodableValue(1));
    EXPECT_DOUBLE_EQ(project().rowStates[1].gain, 2.0);
    EXPECT_DOUBLE_EQ(project().rowStates[1].pan, 0.5);
}

// A header wheel burst records its step only 400 ms after its last notch; an
// undo or a history jump made inside that time takes the burst back with
// the steps it undoes, instead of undoing the step before the burst and
// recording the burst on top afterwards.
TEST_F(EditorRowCommandsTest, AnUndoInsideAHeaderWheelBurstTakesTheBurstBackFirst)
{
    struct Case
    {
        const char* name;
        bool jumpToTheStepBefore;
        double pan;
        int undoDepth, redoDepth;
    };
    // Two steps are in play: the pan commit from 0.5 to 0.25 and the open burst. An undo takes
    // back the burst alone, leaving pan 0.25 with one step on either side. Choosing the pan step
    // in the history undoes that step too, so pan is 0.5 again, with nothing left to undo and two
    // steps to redo.
    const Case cases[] = {
        { "undo", false, 0.25, 1, 1 },
        { "a jump to the step before the burst", true, 0.5, 0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh editor and history. Without this the depths expected below would
        // add up over the cases.
        TearDown();
        SetUp();
        settleRows(3);
        ASSERT_TRUE(finish(commands().commitRowPanFromUi(2, 0.5, 0.25)).succeeded());
        // Taken before the burst begins, so that it names the pan step and not the burst.
        const auto stepBefore = state->undoManager().undoHistoryNewestFirst().front();

        // The editor's description, as the screen hands it to its timeline.
        testing::CountingTimelineStateHost host;
        EditorChromeFields chrome;
        auto description = buildAudioEditorTimelineDescription(*state, chrome, EditorFrameLayout::compute({ 1440.0, 900.0 }),
                                                               state->timelineCallbacks());
        description.controller = &timelineController;
        AudioCanvasTimelineState timeline(host);
        timeline.initState(description);
        // A wheel delta of -50 raises the gain. No time passes between this and the undo below, so
        // the burst is still open and no step for it has been recorded by its timer.
        ASSERT_TRUE(timeline.mixGesture().applyWheelGain(2, -50.0, {}));
        ASSERT_TRUE(settle());

        auto& undoCommands = *state->objects().undoCommands;
        ASSERT_TRUE(finish(c.jumpToTheStepBefore ? undoCommands.selectUndoHistoryEntry(stepBefore) : undoCommands.performEditorUndo())
                        .succeeded());
        // Lets the burst's 400 ms run out after the undo. A timer that was still armed would
        // record the gain again here and change both depths.
        scheduler.advance(TimelineMixGesture::wheelBurstEnd);
        ASSERT_TRUE(settle());
        EXPECT_DOUBLE_EQ(project().rowStates[2].gain, 2.0) << "the burst was taken back";
        EXPECT_DOUBLE_EQ(project().rowStates[2].pan, c.pan);
        EXPECT_EQ(depth(), c.undoDepth);
        EXPECT_EQ(state->undoManager().redoDepth(), c.redoDepth);
        // In this list the step undone last stands at the front and the one undone first at the
        // back. After the jump it holds the pan step and then the gain step, which is why `back()`
        // has to be the burst in both cases.
        const auto redo = state->undoManager().redoHistoryNewestFirst();
        ASSERT_FALSE(redo.empty());
        EXPECT_EQ(redo.back().description, "Change track gain") << "the burst is recorded above the step before it";
        // The timeline is disposed while the state and the description it was given still exist.
        timeline.dispose();
    }
}

// A capture (a deletion of several rows) refuses steps from outside it. A
// gain or pan gesture ending meanwhile, by its release or a header wheel
// burst's timer, is recorded once the capture ends, instead of failing and
// leaving the engine playing what the project lacks; so it is when another
// capture begins as soon as the first has ended.
TEST_F(EditorRowCommandsTest, AMixGestureEndingDuringACaptureIsRecordedOnceTheCaptureEnds)
{
    struct Case
    {
        const char* name;
        bool wheel;
        bool pan;
        bool anotherCapture;
        int turnsBetween = 0; // the turns between the first capture's end and the second's start
    };
    const Case cases[] = {
        { "a gain release", false, false, false },
        { "a pan release", false, true, false },
        { "a header wheel burst", true, false, false },
        { "a gain release, captures back to back", false, false, true },
        { "a header wheel burst, captures back to back", true, false, true },
        { "a gain release, another capture begun a turn after it ends", false, false, true, 1 },
        { "a pan release, another capture begun a turn after it ends", false, true, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        settleRows(3);
        testing::CountingTimelineStateHost host;
        auto description = describeTimeline();
        AudioCanvasTimelineState timeline(host);
        timeline.initState(description);

        // Keeps the capture open: its body ends when the test completes this, so everything in
        // between happens during the capture.
        async::Completer<> bodyEnds;
        const auto capture = state->undoManager().captureActions([&] { return bodyEnds.task(); });
        // Empty for a wheel burst, which is recorded by its timer and gives the test no task to
        // wait for. Those cases are judged by the history alone.
        std::optional<async::Task<>> committing;
        if (c.wheel)
        {
            ASSERT_TRUE(timeline.mixGesture().applyWheelGain(2, -50.0, {}));
            // The burst's window ends inside the capture, so its step comes due at a time when the
            // manager takes none from outside.
            scheduler.advance(TimelineMixGesture::wheelBurstEnd);
        }
        else
        {
            committing = c.pan ? commands().commitRowPanFromUi(2, 0.5, 0.25) : commands().commitRowGainFromUi(2, 2.0, 2.5);
        }
        ASSERT_TRUE(settle());
        // Nothing is recorded yet, and a release that has a task is still waiting. A failed task
        // would count as done and be caught by the next check.
        EXPECT_EQ(depth(), 0);
        EXPECT_FALSE(committing.has_value() && committing->isDone());

        // The second capture is armed before the first one's body is completed. With no turns
        // between, it begins as soon as the first has ended, ahead of or alongside the waiting
        // gesture; with one turn, the gesture may already have woken when it finds the manager
        // capturing again.
        std::optional<async::Task<>> second;
        if (c.anotherCapture)
            second = c.turnsBetween == 0 ? testing::captureOnceEnded(capture, state->undoManager())
                                         : testing::capturesOnceEnded(capture, state->undoManager(), 1, c.turnsBetween);
        bodyEnds.complete();
        ASSERT_TRUE(finish(capture).succeeded());
        if (second)
            ASSERT_TRUE(finish(*second).succeeded());
        if (committing)
            ASSERT_TRUE(finish(*committing).succeeded());
        ASSERT_TRUE(settle());
        EXPECT_EQ(depth(), 1);
        EXPECT_EQ(lastStep(), c.pan ? "Change track pan" : "Change track gain");
        // The pan is known exactly, while the gain cases share a looser check: a release sets 2.5,
        // but a wheel burst's gain depends on how the delta is scaled.
        const auto& mix = project().rowStates[2];
        if (c.pan)
            EXPECT_DOUBLE_EQ(mix.pan, 0.25);
        else
            EXPECT_GT(mix.gain, 2.0);
        timeline.dispose();
    }
}

// A gain release waiting for a deletion of several rows lands on its own row
// wherever the deletion left it; a row the deletion took records nothing.
// Undone all the way, every row is back as it was.
TEST_F(EditorRowCommandsTest, AMixGestureEndingDuringARowDeletionLandsOnItsOwnRow)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> deleted;
        std::vector<std::int64_t> left;
        std::vector<double> gains;
        std::vector<std::string> steps; // newest first
    };
    // The gesture is on index 1, the row with id 2. Deleting indices 0 and 1 takes that row, so
    // its commit vanishes. Deleting 0 and 2 leaves ids 2 and 4, and the new gain must land on
    // index 0, where row 2 now stands; applied by its old index it would hit row 4.
    const Case cases[] = {
        { "its own row deleted", { 0, 1 }, { 3, 4 }, { 2.0, 2.0 }, { "Delete 2 rows" } },
        { "the rows around it deleted", { 0, 2 }, { 2, 4 }, { 2.5, 2.0 }, { "Change track gain", "Delete 2 rows" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        settleRows(4);
        for (auto& mix : project().rowStates)
            mix.gain = 2.0;
        // Holding the reply to the first removal stops the deletion halfway, with its capture open
        // and its rows still being worked on.
        held.insert("removeRow");
        const auto deleting = commands().deleteRows(c.deleted);
        ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        ASSERT_TRUE(state->undoManager().isCapturing());
        const auto committing = commands().commitRowGainFromUi(1, 2.0, 2.5);
        // The hold is lifted before the waiting reply is released, so the second removal is
        // answered at once and does not stop as well.
        held.clear();
        releaseHeld(success(EncodableValue(true)));
        ASSERT_TRUE(finish(deleting).succeeded());
        ASSERT_TRUE(finish(committing).succeeded());
        ASSERT_TRUE(settle());

        EXPECT_EQ(rowIds(), c.left);
        std::vector<double> gains;
        for (const auto& mix : project().rowStates)
            gains.push_back(mix.gain);
        EXPECT_EQ(gains, c.gains);
        std::vector<std::string> steps;
        for (const auto& record : state->undoManager().undoHistoryNewestFirst())
            steps.push_back(record.description);
        EXPECT_EQ(steps, c.steps);

        // The undo puts the rows back from the lowest up, since the deletion took the highest
        // first. The ids it gets are the deleted indices plus one, in that order.
        queueRowIds("insertRowAbove", { c.deleted[0] + 1, c.deleted[1] + 1 });
        // The step counts differ between the cases, so the history is simply emptied. In the
        // second case the gain step is undone first, on row 2 at its moved place, and the deletion
        // after it.
        while (state->undoManager().canUndo())
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4 }));
        gains.clear();
        for (const auto& mix : project().rowStates)
            gains.push_back(mix.gain);
        EXPECT_EQ(gains, (std::vector<double> { 2.0, 2.0, 2.0, 2.0 }));
    }
}

// A capture refuses steps from outside it. A volume lane let go during one
// (a deletion of several rows) is recorded once the capture has ended, on its
// own row wherever the capture left it; a row the capture took records
// nothing. Refused, the lane's new points were on screen until the next
// build and then gone, named by no step.
TEST_F(EditorRowCommandsTest, AVolumeLaneLetGoDuringACaptureIsRecordedOnItsOwnRowOnceTheCaptureEnds)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> deleted; // none: a capture that changes no row
        bool anotherCapture;
        std::vector<std::int64_t> left;
        std::vector<bool> drawnOn;
        std::vector<std::string> steps; // newest first
        int turnsBetween = 0; // the turns between the first capture's end and the second's start
    };
    // The lane belongs to index 1, id 2. With indices 0 and 2 deleted it is found at index 0 of
    // the remaining 2 and 4, hence true, false. With its own row deleted, no remaining row may
    // take over the points.
    const Case cases[] = {
        { "a capture that changes no row", {}, false, { 1, 2, 3, 4 }, { false, true, false, false }, { "Edit volume automation" } },
        { "captures back to back", {}, true, { 1, 2, 3, 4 }, { false, true, false, false }, { "Edit volume automation" } },
        { "another capture begun a turn after it ends", {}, true, { 1, 2, 3, 4 }, { false, true, false, false },
          { "Edit volume automation" }, 1 },
        { "the rows around it deleted", { 0, 2 }, false, { 2, 4 }, { true, false }, { "Edit volume automation", "Delete 2 rows" } },
        { "its own row deleted", { 0, 1 }, false, { 3, 4 }, { false, false }, { "Delete 2 rows" } },
    };
    const AutomationPoints drawn { { 0.0, 0.2 }, { 500.0, 0.9 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        settleRows(4);

        // The capture is opened in one of two ways. A case without deleted rows uses a capture
        // whose body the test ends; the others use a real deletion stopped at its first removal.
        // So just one of `capture` and `deleting` is set.
        async::Completer<> bodyEnds;
        std::optional<async::Task<std::vector<EditorUndoActionPtr>>> capture;
        std::optional<async::Task<>> deleting;
        if (c.deleted.empty())
            capture = state->undoManager().captureActions([&] { return bodyEnds.task(); });
        else
        {
            held.insert("removeRow");
            deleting = commands().deleteRows(c.deleted);
            ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        }
        ASSERT_TRUE(state->undoManager().isCapturing());
        // The empty list is what the lane held when the gesture began, the value an undo would
        // return to; `drawn` is what was let go.
        const auto committing = commands().commitRowVolumeAutomation(1, {}, drawn);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(committing.isDone()) << "the release waits for the capture";

        // `*capture` may be read here because the cases with a second capture are among those that
        // delete nothing, where it was set above.
        std::optional<async::Task<>> second;
        if (c.anotherCapture)
            second = c.turnsBetween == 0 ? testing::captureOnceEnded(*capture, state->undoManager())
                                         : testing::capturesOnceEnded(*capture, state->undoManager(), 1, c.turnsBetween);
        if (deleting)
        {
            held.clear();
            releaseHeld(success(EncodableValue(true)));
            ASSERT_TRUE(finish(*deleting).succeeded());
        }
        else
        {
            bodyEnds.complete();
            ASSERT_TRUE(finish(*capture).succeeded());
        }
        if (second)
            ASSERT_TRUE(finish(*second).succeeded());
        ASSERT_TRUE(finish(committing).succeeded());
        ASSERT_TRUE(settle());

        EXPECT_EQ(rowIds(), c.left);
        // Looks at every remaining row and not just the expected one, so points written to a
        // neighbour as well would fail the case.
        std::vector<bool> drawnOn;
        for (const auto& mix : project().rowStates)
            drawnOn.push_back(mix.volumeAutomation == drawn);
        EXPECT_EQ(drawnOn, c.drawnOn);
        std::vector<std::string> steps;
        for (const auto& record : state->undoManager().undoHistoryNewestFirst())
            steps.push_back(record.description);
        EXPECT_EQ(steps, c.steps);
    }
}

// The timeline reads the meter bus of the description it holds until the
// next one comes. A change of the row count makes the editor a new bus, and
// the description with it comes only after the rows' engine sends: until
// then the timeline's builds still read the bus it was handed.
TEST_F(EditorRowCommandsTest, TheShownMeterBusOutlivesARowCountChangeUntilTheNextDescription)
{
    settleRows(3);
    const auto shown = describeTimeline();
    ASSERT_NE(shown.meters, nullptr);
    settleRows(4);
    // The two buses have to be different objects: the state's has 4 rows while the description's
    // still has 3. A single bus resized in place would show 4 in both, and a timeline drawn for 3
    // rows would read meters that do not match it.
    EXPECT_EQ(state->meters().meters().rowCount(), 4);
    EXPECT_EQ(shown.meters->rowCount(), 3);
    EXPECT_EQ(shown.meters->rows().size(), 3u);
}

// A step held open when a deletion of several rows begins (a tempo wheel
// run, a header wheel burst) is older than the deletion: it is recorded below
// it, holding the rows from before it, and is no part of the deletion's step.
// Undone and redone, the remaining rows keep their plug-in lanes and gains.
// The same whether the held step's window ends during the deletion or after.
TEST_F(EditorRowCommandsTest, ATempoRunOpenWhenARowDeletionBeginsIsRecordedBeforeIt)
{
    struct Case
    {
        const char* name;
        bool wheelBurst;
        bool windowEndsFirst;
    };
    // Each kind of held step is tried with its window ending on either side of the deletion's end.
    // The expected history is the same all four times, so the order of the steps cannot hang on
    // the timer.
    const Case cases[] = {
        { "a tempo run whose window ends during the deletion", false, true },
        { "a tempo run, the deletion ending first", false, false },
        { "a header wheel burst whose window ends during the deletion", true, true },
        { "a header wheel burst, the deletion ending first", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        settleRows(4);
        // Each row gets a value of its own, so a lane that ends up on another row after the
        // deletion, the undo or the redo can be told apart.
        const double values[] = { 0.1, 0.2, 0.3, 0.4 };
        for (std::size_t i = 0; i < project().rowStates.size(); ++i)
        {
            AutomationTargetLane lane;
            lane.lane.targetId = "fx:0:cutoff";
            lane.lane.points = { { 250.0, values[i] } };
            project().rowStates[i].targetLanes.push_back(lane);
        }
        // Each row's lane values, then its gain.
        const auto rowValues = [this] {
            // One list per row, for example 0.3 and 2.0 for the third row before any edit: the
            // lane's point, then the gain. Comparing these lists checks values and row order
            // together.
            std::vector<std::vector<double>> shown;
            for (const auto& mix : project().rowStates)
            {
                auto& row = shown.emplace_back();
                for (const auto& lane : mix.targetLanes)
                    for (const auto& point : lane.lane.points)
                        row.push_back(point.value);
                row.push_back(mix.gain);
            }
            return shown;
        };
        testing::CountingTimelineStateHost host;
        auto description = describeTimeline();
        AudioCanvasTimelineState timeline(host);
        timeline.initState(description);

        // The burst is on index 3, a row that stays. Once the two rows above it are gone it is
        // index 1, and that is where its gain is looked for below.
        if (c.wheelBurst)
            ASSERT_TRUE(timeline.mixGesture().applyWheelGain(3, -50.0, {}));
        else
            state->tempo().setProjectTempoFromUi(100.0);
        // The tempo run is given twice its commit delay, so that advancing by `window` is sure to
        // pass the end of it.
        const auto window = c.wheelBurst ? TimelineMixGesture::wheelBurstEnd : EditorTempo::undoCommitDelay * 2;
        held.insert("removeRow");
        const auto deleting = commands().deleteRows({ 0, 1 });
        ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        if (c.windowEndsFirst)
        {
            scheduler.advance(window);
            ASSERT_TRUE(settle());
        }
        held.clear();
        releaseHeld(success(EncodableValue(true)));
        ASSERT_TRUE(finish(deleting).succeeded());
        // Advanced again even if the window has already ended. A run that was recorded when the
        // deletion began must not be recorded a second time now.
        scheduler.advance(window);
        ASSERT_TRUE(settle());
        std::vector<std::string> steps;
        for (const auto& record : state->undoManager().undoHistoryNewestFirst())
            steps.push_back(record.description);
        // Newest first: the deletion stands above the held step although, in the cases whose
        // window never ended, the held step's timer had not fired when the deletion began.
        EXPECT_EQ(steps, (std::vector<std::string> { "Delete 2 rows", c.wheelBurst ? "Change track gain" : "Change tempo settings" }));
        const auto remaining = rowValues();
        ASSERT_EQ(remaining.size(), 2u);
        EXPECT_EQ(remaining[0], (std::vector<double> { 0.3, 2.0 }));
        EXPECT_EQ(remaining[1][0], 0.4);
        // Compares two booleans: the last row's gain differs from 2.0 exactly when the case was a
        // wheel burst.
        EXPECT_EQ(remaining[1][1] != 2.0, c.wheelBurst) << "the burst's gain is on its own row: " << remaining[1][1];

        // The deletion took id 2 and then id 1, and its undo restores them in the opposite order,
        // each above a remaining row.
        queueRowIds("insertRowAbove", { 1, 2 });
        while (state->undoManager().canUndo())
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4 }));
        EXPECT_EQ(rowValues(), (std::vector<std::vector<double>> { { 0.1, 2.0 }, { 0.2, 2.0 }, { 0.3, 2.0 }, { 0.4, 2.0 } }));
        while (state->undoManager().canRedo())
            ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 3, 4 }));
        EXPECT_EQ(rowValues(), remaining) << "redone, the held step left the remaining rows be";
        // A new project plays at 120, so after redoing everything a tempo run shows its 100 again,
        // and a wheel burst has left the tempo alone.
        EXPECT_DOUBLE_EQ(project().tempo, c.wheelBurst ? 120.0 : 100.0);
        timeline.dispose();
    }
}

// A row whose gain has an automation lane with points records no gain step: the commit sends the
// engine the gesture's starting value and leaves the project's gain as it was. Pan has no such
// exception, so its commit goes through although a pan lane exists too.
TEST_F(EditorRowCommandsTest, AnAutomatedGainIsNotCommittedAsATrackGainButPanIs)
{
    settleRows(1);
    AutomationLaneSnapshot lane;
    lane.targetId = "mix:gain";
    lane.points = { { 0.0, 0.5 } };
    project().rowStates[0].targetLanes = { AutomationTargetLane { lane, false } };
    lane.targetId = "mix:pan";
    project().rowStates[0].targetLanes.push_back(AutomationTargetLane { lane, false });

    // A live move first, so that the engine is playing 2.5 and the commit has something to take
    // back.
    ASSERT_TRUE(finish(commands().setRowGainLive(0, 2.5)).succeeded());
    calls.clear();
    ASSERT_TRUE(finish(commands().commitRowGainFromUi(0, 2.0, 2.5)).succeeded());
    EXPECT_EQ(depth(), 0);
    // The value sent is `from`, 2.0, and not the released 2.5. Without this send the engine would
    // go on playing the live value while the project shows another.
    EXPECT_EQ(argumentOf(callsOf("setRowGain").at(0), "gain"), EncodableValue(2.0)) << "the live moves taken back";
    EXPECT_DOUBLE_EQ(project().rowStates[0].gain, 2.0);

    ASSERT_TRUE(finish(commands().commitRowPanFromUi(0, 0.5, 0.7)).succeeded());
    EXPECT_EQ(lastStep(), "Change track pan") << "pan automation is never shifted";
}

// The first row of a group is its lead, and the lead's fader and pan control the group's bus
// instead of the row. Here that is index 0, with rows 1 and 2 in group "g"; index 2 is in no group
// and serves as the contrast at the end.
TEST_F(EditorRowCommandsTest, AGroupLeadsFaderAndPanMoveTheGroupBus)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    ASSERT_EQ(project().trackGroups.size(), 1u);
    // Expects exactly one bus send since `calls` was last cleared. It returns an empty call when
    // there was none, so a failure is reported by the checks that follow and does not crash the
    // test.
    const auto busCall = [this] {
        const auto sent = callsOf("setTrackGroupMixState");
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? Call {} : sent.back();
    };

    calls.clear();
    ASSERT_TRUE(finish(commands().setRowGainLive(0, 2.6)).succeeded());
    EXPECT_DOUBLE_EQ(project().trackGroups[0].gain, 2.6) << "the live fader moves the group's value";
    EXPECT_EQ(argumentOf(busCall(), "gain"), EncodableValue(2.6));

    calls.clear();
    ASSERT_TRUE(finish(commands().commitRowGainFromUi(0, 2.0, 2.5)).succeeded());
    EXPECT_EQ(lastStep(), "Change track gain");
    // A bus send carries the group's whole mix state, so a gain change also sends the pan the
    // group has, still 0.5 here.
    auto sent = busCall();
    EXPECT_EQ(argumentOf(sent, "groupId"), EncodableValue(project().trackGroups[0].id));
    EXPECT_EQ(argumentOf(sent, "gain"), EncodableValue(2.5));
    EXPECT_EQ(argumentOf(sent, "pan"), EncodableValue(0.5));
    EXPECT_TRUE(callsOf("setRowGain").empty()) << "the row's own gain stays";
    EXPECT_DOUBLE_EQ(project().trackGroups[0].gain, 2.5);
    EXPECT_DOUBLE_EQ(project().rowStates[0].gain, 2.0) << "the lead row's own gain, saved and reloaded as its own, stays";

    calls.clear();
    ASSERT_TRUE(finish(commands().commitRowPanFromUi(0, 0.5, 0.25)).succeeded());
    EXPECT_EQ(argumentOf(busCall(), "pan"), EncodableValue(0.25));
    EXPECT_TRUE(callsOf("setRowPan").empty());

    calls.clear();
    // The pan step is undone first and the gain step second. `back()` below is the second send, in
    // which both values are the old ones again.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    sent = callsOf("setTrackGroupMixState").back();
    EXPECT_EQ(argumentOf(sent, "gain"), EncodableValue(2.0));
    EXPECT_EQ(argumentOf(sent, "pan"), EncodableValue(0.5));
    EXPECT_DOUBLE_EQ(project().trackGroups[0].gain, 2.0);
    EXPECT_DOUBLE_EQ(project().rowStates[0].gain, 2.0);

    // A row that leads nothing sends its own clamped gain and keeps its shown value while the fader moves.
    calls.clear();
    // 4.0 is sent as 3.0, the scale's end. The project's gain stays at 2.0 until a commit, unlike
    // a lead's live move above, which changed the group's value at once.
    ASSERT_TRUE(finish(commands().setRowGainLive(2, 4.0)).succeeded());
    EXPECT_EQ(argumentOf(callsOf("setRowGain").at(0), "gain"), EncodableValue(3.0));
    EXPECT_DOUBLE_EQ(project().rowStates[2].gain, 2.0);
}

// A lead row's fader or pan step read back from the saved history, as after
// reopening the project, moves the group's bus as it did when it was made;
// one saved without a group moves the row.
TEST_F(EditorRowCommandsTest, AGroupBusStepReadBackFromTheSavedHistoryMovesTheBusAgain)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    // The lead row gets values of its own, 1.2 and 0.3, that differ from the bus's 2.0 and 0.5. If
    // a step mixed up the row and the bus, one of the two would visibly move.
    project().rowStates[0].gain = 1.2;
    project().rowStates[0].pan = 0.3;
    for (const bool pan : { false, true })
    {
        SCOPED_TRACE(pan ? "pan" : "gain");
        const char* key = pan ? "pan" : "gain";
        const auto groupValue = [&] { return pan ? project().trackGroups[0].pan : project().trackGroups[0].gain; };
        const auto rowValue = [&] { return pan ? project().rowStates[0].pan : project().rowStates[0].gain; };
        const double from = pan ? 0.5 : 2.0;
        const double to = pan ? 0.8 : 2.5;
        const double own = rowValue();
        ASSERT_TRUE(finish(pan ? commands().commitRowPanFromUi(0, from, to) : commands().commitRowGainFromUi(0, from, to))
                        .succeeded());
        ASSERT_DOUBLE_EQ(groupValue(), to);
        // Taken from the step as it would be saved, so the restored step knows nothing but what
        // the saved command holds.
        const auto saved = state->undoManager().lastAction()->toPersistedUndoCommand();
        ASSERT_TRUE(saved.has_value());
        // The restored step is run directly and not through the undo manager, so the history stays
        // as the commit left it.
        const auto step = state->undo().actionFromPersistedCommand(*saved, "restored");
        ASSERT_NE(step, nullptr);

        calls.clear();
        ASSERT_TRUE(finish(step->undo()).succeeded());
        EXPECT_DOUBLE_EQ(groupValue(), from);
        ASSERT_FALSE(callsOf("setTrackGroupMixState").empty());
        EXPECT_EQ(argumentOf(callsOf("setTrackGroupMixState").back(), key), EncodableValue(from));
        // An undo that reached the row as well would send its own gain or pan too, and the engine
        // would then apply the change both on the row and on the bus.
        EXPECT_TRUE(callsOf(pan ? "setRowPan" : "setRowGain").empty()) << "the row's own value is not the bus's";
        EXPECT_DOUBLE_EQ(rowValue(), own);
        ASSERT_TRUE(finish(step->redo()).succeeded());
        EXPECT_DOUBLE_EQ(groupValue(), to);

        // Without its "groupId" the same command is a plain row step. Its undo sets the row to the
        // saved old value, 2.0 for gain, even though the row held 1.2, and the group keeps 2.5.
        auto withoutGroup = *saved;
        withoutGroup.erase("groupId");
        const auto rowStep = state->undo().actionFromPersistedCommand(withoutGroup, "restored");
        ASSERT_NE(rowStep, nullptr);
        calls.clear();
        ASSERT_TRUE(finish(rowStep->undo()).succeeded());
        EXPECT_DOUBLE_EQ(rowValue(), from) << "a step saved without its group is the row's";
        EXPECT_DOUBLE_EQ(groupValue(), to);
        ASSERT_TRUE(finish(rowStep->redo()).succeeded());
    }
}

// A saved history may come from an imported or edited copy: a gain or pan
// step read back with values off the scale moves the row or the master to
// the scale's end, as the engine plays it and as a step made here holds it,
// never to a value the editor alone shows and saves.
TEST_F(EditorRowCommandsTest, AMixStepReadBackWithValuesOffTheScaleKeepsToTheScale)
{
    settleRows(2);
    struct Case
    {
        const char* command;
        const char* method;
        const char* key;
        double undone;
        double redone;
        std::function<double()> shown;
    };
    // Undo uses the old value and redo the new one, each cut to its scale: gain -4 to 0 and 50 to
    // 3, pan -2 to 0 and 7 to 1, master gain 1e300 to 3 and -1 to 0, master pan 9.5 to 1 and -0.5
    // to 0.
    const Case cases[] = {
        { R"({"type":"rowGain","row":1,"oldGain":-4.0,"newGain":50.0})", "setRowGain", "gain", 0.0, 3.0,
          [this] { return project().rowStates[1].gain; } },
        { R"({"type":"rowPan","row":1,"oldPan":-2.0,"newPan":7.0})", "setRowPan", "pan", 0.0, 1.0,
          [this] { return project().rowStates[1].pan; } },
        { R"({"type":"masterGain","oldGain":1e300,"newGain":-1.0})", "setMasterGain", "gain", 3.0, 0.0,
          [this] { return project().masterGain; } },
        { R"({"type":"masterPan","oldPan":9.5,"newPan":-0.5})", "setMasterPan", "pan", 1.0, 0.0,
          [this] { return project().masterPan; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        const auto step = state->undo().actionFromPersistedCommand(Json::parse(c.command), "restored");
        ASSERT_NE(step, nullptr);
        // Undo and redo run on the same step object, so both of its values are checked for the
        // clamp, in the project and in the one call sent to the engine.
        for (const bool undoing : { true, false })
        {
            calls.clear();
            ASSERT_TRUE(finish(undoing ? step->undo() : step->redo()).succeeded());
            const auto expected = undoing ? c.undone : c.redone;
            EXPECT_DOUBLE_EQ(c.shown(), expected);
            ASSERT_EQ(callsOf(c.method).size(), 1u);
            EXPECT_EQ(argumentOf(callsOf(c.method)[0], c.key), EncodableValue(expected));
        }
        // Writing the step, reading it and writing it again gives the same command, so a history
        // saved and reopened many times does not drift.
        const auto written = step->toPersistedUndoCommand();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(state->undo().actionFromPersistedCommand(*written, "restored")->toPersistedUndoCommand(), written);
    }
}

// A group id that names no group changes nothing in the project. A send for it still goes out with
// defaults in place of the group's values: pan 0.5, not muted, not soloed, and the asked gain of
// 9.0 cut to 3.0.
TEST_F(EditorRowCommandsTest, AMissingGroupStandsInWithItsDefaults)
{
    settleRows({ testRow(1, "g"), testRow(2, "g") });
    // A copy, so that the comparison below sees the groups from before the call and not the live
    // list.
    const auto groups = project().trackGroups;
    commands().applyTrackGroupGainState("gone", 1.0);
    EXPECT_EQ(project().trackGroups, groups);

    calls.clear();
    ASSERT_TRUE(finish(Access::setTrackGroupGainNative(*state, "gone", 9.0)).succeeded());
    const auto sent = callsOf("setTrackGroupMixState").at(0);
    EXPECT_EQ(argumentOf(sent, "groupId"), EncodableValue("gone"));
    EXPECT_EQ(argumentOf(sent, "gain"), EncodableValue(3.0));
    EXPECT_EQ(argumentOf(sent, "pan"), EncodableValue(0.5));
    EXPECT_EQ(argumentOf(sent, "muted"), EncodableValue(false));
    EXPECT_EQ(argumentOf(sent, "soloed"), EncodableValue(false));
}

// In a listening session the mute and solo keys change the listener's own flags, which are kept
// beside the project. The project's flags stay as they were and no undo step is recorded.
TEST_F(EditorRowCommandsTest, InAListeningSessionTheShortcutsToggleWhatTheListenerHears)
{
    settleRows({ testRow(1, "g"), testRow(2, "g") });
    project().rowStates[0].muted = true;
    // A local policy with its workspace writes taken away stands for a participant who may listen
    // but not edit.
    auto viewer = DawProjectAccessPolicy::local();
    viewer->restrictWorkspaceWrites();
    state->bindAccessPolicy(std::move(viewer));
    auto& access = state->fields().access;
    // The listener's entries are keyed by row id and group id, while the selection below is an
    // index: index 0 is the row with id 1. The entry set here overrides the project's muted flag,
    // so the first toggle goes from unmuted to muted.
    access.listeningMutedByRowId[1] = false;
    access.listeningSoloedByGroupId["g"] = true;
    state->fields().selection.selectedRowIndex = 0;

    ASSERT_TRUE(finish(commands().toggleSelectedRowMuteFromShortcut()).succeeded());
    EXPECT_TRUE(access.listeningMutedByRowId.at(1)) << "it heard the row unmuted";
    EXPECT_TRUE(project().rowStates[0].muted) << "the project's flag is not the listener's";
    ASSERT_TRUE(finish(commands().toggleSelectedRowSoloFromShortcut()).succeeded());
    EXPECT_TRUE(access.listeningSoloedByRowId.at(1));
    EXPECT_FALSE(project().rowStates[0].soloed);
    EXPECT_EQ(depth(), 0);

    // The project's groups with the listener's flags laid over them. The group's solo was already
    // on before the shortcut ran, so a toggle that flipped the group's own flag would have turned
    // it off here.
    const auto heard = commands().listeningTrackGroups();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].muted) << "the lead row's mute went to the listener's group";
    EXPECT_TRUE(heard[0].soloed);
    EXPECT_FALSE(project().trackGroups[0].muted);
}

// Every send of a group's bus carries the mute and solo its buttons show: a
// shared editor listening to the compatibility audio hears its own solo
// through a gain or pan change and the groups sent again; out of listening
// mode a listening entry left from before is no longer heard.
TEST_F(EditorRowCommandsTest, EverySendOfAGroupsBusCarriesTheFlagsItsButtonsShow)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    state->bindAccessPolicy(DawProjectAccessPolicy::local());
    sharedEditor = true;
    // Both listening entries stay set through the whole test. While `listening` is true they must
    // be sent, and while it is false the project's own flags, both off, must be.
    state->fields().access.listeningSoloedByGroupId["g"] = true;
    state->fields().access.listeningMutedByGroupId["g"] = true;
    const std::vector<std::pair<const char*, std::function<async::Task<>()>>> sends {
        { "gain", [this] { return Access::setTrackGroupGainNative(*state, "g", 1.5); } },
        { "pan", [this] { return Access::setTrackGroupPanNative(*state, "g", 0.25); } },
        { "mute and solo", [this] { return Access::setTrackGroupMuteSoloNative(*state, "g"); } },
        { "groups again", [this] {
             // Bringing the third row into "g" changes the groups, which makes the editor send
             // them to the engine again.
             auto rows = project().rows;
             rows[2].groupId = "g";
             return Access::applyRowsToEditorState(*state, std::move(rows), false, true);
         } },
    };
    for (const bool listening : { true, false })
        for (const auto& [name, send] : sends)
        {
            SCOPED_TRACE(std::string(name) + (listening ? " while listening" : " while editing"));
            state->usingCompatibilityAudio = listening;
            ASSERT_EQ(Access::usesSessionListening(*state), listening);
            // An earlier pass of this send has already put the third row into the group. Taking it
            // out again first makes joining a change once more, so that there is something to
            // send.
            if (std::string_view(name) == "groups again")
                settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
            calls.clear();
            ASSERT_TRUE(finish(send()).succeeded());
            // Each send's mute and solo, in that order.
            std::vector<EncodableValue> flags;
            // The flags reach the engine in two forms: a bus's mix state, or a whole list of
            // groups. Both are gathered into one list, and the comparison below expects just two
            // values, so a send that reported the bus twice would fail too.
            for (const auto& call : callsOf("setTrackGroupMixState"))
                flags.insert(flags.end(), { argumentOf(call, "muted"), argumentOf(call, "soloed") });
            // `sent` is kept in the scope of the `if` because `groups` points into it.
            for (const auto& call : callsOf("configureTrackGroups"))
                if (const auto sent = argumentOf(call, "groups"); const auto* groups = sent.getIf<EncodableList>())
                    for (const auto& group : *groups)
                    {
                        const auto fields = reply::stringKeyedMap(group);
                        flags.insert(flags.end(), { reply::entry(fields, "muted"), reply::entry(fields, "soloed") });
                    }
            EXPECT_EQ(flags, (std::vector<EncodableValue> { EncodableValue(listening), EncodableValue(listening) }));
            EXPECT_FALSE(project().trackGroups.at(0).soloed) << "the project's flag is not the listener's";
            EXPECT_FALSE(project().trackGroups.at(0).muted);
        }
}

// The M and S keys on a group's lead row toggle the group as its header does:
// the group's bus never has a flag its header does not show, and one undo
// takes back the lead's step, which carries the bus's flag.
TEST_F(EditorRowCommandsTest, TheShortcutsOnALeadRowToggleItsWholeGroup)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3, "g"), testRow(4) });
    for (const bool solo : { false, true })
    {
        SCOPED_TRACE(solo ? "solo" : "mute");
        const auto toggle = [&] {
            return solo ? commands().toggleSelectedRowSoloFromShortcut() : commands().toggleSelectedRowMuteFromShortcut();
        };
        // Five values: the four rows', then the group's. The fourth row is in no group, so it has
        // to stay false whenever the lead is toggled.
        const auto flags = [&] {
            std::vector<bool> set;
            for (const auto& row : project().rowStates)
                set.push_back(solo ? row.soloed : row.muted);
            set.push_back(solo ? project().trackGroups.at(0).soloed : project().trackGroups.at(0).muted);
            return set;   // the rows', then the group's
        };
        // Looks at the latest bus send. `calls` is not cleared in between, so once a send carried
        // true, this gives false only after a later send carried false.
        const auto bus = [&] {
            const auto sent = callsOf("setTrackGroupMixState");
            return ! sent.empty() && argumentOf(sent.back(), solo ? "soloed" : "muted") == EncodableValue(true);
        };
        state->fields().selection.selectedRowIndex = 0;

        ASSERT_TRUE(finish(toggle()).succeeded());
        EXPECT_EQ(flags(), (std::vector<bool> { true, true, true, false, true }));
        EXPECT_TRUE(bus());
        // Mute and solo each take three steps for the three rows of the group. The lead's is
        // recorded last and carries the bus's flag, so a single undo clears the lead and the bus
        // together and leaves the other two rows set.
        EXPECT_EQ(depth(), 3) << "one step per row";
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(flags(), (std::vector<bool> { false, true, true, false, false })) << "the lead's step came last";
        EXPECT_FALSE(bus());

        // Starts from a mixed state, lead off and the others on. The toggle turns the whole group
        // on instead of flipping row by row, which would have left rows 2 and 3 off.
        ASSERT_TRUE(finish(toggle()).succeeded());
        EXPECT_EQ(flags(), (std::vector<bool> { true, true, true, false, true }));
        ASSERT_TRUE(finish(toggle()).succeeded());
        EXPECT_EQ(flags(), (std::vector<bool> { false, false, false, false, false })) << "all had it: all lose it";
        EXPECT_FALSE(bus());

        // Any other row toggles alone.
        state->fields().selection.selectedRowIndex = 3;
        ASSERT_TRUE(finish(toggle()).succeeded());
        EXPECT_EQ(flags(), (std::vector<bool> { false, false, false, true, false }));
        // The solo pass expects a depth of 3 again, so the steps of the mute pass are dropped.
        state->undoManager().clear();
    }
}

// The name shown for a row comes from its group if the row leads one with a name that is not
// blank, trimmed, so " Drums " gives "Drums". Otherwise it is the row's own name, and for a blank
// one "Track" with its place counted from 1: index 2 gives "Track 3".
TEST_F(EditorRowCommandsTest, TheMixerNamesAGroupLeadAfterItsGroup)
{
    auto unnamed = testRow(3);
    unnamed.name = " ";
    settleRows({ testRow(1, "g"), testRow(2, "g"), unnamed, testRow(4, "h"), testRow(5, "h") });
    project().trackGroups[0].name = " Drums ";
    project().trackGroups[1].name = "  ";
    EXPECT_EQ(commands().mixerDisplayNameForRow(0), "Drums");
    EXPECT_EQ(commands().mixerDisplayNameForRow(1), "Row 2") << "not the lead";
    EXPECT_EQ(commands().mixerDisplayNameForRow(2), "Track 3");
    EXPECT_EQ(commands().mixerDisplayNameForRow(3), "Row 4") << "a blank group name";
}

// ---- Structure -------------------------------------------------------------

TEST_F(EditorRowCommandsTest, AnAddedRowBecomesTheSelectedRow)
{
    settleRows(2);
    // The engine decides the new row's id, 11 here, while the selection is kept as an index, 2.
    queueRowIds("addRow", { 11 });
    ASSERT_TRUE(finish(commands().addRow()).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 11 }));
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2);
    EXPECT_EQ(lastStep(), "Add row");
}

// Whatever row the editor selects after a row edit, the timeline's header caret
// and row selection name the same row, or the Track tab and the caret disagree.
TEST_F(EditorRowCommandsTest, TheTimelinesRowSelectionFollowsTheRowTheEditorSelects)
{
    struct Case
    {
        const char* what;
        std::int64_t picked;      // the row the user selected in the timeline first
        const char* engineMethod; // the engine call that answers a new row id, or null
        std::function<async::Task<>()> edit;
        // Left at -1 for edits where it is enough that the editor and the timeline agree. The two
        // moves also fix where the selection goes, as it has to stay on the moved row: from 1 to
        // 3, and from 2 to 1.
        std::int64_t movedTo = -1; // where a moved selected row lands, selected still
    };
    const Case cases[] = {
        { "add a row", 1, "addRow", [this] { return commands().addRow(); } },
        { "insert above the selected row", 1, "insertRowAbove", [this] { return commands().insertRowAbove(1); } },
        { "insert below the selected row", 1, "insertRowBelow", [this] { return commands().insertRowBelow(1); } },
        { "duplicate the selected row", 1, "insertRowBelow", [this] { return commands().duplicateRows({ 1 }); } },
        { "group the selected row with the first", 2, nullptr,
          [this] { return Access::createRowGroup(*state, { 0, 2 }); } },
        { "delete the selected row", 1, nullptr, [this] { return commands().deleteRows({ 1 }); } },
        { "move the selected row down", 1, nullptr, [this] { return commands().moveRow(1, 3); }, 3 },
        { "move the selected row up with another", 2, nullptr, [this] { return commands().moveRows({ 1, 2 }, -1); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        settleRows(4);
        testing::CountingTimelineStateHost host;
        auto before = describeTimeline();
        AudioCanvasTimelineState timeline(host);
        timeline.initState(before);
        // Picked through the timeline, so that the selection reaches the editor by its callbacks.
        // The check after it makes sure that link works before the edit relies on it.
        timeline.selectSingleRow(c.picked);
        ASSERT_EQ(state->fields().selection.selectedRowIndex, c.picked);
        if (c.engineMethod != nullptr)
            queueRowIds(c.engineMethod, { 11 });

        ASSERT_TRUE(finish(c.edit()).succeeded());
        // The edit changes the editor alone; the timeline learns of the new selection when it is
        // updated with the next description.
        auto after = describeTimeline();
        timeline.update(before, after);

        const auto selected = state->fields().selection.selectedRowIndex;
        if (c.movedTo >= 0)
            EXPECT_EQ(selected, c.movedTo);
        EXPECT_EQ(timeline.rowUi().focusedRow, selected);
        EXPECT_EQ(timeline.rowUi().selectedRows, (std::set<std::int64_t> { selected }));
        timeline.dispose();
    }
}

// The editor's row reaches a timeline built after it (a loaded project), and a
// pointer selection of several rows keeps them when the editor rebuilds after
// taking its focused row.
TEST_F(EditorRowCommandsTest, ANewTimelineStartsOnTheEditorsRowAndAPointerSelectionKeepsItsRows)
{
    settleRows(5);
    // Set before the timeline exists, so no change of selection tells it: it has to read the row
    // from its first description.
    state->fields().selection.selectedRowIndex = 3;
    testing::CountingTimelineStateHost host;
    auto first = describeTimeline();
    AudioCanvasTimelineState timeline(host);
    timeline.initState(first);
    EXPECT_EQ(timeline.rowUi().focusedRow, 3);
    EXPECT_EQ(timeline.rowUi().selectedRows, (std::set<std::int64_t> { 3 }));

    // Index 0, then a range to 2, then 4 added: the rows are 0, 1, 2 and 4 with the focus on 4.
    // The editor holds a single row, so it takes 4. The update must see that this is the row the
    // timeline already focuses; otherwise it would shrink the selection to row 4 alone.
    timeline.selectSingleRow(0);
    timeline.applyRowRangeSelection(2);
    timeline.toggleRowInSelection(4);
    ASSERT_EQ(state->fields().selection.selectedRowIndex, 4);
    auto second = describeTimeline();
    timeline.update(first, second);
    EXPECT_EQ(timeline.rowUi().focusedRow, 4);
    EXPECT_EQ(timeline.rowUi().selectedRows, (std::set<std::int64_t> { 0, 1, 2, 4 }));
    timeline.dispose();
}

// A capture's row: not an undo step, named and selected, -1 when none was added.
TEST_F(EditorRowCommandsTest, ACaptureTargetRowIsNamedAndSelectedWhereverItGoes)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::optional<std::int64_t> afterRow;
        bool refused;
        std::int64_t index;
        std::vector<std::int64_t> ids;
        std::string named;
    };
    // The name is trimmed and a blank one becomes "Capture". Without a row to go below, or with
    // index 7 when there are three rows, the new row is appended at index 3. A refused row gives
    // -1 and leaves the rows as they were.
    const Case cases[] = {
        { "appended", "  Mix Capture ", std::nullopt, false, 3, { 1, 2, 3, 11 }, "Mix Capture" },
        { "a blank name", "   ", std::nullopt, false, 3, { 1, 2, 3, 11 }, "Capture" },
        { "below a row", "Take", 0, false, 1, { 1, 11, 2, 3 }, "Take" },
        { "below no row", "Take", 7, false, 3, { 1, 2, 3, 11 }, "Take" },
        { "refused by the engine", "Take", std::nullopt, true, -1, { 1, 2, 3 }, "" },
    };
    answers["renameRow"] = success(EncodableValue(true));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        settleRows(3);
        state->fields().selection.selectedRowIndex = 0;
        // Drops a reply that an earlier case may have left unused, which this case would otherwise
        // take as its own.
        queuedAnswers.clear();
        // The comparison holds just for the case that names index 0. An empty optional and 7 both
        // differ from 0, so those cases queue their id for "addRow", the call used for appending.
        queueRowIds(c.afterRow == 0 ? "insertRowBelow" : "addRow", { c.refused ? -1 : 11 });
        const auto undoSteps = state->undoManager().undoDepth();

        EXPECT_EQ(finish(commands().createCaptureTargetRow(c.name, c.afterRow)).value(), c.index);
        EXPECT_EQ(rowIds(), c.ids);
        EXPECT_EQ(state->undoManager().undoDepth(), undoSteps) << "no undo step";
        if (c.index < 0)
            continue;
        EXPECT_EQ(project().rows[static_cast<std::size_t>(c.index)].name, c.named);
        EXPECT_EQ(state->fields().selection.selectedRowIndex, c.index);
    }
}

// A capture's row asked for while other row work still adds one (the display
// row under a last row's automation clips) is the row the capture made: the
// other keeps its name and the selection goes to the capture's.
TEST_F(EditorRowCommandsTest, ACaptureTargetRowBehindAnotherAddIsTheRowItMade)
{
    answers["renameRow"] = success(EncodableValue(true));
    settleRows(3);
    // The first add is stopped at the engine, so the capture's row is asked for while the rows'
    // queue is busy.
    held.insert("addRow");
    const auto other = Access::addRow(*state);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    const auto creating = commands().createCaptureTargetRow("Take");
    ASSERT_TRUE(settle());
    held.clear();
    // Queued before the held reply is released, because the second add goes to the engine as soon
    // as the first is through. The first add then gets id 10 and the capture's gets 11.
    queueRowIds("addRow", { 11 });
    releaseHeld(success(reply::wireInteger(10)));
    ASSERT_TRUE(finish(other).succeeded());
    // Index 4, although the row count was 3 when it was asked for. An index worked out at that
    // time would be 3, which is the other add's row.
    EXPECT_EQ(finish(creating).value(), 4);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 10, 11 }));
    EXPECT_NE(project().rows[3].name, "Take");
    EXPECT_EQ(project().rows[4].name, "Take");
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 4);
}

// An undo asked for while a row edit still waits for the engine waits for
// the edit's step and takes that back, instead of queueing its row work
// behind the edit, which waited for the undo to record its step: both hung,
// and every later row edit with them.
TEST_F(EditorRowCommandsTest, AnUndoDuringARowEditWaitingForTheEngineTakesThatEditBack)
{
    settleRows(3);
    // Gives the history an older step. An undo that did not wait for the running edit would take
    // back this one, removing row 100 instead of 101.
    queueRowIds("addRow", { 100 });
    ASSERT_TRUE(finish(Access::addRowWithUndo(*state)).succeeded());
    ASSERT_EQ(depth(), 1);

    held.insert("addRow");
    const auto adding = Access::addRowWithUndo(*state);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    // Asked for while the second add has no reply yet and so no step.
    const auto undoing = state->undoManager().undo();
    ASSERT_TRUE(settle());
    held.clear();
    // The undo reads the rows back from the engine, so the list has to be the one after the
    // removal, without row 101. It is set before the reply is released, since the undo runs on
    // right after the add.
    answers["getRows"] = success(EncodableValue(EncodableList { engineRow(1), engineRow(2), engineRow(3), engineRow(100) }));
    releaseHeld(success(reply::wireInteger(101)));
    ASSERT_TRUE(finish(adding).succeeded()) << failureOf(adding);
    ASSERT_TRUE(finish(undoing).succeeded()) << failureOf(undoing);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 100 }));
    const auto removed = callsOf("removeRow");
    // One removal, and it names 101: the edit was finished, recorded and then undone, and the
    // older step is still there to undo.
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(argumentOf(removed.front(), "rowId"), EncodableValue(reply::wireInteger(101)));
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(state->undoManager().redoDepth(), 1);

    // The rows' queue goes on.
    queueRowIds("addRow", { 102 });
    ASSERT_TRUE(finish(Access::addRowWithUndo(*state)).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 100, 102 }));
}

// Rows move as a block by the same distance. A move that would push any of them past an end does
// nothing at all, so the block is never squeezed together, and a move that changes no place makes
// no engine call and no step.
TEST_F(EditorRowCommandsTest, ABlockMovesWithItsLeadingRowFirstAndNeverPastTheEnds)
{
    settleRows(5);
    const auto engineMoves = [this] {
        std::vector<std::pair<EncodableValue, EncodableValue>> moves;
        for (const auto& call : callsOf("moveRowOrder"))
            moves.emplace_back(argumentOf(call, "from"), argumentOf(call, "to"));
        return moves;
    };
    using Moves = std::vector<std::pair<EncodableValue, EncodableValue>>;

    // The order in which the indices are given does not matter. To the engine each swap is the row
    // below going up: from 4 to 3 turns 1, 2, 3, 4, 5 into 1, 2, 3, 5, 4, and from 3 to 2 gives 1,
    // 2, 5, 3, 4.
    ASSERT_TRUE(finish(commands().moveRows({ 3, 2 }, 1)).succeeded());
    EXPECT_EQ(engineMoves(), (Moves { { 4, 3 }, { 3, 2 } })) << "row 3 goes down first, then row 2";
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 5, 3, 4 }));
    EXPECT_EQ(lastStep(), "Move rows");

    calls.clear();
    // Four requests that change nothing: a block whose last row would land on index 5 of five
    // rows, the first row going up, a distance of 0, and a row moved to its own place.
    ASSERT_TRUE(finish(commands().moveRows({ 2, 3 }, 2)).succeeded());
    ASSERT_TRUE(finish(commands().moveRows({ 0 }, -1)).succeeded());
    ASSERT_TRUE(finish(commands().moveRows({ 1 }, 0)).succeeded());
    ASSERT_TRUE(finish(commands().moveRow(2, 2)).succeeded());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(depth(), 1) << "nothing moved, nothing recorded";

    // From the last place to the first, which is the furthest an upward move can go: index 4 minus
    // 4 is 0.
    ASSERT_TRUE(finish(commands().moveRows({ 4 }, -4)).succeeded());
    EXPECT_EQ(lastStep(), "Move row");
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 4, 1, 2, 5, 3 }));

    answers["moveRowOrder"] = success(EncodableValue(false));
    ASSERT_TRUE(finish(commands().moveRow(0, 3)).succeeded());
    EXPECT_EQ(depth(), 2) << "a refused engine move records nothing";
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 4, 1, 2, 5, 3 }));
}

// Duplicate indices and ones outside the rows are dropped: 0, 2, 2, 4, 9 deletes three rows. They
// go from the highest index down, so a removal does not shift the rows still to come. Several
// deletions are gathered into one step, while a single one is recorded as it is, with a
// description of its own.
TEST_F(EditorRowCommandsTest, DeletingSeveralRowsIsOneStepAndOneRowItsOwn)
{
    settleRows(5);
    ASSERT_TRUE(finish(commands().deleteRows({ 0, 2, 2, 4, 9 })).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 2, 4 }));
    EXPECT_EQ(depth(), 1);
    const auto compound = std::dynamic_pointer_cast<CompoundUndoAction>(state->undoManager().lastAction());
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->description(), "Delete 3 rows");
    EXPECT_EQ(compound->actions().size(), 3u);
    EXPECT_FALSE(compound->batchUndoGraphMutations());
    std::vector<EncodableValue> removed;
    for (const auto& call : callsOf("removeRow"))
        removed.push_back(argumentOf(call, "rowId"));
    EXPECT_EQ(removed, (std::vector<EncodableValue> { 5, 3, 1 })) << "highest first";

    // Undo brings the three back under their ids.
    queueRowIds("insertRowAbove", { 1, 3 });
    queueRowIds("insertRowBelow", { 5 });
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4, 5 }));

    ASSERT_TRUE(finish(commands().deleteRows({ 1 })).succeeded());
    EXPECT_EQ(lastStep(), "Delete row");
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 3, 4, 5 }));
}

// A deletion read back from the saved history, as after reopening the project:
// its undo brings the row back into its group and leaves the other groups be.
TEST_F(EditorRowCommandsTest, ADeletionUndoneFromTheSavedHistoryKeepsTheProjectsGroups)
{
    settleRows({ testRow(1, "a"), testRow(2, "a"), testRow(3, "b"), testRow(4, "b") });
    ASSERT_EQ(project().trackGroups.size(), 2u);
    // Takes id 2 out of group "a", which leaves the group a single row, and the group is dissolved
    // with it.
    ASSERT_TRUE(finish(commands().deleteRows({ 1 })).succeeded());
    const auto saved = state->undoManager().lastAction()->toPersistedUndoCommand();
    ASSERT_TRUE(saved.has_value());

    struct Case
    {
        const char* name;
        bool keepsGroups; // whether the saved step still holds them
    };
    // Both cases use the same project. Each undoes the deletion and redoes it at the end, which
    // leaves rows 1, 3, 4 as the starting point for the next.
    for (const auto& c : { Case { "as written", true }, Case { "written before steps kept their groups", false } })
    {
        SCOPED_TRACE(c.name);
        auto command = *saved;
        // Removes the key altogether. A missing list means that the step does not know the groups,
        // so its undo leaves the project's as they are; an empty list would mean that there were
        // none.
        if (! c.keepsGroups)
            command["snapshot"].erase("trackGroups");
        const auto step = state->undo().actionFromPersistedCommand(command, "restored");
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->toPersistedUndoCommand()->at("snapshot").contains("trackGroups"), c.keepsGroups)
            << "saved again as it was read: never an empty list that would clear the groups";
        queueRowIds("insertRowAbove", { 2 });
        ASSERT_TRUE(finish(step->undo()).succeeded());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4 }));
        // Group "a" went with its second row; only a step that kept it can bring it back.
        ASSERT_EQ(project().trackGroups.size(), c.keepsGroups ? 2u : 1u);
        EXPECT_EQ(project().trackGroups.back().id, "b") << "the other group is never lost";
        EXPECT_EQ(project().trackGroups.back().rowIds, (std::vector<std::int64_t> { 3, 4 }));
        EXPECT_EQ(project().rows[3].groupId, "b");
        if (c.keepsGroups)
            EXPECT_EQ(project().rows[1].groupId, "a") << "the row is back in its group";
        // Takes the row out again, and in the first case group "a" with it, so the second case
        // starts with group "b" alone.
        ASSERT_TRUE(finish(step->redo()).succeeded());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 3, 4 }));
    }
}

// A saved deletion whose row lost its id comes back under the id the engine
// gives; a row the engine does not insert is a failed undo.
TEST_F(EditorRowCommandsTest, ASavedDeletionWithoutARowIdTakesTheEnginesIdAndARefusedInsertFails)
{
    settleRows(3);
    ASSERT_TRUE(finish(commands().deleteRows({ 1 })).succeeded());
    auto command = *state->undoManager().lastAction()->toPersistedUndoCommand();
    // -1 in place of the id, so the step has no id it could ask the engine to reuse.
    command["snapshot"]["row"]["rowId"] = -1;
    const auto step = state->undo().actionFromPersistedCommand(command, "restored");
    ASSERT_NE(step, nullptr);

    // The engine refuses the insert. The undo fails and the rows stay as they were, so the same
    // step can be undone again below.
    queueRowIds("insertRowAbove", { -1 });
    EXPECT_EQ(failureOf(step->undo()), "row_restore_failed");
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 3 }));

    // This time the engine gives id 9, and the restored row is known by that id at its old place
    // between 1 and 3.
    queueRowIds("insertRowAbove", { 9 });
    ASSERT_TRUE(finish(step->undo()).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 9, 3 }));
    const auto asked = callsOf("insertRowAbove").back().arguments.as<EncodableMap>();
    EXPECT_EQ(asked.count(EncodableValue("preferredRowId")), 0u) << "no id is asked for";
}

// The engine refuses part of a row layout's undo (it keeps a row the undo of
// an insert would remove, or refuses one of the moves putting a moved row
// back): the rows stay where the engine has them, each with its own state.
TEST_F(EditorRowCommandsTest, ALayoutUndoTheEngineRefusesInPartLeavesEachRowItsOwnState)
{
    struct Case
    {
        const char* what;
        // A function and not a task, because the case list is built before SetUp runs again and
        // the step must act on the state made for its case.
        std::function<async::Task<>()> step;
        std::vector<std::int64_t> afterStep;
        const char* refusing;
        std::vector<std::int64_t> afterUndo;
    };
    // In the first case the engine keeps row 9, which ends up below the three old rows. In the
    // second, the moves after the refused one still go through, so the rows land in an order that
    // is neither the one before the undo nor the one it was meant to restore.
    const Case cases[] = {
        { "an insert whose row the engine keeps",
          [this] {
              queueRowIds("insertRowBelow", { 9 });
              return commands().insertRowBelow(0);
          },
          { 1, 9, 2, 3 }, "removeRow", { 1, 2, 3, 9 } },
        { "a move whose first move back the engine refuses", [this] { return commands().moveRow(0, 2); }, { 2, 3, 1 },
          "moveRowOrder", { 2, 1, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        settleRows({ testRow(1, "", 1), testRow(2, "", 2), testRow(3, "", 3) });
        // Each row carries its id in its name, its colour and its gain: 0.6, 0.7 and 0.8 for ids
        // 1, 2 and 3. State left at an old index while the rows moved would then show up as a
        // mismatch.
        for (std::size_t i = 0; i < project().rowStates.size(); ++i)
            project().rowStates[i].gain = 0.5 + static_cast<double>(project().rows[i].rowId) / 10.0;
        std::vector<std::int64_t> engineRows = rowIds();
        bool undoing = false;
        int asked = 0;
        // Refuses one request: the first of the `refusing` kind made during the undo. The checks
        // run left to right, so `asked` does not count anything from the step itself.
        modelEngineRows(engineRows, [&](const std::string& method) {
            return ! undoing || method != c.refusing || ++asked != 1;
        });
        ASSERT_TRUE(finish(c.step()).succeeded());
        ASSERT_EQ(rowIds(), c.afterStep);
        // Sets the model to the order after the step, for the insert case in which the new row
        // came from a queued reply.
        engineRows = c.afterStep; // the model makes no inserts

        undoing = true;
        calls.clear();
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_GE(asked, 1) << "the engine was asked for what it refuses";
        EXPECT_EQ(engineRows, c.afterUndo);
        // The editor must follow what the engine really holds. Commands name rows to the engine by
        // place, so a difference here would send later edits to the wrong row.
        EXPECT_EQ(rowIds(), engineRows);
        for (std::size_t i = 0; i < project().rows.size(); ++i)
        {
            const auto id = project().rows[i].rowId;
            // Row 9 was made by the insert and has no values tied to its id.
            if (id > 3)
                continue;
            SCOPED_TRACE("row " + std::to_string(id));
            EXPECT_EQ(project().rows[i].name, "Row " + std::to_string(id));
            EXPECT_EQ(project().rows[i].color, id);
            EXPECT_DOUBLE_EQ(project().rowStates[i].gain, 0.5 + static_cast<double>(id) / 10.0);
        }
        // Restoring names also sends them to the engine. A name sent by the old index would rename
        // another row there, even with the editor's own rows correct.
        for (const auto& renamed : callsOf("renameRow"))
        {
            const auto id = reply::integerOr(argumentOf(renamed, "rowId"), -1);
            EXPECT_EQ(argumentOf(renamed, "name"), EncodableValue("Row " + std::to_string(id))) << "the engine's row " << id;
        }
    }
}

// The engine refuses a move half-way through an order change: the moves it
// made are taken back, so the rows it names by place are still the editor's.
TEST_F(EditorRowCommandsTest, AnOrderChangeTheEngineRefusesHalfWayLeavesTheEnginesRowsAsShown)
{
    struct Case
    {
        const char* what;
        std::function<async::Task<>()> change;
        int refused;
    };
    // Two moves made before the refusal show the order they are taken back in.
    const Case cases[] = {
        { "a row moved down", [this] { return commands().moveRow(0, 3); }, 2 },
        { "a row moved down, its third move refused", [this] { return commands().moveRow(0, 3); }, 3 },
        { "rows grouped", [this] { return Access::createRowGroup(*state, { 0, 2, 4 }); }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        settleRows(5);
        std::vector<std::int64_t> engineRows { 1, 2, 3, 4, 5 };
        int moves = 0;
        // Refuses the move with the given number and accepts the ones after it, so the moves that
        // put the rows back are taken by the engine.
        modelEngineRows(engineRows, [&moves, refused = c.refused](const std::string& method) {
            return method != "moveRowOrder" || ++moves != refused;
        });
        // The outcome of the task is left unchecked; what counts is that the engine's rows and the
        // editor's agree afterwards.
        finish(c.change());
        // Guards against a change that needs fewer moves than expected and so never meets the
        // refusal, which would make the checks below pass for nothing.
        ASSERT_GE(moves, c.refused) << "the refused move was asked for";
        EXPECT_EQ(engineRows, rowIds());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4, 5 }));
        EXPECT_EQ(depth(), 0);
    }
}

// The deletion goes from the highest index down: id 3 is removed, then id 1 is refused. The whole
// command fails, so row 3 is put back below row 2 and no step is recorded.
TEST_F(EditorRowCommandsTest, AFailedDeletionAmongSeveralPutsTheEarlierOnesBack)
{
    settleRows(3);
    queuedAnswers["removeRow"].push_back(success(EncodableValue(true)));
    queuedAnswers["removeRow"].push_back(success(EncodableValue(false)));
    // Used by the clean-up and not by the deletion: it is the engine's reply when row 3 is
    // inserted again.
    queueRowIds("insertRowBelow", { 3 });
    EXPECT_EQ(failureOf(commands().deleteRows({ 0, 2 })), "row_delete_failed");
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_EQ(depth(), 0);
}

// An icon the engine refuses and a rename that changes nothing leave no step behind. A group's id
// and its new name are both trimmed, so " g " finds "g" and " Drums " is kept as "Drums".
TEST_F(EditorRowCommandsTest, IconAndGroupNameChangesRecordOnlyWhatChanged)
{
    settleRows({ testRow(1, "g"), testRow(2, "g") });
    ASSERT_TRUE(finish(commands().setRowIcon(1, 7)).succeeded());
    EXPECT_EQ(project().rows[1].iconId, 7);
    EXPECT_EQ(lastStep(), "Change row icon");
    answers["setRowIcon"] = success(EncodableValue(false));
    ASSERT_TRUE(finish(commands().setRowIcon(0, 3)).succeeded());
    EXPECT_EQ(project().rows[0].iconId, 0);
    EXPECT_EQ(depth(), 1);

    calls.clear();
    ASSERT_TRUE(finish(commands().renameRowGroup(" g ", " Drums ")).succeeded());
    EXPECT_EQ(project().trackGroups.at(0).name, "Drums");
    EXPECT_EQ(lastStep(), "Rename row group");
    ASSERT_TRUE(finish(commands().renameRowGroup("g", "Drums")).succeeded());
    ASSERT_TRUE(finish(commands().renameRowGroup("g", "  ")).succeeded());
    ASSERT_TRUE(finish(commands().renameRowGroup("x", "Keys")).succeeded());
    EXPECT_EQ(depth(), 2) << "its own name, a blank name or no such group records nothing";
    EXPECT_TRUE(callsOf("configureTrackGroups").empty()) << "the engine keeps no names";

    // A layout undo rebuilds the rows from the engine's list.
    answers["getRows"] = success(EncodableValue(EncodableList { engineRow(1), engineRow(2) }));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(project().trackGroups.at(0).name, "Group");
    // The engine's list carries no icons, so the 7 was kept by the editor while its rows were
    // rebuilt, and the undo took back the rename alone.
    EXPECT_EQ(project().rows[1].iconId, 7);
}

// The pick begins with the rows of the selected clips and then follows the user's toggles. Reading
// it gives the rows in order, without duplicates and without indices that name no row.
TEST_F(EditorRowCommandsTest, TheGroupingPickStartsFromTheSelectedClipsRows)
{
    settleRows(5);
    for (const std::int64_t row : { 4, 1, 4 })
    {
        AudioTrack clip;
        clip.rowIndex = row;
        clip.rowId = row + 1;
        project().clips.push_back(EditorClip(clip));
    }
    auto& selection = state->fields().selection;
    // Index 7 names no clip, since there are three, and it is ignored. The clips are on rows 4, 1
    // and 4, which makes the pick 1 and 4.
    selection.selectedClipIndices = { 0, 1, 2, 7 };
    auto& chrome = state->chrome();
    // The panel is opened first so that entering the mode has something to close.
    chrome.chromeFields().addActionsPanelOpen = true;
    chrome.chromeFields().activeAddActionId = "group_rows";
    chrome.setDawPanelVisible("add_actions", true);

    EXPECT_EQ(commands().rowsForActiveGroupingAction(), (std::vector<std::int64_t> { 1, 4 }));
    commands().enterRowGroupingSelectionMode();
    EXPECT_TRUE(selection.rowGroupingSelectionActive);
    EXPECT_EQ(selection.rowGroupingSelection, (std::set<std::int64_t> { 1, 4 }));
    EXPECT_FALSE(chrome.chromeFields().addActionsPanelOpen);
    EXPECT_FALSE(chrome.chromeFields().activeAddActionId.has_value());
    EXPECT_EQ(chrome.chromeFields().dawPanelOpenedAt.count("add_actions"), 0u) << "reported hidden";

    // Adds row 2, takes out row 1, which the clips had brought in, and asks for row 9, which does
    // not exist. That leaves 2 and 4.
    commands().toggleRowGroupingSelection(2);
    commands().toggleRowGroupingSelection(1);
    commands().toggleRowGroupingSelection(9);
    EXPECT_EQ(commands().validRowGroupingSelection(), (std::vector<std::int64_t> { 2, 4 }));
    // Put in directly, past the check in the toggle, as a pick whose row has gone would be.
    // Reading the pick has to filter it out as well.
    selection.rowGroupingSelection.insert(12);
    EXPECT_EQ(commands().rowsForActiveGroupingAction(), (std::vector<std::int64_t> { 2, 4 }));

    chrome.chromeFields().activeAddActionId = "group_rows";
    commands().exitRowGroupingSelectionMode();
    EXPECT_FALSE(selection.rowGroupingSelectionActive);
    EXPECT_TRUE(selection.rowGroupingSelection.empty());
    EXPECT_FALSE(chrome.chromeFields().activeAddActionId.has_value());

    // Out of the mode one picked row is not enough: the clips' rows count.
    selection.rowGroupingSelection = { 3 };
    EXPECT_EQ(commands().rowsForActiveGroupingAction(), (std::vector<std::int64_t> { 1, 4 }));
    // Two picked rows are enough for a group, so even outside the mode they go before the clips'
    // rows, and they come out in row order.
    selection.rowGroupingSelection = { 3, 0 };
    EXPECT_EQ(commands().rowsForActiveGroupingAction(), (std::vector<std::int64_t> { 0, 3 }));

    commands().enterRowGroupingSelectionMode();
    chrome.chromeFields().addActionsPanelOpen = true;
    // Unlike leaving the mode, cancelling also closes the panel when it has been opened again.
    commands().cancelRowGroupingSelection();
    EXPECT_FALSE(chrome.chromeFields().addActionsPanelOpen);
    EXPECT_FALSE(selection.rowGroupingSelectionActive);
}

// Rows picked for a group are the rows the user pointed at: a row edit that
// moves them (an undo pressed while picking, a row added above) leaves the
// picks on the same rows, and a picked row that goes leaves the picks.
TEST_F(EditorRowCommandsTest, TheGroupingPicksFollowTheirRowsThroughRowEdits)
{
    struct Case
    {
        const char* what;
        const char* engineMethod; // the engine call that answers a new row id, or null
        std::function<async::Task<>()> edit;
        std::vector<std::int64_t> pickedIds;
    };
    // The picks are indices 2 and 3, ids 3 and 4. After an insert above they have to be 3 and 4,
    // after the first row is deleted 1 and 2, and when the last pick is moved first 0 and 3.
    const Case cases[] = {
        { "insert above the first row", "insertRowAbove", [this] { return commands().insertRowAbove(0); }, { 3, 4 } },
        { "delete the first row", nullptr, [this] { return commands().deleteRows({ 0 }); }, { 3, 4 } },
        { "move a picked row first", nullptr, [this] { return commands().moveRow(3, 0); }, { 3, 4 } },
        { "delete a picked row", nullptr, [this] { return commands().deleteRows({ 2 }); }, { 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        settleRows(5);
        commands().enterRowGroupingSelectionMode();
        commands().toggleRowGroupingSelection(2);
        commands().toggleRowGroupingSelection(3);
        if (c.engineMethod != nullptr)
            queueRowIds(c.engineMethod, { 11 });

        ASSERT_TRUE(finish(c.edit()).succeeded());
        // Picks are kept as indices, so they are turned into ids to show which rows they mean now.
        // In the last case one pick remains and is still returned, because the mode is active.
        std::vector<std::int64_t> ids;
        for (const auto index : commands().rowsForActiveGroupingAction())
            ids.push_back(project().rows[static_cast<std::size_t>(index)].rowId);
        // The picks come in row order, and the case that moves id 4 to the front would list it
        // before id 3.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.pickedIds);
    }
}

// When several row panels are open, the selected row's stays if it is one of them, and otherwise
// the first open one does. With 2 and 5 open, selecting 5 keeps 5, while selecting 0, whose panel
// is closed, or no row keeps 2.
TEST_F(EditorRowCommandsTest, OnlyOneRowPanelStaysOpen)
{
    settleRows(6);
    const auto openRows = [this] {
        std::vector<std::int64_t> open;
        const auto& locals = state->rows().localStates();
        for (std::size_t i = 0; i < locals.size(); ++i)
            if (locals[i].expanded)
                open.push_back(static_cast<std::int64_t>(i));
        return open;
    };
    struct Case
    {
        std::int64_t selected;
        std::vector<std::int64_t> kept;
    };
    for (const auto& c : { Case { 5, { 5 } }, Case { 0, { 2 } }, Case { -1, { 2 } } })
    {
        SCOPED_TRACE(c.selected);
        state->rows().localState(2).expanded = true;
        state->rows().localState(5).expanded = true;
        state->fields().selection.selectedRowIndex = c.selected;
        commands().enforceSingleEditorExpandedRow();
        EXPECT_EQ(openRows(), c.kept);
        state->rows().localState(2).expanded = false;
        state->rows().localState(5).expanded = false;
    }
    // With no panel open the call has nothing to choose from and must not open one.
    commands().enforceSingleEditorExpandedRow();
    EXPECT_TRUE(openRows().empty());
}

// ---- Duplication -----------------------------------------------------------

TEST_F(EditorRowCommandsTest, CopyNamesAreFreeNames)
{
    auto blank = testRow(4);
    blank.name = "  ";
    auto bassCopy = testRow(2);
    bassCopy.name = " Bass Copy ";
    auto bass = testRow(1);
    bass.name = "Bass";
    settleRows({ bass, bassCopy, blank });
    // Names are compared trimmed: " Bass Copy " already takes "Bass Copy", so the copy gets a 2. A
    // blank name gives "Track Copy". An ending that is already "Copy" is not stripped, which makes
    // "Bass Copy Copy".
    EXPECT_EQ(commands().duplicateRowName(" Bass "), "Bass Copy 2");
    EXPECT_EQ(commands().duplicateRowName("   "), "Track Copy");
    EXPECT_EQ(commands().duplicateRowName("Bass Copy"), "Bass Copy Copy");
}

// The copies stand together below the lowest source row, in the order of their sources, and carry
// the mix, the effect chain and the clips along, but not the group. Undo finds them by their ids,
// and redo makes them anew.
TEST_F(EditorRowCommandsTest, CopiesGoBelowTheLowestSourceWithTheirClipsAndMix)
{
    settleRows({ testRow(1), testRow(2, "g"), testRow(3, "g"), testRow(4), testRow(5) });
    auto& mix = project().rowStates[1];
    mix.gain = 1.5;
    mix.pan = 0.2;
    mix.muted = true;
    mix.soloed = true;
    AudioTrack source;
    source.clipId = "source";
    source.file = "/media/bass.wav";
    source.rowId = 2;
    source.rowIndex = 1;
    source.engineClipId = 7;
    source.offset = 1.5;
    source.sourceLength = std::chrono::seconds(4);
    source.trimStartRequested = std::chrono::milliseconds(250);
    source.trimEndRequested = std::chrono::milliseconds(3000);
    source.gain = 1.25;
    source.pitchSemitones = 3.0;
    source.sourceTempoBpm = 96.0;
    source.stretchToProjectTempo = true;
    source.tempoWarpMode = "beats";
    source.volumeAutomation = { { 0.0, 0.2 }, { 0.5, 0.9 } };
    // This offset and the preset on the next line are the fields that the copy must not take over;
    // the others set on this clip are compared with the copy further down.
    source.alignmentOffsetMs = 12.0;
    source.audioEnhancementPreset = "voice";
    project().clips.push_back(EditorClip(source));
    // The clip was pushed straight into the project, so the index used to look clips up is brought
    // up to date by hand.
    Access::clipIndex(*state).ensure();
    EffectChain chain;
    chain.push_back(EffectSnapshot {});
    // Effect chains are keyed by row id, not index: 2 is the source row at index 1. Its copy's
    // chain is found under 20.
    project().rowEffects[2] = chain;
    // The timeline's effect views of each copy read its restored chain.
    std::vector<std::int64_t> refreshedRows;
    async::CancellationSource timelineLife;
    state->objects().fxPanelRegistrations->rowFxRefresh.set([&](std::int64_t row) { refreshedRows.push_back(row); },
                                                           timelineLife.token());
    queueRowIds("insertRowBelow", { 20, 21 });
    calls.clear();

    // Index 3 is given twice and copied once. The lowest source is index 3, so the copies land on
    // 4 and 5: id 20 from row 2 and id 21 from row 4.
    ASSERT_TRUE(finish(commands().duplicateRows({ 3, 1, 3 })).succeeded());
    EXPECT_EQ(refreshedRows, (std::vector<std::int64_t> { 4, 5 }));

    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4, 20, 21, 5 }));
    EXPECT_EQ(project().rows[4].name, "Row 2 Copy");
    EXPECT_EQ(project().rows[4].groupId, "") << "the copy of a group's lead is in no group";
    ASSERT_EQ(project().trackGroups.size(), 1u);
    EXPECT_EQ(project().trackGroups[0].rowIds, (std::vector<std::int64_t> { 2, 3 }));
    const auto below = callsOf("insertRowBelow");
    ASSERT_EQ(below.size(), 2u);
    // The first copy is inserted below row 4 and the second below the first copy. Had both been
    // placed below row 4, they would stand in reverse order.
    EXPECT_EQ(argumentOf(below[0], "referenceRowId"), EncodableValue(4));
    EXPECT_EQ(argumentOf(below[1], "referenceRowId"), EncodableValue(20));
    EXPECT_EQ(lastStep(), "Duplicate rows");

    const auto& copied = project().rowStates[4];
    EXPECT_DOUBLE_EQ(copied.gain, 1.5);
    EXPECT_DOUBLE_EQ(copied.pan, 0.2);
    EXPECT_TRUE(copied.muted);
    EXPECT_TRUE(copied.soloed);
    EXPECT_EQ(project().rowEffects.at(20), chain) << "the saved chain goes with the copy";
    ASSERT_EQ(project().clips.size(), 2u);
    const auto& copy = *project().clips[1];
    EXPECT_NE(copy.clipId, "source");
    EXPECT_FALSE(copy.clipId.empty());
    // The copy needs an id of its own in the engine, or an edit to it would reach the source clip.
    EXPECT_NE(copy.engineClipId, 7);
    EXPECT_EQ(copy.rowId, 20);
    EXPECT_EQ(copy.rowIndex, 4);
    EXPECT_DOUBLE_EQ(copy.offset, 1.5);
    EXPECT_EQ(copy.trimStartRequested, source.trimStartRequested);
    EXPECT_EQ(copy.trimEndRequested, source.trimEndRequested);
    EXPECT_DOUBLE_EQ(copy.gain, 1.25);
    EXPECT_DOUBLE_EQ(copy.pitchSemitones, 3.0);
    EXPECT_DOUBLE_EQ(copy.sourceTempoBpm, 96.0);
    EXPECT_TRUE(copy.stretchToProjectTempo);
    EXPECT_EQ(copy.tempoWarpMode, "beats");
    EXPECT_EQ(copy.volumeAutomation, source.volumeAutomation);
    EXPECT_DOUBLE_EQ(copy.alignmentOffsetMs, 0.0) << "not copied";
    EXPECT_EQ(copy.audioEnhancementPreset, "");
    EXPECT_EQ(state->undoManager().lastAction()->restorableAudioFileNames(), (std::vector<std::string> { "bass.wav" }));

    // Undo removes the copies by id after other rows moved; redo makes new ones.
    ASSERT_TRUE(finish(Access::applyRowsToEditorState(
                           *state, { project().rows[5], project().rows[0], project().rows[1], project().rows[2],
                                     project().rows[3], project().rows[4], project().rows[6] },
                           false, true))
                    .succeeded());
    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    std::vector<EncodableValue> removed;
    for (const auto& call : callsOf("removeRow"))
        removed.push_back(argumentOf(call, "rowId"));
    // Copy 20 is at index 5 and copy 21 at index 0, so 20 goes first. The order follows the places
    // now and not the order in which the copies were made.
    EXPECT_EQ(removed, (std::vector<EncodableValue> { 20, 21 })) << "from the highest index down";
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4, 5 }));
    EXPECT_EQ(project().clips.size(), 1u);

    // The redo asks for the copies' first ids, so later steps still find
    // them; an engine that gives others is taken at its word.
    queueRowIds("insertRowBelow", { 30, 31 });
    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    std::vector<EncodableValue> asked;
    for (const auto& call : callsOf("insertRowBelow"))
        asked.push_back(argumentOf(call, "preferredRowId"));
    EXPECT_EQ(asked, (std::vector<EncodableValue> { 20, 21 }));
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 4, 30, 31, 5 }));
    const auto action = std::dynamic_pointer_cast<DuplicateRowsAction>(state->undoManager().lastAction());
    ASSERT_NE(action, nullptr);
    // The step now holds the new ids, so the next undo removes 30 and 31 and does not look for 20
    // and 21.
    EXPECT_EQ(action->createdRows(), (std::vector<std::int64_t> { 30, 31 }));
}

// Tests the action alone, with a maker that gives ids 20 and 21, then 22 and 23, and a remover
// that notes what it is asked to remove. An action that holds no rows calls the remover with
// nothing, so undoing before the first redo or twice in a row does no harm to other rows.
TEST_F(EditorRowCommandsTest, ADuplicationUndoneTwiceRemovesItsRowsOnceAndARedoMakesNewOnes)
{
    std::int64_t nextId = 20;
    std::vector<std::vector<std::int64_t>> removed;
    DuplicateRowsAction action(
        "Duplicate rows", {},
        [&nextId] {
            nextId += 2;
            return async::Task<std::vector<std::int64_t>>::completed({ nextId - 2, nextId - 1 });
        },
        [&removed](std::vector<std::int64_t> rowIds) {
            removed.push_back(std::move(rowIds));
            // The empty list tells the action that no row was left over, after which it forgets
            // the ids it had.
            return async::Task<std::vector<std::int64_t>>::completed({});
        });
    ASSERT_TRUE(finish(action.undo()).succeeded()) << "nothing made yet";
    ASSERT_TRUE(finish(action.redo()).succeeded());
    ASSERT_TRUE(finish(action.undo()).succeeded());
    ASSERT_TRUE(finish(action.undo()).succeeded());
    EXPECT_EQ(removed, (std::vector<std::vector<std::int64_t>> { { 20, 21 } }));
    ASSERT_TRUE(finish(action.redo()).succeeded());
    EXPECT_EQ(action.createdRows(), (std::vector<std::int64_t> { 22, 23 }));
    EXPECT_FALSE(action.toPersistedUndoCommand().has_value()) << "kept in memory only";
}

// The copy is made without a clip the engine will not take (its media gone)
// or that the MIDI adder drops: the user hears of it, rather than finding a
// copy that looks whole, and is not told that nothing was added.
TEST_F(EditorRowCommandsTest, AClipLeftOutOfACopyIsReported)
{
    const auto refused = success(EncodableValue(static_cast<std::int32_t>(JuceMutationResult::missingMedia)));
    struct Case
    {
        const char* name;
        bool refuseFirstAudioLoad;
        std::vector<std::int64_t> copied;
        std::size_t copiesLanded;
        std::vector<std::string> notices;
    };
    // Row 1 has two audio clips and row 2 one MIDI clip. Copying the first row with one load
    // refused lands 1 of 2; copying both with the MIDI clip dropped lands 2 of 3. The count in the
    // notice covers the clips asked for, not the rows.
    for (const auto& c : {
             Case { "the engine refuses an audio copy", true, { 0 }, 1, { "1 of 2 clips could not be added." } },
             Case { "the MIDI adder drops its copy", false, { 0, 1 }, 2, { "1 of 3 clips could not be added." } },
         })
    {
        SCOPED_TRACE(c.name);
        auto lane = testRow(2);
        lane.kind = TimelineRowKind::instrument;
        settleRows({ testRow(1), lane });
        project().clips.clear();
        for (const auto& [clipId, rowId, rowIndex, midi] : { std::tuple { "drums", 1, 0, false },
                                                              std::tuple { "bass", 1, 0, false },
                                                              std::tuple { "keys", 2, 1, true } })
        {
            AudioTrack source;
            source.clipId = clipId;
            source.clipKind = midi ? ClipKind::midi : ClipKind::audio;
            source.file = midi ? "" : std::string("/media/") + clipId + ".wav";
            source.rowId = rowId;
            source.rowIndex = rowIndex;
            source.sourceLength = std::chrono::seconds(4);
            source.trimEndRequested = std::chrono::seconds(1);
            project().clips.push_back(EditorClip(source));
        }
        Access::clipIndex(*state).ensure();
        // Completes without adding a clip: the adder reports success, so the loss can be noticed
        // only by looking for the clip afterwards.
        Access::clipEditorHooks(*state).addMidiTrack = [](AudioTrack) { return async::Task<>::completed(); };
        queueRowIds("insertRowBelow", { 20, 21 });
        queuedAnswers["loadClipDetailed"].clear();
        if (c.refuseFirstAudioLoad)
            queuedAnswers["loadClipDetailed"].push_back(refused);

        // Collects the notices instead of leaving them to be shown, so that they can be compared
        // in full, including that there is just one.
        state->notices().beginAssistantNoticeCapture(true);
        ASSERT_TRUE(finish(commands().duplicateRows(c.copied)).succeeded());
        const auto notices = state->notices().endAssistantNoticeCapture();

        EXPECT_EQ(project().rows.size(), 2 + c.copied.size());
        EXPECT_EQ(project().clips.size(), 3 + c.copiesLanded) << "a copy of a refused clip joined";
        EXPECT_EQ(notices, c.notices);
        // The first case copies one row and leaves id 21 unused in the queue, where the next case
        // would take it first.
        queuedAnswers["insertRowBelow"].clear();
    }
}

// A row the engine refuses, answered with a negative id, is left out and the other copies go on:
// the copy of row 1 is missing while row 2's is made below it. If no copy is made, nothing is
// recorded and the redo list is kept.
TEST_F(EditorRowCommandsTest, ARefusedCopyIsSkippedAndNoCopyRecordsNoStep)
{
    settleRows(2);
    queueRowIds("insertRowBelow", { -1, 21 });
    ASSERT_TRUE(finish(commands().duplicateRows({ 0, 1 })).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 21 }));
    EXPECT_EQ(project().rows[2].name, "Row 2 Copy");
    // Made and undone at once, so that there is one step to redo when the empty duplication runs.
    ASSERT_TRUE(finish(commands().commitRowGainFromUi(0, 2.0, 2.5)).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->undoManager().redoDepth(), 1);

    // Nothing made: no step to take back, and the gain step can still be redone.
    queueRowIds("insertRowBelow", { -2 });
    ASSERT_TRUE(finish(commands().duplicateRows({ 0 })).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 21 }));
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(state->undoManager().undoHistoryNewestFirst().front().description, "Duplicate rows");
    EXPECT_EQ(state->undoManager().redoDepth(), 1) << "an edit that made nothing kept the redo list";
}

// A copy that cannot be removed fails the undo, and the step keeps it so that
// a later undo removes it; it never makes a second set on redo.
TEST_F(EditorRowCommandsTest, AnUndoThatCannotRemoveACopyFailsAndKeepsIt)
{
    struct Case
    {
        const char* name;
        bool monitored;
        bool engineRemoves;
    };
    // The undo is stopped from two sides: by the editor, which may not turn off the monitoring of
    // the row's input, and by the engine, which answers the removal with false. Both must leave
    // the copy and the step as they were.
    for (const auto& c : { Case { "the copy's input is monitored", true, true },
                           Case { "the engine keeps the row", false, false } })
    {
        SCOPED_TRACE(c.name);
        settleRows(2);
        // The rows are settled again without a new editor, so the history of the case before is
        // cleared by hand.
        state->undoManager().clear();
        queueRowIds("insertRowBelow", { 20 });
        ASSERT_TRUE(finish(commands().duplicateRows({ 0 })).succeeded());
        ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 20, 2 }));
        const auto action = std::dynamic_pointer_cast<DuplicateRowsAction>(state->undoManager().lastAction());
        ASSERT_NE(action, nullptr);

        monitoring = c.monitored;
        answers["removeRow"] = success(EncodableValue(c.engineRemoves));
        EXPECT_EQ(failureOf(state->undoManager().undo()), "row_delete_failed");
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 20, 2 }));
        EXPECT_EQ(state->undoManager().redoDepth(), 0) << "not undone, so nothing to redo";
        EXPECT_EQ(action->createdRows(), (std::vector<std::int64_t> { 20 })) << "the step still owns its copy";

        monitoring = false;
        answers["removeRow"] = success(EncodableValue(true));
        // Called on the step itself and not through the manager, so it checks that the step still
        // knows its copy and can remove it once nothing stands in the way.
        ASSERT_TRUE(finish(action->undo()).succeeded());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2 }));
        EXPECT_TRUE(action->createdRows().empty());
    }
}

// A failure partway through a duplication removes the copies already made, last one first, along
// with the one that failed. The command fails with the cause, and the rows, clips and history are
// as before.
TEST_F(EditorRowCommandsTest, ACopyThatFailsHalfwayLeavesNoRowBehind)
{
    settleRows(3);
    AudioTrack midi;
    midi.clipKind = ClipKind::midi;
    midi.clipId = "keys";
    midi.rowId = 2;
    midi.rowIndex = 1;
    project().clips.push_back(EditorClip(midi));
    queueRowIds("insertRowBelow", { 20, 21 });
    calls.clear();

    // The first copy is made whole, the second cannot add its MIDI clip (no MIDI adder yet).
    EXPECT_EQ(failureOf(commands().duplicateRows({ 0, 1 })), "midi_clip_add_unavailable");

    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
    std::vector<EncodableValue> removed;
    for (const auto& call : callsOf("removeRow"))
        removed.push_back(argumentOf(call, "rowId"));
    // 21 is the copy whose clip could not be added, and 20 had been finished. Both go, so the user
    // never finds half of what was asked for.
    EXPECT_EQ(removed, (std::vector<EncodableValue> { 21, 20 }));
    EXPECT_EQ(project().rowStates.size(), 3u);
    EXPECT_EQ(project().clips.size(), 1u);
    EXPECT_EQ(depth(), 0);
}

// Row edits line up behind one another. The three commands are asked in one go, and while the add
// is held at the engine neither the copy nor the move has sent anything.
TEST_F(EditorRowCommandsTest, StructureEditsWaitForTheRowWorkQueuedBeforeThem)
{
    settleRows(2);
    held.insert("addRow");
    const auto adding = commands().addRow();
    const auto duplicating = commands().duplicateRows({ 0 });
    const auto moving = commands().moveRow(0, 1);
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    EXPECT_TRUE(callsOf("insertRowBelow").empty()) << "the copy waits for the add";
    EXPECT_TRUE(callsOf("moveRowOrder").empty());

    held.clear();
    queueRowIds("insertRowBelow", { 20 });
    releaseHeld(success(reply::wireInteger(11)));
    ASSERT_TRUE(finish(adding).succeeded());
    ASSERT_TRUE(finish(duplicating).succeeded());
    ASSERT_TRUE(finish(moving).succeeded());
    // The add gives 1, 2, 11 and the copy 1, 20, 2, 11. The move was asked to take row 1 to where
    // row 2 stood, so row 1 goes below row 2; counting by index would have put it just below its
    // copy.
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 20, 2, 1, 11 }))
        << "the add, the copy below row 1, then row 1 moved below row 2 as it was asked";
    EXPECT_EQ(depth(), 3);
}

// A command asked while earlier row work still waits on the engine acts on
// the row the user pointed at, not on whatever row slid into its place.
TEST_F(EditorRowCommandsTest, ACommandActsOnTheRowsPointedAtWhileEarlierRowWorkWaits)
{
    using Start = std::function<async::Task<>()>;
    auto& rows = state->rowsArea();
    const auto insertAboveFirst = [this] { return commands().insertRowAbove(0); };
    // Looks the row up by id, because the edits shift the indices. It gives an empty string for a
    // row that is gone.
    const auto nameOf = [this](std::int64_t rowId) {
        const auto at = state->rowsArea().rowIndexForId(rowId);
        return at >= 0 ? project().rows[static_cast<std::size_t>(at)].name : std::string();
    };
    struct Case
    {
        const char* name;
        std::vector<TimelineRow> rows;
        const char* heldMethod;
        Start first;
        EncodableValue firstReply;
        Start second;
        std::vector<std::int64_t> expectedIds;
        std::function<void()> check;
    };
    // In every case the second command's index is meant for the rows as they were before the first
    // one took effect. Deleting 1 and 3 behind an insert at the top must take ids 2 and 4, leaving
    // 9, 1, 3. Renaming index 3 behind a deletion must reach id 4, although only three rows are
    // left by then.
    const Case cases[] = {
        { "delete rows during an insert", testing::testRows(4), "insertRowAbove", insertAboveFirst,
          reply::wireInteger(9), [this] { return commands().deleteRows({ 1, 3 }); }, { 9, 1, 3 }, [] {} },
        { "rename during a delete", testing::testRows(4), "removeRow", [&rows] { return rows.deleteRow(0); },
          EncodableValue(true), [&rows] { return rows.renameRow(2, "X"); }, { 2, 3, 4 },
          [&nameOf] {
              EXPECT_EQ(nameOf(3), "X");
              EXPECT_EQ(nameOf(4), "Row 4");
          } },
        { "rename the last row during a delete", testing::testRows(4), "removeRow", [&rows] { return rows.deleteRow(0); },
          EncodableValue(true), [&rows] { return rows.renameRow(3, "X"); }, { 2, 3, 4 },
          [&nameOf] { EXPECT_EQ(nameOf(4), "X"); } },
        { "icon during an insert", testing::testRows(4), "insertRowAbove", insertAboveFirst, reply::wireInteger(9),
          [this] { return commands().setRowIcon(2, 5); }, { 9, 1, 2, 3, 4 },
          [this] { EXPECT_EQ(project().rows[3].iconId, 5); } },
        { "colour during an insert", testing::testRows(4), "insertRowAbove", insertAboveFirst, reply::wireInteger(9),
          [&rows] { return rows.setRowColor(1, 7); }, { 9, 1, 2, 3, 4 },
          [this] {
              // Index 1 was id 2 when the colour was asked for, and the insert moves it to index
              // 2. Index 1 now holds id 1 and must keep its colour of 0.
              EXPECT_EQ(project().rows[2].color, 7);
              EXPECT_EQ(project().rows[1].color, 0);
          } },
        { "move during an insert", testing::testRows(4), "insertRowAbove", insertAboveFirst, reply::wireInteger(9),
          [this] { return commands().moveRow(0, 1); }, { 9, 2, 1, 3, 4 }, [] {} },
        { "block move during an insert", testing::testRows(4), "insertRowAbove", insertAboveFirst,
          reply::wireInteger(9), [this] { return commands().moveRows({ 2 }, 1); }, { 9, 1, 2, 4, 3 }, [] {} },
        { "group during an insert", testing::testRows(4), "insertRowAbove", insertAboveFirst, reply::wireInteger(9),
          [&rows] { return rows.createRowGroup({ 2, 3 }); }, { 9, 1, 2, 3, 4 },
          [this] {
              ASSERT_EQ(project().trackGroups.size(), 1u);
              // Indices 2 and 3 meant ids 3 and 4. After the insert the same indices are ids 2 and
              // 3, which would make another group.
              EXPECT_EQ(project().trackGroups[0].rowIds, (std::vector<std::int64_t> { 3, 4 }));
          } },
        { "leave a group during an insert", { testRow(1), testRow(2, "g"), testRow(3, "g"), testRow(4, "g") },
          "insertRowAbove", insertAboveFirst, reply::wireInteger(9), [&rows] { return rows.removeRowFromGroup(3); },
          { 9, 1, 2, 3, 4 },
          [this] {
              ASSERT_EQ(project().trackGroups.size(), 1u);
              // Index 3 meant id 4, the row that leaves. Read after the insert it would be id 3,
              // and the group would keep 2 and 4 instead.
              EXPECT_EQ(project().trackGroups[0].rowIds, (std::vector<std::int64_t> { 2, 3 }));
              EXPECT_EQ(project().rows[4].groupId, "");
          } },
    };
    answers["renameRow"] = success(EncodableValue(true));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        held.clear();
        // The cases share one editor, so a group made by an earlier one is removed before the rows
        // of the next are settled.
        project().trackGroups.clear();
        settleRows(c.rows);
        held.insert(c.heldMethod);
        const auto first = c.first();
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        // Asked while the first command's reply is still held, which is the moment the whole test
        // is about: the rows on screen are the old ones.
        const auto second = c.second();
        held.clear();
        releaseHeld(success(c.firstReply));
        // Only the rows tell the first command's end: an insert's step that
        // lands inside the deletion's capture is the undo manager's to judge.
        EXPECT_TRUE(runUntil([&first] { return first.isDone(); }));
        EXPECT_EQ(failureOf(second), "");
        EXPECT_EQ(rowIds(), c.expectedIds);
        c.check();
    }
}

// While the project may not change, commands succeed without doing anything: no engine call, no
// step and no change to the rows or groups. Mix commits differ in one respect, because a gesture
// may already have moved the engine's value.
TEST_F(EditorRowCommandsTest, NothingChangesWhileTheProjectMayNotChange)
{
    settleRows({ testRow(1, "g"), testRow(2, "g") });
    canChange = false;
    calls.clear();
    ASSERT_TRUE(finish(commands().duplicateRows({ 0 })).succeeded());
    ASSERT_TRUE(finish(commands().setRowIcon(0, 4)).succeeded());
    ASSERT_TRUE(finish(commands().renameRowGroup("g", "Keys")).succeeded());
    ASSERT_TRUE(finish(commands().moveRow(0, 1)).succeeded());
    ASSERT_TRUE(finish(commands().setRowGainLive(1, 1.0)).succeeded());
    commands().applyTrackGroupPanState("g", 0.1);
    EXPECT_TRUE(calls.empty());
    // A refused mix commit only gives the engine back the values its gesture started from.
    ASSERT_TRUE(finish(commands().commitRowGainFromUi(1, 2.0, 1.0)).succeeded());
    ASSERT_TRUE(finish(commands().commitRowPanFromUi(1, 0.5, 1.0)).succeeded());
    // One send for each refused commit, with the starting values 2.0 and 0.5 and not the released
    // 1.0, so the engine plays what the project still holds.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "setRowGain");
    EXPECT_EQ(argumentOf(calls[0], "gain"), EncodableValue(2.0));
    EXPECT_EQ(calls[1].method, "setRowPan");
    EXPECT_EQ(argumentOf(calls[1], "pan"), EncodableValue(0.5));
    EXPECT_EQ(depth(), 0);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_DOUBLE_EQ(project().trackGroups[0].pan, 0.5);
}

} // namespace
} // namespace tramelo
