// Row edits of the editor against the real engine plug-in on the virtual
// device: after every edit the engine lists the editor's rows in the
// editor's order.
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <random>

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;

class EditorRowsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    std::vector<std::int64_t> engineRowIds()
    {
        std::vector<std::int64_t> ids;
        // Kept in a variable because a range-for, before C++23, does not keep alive the
        // temporaries inside its range expression.
        const auto listing = TrameloEngine::getRows();
        // An entry without an id is listed as -1, so it shows up in the comparison instead of
        // being passed over.
        for (const auto& entry : finish(listing).value())
            ids.push_back(reply::integerOr(reply::entry(entry, "rowId"), -1));
        return ids;
    }

    std::vector<std::int64_t> editorRowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& row : state->project().rows)
            ids.push_back(row.rowId);
        return ids;
    }
};

TEST_F(EditorRowsOnTheEngineTest, ASeededRunOfRowEditsKeepsEngineAndEditorRowsEqual)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_EQ(editorRowIds(), engineRowIds());

    // The fixed seed repeats the same run with the same standard library, so a failure can be
    // reproduced.
    std::mt19937 random(32);
    const auto anyRow = [&] {
        // A range from 0 to -1 is not allowed for the distribution, so an empty list counts as one
        // row and the edit gets index 0, which then names no row.
        const auto count = std::max<std::int64_t>(1, static_cast<std::int64_t>(state->project().rows.size()));
        return std::uniform_int_distribution<std::int64_t>(0, count - 1)(random);
    };
    const char* const names[] = { "add", "insert above", "insert below", "rename", "group", "ungroup", "delete",
                                  "undo", "redo" };
    std::string story;
    for (int step = 0; step < 120; ++step)
    {
        // The number picks both the name in the story and the case below, so the two must stay in
        // the same order.
        const auto op = std::uniform_int_distribution<int>(0, 8)(random);
        const auto row = anyRow();
        // May equal the first row. Grouping a row with itself must not leave a group of one, which
        // the last check of the step would catch.
        const auto other = anyRow();
        story += std::to_string(step) + ": " + names[op] + " " + std::to_string(row) + " " + std::to_string(other) + "\n";
        // Holds the story up to this step, so a failure prints the whole way there.
        SCOPED_TRACE(story);
        switch (op)
        {
            case 0: ASSERT_TRUE(finish(Access::addRowWithUndo(*state)).succeeded()); break;
            case 1: ASSERT_TRUE(finish(Access::insertRowAboveWithUndo(*state, row)).succeeded()); break;
            case 2: ASSERT_TRUE(finish(Access::insertRowBelowWithUndo(*state, row)).succeeded()); break;
            case 3: ASSERT_TRUE(finish(Access::renameRowWithUndo(*state, row, "R" + std::to_string(step))).succeeded()); break;
            case 4: ASSERT_TRUE(finish(Access::createRowGroup(*state, { row, other })).succeeded()); break;
            case 5: ASSERT_TRUE(finish(Access::removeRowFromGroup(*state, row)).succeeded()); break;
            case 6: ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, row)).succeeded()); break;
            // Undo and redo can be drawn with nothing to take back or repeat; that must end
            // without an error too.
            case 7: ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()); break;
            default: ASSERT_TRUE(finish(state->undoManager().redo()).succeeded()); break;
        }
        ASSERT_EQ(editorRowIds(), engineRowIds());
        // Mix states and local states are found by row index, so a count that differs from the
        // rows would give a row another's values or none.
        const auto count = state->project().rows.size();
        ASSERT_EQ(state->project().rowStates.size(), count);
        ASSERT_EQ(state->rows().localStates().size(), count);
        for (const auto& group : state->project().trackGroups)
            ASSERT_GE(group.rowIds.size(), 2u);
    }
}

} // namespace
} // namespace tramelo
