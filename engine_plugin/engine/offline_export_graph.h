#pragma once

// The private processor graph of one offline export.
//
// Built from an OfflineExportModel on the message thread by the builder that
// builds the live buses (bus_graph_builder.h), its lanes compiled and applied
// as the live engine's are (automation_snapshot.h), rendered block by block on
// the export's worker thread, then released on the message thread.
// Nothing of it is shared with the live graph: the clip processors, the row
// volume stages and the automation step read the export's own clock, rate and
// running flag, and the tempo and song-position effects its own transport
// values, which only the render loop writes, between blocks.

#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/engine/automation_snapshot.h"
#include "engine_plugin/engine/decoded_clip_audio_asset.h"
#include "engine_plugin/engine/offline_export_model.h"
#include "engine_plugin/engine/render_clock.h"
#include "engine_plugin/engine/shared_transport.h"
#include "engine_plugin/engine/transport_play_head.h"

#include "engine_plugin/hosting/scanned_plugin_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tramelo_engine
{

class RowPostProcessor;
class SimpleGainProcessor;
class StereoPanProcessor;
class TimelineClipProcessorBase;
class TrackInputProcessor;
class VolumeAutomationProcessor;

// Reports the export position to every processor of the export graph.
using OfflineExportPlayHead = TransportPlayHead;

// Seconds below 0 read as 0; a rate not above 0 as 44100; tempo 1..400; the
// model's metre; no loop, not recording.
void setOfflinePlayHeadPosition(OfflineExportPlayHead& playHead, const OfflineExportModel& model, double seconds,
                                double sampleRate, bool playing);

struct OfflineGraphClip : OfflineExportClip
{
    TimelineClipProcessorBase* processor = nullptr;
    juce::AudioProcessorGraph::Node::Ptr node;
};

struct OfflineRowBus
{
    juce::AudioProcessorGraph::Node::Ptr instrumentNode;
    // The last clip of the chain of note sources that feeds instrumentNode.
    juce::AudioProcessorGraph::NodeID lastMidiSource;
    std::int32_t rowId = 0;
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    VolumeAutomationProcessor* volumeStage = nullptr;
    SimpleGainProcessor* gainStage = nullptr;
    StereoPanProcessor* panStage = nullptr;
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::AudioProcessorGraph::Node::Ptr postNode;
    std::vector<AutomationPoint> volumeAutomation;
    std::vector<AutomationPoint> gainAutomation;
    std::vector<AutomationPoint> panAutomation;
    std::vector<EffectParameterLane> effectLanes;
    juce::Array<juce::AudioProcessorGraph::NodeID> effectNodeIds;
};

struct OfflineGroupBus
{
    juce::String groupId;
    juce::Array<std::int32_t> rowIds;
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    TrackInputProcessor* inputProcessor = nullptr;
    SimpleGainProcessor* gainProcessor = nullptr;
    StereoPanProcessor* panProcessor = nullptr;
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::Array<juce::AudioProcessorGraph::NodeID> effectNodeIds;
    // The model group it was built from (blank and empty groups get no bus).
    std::size_t modelIndex = 0;
};

struct OfflineMasterBus
{
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    TrackInputProcessor* inputProcessor = nullptr;
    SimpleGainProcessor* gainProcessor = nullptr;
    StereoPanProcessor* panProcessor = nullptr;
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::AudioProcessorGraph::NodeID gainNodeId;
    juce::AudioProcessorGraph::NodeID panNodeId;
    juce::Array<juce::AudioProcessorGraph::NodeID> effectNodeIds;
    std::vector<AutomationPoint> gainAutomation;
    std::vector<AutomationPoint> panAutomation;
    std::vector<EffectParameterLane> effectLanes;
};

class OfflineExportGraph : public juce::AudioProcessorGraph
{
public:
    OfflineExportGraph();
    ~OfflineExportGraph() override;

    // Moves the export to a block: its timeline time (negative during the
    // pre-roll) and whether clips sound yet. Render thread, between blocks.
    void setBlockTime(double seconds, bool isRendering) noexcept;
    double getCurrentSeconds() const noexcept { return currentSeconds; }
    bool isRendering() const noexcept { return rendering.load(std::memory_order_relaxed); }
    double getExportSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }
    // The links every clip processor of this graph reads.
    ClipEngineLinks clipLinks() noexcept;
    const RenderClock* automationClockSource() const noexcept { return &automationClock; }

    // Pushes every lane's value at timeline time t that moved by more than
    // 1e-4 since its last push; gain and pan ramp on to their values at the
    // block's end. Render thread, once per block; the live engine's own pass.
    void applyAutomationAt(double seconds, double endSeconds);
    void applyAutomationAt(double seconds) { applyAutomationAt(seconds, seconds); }
    // Restores what preparing the graph may have reset in the effects.
    void reapplyEffectStates(const OfflineExportModel& model);

    // Called by the build; resets time, rate and every bus list.
    void resetForBuild(double exportSampleRate);
    // Compiles the lanes of the built buses and clips (end of the build).
    void compileAutomation();

    juce::AudioProcessorGraph::Node::Ptr outputNode;
    std::vector<OfflineGraphClip> clips;
    std::vector<OfflineRowBus> rowBuses;
    std::vector<OfflineGroupBus> groupBuses;
    std::unordered_map<std::int32_t, std::size_t> rowIndexById;
    std::unordered_map<std::int32_t, std::size_t> groupIndexByRowId;
    OfflineMasterBus masterBus;
    OfflineExportPlayHead playHead;
    // What the graph's effects read as the transport; the live values go on
    // following the editor while the export renders.
    TransportValues transport;
    // The row meters' switch: off, since nobody reads an export's meters.
    std::atomic<bool> metersEnabled { false };

private:
    double currentSeconds = 0.0;
    RenderClock clock;
    // Timeline time for the row volume stages, as for every other lane.
    RenderClock automationClock;
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> rendering { false };
    std::shared_ptr<const AutomationSnapshot> automation;
    AppliedAutomation appliedAutomation;
};

