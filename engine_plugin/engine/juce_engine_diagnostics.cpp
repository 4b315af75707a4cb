/*
 * Gathers engine state for inspection and gives access to the stress test. The diagnostics and
 * graph dump methods copy what they need from the device, rows, clips and counters into plain fact
 * structures, then pass these to free functions that turn them into a map or text lines.
 * Formatting thus stays apart from the engine's own objects, and the text lines end up in the
 * debug log.
 */
#include "engine_plugin/engine/engine_diagnostics.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/engine/engine_stress_test.h"

namespace tramelo_engine
{
namespace
{
void logDumpLines(const std::vector<std::string>& lines)
{
    for (const auto& line : lines)
        engineDebugLog(line.c_str());
}
} // namespace

juce::NamedValueSet JuceEngine::getEngineDiagnostics()
{
    // The device fields are filled only when a device is open, so without one they keep the
    // defaults of the structure.
    EngineDiagnosticsFacts facts;
    auto* device = deviceManager.getCurrentAudioDevice();
    facts.deviceOpen = device != nullptr;
    // Inferred from engine state, not asked of the device: the engine must be initialised and have
    // a metronome.
    facts.audioCallbackAttached = initialised && metronome != nullptr;
    facts.renderSampleRate = renderSampleRate.load();
    facts.projectGraphSampleRate = projectGraphSampleRate.load();
    facts.projectGraphBufferFrames = projectGraphBufferFrames.load();
    facts.cpuUsage = deviceManager.getCpuUsage();
    facts.pluginsScanned = hosting.getPluginCatalog().scanDone();
    facts.knownPluginCount = hosting.knownPlugins().getNumTypes();
    facts.pluginScanFailures = hosting.getPluginCatalog().pluginScanReport();
    facts.rowCount = static_cast<int>(rows.size());
    facts.clipCount = static_cast<int>(clips.table().size());
    facts.routedBuilds = schedules.getRoutedBuildStatistics();
    facts.inputDeviceName = deviceRoutes.getCurrentDeviceName();
    facts.outputDeviceName = deviceManager.getAudioDeviceSetup().outputDeviceName;
    if (device != nullptr)
    {
        facts.deviceSampleRate = device->getCurrentSampleRate();
        facts.deviceBufferSize = device->getCurrentBufferSizeSamples();
        // The setup may hold no output name even though a device is open, so the device's own name
        // stands in.
        if (facts.outputDeviceName.isEmpty())
            facts.outputDeviceName = device->getName();
        // Counts the channels switched on, not those the hardware offers. With channels 0 and 1
        // active on an eight-channel device this gives 2.
        facts.inputChannelCount = device->getActiveInputChannels().countNumberOfSetBits();
        facts.outputChannelCount = device->getActiveOutputChannels().countNumberOfSetBits();
    }
    facts.callbacks = getCallbackStatistics();
    facts.rebuildImmediateCount = batches.getGraphRebuildImmediateCount();
    facts.rebuildDeferredCount = batches.getGraphRebuildDeferredCount();
    facts.rebuildBatchCommitCount = batches.getGraphRebuildBatchCommitCount();
    facts.rebuildProjectLoadCommitCount = batches.getGraphRebuildProjectLoadCommitCount();
    return engineDiagnosticsMap(facts);
}

// Resets the callback timing and the rebuild counts together, so both cover the same period
// afterwards.
void JuceEngine::resetRealtimePerformanceStats() noexcept
{
    callbackTiming.reset();
    batches.resetCounts();
}

void JuceEngine::debugPrintGraph(const juce::String& title)
{
    logDumpLines(graphDumpLines(playbackGraph, title));
}

void JuceEngine::debugPrintGraphStructure()
{
    MasterRouteFacts master;
    master.busGraphInitialised = busGraphInitialised;
    // A missing master chain is reported as zero effects.
    master.masterEffectCount = effects.masterNodeIds() != nullptr ? effects.masterNodeIds()->size() : 0;
    master.hasMasterGain = masterGainNode != nullptr;
    master.hasMasterPan = masterPanNode != nullptr;

    std::vector<ClipRouteFacts> clips;
    // The local list above has the same name as the engine's member, so this-> is needed to reach
    // the clip table.
    for (const auto& [index, slot] : this->clips.table().all())
    {
        if (! slot.active)
            continue;
        ClipRouteFacts clip;
        clip.clipIndex = slot.clipIndex;
        clip.clipNodeCount = static_cast<int>(slot.graphNodeIds.size());
        clip.rowIndex = rowIndexForId(slot.rowId);
        // A slot may refer to a row id that no longer resolves. Such a clip is still listed, with
        // rowIndex -1 and the default row facts, so the dump does not hide it.
        if (clip.rowIndex >= 0 && clip.rowIndex < static_cast<int>(rows.size()))
        {
            const auto& row = rows[static_cast<std::size_t>(clip.rowIndex)];
            clip.rowEffectCount = row.chainNodeIds.size();
            clip.hasAutomation = row.volumeAutomationProcessor != nullptr;
            clip.hasGain = row.gainProcessor != nullptr;
            clip.hasPan = row.panProcessor != nullptr;
        }
        else
            clip.rowIndex = -1;
        clips.push_back(clip);
    }
    logDumpLines(graphStructureLines(clips, master));
}

// Builds the plan and runs it before returning, so the caller waits for the result map.
juce::NamedValueSet JuceEngine::runEngineStressTest(int clipCount, int blockCount, int blockSize, double sampleRate)
{
    return runStressTest(stressTestPlan(clipCount, blockCount, blockSize, sampleRate));
}

} // namespace tramelo_engine

namespace tramelo_engine
{

// Makes its plan from the same arguments as runEngineStressTest but returns a rig instead of
// results. The caller shares ownership of the rig and decides when to use it.
std::shared_ptr<StressTestRig> JuceEngine::prepareEngineStressTest(int clipCount, int blockCount, int blockSize,
                                                                   double sampleRate)
{
    return std::make_shared<StressTestRig>(stressTestPlan(clipCount, blockCount, blockSize, sampleRate));
}

} // namespace tramelo_engine
