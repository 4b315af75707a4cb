/*
 * Runs scripted steps through a real EditorUndoManager and compares what is left on its undo and
 * redo stacks. The steps write to a log shared with the fixture, so a test sees the order in which
 * work really ran as well as the records that resulted. Tests of overlapping operations make one
 * step wait on a Completer's task, start a second operation, let the loop settle and only then
 * complete the reply; completing it earlier would remove the overlap. Further tests cover restored
 * histories, the records fit for saving, and captures, which collect steps for their caller
 * instead of putting them on the stacks.
 */
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "embedding/async/completer.h"
#include "embedding/async/scheduler.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/awaiting_test.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using testing::ScriptedUndoAction;
using testing::scriptedStep;
using Strings = std::vector<std::string>;

// The order of the fields matters. The clock value comes before the manager that reads it through
// a callback, and the subscription comes last, so it is destroyed first, while the manager and the
// counter its listener touches still exist.
class EditorUndoManagerTest : public testing::AwaitingTest
{
protected:
    EditorUndoManagerTest()
    {
        subscription = manager.listen([this] { ++notifications; });
    }

    // Steps carry a small command unless told otherwise, so their records can be persisted;
    // passing std::nullopt makes a step that cannot be saved.
    std::shared_ptr<ScriptedUndoAction> step(const std::string& name, std::optional<Json> command = Json { { "type", "test" } })
    {
        return scriptedStep(name, log, std::move(command));
    }

    // Each step is awaited before the next begins, so the history holds them in the order given
    // and nothing overlaps.
    void executeSteps(const Strings& names)
    {
        for (const auto& name : names)
            await(manager.execute(step(name)));
    }

    // The history lists hold records by value while the persistable lists hold shared pointers;
    // these overloads let descriptions() read both.
    static const ProjectUndoSnapshotRecord& recordOf(const ProjectUndoSnapshotRecord& record) { return record; }
    static const ProjectUndoSnapshotRecord& recordOf(const std::shared_ptr<const ProjectUndoSnapshotRecord>& record)
    {
        return *record;
    }

    template <typename Records>
    static Strings descriptions(const Records& records)
    {
        Strings names;
        for (const auto& record : records)
            names.push_back(recordOf(record).description);
        return names;
    }

