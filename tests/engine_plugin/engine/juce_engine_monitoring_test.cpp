#include "tests/engine_plugin/engine/engine_test_support.h"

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
    };
    const Case cases[] = {
        { "a target past the rows monitors the last", 5, 1, 0, 1, 2 },
        { "a negative target monitors the first", -1, 1, 0, 1, 0 },
        { "four channels connect two", 1, 4, 0, 2, 1 },
        { "no channels connect none", 1, 0, 0, 0, -1 },
    };
    engine->inputMonitor().setLiveInputMonitoringEnabled(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine->inputMonitor().setRowMonitorTarget(c.row, c.count, c.start);
        EXPECT_EQ(engine->inputMonitor().getMonitorConnectionCount(), c.connections);
        EXPECT_EQ(monitoredRow(), c.monitored);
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

} // namespace
} // namespace tramelo_engine::testing
