/*
 * Checks how track groups are configured from a list, how a grouped row is routed and which row
 * counts as a group's lead. The tests hand lists built with groupVar to configureTrackGroups, then
 * compare the engine's stored groups and the graph's connections. Membership is by row id while
 * rows are looked up by index, and with the fixture's four rows the index is the id minus one
 * until a row is deleted. The lead is the first id in the list, whether or not that row still
 * exists or plays through the group.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
class JuceEngineGroupsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        // Initialisation leaves one row, so these three make four, with ids 1 to 4 at indexes 0 to
        // 3.
        engine->addRow("Row 2", 0);
        engine->addRow("Row 3", 0);
        engine->addRow("Row 4", 0);
    }

    // The engine's own vector, not a copy: a reference to an element is good only until the list
    // of groups is resized.
    std::vector<JuceEngine::EngineGroup>& groups() { return JuceEngineTestAccess::groups(*engine); }

    JuceEngine::NodeID targetOf(int rowIndex)
    {
        auto& graph = JuceEngineTestAccess::graph(*engine);
        const auto post = rows()[static_cast<size_t>(rowIndex)].postNode->nodeID;
        juce::Array<JuceEngine::NodeID> targets;
        // A row can have one connection per channel to the same node, so targets are collected
        // without repeats.
        for (const auto& c : graph.getConnections())
            if (c.source.nodeID == post)
                targets.addIfNotAlreadyThere(c.destination.nodeID);
        // ASSERT_EQ cannot be used in a function that returns a value. With no target, getFirst
        // gives a default node id rather than reading out of bounds.
        EXPECT_EQ(targets.size(), 1);
        return targets.getFirst();
    }
};

TEST_F(JuceEngineGroupsTest, OverlappingGroupsRouteARowToTheFirstOnly)
{
    engine->configureTrackGroups({ groupVar("A", { 1, 2 }), groupVar("B", { 2, 3 }) });
    ASSERT_EQ(groups().size(), 2u);
    EXPECT_EQ(targetOf(0), groups()[0].inputNode->nodeID);
    EXPECT_EQ(targetOf(1), groups()[0].inputNode->nodeID);
    EXPECT_EQ(targetOf(2), groups()[1].inputNode->nodeID);
    EXPECT_EQ(targetOf(3), JuceEngineTestAccess::masterInput(*engine)->nodeID);
    EXPECT_EQ(engine->findGroupLedByRow(0), &groups()[0]);
    // Row 2 comes first in B's list, so it leads B although it plays through A.
    EXPECT_EQ(engine->findGroupLedByRow(1), &groups()[1]);
    EXPECT_EQ(engine->findGroupLedByRow(2), nullptr);
    EXPECT_EQ(engine->findGroupLedByRow(9), nullptr);

    // The group bus: input -> gain -> pan -> meter -> master input.
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const auto& a = groups()[0];
    EXPECT_TRUE(graph.isConnected(a.inputNode->nodeID, a.gainNode->nodeID));
    EXPECT_TRUE(graph.isConnected(a.gainNode->nodeID, a.panNode->nodeID));
    EXPECT_TRUE(graph.isConnected(a.panNode->nodeID, a.meterNode->nodeID));
    EXPECT_TRUE(graph.isConnected(a.meterNode->nodeID, JuceEngineTestAccess::masterInput(*engine)->nodeID));
}

TEST_F(JuceEngineGroupsTest, ReconfiguringTheSameListRecreatesNoNode)
{
    const juce::Array<juce::var> list { groupVar("A", { 1, 2 }), groupVar("B", { 3 }) };
    engine->configureTrackGroups(list);
    const auto inputA = groups()[0].inputNode;
    const auto meterB = groups()[1].meterNode;
    const auto nodes = JuceEngineTestAccess::graph(*engine).getNumNodes();
    engine->configureTrackGroups(list);
    EXPECT_EQ(groups()[0].inputNode, inputA);
    EXPECT_EQ(groups()[1].meterNode, meterB);
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNumNodes(), nodes);

    engine->configureTrackGroups({ groupVar("A", { 1, 2 }) });
    ASSERT_EQ(groups().size(), 1u);
    // meterB still holds the old node, so its id can be asked for after the graph has dropped it.
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNodeForId(meterB->nodeID), nullptr);
    EXPECT_EQ(targetOf(2), JuceEngineTestAccess::masterInput(*engine)->nodeID) << "B's rows play through the master";
}

TEST_F(JuceEngineGroupsTest, RowIdsAreTheIntegersOfTheList)
{
    // A whole number carried as a double is the id it holds; a fraction, a
    // text or a bool names no row.
    engine->configureTrackGroups(
        { groupVar("G", { 3.0, 2, 4.5, juce::var("5"), true, juce::var(juce::int64 { 6 }), 1e12, -2.0, 2.0 }) });
    // 1e12 does not fit a 32-bit id, -2.0 is negative and the last 2.0 repeats the 2 already kept.
    // Id 6 stays although no row has it.
    EXPECT_EQ(groups()[0].rowIds, (juce::Array<std::int32_t> { 3, 2, 6 }));
}

// A project file can list any number of ids, repeats among them: each id is
// kept once, where it first appears (how long a huge list takes is for
// row_edit_bench to say).
TEST_F(JuceEngineGroupsTest, AListWithRepeatsKeepsEachIdOnceInItsFirstPlace)
{
    constexpr int distinct = 5'000;
    juce::Array<juce::var> ids;
    ids.ensureStorageAllocated(2 * distinct);
    for (int id = 0; id < distinct; ++id)
        ids.add(id);
    // The second run goes backwards, so keeping the last place of an id instead of the first would
    // give 4999 down to 0.
    for (int id = distinct - 1; id >= 0; --id)
        ids.add(id);
    engine->configureTrackGroups({ groupVar("G", std::move(ids)) });
    const auto& kept = groups()[0].rowIds;
    ASSERT_EQ(kept.size(), distinct);
    for (int i = 0; i < distinct; ++i)
        if (kept[i] != i)
            FAIL() << "at " << i << ": " << kept[i];
    EXPECT_EQ(targetOf(0), groups()[0].inputNode->nodeID);
}

TEST_F(JuceEngineGroupsTest, ValuesAreLimitedAndBrokenNumbersKeepTheStoredMix)
{
    struct Case
    {
        juce::var gain;
        juce::var pan;
        float storedGain;
        float storedPan;
    };
    // The cases share one group and run in order: the not-a-number case keeps the 1.5 and 0.25
    // stored by the case before it. Gain stops at 3 and pan stays within 0 to 1, so a gain of 5
    // becomes 3, a pan of -1 becomes 0 and the infinities end at those same limits.
    const Case cases[] = {
        { 5, -1, 3.0f, 0.0f },
        { 1.5, 0.25, 1.5f, 0.25f },
        { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1.5f, 0.25f },
        { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 3.0f, 0.0f },
        { juce::var(), juce::var(), 0.0f, 0.0f }, // missing keys read as 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gain.toString());
        engine->configureTrackGroups({ groupVar("G", { 3, -1, 3, 4 }, c.gain, c.pan) });
        const auto& g = groups()[0];
        EXPECT_EQ(g.rowIds, (juce::Array<std::int32_t> { 3, 4 }));
        EXPECT_EQ(g.gain, c.storedGain);
        EXPECT_EQ(g.pan, c.storedPan);
        // The stored mix alone is not heard; the processor in the bus must have received it too.
        EXPECT_EQ(g.gainProcessor->getGainUi(), c.storedGain);
    }

    engine->setTrackGroupMixState(" G ", std::numeric_limits<float>::quiet_NaN(), 7.0f, true, true);
    // The id is matched without its surrounding blanks. The gain stays at the 0 the last case
    // stored, and a pan of 7 is cut to 1.
    EXPECT_EQ(groups()[0].gain, 0.0f);
    EXPECT_EQ(groups()[0].pan, 1.0f);
    EXPECT_TRUE(groups()[0].muted);
    EXPECT_TRUE(groups()[0].soloed);
    EXPECT_TRUE(groups()[0].gainProcessor->isMuted()) << "its solo leaves the bus to its mute";
    engine->setTrackGroupMixState("G", 1.0f, 0.5f, true, false);
    EXPECT_TRUE(groups()[0].gainProcessor->isMuted());
}

TEST_F(JuceEngineGroupsTest, UnknownIdsAndCase)
{
    engine->configureTrackGroups({ groupVar("Drums", { 1 }), groupVar("drums", {}), groupVar("  ", { 2 }) });
    ASSERT_EQ(groups().size(), 2u) << "ids are exact; blank ids are ignored";
    EXPECT_EQ(engine->findGroupById("  Drums "), &groups()[0]);
    EXPECT_EQ(engine->findGroupById(""), nullptr);

    engine->setTrackGroupMixState("nope", 0.0f, 0.0f, true, false);
    EXPECT_FALSE(groups()[0].muted);

    // Index 1 is the row with id 2, which only the ignored blank group listed, so it starts out
    // ungrouped.
    engine->assignRowToGroup(1, "drums");
    EXPECT_EQ(groups()[1].rowIds, (juce::Array<std::int32_t> { 2 }));
    EXPECT_EQ(targetOf(1), groups()[1].inputNode->nodeID);
    engine->assignRowToGroup(1, "no such group");
    EXPECT_TRUE(groups()[1].rowIds.isEmpty()) << "an unknown id only takes the row out";
    EXPECT_EQ(targetOf(1), JuceEngineTestAccess::masterInput(*engine)->nodeID);
    engine->assignRowToGroup(42, "Drums");
    EXPECT_EQ(groups()[0].rowIds, (juce::Array<std::int32_t> { 1 }));
}

TEST_F(JuceEngineGroupsTest, DeletingTheLeadLeavesTheGroupWithoutOneUntilTheRowIsRestored)
{
    engine->configureTrackGroups({ groupVar("A", { 2, 3 }) });
    const auto& a = groups()[0];
    // Looks the index up for each call, as deleting row 2 moves row 3 from index 2 to 1 and
    // restoring it moves it back.
    const auto leadOf = [this](int rowId) { return engine->findGroupLedByRow(engine->rowIndexForId(rowId)); };
    const auto readoutOf = [this](int rowId) {
        return engine->getMeterReadouts()->rows[static_cast<size_t>(engine->rowIndexForId(rowId))];
    };
    ASSERT_EQ(leadOf(2), &a);

    EXPECT_TRUE(engine->deleteRow(2));
    EXPECT_EQ(a.rowIds, (juce::Array<std::int32_t> { 2, 3 })) << "the deleted id stays listed";
    EXPECT_EQ(leadOf(3), nullptr) << "the next member does not take the lead";
    EXPECT_EQ(readoutOf(3), rows()[static_cast<size_t>(engine->rowIndexForId(3))].meterState);
    EXPECT_EQ(targetOf(engine->rowIndexForId(3)), a.inputNode->nodeID) << "it still plays through the group";

    // Undo of the deletion: the row comes back under its own id.
    ASSERT_EQ(engine->insertRowAbove(3, "Row 2", 0, 2), 2);
    // The row regains its old place, and since its id never left the group's list, lead, meter and
    // routing return without a new configureTrackGroups call.
    EXPECT_EQ(engine->rowIndexForId(2), 1);
    EXPECT_EQ(leadOf(2), &a);
    EXPECT_EQ(leadOf(3), nullptr);
    EXPECT_EQ(readoutOf(2), a.meterState) << "the restored lead shows the group level again";
    EXPECT_EQ(targetOf(engine->rowIndexForId(2)), a.inputNode->nodeID);

    const int fresh = engine->addRow("New", 0);
    EXPECT_EQ(targetOf(engine->rowIndexForId(fresh)), JuceEngineTestAccess::masterInput(*engine)->nodeID)
        << "a row with a new id joins no group";
}

TEST_F(JuceEngineGroupsTest, LeadingRowShowsTheGroupMeter)
{
    engine->configureTrackGroups({ groupVar("A", { 2, 3 }) });
    const auto readouts = engine->getMeterReadouts();
    ASSERT_EQ(readouts->rows.size(), 4u);
    EXPECT_EQ(readouts->rows[1], groups()[0].meterState);
    EXPECT_EQ(readouts->rows[2], rows()[2].meterState);
}

} // namespace
} // namespace tramelo_engine::testing