    // The message of the failure the task ended with.
    template <typename T>
    std::string failureOf(const async::Task<T>& task)
    {
        EXPECT_TRUE(runUntil([&task] { return task.isDone(); }));
        try
        {
            task.outcome().rethrowIfFailed();
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "no failure";
    }

    // In microseconds. Each reading moves it on by 7, so records made one after another get
    // different times without the test depending on the real clock.
    std::int64_t clockMicros = 1700000000000000;
    EditorUndoManager manager { [this] { return clockMicros += 7; } };
    ScriptedUndoAction::Log log = std::make_shared<Strings>();
    // Compared with exact counts in several tests, so an extra notification fails them just as a
    // missing one does.
    int notifications = 0;
    ui::ChangeNotifier::Subscription subscription;
};

// The history holds 30 steps. After 31 edits "step 1" is gone and the list runs from "step 31"
// down to "step 2". Dropping the oldest belongs to the same change, so there are 31 notifications,
// not 32.
TEST_F(EditorUndoManagerTest, TheThirtyFirstStepDropsTheOldest)
{
    for (int i = 1; i <= 31; ++i)
        executeSteps({ "step " + std::to_string(i) });
    EXPECT_EQ(manager.undoDepth(), 30);
    EXPECT_EQ(manager.undoHistoryNewestFirst().front().description, "step 31");
    EXPECT_EQ(manager.undoHistoryNewestFirst().back().description, "step 2");
    EXPECT_EQ(notifications, 31);
}

// Recording a real edit would clear the redo stack. The test therefore first undoes "b", so that
// both stacks hold something an unchanged step could wrongly disturb.
TEST_F(EditorUndoManagerTest, AStepThatChangedNothingLeavesBothStacksAlone)
{
    executeSteps({ "a", "b" });
    await(manager.undo());
    // Whole records are compared afterwards, not just depths, so replacing an entry by an equally
    // named one with a new id would be noticed too.
    const auto undoBefore = manager.undoHistoryNewestFirst();
    const auto redoBefore = manager.redoHistoryNewestFirst();
    const int notified = notifications;

    auto unchanged = step("unchanged");
    unchanged->changes = false;
    await(manager.execute(unchanged));
    await(manager.addWithoutExecute(unchanged));

    EXPECT_EQ(log->back(), "redo unchanged");   // it ran, but is not recorded
    EXPECT_EQ(manager.undoHistoryNewestFirst(), undoBefore);
    EXPECT_EQ(manager.redoHistoryNewestFirst(), redoBefore);
    EXPECT_EQ(notifications, notified);
}

TEST_F(EditorUndoManagerTest, TheGateParksARefusedEditOnceAndCanMutateBlocksWithoutParking)
{
    // The gate refuses everything. The same action is offered by two routes and must be parked
    // once, or running the parked edits later would apply it twice; taking the list also empties
    // it.
    manager.mutationGate = [](const EditorUndoActionPtr&) { return false; };
    const auto refused = step("refused");
    await(manager.execute(refused));
    await(manager.executeWithoutAdd(refused));
    // A change that was already made is turned away as well but not parked, since there is nothing
    // left to run. The depth of 1 at the end shows that it was not recorded either.
    await(manager.addWithoutExecute(step("added afterwards")));
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(manager.takePendingGatedActions(), std::vector<EditorUndoActionPtr> { refused });
    EXPECT_TRUE(manager.takePendingGatedActions().empty());

    // Only an explicit false blocks; a blocked edit is not parked.
    manager.canMutate = [] { return std::optional<bool>(false); };
    // The gate still refuses at this point, yet nothing is parked: a project that cannot change
    // takes precedence over the gate.
    await(manager.execute(step("blocked")));
    EXPECT_TRUE(manager.takePendingGatedActions().empty());
    manager.mutationGate = nullptr;
    // An empty answer means unknown and lets the edit through.
    manager.canMutate = [] { return std::optional<bool>(); };
    executeSteps({ "allowed" });
    EXPECT_EQ(*log, Strings { "redo allowed" });
    EXPECT_EQ(manager.undoDepth(), 1);
}

TEST_F(EditorUndoManagerTest, UndoThenRedoMoveTheSameRecord)
{
    EXPECT_EQ(await(manager.undo()), nullptr);   // empty: none, nobody notified
    EXPECT_EQ(notifications, 0);

    const auto only = step("only");
    await(manager.execute(only));
    // A copy taken before the moves. Comparing it whole with the entry on the other stack shows
    // that id, time and command all travel with the step.
    const auto record = manager.undoHistoryNewestFirst().at(0);

    EXPECT_EQ(await(manager.undo()), only);
    EXPECT_EQ(manager.undoDepth(), 0);
    EXPECT_EQ(manager.redoHistoryNewestFirst(), std::vector<ProjectUndoSnapshotRecord> { record });

    EXPECT_EQ(await(manager.redo()), only);
    EXPECT_EQ(manager.undoHistoryNewestFirst(), std::vector<ProjectUndoSnapshotRecord> { record });
    EXPECT_TRUE(manager.redoHistoryNewestFirst().empty());
    EXPECT_EQ(manager.lastAction(), only);
    EXPECT_EQ(manager.historyStepCount(), 2u) << "the undo and the redo; neither the edit nor the empty undo";
    // One each for the edit, the undo and the redo. The step count above is one lower because it
    // leaves out the edit.
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(*log, (Strings { "redo only", "undo only", "redo only" }));
}

// A step whose redo changes what its command says gets a new record after
// each redo, under the same id and time, so a save writes what the step
// restores; a record handed out before stays as it was, and other steps keep theirs.
TEST_F(EditorUndoManagerTest, ARedoRemakesTheRecordOfAStepWhoseCommandFollowsIt)
{
    // followsRedo makes the scripted step report that its command depends on its last redo. The
    // compound case checks that this is passed on from a member, even when another member does not
    // need it.
    struct Case
    {
        const char* what;
        bool followsRedo;
        bool inCompound;
    };
    for (const auto& c : { Case { "a step whose command stays", false, false },
                           Case { "a step whose command follows its redo", true, false },
                           Case { "a compound holding one", true, true } })
    {
        SCOPED_TRACE(c.what);
        manager.clear();
        const auto member = step("member");
        member->followsRedo = c.followsRedo;
        const EditorUndoActionPtr action =
            c.inCompound ? EditorUndoActionPtr(std::make_shared<CompoundUndoAction>("both", std::vector<EditorUndoActionPtr> { step("plain"), member }))
                         : member;
        await(manager.execute(action));
        // The persistable list hands out shared records, so a caller such as a save may still hold
        // this one after the redo. The manager has to put a new record in its place and not write
        // into this one.
        const auto before = manager.persistableUndoRecords().at(0);
        const auto firstCommand = action->toPersistedUndoCommand();

        await(manager.undo());
        // The command changes while the step sits on the redo stack, as if running it again had
        // given a different result. Only a step that follows its redo may pick this up.
        member->command = Json { { "type", "test" }, { "turned", true } };
        await(manager.redo());
        const auto after = manager.persistableUndoRecords().at(0);
        EXPECT_EQ(after->id, before->id);
        EXPECT_EQ(after->timestampMs, before->timestampMs);
        EXPECT_EQ(after->description, before->description);
        EXPECT_EQ(after->command, c.followsRedo ? action->toPersistedUndoCommand() : firstCommand);
        // Guards the check above against passing trivially: the command must really differ in the
        // cases that follow the redo and must not in the one that does not.
        EXPECT_NE(after->command == firstCommand, c.followsRedo);
        EXPECT_EQ(before->command, firstCommand) << "the record handed out before is unchanged";
    }
}

TEST_F(EditorUndoManagerTest, JumpsUndoAndRedoDownToTheChosenRecord)
{
    // With "a", "b" and "c" recorded, choosing the newest undoes one step and choosing the oldest
    // undoes three, because the chosen step is itself undone.
    struct Case
    {
        const char* chosen;   // "newest", "oldest" or "unknown"
        int undone;
    };
    for (const auto& c : { Case { "newest", 1 }, Case { "oldest", 3 }, Case { "unknown", 0 } })
    {
        SCOPED_TRACE(c.chosen);
        manager.clear();
        executeSteps({ "a", "b", "c" });
        const auto records = manager.undoHistoryNewestFirst();
        auto chosen = std::string(c.chosen) == "newest" ? records.front() : records.back();
        // Only the id is replaced; the description and time are still those of the oldest step.
        // The jump must therefore match by id, and with no match it undoes nothing and returns
        // null, not everything in search of it.
        if (std::string(c.chosen) == "unknown")
            chosen.id = "undo_1";
        const auto stepsBefore = manager.historyStepCount();
        const auto last = await(manager.undoToRecord(chosen));
        EXPECT_EQ(manager.undoDepth(), 3 - c.undone);
        EXPECT_EQ(manager.historyStepCount() - stepsBefore, static_cast<std::uint64_t>(c.undone)) << "each step of a jump counts";
        EXPECT_EQ(last == nullptr, c.undone == 0);
        if (last != nullptr)
        {
            EXPECT_EQ(last->description(), chosen.description);
        }
    }

    // Redo up to and including a record: it and every step above it.
    await(manager.undoSteps(3));
    // The last case left all three steps in place. Undoing them puts "a" on top of the redo stack,
    // since it was undone last and is the first to be redone. Choosing the middle record then
    // redoes "a" and "b" and leaves "c".
    const auto redoRecords = manager.redoHistoryNewestFirst();   // a, b, c
    EXPECT_EQ(descriptions(redoRecords), (Strings { "a", "b", "c" }));
    EXPECT_EQ(await(manager.redoToRecord(redoRecords[1]))->description(), "b");
    EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), (Strings { "b", "a" }));
}