// A clip's source file as read before the build: the build runs on the
// message thread, which must not decode, or even open, audio files.
struct OfflineClipSource
{
    // Shared by every clip of that file; null when it could not be decoded.
    std::shared_ptr<DecodedClipAudioAsset> asset;
    // A reader opened for the file: it is audio, but did not decode.
    bool readable = false;
};

// Decodes a source through `decode`; when that fails, looks whether a reader
// opens for it at all. Any thread but the message thread.
OfflineClipSource readOfflineClipSource(
    juce::AudioFormatManager& formats, const juce::File& file,
    const std::function<std::shared_ptr<DecodedClipAudioAsset>(const juce::File&)>& decode);

// What a build needs of the engine.
struct OfflineExportServices
{
    juce::AudioFormatManager& formats;
    juce::AudioPluginFormatManager& pluginFormats;
    const ScannedPluginList& knownPlugins;
    // The source of a clip's file as read before the build (an empty one for
    // a file that was not).
    std::function<OfflineClipSource(const juce::File&)> source;
};

// Builds and prepares the graph; false with the error text on the first
// failing bus, effect or clip. Message thread.
bool buildOfflineExportGraph(const OfflineExportModel& model, double sampleRate, int blockSize,
                             const OfflineExportServices& services, OfflineExportGraph& graph, juce::String& error);

enum class OfflineMidiClipBuild
{
    built,
    skipped,
    failed
};

// The MIDI source of one export clip (a clip that is MIDI, or a MIDI clip
// whose rendered file could not be opened): adds the clip's node to the graph
// and wires it into its row. The first hosted-instrument clip of a row makes
// the row's instrument node; later clips naming that plug-in feed it MIDI,
// every other clip plays through an instrument of its own.
OfflineMidiClipBuild buildOfflineMidiClip(OfflineExportGraph& graph, OfflineGraphClip& clip, OfflineRowBus& row,
                                          const OfflineExportServices& services, double sampleRate, int blockSize,
                                          juce::String& error);

// The render reports of the row-shared hosted instruments of the most recent
// export, in row order, kept process-wide under a lock of their own.
juce::Array<juce::var> lastExportInstrumentReports();
void clearLastExportInstrumentReports();
// Appends the report of every row's shared instrument; called as the graph is released.
void recordLastExportInstrumentReports(const OfflineExportGraph& graph);

// Every (key, value) sets the first parameter whose id (or trimmed name) is
// the key to the value clamped to 0..1.
void applyEffectParameterValues(juce::AudioProcessor& processor,
                                const std::vector<std::pair<juce::String, float>>& values);
void applyOfflineClipSettings(const OfflineExportClip& clip, TimelineClipProcessorBase& processor);

} // namespace tramelo_engine
