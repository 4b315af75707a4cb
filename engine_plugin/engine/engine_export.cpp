#include "engine_plugin/engine/engine_export.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/node_bypass.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace tramelo_engine
{
namespace
{
constexpr int parameterTextLimit = 128;

std::vector<std::pair<juce::String, float>> collectParameterValues(juce::AudioProcessor& processor)
{
    std::vector<std::pair<juce::String, float>> values;
    for (auto* parameter : parameterOwnerOf(processor).getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        const auto key = withId != nullptr ? withId->getParameterID() : parameter->getName(parameterTextLimit).trim();
        if (key.isEmpty())
            continue;
        values.emplace_back(key, juce::jlimit(0.0f, 1.0f, currentNormalizedValue(processor, *parameter)));
    }
    return values;
}

OfflineExportEffect makeOfflineExportEffect(const juce::String& name, juce::AudioProcessorGraph::Node& node)
{
    OfflineExportEffect effect;
    effect.name = name;
    if (auto* processor = node.getProcessor())
    {
        processor->getStateInformation(effect.state);
        effect.parameters = collectParameterValues(*processor);
        effect.bypassed = nodeIsBypassed(node);
    }
    return effect;
}
} // namespace

struct EngineExport::OfflineExportSnapshot
{
    OfflineExportModel model;
    std::unordered_map<std::int32_t, std::vector<EffectParameterLane>> pluginLanesByClip;
};

double EngineExport::getExportProgress() const noexcept
{
    const double value = exportProgress.load(std::memory_order_relaxed);
    return value > 0.0 ? std::min(value, 1.0) : 0.0;
}

EngineExport::OfflineExportSnapshot EngineExport::takeOfflineExportSnapshot()
{
    OfflineExportSnapshot snapshot;
    auto& model = snapshot.model;
    // Only the engine mutex: what the snapshot reads of the audio thread's
    // state (parameters, bypass, transport) is atomic, and plug-ins may save
    // their state while they play, so the device keeps running meanwhile.
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);

    using NodeID = juce::AudioProcessorGraph::NodeID;
    model = engine.describeProject([this](const juce::Array<NodeID>& ids, const juce::StringArray& names) {
        std::vector<OfflineExportEffect> effects;
        for (int i = 0; i < ids.size(); ++i)
            if (auto* node = engine.playbackGraph.getNodeForId(ids.getReference(i)))
            {
                const auto name = i < names.size() ? names[i]
                                  : node->getProcessor() != nullptr ? node->getProcessor()->getName()
                                                                   : juce::String();
                effects.push_back(makeOfflineExportEffect(name, *node));
            }
        return effects;
    });

    for (auto& [index, slot] : engine.clips.table().all())
    {
        if (! slot.active)
            continue;
        // A plug-in edited in its own editor exports what it holds now; the
        // slot keeps the state it read, as a read through the channel does.
        if (juce::MemoryBlock state;
            slot.isMidi && getHostedInstrumentState(engine.clips.getClipProcessor(slot), state))
            slot.hostedInstrumentState = std::move(state);
        OfflineExportClip clip;
        clip.alive = true;
        clip.isMidi = slot.isMidi;
        clip.muted = slot.muted;
        clip.clipId = slot.clipIndex;
        clip.rowId = slot.rowId;
        clip.startSec = slot.startSeconds;
        clip.lengthSec = slot.lengthSeconds;
        clip.inFileOffsetSec = slot.inFileOffsetSeconds;
        clip.pitchSemitones = slot.pitchSemitones;
        clip.reversed = slot.reversed;
        clip.tempoRatio = slot.tempoRatio;
        clip.preservePitch = slot.preservePitch;
        clip.gainUi = slot.gain;
        clip.extraGainLinear = slot.extraGainLinear;
        clip.panNormalized = slot.pan;
        clip.fadeInSec = slot.fadeInSeconds;
        clip.fadeOutSec = slot.fadeOutSeconds;
        clip.fadeCurve = slot.fadeCurve;
        clip.sourceFilePath = slot.sourcePath;
        clip.midiInstrumentId = slot.instrumentId;
        clip.midiInstrumentName = slot.instrumentName;
        for (const auto& note : slot.notes)
            clip.midiNotes.push_back({ note.id, note.pitch, note.startBeat, note.lengthBeats, note.velocity });
        clip.midiParams = slot.instrumentParams;
        clip.midiSourceTempoBpm = slot.sourceTempoBpm;
        clip.hostedInstrumentState = slot.hostedInstrumentState;
        model.clips.push_back(std::move(clip));
    }

    for (const auto& lane : engine.automationModel.midiPluginLanes())
    {
        auto copy = lane;
        copy.lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
        snapshot.pluginLanesByClip[lane.effectIndex].push_back(std::move(copy));
    }
    return snapshot;
}