// Each restored list is rebuilt from the step next to the project outwards,
// and a step that cannot be rebuilt ends it there: the steps further out are
// neither asked for nor kept, or they would replay onto a project still
// holding that step's change.
TEST_F(EditorUndoManagerTest, ARestoredListEndsAtTheFirstStepThatCannotBeRebuilt)
{
    // Names double as ids, which keeps them unique, so the only thing that can end a list here is
    // the decoder.
    const auto records = [](const Strings& names) {
        std::vector<ProjectUndoSnapshotRecord> list;
        for (const auto& name : names)
            list.push_back({ .id = name, .description = name, .command = Json { { "type", "test" } } });
        return list;
    };
    Strings asked;
    // Stands for a step that cannot be rebuilt: names ending in 1 give null. The list of names
    // asked for shows how far the manager went.
    const auto decoder = [&](const ProjectUndoSnapshotRecord& record) -> EditorUndoActionPtr {
        asked.push_back(record.description);
        return record.description.ends_with("1") ? nullptr : step(record.description);
    };
    // The redo list is passed before the undo list, and in both the last entry is the one next to
    // the project. Reading backwards, u3 and u2 are rebuilt and u1 ends the list, so u0 is never
    // asked for; on the other side r2 is kept, r1 ends it and r0 is not reached. A gap on one side
    // does not stop the other.
    manager.restoreCommandHistory(decoder, decoder, records({ "r0", "r1", "r2" }), records({ "u0", "u1", "u2", "u3" }));
    EXPECT_EQ(asked, (Strings { "u3", "u2", "u1", "r2", "r1" }));
    EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), (Strings { "u3", "u2" }));
    EXPECT_EQ(descriptions(manager.redoHistoryNewestFirst()), (Strings { "r2" }));
}

// A history written elsewhere or edited by hand may repeat ids or leave them
// empty; a jump to the next step must still take one step, on either side,
// and the steps made after the restore get ids of their own.
TEST_F(EditorUndoManagerTest, AJumpInARestoredHistoryWithRepeatedIdsTakesTheStepChosen)
{
    struct Case
    {
        const char* name;
        Strings undoIds;   // oldest first
        Strings redoIds;   // bottom first
    };
    // The largest count a 64-bit id can carry. A new id cannot be made by adding one to it, so
    // these cases need another way to tell records apart. The last case also has one record
    // already using a suffixed form, which must not be handed out again.
    const auto top = "undo_" + std::to_string(std::numeric_limits<std::int64_t>::max());
    for (const auto& c : { Case { "all empty", { "", "", "" }, { "", "" } },
                           Case { "one id throughout", { "x", "x", "x" }, { "x", "x" } },
                           Case { "the clock's own form", { "undo_5", "undo_5", "undo_9" }, { "undo_9", "undo_5" } },
                           Case { "at the top of the count", { top, top, top }, { top, top } },
                           Case { "a suffix already taken", { top, top, top }, { top + "-1", top } } })
    {
        SCOPED_TRACE(c.name);
        std::vector<ProjectUndoSnapshotRecord> undo;
        std::vector<ProjectUndoSnapshotRecord> redo;
        for (std::size_t i = 0; i < c.undoIds.size(); ++i)
            undo.push_back({ .id = c.undoIds[i], .description = "u" + std::to_string(i), .command = Json { { "type", "test" } } });
        for (std::size_t i = 0; i < c.redoIds.size(); ++i)
            redo.push_back({ .id = c.redoIds[i], .description = "r" + std::to_string(i), .command = Json { { "type", "test" } } });
        manager.restoreCommandHistory([this](const ProjectUndoSnapshotRecord& record) { return step(record.description); },
                                      redo, undo);

        // A set drops duplicates, so five entries from three undo and two redo records prove that
        // no id is shared, not even between the stacks.
        std::set<std::string> ids;
        for (const auto& record : manager.undoHistoryNewestFirst())
            ids.insert(record.id);
        for (const auto& record : manager.redoHistoryNewestFirst())
            ids.insert(record.id);
        EXPECT_EQ(ids.size(), 5u) << "every step can be told apart";
        EXPECT_FALSE(ids.contains(""));

        // With repeated ids a search could stop at the wrong record or undo the whole list. The
        // jump to the top must take only "u2" and leave two steps; the jump forward then brings
        // back the same one and leaves "r1" and "r0" waiting.
        EXPECT_EQ(await(manager.undoToRecord(manager.undoHistoryNewestFirst().front()))->description(), "u2");
        EXPECT_EQ(manager.undoDepth(), 2);
        EXPECT_EQ(await(manager.redoToRecord(manager.redoHistoryNewestFirst().front()))->description(), "u2");
        EXPECT_EQ(descriptions(manager.redoHistoryNewestFirst()), (Strings { "r1", "r0" }));

        // These edits clear the redo stack and bring the history to five steps. Their ids must
        // differ from each other and from the restored ones, otherwise the jump to "after b" could
        // take more than the single step that leaves four.
        executeSteps({ "after a", "after b" });
        const auto records = manager.undoHistoryNewestFirst();
        EXPECT_NE(records[0].id, records[1].id);
        EXPECT_EQ(await(manager.undoToRecord(records[0]))->description(), "after b");
        EXPECT_EQ(manager.undoDepth(), 4);
        manager.clear();
    }
}

