#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/clips/clip_test_support.h"

namespace tramelo_engine::testing
{
namespace
{
class JuceEngineMonitoringTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A tone at every input channel (the standard options come back at tear-down).
        auto options = VirtualAudioIODeviceType::getOptions();
        options.input = VirtualAudioDeviceOptions::Input::testTone;
        VirtualAudioIODeviceType::setOptions(options);
        initialiseQuietly();
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().prepareRecordingInputs(2, "test"));
        drainMessages();
        while (rows().size() < 3)
            engine->addRow("R", 0);
    }

    // The row index whose input node the monitoring connections reach, or -1.
    int monitoredRow()
    {
        for (const auto& connection : JuceEngineTestAccess::graph(*engine).getConnections())
            for (int i = 0; i < static_cast<int>(rows().size()); ++i)
                if (rows()[static_cast<size_t>(i)].inputNode != nullptr
                    && connection.destination.nodeID == rows()[static_cast<size_t>(i)].inputNode->nodeID
                    && connection.source.nodeID != rows()[static_cast<size_t>(i)].inputNode->nodeID)
                    return i;
        return -1;
    }

    // The monitoring connections as "device channel>row channel", in the row's channel order.
    std::string wiring()
    {
        const auto input = JuceEngineTestAccess::audioInput(*engine)->nodeID;
        std::vector<std::pair<int, int>> pairs;
        for (const auto& connection : JuceEngineTestAccess::graph(*engine).getConnections())
            if (connection.source.nodeID == input)
                pairs.emplace_back(connection.destination.channelIndex, connection.source.channelIndex);
        std::sort(pairs.begin(), pairs.end());
        std::string text;
        for (const auto& [rowChannel, deviceChannel] : pairs)
            text += (text.empty() ? "" : " ") + std::to_string(deviceChannel) + ">" + std::to_string(rowChannel);
        return text;
    }
};

TEST_F(JuceEngineMonitoringTest, TargetsAndChannelCounts)
{
    struct Case
    {
        const char* name;
        int row;
        int count;
        int start;
        size_t connections;
        int monitored;
        const char* wiring;
    };
    // One channel reaches both sides of the row.
    const Case cases[] = {
        { "a target past the rows monitors the last", 5, 1, 0, 2, 2, "0>0 0>1" },
        { "a negative target monitors the first", -1, 1, 0, 2, 0, "0>0 0>1" },
        { "one channel from the second input", 1, 1, 1, 2, 1, "1>0 1>1" },
        { "two channels side by side", 1, 2, 0, 2, 1, "0>0 1>1" },
        { "four channels connect two", 1, 4, 0, 2, 1, "0>0 1>1" },
        { "no channels connect none", 1, 0, 0, 0, -1, "" },
    };
    engine->inputMonitor().setLiveInputMonitoringEnabled(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->inputMonitor().setRowMonitorTarget(c.row, c.count, c.start);
        EXPECT_EQ(engine->inputMonitor().getMonitorConnectionCount(), c.connections);
        EXPECT_EQ(monitoredRow(), c.monitored);
        EXPECT_EQ(wiring(), c.wiring);
    }
}

TEST_F(JuceEngineMonitoringTest, SwitchingOnTwiceChangesNothingAndOffRemovesEveryConnection)
{
    engine->inputMonitor().setRowMonitorTarget(0, 2, 0);
    EXPECT_EQ(engine->inputMonitor().getMonitorConnectionCount(), 0u) << "off: the target alone connects nothing";
    engine->inputMonitor().setLiveInputMonitoringEnabled(true);
    EXPECT_EQ(engine->inputMonitor().getMonitorConnectionCount(), 2u);
    const auto rebuilds = engine->graphBatches().getGraphRebuildImmediateCount();
    engine->inputMonitor().setLiveInputMonitoringEnabled(true);
    EXPECT_EQ(engine->graphBatches().getGraphRebuildImmediateCount(), rebuilds);
    engine->inputMonitor().setLiveInputMonitoringEnabled(false);
    EXPECT_EQ(engine->inputMonitor().getMonitorConnectionCount(), 0u);
    EXPECT_EQ(monitoredRow(), -1);
}

