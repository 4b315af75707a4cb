/*
 * Turns an export model into a self-contained audio graph and holds the state its processors read
 * while it renders. buildOfflineExportGraph makes the buses first, with OfflineBusHooks recording
 * them in the graph, then adds the clips, prepares the graph, puts back effect states, mix and
 * clip settings, and finally compiles the automation. Clips join their row at its input node, as
 * audio of their own or as MIDI for an instrument the row shares. While rendering, setBlockTime
 * moves the clock the clip processors read, and applyAutomationAt moves the one the row volume
 * stages read and pushes the compiled lanes. The reports of the row instruments outlive the graph
 * in a list guarded by a lock.
 */
#include "engine_plugin/engine/offline_export_graph.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/midi_clip_load.h"
#include "engine_plugin/clips/offline_static_audio_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor.h"
#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/engine/analysis_audio_reader.h"
#include "engine_plugin/engine/automation_curve.h"
#include "engine_plugin/engine/automation_snapshot.h"
#include "engine_plugin/engine/bus_graph_builder.h"
#include "engine_plugin/engine/row_post_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/track_input_processor.h"
#include "engine_plugin/engine/volume_automation_processor.h"
#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <algorithm>
#include <mutex>
#include <cmath>

namespace tramelo_engine
{
namespace
{
using Graph = juce::AudioProcessorGraph;
using NodePtr = Graph::Node::Ptr;
using NodeID = Graph::NodeID;
// Nodes and connections are added without a re-sort; the build prepares the
// graph once at the end, which sorts it synchronously on the message thread.
constexpr auto deferred = Graph::UpdateKind::async;
// Names are compared in the form cut to this length, so a key longer than 128 characters cannot
// match by name.
constexpr int parameterTextLimit = 128;

// The wording one kind of chain uses, so that buildChain and reapplyChain serve master, groups and
// rows alike.
struct ChainMessages
{
    // Ends in an opening quote that buildChain closes: an effect "Echo" failing with "not found"
    // on a row reads "Offline export could not create row effect 'Echo': not found".
    const char* createPrefix;
    const char* addFailure;
    // The crash guard's contexts, as live chains name them.
    const char* loadContext;
    const char* restoreContext;
};

constexpr ChainMessages masterChain { "Offline export could not create master effect '",
                                      "Offline export graph could not add master effect node.",
                                      "Master effect plugin instance load", "Master effect plugin state restore" };
// Groups share the crash guard contexts of rows; just the two texts shown to the user differ.
constexpr ChainMessages groupChain { "Offline export could not create group effect '",
                                     "Offline export graph could not add group effect node.",
                                     "Row effect plugin instance load", "Row effect plugin state restore" };
constexpr ChainMessages rowChain { "Offline export could not create row effect '",
                                   "Offline export graph could not add row effect node.",
                                   "Row effect plugin instance load", "Row effect plugin state restore" };

// A hosted plug-in's state is restored under the crash guard, as live restores are.
void restoreEffect(juce::AudioProcessor& processor, const OfflineExportEffect& effect, const ChainMessages& chain)
{
    // An effect saved without state keeps what it was created with. The parameter values follow
    // the state, since restoring a state can overwrite parameters.
    if (effect.state.getSize() > 0)
        restoreGuardedPluginState(processor, effect.name.trim(), chain.restoreContext, effect.state);
    applyEffectParameterValues(processor, effect.parameters);
}

// Creates a chain's effects in order; the bus builder wires them.
bool buildChain(OfflineExportGraph& graph, const std::vector<OfflineExportEffect>& effects,
                const OfflineExportServices& services, double rate, int block, const ChainMessages& messages,
                juce::Array<NodeID>& nodeIds, juce::String& error)
{
    // Stops at the first effect that fails. Nodes already added stay in the graph and in nodeIds,
    // so after a false return the graph is a partial one.
    for (const auto& effect : effects)
    {
        juce::String creationError;
        auto processor = createEffectProcessor(services.pluginFormats, services.knownPlugins, effect.name, rate, block,
                                               messages.loadContext, nullptr, graph.transport.source(), creationError);
        if (processor == nullptr)
        {
            error = messages.createPrefix + effect.name + "': " + creationError;
            return false;
        }
        // Has to come before addNode, which takes the processor over and leaves the local pointer
        // empty.
        restoreEffect(*processor, effect, messages);
        auto node = graph.addNode(std::move(processor), {}, deferred);
        if (node == nullptr)
        {
            error = messages.addFailure;
            return false;
        }
        setNodeBypassed(*node, effect.bypassed);
        // One id is added per effect, in model order, so position i here is effect i in the model.
        // reapplyChain pairs the two lists by that position, and automation lanes find their
        // effect by index.
        nodeIds.add(node->nodeID);
    }
    return true;
}

// Runs restoreEffect a second time on nodes that are already in the graph, together with the
// bypass flag. A node id the graph no longer knows is passed over.
void reapplyChain(Graph& graph, const juce::Array<NodeID>& chain, const std::vector<OfflineExportEffect>& effects,
                  const ChainMessages& messages)
{
    // The shorter list sets the limit, so a chain that holds fewer nodes than the model has
    // effects is restored as far as it goes.
    const auto count = std::min(static_cast<std::size_t>(chain.size()), effects.size());
    for (std::size_t i = 0; i < count; ++i)
        if (auto* node = graph.getNodeForId(chain.getReference(static_cast<int>(i))))
        {
            restoreEffect(*node->getProcessor(), effects[i], messages);
            setNodeBypassed(*node, effects[i].bypassed);
        }
}

// Has three outcomes. True with clip.node set means the clip is wired into its row. True with
// clip.node still null means a MIDI clip's rendered file had no reader, and the caller then builds
// the clip from its MIDI data. False means the export fails with the text in error.
bool buildAudioClip(OfflineExportGraph& graph, OfflineGraphClip& clip, OfflineRowBus& row,
                    const OfflineExportServices& services, bool triedForMidi, juce::String& error, bool& noReader)
{
    // Only an absolute path names a file: a relative one would be read from
    // whatever folder the program was started in.
    const auto file = juce::File::isAbsolutePath(clip.sourceFilePath) ? juce::File(clip.sourceFilePath) : juce::File();
    const auto source = services.source(file);
    const auto& asset = source.asset;
    if (asset == nullptr)
    {
        // A file that opens but does not decode is an error even for a MIDI clip; the fallback
        // covers just a file for which no reader opened.
        noReader = ! source.readable;
        if (noReader && triedForMidi)
            return true;
        error = noReader ? "Offline export could not reopen clip source file: " + clip.sourceFilePath
                         : "Offline export could not decode clip source file: " + clip.sourceFilePath;
        return false;
    }
    // Tolerances rather than equality, so rounding left in a saved value does not force the
    // stretching processor: a tempo ratio of 1.0000005 still counts as natural, 1.00001 does not.
    // Reversed clips take the other processor at any ratio.
    const bool natural = ! clip.reversed && std::abs(clip.tempoRatio - 1.0) <= 1.0e-6
                         && std::abs(clip.pitchSemitones) <= 1.0e-6f;
    std::unique_ptr<juce::AudioProcessor> processor;
    TimelineClipProcessorBase* clipInterface = nullptr;
    if (natural)
    {
        // The interface pointer is taken before the move, while the concrete type is still known;
        // the node owns the object afterwards. The branch below does the same.
        auto made = std::make_unique<OfflineStaticAudioClipProcessor>(asset, clip.sourceFilePath, graph.clipLinks());
        clipInterface = made.get();
        processor = std::move(made);
    }
    else
    {
        auto made = std::make_unique<TimelineClipProcessor>(asset, clip.sourceFilePath, graph.clipLinks());
        clipInterface = made.get();
        processor = std::move(made);
    }
    applyOfflineClipSettings(clip, *clipInterface);
    clip.node = graph.addNode(std::move(processor), {}, deferred);
    if (clip.node == nullptr)
    {
        error = "Offline export graph could not add clip node.";
        return false;
    }
    // A plain pointer into the processor that clip.node owns, so it is valid for as long as that
    // node is held.
    clip.processor = clipInterface;
    // The clip meets its row at the input node, ahead of the row's later stages, and adds to
    // whatever else is connected there.
    BusGraphBuilder(graph, deferred).connectStereo(clip.node->nodeID, row.inputNode->nodeID);
    return true;
}
} // namespace

OfflineClipSource readOfflineClipSource(
    juce::AudioFormatManager& formats, const juce::File& file,
    const std::function<std::shared_ptr<DecodedClipAudioAsset>(const juce::File&)>& decode)
{
    OfflineClipSource source { decode(file) };
    // The reader is tried just when decoding gave nothing, so a decoded file is not opened a
    // second time. The flag separates "could not decode" from "could not reopen" in
    // buildAudioClip.
    source.readable = source.asset != nullptr || createRegularFileReader(formats, file) != nullptr;
    return source;
}

void setOfflinePlayHeadPosition(OfflineExportPlayHead& playHead, const OfflineExportModel& model, double seconds,
                                double sampleRate, bool playing)
{
    const juce::AudioPlayHead::TimeSignature metre { model.timeSignatureNumerator, model.timeSignatureDenominator };
    auto info = transportPosition({ seconds, sampleRate, model.tempoBpm, metre, playing });
    // The loop is written out as empty and off, so effects that follow the song position see a
    // straight run whatever the editor is looping.
    info.setLoopPoints(juce::AudioPlayHead::LoopPoints { 0.0, 0.0 });
    info.setIsLooping(false);
    info.setIsRecording(false);
    playHead.position = info;
}

OfflineExportGraph::OfflineExportGraph() = default;

OfflineExportGraph::~OfflineExportGraph()
{
    // Records first, then the nodes with their processors.
    clips.clear();
    // These records hold counted references to nodes as well as raw pointers into their
    // processors, so they go before the graph drops the nodes themselves.
    rowBuses.clear();
    groupBuses.clear();
    rowIndexById.clear();
    groupIndexByRowId.clear();
    outputNode = nullptr;
    masterBus = {};
    // Done here and not left to the base class: the clip processors hold pointers to this object's
    // clock, rate and running flag, and those members are destroyed before the base destructor
    // runs.
    clear();
}

// Time goes to the clip clock unclamped, so a pre-roll block at -0.5 s is really seen as -0.5 s by
// the clips. The automation clock is separate and moves in applyAutomationAt; a render step needs
// both calls.
void OfflineExportGraph::setBlockTime(double seconds, bool isRendering) noexcept
{
    currentSeconds = seconds;
    clock = RenderClock::startingAt(seconds);
    rendering.store(isRendering, std::memory_order_relaxed);
}

// Hands out addresses of members, not values. A processor built once thereby follows later
// setBlockTime calls, and the graph has to outlive whatever holds the links.
ClipEngineLinks OfflineExportGraph::clipLinks() noexcept
{
    ClipEngineLinks links;
    links.clock = &clock;
    links.sampleRate = &sampleRate;
    links.playing = &rendering;
    return links;
}

void OfflineExportGraph::resetForBuild(double exportSampleRate)
{
    setBlockTime(0.0, false);
    automationClock = RenderClock::startingAt(0.0);
    // Stored before the build creates clip processors, whose links point at this value.
    sampleRate.store(exportSampleRate, std::memory_order_relaxed);
    // The two maps hold positions in the bus lists, so each list is cleared together with its map;
    // a leftover entry would point at the wrong bus or past the end.
    rowBuses.clear();
    rowIndexById.clear();
    groupBuses.clear();
    groupIndexByRowId.clear();
    clips.clear();
}

void OfflineExportGraph::applyAutomationAt(double seconds, double endSeconds)
{
    // Negative and non-finite times become 0 for the row volume stages: during pre-roll, -0.25 s
    // puts their clock at 0.0, so they hold the value of the timeline's start. The snapshot pass
    // below is given the time as it came.
    automationClock = RenderClock::startingAt(std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0);
    // Null until compileAutomation has run; until then the call moves the clock and nothing else.
    if (automation != nullptr)
        applyAutomationSnapshot(*automation, seconds, endSeconds, appliedAutomation);
}

// The same compile as the live engine's: the same matcher binds every lane and
// the same writer rounds stepped parameters. Each lane gets a latch of its own.
void OfflineExportGraph::compileAutomation()
{
    auto snapshot = std::make_shared<AutomationSnapshot>();
    snapshot->generation = 1;
    // Emptied along with the new snapshot, so what was applied from an earlier one cannot make a
    // lane look up to date.
    appliedAutomation = {};
    // Ignores the lane and makes a new latch on each call, so no two lanes share one.
    const auto freshLatch = [](const EffectParameterLane&) { return std::make_shared<AutomationLaneLatch>(); };
    for (std::size_t index = 0; index < rowBuses.size(); ++index)
    {
        const auto& row = rowBuses[index];
        auto& compiled = snapshot->rows.emplace_back();
        compiled.rowIndex = static_cast<int>(index);
        compiled.rowId = row.rowId;
        compiled.gainPoints = row.gainAutomation;
        compiled.panPoints = row.panAutomation;
        compiled.muted = row.muted;
        // A row's gain and pan stages live inside its post processor, so both bind through
        // postNode and name the stage itself. The master's are nodes of their own, which is why
        // its bindings below look up a node and pass no inner stage.
        compiled.gainTarget = gainStageBinding(row.postNode, row.gainStage, row.gainStage);
        compiled.panTarget = panStageBinding(row.postNode, row.panStage, row.panStage);
        compiled.latch = std::make_shared<AutomationLatchState>();
        // A row that leads a group drives the group's chain, as live playback does.
        const auto* led = groupLedBy(groupBuses, row.rowId);
        // The lane's effectIndex counts within the chain chosen here: for a row that leads a
        // group, index 0 is the group's first effect and not the row's own.
        const auto* chain = led != nullptr ? &led->effectNodeIds : &row.effectNodeIds;
        compileAutomationLanes(
            row.effectLanes, compiled.effectLanes,
            [this, chain](const EffectParameterLane& lane) {
                return bindChainEffect(*this, *chain, lane.effectIndex, lane.parameterId);
            },
            freshLatch);
    }
    auto& master = masterBus;
    snapshot->masterGainPoints = master.gainAutomation;
    snapshot->masterPanPoints = master.panAutomation;
    snapshot->masterMuted = master.muted;
    snapshot->masterGainTarget = gainStageBinding(getNodeForId(master.gainNodeId), master.gainProcessor, nullptr);
    snapshot->masterPanTarget = panStageBinding(getNodeForId(master.panNodeId), master.panProcessor, nullptr);
    snapshot->masterLatch = std::make_shared<AutomationLatchState>();
    compileAutomationLanes(
        master.effectLanes, snapshot->masterEffectLanes,
        [this](const EffectParameterLane& lane) {
            return bindChainEffect(*this, masterBus.effectNodeIds, lane.effectIndex, lane.parameterId);
        },
        freshLatch);
    for (const auto& clip : clips)
    {
        // Null for audio clips, for MIDI clips played from a rendered file and for built-in
        // instruments. Their lanes then get an empty binding below.
        auto* hosted = clip.isMidi ? dynamic_cast<ExternalMidiPluginClipProcessor*>(clip.processor) : nullptr;
        auto* instance = hosted != nullptr && hosted->getHostedInstrument() != nullptr
                             ? hosted->getHostedInstrument()->getInstance()
                             : nullptr;
        compileAutomationLanes(
            clip.pluginLanes, snapshot->midiPluginLanes,
            [&clip, instance](const EffectParameterLane& lane) {
                ParameterBinding binding;
                if (instance == nullptr || ! bindProcessorParameter(binding, *instance, lane.parameterId.trim(), false))
                    return ParameterBinding {};
                binding.node = clip.node;
                // The parameter belongs to the hosted plug-in, while the node's processor is the
                // clip processor around it. The binding therefore keeps the clip's node but names
                // the plug-in as the object to write to.
                binding.processorOverride = instance;
                return binding;
            },
            freshLatch);
    }
    // Published in one step once complete. The pointer is a plain one, so the build has to be
    // finished before the render thread calls applyAutomationAt.
    automation = std::move(snapshot);
}

// Relies on the id lists filled by buildChain, so it can run once the buses exist.
void OfflineExportGraph::reapplyEffectStates(const OfflineExportModel& model)
{
    reapplyChain(*this, masterBus.effectNodeIds, model.masterEffects, masterChain);
    // Groups go through modelIndex because blank or empty ones get no bus: with model groups 0, 1
    // and 2 where 1 is empty, bus 1 was built from group 2. Pairing by position would give it the
    // wrong effects.
    for (const auto& group : groupBuses)
        if (group.modelIndex < model.groups.size())
            reapplyChain(*this, group.effectNodeIds, model.groups[group.modelIndex].effects, groupChain);
    // Rows are paired by position, so model.rows has to keep the order it had during the build.
    const auto rowCount = std::min(rowBuses.size(), model.rows.size());
    for (std::size_t j = 0; j < rowCount; ++j)
        reapplyChain(*this, rowBuses[j].effectNodeIds, model.rows[j].effects, rowChain);
}

void applyEffectParameterValues(juce::AudioProcessor& processor,
                                const std::vector<std::pair<juce::String, float>>& values)
{
    // Taken from the parameter owner and not from the processor passed in, which may be a wrapper
    // around a hosted plug-in.
    const auto& parameters = parameterOwnerOf(processor).getParameters();
    for (const auto& [key, value] : values)
        for (auto* parameter : parameters)
        {
            const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
            const auto name = parameter->getName(parameterTextLimit);
            // A parameter with an id is known by that id, one without by its trimmed name. The
            // test below also accepts the untrimmed name for either kind, so a key saved as a
            // display name still finds its parameter.
            const auto ownKey = withId != nullptr ? withId->getParameterID() : name.trim();
            if (ownKey == key || name == key)
            {
                // Parameters take normalised values here, so 1.3 is set as 1.0. The break then
                // leaves later parameters of the same name alone; a key that matches nothing is
                // ignored.
                parameter->setValueNotifyingHost(tramelo::finiteClamp(value, 0.0f, 1.0f, 0.0f));
                break;
            }
        }
}

// Works through the shared base class, so plain, stretched and MIDI clips take the same settings.
// It runs twice per clip: before the clip's node is added, and again once the graph is prepared.
void applyOfflineClipSettings(const OfflineExportClip& clip, TimelineClipProcessorBase& processor)
{
    processor.setTimeline(clip.startSec, clip.lengthSec, clip.inFileOffsetSec);
    processor.setStretch(clip.tempoRatio, clip.preservePitch);
    processor.setPitchSemitones(clip.pitchSemitones);
    processor.setReversed(clip.reversed);
    processor.setMuted(clip.muted);
    processor.setGain(clip.gainUi);
    processor.setExtraGainLinear(clip.extraGainLinear);
    processor.setPan(clip.panNormalized);
    processor.setFades(clip.fadeInSec, clip.fadeOutSec, clip.fadeCurve);
}

namespace
{
// Repackages the clip in the form the instrument code takes.
MidiClipLoadRequest midiRequestFor(const OfflineExportClip& clip)
{
    MidiClipLoadRequest request;
    request.clipIndex = clip.clipId;
    request.rowId = clip.rowId;
    request.instrumentId = clip.midiInstrumentId;
    request.instrumentName = clip.midiInstrumentName;
    request.notes.reserve(clip.midiNotes.size());
    for (const auto& note : clip.midiNotes)
        request.notes.push_back({ note.id, note.pitch, note.startBeat, note.lengthBeats, note.velocity });
    request.params = clip.midiParams;
    request.sourceTempoBpm = clip.midiSourceTempoBpm;
    request.startSeconds = clip.startSec;
    request.lengthSeconds = clip.lengthSec;
    request.inFileOffsetSeconds = clip.inFileOffsetSec;
    // Callers get the normalised copy, and buildOfflineMidiClip compares plug-ins by its
    // instrumentId, not by the raw id in the clip.
    return request.normalised();
}

} // namespace

// Picks one of three wirings. Take a row whose first two clips name the same plug-in and whose
// third uses a built-in instrument. The first creates the plug-in and the row's instrument node
// and feeds it MIDI; the second shares the plug-in and joins the MIDI chain; the third sends its
// own audio straight to the row input. The order of clips matters, since the first hosted one
// decides what the row shares.
OfflineMidiClipBuild buildOfflineMidiClip(OfflineExportGraph& graph, OfflineGraphClip& clip, OfflineRowBus& row,
                                          const OfflineExportServices& services, double, int, juce::String& error)
{
    const auto request = midiRequestFor(clip);
    const auto links = graph.clipLinks();
    // Null until a hosted clip has made the row's instrument node, so the first clip of a row
    // cannot share.
    auto* rowInstrument = row.instrumentNode != nullptr
                              ? dynamic_cast<ExternalMidiPluginClipProcessor*>(row.instrumentNode->getProcessor())
                              : nullptr;
    // Only a clip that names the row's plug-in shares it; any other clip,
    // built-in or hosted, plays through its own instrument.
    const bool shares = rowInstrument != nullptr && rowInstrument->hostsPlugin(request.instrumentId);
    std::unique_ptr<juce::AudioProcessor> processor;
    if (shares)
        processor = shareHostedInstrument(*rowInstrument, request, links);
    else
    {
        juce::String resolveError;
        processor = resolveMidiInstrument(services.pluginFormats, services.knownPlugins, request, links, resolveError);
        if (processor == nullptr)
        {
            error = "Offline export could not resolve MIDI instrument for clip " + juce::String(clip.clipId) + ": "
                    + resolveError;
            return OfflineMidiClipBuild::failed;
        }
    }

    // Null when a built-in instrument was resolved; such a clip skips the hosted steps below and
    // keeps its own audio output.
    auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get());
    // A clip with an instance of its own plays with its saved state: the first
    // hosted clip of a row loads it into the instance every later clip naming
    // that plug-in shares as it is, a clip naming another plug-in into its own.
    if (hosted != nullptr && ! shares)
        applyHostedInstrumentState(hosted, clip.hostedInstrumentState);
    bool feedsRowInstrument = shares;
    if (hosted != nullptr && row.instrumentNode == nullptr)
    {
        // A second processor around the same plug-in, used as the row's instrument node. It
        // renders the audio, while the clip's own processor is switched to MIDI alone below;
        // otherwise the plug-in would be rendered from two nodes.
        auto host = shareHostedInstrument(*hosted, request, links);
        host->setRenderMode(ExternalMidiPluginClipProcessor::instrumentRenderer);
        row.instrumentNode = graph.addNode(std::move(host), {}, deferred);
        if (row.instrumentNode == nullptr)
        {
            error = "Offline export graph could not add clip node.";
            return OfflineMidiClipBuild::failed;
        }
        // The instrument's audio enters at the row input like any audio clip, so it passes through
        // the same row stages.
        BusGraphBuilder(graph, deferred).connectStereo(row.instrumentNode->nodeID, row.inputNode->nodeID);
        feedsRowInstrument = true;
    }
    // hosted is not null here: the flag is set either for a processor that shares the row's
    // plug-in or inside the branch that tested hosted.
    if (feedsRowInstrument)
        hosted->setRenderMode(ExternalMidiPluginClipProcessor::midiOnly);

