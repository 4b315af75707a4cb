/*
 * Opens the engine's private state to tests and supplies small processors and helpers to drive it.
 * The access functions mostly hand out references or pointers to live members without locking,
 * while those that publish a voice or extend an effect chain hold the engine mutex. Two reset
 * functions put back what a test left behind: open brackets are closed before the engine is shut
 * down, session choices are restored after it. The processors in the testing namespace can be put
 * into a row, group or master chain, where they show signal level, floating-point state or the
 * place of their destruction.
 */
#pragma once

#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/juce_engine.h"
#include "engine_plugin/engine/row_post_processor.h"
#include "engine_plugin/engine/track_input_processor.h"
#include "engine_plugin/engine/virtual_audio_io_device.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"
#include "tests/support/message_loop_fixture.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cfenv>
#include <limits>
#include <memory>
#include <mutex>

namespace tramelo_engine
{

// Reaches the engine's internals for tests (declared a friend by JuceEngine).
struct JuceEngineTestAccess
{
    static juce::AudioProcessorGraph& graph(JuceEngine& e) { return e.playbackGraph; }
    static juce::AudioFormatManager& audioFormats(JuceEngine& e) { return e.audioFormatManager; }
    static juce::AudioProcessorPlayer* player(JuceEngine& e) { return e.processorPlayer.get(); }
    static LiveMidiInput& liveMidi(JuceEngine& e) { return e.liveNotes.liveMidi; }
    // What the MIDI-input thread does with a device note before it queues it.
    static bool routeLiveMidiEvent(JuceEngine& e, LiveMidiInputEvent& event) { return e.liveNotes.routeLiveMidiEvent(event); }
    static EngineRest& rest(JuceEngine& e) { return e.rest; }
    static std::vector<JuceEngine::EngineRow>& rows(JuceEngine& e) { return e.rows; }
    static std::vector<JuceEngine::EngineGroup>& groups(JuceEngine& e) { return e.trackGroups; }
    static const std::unordered_map<std::int32_t, int>& rowIndexById(JuceEngine& e) { return e.rowIndexById; }
    static JuceEngine::NodePtr masterInput(JuceEngine& e) { return e.masterInputNode; }
    static JuceEngine::NodePtr masterGain(JuceEngine& e) { return e.masterGainNode; }
    static JuceEngine::NodePtr masterPan(JuceEngine& e) { return e.masterPanNode; }
    static JuceEngine::NodePtr audioOutput(JuceEngine& e) { return e.audioOutputNode; }
    static JuceEngine::NodePtr audioInput(JuceEngine& e) { return e.audioInputNode; }
    static juce::Array<JuceEngine::NodeID>* masterChain(JuceEngine& e) { return e.effects.masterNodeIds(); }
    // Recursive, so a test that already holds it can still call the helpers below that lock it
    // again on the same thread.
    static std::recursive_mutex& engineMutex(JuceEngine& e) { return e.engineMutex; }
    // Arms a row voice with the test's processor, as arming does with the row's instrument.
    static void publishLiveRowVoice(JuceEngine& e, int rowId, std::shared_ptr<juce::AudioProcessor> processor)
    {
        const std::lock_guard<std::recursive_mutex> lock(e.engineMutex);
        e.liveNotes.publishLiveRowVoice(rowId, std::move(processor));
    }
    // The row voice as the MIDI-input thread takes it: a reference of its own.
    static std::shared_ptr<LiveRowVoiceSnapshot> liveRowVoice(JuceEngine& e) { return e.liveRowVoice.load(); }

