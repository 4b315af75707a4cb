/*
 * Checks the engine's diagnostics map and its text dumps of the graph on two levels. The first
 * tests fill an EngineDiagnosticsFacts by hand, or build a small graph, and compare what the free
 * functions return, with no engine involved. The fixture tests at the end ask a real engine for
 * the same map and read the dumps back from its log. Both levels compare against the one key list
 * below, so the pure function and the engine cannot drift apart unnoticed.
 */
#include "engine_plugin/engine/engine_diagnostics.h"

#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/juce_engine.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// Each turn adds the three UTF-8 bytes of one line-drawing character, so the rule is 46 characters
// wide but 138 bytes long.
const std::string dumpTestRule = [] {
    std::string text;
    for (int i = 0; i < 46; ++i)
        text += "\xe2\x94\x80";
    return text;
}();

// Reads the names by index, in the order in which the set holds them, so comparing the result with
// a list checks the order as well as the names.
std::vector<std::string> diagnosticKeysOf(const juce::NamedValueSet& map)
{
    std::vector<std::string> keys;
    for (int i = 0; i < map.size(); ++i)
        keys.push_back(map.getName(i).toString().toStdString());
    return keys;
}

// The complete map in its exact order: a key that is added, removed, renamed or moved in the map
// needs the same change here.
const std::vector<std::string> diagnosticKeys {
    "deviceOpen", "audioCallbackAttached", "sampleRate", "bufferSize", "projectGraphSampleRate",
    "projectGraphBufferFrames", "cpuUsage", "pluginsScanned", "knownPluginCount", "pluginScanFailureCount",
    "pluginScanFailures", "rowCount", "clipCount", "routedSnapshotBuildCount", "routedSnapshotBuildFailureCount",
    "routedSnapshotBuildAverageMs", "routedSnapshotBuildMaxMs", "inputDeviceName", "outputDeviceName",
    "inputChannelCount", "outputChannelCount", "realtimeCallbackCount", "realtimeCallbackLastMs",
    "realtimeCallbackMaxMs", "realtimeCallbackAvgMs", "realtimeCallbackOverBudgetCount", "realtimeCallbackMaxSamples",
    "realtimeGraphRebuildCommittedCount", "realtimeGraphRebuildImmediateCount", "realtimeGraphRebuildDeferredCount",
    "realtimeGraphRebuildBatchCommitCount", "realtimeGraphRebuildProjectLoadCommitCount", "realtimeCallbackBudgetMs",
};

// Values that must be stored as 64-bit integers. A juce::var is either an int or an int64, never
// both, so a counter stored in the narrower type fails even when its value is small.
const std::vector<std::string> wideKeys {
    "routedSnapshotBuildCount", "routedSnapshotBuildFailureCount", "realtimeCallbackCount",
    "realtimeCallbackOverBudgetCount", "realtimeGraphRebuildCommittedCount", "realtimeGraphRebuildImmediateCount",
    "realtimeGraphRebuildDeferredCount", "realtimeGraphRebuildBatchCommitCount",
    "realtimeGraphRebuildProjectLoadCommitCount",
};

// Values that must stay plain ints; widening one of them fails the test just as narrowing a wide
// one does.
const std::vector<std::string> narrowKeys {
    "bufferSize", "projectGraphBufferFrames", "knownPluginCount", "pluginScanFailureCount", "rowCount", "clipCount",
    "inputChannelCount", "outputChannelCount", "realtimeCallbackMaxSamples",
};

// The render rate is fixed at 44100 so that it differs from the device rates passed in: the rate
// in the map then shows which of the two was used.
EngineDiagnosticsFacts diagnosticsWithDevice(double rate, int buffer)
{
    EngineDiagnosticsFacts facts;
    facts.deviceOpen = true;
    facts.deviceSampleRate = rate;
    facts.deviceBufferSize = buffer;
    facts.renderSampleRate = 44100.0;
    facts.inputChannelCount = 2;
    facts.outputChannelCount = 2;
    return facts;
}