// A step held back to merge a burst is recorded before any move through the
// history, so the move takes it back first, as the newest step, instead of
// taking back the step below it and leaving the held one to land on top later.
TEST_F(EditorUndoManagerTest, EveryMoveBackRecordsTheHeldStepFirst)
{
    // The move receives the record that was newest before the held step was added, as a history
    // list drawn earlier would still show it.
    struct Case
    {
        const char* name;
        std::function<async::Task<>(EditorUndoManager&, const ProjectUndoSnapshotRecord& newestBefore)> move;
        Strings left;
    };
    // With "held" on top of "b" and "a", a single undo takes only the held step. Two steps take
    // "held" and "b", and so does the jump to "b", since the held step lies above its target.
    const Case cases[] = {
        { "undo", [](EditorUndoManager& m, const auto&) -> async::Task<> { co_await m.undo(); }, { "b", "a" } },
        { "undo steps", [](EditorUndoManager& m, const auto&) { return m.undoSteps(2); }, { "a" } },
        { "jump to a record",
          [](EditorUndoManager& m, const auto& newest) -> async::Task<> { co_await m.undoToRecord(newest); },
          { "a" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.clear();
        log->clear();
        executeSteps({ "a", "b" });
        const auto newestBefore = manager.undoHistoryNewestFirst().front();
        auto held = step("held");
        std::vector<async::Task<>> recording;
        // The manager calls this when the held step has to be recorded. The exchange empties the
        // holder first, so a second call finds nothing and the step cannot be recorded twice. The
        // tasks are kept so the test can await them after the move.
        const auto hold = manager.holdPendingStep([&] {
            if (held != nullptr)
                recording.push_back(manager.addWithoutExecute(std::exchange(held, nullptr)));
        });

        await(c.move(manager, newestBefore));
        for (auto& task : recording)
            await(std::move(task));
        EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), c.left);
        // Entries 0 and 1 are the first runs of "a" and "b", so entry 2 is the first thing the
        // move did. The held step has no "redo" entry because it was added without being run.
        EXPECT_EQ(log->at(2), "undo held") << "the held step is the newest";
    }
}

// Overlapping history operations end as if they ran one after another: an
// undo or a jump begun while an edit's first run waits takes that edit back,
// and an edit begun while an undo waits runs and is recorded after it. A run
// without a record (a paint stroke's copy) takes its turn the same way.
TEST_F(EditorUndoManagerTest, AnUndoAndAnEditThatOverlapEndAsIfOneRanAfterTheOther)
{
    // Names the operation that is begun first and left waiting while the second one is started.
    enum class Held { edit, stepMadeByItsWork, unrecordedRun, undo };
    struct Case
    {
        const char* name;
        Held held;
        std::function<async::Task<>(EditorUndoManager&, const std::shared_ptr<ScriptedUndoAction>&)> second;
        Strings log;
        Strings undoStack;   // newest first
        Strings redoStack;
    };
    // undo() yields the action it undid; dropping that gives the same plain task type as the other
    // operations.
    const auto undo = [](EditorUndoManager& m, const auto&) { return m.undo().then([](const auto&) {}); };
    // Each log is what running the two operations one after another would give. An unrecorded run
    // never reaches a stack, so an undo begun during it takes back "a", and one begun during an
    // undo leaves "a" on the redo stack. A recorded edit after the undo clears "a" from there. A
    // change that is only recorded adds no "redo b" to the log.
    const Case cases[] = {
        { "an undo while an edit runs", Held::edit, undo, { "redo b", "undo b" }, { "a" }, { "b" } },
        { "an undo while an edit's work makes its step", Held::stepMadeByItsWork, undo, { "redo b", "undo b" }, { "a" },
          { "b" } },
        { "a jump to the oldest step while an edit runs", Held::edit,
          [](EditorUndoManager& m, const auto&) {
              return m.undoToRecord(m.undoHistoryNewestFirst().back()).then([](const auto&) {});
          },
          { "redo b", "undo b", "undo a" }, {}, { "a", "b" } },
        { "an edit while an undo runs", Held::undo,
          [](EditorUndoManager& m, const auto& edit) { return m.execute(edit); }, { "undo a", "redo b" }, { "b" }, {} },
        { "a recorded change while an undo runs", Held::undo,
          [](EditorUndoManager& m, const auto& edit) { return m.addWithoutExecute(edit); }, { "undo a" }, { "b" }, {} },
        { "an undo while an unrecorded run runs", Held::unrecordedRun, undo, { "redo b", "undo a" }, {}, { "a" } },
        { "an unrecorded run while an undo runs", Held::undo,
          [](EditorUndoManager& m, const auto& edit) { return m.executeWithoutAdd(edit); }, { "undo a", "redo b" }, {},
          { "a" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.clear();
        const auto a = step("a");
        const auto b = step("b");
        // "a" runs before any hold is set, so it finishes normally and only its later undo can be
        // made to wait.
        await(manager.execute(a));
        log->clear();
        async::Completer<> engineReply;
        (c.held == Held::undo ? a : b)->hold = engineReply.task();
        // In the case where the step comes out of its own work, that work calls redo itself and
        // hands the action over afterwards. The manager must not run it again, which is why "redo
        // b" appears once in the expected log.
        const auto first = c.held == Held::edit ? manager.execute(b)
                           : c.held == Held::stepMadeByItsWork
                               ? manager.addStepMadeBy([b] { return b->redo().then([b]() -> EditorUndoActionPtr { return b; }); })
                           : c.held == Held::unrecordedRun ? manager.executeWithoutAdd(b)
                                                           : undo(manager, a);
        const auto second = c.second(manager, b);
        // Lets the second operation get as far as it can while the first still waits. If it did
        // not wait for its turn, it would act now and leave the log or the stacks in the wrong
        // order.
        ASSERT_TRUE(settle());
        engineReply.complete();
        await(first);
        await(second);
        EXPECT_EQ(*log, c.log);
        EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), c.undoStack);
        EXPECT_EQ(descriptions(manager.redoHistoryNewestFirst()), c.redoStack);
    }
}

