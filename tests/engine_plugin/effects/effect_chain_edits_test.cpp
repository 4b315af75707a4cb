/*
 * Exercises the edits that keep an effect chain's parallel lists in step: node ids, names, and the
 * parameter lanes that refer to effects by index. The lists are changed in place, and the tests
 * cover name lists shorter or longer than the node list, indices out of range and repeated nodes.
 * Lanes are remapped by calls of their own, apart from those that edit the two lists.
 */
#include "engine_plugin/effects/effect_chain_edits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
juce::Array<EffectNodeId> chainNodeIdsOf(std::initializer_list<juce::uint32> ids)
{
    juce::Array<EffectNodeId> result;
    for (const auto id : ids)
        result.add(EffectNodeId { id });
    return result;
}

std::vector<int> laneIndicesOf(const std::vector<EffectParameterLane>& lanes)
{
    std::vector<int> indices;
    for (const auto& lane : lanes)
        indices.push_back(lane.effectIndex);
    return indices;
}

TEST(EffectChainEdits, ReorderMovesTheEntryOrLeavesTheChainAlone)
{
    struct Case
    {
        int from;
        int to;
        juce::StringArray expected;
    };
    // The second number is the index the entry ends at, and 3, the count, also means the end: 0 ->
    // 3 and 0 -> 2 both give B, C, A. A target of 4, a negative index, a source of 3 or a move
    // onto itself changes nothing and returns no value.
    const Case cases[] = {
        { 0, 3, { "B", "C", "A" } },  { 0, 2, { "B", "C", "A" } }, { 2, 0, { "C", "A", "B" } },
        { 1, 0, { "B", "A", "C" } },  { 0, 4, { "A", "B", "C" } }, { 1, 1, { "A", "B", "C" } },
        { -1, 0, { "A", "B", "C" } }, { 0, -1, { "A", "B", "C" } }, { 3, 0, { "A", "B", "C" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        auto ids = chainNodeIdsOf({ 1, 2, 3 });
        juce::StringArray names { "A", "B", "C" };
        const auto moved = moveEffectChainEntry(ids, names, c.from, c.to);
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(moved.has_value(), names != juce::StringArray({ "A", "B", "C" }));
        // The node list moves in step with the names.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ids[i].uid, static_cast<juce::uint32>(names[i][0] - 'A' + 1));
    }
}

TEST(EffectChainEdits, ReorderWithShortIdentifierListKeepsWhatItHas)
{
    auto ids = chainNodeIdsOf({ 1, 2, 3 });
    juce::StringArray names { "A" };
    ASSERT_EQ(moveEffectChainEntry(ids, names, 0, 3), 2);
    EXPECT_EQ(ids, chainNodeIdsOf({ 2, 3, 1 }));
    EXPECT_EQ(names, juce::StringArray { "A" }) << "inserted at the end of its own list";

    ASSERT_EQ(moveEffectChainEntry(ids, names, 2, 0), 0);
    EXPECT_EQ(ids, chainNodeIdsOf({ 1, 2, 3 }));
    EXPECT_EQ(names, juce::StringArray { "A" }) << "a node without a name moves alone";
}

TEST(EffectChainEdits, PruneDropsMissingNodesWithTheirNames)
{
    auto ids = chainNodeIdsOf({ 1, 2, 3, 3 });
    juce::StringArray names { "A", "B", "C", "D", "E" };
    const auto exists = [](EffectNodeId id) { return id.uid != 2; };

    auto withRepeats = ids;
    auto namesWithRepeats = names;
    pruneEffectChainLists(withRepeats, namesWithRepeats, exists, false);
    EXPECT_EQ(withRepeats, chainNodeIdsOf({ 1, 3, 3 }));
    EXPECT_EQ(namesWithRepeats, (juce::StringArray { "A", "C", "D" })) << "names beyond the nodes go too";

    // With true, the second node 3 goes as a repeat and takes its own name, D, with it; the call
    // with false kept both.
    pruneEffectChainLists(ids, names, exists, true);
    EXPECT_EQ(ids, chainNodeIdsOf({ 1, 3 }));
    EXPECT_EQ(names, (juce::StringArray { "A", "C" }));
}

TEST(EffectChainEdits, LanesFollowMovesAndRemovals)
{
    std::vector<EffectParameterLane> lanes(4);
    for (int i = 0; i < 4; ++i)
    {
        lanes[static_cast<size_t>(i)].effectIndex = i;
        lanes[static_cast<size_t>(i)].lastAppliedValue = 0.5f;
    }
    // The lanes keep their places in the vector while their effect indices shift: 0 becomes 2, and
    // 1 and 2 drop by one. Lane 3 keeps its index, yet its last value is cleared too.
    remapEffectLanesAfterMove(lanes, 0, 2);
    EXPECT_EQ(laneIndicesOf(lanes), (std::vector<int> { 2, 0, 1, 3 }));
    for (const auto& lane : lanes)
        EXPECT_TRUE(std::isnan(lane.lastAppliedValue)) << "applied afresh";

    remapEffectLanesAfterMove(lanes, 2, 0);
    EXPECT_EQ(laneIndicesOf(lanes), (std::vector<int> { 0, 1, 2, 3 }));

    // The moves left NaN here, so a real value is needed to see the removal clear it. Removing
    // effect 1 drops its lane and turns index 2 into 1, so this lane is lanes[1] afterwards.
    lanes[2].lastAppliedValue = 1.0f;
    remapEffectLanesAfterRemoval(lanes, 1);
    EXPECT_EQ(laneIndicesOf(lanes), (std::vector<int> { 0, 1, 2 }));
    EXPECT_TRUE(std::isnan(lanes[1].lastAppliedValue));
}

TEST(EffectChainEdits, RemoveTakesTheEntryFromBothLists)
{
    auto ids = chainNodeIdsOf({ 1, 2, 3 });
    juce::StringArray names { "A", "B" };
    // Index 3 is past the last node, so nothing is removed. Index 2 has a node but no name, and
    // the names stay whole.
    EXPECT_FALSE(removeEffectChainEntry(ids, names, 3).has_value());
    EXPECT_EQ(removeEffectChainEntry(ids, names, 2)->uid, 3u);
    EXPECT_EQ(names, (juce::StringArray { "A", "B" }));
    EXPECT_EQ(removeEffectChainEntry(ids, names, 0)->uid, 1u);
    EXPECT_EQ(names, juce::StringArray { "B" });
}

} // namespace
} // namespace tramelo_engine::testing