bool EngineExport::renderOfflineExportGraph(const OfflineExportModel& model, double sampleRate, int blockSize,
                                          const OfflineClipSources& sources, OfflineExportGraph& graph,
                                          juce::String& error)
{
    const OfflineExportServices services { engine.audioFormatManager, engine.pluginFormatManager,
                                           engine.hosting.knownPlugins(), [&sources](const juce::File& file) {
                                               const auto found = sources.find(file.getFullPathName().toStdString());
                                               return found != sources.end() ? found->second : OfflineClipSource {};
                                           } };
    return buildOfflineExportGraph(model, sampleRate, blockSize, services, graph, error);
}

juce::String EngineExport::renderOfflineExportToFile(const juce::File& output, const OfflineExportModel& model,
                                                   const OfflineExportOptions& options, int blockSize,
                                                   double endSeconds, std::function<void(double)> progress)
{
    // Read here, on the render's thread, and held until the render ends: the
    // graph is built on the message thread from these alone. A file changed
    // since renders as it was read; one that did not decode fails the build.
    OfflineClipSources sources;
    const auto decode = [this](const juce::File& file) { return engine.clips.getOrDecodeClipAsset(file); };
    for (const auto& clip : model.clips)
        if (clip.alive && (! clip.isMidi || clip.midiNotes.empty()) && juce::File::isAbsolutePath(clip.sourceFilePath))
        {
            const juce::File file(clip.sourceFilePath);
            const auto key = file.getFullPathName().toStdString();
            if (sources.find(key) == sources.end())
                sources.emplace(key, readOfflineClipSource(engine.audioFormatManager, file, decode));
        }

    OfflineRenderRequest request { output, options, blockSize, endSeconds, std::move(progress) };
    return renderOfflineExport(
        request, model,
        [this, &model, &sources](OfflineExportGraph& graph, double rate, int block, juce::String& error) {
            return renderOfflineExportGraph(model, rate, block, sources, graph, error);
        },
        *exportFileLayer);
}

juce::String EngineExport::exportMix(const juce::File& output, const OfflineExportOptions& options)
{
    return runOfflineExport(output, options, -1);
}

juce::String EngineExport::exportTrack(int clipId, const juce::File& output, const OfflineExportOptions& options)
{
    // A track export takes the format settings only; the rest keep their defaults.
    OfflineExportOptions trackOptions;
    trackOptions.format = options.format;
    trackOptions.sampleRate = options.sampleRate;
    trackOptions.wavBitDepth = options.wavBitDepth;
    trackOptions.wavDithering = options.wavDithering;
    trackOptions.mp3BitrateKbps = options.mp3BitrateKbps;
    return runOfflineExport(output, trackOptions, clipId < 0 ? std::numeric_limits<int>::min() : clipId);
}