    // Taken before the processor is moved into the graph on the next step, after which the local
    // pointer is empty.
    auto* clipInterface = dynamic_cast<TimelineClipProcessorBase*>(processor.get());
    if (clipInterface != nullptr)
        applyOfflineClipSettings(clip, *clipInterface);
    clip.node = graph.addNode(std::move(processor), {}, deferred);
    if (clip.node == nullptr)
    {
        error = "Offline export clip is missing a renderable source.";
        return OfflineMidiClipBuild::failed;
    }
    if (clipInterface == nullptr)
    {
        error = "Offline export graph could not add clip node.";
        return OfflineMidiClipBuild::failed;
    }
    clip.processor = clipInterface;
    if (feedsRowInstrument)
    {
        // A chain, not a merge into the instrument: each source adds to the
        // MIDI of those before it, as the live row gathers its clips'.
        const auto midiTo = [&](Graph::NodeID from, Graph::NodeID to) {
            return Graph::Connection { { from, Graph::midiChannelIndex }, { to, Graph::midiChannelIndex } };
        };
        // Moves the end of the chain. With two clips wired as first to second to instrument, a
        // third removes second to instrument and adds second to third; the line after this block
        // then connects third to instrument. Leaving the old connection in place would deliver the
        // earlier notes twice.
        if (row.lastMidiSource != Graph::NodeID())
        {
            graph.removeConnection(midiTo(row.lastMidiSource, row.instrumentNode->nodeID), deferred);
            graph.addConnection(midiTo(row.lastMidiSource, clip.node->nodeID), deferred);
        }
        graph.addConnection(midiTo(clip.node->nodeID, row.instrumentNode->nodeID), deferred);
        // The next clip that shares the instrument hooks on here, so this has to name the clip
        // that now feeds the instrument directly.
        row.lastMidiSource = clip.node->nodeID;
    }
    else
        BusGraphBuilder(graph, deferred).connectStereo(clip.node->nodeID, row.inputNode->nodeID);
    return OfflineMidiClipBuild::built;
}