// A change already made after an edit that still waits for the engine (a
// tempo run whose first tick ended a held stretch) takes its turn after that
// edit: it lands above its step, an undo pressed meanwhile takes it back
// first, and a capture begun while it waits does not refuse it.
TEST_F(EditorUndoManagerTest, AMadeChangeRecordedAfterEarlierEditsLandsAboveAnEditStillOnItsWay)
{
    // What else is begun after the made change has asked to be recorded but before the earlier
    // edit has been answered.
    enum class Meanwhile { nothing, undo, capture };
    struct Case
    {
        const char* name;
        Meanwhile meanwhile;
        Strings log;
        Strings undoStack;   // newest first
        Strings redoStack;
    };
    const Case cases[] = {
        { "nothing else", Meanwhile::nothing, { "redo a" }, { "b", "a" }, {} },
        { "an undo", Meanwhile::undo, { "redo a", "undo b" }, { "a" }, { "b" } },
        { "a capture", Meanwhile::capture, { "redo a" }, { "b", "a" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.clear();
        log->clear();
        const auto a = step("a");
        const auto b = step("b");
        async::Completer<> engineReply;
        async::Completer<> captureBody;
        // "a" waits inside its first run, so it has no record yet when "b" asks for its place
        // above it.
        a->hold = engineReply.task();
        const auto editing = manager.execute(a);
        // The turn chosen here makes "b" queue behind "a". Its work is already done, so the log
        // never shows "redo b", only "undo b" when it is taken back.
        const auto recording = manager.addWithoutExecute(b, EditorUndoManager::AddTurn::afterEarlierEdits);
        async::Task<> meanwhile;
        if (c.meanwhile == Meanwhile::undo)
            meanwhile = manager.undo().then([](const auto&) {});
        else if (c.meanwhile == Meanwhile::capture)
            meanwhile = manager.captureActions([&captureBody] { return captureBody.task(); }).then([](const auto&) {});
        ASSERT_TRUE(settle());
        engineReply.complete();
        await(editing);
        await(recording);
        // The capture body stays open until "b" has been recorded. This shows that a change which
        // asked for its turn before the capture began is accepted while the capture is running,
        // and does not end up among the captured steps.
        captureBody.complete();
        // In the case without a second operation the task was never assigned, and there is nothing
        // to await.
        if (meanwhile.isValid())
            await(meanwhile);
        EXPECT_EQ(*log, c.log);
        EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), c.undoStack);
        EXPECT_EQ(descriptions(manager.redoHistoryNewestFirst()), c.redoStack);
    }
}

// A held step committed by a later edit (a tempo run that waits for the
// stretch it ended) was made before that edit: answered first, the later
// edit still lands above it, however it is recorded.
TEST_F(EditorUndoManagerTest, AnEditThatCommitsAWaitingHeldStepLandsAboveIt)
{
    using Record = std::function<async::Task<>(EditorUndoManager&, const EditorUndoActionPtr&)>;
    // The three routes by which a later edit can enter the history; the expected order is the same
    // for each.
    struct Case
    {
        const char* name;
        Record record;
    };
    const Case cases[] = {
        { "executed", [](EditorUndoManager& m, const EditorUndoActionPtr& edit) { return m.execute(edit); } },
        { "already made", [](EditorUndoManager& m, const EditorUndoActionPtr& edit) { return m.addWithoutExecute(edit); } },
        { "made by its work",
          [](EditorUndoManager& m, const EditorUndoActionPtr& edit) {
              return m.addStepMadeBy([edit] { return edit->redo().then([edit]() -> EditorUndoActionPtr { return edit; }); });
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.clear();
        const auto stretch = step("stretch");
        const auto run = step("run");
        const auto later = step("later");
        async::Completer<> engineReply;
        // "stretch" stays unanswered, so both the pending run and the later edit have to queue
        // behind it.
        stretch->hold = engineReply.task();
        const auto stretching = manager.execute(stretch);
        // Taken once, as the tempo takes its pending run before recording it.
        std::shared_ptr<ScriptedUndoAction> pending = run;
        async::Task<> committing;
        // Recording "later" triggers this callback, and only then does "run" ask for its turn. The
        // manager must still place "run" first although "later" was handed in before it.
        const auto held = manager.holdPendingStep([&] {
            if (auto taken = std::exchange(pending, nullptr))
                committing = manager.addWithoutExecute(taken, EditorUndoManager::AddTurn::afterEarlierEdits);
        });
        const auto recording = c.record(manager, later);
        ASSERT_TRUE(settle());
        engineReply.complete();
        await(stretching);
        await(recording);
        // The task is assigned only inside the callback, so a valid one proves that recording the
        // later edit did commit the held step.
        ASSERT_TRUE(committing.isValid());
        await(committing);
        EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), (Strings { "later", "run", "stretch" }));
    }
}

