/*
 * Checks how rows are gathered into groups, how a group gets its colour, how a row number is read
 * from loose JSON, and in what order a new row is made in engine and editor. The first three tests
 * call free functions and hold no state. The last hands createEditorRowAtomically a set of
 * callbacks that log their names to one shared list and answer from a script. Each case can so fix
 * both the error text and the exact sequence of calls, with the fake time loop driving the task to
 * its end.
 */
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tramelo
{
namespace
{

using testing::testRow;

// Group ids are compared trimmed, so "a" and " a " join rows 1 and 2. Group b has rows 3 and -1,
// but a negative id is no engine row, which leaves one member, too few for a group.
TEST(EditorRowRules, GroupsDerivedFromRowsNeedTwoEngineRows)
{
    const auto groups = deriveTrackGroupsFromRows({ testRow(1, "a"), testRow(2, " a "), testRow(3, "b"), testRow(-1, "b") });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "a");
    EXPECT_EQ(groups[0].name, "Group");
    EXPECT_EQ(groups[0].rowIds, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(groups[0].gain, 2.0);
    EXPECT_EQ(groups[0].pan, 0.5);
    EXPECT_TRUE(deriveTrackGroupsFromRows({ testRow(1), testRow(2) }).empty());
}

TEST(EditorRowRules, GroupColourIsTheFirstMemberColourInRowOrder)
{
    TrackGroup group;
    group.id = "g";
    group.color = 7;
    group.rowIds = { 3, 1, 2 };
    // The order of the row list decides, not that of rowIds: row 1 has 0, which counts as no
    // colour, so the 5 of row 2 wins, although rowIds begins with row 3 and its 9.
    EXPECT_EQ(deriveTrackGroupColorFromRows(group.rowIds, { testRow(1, "g", 0), testRow(2, "g", 5), testRow(3, "g", 9) }), 5);

    const auto allPlain = trackGroupsRecolouredFromRows({ group }, { testRow(1, "g"), testRow(2, "g"), testRow(3, "g") });
    ASSERT_TRUE(allPlain.has_value());
    EXPECT_EQ(allPlain->at(0).color, 0) << "whatever colour the group had";
    EXPECT_EQ(allPlain->at(0).rowIds, group.rowIds);

    group.color = 5;
    // Row 1 yields 5, which the group already has, so the answer is empty and the caller can keep
    // its list.
    EXPECT_FALSE(trackGroupsRecolouredFromRows({ group }, { testRow(1, "g", 5), testRow(2, "g") }).has_value())
        << "no colour changed, the list stays";
}

TEST(EditorRowRules, RowNumbersFromTheAssistant)
{
    struct Case
    {
        Json value;
        std::optional<std::int64_t> oneBased;
        std::optional<std::int64_t> zeroBased;
    };
    // With three rows the index runs from 0 to 2. Counted from one, 2 gives 1, and 0 is still
    // taken as the first row. Counted from zero, 2 stays 2, and 3 is still taken as the last row.
    // 4 and -1 fit neither way, and a boolean is not read as a number.
    const Case cases[] = {
        { 2, 1, 2 },
        { 3, 2, 2 },
        { 0, 0, 0 },
        { 1, 0, 1 },
        { "2", 1, 2 },
        { " 3 ", 2, 2 },
        { 1.5, 1, 2 },          // rounded half away from zero
        { -1, std::nullopt, std::nullopt },
        { 4, std::nullopt, std::nullopt },
        { "two", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { true, std::nullopt, std::nullopt },
        { nullptr, std::nullopt, std::nullopt },
        { 1e300, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(parseRowIndexValue(c.value, true, 3), c.oneBased);
        EXPECT_EQ(parseRowIndexValue(c.value, false, 3), c.zeroBased);
    }
}

class EditorRowCreationTest : public testing::FakeTimeTest
{
protected:
    // What the steps answer. The defaults describe a run in which everything works; the cases
    // below fill the fields by position, so their order matters.
    struct Script
    {
        std::int64_t created = 5;
        bool applyFails = false;
        bool removed = true;
        bool restoreFails = false;
        bool reconcileFails = false;
    };

    // Returns the error text, or an empty string on success. The answer is written on success
    // alone.
    std::string run(const Script& script, std::int64_t& answer)
    {
        steps.clear();
        EditorRowCreationSteps creation;
        creation.createEngineRow = [this, script] {
            steps.push_back("create");
            return async::Task<std::int64_t>::completed(script.created);
        };
        creation.applyEditorRow = [this, script](std::int64_t id) {
            steps.push_back("apply " + std::to_string(id));
            return script.applyFails ? async::Task<>::failed(std::make_exception_ptr(EditorStateError("apply broke")))
                                     : async::Task<>::completed();
        };
        creation.removeEngineRow = [this, script](std::int64_t id) {
            steps.push_back("remove " + std::to_string(id));
            return async::Task<bool>::completed(script.removed);
        };
        // Fails by throwing before a task exists, whereas the apply step returns a task that
        // carries its error. The rollback has to report both kinds alike.
        creation.restoreEditorRows = [this, script]() -> async::Task<> {
            steps.push_back("restore");
            if (script.restoreFails)
                throw EditorStateError("restore broke");
            return async::Task<>::completed();
        };
        creation.reconcileFromEngine = [this, script] {
            steps.push_back("reconcile");
            return script.reconcileFails ? async::Task<>::failed(std::make_exception_ptr(std::runtime_error("reload broke")))
                                         : async::Task<>::completed();
        };
        const auto task = createEditorRowAtomically(std::move(creation), async::CancellationToken {});
        EXPECT_TRUE(runUntil([&task] { return task.isDone(); }));
        try
        {
            // value() throws the error of a failed task, which the handler below turns into text.
            answer = task.outcome().value();
            return "";
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
    }

    std::vector<std::string> steps;
};

TEST_F(EditorRowCreationTest, BothOrNeither)
{
    using Steps = std::vector<std::string>;
    struct Case
    {
        const char* name;
        Script script;
        std::string error;
        Steps steps;
    };
    // A negative id is a refusal: nothing is applied and the id is passed on as the answer. { 5,
    // true, false } means that id 5 was made, the apply failed and the engine did not remove the
    // row; the restore is then skipped and the editor reconciled instead. "reconciliation:null"
    // reports a reconcile without error.
    const Case cases[] = {
        { "refused by the engine", { -2 }, "", { "create" } },
        { "made whole", {}, "", { "create", "apply 5" } },
        { "editor failed, rolled back", { 5, true }, "apply broke", { "create", "apply 5", "remove 5", "restore" } },
        { "engine row not removed", { 5, true, false },
          "row_create_rollback_failed:native_row_create_rollback_failed; reconciliation:null; original:apply broke",
          { "create", "apply 5", "remove 5", "reconcile" } },
        { "restore and reconcile failed", { 5, true, true, true, true },
          "row_create_rollback_failed:restore broke; reconciliation:reload broke; original:apply broke",
          { "create", "apply 5", "remove 5", "restore", "reconcile" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No script creates this id, so an answer left unwritten cannot pass for the right one.
        std::int64_t answer = 99;
        EXPECT_EQ(run(c.script, answer), c.error);
        EXPECT_EQ(steps, c.steps);
        if (c.error.empty())
        {
            EXPECT_EQ(answer, c.script.created);
        }
    }
}

} // namespace
} // namespace tramelo