namespace
{
// Guards the list below, which belongs to the process and not to one graph, so it can still be
// read after the graph is gone.
std::mutex lastExportReportsLock;
juce::Array<juce::var> lastExportReports;
} // namespace

// Returns a copy of the array made under the lock, so the caller can walk it while another thread
// clears or appends.
juce::Array<juce::var> lastExportInstrumentReports()
{
    const std::lock_guard<std::mutex> lock(lastExportReportsLock);
    return lastExportReports;
}

// Recording appends, so without a clear before a new export its reports would follow those of the
// previous one.
void clearLastExportInstrumentReports()
{
    const std::lock_guard<std::mutex> lock(lastExportReportsLock);
    lastExportReports.clear();
}

// Reads the row records, so it has to run before the graph's destructor clears them.
void recordLastExportInstrumentReports(const OfflineExportGraph& graph)
{
    juce::Array<juce::var> reports;
    // Rows without a hosted instrument add nothing, so a report's position in the list is not a
    // row index.
    for (const auto& row : graph.rowBuses)
        if (row.instrumentNode != nullptr)
            if (const auto* host = dynamic_cast<ExternalMidiPluginClipProcessor*>(row.instrumentNode->getProcessor()))
                reports.add(instrumentRenderReportValue(*host));
    // Locked after the reports are made, so readers wait for the append alone and not for the
    // plug-in queries.
    const std::lock_guard<std::mutex> lock(lastExportReportsLock);
    lastExportReports.addArray(reports);
}

