/*
 * Runs compounds built from scripted steps and compares three records of each run: the step log,
 * the engine methods called and how the task ended. Each scripted step writes to one shared log,
 * so its order shows how far a redo or undo walk got and in which direction. Engine calls gather
 * in the fixture, where the batch begin and end calls are counted. Both records grow until
 * cleared, so a test that runs several walks must clear them or expect running totals. Some tests
 * drive the compound directly, others go through the undo manager.
 */
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using testing::ScriptedUndoAction;
using testing::scriptedStep;
using Strings = std::vector<std::string>;

// Compounds on the real "tramelo_engine" channel, with a counting handler
// standing in for the engine's batch methods.
class CompoundUndoActionTest : public testing::FakeEngineTest
{
protected:
    int count(const std::string& method) const
    {
        // Held in a local so that begin and end belong to the same container. The count covers
        // everything since calls was last cleared.
        const auto methods = methodsCalled();
        return static_cast<int>(std::count(methods.begin(), methods.end(), method));
    }

    // Runs the task to its end and turns its failure into text, so success and failure can be
    // compared as plain strings. "no failure" is the marker for an outcome that did not throw.
    std::string failureOf(const async::Task<>& task)
    {
        const auto& outcome = finish(task);
        try
        {
            outcome.rethrowIfFailed();
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "no failure";
    }

    // Shared with the steps built from it, so tests empty it in place instead of replacing it.
    ScriptedUndoAction::Log log = std::make_shared<Strings>();
};

TEST_F(CompoundUndoActionTest, BatchingSendsOneBeginAndOneEndPerRedoAndUndoAlsoWhenAMemberFails)
{
    // Batching and failure vary independently, which shows that batching changes neither the
    // reported error nor the order of the steps.
    struct Case
    {
        bool batch;
        bool secondFails;
        const char* redoFailure;
        const char* undoFailure;
    };
    for (const auto& c : { Case { false, false, "no failure", "no failure" },
                           Case { true, false, "no failure", "no failure" },
                           Case { false, true, "redo b failed", "undo b failed" },
                           Case { true, true, "redo b failed", "undo b failed" } })
    {
        SCOPED_TRACE(::testing::Message() << "batch " << c.batch << ", failing member " << c.secondFails);
        // The fixture lives through the whole loop, so records of the previous case would
        // otherwise add to this one.
        calls.clear();
        log->clear();
        auto second = scriptedStep("b", log);
        second->failRedo = c.secondFails;
        second->failUndo = c.secondFails;
        const auto compound = std::make_shared<CompoundUndoAction>(
            "Mix", std::vector<EditorUndoActionPtr> { scriptedStep("a", log), second, scriptedStep("c", log) }, c.batch);

        EXPECT_EQ(failureOf(compound->redo()), c.redoFailure);
        const int batches = c.batch ? 1 : 0;
        EXPECT_EQ(count("beginGraphMutationBatch"), batches);
        EXPECT_EQ(count("endGraphMutationBatch"), batches);
        // Without a batch the list of calls may be empty, and back() needs at least one element.
        // With one, the end call must come last even when "b" has failed.
        if (c.batch)
        {
            EXPECT_EQ(calls.back().method, "endGraphMutationBatch");
        }

        // Undo runs even after a failed redo and starts from the last member, so "undo c" is
        // logged although "c" was never redone.
        EXPECT_EQ(failureOf(compound->undo()), c.undoFailure);
        // Calls were not cleared after the redo, so a batched case now totals 1 + 1 = 2 of each.
        EXPECT_EQ(count("beginGraphMutationBatch"), 2 * batches);
        EXPECT_EQ(count("endGraphMutationBatch"), 2 * batches);
        // A failing member stops the redo walk but not the undo walk.
        const auto expected = c.secondFails ? Strings { "redo a", "redo b", "undo c", "undo b", "undo a" }
                                            : Strings { "redo a", "redo b", "redo c", "undo c", "undo b", "undo a" };
        EXPECT_EQ(*log, expected);
    }
}

TEST_F(CompoundUndoActionTest, UndoingPastAFailingMemberStillUndoesTheFirst)
{
    auto first = scriptedStep("first", log);
    auto second = scriptedStep("second", log);
    second->failUndo = true;
    EditorUndoManager manager;
    const auto compound = std::make_shared<CompoundUndoAction>("Glue clips", std::vector<EditorUndoActionPtr> { first, second });
    EXPECT_EQ(failureOf(manager.execute(compound)), "no failure");

    const auto undoing = manager.undo();
    const auto& outcome = finish(undoing);
    // The first step's undo succeeds after the second's has failed, yet the whole undo must still
    // count as failed.
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(*log, (Strings { "redo first", "redo second", "undo second", "undo first" }));
    // The comparison below runs only if something is thrown; a wrongly successful outcome is
    // caught by the check on succeeded() above.
    try
    {
        outcome.rethrowIfFailed();
    }
    catch (const std::exception& error)
    {
        EXPECT_STREQ(error.what(), "undo second failed");
    }
}

// An undo that ends Cancelled means the editor closed during its engine wait:
// the steps still to go would reach into the closed editor, so the walk stops
// there. The engine outlives the editor, and its batch is still ended.
TEST_F(CompoundUndoActionTest, AnUndoCancelledWithTheEditorStopsTheWalkAndEndsTheBatch)
{
    auto second = scriptedStep("b", log);
    second->cancelUndo = true;
    const auto compound = std::make_shared<CompoundUndoAction>(
        "Delete 3 rows", std::vector<EditorUndoActionPtr> { scriptedStep("a", log), second, scriptedStep("c", log) }, true);
    // The undo is only meaningful after a complete redo, so a failure here ends the test. Clearing
    // both records then leaves just the undo's own entries.
    ASSERT_EQ(failureOf(compound->redo()), "no failure");
    calls.clear();
    log->clear();

    const auto& undone = finish(compound->undo());
    EXPECT_TRUE(undone.wasCancelled());
    // The walk goes c, b, a: "c" is undone, "b" ends cancelled without logging, and "a" is never
    // reached.
    EXPECT_EQ(*log, Strings { "undo c" });
    EXPECT_EQ(methodsCalled(), (Strings { "beginGraphMutationBatch", "endGraphMutationBatch" }));
}

TEST_F(CompoundUndoActionTest, ChangesAndCommandsComeFromItsMembers)
{
    auto still = scriptedStep("still", log, Json { { "type", "rowGain" } });
    still->changes = false;
    auto moved = scriptedStep("moved", log, Json { { "type", "moveClip" } });

    EditorUndoManager manager;
    const auto nothing = std::make_shared<CompoundUndoAction>("Nothing", std::vector<EditorUndoActionPtr> { still });
    EXPECT_EQ(failureOf(manager.execute(nothing)), "no failure");
    // The compound ran without failure, but its only member reports no change, so the manager
    // keeps no undo entry for it.
    EXPECT_EQ(manager.undoDepth(), 0);

    const CompoundUndoAction batched("AI mixing adjustments", { still, moved }, true);
    // One changed member is enough, even when another reports none.
    EXPECT_TRUE(batched.didChange());
    // Compared as exact text, which also pins the order of the keys and of the member commands.
    EXPECT_EQ(writeJsonText(*batched.toPersistedUndoCommand()),
              R"({"type":"compound","description":"AI mixing adjustments","actions":[{"type":"rowGain"},)"
              R"({"type":"moveClip"}],"batchGraphMutations":true})");
    // An unbatched compound leaves the key out rather than writing false.
    EXPECT_FALSE(CompoundUndoAction("Plain", { moved }).toPersistedUndoCommand()->contains("batchGraphMutations"));

    const auto muted = scriptedStep("mute", log);   // a step that is never persisted
    // A single member without a command makes the whole compound unpersisted, although "moved" has
    // one of its own.
    EXPECT_FALSE(CompoundUndoAction("With mute", { moved, muted }).toPersistedUndoCommand().has_value());
}

} // namespace
} // namespace tramelo
