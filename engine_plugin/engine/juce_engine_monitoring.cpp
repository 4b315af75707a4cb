/*
 * Connects the live audio input to the input node of one row, so that it can be heard, and takes
 * those connections down again. Both setters store their settings under engineMutex, then rebuild
 * the connections from scratch and request a graph rebuild. The list of connections made also
 * tells the rest of the engine whether an input is monitored.
 */
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine
{

void JuceEngine::rewireInputMonitoring(UpdateKind updateKind)
{
    for (const auto& connection : monitorConnections)
        playbackGraph.removeConnection(connection, updateKind);
    monitorConnections.clear();

    if (liveInputMonitoringEnabled && audioInputNode != nullptr && ! rows.empty())
    {
        const int last = static_cast<int>(rows.size()) - 1;
        // A negative target means the first row, and one past the end falls back to the last: with
        // 3 rows, target 7 gives index 2.
        const int rowIndex = monitorTargetRow < 0 ? 0 : std::min(monitorTargetRow, last);
        // Must come before the input node is read, as it may be what creates that node.
        ensureRowBus(rowIndex, updateKind);
        const auto& row = rows[static_cast<size_t>(rowIndex)];
        if (row.inputNode != nullptr)
        {
            const int channels = std::min(monitorChannelCount, 2);
            for (int i = 0; i < channels; ++i)
            {
                // The offset applies to the device side only: start 2 with 2 channels joins device
                // channels 2 and 3 to row channels 0 and 1.
                const juce::AudioProcessorGraph::Connection connection {
                    { audioInputNode->nodeID, i + std::max(monitorChannelStart, 0) }, { row.inputNode->nodeID, i }
                };
                // Refused connections are not remembered, so the next call removes just what was
                // really made.
                if (playbackGraph.addConnection(connection, updateKind))
                    monitorConnections.push_back(connection);
            }
        }
    }
    rest.setInputMonitored(! monitorConnections.empty());
    resetMasterWaveformWindow();
}

void JuceEngine::setRowMonitorTarget(int row, int channelCount, int channelStart)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    monitorTargetRow = row;
    monitorChannelCount = channelCount;
    monitorChannelStart = channelStart;
    rewireInputMonitoring(UpdateKind::async);
    requestGraphRebuild();
}

void JuceEngine::setLiveInputMonitoringEnabled(bool enabled)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (enabled == liveInputMonitoringEnabled)
        return;
    liveInputMonitoringEnabled = enabled;
    rewireInputMonitoring(UpdateKind::async);
    requestGraphRebuild();
}

} // namespace tramelo_engine
