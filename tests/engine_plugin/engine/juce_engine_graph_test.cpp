/*
 * Checks two things about the engine's audio graph: how many rebuilds a run of edits costs, and
 * which connections the edits leave behind. The batch tests read the rebuild counters before and
 * after, and compare captured log lines, to pin who commits a deferred rebuild: the outermost
 * mutation batch or the clip load that is still open. The wiring tests change rows, groups or
 * effect chains and then ask the graph itself for its connections, reaching internal state through
 * JuceEngineTestAccess. The engine is initialised before counters are read or a log capture is
 * opened, so start-up work stays out of the results.
 */
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// Compared as whole lines. Both flags read true when the batch end did the rebuild itself, and
// false when no edit was pending or an open clip load kept the rebuild for its own end.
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
    // This end takes the depth from 2 to 1. The edits above stay pending until it reaches 0.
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
    // The begin reports depth 1, so the unmatched end before it did not push the count to -1; the
    // begin would then have logged depth 0. No edit was made, hence nothing is rebuilt.
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "[JUCE] GraphMutationBatch begin depth=1", endNothing }));
}

TEST_F(JuceEngineGraphTest, BatchEndingInsideAClipLoadHandsOverItsRebuild)
{
    initialiseQuietly();
    const auto commits = engine->graphBatches().getGraphRebuildProjectLoadCommitCount();
    const auto batchCommits = engine->graphBatches().getGraphRebuildBatchCommitCount();
    // The load opens first and closes last, so the batch ends while the load is still in charge of
    // rebuilding.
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
        // rebuildAllBuses is called directly, so the test takes the engine mutex itself. The inner
        // scope releases it before the load and the batch are ended.
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        engine->rebuildAllBuses();
    }
    engine->graphBatches().endProjectClipLoadDetailed();
    engine->graphBatches().endGraphMutationBatch();
    // The load has already ended by now without a rebuild of its own, so the one requested above
    // falls to the batch, whose end logs rebuilt=true.
    EXPECT_EQ(log.lines().back(), endRebuilt);
}