TEST(EngineDiagnostics, KeysOrderAndIntegerWidths)
{
    EngineDiagnosticsFacts facts;
    facts.pluginScanFailures = { "/vst3/Broken.vst3", "/vst3/Hangs.vst3" };
    const auto map = engineDiagnosticsMap(facts);
    EXPECT_EQ(diagnosticKeysOf(map), diagnosticKeys);
    for (const auto& key : wideKeys)
        EXPECT_TRUE(map[juce::Identifier(key)].isInt64()) << key;
    for (const auto& key : narrowKeys)
        EXPECT_TRUE(map[juce::Identifier(key)].isInt()) << key;
    // The count follows from the list of failures: two paths give 2.
    EXPECT_EQ(static_cast<int>(map["pluginScanFailureCount"]), 2);
    ASSERT_TRUE(map["pluginScanFailures"].isArray());
    EXPECT_EQ(map["pluginScanFailures"][1].toString(), "/vst3/Hangs.vst3");
}

TEST(EngineDiagnostics, DeviceRateBufferAndBudget)
{
    struct Case
    {
        const char* name;
        EngineDiagnosticsFacts facts;
        double sampleRate;
        int bufferSize;
        double budgetMs;
    };
    // The device is left closed here, so the map has to take its rate from the render rate and its
    // buffer from the fallback of 512.
    EngineDiagnosticsFacts closed;
    closed.renderSampleRate = 44100.0;
    closed.inputChannelCount = 2; // a device that went away leaves no channels
    // The budget is the time one buffer lasts, samples * 1000 / rate: 480 samples at 48000 Hz give
    // 10 ms, and the fallback of 512 at 44100 Hz gives about 11.61 ms. The last two cases replace
    // only the value that is out of range: a rate of 1000 gives way to 44100 while the buffer
    // stays 256, and a buffer of 0 becomes 512 while the rate stays 48000.
    const Case cases[] = {
        { "no device", closed, 44100.0, 512, 512 * 1000.0 / 44100.0 },
        { "48 kHz, 480 samples", diagnosticsWithDevice(48000.0, 480), 48000.0, 480, 10.0 },
        { "a rate of 1 kHz or less is not believed", diagnosticsWithDevice(1000.0, 256), 44100.0, 256, 256 * 1000.0 / 44100.0 },
        { "a buffer below 1 counts as 512", diagnosticsWithDevice(48000.0, 0), 48000.0, 512, 512 * 1000.0 / 48000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto map = engineDiagnosticsMap(c.facts);
        EXPECT_EQ(static_cast<double>(map["sampleRate"]), c.sampleRate);
        EXPECT_EQ(static_cast<int>(map["bufferSize"]), c.bufferSize);
        // The budget is calculated, so it gets a tolerance; rate and buffer are passed on or
        // replaced whole and must match exactly.
        EXPECT_NEAR(static_cast<double>(map["realtimeCallbackBudgetMs"]), c.budgetMs, 1e-12);
        EXPECT_EQ(static_cast<int>(map["inputChannelCount"]), c.facts.deviceOpen ? 2 : 0);
    }
    // With neither a device rate nor a render rate there is nothing to divide by, and the budget
    // is 0 instead of infinite.
    EngineDiagnosticsFacts noRate;
    EXPECT_EQ(static_cast<double>(engineDiagnosticsMap(noRate)["realtimeCallbackBudgetMs"]), 0.0);
}

TEST(EngineDiagnostics, TimesAreConvertedFromTicksAndBuilds)
{
    EngineDiagnosticsFacts facts;
    // At a million ticks a second one tick is a microsecond, so 1500 ticks read as 1.5 ms.
    facts.callbacks.tickFrequency = 1000000;
    facts.callbacks.count = 3;
    facts.callbacks.ticksTotal = 3500; // 1166 whole ticks each
    facts.callbacks.ticksLast = 1500;
    facts.callbacks.ticksMax = 2000;
    // 10000 microseconds over 4 builds are 2500 each, which is the 2.5 ms expected below.
    facts.routedBuilds.count = 4;
    facts.routedBuilds.totalMicros = 10000;
    facts.routedBuilds.maxMicros = 4000;
    // The committed count is the sum of the immediate, batch and project load commits, 1 + 2 + 4 =
    // 7. The values differ so that leaving any one out changes the sum, and the 9 deferred
    // rebuilds must not be in it.
    facts.rebuildImmediateCount = 1;
    facts.rebuildBatchCommitCount = 2;
    facts.rebuildProjectLoadCommitCount = 4;
    facts.rebuildDeferredCount = 9;
    const auto map = engineDiagnosticsMap(facts);
    EXPECT_DOUBLE_EQ(static_cast<double>(map["realtimeCallbackLastMs"]), 1.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(map["realtimeCallbackMaxMs"]), 2.0);
    // The average is divided in whole ticks before it is converted: 3500 / 3 is 1166 ticks, so
    // 1.166 ms and not 1.1667.
    EXPECT_DOUBLE_EQ(static_cast<double>(map["realtimeCallbackAvgMs"]), 1.166);
    EXPECT_DOUBLE_EQ(static_cast<double>(map["routedSnapshotBuildAverageMs"]), 2.5);
    EXPECT_DOUBLE_EQ(static_cast<double>(map["routedSnapshotBuildMaxMs"]), 4.0);
    EXPECT_EQ(static_cast<juce::int64>(map["realtimeGraphRebuildCommittedCount"]), 7);
    EXPECT_EQ(static_cast<juce::int64>(map["realtimeGraphRebuildDeferredCount"]), 9);

    struct Case
    {
        std::int64_t ticks, frequency;
        double ms;
    };
    // No ticks and a frequency of zero both give 0 rather than a division by zero; 48 ticks at
    // 48000 a second are 1 ms.
    for (const auto& c : { Case { 0, 1000, 0.0 }, Case { 5, 0, 0.0 }, Case { 1, 1000, 1.0 }, Case { 48, 48000, 1.0 } })
        EXPECT_EQ(ticksToMilliseconds(c.ticks, c.frequency), c.ms) << c.ticks << " / " << c.frequency;
}

// A graph node with a chosen name. It has to accept and produce MIDI, because JUCE's graph refuses
// a MIDI connection between processors that do not.
class DumpTestProcessor final : public EngineProcessorBase
{
public:
    explicit DumpTestProcessor(juce::String processorName) : name(std::move(processorName)) {}
    const juce::String getName() const override { return name; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

private:
    juce::String name;
};

TEST(EngineDiagnostics, GraphDumpLines)
{
    juce::AudioProcessorGraph graph;
    // The node ids are given explicitly, since the dump prints them and the expected lines hold
    // them as text.
    const auto source = graph.addNode(std::make_unique<DumpTestProcessor>("Source"), juce::AudioProcessorGraph::NodeID(7));
    const auto sink = graph.addNode(std::make_unique<DumpTestProcessor>("Sink"), juce::AudioProcessorGraph::NodeID(9));
    // Channel 1 goes to channel 0, so a dump that swapped the two ends would show it.
    ASSERT_TRUE(graph.addConnection({ { source->nodeID, 1 }, { sink->nodeID, 0 } }));
    ASSERT_TRUE(graph.addConnection({ { source->nodeID, juce::AudioProcessorGraph::midiChannelIndex },
                                      { sink->nodeID, juce::AudioProcessorGraph::midiChannelIndex } }));
    // The MIDI connection is listed like an audio one, with JUCE's midiChannelIndex, 4096, as its
    // channel. The line between nodes and connections is made of 46 plain hyphens, unlike the
    // other rules.
    const std::vector<std::string> expected {
        dumpTestRule,
        "JUCE GRAPH DUMP: mixdown",
        dumpTestRule,
        "Nodes:",
        "-NodeID 7  :  Source",
        "-NodeID 9  :  Sink",
        std::string(46, '-'),
        "Connections:",
        "-7:1  \xe2\x86\x92  9:0",
        "-7:4096  \xe2\x86\x92  9:4096",
        dumpTestRule,
    };
    EXPECT_EQ(graphDumpLines(graph, "mixdown"), expected);

    juce::AudioProcessorGraph unconnected;
    unconnected.addNode(std::make_unique<DumpTestProcessor>("Alone"), juce::AudioProcessorGraph::NodeID(3));
    const auto lines = graphDumpLines(unconnected, "(no title)");
    // Three title lines, the nodes heading, one node, the hyphens, the connections heading and the
    // closing rule make eight. The size is asserted first because the lines are then read by
    // index.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "JUCE GRAPH DUMP: (no title)");
    EXPECT_EQ(lines[6], "Connections:");
    EXPECT_EQ(lines[7], dumpTestRule);
}

// Each dump line is one log line: a title or a plug-in's name with a line
// break in it must not start a line of its own without the log's prefix.
TEST(EngineDiagnostics, OddNamesStayOnTheirDumpLine)
{
    struct Case
    {
        const char* name;
        juce::String text;
        std::string shown;
    };
    // Each control character becomes one space and runs are not merged, so a carriage return with
    // a line feed leaves two spaces.
    const Case cases[] = {
        { "line feed", "mix\nFAKE LINE", "mix FAKE LINE" },
        { "carriage return and line feed", "a\r\nb", "a  b" },
        { "tab and escape", juce::String("a\tb") + juce::String::charToString(27) + "c", "a b c" },
        { "non-Latin text is kept", juce::String::fromUTF8("\xeb\xa7\x88\xec\x8a\xa4\xed\x84\xb0"),
          "\xeb\xa7\x88\xec\x8a\xa4\xed\x84\xb0" },
        { "empty", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessorGraph graph;
        graph.addNode(std::make_unique<DumpTestProcessor>(c.text), juce::AudioProcessorGraph::NodeID(5));
        // The same text serves as title and as node name, so one case covers both places where
        // outside text enters the dump.
        const auto lines = graphDumpLines(graph, c.text);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[1], "JUCE GRAPH DUMP: " + c.shown);
        EXPECT_EQ(lines[4], "-NodeID 5  :  " + c.shown);
        for (const auto& line : lines)
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    }
}

TEST(EngineDiagnostics, GraphStructureLines)
{
    const std::string header = "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                               "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                               " JUCE GRAPH STRUCTURE (semantic) "
                               "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"
                               "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80";
    std::string closing;
    for (int i = 0; i < 56; ++i)
        closing += "\xe2\x94\x80";

    // Without clips there are no route lines, even though the bus graph and the master stages are
    // present.
    EXPECT_EQ(graphStructureLines({}, { true, 0, true, true }), (std::vector<std::string> { header, closing }));

    // The numbers are the clip's slot, its effect count, its row and the row's effect count. The
    // second clip has no row (-1), so its route keeps the "row #-1" step but goes straight on to
    // the master.
    const std::vector<ClipRouteFacts> clips {
        { 0, 0, 1, 2, true, true, true },
        { 4, 3, -1, 0, false, false, false },
    };
    const std::vector<std::string> expected {
        header,
        "audio clip #0 -> row #1 -> row 1 fx(2) -> row 1 automation -> row 1 gain -> row 1 pan -> master fx(1)"
        " -> master gain -> master pan -> output",
        "audio clip #4 -> clip fx(3) -> row #-1 -> master fx(1) -> master gain -> master pan -> output",
        closing,
    };
    EXPECT_EQ(graphStructureLines(clips, { true, 1, true, true }), expected);
    // Without the bus graph the row stages are left out; no master nodes, no master pieces.
    EXPECT_EQ(graphStructureLines({ clips[0] }, { false, 0, false, false })[1],
              "audio clip #0 -> row #1 -> row 1 fx(2) -> output");
}

// Adds nothing to EngineTest; it is a suite of its own because GoogleTest does not allow TEST and
// TEST_F under the same suite name.
class EngineDiagnosticsEngineTest : public EngineTest
{
};

TEST_F(EngineDiagnosticsEngineTest, WithoutADeviceAndAfterAReset)
{
    // Shut down first, so that the closed values are read whatever state the fixture left the
    // engine in.
    engine->shutdownEngine();
    auto closed = engine->getEngineDiagnostics();
    EXPECT_EQ(diagnosticKeysOf(closed), diagnosticKeys);
    EXPECT_FALSE(static_cast<bool>(closed["deviceOpen"]));
    EXPECT_EQ(static_cast<int>(closed["bufferSize"]), 512);
    EXPECT_EQ(static_cast<int>(closed["inputChannelCount"]), 0);
    EXPECT_EQ(static_cast<int>(closed["outputChannelCount"]), 0);

    initialiseQuietly();
    render(4);
    const auto before = engine->getEngineDiagnostics();
    // The counter must have moved before the reset, or the zeros checked afterwards would prove
    // nothing.
    ASSERT_GT(static_cast<juce::int64>(before["realtimeCallbackCount"]), 0);
    engine->resetRealtimePerformanceStats();
    const auto after = engine->getEngineDiagnostics();
    // Reading each value as a double lets one comparison cover the integer counters and the
    // millisecond values alike.
    for (const char* key : { "realtimeCallbackCount", "realtimeCallbackOverBudgetCount", "realtimeCallbackMaxSamples",
                             "realtimeGraphRebuildCommittedCount", "realtimeGraphRebuildImmediateCount",
                             "realtimeGraphRebuildDeferredCount", "realtimeGraphRebuildBatchCommitCount",
                             "realtimeGraphRebuildProjectLoadCommitCount", "realtimeCallbackLastMs",
                             "realtimeCallbackMaxMs", "realtimeCallbackAvgMs" })
        EXPECT_EQ(static_cast<double>(after[juce::Identifier(key)]), 0.0) << key;
    // The budget comes from the device's rate and buffer, not from measured callbacks, so a reset
    // leaves it as it was. The second check rules out two equal zeros.
    EXPECT_EQ(static_cast<double>(after["realtimeCallbackBudgetMs"]), static_cast<double>(before["realtimeCallbackBudgetMs"]));
    EXPECT_GT(static_cast<double>(after["realtimeCallbackBudgetMs"]), 0.0);
}

TEST_F(EngineDiagnosticsEngineTest, DumpsGoToTheDebugOutput)
{
    initialiseQuietly();
    engine->addRow("Row", 0);
    // Runs what adding the row has posted before the capture starts, so that log lines from it do
    // not mix with the dumps.
    drainMessages();
    const EngineLogCapture capture;
    engine->debugPrintGraph("after row");
    engine->debugPrintGraphStructure();
    const auto lines = capture.lines();
    EXPECT_EQ(capture.count("[JUCE] JUCE GRAPH DUMP: after row"), 1);
    EXPECT_EQ(capture.count("[JUCE] Nodes:"), 1);
    EXPECT_TRUE(capture.containsPrefix("[JUCE] -NodeID "));
    // No clip is loaded: the structure is its header and closing dumpTestRule.
    ASSERT_GE(lines.size(), 2u);
    // The structure was printed last, so its header is the last line but one. The size check above
    // keeps the unsigned subtraction from wrapping round.
    EXPECT_NE(lines[lines.size() - 2].find("JUCE GRAPH STRUCTURE (semantic)"), std::string::npos);
}

} // namespace
} // namespace tramelo_engine::testing
