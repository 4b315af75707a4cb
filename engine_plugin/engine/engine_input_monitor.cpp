#include "engine_plugin/engine/engine_input_monitor.h"

#include "engine_plugin/engine/juce_engine.h"

#include <algorithm>
#include <limits>

namespace tramelo_engine
{

void EngineInputMonitor::rewireInputMonitoring(juce::AudioProcessorGraph::UpdateKind updateKind)
{
    for (const auto& connection : connections)
        engine.playbackGraph.removeConnection(connection, updateKind);
    connections.clear();

    if (enabled && engine.audioInputNode != nullptr && ! engine.rows.empty())
    {
        const int last = static_cast<int>(engine.rows.size()) - 1;
        const int rowIndex = monitorTargetRow < 0 ? 0 : std::min(monitorTargetRow, last);
        engine.ensureRowBus(rowIndex, updateKind);
        const auto& row = engine.rows[static_cast<size_t>(rowIndex)];
        if (row.inputNode != nullptr)
        {
            // A mono input feeds both sides of the row, as a mono take plays back.
            const int channels = std::min(monitorChannelCount, 2);
            // A start at the top of the int range names no device channel, and
            // the second side's must not overflow past it.
            const int start = std::clamp(monitorChannelStart, 0, std::numeric_limits<int>::max() - 1);
            for (int side = 0; channels > 0 && side < 2; ++side)
            {
                const int deviceChannel = start + std::min(side, channels - 1);
                const juce::AudioProcessorGraph::Connection connection {
                    { engine.audioInputNode->nodeID, deviceChannel }, { row.inputNode->nodeID, side }
                };
                if (engine.playbackGraph.addConnection(connection, updateKind))
                    connections.push_back(connection);
            }
        }
    }
    engine.rest.setInputMonitored(! connections.empty());
    engine.resetMasterWaveformWindow();
}

void EngineInputMonitor::followDeviceInputs()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (! enabled || engine.audioInputNode == nullptr)
        return;
    // The graph gives its input node the device's channel count but keeps
    // every connection: one from a channel the device no longer has feeds the
    // row the graph's shared silent buffer, which the row then renders into
    // and which grows block after block. No block runs yet: the render
    // sequence is rebuilt before the first.
    rewireInputMonitoring(juce::AudioProcessorGraph::UpdateKind::sync);
}

void EngineInputMonitor::forget() noexcept
{
    connections.clear();
    enabled = false;
    monitorTargetRow = 0;
    monitorChannelCount = 0;
    monitorChannelStart = 0;
}

void EngineInputMonitor::setRowMonitorTarget(int row, int channelCount, int channelStart)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    monitorTargetRow = row;
    monitorChannelCount = channelCount;
    monitorChannelStart = channelStart;
    rewireInputMonitoring(engine.graphUpdateKind());
    engine.batches.requestGraphRebuild();
}

void EngineInputMonitor::setLiveInputMonitoringEnabled(bool enable)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (enable == enabled)
        return;
    enabled = enable;
    rewireInputMonitoring(engine.graphUpdateKind());
    engine.batches.requestGraphRebuild();
}

} // namespace tramelo_engine