namespace
{
// The export's side of the shared bus build: chains made from the model's
// effect records, plain row inputs fed by clip nodes, meters nobody reads,
// and the graph's own bus records.
class OfflineBusHooks final : public BusGraphHooks
{
public:
    // Keeps references to everything but rate and block, so it must not outlive the build call
    // that creates it on its stack.
    OfflineBusHooks(OfflineExportGraph& graph, const OfflineExportModel& model, const OfflineExportServices& services,
                    double rate, int block)
        : graph(graph), model(model), services(services), rate(rate), block(block)
    {
    }

    // Group and row chains are stored in the last bus of their list, so groupBuilt or rowBuilt has
    // to have pushed that bus before its chain is requested.
    bool chain(Bus bus, std::size_t index, juce::Array<NodeID>& nodeIds, juce::String& error) override
    {
        const bool made = bus == Bus::master ? buildChain(graph, model.masterEffects, services, rate, block,
                                                          masterChain, graph.masterBus.effectNodeIds, error)
                          : bus == Bus::group ? buildChain(graph, model.groups[index].effects, services, rate, block,
                                                           groupChain, graph.groupBuses.back().effectNodeIds, error)
                                              : buildChain(graph, model.rows[index].effects, services, rate, block,
                                                           rowChain, graph.rowBuses.back().effectNodeIds, error);
        // The caller gets a copy for wiring, while the bus record keeps the ids for restoring
        // states and binding lanes. On failure it holds the nodes made so far.
        nodeIds = bus == Bus::master  ? graph.masterBus.effectNodeIds
                  : bus == Bus::group ? graph.groupBuses.back().effectNodeIds
                                      : graph.rowBuses.back().effectNodeIds;
        return made;
    }

