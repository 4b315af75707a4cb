/*
 * Turns gathered engine facts into a flat diagnostics reply and into text lines for two dumps of
 * the processing graph. The functions keep no state between calls and read only their arguments,
 * so they can be called in any order. The reply path settles on one sample rate and one block size
 * first, because the callback budget is worked out from the same pair it reports. Both dumps
 * return lines instead of logging them, and the caller decides where they go.
 */
#include "engine_plugin/engine/engine_diagnostics.h"

namespace tramelo_engine
{
namespace
{
// Appends whole strings because the box rule is three UTF-8 bytes, which the fill constructor of
// std::string cannot repeat as one character. A count of zero or less gives an empty string.
std::string repeatedPiece(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

const std::string dumpBoxRule = "\xe2\x94\x80"; // U+2500
const std::string dumpArrow = "\xe2\x86\x92";   // U+2192

// A name as one dump line: each line is one log call with its prefix, so a
// control character (a line break in a plug-in's name or a title) becomes a blank.
std::string oneLine(const juce::String& text)
{
    auto line = text.toStdString();
    // The cast to unsigned matters: where char is signed, the bytes of a non-ASCII UTF-8 character
    // are negative and would compare below 0x20, so accented names would turn into blanks.
    for (auto& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return line;
}

// The cast picks the 64-bit constructor of var on platforms where std::int64_t is a different type
// from juce::int64.
juce::var wideDiagnostic(std::int64_t value) { return juce::var(static_cast<juce::int64>(value)); }
juce::var narrowDiagnostic(std::int64_t value) { return juce::var(static_cast<int>(value)); }
} // namespace

double ticksToMilliseconds(std::int64_t ticks, std::int64_t ticksPerSecond) noexcept
{
    // Guards the division against a clock frequency of zero, and also turns a negative tick count
    // into 0.
    if (ticks < 1 || ticksPerSecond < 1)
        return 0.0;
    // Converts to double before multiplying, so a large tick count cannot overflow. For example,
    // 5000 ticks at 10000000 per second give 0.5 ms.
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(ticksPerSecond);
}

juce::NamedValueSet engineDiagnosticsMap(const EngineDiagnosticsFacts& facts)
{
    // A rate reported by the device counts only while it is open and above 1000; otherwise the
    // render rate stands in.
    const double sampleRate = facts.deviceOpen && facts.deviceSampleRate > 1000.0 ? facts.deviceSampleRate
                                                                                  : facts.renderSampleRate;
    const int bufferSize = facts.deviceOpen && facts.deviceBufferSize >= 1 ? facts.deviceBufferSize : 512;
    const auto frequency = facts.callbacks.tickFrequency;
    // Integer division drops the fraction of a tick: 10 ticks over 4 callbacks average 2. Without
    // callbacks the average is 0.
    const std::int64_t averageTicks = facts.callbacks.count > 0 ? facts.callbacks.ticksTotal / facts.callbacks.count : 0;

    juce::Array<juce::var> failures;
    for (const auto& file : facts.pluginScanFailures)
        failures.add(file);

    // The set keeps insertion order, so the order of these calls is the key order the header
    // promises.
    juce::NamedValueSet map;
    map.set("deviceOpen", facts.deviceOpen);
    map.set("audioCallbackAttached", facts.audioCallbackAttached);
    map.set("sampleRate", sampleRate);
    map.set("bufferSize", bufferSize);
    map.set("projectGraphSampleRate", facts.projectGraphSampleRate);
    map.set("projectGraphBufferFrames", narrowDiagnostic(facts.projectGraphBufferFrames));
    map.set("cpuUsage", facts.cpuUsage);
    map.set("pluginsScanned", facts.pluginsScanned);
    map.set("knownPluginCount", facts.knownPluginCount);
    map.set("pluginScanFailureCount", failures.size());
    map.set("pluginScanFailures", failures);
    map.set("rowCount", facts.rowCount);
    map.set("clipCount", facts.clipCount);
    map.set("routedSnapshotBuildCount", wideDiagnostic(facts.routedBuilds.count));
    map.set("routedSnapshotBuildFailureCount", wideDiagnostic(facts.routedBuilds.failures));
    // Microseconds per build, then milliseconds: 3 builds totalling 4500 microseconds give 1.5.
    map.set("routedSnapshotBuildAverageMs",
            facts.routedBuilds.count > 0
                ? static_cast<double>(facts.routedBuilds.totalMicros) / static_cast<double>(facts.routedBuilds.count) / 1000.0
                : 0.0);
    map.set("routedSnapshotBuildMaxMs", static_cast<double>(facts.routedBuilds.maxMicros) / 1000.0);
    map.set("inputDeviceName", facts.inputDeviceName);
    map.set("outputDeviceName", facts.outputDeviceName);
    // Channel counts read 0 while the device is closed, whatever the facts hold; the device names
    // above are passed on unchanged.
    map.set("inputChannelCount", facts.deviceOpen ? facts.inputChannelCount : 0);
    map.set("outputChannelCount", facts.deviceOpen ? facts.outputChannelCount : 0);
    map.set("realtimeCallbackCount", wideDiagnostic(facts.callbacks.count));
    map.set("realtimeCallbackLastMs", ticksToMilliseconds(facts.callbacks.ticksLast, frequency));
    map.set("realtimeCallbackMaxMs", ticksToMilliseconds(facts.callbacks.ticksMax, frequency));
    map.set("realtimeCallbackAvgMs", ticksToMilliseconds(averageTicks, frequency));
    map.set("realtimeCallbackOverBudgetCount", wideDiagnostic(facts.callbacks.overBudgetCount));
    map.set("realtimeCallbackMaxSamples", narrowDiagnostic(facts.callbacks.maxSamples));
    // Sums the three kinds of commit and leaves deferred requests out: 1 project load, 2 batches
    // and 4 immediate rebuilds give 7, however many were deferred.
    map.set("realtimeGraphRebuildCommittedCount",
            wideDiagnostic(facts.rebuildProjectLoadCommitCount + facts.rebuildBatchCommitCount + facts.rebuildImmediateCount));
    map.set("realtimeGraphRebuildImmediateCount", wideDiagnostic(facts.rebuildImmediateCount));
    map.set("realtimeGraphRebuildDeferredCount", wideDiagnostic(facts.rebuildDeferredCount));
    map.set("realtimeGraphRebuildBatchCommitCount", wideDiagnostic(facts.rebuildBatchCommitCount));
    map.set("realtimeGraphRebuildProjectLoadCommitCount", wideDiagnostic(facts.rebuildProjectLoadCommitCount));
    // Uses the rate and block size chosen above, fallbacks included: 512 frames at 48000 Hz give
    // about 10.67 ms. A render rate of 0 gives 0 instead of a division by zero.
    map.set("realtimeCallbackBudgetMs", sampleRate > 0.0 && bufferSize != 0 ? bufferSize * 1000.0 / sampleRate : 0.0);
    return map;
}

std::vector<std::string> graphDumpLines(const juce::AudioProcessorGraph& graph, const juce::String& title)
{
    const auto rule = repeatedPiece(dumpBoxRule, 46);
    std::vector<std::string> lines { rule, "JUCE GRAPH DUMP: " + oneLine(title), rule, "Nodes:" };
    for (const auto* node : graph.getNodes())
    {
        const auto* processor = node->getProcessor();
        // A node may have no processor, and its line then says null, so its id can still be
        // matched with the connections below.
        lines.push_back("-NodeID " + std::to_string(node->nodeID.uid) + "  :  "
                        + (processor != nullptr ? oneLine(processor->getName()) : std::string("null")));
    }
    lines.push_back(std::string(46, '-'));
    lines.push_back("Connections:");
    for (const auto& connection : graph.getConnections())
        lines.push_back("-" + std::to_string(connection.source.nodeID.uid) + ":"
                        + std::to_string(connection.source.channelIndex) + "  " + dumpArrow + "  "
                        + std::to_string(connection.destination.nodeID.uid) + ":"
                        + std::to_string(connection.destination.channelIndex));
    lines.push_back(rule);
    return lines;
}

// Builds each line in signal order. Clip 3 with two clip effects on row 1, with a row gain and a
// master gain, reads "audio clip #3 -> clip fx(2) -> row #1 -> row 1 gain -> master gain ->
// output". Without clips only the header and the closing rule remain.
std::vector<std::string> graphStructureLines(const std::vector<ClipRouteFacts>& clips, const MasterRouteFacts& master)
{
    const auto side = repeatedPiece(dumpBoxRule, 12);
    std::vector<std::string> lines { side + " JUCE GRAPH STRUCTURE (semantic) " + side };
    for (const auto& clip : clips)
    {
        std::string line = "audio clip #" + std::to_string(clip.clipIndex);
        if (clip.clipNodeCount > 0)
            line += " -> clip fx(" + std::to_string(clip.clipNodeCount) + ")";
        // Written even for a row index of -1, so a clip whose row is not found shows up as "row
        // #-1".
        line += " -> row #" + std::to_string(clip.rowIndex);
        const bool validRow = clip.rowIndex >= 0;
        const auto row = " -> row " + std::to_string(clip.rowIndex);
        if (validRow && clip.rowEffectCount > 0)
            line += row + " fx(" + std::to_string(clip.rowEffectCount) + ")";
        // Automation, gain and pan of the row are listed only once the bus graph is initialised;
        // row effects need just a valid row.
        if (master.busGraphInitialised && validRow)
        {
            if (clip.hasAutomation)
                line += row + " automation";
            if (clip.hasGain)
                line += row + " gain";
            if (clip.hasPan)
                line += row + " pan";
        }
        // The master stages depend on neither the row nor the bus graph flag, so they repeat on
        // every clip's line.
        if (master.masterEffectCount > 0)
            line += " -> master fx(" + std::to_string(master.masterEffectCount) + ")";
        if (master.hasMasterGain)
            line += " -> master gain";
        if (master.hasMasterPan)
            line += " -> master pan";
        line += " -> output";
        lines.push_back(std::move(line));
    }
    lines.push_back(repeatedPiece(dumpBoxRule, 56));
    return lines;
}

} // namespace tramelo_engine
