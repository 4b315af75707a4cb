#include "tests/engine_plugin/engine/engine_test_support.h"

namespace tramelo_engine::testing
{
namespace
{
const std::string endRebuilt = "[JUCE] GraphMutationBatch end done rebuilt=true outputSafety=true";
const std::string endNothing = "[JUCE] GraphMutationBatch end done rebuilt=false outputSafety=false";

class JuceEngineGraphTest : public EngineTest
{
};

TEST_F(JuceEngineGraphTest, NestedBatchCommitsOneRebuildAtTheOutermostEnd)
{
    initialiseQuietly();
    const auto immediate = engine->graphBatches().getGraphRebuildImmediateCount();
    const auto commits = engine->graphBatches().getGraphRebuildBatchCommitCount();
    EngineLogCapture log;
    engine->graphBatches().beginGraphMutationBatch();
    engine->graphBatches().beginGraphMutationBatch();
    const int added = engine->addRow("In batch", 0);
    engine->insertRowAbove(added, "Above", 0);
    engine->deleteRow(added);
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "[JUCE] GraphMutationBatch begin depth=1",
                                                       "[JUCE] GraphMutationBatch begin depth=2" }))
        << "the inner end logs nothing";
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_EQ(log.lines().back(), endRebuilt);
    EXPECT_EQ(engine->graphBatches().getGraphRebuildImmediateCount(), immediate) << "no rebuild inside the batch";
    EXPECT_EQ(engine->graphBatches().getGraphRebuildBatchCommitCount(), commits + 1);
    EXPECT_GE(engine->graphBatches().getGraphRebuildDeferredCount(), 3);
}

TEST_F(JuceEngineGraphTest, EmptyAndUnmatchedBatches)
{
    initialiseQuietly();
    EngineLogCapture log;
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_TRUE(log.lines().empty()) << "an unmatched end does nothing";
    engine->graphBatches().beginGraphMutationBatch();
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "[JUCE] GraphMutationBatch begin depth=1", endNothing }));
}

TEST_F(JuceEngineGraphTest, BatchEndingInsideAClipLoadHandsOverItsRebuild)
{
    initialiseQuietly();
    const auto commits = engine->graphBatches().getGraphRebuildProjectLoadCommitCount();
    const auto batchCommits = engine->graphBatches().getGraphRebuildBatchCommitCount();
    engine->graphBatches().beginProjectClipLoad();
    EngineLogCapture log;
    engine->graphBatches().beginGraphMutationBatch();
    engine->addRow("Loaded", 0);
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_EQ(log.lines().back(), endNothing);
    engine->graphBatches().endProjectClipLoadDetailed();
    EXPECT_EQ(engine->graphBatches().getGraphRebuildProjectLoadCommitCount(), commits + 1);
    EXPECT_EQ(engine->graphBatches().getGraphRebuildBatchCommitCount(), batchCommits);

    // And the other way: a load ending inside a batch leaves the commit to the batch.
    engine->graphBatches().beginGraphMutationBatch();
    engine->graphBatches().beginProjectClipLoad();
    engine->verifyBusWiring();
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        engine->rebuildAllBuses();
    }
    engine->graphBatches().endProjectClipLoadDetailed();
    engine->graphBatches().endGraphMutationBatch();
    EXPECT_EQ(log.lines().back(), endRebuilt);
}

TEST_F(JuceEngineGraphTest, MasterWaveformWindowPerSampleRate)
{
    struct Case
    {
        double rate;
        int window;
    };
    const Case cases[] = { { 48000.0, 2400 }, { 44100.0, 2205 }, { 8000.0, 400 },  { 4000.0, 400 },
                           { 0.0, 400 },      { 384000.0, 9600 }, { 96000.0, 4800 }, { -1.0, 400 } };
    for (const auto& c : cases)
        EXPECT_EQ(JuceEngine::masterWaveformWindowFor(c.rate), c.window) << c.rate;

    initialiseQuietly();
    auto setup = engine->getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = 96000.0;
    ASSERT_TRUE(engine->getDeviceManager().setAudioDeviceSetup(setup, true).isEmpty());
    EXPECT_EQ(engine->resetMasterWaveformWindow(), 4800);
}

TEST_F(JuceEngineGraphTest, DanglingMasterChainIdIsDroppedAndTheInputFeedsGain)
{
    initialiseQuietly();
    auto& graph = JuceEngineTestAccess::graph(*engine);
    auto* chain = JuceEngineTestAccess::masterChain(*engine);
    ASSERT_NE(chain, nullptr);
    auto effect = graph.addNode(std::make_unique<ConstantSourceProcessor>(0.0f));
    chain->add(effect->nodeID);
    engine->rebuildMasterChain(JuceEngine::deferredUpdate);
    const auto input = JuceEngineTestAccess::masterInput(*engine)->nodeID;
    const auto gain = JuceEngineTestAccess::masterGain(*engine)->nodeID;
    EXPECT_TRUE(graph.isConnected(input, effect->nodeID));
    EXPECT_TRUE(graph.isConnected(effect->nodeID, gain));
    EXPECT_FALSE(graph.isConnected(input, gain));

    graph.removeNode(effect->nodeID);
    engine->rebuildMasterChain(JuceEngine::deferredUpdate);
    EXPECT_TRUE(chain->isEmpty());
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE(graph.isConnected({ { input, channel }, { gain, channel } }));
}

TEST_F(JuceEngineGraphTest, ChainRewiringWaitsForTheBatchEnd)
{
    initialiseQuietly();
    engine->graphBatches().beginGraphMutationBatch();
    engine->graphBatches().markRowChainPending(0);
    engine->graphBatches().markRowChainPending(-1);
    engine->graphBatches().markGroupChainPending("  ");
    auto& graph = JuceEngineTestAccess::graph(*engine);
    auto effect = graph.addNode(std::make_unique<ConstantSourceProcessor>(0.0f));
    rows()[0].chainNodeIds.add(effect->nodeID);
    EXPECT_FALSE(graph.isConnected(rows()[0].inputNode->nodeID, effect->nodeID));
    {
        const EngineLogCapture quiet;
        engine->graphBatches().endGraphMutationBatch();
    }
    EXPECT_TRUE(graph.isConnected(rows()[0].inputNode->nodeID, effect->nodeID));
    EXPECT_TRUE(graph.isConnected(effect->nodeID, rows()[0].postNode->nodeID));
    EXPECT_FALSE(graph.isConnected(rows()[0].inputNode->nodeID, rows()[0].postNode->nodeID));
}

} // namespace
} // namespace tramelo_engine::testing