    // Puts a processor into a row's effect chain, as the chain operations will.
    static JuceEngine::NodeID addRowChainNode(JuceEngine& e, int rowIndex, std::unique_ptr<juce::AudioProcessor> p)
    {
        // Held over the whole change, so other holders of the mutex do not see a node that is in
        // the graph but not yet in the row's lists. rowIndex is a position in rows, not a row id,
        // and must be in range because the vector access does not check it.
        const std::lock_guard<std::recursive_mutex> lock(e.engineMutex);
        auto node = e.playbackGraph.addNode(std::move(p), {}, JuceEngine::deferredUpdate);
        e.rows[static_cast<size_t>(rowIndex)].chainNodeIds.add(node->nodeID);
        // The name is read through the node because p is empty after the move. Ids and names are
        // added together so that both lists keep the same order.
        e.rows[static_cast<size_t>(rowIndex)].chainNames.add(node->getProcessor()->getName());
        // Comes after the id is listed: the call receives just the row index, so the new node has
        // to be found through the row itself.
        e.rebuildRowChain(rowIndex, JuceEngine::deferredUpdate);
        return node->nodeID;
    }

    static JuceEngine::NodeID addGroupChainNode(JuceEngine& e, const juce::String& groupId,
                                                std::unique_ptr<juce::AudioProcessor> p)
    {
        // The group must already be in trackGroups. With an unknown groupId the node still enters
        // the graph and its id is returned, but no group lists it.
        const std::lock_guard<std::recursive_mutex> lock(e.engineMutex);
        auto node = e.playbackGraph.addNode(std::move(p), {}, JuceEngine::deferredUpdate);
        for (auto& group : e.trackGroups)
            if (group.id == groupId)
            {
                group.chainNodeIds.add(node->nodeID);
                group.chainNames.add(node->getProcessor()->getName());
            }
        e.rebuildGroupChain(groupId, JuceEngine::deferredUpdate);
        return node->nodeID;
    }

    static JuceEngine::NodeID addMasterChainNode(JuceEngine& e, std::unique_ptr<juce::AudioProcessor> p)
    {
        const std::lock_guard<std::recursive_mutex> lock(e.engineMutex);
        auto node = e.playbackGraph.addNode(std::move(p), {}, JuceEngine::deferredUpdate);
        e.effects.ensureMasterNodeIds().add(node->nodeID);
        // The processor's own name serves as its effect id here, so a ConstantSourceProcessor is
        // listed as "ConstantSource".
        e.effects.masterEffectIds().add(node->getProcessor()->getName());
        e.rebuildMasterChain(JuceEngine::deferredUpdate);
        return node->nodeID;
    }

    static std::atomic<bool>& masterMeterEnabled(JuceEngine& e) { return e.meter.masterMeterEnabled; }
    static std::atomic<bool>& rowMetersEnabled(JuceEngine& e) { return e.rowMetersEnabled; }
    static std::atomic<bool>& masterClipLatched(JuceEngine& e) { return e.meter.masterClipLatched; }

