/*
 * Exercises the effect chains of rows, a group and the master bus, and judges them in three
 * places: the chains' name and id lists, the graph's nodes and connections, and the samples a
 * render gives. Small processors defined here go straight into a chain through
 * JuceEngineTestAccess, while built-in effects go through the insert calls under test. A row index
 * leads to the row's own chain or to that of the group it leads, so many checks compare both
 * views. Inside a graph batch the lists change at once and the wiring follows when the batch ends,
 * which is why batch tests look before and after the end call.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include "engine_plugin/effects/effect_visual_rings.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "tests/engine_plugin/effects/frame_test_effect.h"
#include "engine_plugin/engine/simple_gain_processor.h"

#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
// y = x * factor + offset on both channels: two of them in either order give
// different results, so the output shows the chain's order.
class AffineTestEffect : public EngineProcessorBase
{
public:
    AffineTestEffect(juce::String effectName, float multiplyBy, float thenAdd)
        : name(std::move(effectName)), factor(multiplyBy), offset(thenAdd)
    {
    }
    const juce::String getName() const override { return name; }
    // Gain comes first and the offset second. No clip is loaded in these tests, so the input is
    // silence and an offset is what makes a signal: 0 * 1 + 0.2 gives a steady 0.2, which a
    // following factor of 0.5 turns into 0.1.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            buffer.applyGain(channel, 0, buffer.getNumSamples(), factor);
            juce::FloatVectorOperations::add(buffer.getWritePointer(channel), offset, buffer.getNumSamples());
        }
    }

private:
    juce::String name;
    float factor;
    float offset;
};

// Stands for a hosted plug-in that exposes its own bypass parameter.
class OwnBypassEffect : public EngineProcessorBase
{
public:
    OwnBypassEffect()
    {
        // A float parameter rather than a switch, so that a test can set values between off and
        // on.
        auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "bypass", 1 }, "Bypass",
                                                                     juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
        // The plain pointer is taken before release() hands the parameter to the processor, which
        // owns it from then on. The pointer stays valid as long as the effect lives.
        bypass = parameter.get();
        addParameter(parameter.release());
    }
    const juce::String getName() const override { return "OwnBypass"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }
    juce::AudioParameterFloat* bypass = nullptr;
};

// A frame effect that keeps a waveform ring, as the equalisers do.
class RingTestEffect : public FrameTestEffect, public RecentWaveformSource
{
public:
    std::vector<float> getRecentWaveform(int count) const override { return ring.copyRecent(count); }

protected:
    // The ring is filled after the base has processed the buffer, so a read-back shows the
    // effect's output. When this method is not called, the ring keeps what it last held.
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        FrameTestEffect::processEffect(buffer);
        ring.append(buffer);
    }

private:
    RecentWaveformRing<2048> ring;
};

// Starts each test with an initialised engine and at least three rows without effects. The helpers
// write to the engine's row data directly, so that a test can set up chains and lanes without
// going through the calls it checks.
class JuceEngineEffectChainsTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first, since the lines below use its engine.
        EngineTest::SetUp();
        initialiseQuietly();
        for (int i = 0; i < 3; ++i)
            engine->addRow("Row", 0);
        // Runs the messages posted while the rows were added, so that a test starts from a settled
        // graph.
        drainMessages();
    }

    // The default factor 1 and offset 0 let the signal through unchanged, for tests that look at
    // the lists alone. The name given here is also what the chain lists as the effect's id.
    JuceEngine::NodeID addTestEffect(int rowIndex, const juce::String& name, float factor = 1.0f, float offset = 0.0f)
    {
        return JuceEngineTestAccess::addRowChainNode(*engine, rowIndex,
                                                     std::make_unique<AffineTestEffect>(name, factor, offset));
    }

    // Reads the row's own list even when the row leads a group, whereas getTrackEffectsForRow
    // without force would then answer with the group's list.
    juce::StringArray ownEffectIds(int rowIndex) { return rows()[static_cast<size_t>(rowIndex)].chainNames; }

    void addLane(int rowIndex, int effectIndex)
    {
        JuceEngine::EffectAutomationLane lane;
        lane.effectIndex = effectIndex;
        // The id records the effect's position at the time the lane is made, so "p2" still tells
        // where a lane came from after its effectIndex has been remapped.
        lane.parameterId = "p" + juce::String(effectIndex);
        rows()[static_cast<size_t>(rowIndex)].effectLanes.push_back(lane);
    }

    // Puts the lanes in the order of the effects they point at, since their order in the vector
    // need not follow the chain. A lane whose index is not below the number of lanes is left out,
    // and a position without a lane stays an empty string, so a wrong remap shows up in the
    // comparison.
    std::vector<juce::String> laneParameterIdsByIndex(int rowIndex)
    {
        const auto& lanes = rows()[static_cast<size_t>(rowIndex)].effectLanes;
        std::vector<juce::String> byIndex(lanes.size());
        for (const auto& lane : lanes)
            if (juce::isPositiveAndBelow(lane.effectIndex, static_cast<int>(byIndex.size())))
                byIndex[static_cast<size_t>(lane.effectIndex)] = lane.parameterId;
        return byIndex;
    }
};

TEST_F(JuceEngineEffectChainsTest, RowIndexAddressesTheGroupChainOnlyFromItsLeader)
{
    const auto row0 = rows()[0].rowId;
    const auto row1 = rows()[1].rowId;
    // Row 0 is named first and so leads G; row 1 is a plain member.
    engine->configureTrackGroups({ groupVar("G", { row0, row1 }) });
    drainMessages();

    // The three inserts land in three different chains. The last argument forces the row's own
    // chain, which makes a difference for row 0 but not for row 1.
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", false));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, " Gain ", true));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, "Gain", false));

    auto& group = JuceEngineTestAccess::groups(*engine).front();
    EXPECT_EQ(group.chainNodeIds.size(), 1) << "the leader without force reaches the group";
    EXPECT_EQ(ownEffectIds(0), juce::StringArray { "Gain" }) << "with force, its own chain; blanks trimmed";
    EXPECT_EQ(ownEffectIds(1), juce::StringArray { "Gain" }) << "a second member always has its own chain";

    // The pointers themselves are compared: the lookup answers with the engine's live list and not
    // a copy, so a caller that changes it changes the chain. Row indices on either side of the
    // list answer null, which a caller has to check for.
    EXPECT_EQ(engine->effectChains().chainNodeIdsForRow(0, false), &group.chainNodeIds);
    EXPECT_EQ(engine->effectChains().chainNodeIdsForRow(0, true), &rows()[0].chainNodeIds);
    EXPECT_EQ(engine->effectChains().chainEffectIdsForRow(1, false), &rows()[1].chainNames);
    EXPECT_EQ(engine->effectChains().chainNodeIdsForRow(-1, false), nullptr);
    EXPECT_EQ(engine->effectChains().chainNodeIdsForRow(static_cast<int>(rows().size()), true), nullptr);
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, false), juce::StringArray { "Gain" });
}

TEST_F(JuceEngineEffectChainsTest, ReorderRemapsRowLanesButNeverGroupLanes)
{
    for (const auto* name : { "A", "B", "C" })
        addTestEffect(0, name);
    // One lane per effect: p0 on A, p1 on B and p2 on C.
    for (int i = 0; i < 3; ++i)
        addLane(0, i);

    // A target equal to the chain's length is accepted and puts the effect last. A goes from 0 to
    // 2 while B and C move up by one, so the lanes' indices become p1 at 0, p2 at 1 and p0 at 2.
    engine->effectChains().reorderTrackEffects(0, 0, 3, false);
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, false), (juce::StringArray { "B", "C", "A" }));
    EXPECT_EQ(ownEffectIds(0), (juce::StringArray { "B", "C", "A" }));
    EXPECT_EQ(laneParameterIdsByIndex(0), (std::vector<juce::String> { "p1", "p2", "p0" }));

    // A source index past the chain and a move onto the same place both leave the order alone.
    engine->effectChains().reorderTrackEffects(0, 5, 0, false);
    engine->effectChains().reorderTrackEffects(0, 1, 1, false);
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, false), (juce::StringArray { "B", "C", "A" })) << "refused indices";

    // Index 1 is C by now. Its lane p2 is dropped, and p0 follows A from index 2 down to 1; a lane
    // left at 2 would point past the chain.
    engine->effectChains().removeTrackEffect(0, 1, false);
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, false), (juce::StringArray { "B", "A" }));
    EXPECT_EQ(laneParameterIdsByIndex(0), (std::vector<juce::String> { "p1", "p0" })) << "C's lane went with it";

    // A group chain has no lanes: the leader's own lanes stay as they are.
    engine->configureTrackGroups({ groupVar("G", { rows()[0].rowId }) });
    drainMessages();
    JuceEngineTestAccess::addGroupChainNode(*engine, "G", std::make_unique<AffineTestEffect>("X", 1.0f, 0.0f));
    JuceEngineTestAccess::addGroupChainNode(*engine, "G", std::make_unique<AffineTestEffect>("Y", 1.0f, 0.0f));
    // Without force, row 0 now addresses G's chain: X, Y becomes Y, X, and removing index 0 leaves
    // X. The row's own lanes carry the same index values, so remapping them by mistake would show
    // in the last check.
    engine->effectChains().reorderTrackEffects(0, 0, 2, false);
    engine->effectChains().removeTrackEffect(0, 0, false);
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, false), juce::StringArray { "X" });
    EXPECT_EQ(laneParameterIdsByIndex(0), (std::vector<juce::String> { "p1", "p0" }));
}

TEST_F(JuceEngineEffectChainsTest, NodesThatLeftTheGraphAreListedByIdUntilPruned)
{
    addTestEffect(0, "A");
    const auto middle = addTestEffect(0, "B");
    addTestEffect(0, "C");
    // Takes the node out behind the chain's back: the graph no longer has B, but the chain still
    // lists its id.
    JuceEngineTestAccess::graph(*engine).removeNode(middle, JuceEngine::deferredUpdate);

    EXPECT_EQ(engine->effectChains().getTrackEffectInstanceIdsForRow(0, false).size(), 3) << "read-backs do not prune";
    // The names leave out an id whose node is gone, so until the chain is pruned this list can be
    // shorter than the id list, and the same index may mean different effects in the two.
    EXPECT_EQ(engine->effectChains().getTrackEffectsForRow(0, false), (juce::StringArray { "A", "C" }));

    engine->effectChains().bypassRowEffect(0, 1, true, false); // prunes first: index 1 is now C
    EXPECT_EQ(engine->effectChains().getTrackEffectInstanceIdsForRow(0, false).size(), 2);
    EXPECT_EQ(ownEffectIds(0), (juce::StringArray { "A", "C" }));
    EXPECT_TRUE(engine->effectChains().getRowEffectBypassState(0, 1, false));
    EXPECT_FALSE(engine->effectChains().getRowEffectBypassState(0, 0, false));
    // An effect index past the chain and a row index past the list both read as not bypassed.
    EXPECT_FALSE(engine->effectChains().getRowEffectBypassState(0, 2, false));
    EXPECT_FALSE(engine->effectChains().getRowEffectBypassState(7, 0, false));
}

TEST_F(JuceEngineEffectChainsTest, OwnBypassParameterIsDrivenAndReadBack)
{
    auto effect = std::make_unique<OwnBypassEffect>();
    // The graph takes ownership of the effect below, so the pointer is fetched before the move. It
    // is good for as long as the node stays in the graph.
    auto* plain = effect.get();
    const auto id = JuceEngineTestAccess::addRowChainNode(*engine, 0, std::move(effect));
    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(id);
    engine->effectChains().bypassRowEffect(0, 0, true, false);
    // Bypassing through the engine moves the plug-in's own parameter to its full value, 1.
    EXPECT_EQ(plain->bypass->get(), 1.0f);
    EXPECT_TRUE(node->isBypassed());

    node->setBypassed(false);
    // Close to zero but not zero: anything other than exactly 0 counts as bypassed, so the state
    // must not be read by rounding or by a threshold at one half.
    plain->bypass->setValueNotifyingHost(0.0000001f);
    EXPECT_TRUE(engine->effectChains().getRowEffectBypassState(0, 0, false)) << "the parameter speaks, not the node's flag";
    plain->bypass->setValueNotifyingHost(0.0f);
    EXPECT_FALSE(engine->effectChains().getRowEffectBypassState(0, 0, false));
}

TEST_F(JuceEngineEffectChainsTest, InsertInsideABatchListsAtOnceAndWiresAtTheEnd)
{
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const EngineLogCapture quiet;
    engine->graphBatches().beginGraphMutationBatch();
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", false));
    ASSERT_EQ(rows()[0].chainNodeIds.size(), 1);
    // Can be named while the batch is open because the chain already lists the new node's id. It
    // joins the row's input to the effect on channel 0.
    const juce::AudioProcessorGraph::Connection inputToGain { { rows()[0].inputNode->nodeID, 0 },
                                                              { rows()[0].chainNodeIds[0], 0 } };
    EXPECT_FALSE(graph.isConnected(inputToGain));
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_TRUE(graph.isConnected(inputToGain));
}

TEST_F(JuceEngineEffectChainsTest, ABatchRemovingAnEffectRendersTheOldWiringUntilItsEnd)
{
    addTestEffect(0, "Source", 1.0f, 0.2f);
    const auto halver = addTestEffect(0, "Half", 0.5f, 0.0f);
    // Source gives 0.2 and Half makes 0.1 of it. An output of 0.2 would therefore mean that Half
    // has dropped out of the path.
    ASSERT_NEAR(lastSample(render(4), 0), 0.1f, 1.0e-6f);

    const EngineLogCapture quiet;
    engine->graphBatches().beginGraphMutationBatch();
    engine->effectChains().removeTrackEffect(0, 1, false);
    EXPECT_EQ(rows()[0].chainNodeIds.size(), 1) << "the chain lists the removal at once";
    // render() runs the message loop: the graph's own rebuild has its turns.
    for (int turn = 0; turn < 3; ++turn)
        EXPECT_NEAR(lastSample(render(4), 0), 0.1f, 1.0e-6f) << "no gap while the batch is open, turn " << turn;
    // The wiring still in use runs through the removed effect, so its node has to stay in the
    // graph until the batch ends, although the chain no longer lists it.
    EXPECT_TRUE(JuceEngineTestAccess::graph(*engine).getNodeForId(halver) != nullptr);

    engine->graphBatches().endGraphMutationBatch();
    EXPECT_NEAR(lastSample(render(4), 0), 0.2f, 1.0e-6f);
    EXPECT_EQ(JuceEngineTestAccess::graph(*engine).getNodeForId(halver), nullptr);
}

TEST_F(JuceEngineEffectChainsTest, ReadoutsThroughAGroupLedRowAndABypassKeepsTheRing)
{
    engine->configureTrackGroups({ groupVar("G", { rows()[0].rowId, rows()[1].rowId }) });
    drainMessages();
    // This effect sits in row 0's own chain, ahead of the group's, so the ring in the group chain
    // receives a steady 0.25.
    addTestEffect(0, "Source", 1.0f, 0.25f);
    JuceEngineTestAccess::addGroupChainNode(*engine, "G", std::make_unique<RingTestEffect>());
    render(4);

    const auto live = engine->effectChains().getRowEqWaveform(0, 0, 64);
    ASSERT_EQ(live.size(), 64u);
    EXPECT_NEAR(live.back(), 0.25f, 1.0e-3f) << "the leader's index reaches the group chain";
    EXPECT_EQ(engine->effectChains().getRowEqWaveform(1, 0, 64), std::vector<float>(64, 0.0f)) << "a member's own chain is empty";
    // The requested 8 points are raised to 32, and a point is a left and right pair, which gives
    // 64 floats.
    EXPECT_EQ(engine->effectChains().getRowStereoScope(0, 0, 8), std::vector<float>(64, 0.0f)) << "no scope: 32 zero points";

    // Index 0 without force is the ring effect in G's chain; the next call, with force, reaches
    // the row's own Source. With the source gone the input falls from 0.25 to silence, so a ring
    // that still took samples would no longer equal the earlier read-back.
    engine->effectChains().bypassRowEffect(0, 0, true, false);
    engine->effectChains().removeTrackEffect(0, 0, true); // the input changes too: the source leaves
    render(4);
    EXPECT_EQ(engine->effectChains().getRowEqWaveform(0, 0, 64), live) << "a bypassed effect appends nothing";
}

TEST_F(JuceEngineEffectChainsTest, ReordersInsideABatchRewireAtItsEnd)
{
    addTestEffect(0, "A", 1.0f, 0.1f);
    addTestEffect(0, "B", 0.5f, 0.0f);
    drainMessages();
    // Taken after the messages are drained, so that the set-up's own rebuilds are already counted.
    const auto immediate = engine->graphBatches().getGraphRebuildImmediateCount();
    const auto first = rows()[0].chainNodeIds[0];
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const juce::AudioProcessorGraph::Connection inputToFirst { { rows()[0].inputNode->nodeID, 0 }, { first, 0 } };

    {
        const EngineLogCapture quiet;
        engine->graphBatches().beginGraphMutationBatch();
        // The number of swaps is odd on purpose: A B becomes B A, then A B, then B A. After an
        // even number the old wiring would be right again, and the check after the batch could not
        // tell whether anything was rewired.
        for (int i = 0; i < 3; ++i)
            engine->effectChains().reorderTrackEffects(0, 0, 2, false);
        EXPECT_TRUE(graph.isConnected(inputToFirst)) << "the wiring waits for the batch";
        engine->graphBatches().endGraphMutationBatch();
    }
    EXPECT_FALSE(graph.isConnected(inputToFirst));
    // The rebuild at the batch's end does not add to this counter, which counts the ones made at
    // once.
    EXPECT_EQ(engine->graphBatches().getGraphRebuildImmediateCount(), immediate);

    // Outside a batch, each reorder rewires at once.
    engine->effectChains().reorderTrackEffects(0, 0, 2, false);
    // A fourth swap brings A back to the front, and with it the connection from the row's input.
    EXPECT_TRUE(graph.isConnected(inputToFirst));
    EXPECT_EQ(engine->graphBatches().getGraphRebuildImmediateCount(), immediate + 1);
}

TEST_F(JuceEngineEffectChainsTest, ReorderingTwoEffectsChangesTheOutput)
{
    addTestEffect(0, "Add", 1.0f, 0.1f);
    addTestEffect(0, "Half", 0.5f, 0.0f);
    // Add then Half gives (0 + 0.1) * 0.5 = 0.05. With Half moved to the front it is 0 * 0.5 + 0.1
    // = 0.1, hence the ratio of 2.
    const float addThenHalf = lastSample(render(4), 0);
    engine->effectChains().reorderTrackEffects(0, 1, 0, false);
    const float halfThenAdd = lastSample(render(4), 0);
    EXPECT_GT(std::abs(addThenHalf), 0.0f);
    EXPECT_NEAR(halfThenAdd / addThenHalf, 2.0f, 1.0e-3f);
}

TEST_F(JuceEngineEffectChainsTest, GainEffectLowersTheRowAndBypassIsUnity)
{
    addTestEffect(0, "Source", 1.0f, 0.2f);
    const float before = lastSample(render(4), 0);
    ASSERT_GT(before, 0.0f);
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, "Gain", false));
    // Source holds position 0, so the inserted Gain is at 1.
    auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(rows()[0].chainNodeIds[1]);
    auto* gain = dynamic_cast<SimpleGainProcessor*>(node->getProcessor());
    ASSERT_NE(gain, nullptr);
    gain->setGainUi(1.8f); // -6 dB on the gain scale

    const float lowered = lastSample(render(4), 0);
    EXPECT_NEAR(juce::Decibels::gainToDecibels(lowered / before), -6.0f, 0.01f);

    engine->effectChains().bypassRowEffect(0, 1, true, false);
    EXPECT_TRUE(node->isBypassed());
    // Bypassed, the effect must hand on the 0.2 it receives, not the lowered level and not
    // silence.
    EXPECT_NEAR(lastSample(render(4), 0), before, 1.0e-6f);
}

TEST_F(JuceEngineEffectChainsTest, RemovedProcessorIsDestroyedOffTheAudioThread)
{
    // Shared with the effect, so that the record can still be read once the effect is destroyed.
    auto record = std::make_shared<DestructionWatchEffect::Record>();
    JuceEngineTestAccess::addRowChainNode(*engine, 0, std::make_unique<DestructionWatchEffect>(record));
    // Renders before the removal, so that the effect is part of the sequence in use when it is
    // taken out of the chain.
    render(2);
    engine->effectChains().removeTrackEffect(0, 0, false);
    render(4);
    // The graph lets its old render sequence go on a message-thread timer.
    EXPECT_TRUE(pumpUntil([&record] { return record->destroyed.load(); }));
    EXPECT_FALSE(record->insideDeviceCallback);
    EXPECT_TRUE(engine->effectChains().getTrackEffectInstanceIdsForRow(0, false).isEmpty());
}

TEST_F(JuceEngineEffectChainsTest, MasterChainBeforeAndAfterTheBusGraph)
{
    // With the engine shut down there is no master chain: the queries answer empty or false and a
    // bypass does nothing.
    engine->shutdownEngine();
    EXPECT_TRUE(engine->effectChains().getMasterEffects().isEmpty());
    engine->effectChains().bypassMasterEffect(0, true);
    EXPECT_FALSE(engine->effectChains().getMasterEffectBypassState(0));
    EXPECT_EQ(JuceEngineTestAccess::masterChain(*engine), nullptr);

    ASSERT_TRUE(engine->effectChains().insertMasterEffect("Gain"));
    EXPECT_EQ(engine->effectChains().getMasterEffects(), juce::StringArray { "Gain" }) << "listed although unwired";
    EXPECT_EQ(engine->effectChains().getMasterEffectInstanceIds().size(), 1);

    initialiseQuietly();
    ASSERT_TRUE(engine->effectChains().insertMasterEffect("Gain"));
    ASSERT_TRUE(engine->effectChains().insertMasterEffect("Gain"));
    engine->effectChains().bypassMasterEffect(1, true);
    EXPECT_TRUE(engine->effectChains().getMasterEffectBypassState(1));
    engine->effectChains().reorderMasterEffects(1, 2);
    // The last position is taken from the list's length, so the check does not assume how many
    // effects are listed at this point.
    EXPECT_TRUE(engine->effectChains().getMasterEffectBypassState(engine->effectChains().getMasterEffects().size() - 1));
    // This is a reference to the engine's own lanes: the lane written here is the one that the
    // removal below has to drop, and the same reference shows the result.
    auto& lanes = engine->effectChains().getMasterEffectLanes();
    lanes.resize(1);
    lanes[0].effectIndex = 0;
    engine->effectChains().removeMasterEffect(0);
    EXPECT_TRUE(lanes.empty()) << "the master's lane of the removed effect goes";
    EXPECT_EQ(engine->effectChains().getMasterEffects().size(), engine->effectChains().getMasterEffectInstanceIds().size());
}

TEST_F(JuceEngineEffectChainsTest, FailedInsertsWriteTheirLines)
{
    // Gives the test a data home of its own, so that the quarantine record written next goes
    // there.
    const ScopedDataHome dataHome;
    ASSERT_TRUE(writeQuarantineRecord("/plugins/Bad.vst3", "test"));

    struct Case
    {
        int row;
        const char* identifier;
        bool master;
        std::vector<std::string> lines;
    };
    // The lines show how far an insert gets. Blanks alone count as an empty identifier, and blanks
    // around a path are trimmed before the quarantine is consulted. For row 9 the built-in effect
    // is prepared before the row turns out not to exist, so the start, done and locked lines
    // appear although the insert fails.
    const Case cases[] = {
        { 0, "  ", false, { "[JUCE] insertTrackEffect: empty plugin identifier" } },
        { 0, "", true, { "[JUCE] insertMasterEffect: empty plugin identifier" } },
        { 9,
          "Gain",
          false,
          { "[JUCE] insertTrackEffect prebuild built-in start row=9 path=Gain",
            "[JUCE] insertTrackEffect prebuild built-in done row=9 path=Gain",
            "[JUCE] insertTrackEffect start row=9 path=Gain", "[JUCE] insertTrackEffect locked row=9 path=Gain" } },
        { 0, " /plugins/Bad.vst3 ", false, { "[JUCE] insertTrackEffect skipped quarantined plugin '/plugins/Bad.vst3'" } },
        { 0, "/plugins/Bad.vst3", true, { "[JUCE] insertMasterEffect skipped quarantined plugin '/plugins/Bad.vst3'" } },
        { 0,
          "reverb",
          false,
          { "[JUCE] insertTrackEffect failed for 'reverb': No scanned plug-in is known as 'reverb'" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.identifier);
        EngineLogCapture log;
        EXPECT_FALSE(c.master ? engine->effectChains().insertMasterEffect(c.identifier)
                              : engine->effectChains().insertTrackEffect(c.row, c.identifier, false));
        // The whole log is compared, so an extra line or another order fails as well.
        EXPECT_EQ(log.lines(), c.lines);
        // A refused insert must not leave a marker that says a plug-in load is under way.
        EXPECT_FALSE(pendingLoadMarkerFile().exists());
    }
    EXPECT_TRUE(ownEffectIds(0).isEmpty());
}

TEST_F(JuceEngineEffectChainsTest, ClipLevelEffectCallsOnlyWriteTheirLine)
{
    EngineLogCapture log;
    int completions = 0;
    // The callback is counted as well as checked, because the expectation inside it would pass
    // unnoticed if it were never called. No messages are run before the count is read, so the
    // answer has to come during the call.
    engine->effectChains().insertEffect(0, "Gain", [&completions](bool added) {
        EXPECT_FALSE(added);
        ++completions;
    });
    engine->effectChains().removeEffect(0, 0);
    engine->effectChains().reorderEffects(0, 0, 1);
    engine->effectChains().bypassPlugin(0, 0, true);
    engine->effectChains().setEffect(0, 0, "gain", 1.0);
    EXPECT_TRUE(engine->effectChains().getTrackEffects(0).isEmpty());
    EXPECT_TRUE(engine->effectChains().getPluginParameters(0, 0).empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(log.lines(), (std::vector<std::string> {
                               "[JUCE] Clip-level FX disabled (insertPluginEffect ignored)",
                               "[JUCE] Clip-level FX disabled (removePluginEffect ignored)",
                               "[JUCE] Clip-level FX disabled (reorderPluginEffects ignored)",
                               "[JUCE] Clip-level FX disabled (bypassPlugin ignored)",
                               "[JUCE] Clip-level FX disabled (setEffectParameter ignored)",
                               "[JUCE] Clip-level FX disabled (getTrackEffects empty)",
                               "[JUCE] Clip-level FX disabled (getPluginParameterInfo empty)",
                           }));
}

} // namespace
} // namespace tramelo_engine::testing