    std::unique_ptr<TrackInputProcessor> rowInput(const OfflineExportRow&) override
    {
        return std::make_unique<TrackInputProcessor>();
    }
    std::shared_ptr<StereoMeterState> rowMeter(std::size_t) override { return std::make_shared<StereoMeterState>(); }
    std::shared_ptr<StereoMeterState> groupMeter(std::size_t) override { return nullptr; }
    // Points at the graph's own switch, which starts as false, and not at one of the live engine.
    const std::atomic<bool>* metersEnabled() override { return &graph.metersEnabled; }

    void masterBuilt(const MixBusNodes& nodes) override
    {
        auto& master = graph.masterBus;
        master.inputNode = nodes.inputNode;
        master.inputProcessor = nodes.inputProcessor;
        master.gainProcessor = nodes.gainProcessor;
        master.panProcessor = nodes.panProcessor;
        // The master keeps ids for its gain and pan nodes; compileAutomation turns them back into
        // nodes when it binds the lanes.
        master.gainNodeId = nodes.gainNode->nodeID;
        master.panNodeId = nodes.panNode->nodeID;
        master.gain = model.masterGain;
        master.pan = model.masterPan;
        master.muted = model.masterMuted;
        master.gainAutomation = model.masterGainAutomation;
        master.panAutomation = model.masterPanAutomation;
        master.effectLanes = model.masterEffectLanes;
        // Applied to the bus's copy of the lanes, since the model is const and stays as it was.
        resetLaneLatches(master.effectLanes);
    }

