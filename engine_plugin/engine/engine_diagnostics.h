#pragma once

// One flat snapshot of the engine's health for the application's diagnostics
// views, and the two debug dumps of the processing graph. The engine gathers
// the facts on the message thread without engineMutex (the counters are
// atomics, so one snapshot may mix consecutive callbacks); turning them into
// the reply and the dump lines is pure, so the rules are tested without a device.

#include "engine_plugin/engine/juce_engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tramelo_engine
{

struct EngineDiagnosticsFacts
{
    bool deviceOpen = false;
    bool audioCallbackAttached = false;
    double deviceSampleRate = 0.0;
    int deviceBufferSize = 0;
    double renderSampleRate = 0.0;
    double projectGraphSampleRate = 0.0;
    std::int32_t projectGraphBufferFrames = 0;
    double cpuUsage = 0.0;
    bool pluginsScanned = false;
    int knownPluginCount = 0;
    juce::StringArray pluginScanFailures;
    int rowCount = 0;
    int clipCount = 0;
    RoutedClipSchedules::BuildStatistics routedBuilds;
    juce::String inputDeviceName;
    juce::String outputDeviceName;
    int inputChannelCount = 0;
    int outputChannelCount = 0;
    JuceEngine::CallbackStatistics callbacks;
    std::int64_t rebuildImmediateCount = 0;
    std::int64_t rebuildDeferredCount = 0;
    std::int64_t rebuildBatchCommitCount = 0;
    std::int64_t rebuildProjectLoadCommitCount = 0;
};

// The 33 keys in their fixed order; counts of builds, callbacks and rebuilds
// are 64-bit integers, the other integers 32-bit.
juce::NamedValueSet engineDiagnosticsMap(const EngineDiagnosticsFacts& facts);

// Ticks of the high-resolution clock in milliseconds; 0 when either is below 1.
double ticksToMilliseconds(std::int64_t ticks, std::int64_t ticksPerSecond) noexcept;

// The lines of the graph dump as JUCE sees the graph, in its node and connection order.
std::vector<std::string> graphDumpLines(const juce::AudioProcessorGraph& graph, const juce::String& title);

// One active clip slot on its way to the output, for the structure dump.
struct ClipRouteFacts
{
    int clipIndex = 0;
    int clipNodeCount = 0;
    int rowIndex = -1; // -1 when the slot's row id names no row
    int rowEffectCount = 0;
    bool hasAutomation = false;
    bool hasGain = false;
    bool hasPan = false;
};

struct MasterRouteFacts
{
    bool busGraphInitialised = false;
    int masterEffectCount = 0;
    bool hasMasterGain = false;
    bool hasMasterPan = false;
};

// The lines of the engine's own view of the graph: a header, one line per clip, a closing rule.
std::vector<std::string> graphStructureLines(const std::vector<ClipRouteFacts>& clips, const MasterRouteFacts& master);

} // namespace tramelo_engine