// The device's input (a tone at every channel) is heard as it is through the
// target row's mix, its first channel on the left and its second on the
// right (one channel on both), whether the transport runs or not; the target row's meters show it.
TEST_F(JuceEngineMonitoringTest, TheInputIsHeardThroughTheTargetRowOnlyWhileMonitored)
{
    const float tone = VirtualAudioIODeviceType::getOptions().toneLevel;
    struct Case
    {
        const char* name;
        bool enabled;
        int row;
        int count;
        bool muted;
        bool playing;
        float left; // the output's peaks, as fractions of the tone's
        float right;
    };
    const Case cases[] = {
        { "two channels into row 1, stopped", true, 1, 2, false, false, 1.0f, 1.0f },
        { "one channel into row 2, stopped, on both sides", true, 2, 1, false, false, 1.0f, 1.0f },
        { "two channels into row 0, playing", true, 0, 2, false, true, 1.0f, 1.0f },
        { "switched off", false, 1, 2, false, true, 0.0f, 0.0f },
        { "no channels", true, 1, 0, false, false, 0.0f, 0.0f },
        { "the target row muted", true, 1, 2, true, false, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->inputMonitor().setLiveInputMonitoringEnabled(c.enabled);
        engine->inputMonitor().setRowMonitorTarget(c.row, c.count, 0);
        for (int i = 0; i < 3; ++i)
            engine->muteRow(i, c.muted && i == c.row);
        if (c.playing)
            ASSERT_TRUE(engine->play());
        else
            engine->pause();

        // Long enough for the previous case's meters to fall under the floor.
        const auto out = render(48);
        const int tail = out.getNumSamples() / 2;
        EXPECT_NEAR(out.getMagnitude(0, tail, out.getNumSamples() - tail), c.left * tone, 0.01f) << "left";
        EXPECT_NEAR(out.getMagnitude(1, tail, out.getNumSamples() - tail), c.right * tone, 0.01f) << "right";
        const bool heard = c.left > 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const auto meters = engine->getRowMeterValues(i);
            ASSERT_FALSE(meters.empty());
            const float peak = *std::max_element(meters.begin(), meters.end());
            if (heard && i == c.row)
                EXPECT_GT(peak, 0.05f) << "row " << i << " shows the input";
            else if (! c.muted || i != c.row)
                EXPECT_LT(peak, 0.001f) << "row " << i << " shows nothing";
        }
    }
}

// A device reopened with fewer input channels than monitored, and then with
// them again: the row hears the channels the device has, never one it lost,
// and its clip plays on at its level block after block.
TEST_F(JuceEngineMonitoringTest, TheWiringFollowsTheDeviceInputChannels)
{
    const float tone = VirtualAudioIODeviceType::getOptions().toneLevel;
    const float clip = 0.1f;
    const auto level = makeTestAsset(48000 * 8, 48000.0, [clip](int) { return clip; });
    ASSERT_EQ(engine->clipSlots().loadClip(0, rows()[1].rowId, "memory", level, 0.0, 8.0, 0.0), 0);
    engine->inputMonitor().setLiveInputMonitoringEnabled(true);
    engine->inputMonitor().setRowMonitorTarget(1, 2, 0);
    ASSERT_TRUE(engine->play());
    struct Case
    {
        const char* name;
        int inputs;
        const char* wiring;
        float left;
        float right;
    };
    const Case cases[] = {
        { "two inputs", 2, "0>0 1>1", tone + clip, tone + clip },
        { "one input: the right side plays the clip alone", 1, "0>0", tone + clip, clip },
        { "no input: the clip alone", 0, "", clip, clip },
        { "two inputs again", 2, "0>0 1>1", tone + clip, tone + clip },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().prepareRecordingInputs(c.inputs, "test"));
        }
        drainMessages();
        EXPECT_EQ(wiring(), c.wiring);
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto out = render(16);
            EXPECT_NEAR(out.getMagnitude(0, 0, out.getNumSamples()), c.left, 0.01f) << "left, pass " << pass;
            EXPECT_NEAR(out.getMagnitude(1, 0, out.getNumSamples()), c.right, 0.01f) << "right, pass " << pass;
        }
    }
}

} // namespace
} // namespace tramelo_engine::testing