    void groupBuilt(std::size_t index, const MixBusNodes& nodes) override
    {
        const auto& group = model.groups[index];
        OfflineGroupBus bus;
        bus.groupId = group.groupId;
        bus.rowIds = group.rowIds;
        bus.gain = group.gain;
        bus.pan = group.pan;
        bus.muted = group.muted;
        // Not the same as the position in groupBuses once a group has been left out;
        // reapplyEffectStates depends on it.
        bus.modelIndex = index;
        bus.inputNode = nodes.inputNode;
        bus.inputProcessor = nodes.inputProcessor;
        bus.gainProcessor = nodes.gainProcessor;
        bus.panProcessor = nodes.panProcessor;
        // The size before push_back is the index this bus will get. emplace keeps an existing
        // entry, so a row listed in two groups stays with the one built first.
        for (const auto rowId : group.rowIds)
            graph.groupIndexByRowId.emplace(rowId, graph.groupBuses.size());
        graph.groupBuses.push_back(std::move(bus));
    }

    void rowBuilt(std::size_t index, const RowBusNodes& nodes) override
    {
        const auto& row = model.rows[index];
        OfflineRowBus bus;
        bus.rowId = row.rowId;
        bus.gain = row.gain;
        bus.pan = row.pan;
        bus.muted = row.muted;
        bus.volumeAutomation = row.volumeAutomation;
        bus.gainAutomation = row.gainAutomation;
        bus.panAutomation = row.panAutomation;
        bus.effectLanes = row.effectLanes;
        resetLaneLatches(bus.effectLanes);
        bus.inputNode = nodes.inputNode;
        bus.postNode = nodes.postNode;
        // The three stages are parts of the post processor, so these pointers hold for as long as
        // postNode keeps it alive.
        bus.volumeStage = &nodes.postProcessor->getVolumeStage();
        bus.gainStage = &nodes.postProcessor->getGainStage();
        bus.panStage = &nodes.postProcessor->getPanStage();
        bus.volumeStage->setRenderClockSource(graph.automationClockSource());
        // A copy is tidied for publishing; bus.volumeAutomation keeps the model's points, which
        // the end of the build passes to setPoints.
        auto sorted = row.volumeAutomation;
        sanitiseAutomationPoints(sorted, 1.0f);
        bus.volumeStage->publishPoints(std::make_shared<const VolumeAutomationProcessor::PointList>(std::move(sorted)));
        // The index is read before the push, so it is the slot this bus takes. Should a row id
        // occur twice, the later row wins and clips with that id go there.
        graph.rowIndexById[row.rowId] = graph.rowBuses.size();
        graph.rowBuses.push_back(std::move(bus));
    }

private:
    OfflineExportGraph& graph;
    const OfflineExportModel& model;
    const OfflineExportServices& services;
    double rate;
    int block;
};
} // namespace

