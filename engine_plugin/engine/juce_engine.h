#pragma once

#include "engine_plugin/engine/automation_point.h"
#include "engine_plugin/engine/engine_automation.h"
#include "engine_plugin/engine/bus_graph_builder.h"
#include "engine_plugin/engine/callback_timing.h"
#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/clips/clip_slots.h"
#include "engine_plugin/clips/midi_clip_load.h"
#include "engine_plugin/clips/routed_clip_schedules.h"
#include "engine_plugin/effects/effect_chains.h"
#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/decoded_clip_audio_asset.h"
#include "engine_plugin/engine/effect_visual_sources.h"
#include "engine_plugin/engine/engine_analysis.h"
#include "engine_plugin/engine/engine_audio_device_manager.h"
#include "engine_plugin/engine/engine_devices.h"
#include "engine_plugin/engine/engine_group.h"
#include "engine_plugin/engine/engine_input_monitor.h"
#include "engine_plugin/engine/engine_recorder.h"
#include "engine_plugin/engine/engine_rest.h"
#include "engine_plugin/engine/engine_video_audio.h"
#include "engine_plugin/engine/graph_mutation_batches.h"
#include "engine_plugin/engine/engine_row.h"
#include "engine_plugin/engine/loop_region.h"
#include "engine_plugin/engine/master_meter.h"
#include "engine_plugin/engine/message_thread_wake.h"
#include "engine_plugin/engine/metronome_audio_callback.h"
#include "engine_plugin/engine/engine_export.h"
#include "engine_plugin/engine/published_snapshot.h"
#include "engine_plugin/engine/render_clock.h"
#include "engine_plugin/engine/routed_clip_source.h"
#include "engine_plugin/engine/sample_grid.h"
#include "engine_plugin/engine/engine_live_midi.h"
#include "engine_plugin/engine/live_row_voice_snapshot.h"
#include "engine_plugin/engine/stereo_meter_state.h"
#include "engine_plugin/engine/transport_play_head.h"
#include "engine_plugin/hosting/hosted_instrument_editing.h"
#include "engine_plugin/hosting/plugin_hosting.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tramelo_engine
{

class MeterTapProcessor;
class RowPostProcessor;
class SimpleGainProcessor;
class StressTestRig;
class StereoPanProcessor;
class TimelineClipProcessorBase;
class TrackInputProcessor;
class VolumeAutomationProcessor;

// The native audio engine: one per process, reached through getInstance and
// never destroyed. Control operations run on the message thread under
// engineMutex; the audio thread reads only atomics, processor parameters and
// immutable snapshots, and what leaves the graph is retired by epoch.
// Lock order: lifecycleMutex -> device callback lock -> engineMutex, and the
// plug-in guard lock -> engineMutex; no plug-in is loaded under engineMutex.
// Subsystems own their state and operations, reached through accessors:
// effectChains() (effects/); clipSlots() and routedSchedules() (clips/);
// pluginHost() and instrumentEditing() (hosting/); recorder(), devices(),
// automation(), exporter(), liveMidi(), masterMeter(), graphBatches(),
// inputMonitor(), videoAudio() and analysis().
class JuceEngine : public juce::ChangeListener,
                   public RoutedClipSource,
                   public juce::Timer
{
public:
    using NodePtr = juce::AudioProcessorGraph::Node::Ptr;
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using UpdateKind = juce::AudioProcessorGraph::UpdateKind;
    using StereoMeterState = tramelo_engine::StereoMeterState;
    using RowRoutedClipSchedule = tramelo_engine::RowRoutedClipSchedule;

    using EffectAutomationLane = EffectParameterLane;

    using EngineRow = tramelo_engine::EngineRow;
    using EngineGroup = tramelo_engine::EngineGroup;

    struct MeterReadoutSnapshot
    {
        std::vector<std::shared_ptr<StereoMeterState>> rows;
    };

    static constexpr std::uint64_t processorRetireEpochs = 8;
    static constexpr std::uint64_t snapshotRetireEpochs = 16;
    static constexpr int retireTimerMs = 250;
    // JUCE 7's graph has no "no update" kind: structural edits are made with
    // the asynchronous kind and the graph re-sorts later on the message thread.
    static constexpr UpdateKind deferredUpdate = UpdateKind::async;
    // While a load holds the device callback off, the graph is unprepared and
    // a re-sort costs next to nothing: done at once, it leaves no rebuild
    // queued to build the whole render sequence again after the hold's end
    // has built it.
    UpdateKind graphUpdateKind() const noexcept
    {
        return batches.callbackHeldForLoadOpen() ? UpdateKind::sync : deferredUpdate;
    }

    // 50 ms of samples at a rate (at least 8000 Hz), limited to 64..9600.
    static int masterWaveformWindowFor(double sampleRate) noexcept;

    static JuceEngine& getInstance();

    // Lifecycle (message thread).
    void initialiseEngine();
    void shutdownEngine();
    bool isInitialised() const noexcept { return initialised; }

    // Rows: structure by row id, order and mix by index.
    int addRow(const juce::String& name, int iconId, int preferredRowId = -1);
    int insertRowAbove(int referenceRowId, const juce::String& name, int iconId, int preferredRowId = -1);
    int insertRowBelow(int referenceRowId, const juce::String& name, int iconId, int preferredRowId = -1);
    bool deleteRow(int rowId);
    bool moveRowOrder(int fromIndex, int toIndex);
    juce::Array<juce::var> getRows() const;
    bool renameRow(int rowId, const juce::String& name);
    bool setRowIcon(int rowId, int iconId);
    int rowIndexForId(int rowId) const;
    int getNextRowId() const noexcept { return nextRowId.load(); }

    void ensureBusGraphInitialised(bool requestRebuild);
    void ensureRowBus(int rowIndex, UpdateKind updateKind);
    void verifyBusWiring();
    void rebuildAllBuses();

    // Track groups.
    void configureTrackGroups(const juce::Array<juce::var>& groups);
    void assignRowToGroup(int rowIndex, const juce::String& groupId);
    void setTrackGroupMixState(const juce::String& groupId, float gain, float pan, bool muted, bool soloed);
    EngineGroup* findGroupById(const juce::String& text);
    EngineGroup* findGroupLedByRow(int rowIndex);

    // Row and master mix state.
    void setRowGain(int rowIndex, float gain);
    void setRowPan(int rowIndex, float pan);
    void muteRow(int rowIndex, bool muted);
    // False for an index outside the rows.
    bool isRowMuted(int rowIndex);
    void setMasterGain(float gain);
    void setMasterPan(float pan);
    void muteMaster(bool muted);
    void setTrackAutomationPoints(int rowIndex, std::vector<AutomationPoint> points);

    // Automation lanes and their snapshot (engine_automation.h).
    EngineAutomation& automation() noexcept { return automationModel; }

    // Live input monitoring into one row's input node (engine_input_monitor.h).
    EngineInputMonitor& inputMonitor() noexcept { return monitor; }

    // Master chain; graph mutation batches and project clip loads (graph_mutation_batches.h).
    void rebuildMasterChain(UpdateKind updateKind);
    GraphMutationBatches& graphBatches() noexcept { return batches; }
    int resetMasterWaveformWindow();

    // Insert chains of rows, groups and the master bus (effects/effect_chains.h).
    EffectChains& effectChains() noexcept { return effects; }
    // Audio and MIDI clips in their slots, and the decoded sources (clips/clip_slots.h).
    ClipSlots& clipSlots() noexcept { return clips; }
    // Recording and its readiness epoch (engine_recorder.h).
    EngineRecorder& recorder() noexcept { return recording; }

    // Effect chains (rewiring only; the chain operations fill the lists).
    void pruneRowEffectChain(int rowIndex);
    void pruneGroupEffectChain(EngineGroup& group);
    void pruneMasterEffectChain();
    void disconnectNodeSet(const juce::Array<NodeID>& nodeIds, UpdateKind updateKind);
    void rebuildRowChain(int rowIndex, UpdateKind updateKind);
    void rebuildGroupChain(const juce::String& groupId, UpdateKind updateKind);

    // Known plug-ins, the crash quarantine and the plug-ins' own editor
    // windows (hosting/plugin_hosting.h).
    PluginHosting& pluginHost() noexcept { return hosting; }

    // Meters. The getters take engineMutex only to publish readouts a load
    // holding the callback off left owed (message thread, as every row change).
    void publishMeterReadouts();
    std::shared_ptr<const MeterReadoutSnapshot> getMeterReadouts();
    std::vector<float> getRowMeterValues(int rowIndex);
    std::vector<float> getAllMeterValues();
    // The master bus's meter and recent waveform (master_meter.h).
    MasterMeter& masterMeter() noexcept { return meter; }
    // Switched on after being off, the row and group meters start from
    // silence (message thread).
    void setRowMetersEnabled(bool enabled);

    // Retirement.
    void retireProcessor(std::shared_ptr<juce::AudioProcessor> processor);
    void collectRetiredObjects();
    void collectRetiredSnapshots();
    // Called by the device callback's stop: moves the epoch past every grace
    // period, since no audio thread can still hold a retired object.
    void releaseRetiredWhileStopped() noexcept
    {
        schedules.forgetRenderPass();
        retireEpoch.fetch_add(snapshotRetireEpochs, std::memory_order_acq_rel);
    }
    void timerCallback() override;
    std::uint64_t getRetireEpoch() const noexcept { return retireEpoch.load(); }
    std::size_t getRetiredProcessorCount() const noexcept { return retiredProcessors.size(); }

    // Devices and routes: every change goes through applyDeviceSetup (engine_devices.h).
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    EngineDevices& devices() noexcept { return deviceRoutes; }
    double getRenderSampleRate() const noexcept { return renderSampleRate.load(std::memory_order_relaxed); }

    // Transport (message thread) and the metronome's setters.
    bool play();
    void pause();
    bool isPlaying() const noexcept { return playing.load(std::memory_order_relaxed); }
    int setTransportSeconds(double seconds);
    int setAutomationTransport(double seconds) { return setTransportSeconds(seconds); }
    // A seek not yet taken by the audio thread reads as the position.
    double getTransportSeconds() const noexcept;
    int seek(int clipIndex, double seconds);
    // The "setLoopRegion" channel method's store.
    void setLoopRegion(bool enabled, double startSeconds, double endSeconds);
    bool isLoopEnabled() const noexcept { return loopRegion().enabled; }
    double getLoopStartSeconds() const noexcept { return loopRegion().startSeconds; }
    double getLoopEndSeconds() const noexcept { return loopRegion().endSeconds; }
    // The published loop, one consistent copy, no lock: for the audio thread
    // (once per block) and the message thread, which alone publishes and frees
    // the replaced regions, so the value read cannot go while it is copied.
    LoopRegion loopRegion() const noexcept
    {
        const auto* region = loopRegions.read();
        return region != nullptr ? *region : LoopRegion {};
    }
    void broadcastPendingFlags(std::uint8_t flags);
    void setMetronomeBpm(double bpm);
    void setMetronomeEnabled(bool enabled);
    void setMetronomeVolume(float volume);
    int setMetronomeTimeSignature(int numerator, int denominator);
    int setMetronomeTransportMs(double ms);
    MetronomeAudioCallback* getMetronome() noexcept { return metronome.get(); }

    // A hosted instrument's editor, state, parameters and clip lanes
    // (hosting/hosted_instrument_editing.h).
    HostedInstrumentEditing& instrumentEditing() noexcept { return editing; }

    // Live MIDI input and preview notes (engine_live_midi.h).
    EngineLiveMidi& liveMidi() noexcept { return liveNotes; }

    // The engine's side of every clip processor.
    ClipEngineLinks clipEngineLinks() noexcept;

    // Routed clip schedules (clips/routed_clip_schedules.h; engineMutex held by the caller).
    RoutedClipSchedules& routedSchedules() noexcept { return schedules; }

    // The audio of one video file beside the rows (engine_video_audio.h).
    EngineVideoAudio& videoAudio() noexcept { return video; }

    // Offline export of the mix or one clip (engine_export.h).
    EngineExport& exporter() noexcept { return offlineExport; }

    // Realtime callback statistics (read by diagnostics).
    using CallbackStatistics = CallbackTiming::Statistics;
    CallbackStatistics getCallbackStatistics() const noexcept { return callbackTiming.read(); }

    // Audio analysis for the AI's prompts; any thread, no engine lock (engine_analysis.h).
    EngineAnalysis& analysis() noexcept { return analyser; }

    // Diagnostics, debug dumps and the stress test (juce_engine_diagnostics.cpp).
    juce::NamedValueSet getEngineDiagnostics();
    // Zeros without stopping the audio thread; the clock frequency is stored afresh.
    void resetRealtimePerformanceStats() noexcept;
    void debugPrintGraph(const juce::String& title);
    void debugPrintGraphStructure();
    // Reads no engine state. Runs on the calling thread, which makes and frees
    // the rig, so the message thread; a caller that renders elsewhere prepares
    // the rig here and runs it on its own thread (engine_stress_test.h).
    juce::NamedValueSet runEngineStressTest(int clipCount, int blockCount, int blockSize, double sampleRate);
    std::shared_ptr<StressTestRig> prepareEngineStressTest(int clipCount, int blockCount, int blockSize,
                                                           double sampleRate);

    // Neighbours' services the row code calls.
    void clearLiveRowVoice();

    // Audio thread.
    void renderRoutedClips(std::int32_t rowId, juce::AudioBuffer<float>& output, juce::MidiBuffer& midi, juce::AudioBuffer<float>& scratch,
                           juce::MidiBuffer& scratchMidi) override;
    // The device callback stamps each graph render pass with its clock.
    void beginRenderPass(const RenderClock& clock) noexcept;
    const RenderClock& getRenderClock() const noexcept { return renderClock; }
    // Makes the latest seek the transport position, at a block's start.
    void takeRequestedTransport() noexcept;
    void applyLoopToTransport(const LoopRegion& region) noexcept;
    // Wraps with the block's own copy of the loop, the one its segments were cut by.
    void advanceTransport(int samples, const LoopRegion& loop) noexcept;
    void recordCallbackTiming(int samples, double sampleRate, std::int64_t elapsedTicks) noexcept
    {
        callbackTiming.record(samples, sampleRate, elapsedTicks);
    }

    int getMasterWaveformWindowLength() const noexcept { return masterWaveformWindowLength; }

    // juce::ChangeListener
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    friend struct JuceEngineTestAccess;
    friend class EffectChains;
    friend class ClipSlots;
    friend class EngineRecorder;
    friend class EngineDevices;
    friend class PluginHosting;
    friend class EngineAutomation;
    friend class EngineExport;
    friend class EngineLiveMidi;
    friend class EngineVideoAudio;
    friend class EngineInputMonitor;
    friend class RoutedClipSchedules;
    friend class HostedInstrumentEditing;
    friend class GraphMutationBatches;
    friend class MetronomeAudioCallback;

    JuceEngine();
    ~JuceEngine() override;

    // Rows.
    int allocateRowId(int preferred);
    // Room for one more row, and row's meter state; false when out of memory.
    bool prepareRowStorage(EngineRow& row);
    void rebuildRowIndexMap(bool publish = true);
    // The map and readouts after one row went in at index (the rows behind
    // it moved one place down).
    void indexInsertedRow(int index);
    void publishMeterReadoutsUnlessHeld();
    // As last published, owed readouts left owed.
    std::shared_ptr<const MeterReadoutSnapshot> publishedMeterReadouts() const;
    void ensureMeterStates();
    // Message thread: the graph or a node's settings changed, so it may sound;
    // the rest measures again against the longest tail its nodes report.
    void wakeGraph();
    // Message thread: the rest's tail, measured again without a wake, for a
    // change that makes no sound of its own but may lengthen or shorten what
    // still rings (a tempo change moves a synced delay's repeats).
    void measureLongestTail();
    int insertRowAt(int position, bool append, const juce::String& name, int iconId, int preferredRowId);
    void buildRowBus(EngineRow& row, UpdateKind updateKind);
    void reconnectRowOutputs(UpdateKind updateKind);
    void reconnectRowOutput(const EngineRow& row, const juce::Array<NodeID>& busInputs, UpdateKind updateKind);
    juce::Array<NodeID> rowBusInputs() const;
    void closeRowEditorWindows(const EngineRow& row);
    // The windows of a chain's effects, for a chain leaving the graph.
    void closeChainEditorWindows(const juce::Array<NodeID>& chain);
    void removeChainNodes(const juce::Array<NodeID>& chain, UpdateKind updateKind);
    void removeRowNodes(EngineRow& row, UpdateKind updateKind);
    // A row that stays (every bus rebuilt) keeps its old input rendering its
    // clips until the graph re-sorts onto the new one; a row leaving goes silent.
    void removeRowBusNodes(EngineRow& row, UpdateKind updateKind, bool rowLeaves = true);
    static void clearRowStagePointers(EngineRow& row);
    NodeID rowBusTarget(const EngineRow& row) const;

    // Groups.
    void buildGroupBus(EngineGroup& group, UpdateKind updateKind);
    void applyGroupMixToProcessors(EngineGroup& group);
    void removeGroupNodes(EngineGroup& group, bool keepMeterNode);

    // Graph.
    // The live graph's buses come from the builder every export graph uses.
    BusGraphBuilder busBuilder(UpdateKind updateKind) noexcept { return { playbackGraph, updateKind }; }
    MixBusNodes masterBusNodes() const;
    static MixBusNodes groupBusNodes(const EngineGroup& group);
    static void adoptGroupBusNodes(EngineGroup& group, const MixBusNodes& bus);
    static RowBusNodes rowBusNodes(const EngineRow& row);
    void pruneChain(juce::Array<NodeID>& ids, juce::StringArray& names, bool dropRepeats);
    bool hasNode(NodeID id) const { return playbackGraph.getNodeForId(id) != nullptr; }
    template <typename Processor>
    NodePtr addProcessorNode(std::unique_ptr<Processor> processor, Processor*& plainPointer, UpdateKind updateKind);

    // Transport helpers.
    void setTransportPosition(double seconds) noexcept;
    int rephaseMetronome(double positionMs);

    // Lifecycle helpers.
    void quarantineCrashedPluginLoad();
    juce::String openOutputDevice();
    void releaseLastRenderedSequence();

    bool stopRetireTimerIfIdle();
    // Every retirement starts the housekeeping timer that collects it.
    void startRetireTimer();

    // ---- state, grouped by what owns it ----
    bool initialised = false;
    bool terminating = false;
    std::mutex lifecycleMutex;
    bool formatsRegistered = false;
    juce::AudioFormatManager audioFormatManager;
    EngineAnalysis analyser { audioFormatManager };
    juce::AudioPluginFormatManager pluginFormatManager;
    // The graph's play head, ahead of the graph that points at it: the device
    // callback sets its record before each render pass (audio thread only).
    TransportPlayHead livePlayHead;
    juce::AudioProcessorGraph playbackGraph;
    NodePtr audioInputNode;
    NodePtr audioOutputNode;
    PluginHosting hosting { *this };
    HostedInstrumentEditing editing { *this };

    EngineVideoAudio video { *this };

    EngineAudioDeviceManager deviceManager;
    // Held by pointer so that the engine's users need not see juce_audio_utils.
    std::unique_ptr<juce::AudioProcessorPlayer> processorPlayer;

    // Audio thread only: the processors read it during the segment it stamps.
    double renderBlockStartSeconds = 0.0;
    RenderClock renderClock;
    std::atomic<double> renderSampleRate { 44100.0 };
    // Written by the audio thread only (and with the device closed); the
    // message thread's seeks wait in requestedTransportSeconds (NaN: none).
    std::atomic<double> transportSeconds { 0.0 };
    // Audio thread only: the running position in whole samples, so that it
    // stays on the sample grid however long it plays.
    SampleCounter transportCount;
    std::atomic<double> requestedTransportSeconds { std::numeric_limits<double>::quiet_NaN() };
    std::atomic<bool> playing { false };
    std::atomic<bool> playingThisBlock { false };
    // Published by the message thread; a replaced region is retired by epoch
    // because the audio thread may still be copying it.
    PublishedSnapshot<const LoopRegion> loopRegions { snapshotRetireEpochs };
    void publishLoopRegion(LoopRegion region);
    std::atomic<double> projectGraphSampleRate { 0.0 };
    std::atomic<std::int32_t> projectGraphBufferFrames { 0 };

    EngineDevices deviceRoutes { *this };
    CallbackTiming callbackTiming;

    MasterMeter meter;

    PublishedSnapshot<LiveRowVoiceSnapshot> liveRowVoice { processorRetireEpochs };
    EngineLiveMidi liveNotes { *this };
    // Whether the device callback may skip the graph while nothing sounds.
    EngineRest rest;

    ClipSlots clips { *this };
    EngineRecorder recording { *this };
    // Grows by one at every shutdown: a built-in load prepared before it is refused.
    std::uint64_t lifecycleGeneration = 1;

    RoutedClipSchedules schedules { *this, snapshotRetireEpochs };

    EngineInputMonitor monitor { *this };
    std::atomic<std::uint64_t> retireEpoch { 0 };
    RetireList<juce::AudioProcessor> retiredProcessors;

    int masterWaveformWindowLength = 0;
    int masterWaveformWindowMode = 0;
    std::atomic<bool> rowMetersEnabled { true };

    std::vector<EngineRow> rows;
    std::unordered_map<std::int32_t, int> rowIndexById;
    std::vector<EngineGroup> trackGroups;
    std::shared_ptr<const MeterReadoutSnapshot> meterReadouts;
    mutable juce::SpinLock meterReadoutsLock;
    std::atomic<std::int32_t> nextRowId { 1 };

    EffectChains effects { *this };

    EngineAutomation automationModel { *this, snapshotRetireEpochs };

    TrackInputProcessor* masterInputProcessor = nullptr;
    SimpleGainProcessor* masterGainProcessor = nullptr;
    StereoPanProcessor* masterPanProcessor = nullptr;
    NodePtr masterInputNode;
    NodePtr masterGainNode;
    NodePtr masterPanNode;
    float masterGain = 2.0f;
    float masterPan = 0.5f;
    bool masterMuted = false;
    bool busGraphInitialised = false;
    // Every row with a post node plays into its bus target alone, as the last
    // reconnectRowOutputs left it; a new row's bus then routes only itself.
    // Cleared by whatever moves a bus target or a row's membership.
    bool rowOutputsSettled = false;

    std::unique_ptr<MetronomeAudioCallback> metronome;

    GraphMutationBatches batches { *this };

    std::recursive_mutex engineMutex;

    // The description of the project both graphs are built from: the live
    // buses (without effect records) and every export (with them). Prunes the
    // chains; engineMutex held.
    using EffectRecords
        = std::function<std::vector<OfflineExportEffect>(const juce::Array<NodeID>&, const juce::StringArray&)>;
    OfflineExportModel describeProject(const EffectRecords& effectsOf);
    static OfflineExportRow describeRow(const EngineRow& row);
    // The live graph's side of the shared bus build (juce_engine_rows.cpp).
    struct LiveBusHooks;

    EngineExport offlineExport { *this };

};

} // namespace tramelo_engine

namespace tramelo_engine
{

template <typename Processor>
JuceEngine::NodePtr JuceEngine::addProcessorNode(std::unique_ptr<Processor> processor, Processor*& plainPointer,
                                                 UpdateKind updateKind)
{
    plainPointer = processor.get();
    auto node = playbackGraph.addNode(std::move(processor), {}, updateKind);
    if (node == nullptr)
        plainPointer = nullptr;
    return node;
}

} // namespace tramelo_engine