// trackClipId: -1 for a mix export, else the clip of a track export.
juce::String EngineExport::runOfflineExport(const juce::File& output, const OfflineExportOptions& requested,
                                          int trackClipId)
{
    const std::lock_guard<std::mutex> oneExport(exportMutex);
    const bool mix = trackClipId == -1;
    // Hosted effects and instruments resolve against the scanned list, so the
    // first mix export of a process scans when nothing has yet.
    if (mix && ! engine.hosting.getPluginCatalog().scanDone())
    {
        // A scan that cannot run leaves the list as it is; a project that
        // hosts nothing, or only what the list holds, still exports.
        try
        {
            engine.hosting.getPluginCatalog().getKnownPlugins();
        }
        catch (const std::runtime_error& failure)
        {
            engineDebugLog((juce::String("Export goes on with the plug-in list as it is: ") + failure.what()).toRawUTF8());
        }
    }

    const auto options = normaliseExportOptions(requested);
    exportProgress.store(0.0);

    // Live rendering held off for the whole export; the hold ends on every path out.
    struct MetronomeGuard
    {
        JuceEngine& engine;
        bool held = false;
        ~MetronomeGuard()
        {
            if (! held)
                return;
            // Only a shutdown cancels an export, and it holds the message
            // thread while it waits for this job: a wait here would last until
            // the job is stopped by force. The shutdown closes the device anyway.
            if (renderJobCancelled())
            {
                engineDebugLog("Offline export cancelled: live rendering stays held");
                return;
            }
            try
            {
                runExportStepOnMessageThread([this] { engine.devices().releaseMetronomeRender(); });
            }
            catch (...)
            {
                engineDebugLog("Offline export could not give live rendering back");
            }
        }
    } metronomeGuard { engine };

    OfflineExportSnapshot snapshot;
    bool blockedByTake = false;
    const bool snapshotTaken = runExportStepOnMessageThread([&] {
        const bool holdsLiveRendering = ! mix || ! options.preserveRealtimePlayback;
        // The hold keeps the device callback from feeding the capture, so a
        // running take would lose the export's length of input.
        if (holdsLiveRendering && engine.recorder().isRecording())
        {
            blockedByTake = true;
            return;
        }
        if (holdsLiveRendering)
            metronomeGuard.held = engine.devices().holdMetronomeRender();
        snapshot = takeOfflineExportSnapshot();
    });
    if (blockedByTake)
        engineDebugLog("Offline export blocked while recording");
    if (! snapshotTaken || blockedByTake)
        return {};
    auto& model = snapshot.model;
    const auto lanesOf = [&snapshot](std::int32_t clipId) {
        const auto found = snapshot.pluginLanesByClip.find(clipId);
        return found != snapshot.pluginLanesByClip.end() ? found->second : std::vector<EffectParameterLane> {};
    };

    double endSeconds = 0.0;
    if (mix)
    {
        std::vector<OfflineExportClip> overrides;
        juce::String error;
        if (! parseExportClipSnapshotJson(options.clipSnapshotJson, overrides, error)
            || ! applyExportClipOverrides(model.clips, overrides, error))
        {
            if (error.isNotEmpty())
                engineDebugLog(error.toRawUTF8());
            exportProgress.store(0.0);
            return {};
        }
        for (auto& clip : model.clips)
        {
            clip.pluginLanes = lanesOf(clip.clipId);
            if (options.hasAudibleClipIds && ! clip.muted && ! options.audibleClipIds.contains(clip.clipId))
                clip.muted = true;
            if (options.timelineStartSeconds > 0.0)
                clip.startSec -= options.timelineStartSeconds;
        }
        const auto dropMaster = [&model] {
            model.masterEffects.clear();
            model.masterEffectLanes.clear();
            model.masterGainAutomation.clear();
            model.masterPanAutomation.clear();
            model.masterGain = 2.0f;
            model.masterPan = 0.5f;
            model.masterMuted = false;
        };
        if (options.dryClipRender)
        {
            dropMaster();
            for (auto& row : model.rows)
            {
                row.effects.clear();
                row.effectLanes.clear();
                row.volumeAutomation.clear();
                row.gainAutomation.clear();
                row.panAutomation.clear();
                row.gain = 2.0f;
                row.pan = 0.5f;
                row.muted = false;
            }
            // What a dry render holds goes back onto its row and plays through
            // the row's group again: rendered through the group too, it would
            // be processed twice. The rows then feed the master directly.
            model.groups.clear();
        }
        else
        {
            if (options.bypassGroupProcessing)
                model.groups.clear();
            if (options.bypassMasterProcessing)
                dropMaster();
        }
        for (const auto& clip : model.clips)
            if (clip.alive)
                endSeconds = std::max(endSeconds, clip.startSec + clip.lengthSec);
    }
    else
    {
        bool found = false;
        for (auto& clip : model.clips)
            if (clip.clipId == trackClipId)
            {
                found = true;
                clip.startSec = 0.0;
                clip.pluginLanes = lanesOf(clip.clipId);
                endSeconds = clip.lengthSec;
            }
            else
            {
                clip.muted = true;
            }
        if (! found)
            return {};
    }

    auto result = renderOfflineExportToFile(output, model, options, renderBlockSize, endSeconds, [this](double value) {
        exportProgress.store(juce::jlimit(0.0, 1.0, value), std::memory_order_relaxed);
    });
    exportProgress.store(result.isNotEmpty() ? 1.0 : 0.0);
    return result;
}

} // namespace tramelo_engine