// Counts the graph's render-sequence builds: each build asks every node
// whether it makes MIDI.
class BuildCountingProcessor : public EngineProcessorBase
{
public:
    // The graph owns the processor once it is added, so the count is shared: the test keeps its
    // own pointer and can reset and read the number without going through the node.
    explicit BuildCountingProcessor(std::shared_ptr<int> asked) : asks(std::move(asked)) {}
    const juce::String getName() const override { return "BuildCounting"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override
    {
        ++*asks;
        return false;
    }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

private:
    std::shared_ptr<int> asks;
};

// The load's end reattaches the device callback, which builds the render
// sequence for the graph as the load left it; nothing the load did may queue
// a second whole build behind that one.
TEST_F(JuceEngineGraphTest, AProjectLoadEndBuildsTheRenderSequenceOnce)
{
    initialiseQuietly();
    auto asks = std::make_shared<int>(0);
    auto& graph = JuceEngineTestAccess::graph(*engine);
    const auto counted = graph.addNode(std::make_unique<BuildCountingProcessor>(asks), {},
                                       juce::AudioProcessorGraph::UpdateKind::async);
    ASSERT_NE(counted, nullptr);
    ASSERT_TRUE(runPostedMessages());
    *asks = 0;
    // Called for the synchronous build it triggers. The asks counted here are the yardstick for
    // the loop below, as one build may ask a node more than once: if it asks twice, oneBuild is 2
    // and two builds would show as 4.
    graph.removeIllegalConnections(juce::AudioProcessorGraph::UpdateKind::sync);
    const int oneBuild = *asks;
    ASSERT_GT(oneBuild, 0);

    struct Load
    {
        const char* name;
        std::function<void(JuceEngine&)> work;
        // Opened before the load and ended after it: the load hands its rebuild to the batch.
        bool insideABatch = false;
    };
    const auto addRows = [](JuceEngine& e) {
        for (int i = 0; i < 3; ++i)
            e.addRow("Loaded", 0);
    };
    const Load loads[] = {
        { "rows", addRows },
        { "rows, ending inside a batch", addRows, true },
        { "a group bus", [](JuceEngine& e) {
             const int first = e.addRow("Grouped", 0);
             e.configureTrackGroups(juce::Array<juce::var> { groupVar("group", juce::Array<juce::var> { first }, 2.0) });
         } },
        { "a batch rewiring a row chain", [](JuceEngine& e) {
             e.graphBatches().beginGraphMutationBatch();
             e.addRow("Chained", 0);
             // Relies on addRow appending at the end; the index itself depends on how many rows
             // the earlier loads added to this same engine.
             const int index = static_cast<int>(JuceEngineTestAccess::rows(e).size()) - 1;
             const auto effect = JuceEngineTestAccess::graph(e).addNode(std::make_unique<ConstantSourceProcessor>(0.0f), {},
                                                                         juce::AudioProcessorGraph::UpdateKind::sync);
             auto& row = JuceEngineTestAccess::rows(e)[static_cast<size_t>(index)];
             row.chainNodeIds.add(effect->nodeID);
             row.chainNames.add("Effect");
             // The chain arrays were edited directly, so the engine has to be told which row to
             // rewire when the batch ends.
             e.graphBatches().markRowChainPending(index);
             e.graphBatches().endGraphMutationBatch();
         } },
    };
    for (const auto& load : loads)
    {
        *asks = 0;
        if (load.insideABatch)
            engine->graphBatches().beginGraphMutationBatch();
        engine->graphBatches().beginProjectClipLoad();
        load.work(*engine);
        EXPECT_EQ(*asks, 0) << load.name << ": no build while the callback is off";
        EXPECT_EQ(engine->graphBatches().endProjectClipLoadDetailed(), 0) << load.name;
        if (load.insideABatch)
            engine->graphBatches().endGraphMutationBatch();
        // Lets anything the load queued run before counting. A second build waiting behind the
        // first would raise the count to twice oneBuild.
        ASSERT_TRUE(runPostedMessages());
        EXPECT_EQ(*asks, oneBuild) << load.name;
    }
    graph.removeNode(counted->nodeID, juce::AudioProcessorGraph::UpdateKind::sync);
}

TEST_F(JuceEngineGraphTest, MasterWaveformWindowPerSampleRate)
{
    struct Case
    {
        double rate;
        int window;
    };
    // The window is a twentieth of the sample rate, held between 400 and 9600: 44100 / 20 = 2205,
    // while 4000 / 20 = 200 is raised to 400 and 384000 / 20 = 19200 is cut to 9600. A zero or
    // negative rate gives the minimum.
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
    // The direct connection has to go, or the unprocessed signal would reach the gain alongside
    // the effect's output.
    EXPECT_FALSE(graph.isConnected(input, gain));

    // Takes the node out of the graph but leaves its id in the chain list, so the list now names a
    // node that no longer exists.
    graph.removeNode(effect->nodeID);
    engine->rebuildMasterChain(JuceEngine::deferredUpdate);
    EXPECT_TRUE(chain->isEmpty());
    // The two-node isConnected is true as soon as one channel is joined, so the restored path is
    // checked for each channel.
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
    // The chain is filled after its row was marked: the batch end must wire the list as it stands
    // then, not as it was when marked.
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

// The live graph is edited piece by piece as the project changes; each edit
// goes through the bus builder's own operations, so after any run of edits
// the wiring is the one a build from scratch over the same description makes.
TEST_F(JuceEngineGraphTest, StepByStepEditsLeaveTheWiringAFreshBuildMakes)
{
    initialiseQuietly();
    auto& graph = JuceEngineTestAccess::graph(*engine);
    // Every connection, by what its ends are in the project rather than by node id.
    const auto wiring = [&] {
        std::map<juce::uint32, std::string> roles;
        const auto name = [&](const JuceEngine::NodePtr& node, const std::string& role) {
            if (node != nullptr)
                roles[node->nodeID.uid] = role;
        };
        const auto chain = [&](const juce::Array<JuceEngine::NodeID>& ids, const std::string& owner) {
            // The position is part of the role, so two effects in the wrong order give a different
            // wiring.
            for (int i = 0; i < ids.size(); ++i)
                roles[ids[i].uid] = owner + " effect " + std::to_string(i);
        };
        name(JuceEngineTestAccess::audioOutput(*engine), "output");
        name(JuceEngineTestAccess::audioInput(*engine), "device input");
        name(JuceEngineTestAccess::masterInput(*engine), "master input");
        name(JuceEngineTestAccess::masterGain(*engine), "master gain");
        name(JuceEngineTestAccess::masterPan(*engine), "master pan");
        chain(*JuceEngineTestAccess::masterChain(*engine), "master");
        for (const auto& group : JuceEngineTestAccess::groups(*engine))
        {
            const auto owner = "group " + group.id.toStdString();
            name(group.inputNode, owner + " input");
            name(group.gainNode, owner + " gain");
            name(group.panNode, owner + " pan");
            name(group.meterNode, owner + " meter");
            chain(group.chainNodeIds, owner);
        }
        for (const auto& row : rows())
        {
            const auto owner = "row " + std::to_string(row.rowId);
            name(row.inputNode, owner + " input");
            name(row.postNode, owner + " post");
            chain(row.chainNodeIds, owner);
        }
        std::vector<std::string> lines;
        for (const auto& connection : graph.getConnections())
        {
            const auto role = [&](juce::AudioProcessorGraph::NodeID id) {
                const auto found = roles.find(id.uid);
                // A connection whose end belongs to nothing in the project, such as a node left
                // over from a deleted row, is named unknown so that the check further down can
                // report it.
                return found != roles.end() ? found->second : "unknown " + std::to_string(id.uid);
            };
            lines.push_back(role(connection.source.nodeID) + ":" + std::to_string(connection.source.channelIndex)
                            + " -> " + role(connection.destination.nodeID) + ":"
                            + std::to_string(connection.destination.channelIndex));
        }
        // The order in which the graph lists its connections should not matter, so both snapshots
        // are sorted before comparing.
        std::sort(lines.begin(), lines.end());
        return lines;
    };

    const EngineLogCapture quiet;
    ASSERT_TRUE(engine->devices().prepareRecordingInputs(2, "test"));
    drainMessages();
    // Ids are kept because moves, inserts and deletions shift the indexes; where a later call
    // needs the index of one of these rows, it is looked up afresh.
    const int a = rows().front().rowId;
    const int b = engine->addRow("B", 0);
    const int c = engine->addRow("C", 0);
    const int d = engine->addRow("D", 0);
    auto& chains = engine->effectChains();
    ASSERT_TRUE(chains.insertTrackEffect(engine->rowIndexForId(a), "EQ 3-Band", true));
    ASSERT_TRUE(chains.insertTrackEffect(engine->rowIndexForId(a), "Gain", true));
    engine->configureTrackGroups({ groupVar("G", { b, c }, 1.5, 0.3), groupVar("H", { d }) });
    // B leads G: its chain is the group's.
    ASSERT_TRUE(chains.insertTrackEffect(engine->rowIndexForId(b), "Reverb", false));
    ASSERT_TRUE(chains.insertMasterEffect("Limiter"));
    ASSERT_TRUE(engine->moveRowOrder(0, 3));
    engine->assignRowToGroup(engine->rowIndexForId(a), "H");
    // Removes the equaliser at place 0, so the Gain effect moves up from place 1 to 0 and has to
    // be joined to the row's input.
    chains.removeTrackEffect(engine->rowIndexForId(a), 0, true);
    const int e = engine->insertRowAbove(b, "E", 0);
    ASSERT_GT(e, 0);
    ASSERT_TRUE(chains.insertTrackEffect(engine->rowIndexForId(e), "Delay", true));
    ASSERT_TRUE(engine->deleteRow(c));
    // E now comes before B and takes over as the lead of G, and A is listed after D in H. C is
    // gone from G's list, its row having been deleted.
    engine->configureTrackGroups({ groupVar("G", { e, b }), groupVar("H", { d, a }) });
    engine->graphBatches().beginGraphMutationBatch();
    ASSERT_TRUE(chains.insertTrackEffect(engine->rowIndexForId(d), "Chorus", false));
    chains.reorderMasterEffects(0, 0);
    engine->graphBatches().endGraphMutationBatch();
    engine->inputMonitor().setRowMonitorTarget(1, 2, 0);
    engine->inputMonitor().setLiveInputMonitoringEnabled(true);
    drainMessages();

    const auto edited = wiring();
    ASSERT_FALSE(edited.empty());
    // Two live monitor connections are in place, so the comparison covers them too and a rebuild
    // that lost them would fail.
    ASSERT_EQ(engine->inputMonitor().getMonitorConnectionCount(), 2u);
    for (const auto& line : edited)
        EXPECT_EQ(line.find("unknown"), std::string::npos) << line;
    {
        const std::lock_guard<std::recursive_mutex> lock(JuceEngineTestAccess::engineMutex(*engine));
        engine->rebuildAllBuses();
    }
    drainMessages();
    EXPECT_EQ(edited, wiring());
}

} // namespace
} // namespace tramelo_engine::testing
