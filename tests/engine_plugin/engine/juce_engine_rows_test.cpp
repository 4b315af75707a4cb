/*
 * Checks the engine's row list and the audio buses behind it. The first tests cover ids, order,
 * names and icons, mostly without initialising the engine, since rows can exist before any graph
 * nodes do. The later ones initialise it and follow each row from its input node through its post
 * node into the input of a group or the master. Two things have to stay in step through every
 * edit: the map from row id to position, and a single stereo feed per row.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <functional>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
class JuceEngineRowsTest : public EngineTest
{
protected:
    std::vector<juce::String> names()
    {
        std::vector<juce::String> result;
        for (const auto& row : rows())
            result.push_back(row.name);
        return result;
    }

    void addRows(std::initializer_list<const char*> rowNames)
    {
        // A refused row returns -1, so a positive id is the sign of success. A failed assertion
        // leaves only this helper, not the test that called it.
        for (const auto* name : rowNames)
            ASSERT_GT(engine->addRow(name, 0), 0);
    }

    // Every row's post node feeds exactly the expected bus input, and nothing else of the buses.
    void expectRowFeeds(int rowIndex, JuceEngine::NodeID target)
    {
        // Two direct checks prove that left goes to left and right to right. The count then rules
        // out extras: a row that fed both its group and the master would have four outgoing
        // connections. The row must already have its post node, because the pointer is used
        // unchecked.
        auto& graph = JuceEngineTestAccess::graph(*engine);
        const auto post = rows()[static_cast<size_t>(rowIndex)].postNode->nodeID;
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE(graph.isConnected({ { post, channel }, { target, channel } }));
        int outgoing = 0;
        for (const auto& connection : graph.getConnections())
            outgoing += connection.source.nodeID == post ? 1 : 0;
        EXPECT_EQ(outgoing, 2);
    }
};

TEST_F(JuceEngineRowsTest, RowIdAllocation)
{
    struct Step
    {
        const char* name;
        int preferred;
        int expectedId;
        int nextAfter;
    };
    // The steps share one engine, so each builds on the counter left by the one before. A
    // preferred id of -1 asks for an automatic one, while 0 and -2 are refused. After 10 is taken
    // the next automatic id is 11, and taking 5 later does not pull the counter back.
    const Step steps[] = {
        { "", -1, 1, 2 },           // empty name -> "Row", first automatic id 1
        { "Bass", 10, 10, 11 },     // preferred id raises the counter past it
        { "Again", 10, -1, 11 },    // a duplicate is refused, no other id chosen
        { "Zero", 0, -1, 11 },
        { "Minus two", -2, -1, 11 },
        { "Lower", 5, 5, 11 },      // below the counter: taken, counter unchanged
        { "Auto", -1, 11, 12 },
        { "Top", std::numeric_limits<int>::max(), -1, 12 }, // would wrap the counter
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(engine->addRow(step.name, 3, step.preferred), step.expectedId);
        EXPECT_EQ(engine->getNextRowId(), step.nextAfter);
    }
    // Only the four accepted rows remain, in the order they were made and not in order of id.
    EXPECT_EQ(names(), (std::vector<juce::String> { "Row", "Bass", "Lower", "Auto" }));
    EXPECT_EQ(rows()[0].iconId, 3);
}

TEST_F(JuceEngineRowsTest, InsertAboveAndBelow)
{
    addRows({ "A", "B", "C" });
    // The id is copied because the inserts shift positions, and index 1 soon holds another row.
    const int b = rows()[1].rowId;
    EXPECT_GT(engine->insertRowAbove(b, "above B", 0), 0);
    EXPECT_GT(engine->insertRowBelow(b, "below B", 0), 0);
    EXPECT_GT(engine->insertRowBelow(rows().back().rowId, "last", 0), 0);
    // An unknown anchor does not refuse the row but puts it at the top, for above and below alike.
    // That is why "unknown below", added last, comes first in the list.
    EXPECT_GT(engine->insertRowAbove(999, "unknown above", 0), 0);
    EXPECT_GT(engine->insertRowBelow(999, "unknown below", 0), 0);
    EXPECT_EQ(names(), (std::vector<juce::String> { "unknown below", "unknown above", "A", "above B", "B", "below B",
                                                     "C", "last" }));
    // A preferred id that is already taken refuses the insert altogether, so the count stays at
    // the three first rows plus five inserted ones.
    EXPECT_EQ(engine->insertRowAbove(b, "dup", 0, b), -1);
    EXPECT_EQ(rows().size(), 8u);
    // Inserting shifts the rows that follow, so the position of each id is looked up again.
    for (size_t i = 0; i < rows().size(); ++i)
        EXPECT_EQ(engine->rowIndexForId(rows()[i].rowId), static_cast<int>(i));
}

TEST_F(JuceEngineRowsTest, DeleteRefusesTheLastRowAndUnknownIds)
{
    addRows({ "Only" });
    // The list may not become empty by deletion: the same row can go once a second one exists.
    EXPECT_FALSE(engine->deleteRow(rows()[0].rowId));
    addRows({ "Second" });
    EXPECT_FALSE(engine->deleteRow(77));
    EXPECT_TRUE(engine->deleteRow(rows()[0].rowId));
    EXPECT_EQ(names(), (std::vector<juce::String> { "Second" }));
    // Row 1 no longer has a position, and row 2 has moved down from index 1 to 0.
    EXPECT_EQ(engine->rowIndexForId(1), -1);
    EXPECT_EQ(engine->rowIndexForId(2), 0);
}

TEST_F(JuceEngineRowsTest, MoveRowOrder)
{
    struct Case
    {
        int from;
        int to;
        bool result;
        std::vector<juce::String> order;
    };
    // The target is the row's position after the move, not a gap before it. For 0 to 2, A is taken
    // out to leave B, C, D and then put at index 2, giving B, C, A, D. Moving a row onto itself
    // succeeds, and an index outside 0 to 3 leaves the order alone.
    const Case cases[] = {
        { 0, 2, true, { "B", "C", "A", "D" } },
        { 3, 1, true, { "A", "D", "B", "C" } },
        { 1, 1, true, { "A", "B", "C", "D" } },
        { 0, 3, true, { "B", "C", "D", "A" } },
        { -1, 2, false, { "A", "B", "C", "D" } },
        { 0, 4, false, { "A", "B", "C", "D" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        {
            // Initialising and shutting down empties the row list, so each case starts with just A
            // to D. Without it the rows of earlier cases would pile up.
            const EngineLogCapture quiet;
            engine->initialiseEngine();
            engine->shutdownEngine();
        }
        addRows({ "A", "B", "C", "D" });
        EXPECT_EQ(engine->moveRowOrder(c.from, c.to), c.result);
        EXPECT_EQ(names(), c.order);
        for (size_t i = 0; i < rows().size(); ++i)
            EXPECT_EQ(engine->rowIndexForId(rows()[i].rowId), static_cast<int>(i));
    }
}

TEST_F(JuceEngineRowsTest, MoveNeedsTwoRows)
{
    addRows({ "Solo" });
    // The same move onto itself succeeds with four rows above, so it is the row count that refuses
    // it here.
    EXPECT_FALSE(engine->moveRowOrder(0, 0));
}

TEST_F(JuceEngineRowsTest, GetRenameAndIcon)
{
    addRows({ "A", "B" });
    // Renaming keeps an empty name as it is, whereas adding a row with an empty name turns it into
    // "Row".
    EXPECT_TRUE(engine->renameRow(2, ""));
    EXPECT_TRUE(engine->setRowIcon(1, 9));
    EXPECT_FALSE(engine->renameRow(3, "x"));
    EXPECT_FALSE(engine->setRowIcon(3, 1));
    const auto list = engine->getRows();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(static_cast<int>(list[0]["rowId"]), 1);
    EXPECT_EQ(list[0]["name"].toString(), "A");
    EXPECT_EQ(static_cast<int>(list[0]["iconId"]), 9);
    EXPECT_EQ(list[1]["name"].toString(), "");
}

TEST_F(JuceEngineRowsTest, RowsAddedWhileInitialisedGetABusToTheMaster)
{
    initialiseQuietly();
    const int id = engine->addRow("Drums", 0);
    const int index = engine->rowIndexForId(id);
    // Initialising has already made one row, so the new one lands at index 1.
    ASSERT_EQ(index, 1);
    const auto& row = rows()[1];
    ASSERT_NE(row.inputNode, nullptr);
    ASSERT_NE(row.postNode, nullptr);
    ASSERT_NE(row.gainProcessor, nullptr);
    EXPECT_TRUE(JuceEngineTestAccess::graph(*engine).isConnected(row.inputNode->nodeID, row.postNode->nodeID));
    expectRowFeeds(1, JuceEngineTestAccess::masterInput(*engine)->nodeID);

    const auto nodesBefore = JuceEngineTestAccess::graph(*engine).getNumNodes();
    EXPECT_TRUE(engine->deleteRow(id));
    // The row has no chain nodes, so its input node and post node are the only two to go.
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNumNodes(), nodesBefore - 2);
}

TEST_F(JuceEngineRowsTest, VerifyBusWiringRepairsMissingConnections)
{
    initialiseQuietly();
    addRows({ "B" });
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const auto masterInput = JuceEngineTestAccess::masterInput(*engine)->nodeID;
    const auto post = rows()[1].postNode->nodeID;
    // Breaks one channel at each of two stages, the row's feed and the master's output, so the
    // repair has to look at single channels and beyond the rows.
    graph.removeConnection({ { post, 1 }, { masterInput, 1 } });
    graph.removeConnection({ { JuceEngineTestAccess::masterPan(*engine)->nodeID, 0 },
                             { JuceEngineTestAccess::audioOutput(*engine)->nodeID, 0 } });
    engine->verifyBusWiring();
    expectRowFeeds(1, masterInput);
    EXPECT_TRUE(graph.isConnected({ { JuceEngineTestAccess::masterPan(*engine)->nodeID, 0 },
                                    { JuceEngineTestAccess::audioOutput(*engine)->nodeID, 0 } }));

    // A second pass must change nothing. Comparing the whole connection list would also catch a
    // duplicate or a stray link that the checks above do not ask about.
    const auto before = graph.getConnections();
    engine->verifyBusWiring();
    EXPECT_EQ(graph.getConnections(), before) << "intact wiring is left alone";
}

TEST_F(JuceEngineRowsTest, RebuildAllBusesRestoresEveryPath)
{
    initialiseQuietly();
    addRows({ "B", "C" });
    // Set before the rebuild, so the value can reach the new gain processor only from the row's
    // stored mix.
    engine->setRowGain(2, 1.0f);
    engine->rebuildAllBuses();
    ASSERT_EQ(rows().size(), 3u);
    for (int i = 0; i < 3; ++i)
        expectRowFeeds(i, JuceEngineTestAccess::masterInput(*engine)->nodeID);
    ASSERT_NE(rows()[2].gainProcessor, nullptr);
    EXPECT_EQ(rows()[2].gainProcessor->getGainUi(), 1.0f) << "the rebuilt bus takes the stored mix";
}

} // namespace
} // namespace tramelo_engine::testing

namespace tramelo_engine::testing
{
namespace
{
// Rows made, inserted, deleted and made again one by one, outside and inside
// a load that holds the device callback off: after every step each row plays
// into its bus alone (its group's or the master's), the row index map names
// every row at its place, and the meter readouts cover every row.
TEST_F(JuceEngineRowsTest, RowsMadeOneByOneInAndOutOfALoadEachPlayIntoTheirBusOnce)
{
    initialiseQuietly();
    // Group G lists ids the rows take only later, one of them twice.
    engine->configureTrackGroups({ groupVar("G", { 40, 41, 60 }) });
    const auto& groups = JuceEngineTestAccess::groups(*engine);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_NE(groups[0].inputNode, nullptr);
    // The node ids are taken once and used after every step, so the test also requires the group
    // and master inputs to keep their nodes through the load.
    const auto groupInput = groups[0].inputNode->nodeID;
    const auto masterInput = JuceEngineTestAccess::masterInput(*engine)->nodeID;
    const auto idAt = [this](size_t index) { return rows()[index].rowId; };
    const auto add = [this](int preferred = -1) { ASSERT_GT(engine->addRow("Row", 0, preferred), 0); };

    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    // Each step works on the rows the earlier ones left. There are 4 rows after the first step, 15
    // when the load ends and 18 at the finish.
    const Step steps[] = {
        { "rows made before the load", [&] { add(); add(); add(); } },
        { "the load begins", [&] { engine->graphBatches().beginProjectClipLoad(); } },
        { "rows made in the load", [&] { for (int i = 0; i < 6; ++i) add(); } },
        { "a row inserted above the second",
          [&] { ASSERT_GT(engine->insertRowAbove(idAt(1), "above", 0), 0); } },
        { "a row inserted below the first", [&] { ASSERT_GT(engine->insertRowBelow(idAt(0), "below", 0), 0); } },
        { "the group's rows made", [&] { add(40); add(41); } },
        { "a group row deleted and made again",
          [&] {
              ASSERT_TRUE(engine->deleteRow(41));
              // Making rows 40 and 41 has raised the counter to 42, so this automatic id cannot
              // take the 41 just freed, and the next line can ask for it again.
              add();
              add(41);
          } },
        { "a row in the middle deleted", [&] { ASSERT_TRUE(engine->deleteRow(idAt(4))); } },
        { "a group row inserted at the top", [&] { ASSERT_GT(engine->insertRowAbove(idAt(0), "top", 0, 60), 0); } },
        { "the load ends",
          [&] {
              EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0);
              drainMessages();
          } },
        { "rows made after the load", [&] { add(); add(); } },
        { "a row inserted above the third after it",
          [&] { ASSERT_GT(engine->insertRowAbove(idAt(2), "after", 0), 0); } },
        { "a group row deleted after the load and made again",
          [&] {
              ASSERT_TRUE(engine->deleteRow(40));
              add(40);
          } },
    };

    auto& graph = JuceEngineTestAccess::graph(*engine);
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.run();
        const auto& map = JuceEngineTestAccess::rowIndexById(*engine);
        // Equal sizes, together with the lookups below, show that no deleted id is left behind in
        // the map.
        ASSERT_EQ(map.size(), rows().size());
        int intoGroup = 0;
        for (size_t i = 0; i < rows().size(); ++i)
        {
            const auto& row = rows()[i];
            SCOPED_TRACE(::testing::Message() << "row " << i << " id " << row.rowId);
            const auto entry = map.find(row.rowId);
            ASSERT_NE(entry, map.end());
            EXPECT_EQ(entry->second, static_cast<int>(i));
            ASSERT_NE(row.postNode, nullptr);
            // Membership goes by id alone, so a row made long after the group was set up, or made
            // again after deletion, must still feed the group.
            const bool grouped = row.rowId == 40 || row.rowId == 41 || row.rowId == 60;
            intoGroup += grouped ? 1 : 0;
            expectRowFeeds(static_cast<int>(i), grouped ? groupInput : masterInput);
        }
        int groupSources = 0;
        for (const auto& connection : graph.getConnections())
            groupSources += connection.destination.nodeID == groupInput ? 1 : 0;
        // Counted from the group's side, this catches a connection that belongs to no current row,
        // such as one left over from a deleted row.
        EXPECT_EQ(groupSources, 2 * intoGroup);
        // The readout holds five values for each row and one further set of five, so 18 rows give
        // 95.
        EXPECT_EQ(engine->getAllMeterValues().size(), 5 * (rows().size() + 1));
    }
}

TEST_F(JuceEngineRowsTest, RowsMadeBeforeInitialiseGetTheirBusesThen)
{
    engine->addRow("A", 0);
    engine->addRow("B", 0);
    engine->addRow("C", 0);
    EXPECT_TRUE(engine->deleteRow(2));
    EXPECT_TRUE(engine->moveRowOrder(1, 0));
    // No nodes exist before initialising, so deleting and moving so far have touched only the
    // list. The buses made afterwards must follow the edited order.
    EXPECT_EQ(rows()[0].inputNode, nullptr);
    initialiseQuietly();
    EXPECT_EQ(names(), (std::vector<juce::String> { "C", "A" })) << "no Track 1 when rows exist";
    for (int i = 0; i < 2; ++i)
        expectRowFeeds(i, JuceEngineTestAccess::masterInput(*engine)->nodeID);
}
} // namespace
} // namespace tramelo_engine::testing