    static int suppressedDeviceChanges(JuceEngine& e) { return e.deviceRoutes.suppressedDeviceChanges.load(); }
    static std::int64_t routeResyncsHandled(JuceEngine& e) { return e.deviceRoutes.routeResyncHandledCount.load(); }
    static double renderBlockStartSeconds(JuceEngine& e) { return e.renderBlockStartSeconds; }
    static ClipSlotTable& clipSlots(JuceEngine& e) { return e.clips.table(); }
    // Gives the same table as clipSlots().
    static ClipSlotTable& clipSlotTable(JuceEngine& e) { return e.clips.table(); }
    static ScannedPluginList& knownPlugins(JuceEngine& e) { return e.hosting.knownPlugins(); }
    // Null when the row has no hosted instrument. The result is a reference of its own, so a test
    // that keeps it also keeps the processor alive after the engine lets go of it.
    static std::shared_ptr<juce::AudioProcessor> rowHostedInstrument(JuceEngine& e, int rowId)
    {
        const auto& instruments = e.clips.rowHostedInstruments();
        const auto found = instruments.find(rowId);
        return found != instruments.end() ? found->second : nullptr;
    }
    static int& plantedRoutedBuildFailure(JuceEngine& e) { return e.schedules.plantedBuildFailure; }
    static std::shared_ptr<const RowRoutedClipScheduleMap> rowSchedules(JuceEngine& e)
    {
        return e.schedules.getRowSchedules();
    }
    // Null both when no map is published and when the map has no entry for the row. The local map
    // reference ends with this call, so the pointer is good only while something else keeps the
    // schedule; a test that needs it longer should hold the result of rowSchedules().
    static const RowRoutedClipSchedule* rowSchedule(JuceEngine& e, int rowId)
    {
        const auto map = rowSchedules(e);
        if (map == nullptr)
            return nullptr;
        const auto found = map->find(rowId);
        return found != map->end() ? found->second.get() : nullptr;
    }
    static std::size_t retiredRoutedSnapshotCount(JuceEngine& e)
    {
        return e.schedules.retiredCount();
    }
    // The returned reference keeps this snapshot alive even after the engine publishes a newer
    // one, so a test can compare the two.
    static std::shared_ptr<const AutomationSnapshot> automationSnapshot(JuceEngine& e)
    {
        return e.automationModel.published().load();
    }
    static const AutomationLatchTables& automationLatches(JuceEngine& e) { return e.automationModel.automationLatches; }
    static SimpleGainProcessor* masterGainStage(JuceEngine& e) { return e.masterGainProcessor; }
    static StereoPanProcessor* masterPanStage(JuceEngine& e) { return e.masterPanProcessor; }

    static PreparedRecordingSession& preparedSession(JuceEngine& e) { return e.recording.preparedSession(); }
    static int monitorChannelStart(JuceEngine& e) { return e.inputMonitor().channelStart(); }
    static void invalidateRecordingReadiness(JuceEngine& e) { e.recording.invalidateRecordingReadiness(); }
    static int monitorChannelCount(JuceEngine& e) { return e.inputMonitor().channelCount(); }

    // Puts back what one test's device, transport and metronome choices changed.
    static void resetSessionChoices(JuceEngine& e)
    {
        // Written straight into the fields instead of through configureAudioDevice(), which is for
        // an open engine: callers shut the engine down before they come here.
        e.deviceRoutes.configuredSampleRate = 44100.0;
        e.deviceRoutes.configuredBlockSize = 512;
        e.deviceRoutes.selectedInputDeviceName = {};
        e.pause();
        // Overwrites a position an earlier test may have asked for. It comes before
        // setTransportPosition(), so whatever that call stores is left standing.
        e.requestedTransportSeconds.store(std::numeric_limits<double>::quiet_NaN());
        e.setTransportPosition(0.0);
        // Published before clearRetired(), so that a region this call retires is released as well.
        e.publishLoopRegion(LoopRegion {});
        e.loopRegions.clearRetired(); // called with the device closed: nothing reads it
        // Back to zero, so the next test can expect absolute values from suppressedDeviceChanges()
        // and routeResyncsHandled() instead of differences.
        e.deviceRoutes.suppressedDeviceChanges.store(0);
        e.deviceRoutes.audioThreadResyncRequested.store(false);
        e.deviceRoutes.routeResyncHandledCount.store(0);
        // The engine keeps its cancelled load ids for its whole life (a shutdown
        // keeps them): another test's ids for the same clip would refuse this one's.
        e.clips.forgetMidiLoadCancellations();
    }