// The wait for the steps under way (the exit's, before its save) ends once
// the step has run and been recorded, and waits for a step begun meanwhile.
TEST_F(EditorUndoManagerTest, TheWaitForStepsUnderWayEndsOnlyOnceEveryStepHasEnded)
{
    // The start function begins the operation that is under way when the wait is asked for; the
    // stacks are compared once that one and the late edit have both ended.
    struct Case
    {
        const char* name;
        std::function<async::Task<>(EditorUndoManager&, const std::shared_ptr<ScriptedUndoAction>&)> start;
        Strings undoStack;   // newest first, once both steps have ended
        Strings redoStack;
    };
    // In the undo case "a" moves to the redo stack, and recording "late" then clears it, so "late"
    // alone remains. The unrecorded run leaves no trace of "held".
    const Case cases[] = {
        { "an edit", [](EditorUndoManager& m, const auto& held) { return m.execute(held); }, { "late", "held", "a" }, {} },
        { "an undo", [](EditorUndoManager& m, const auto&) { return m.undo().then([](const auto&) {}); }, { "late" }, {} },
        { "an unrecorded run", [](EditorUndoManager& m, const auto& held) { return m.executeWithoutAdd(held); },
          { "late", "a" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager.clear();
        const auto a = step("a");
        await(manager.execute(a));
        const auto quiet = manager.afterStepsUnderWay();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(quiet.isDone()) << "nothing under way";

        async::Completer<> firstReply;
        async::Completer<> lateReply;
        const auto held = step("held");
        held->hold = firstReply.task();
        // Both steps wait for the same reply because the cases hold different ones: the undo case
        // runs "a" back, the other two run "held". Setting it only now leaves the first run of "a"
        // unaffected.
        a->hold = firstReply.task();
        const auto first = c.start(manager, held);
        ASSERT_TRUE(settle());
        const auto waiting = manager.afterStepsUnderWay();
        // Begun after the wait was asked for. The wait has to cover it too, or a save that follows
        // could miss a step that was still running.
        const auto late = step("late");
        late->hold = lateReply.task();
        const auto second = manager.execute(late);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(waiting.isDone());
        firstReply.complete();
        ASSERT_TRUE(runUntil([&first] { return first.isDone(); }));
        // The first step has ended by now. Settling again gives a wait that watched only that step
        // the chance to finish too early, which the next check would catch.
        ASSERT_TRUE(settle());
        EXPECT_FALSE(waiting.isDone()) << "the step begun meanwhile still runs";
        lateReply.complete();
        await(waiting);
        EXPECT_TRUE(second.isDone());
        EXPECT_FALSE(manager.anyStepUnderWay());
        EXPECT_EQ(descriptions(manager.undoHistoryNewestFirst()), c.undoStack);
        EXPECT_EQ(descriptions(manager.redoHistoryNewestFirst()), c.redoStack);
    }
}

TEST_F(EditorUndoManagerTest, RecordIdsStayUniqueWhenTheClockStandsStill)
{
    // This clock returns the same microsecond at each reading, so ids taken straight from it would
    // collide. The manager counts on from the last id: 1700000000000000, then 1 and 2 higher. The
    // record's time is the same reading in milliseconds, divided by 1000.
    EditorUndoManager stopped([] { return std::int64_t { 1700000000000000 }; });
    for (const auto* name : { "a", "b", "c" })
        await(stopped.execute(step(name)));
    const auto records = stopped.undoHistoryNewestFirst();
    EXPECT_EQ(records[2].id, "undo_1700000000000000");
    EXPECT_EQ(records[1].id, "undo_1700000000000001");
    EXPECT_EQ(records[0].id, "undo_1700000000000002");
    EXPECT_EQ(records[0].timestampMs, 1700000000000);

    // A jump by id finds the one step it names.
    await(stopped.undoToRecord(records[1]));
    // Undoing down to the second step takes back "c" and "b" and leaves "a". With shared ids the
    // jump could have stopped at "c".
    EXPECT_EQ(stopped.undoDepth(), 1);
}

TEST_F(EditorUndoManagerTest, ACommandOfAtMost262144Utf8BytesIsKept)
{
    // One size exactly at the limit and one a single byte over it.
    for (const std::size_t bytes : { std::size_t { 262144 }, std::size_t { 262145 } })
    {
        // Multi-byte text counts by its UTF-8 bytes.
        std::string pad;
        // Each of these characters takes three bytes in UTF-8, so 1000 of them make 3000 bytes. A
        // limit that counted characters would see 2000 fewer than the real size and would wrongly
        // keep the larger command.
        for (int i = 0; i < 1000; ++i)
            pad += "한";
        Json command = { { "type", "test" }, { "pad", "" } };
        // The size of the command with an empty pad. Subtracting it and the 3000 bytes already in
        // the pad gives the number of filler characters needed; the assertion below confirms that
        // the finished text has exactly the intended size.
        const auto overhead = writeJsonText(command).size();
        pad += std::string(bytes - overhead - pad.size(), 'x');
        command["pad"] = pad;
        ASSERT_EQ(writeJsonText(command).size(), bytes);

        await(manager.execute(step("big", command)));
        // A command over the limit does not reject the step: it is still recorded and can be
        // undone, but its record carries no command.
        EXPECT_EQ(manager.undoHistoryNewestFirst().front().command.has_value(), bytes == 262144) << bytes;
    }
}

// Only an unbroken run of steps next to the project can be saved, since a step without a command
// cannot be replayed and whatever lies beyond it depends on it. Both persistable lists put the
// step nearest the project last.
TEST_F(EditorUndoManagerTest, PersistableTailsStopAtTheNewestStepWithoutACommand)
{
    for (int i = 0; i < 12; ++i)
        executeSteps({ "old " + std::to_string(i) });
    await(manager.execute(step("no command", std::nullopt)));
    executeSteps({ "x", "y", "z" });
    EXPECT_EQ(descriptions(manager.persistableUndoRecords()), (Strings { "x", "y", "z" }));

    // The step without a command is now on top of the redo stack, right next to the project, so
    // nothing on that side can be saved even though "x", "y" and "z" have commands. The 12 old
    // steps are next to the project on the other side and become persistable again.
    await(manager.undoSteps(4));   // z, y, x and the step without a command
    EXPECT_EQ(descriptions(manager.persistableRedoRecords()), Strings {});
    EXPECT_EQ(manager.persistableUndoRecords().size(), 12u);
    // The step without a command moves back to the undo stack, which reverses the picture: the
    // redo side is free down to "z", while the undo side is blocked at its newest step.
    await(manager.redo());
    EXPECT_EQ(descriptions(manager.persistableRedoRecords()), (Strings { "z", "y", "x" }));
    EXPECT_TRUE(manager.persistableUndoRecords().empty());
}

// A file is still needed as long as a step on either stack could bring it back. "c.wav" belongs to
// a step that has been undone, "a.wav" and "b.wav" to members inside a compound, and the name that
// two members share is listed once.
TEST_F(EditorUndoManagerTest, ListsTheAudioFilesOfBothStacks)
{
    auto first = step("first");
    first->audioFiles = { "a.wav" };
    auto second = step("second");
    second->audioFiles = { "b.wav", "a.wav" };
    auto third = step("third");
    third->audioFiles = { "c.wav" };
    await(manager.execute(std::make_shared<CompoundUndoAction>("pair", std::vector<EditorUndoActionPtr> { first, second })));
    await(manager.execute(third));
    await(manager.undo());
    EXPECT_EQ(manager.restorableAudioFileNames(), (std::set<std::string> { "a.wav", "b.wav", "c.wav" }));
}

TEST_F(EditorUndoManagerTest, AFailingCaptureUndoesItsActionsNewestFirstAndItsOwnErrorSurfaces)
{
    executeSteps({ "before" });
    const auto capture = manager.captureActions([this]() -> async::Task<> {
        // The coroutine takes what it needs as parameters, which are kept in its own frame.
        // Captures would live in the temporary lambda, which is gone by the time the body resumes
        // after a suspension.
        return [](EditorUndoManager& undo, EditorUndoActionPtr a, EditorUndoActionPtr b) -> async::Task<> {
            co_await undo.execute(a);
            co_await undo.execute(b);
            throw std::runtime_error("the plan failed");
        }(manager, step("a"), step("b"));
    });
    EXPECT_EQ(failureOf(capture), "the plan failed");
    // The rollback covers only what the capture ran: "b" and then "a", while "before" stays done
    // and can still be undone.
    EXPECT_EQ(*log, (Strings { "redo before", "redo a", "redo b", "undo b", "undo a" }));
    EXPECT_FALSE(manager.isCapturing());
    EXPECT_TRUE(manager.canUndo());
    EXPECT_EQ(manager.undoDepth(), 1);
}

// "a" is run twice but kept once, at its first place. "b" is first captured alone and then again
// as a member of the group; keeping both would undo it twice, so the group takes its place and two
// entries remain.
TEST_F(EditorUndoManagerTest, ACaptureKeepsEachActionOnceAndACompoundAbsorbsItsMembers)
{
    const auto a = step("a");
    const auto b = step("b");
    const auto c = step("c");
    const auto capture = manager.captureActions([&]() -> async::Task<> {
        return [](EditorUndoManager& undo, EditorUndoActionPtr a, EditorUndoActionPtr b,
                  EditorUndoActionPtr c) -> async::Task<> {
            co_await undo.execute(a);
            co_await undo.execute(b);
            co_await undo.execute(a);
            // Work the body starts later, after a timer, still belongs to it.
            co_await async::delay(5ms);
            auto group = std::make_shared<CompoundUndoAction>("group", std::vector<EditorUndoActionPtr> { b, c });
            // Outside a capture this call would leave no record. Inside one the action is still
            // collected, so the caller gets everything that was run.
            co_await undo.executeWithoutAdd(group);
        }(manager, a, b, c);
    });
    const auto captured = await(capture);
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0], a);
    EXPECT_EQ(captured[1]->description(), "group");
    // The captured steps go to the caller, who decides how to record them. Until then neither the
    // stacks nor the listeners see anything.
    EXPECT_EQ(manager.undoDepth(), 0);
    EXPECT_EQ(notifications, 0);
}