// The order is fixed by what each step needs: buses before clips, because clips look up their row;
// preparing before the second round of settings; lanes last. On false the graph is left partly
// built and error holds the reason.
bool buildOfflineExportGraph(const OfflineExportModel& model, double rate, int block,
                             const OfflineExportServices& services, OfflineExportGraph& graph, juce::String& error)
{
    graph.resetForBuild(rate);
    graph.transport.bpm.store(clampedTransportBpm(model.tempoBpm));
    setOfflinePlayHeadPosition(graph.playHead, model, 0.0, rate, false);
    graph.setPlayHead(&graph.playHead);
    // No inputs and two outputs: the sound comes from the clips and instruments inside the graph.
    graph.setPlayConfigDetails(0, 2, rate, block);

    graph.outputNode = graph.addNode(
        std::make_unique<Graph::AudioGraphIOProcessor>(Graph::AudioGraphIOProcessor::audioOutputNode), {}, deferred);
    if (graph.outputNode == nullptr)
    {
        error = "Offline export graph could not create output node.";
        return false;
    }
    // Seen from inside the graph the output node is a sink, so its two channels are inputs.
    graph.outputNode->getProcessor()->setPlayConfigDetails(2, 0, rate, block);

    OfflineBusHooks hooks { graph, model, services, rate, block };
    const auto built = BusGraphBuilder(graph, deferred).buildBuses(model, graph.outputNode->nodeID, hooks, false, error);
    // Failures not named below keep the text already in error, such as the effect name and reason
    // written by buildChain.
    if (built != BusBuildFailure::none)
    {
        if (built == BusBuildFailure::masterNodes)
            error = "Offline export graph could not create master bus nodes.";
        else if (built == BusBuildFailure::groupNodes)
            error = "Offline export graph could not create group bus nodes.";
        else if (built == BusBuildFailure::rowNodes)
            error = "Offline export graph could not create row bus nodes.";
        return false;
    }
    auto& master = graph.masterBus;

    for (const auto& modelClip : model.clips)
    {
        // Tested before the row lookup, so a removed clip whose row is gone too does not fail the
        // export.
        if (! modelClip.alive)
            continue;
        const auto rowIndex = graph.rowIndexById.find(modelClip.rowId);
        if (rowIndex == graph.rowIndexById.end())
        {
            error = "Offline export clip could not resolve its destination row.";
            return false;
        }
        // The reference stays good through the loop body, as rows are added during the bus build
        // and not here.
        auto& row = graph.rowBuses[rowIndex->second];
        OfflineGraphClip clip;
        // Copies the model part alone; processor and node stay null, and the null node is what
        // later shows that no audio source was made.
        static_cast<OfflineExportClip&>(clip) = modelClip;

        // A MIDI clip uses its rendered file just when it carries no notes and the file exists
        // under an absolute path. With even one note, the notes are played and the file is
        // ignored.
        const bool renderedMidi = clip.isMidi && clip.midiNotes.empty()
                                  && juce::File::isAbsolutePath(clip.sourceFilePath)
                                  && juce::File(clip.sourceFilePath).existsAsFile();
        if (! clip.isMidi || renderedMidi)
        {
            bool noReader = false;
            if (! buildAudioClip(graph, clip, row, services, clip.isMidi, error, noReader))
                return false;
        }
        // Reached by MIDI clips that go to an instrument, including one whose rendered file had no
        // reader.
        if (clip.node == nullptr)
        {
            if (! clip.isMidi)
            {
                error = "Offline export clip is missing a renderable source.";
                return false;
            }
            const auto midi = buildOfflineMidiClip(graph, clip, row, services, rate, block, error);
            if (midi == OfflineMidiClipBuild::failed)
                return false;
            // The clip is left out of graph.clips and the build goes on without an error.
            if (midi == OfflineMidiClipBuild::skipped)
                continue;
            if (clip.node == nullptr)
            {
                error = "Offline export clip is missing a renderable source.";
                return false;
            }
        }
        graph.clips.push_back(std::move(clip));
    }

    // Set before preparing, so processors that choose buffers or quality by this flag can see it
    // in prepareToPlay.
    graph.setNonRealtime(true);
    graph.setPlayConfigDetails(0, 2, rate, block);
    graph.releaseResources();
    // Nodes and connections were added deferred, so this is where the render order is built from
    // the finished wiring.
    graph.prepareToPlay(rate, block);
    graph.reset();

    // Everything from here on repeats or completes settings on a prepared graph; done before
    // prepareToPlay, it could be lost again when processors prepare or reset.
    graph.reapplyEffectStates(model);
    // The mix as the live buses take it.
    applyBusMix(master.gainProcessor, master.panProcessor, master.gain, master.pan, master.muted);
    for (auto& group : graph.groupBuses)
        applyBusMix(group.gainProcessor, group.panProcessor, group.gain, group.pan, group.muted);
    for (auto& row : graph.rowBuses)
    {
        row.volumeStage->setRenderClockSource(graph.automationClockSource());
        // Replaces the list published in rowBuilt, this time from the points as the model gave
        // them.
        row.volumeStage->setPoints(row.volumeAutomation);
        applyBusMix(row.gainStage, row.panStage, row.gain, row.pan, row.muted);
    }
    for (auto& clip : graph.clips)
        if (clip.processor != nullptr)
        {
            applyOfflineClipSettings(clip, *clip.processor);
            // After the settings, so playback starts afresh from the final timeline, stretch and
            // direction.
            clip.processor->resetPlayback();
        }
    // Comes last because it binds to finished things: the chains' node ids, the row stages and the
    // plug-ins hosted by the clips.
    graph.compileAutomation();
    return true;
}

} // namespace tramelo_engine