    // Closes batches and loads a failed test may have left open.
    static void closeOpenBrackets(JuceEngine& e)
    {
        // The depths are set to zero directly, however many levels were left open. Going through
        // the regular closing calls could start the rebuilds those brackets had put off.
        e.batches.batchDepth = 0;
        e.batches.clipLoadDepth = 0;
        e.schedules.deferralDepth = 0;
        // Dropped along with the depths, so that a bracket closed by the next test does not act on
        // work left over from this one.
        e.batches.batchRebuildPending = e.batches.batchWaveformResetPending = false;
        e.batches.clipLoadRebuildPending = e.batches.clipLoadWaveformResetPending = false;
        e.batches.batchRebuildMetByHoldEnd = false;
    }
};

namespace testing
{

// A track group as "configureTrackGroups" receives it.
inline juce::var groupVar(const juce::String& id, juce::Array<juce::var> rowIds, juce::var gain = 2.0,
                          juce::var pan = 0.5, bool muted = false)
{
    // Needs no delete: the object is reference counted and the returned var takes hold of it.
    auto* object = new juce::DynamicObject();
    object->setProperty("id", id);
    object->setProperty("rowIds", rowIds);
    // Gain and pan arrive as vars, so a test can also pass text or an empty value to see how the
    // engine takes it.
    object->setProperty("gain", gain);
    object->setProperty("pan", pan);
    object->setProperty("muted", muted);
    object->setProperty("soloed", false);
    return juce::var(object);
}

// Adds a constant to every sample of both channels: a test source whose
// level shows exactly how often it reached the output.
class ConstantSourceProcessor : public EngineProcessorBase
{
public:
    explicit ConstantSourceProcessor(float levelToAdd) : level(levelToAdd) {}
    const juce::String getName() const override { return "ConstantSource"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Adds to what is there instead of replacing it: with a level of 0.25 on a silent input,
        // one pass gives 0.25 and two passes in a row give 0.5.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::add(buffer.getWritePointer(channel), level, buffer.getNumSamples());
    }
    // Between rendered blocks only (manual pacing).
    void setLevel(float newLevel) { level = newLevel; }

private:
    // A plain float without synchronisation, which is why setLevel() must not overlap a rendering
    // block.
    float level;
};

// Records whether its calls ran with denormals flushed and rounding to
// nearest, as the audio thread sets them up for every processor.
class FlushProbeProcessor : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "FlushProbe"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        // Counted so that a test can tell a good result from no result: zero in the other two
        // counters means something only when this one is above zero.
        ++calls;
        if (! juce::FloatVectorOperations::areDenormalsDisabled())
            ++unflushedCalls;
        // The rounding mode, like the denormal setting, belongs to the calling thread, so it has
        // to be read inside processBlock().
        if (std::fegetround() != FE_TONEAREST)
            ++unroundedCalls;
    }
    int calls = 0;
    int unflushedCalls = 0;
    int unroundedCalls = 0;
};

// Notes where it was destroyed.
class DestructionWatchEffect : public EngineProcessorBase
{
public:
    // Lives apart from the effect, in shared ownership, because the test reads it after the effect
    // is gone. The fields are atomic since the destructor may run on another thread than the test.
    struct Record
    {
        // Set last by the destructor, so once a test reads true here the two fields below hold
        // their final values. Before that their false says nothing.
        std::atomic<bool> destroyed { false };
        std::atomic<bool> insideDeviceCallback { false };
        // Also false when no message manager exists at the time.
        std::atomic<bool> onMessageThread { false };
    };
    explicit DestructionWatchEffect(std::shared_ptr<Record> record) : where(std::move(record)) {}
    ~DestructionWatchEffect() override
    {
        where->insideDeviceCallback = VirtualAudioIODevice::isInsideDeviceCallback();
        where->onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        where->destroyed = true;
    }
    const juce::String getName() const override { return "Watched"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

private:
    std::shared_ptr<Record> where;
};

// Runs every message posted so far (the graph's asynchronous rebuilds among
// them); false when that takes longer than the limit.
inline bool runPostedMessages(int limitMilliseconds = 5000)
{
    // Shared with the callback because the message may still run after the wait has timed out and
    // this function has returned; a local bool would be gone by then.
    auto reached = std::make_shared<bool>(false);
    // Messages run in the order they were posted, so this marker comes after those already
    // waiting. Messages that they post in turn may land behind it and are not waited for.
    juce::MessageManager::callAsync([reached] { *reached = true; });
    return tramelo::testing::pumpMessageLoopUntil([reached] { return *reached; }, limitMilliseconds);
}

} // namespace testing
} // namespace tramelo_engine