TEST_F(EditorUndoManagerTest, EditsFromOutsideARunningCaptureAreRefused)
{
    // The body of the capture is this unfinished task, so the capture stays open until the test
    // completes it.
    async::Completer<> finishPlan;
    const auto capture = manager.captureActions([&finishPlan] { return finishPlan.task(); });
    EXPECT_TRUE(manager.isCapturing());
    EXPECT_FALSE(manager.canUndo());

    std::optional<async::Task<>> fromTimer;
    std::optional<async::Task<>> madeFromTimer;
    bool workRan = false;
    const auto outsider = step("outsider");
    // The timer is posted from the test and not from the body of the capture, so what it starts
    // counts as coming from outside even though the capture is active at that moment.
    async::Scheduler::current().postAfter(10ms, [&] {
        fromTimer = manager.execute(outsider);
        madeFromTimer = manager.addStepMadeBy([&] {
            workRan = true;
            return async::Task<EditorUndoActionPtr>::completed(outsider);
        });
    });
    ASSERT_TRUE(runUntil([&] { return fromTimer.has_value() && fromTimer->isDone(); }));
    EXPECT_EQ(failureOf(*fromTimer), "undo_action_capture_external_mutation");
    EXPECT_EQ(failureOf(*madeFromTimer), "undo_action_capture_external_mutation");
    EXPECT_FALSE(workRan) << "refused before its work changes anything";

    // A second capture is refused without ending the first, which still finishes normally below.
    const auto second = manager.captureActions([] { return async::Task<>::completed(); });
    EXPECT_EQ(failureOf(second), "undo_action_capture_already_active");
    EXPECT_TRUE(manager.isCapturing());

    finishPlan.complete();
    EXPECT_TRUE(await(capture).empty());
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(manager.isCapturing());
}

