#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <vector>

namespace tramelo_engine
{

class JuceEngine;

// Live input monitoring: device input channels wired into one row's input
// node while it is on. Message thread, under the engine mutex; the audio
// thread sees only the graph's connections.
class EngineInputMonitor
{
public:
    explicit EngineInputMonitor(JuceEngine& owner) noexcept : engine(owner) {}
    EngineInputMonitor(const EngineInputMonitor&) = delete;
    EngineInputMonitor& operator=(const EngineInputMonitor&) = delete;

    // A negative target row means the first row, one past the end the last.
    void setRowMonitorTarget(int row, int channelCount, int channelStart);
    void setLiveInputMonitoringEnabled(bool enabled);
    // Drops the monitoring connections and makes them again for the current
    // target; engineMutex held. A full bus rebuild calls it after it has
    // removed every connection.
    void rewireInputMonitoring(juce::AudioProcessorGraph::UpdateKind updateKind);
    // The device (re)started, perhaps with other input channels: makes the
    // connections again for the channels it has now. Before its first block.
    void followDeviceInputs();
    std::size_t getMonitorConnectionCount() const noexcept { return connections.size(); }
    int channelStart() const noexcept { return monitorChannelStart; }
    int channelCount() const noexcept { return monitorChannelCount; }
    // The graph was cleared: its connections are gone already.
    void forget() noexcept;

private:
    JuceEngine& engine;
    bool enabled = false;
    int monitorTargetRow = 0;
    int monitorChannelCount = 0;
    int monitorChannelStart = 0;
    std::vector<juce::AudioProcessorGraph::Connection> connections;
};

} // namespace tramelo_engine