TEST_F(EditorUndoManagerTest, AFailingRollbackStillUndoesTheRestAndReportsIncomplete)
{
    // This step runs forward normally and fails only when it is taken back, so the failure strikes
    // in the middle of the rollback.
    const auto stuck = step("stuck");
    stuck->failUndo = true;
    const auto capture = manager.captureActions([&]() -> async::Task<> {
        return [](EditorUndoManager& undo, EditorUndoActionPtr a, EditorUndoActionPtr b) -> async::Task<> {
            co_await undo.execute(a);
            co_await undo.execute(b);
            throw std::runtime_error("the plan failed");
        }(manager, step("a"), stuck);
    });
    // The plan's own error gives way to this one, because the caller has to know that the project
    // may still hold part of the plan. The log shows that "a" is undone although "stuck" failed
    // before it.
    EXPECT_EQ(failureOf(capture), "undo_capture_rollback_incomplete");
    EXPECT_THROW(capture.outcome().rethrowIfFailed(), EditorUndoCaptureRollbackException);
    EXPECT_EQ(*log, (Strings { "redo a", "redo stuck", "undo stuck", "undo a" }));
    EXPECT_FALSE(manager.isCapturing());
}

// The result is an empty list and not a failure, so a caller can treat it like a plan that changed
// nothing.
TEST_F(EditorUndoManagerTest, ACaptureOfAProjectThatCannotChangeRunsNothing)
{
    manager.canMutate = [] { return std::optional<bool>(false); };
    bool ran = false;
    const auto capture = manager.captureActions([&ran] {
        ran = true;
        return async::Task<>::completed();
    });
    EXPECT_TRUE(await(capture).empty());
    EXPECT_FALSE(ran);
}

// Once an undo has failed it is unclear how much of the step is still in place, so the step goes
// to neither stack and listeners are not notified.
TEST_F(EditorUndoManagerTest, AFailingStepIsLostFromTheHistory)
{
    const auto fragile = step("fragile");
    await(manager.execute(fragile));
    fragile->failUndo = true;
    const int notified = notifications;
    EXPECT_EQ(failureOf(manager.undo()), "undo fragile failed");
    EXPECT_EQ(manager.undoDepth(), 0);
    EXPECT_EQ(manager.redoDepth(), 0);
    EXPECT_EQ(notifications, notified);

    // A failing first run records nothing and leaves the redo stack.
    executeSteps({ "kept" });
    await(manager.undo());
    // "kept" is waiting on the redo stack. An edit that fails never took place, so it must not
    // clear that stack as a successful one would.
    const auto broken = step("broken");
    broken->failRedo = true;
    EXPECT_EQ(failureOf(manager.execute(broken)), "redo broken failed");
    EXPECT_EQ(manager.redoDepth(), 1);
    EXPECT_EQ(manager.undoDepth(), 0);
}

TEST_F(EditorUndoManagerTest, AStepLeftRunningWhenTheManagerGoesEndsCancelled)
{
    async::Completer<> engineReply;
    const auto slow = step("slow");
    slow->hold = engineReply.task();
    // The manager is held by pointer here so that it can be destroyed while its step is still
    // waiting.
    auto owner = std::make_unique<EditorUndoManager>();
    const auto running = owner->execute(slow);
    owner.reset();
    // The reply arrives after the manager is gone. The waiting task must end without touching it
    // and reports cancellation, not success or an error, so whoever awaits it is not left hanging.
    engineReply.complete();
    ASSERT_TRUE(runUntil([&running] { return running.isDone(); }));
    EXPECT_TRUE(running.outcome().wasCancelled());
}

} // namespace
} // namespace tramelo
