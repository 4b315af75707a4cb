/*
 * Gets MIDI clips into the engine's clip slots and changes them once they are there. A load first
 * builds and prepares a processor that no slot can reach, then installMidiClipLoad puts it in
 * place under the locks. Built-in instruments stop after the first step and hand the load back
 * with the engine's lifecycle generation; the row path loads or shares a plug-in instance and
 * installs at once. Cancels go by clip index and request id and are polled between the slow steps.
 * Where both mutexes are needed, lifecycleMutex is taken before engineMutex.
 */
#include "engine_plugin/clips/clip_slots.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/editor_window_keys.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/clips/timeline_midi_clip_processor.h"
#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/engine/offline_export_graph.h"
#include "engine_plugin/hosting/instrument_plugin_instance.h"
#include "engine_plugin/instruments/sampled_instrument.h"

#include <exception>
#include <optional>

namespace tramelo_engine
{
namespace
{
void midiLoadDebugLine(const juce::String& line)
{
    engineDebugLog(line.toRawUTF8());
}

// The slot fields a MIDI install writes; fades and mute stay as they were.
void fillMidiClipSlot(ClipSlot& fresh, const ClipSlot& current, const MidiClipLoadRequest& request)
{
    fresh.isMidi = true;
    fresh.startSeconds = request.startSeconds;
    fresh.lengthSeconds = request.lengthSeconds;
    fresh.inFileOffsetSeconds = request.inFileOffsetSeconds;
    fresh.preservePitch = true;
    // The fades come from the slot being replaced, not from the request, so reloading a clip keeps
    // them.
    fresh.fadeInSeconds = current.fadeInSeconds;
    fresh.fadeOutSeconds = current.fadeOutSeconds;
    fresh.fadeCurve = current.fadeCurve;
    fresh.instrumentId = request.instrumentId;
    fresh.instrumentName = request.instrumentName;
    fresh.notes = request.notes;
    fresh.instrumentParams = request.params;
    fresh.sourceTempoBpm = request.sourceTempoBpm;
    // Lets cancelMidiClipLoad tell whether the clip in the slot is the one this request installed.
    fresh.loadRequestId = request.loadRequestId;
}
} // namespace

// Builds a built-in instrument's processor without touching the slot table; the result is meant
// for installMidiClipLoad. Null covers a rejected, cancelled or failed load alike, and exceptions
// are logged here rather than passed on. A clip index above the table's maximum is refused only at
// the install.
std::shared_ptr<PreparedMidiClipLoad> ClipSlots::prepareBuiltInMidiClipLoad(const MidiClipLoadRequest& given)
{
    const auto context = given.context();
    std::uint64_t generation = 0;
    {
        // The generation is read under the same lock as the initialised flag, so the two belong
        // together. The lock is then let go, so the slow work below does not hold up a lifecycle
        // change; the install compares the generation instead.
        const std::lock_guard<std::mutex> lifecycle(engine.lifecycleMutex);
        if (! engine.initialised || engine.terminating)
            return nullptr;
        generation = engine.lifecycleGeneration;
    }
    if (engine.terminating || given.clipIndex < 0 || ! isBuiltInInstrumentId(given.instrumentId)
        || isMidiLoadCancelled(given.clipIndex, given.loadRequestId))
    {
        midiLoadDebugLine("MidiLoad built-in prepare rejected " + context);
        return nullptr;
    }
    // Names the step under way, so that the catch blocks can log where an exception came from. It
    // is declared outside the try block to be in scope there.
    const char* stage = "sample assets";
    try
    {
        if (! preloadSampledInstrument(given.instrumentId.toStdString(), given.instrumentName.toStdString(),
                                       sampledNotesOf(given.notes)))
            return nullptr;
        // Polled after the sample assets and again after prepareToPlay, so a cancelled request
        // gives up before the next step. A cancel that arrives later still is caught by the
        // install.
        if (engine.terminating || isMidiLoadCancelled(given.clipIndex, given.loadRequestId))
        {
            midiLoadDebugLine("MidiLoad cancelled during built-in prepare " + context);
            return nullptr;
        }
        auto load = std::make_shared<PreparedMidiClipLoad>();
        load->request = given.normalised();
        // A generation other than 0 makes the install take lifecycleMutex and refuse the load if
        // the engine has moved on since.
        load->lifecycleGeneration = generation;
        // From here the settings come from the normalised copy, which is also what the install
        // writes into the slot.
        const auto& request = load->request;

        stage = "instrument resolution";
        if (! canResolveBuiltInInstrument(request.instrumentId, request.instrumentName))
        {
            juce::Logger::writeToLog("Live MIDI built-in preparation failed instrument resolution. instrumentId="
                                     + request.instrumentId + " instrumentName=" + request.instrumentName);
            return nullptr;
        }
        stage = "processor construction";
        load->processor = createBuiltInMidiClipProcessor(request, engine.clipEngineLinks());
        if (load->processor == nullptr)
            return nullptr;
        stage = "processor state";
        if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(load->processor.get()))
        {
            clip->setTimeline(request.startSeconds, request.lengthSeconds, request.inFileOffsetSeconds);
            // Natural speed with pitch preserved, in step with the preservePitch value that
            // fillMidiClipSlot stores.
            clip->setStretch(1.0, true);
        }
        // The rate the open device was last seen at: the processor writes it
        // into the engine's render rate, and the configured rate may be one
        // the device refused.
        const auto& devices = engine.devices();
        const double rate = std::max(engine.getRenderSampleRate(), 1.0);
        // A configured block size of 0 or 1 becomes 512, while 256 stays 256. The rate above is
        // likewise kept at 1.0 or more, so prepareToPlay does not get a zero for either.
        const int block = devices.getConfiguredBlockSize() < 2 ? 512 : devices.getConfiguredBlockSize();
        load->processor->setPlayConfigDetails(0, 2, rate, block);
        stage = "prepareToPlay";
        load->processor->prepareToPlay(rate, block);
        if (engine.terminating || isMidiLoadCancelled(given.clipIndex, given.loadRequestId))
        {
            midiLoadDebugLine("MidiLoad cancelled after built-in prepare " + context);
            return nullptr;
        }
        return load;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog("Live MIDI built-in preparation exception. " + context + " stage=" + stage
                                 + " error=" + e.what());
    }
    catch (...)
    {
        juce::Logger::writeToLog("Live MIDI built-in preparation unknown exception. " + context + " stage=" + stage);
    }
    return nullptr;
}

// Finds the instrument a clip on this row plays through. If the row already has an instance of the
// plug-in, the clip shares it; otherwise the instrument is loaded with engineMutex free, and the
// cache is looked at again afterwards because it may have changed. A hosted plug-in ends up owned
// by rowInstruments with the clip sharing it, while another kind of instrument goes straight to
// the clip. Null means the load failed.
std::unique_ptr<juce::AudioProcessor> ClipSlots::createMidiInstrumentForRow(const MidiClipLoadRequest& request,
                                                                             juce::String& error)
{
    const auto links = engine.clipEngineLinks();
    // engineMutex held: a processor sharing the row's instance when it plays this plug-in.
    const auto shareCached = [&]() -> std::unique_ptr<juce::AudioProcessor> {
        // Gives null when the row has no entry, when its entry is not a hosted plug-in, or when it
        // hosts a different one. The caller then loads an instance.
        const auto cached = rowInstruments.find(request.rowId);
        if (cached == rowInstruments.end())
            return nullptr;
        auto* owner = dynamic_cast<ExternalMidiPluginClipProcessor*>(cached->second.get());
        if (owner == nullptr || ! owner->hostsPlugin(request.instrumentId))
            return nullptr;
        return shareHostedInstrument(*owner, request, links);
    };
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        if (auto shared = shareCached())
            return shared;
        // The row changes instrument: its old editor goes whether or not the new one loads.
        if (rowInstruments.count(request.rowId) != 0)
            engine.pluginHost().closeEditorWindowAsync(liveRowEditorKey(request.rowId));
    }

    // Loaded without engineMutex: state restores take the plug-in guard lock
    // before it, so a load under it could deadlock with them.
    auto resolved
        = resolveMidiInstrument(engine.pluginFormatManager, engine.pluginHost().knownPlugins(), request, links, error);
    if (resolved == nullptr)
        return nullptr;
    // Declared after `resolved`: an instance that lost the race below goes
    // after the mutex is released.
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    // Null when the resolved instrument is not a hosted plug-in; such a processor is not shared
    // across the row.
    auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(resolved.get());
    // Two clips of one row can load at the same time: if A stores its instance while B is still
    // loading, B finds it here, shares it and drops its own. The row so keeps a single instance.
    if (hosted != nullptr)
        if (auto shared = shareCached())
            return shared; // another load made the row's instance meanwhile
    if (rowInstruments.count(request.rowId) != 0)
        engine.pluginHost().closeEditorWindowAsync(liveRowEditorKey(request.rowId)); // one made meanwhile
    if (hosted != nullptr)
    {
        // The first processor owns the row's instance and is never installed;
        // clips play through processors that share it.
        auto clip = shareHostedInstrument(*hosted, request, links);
        rowInstruments[request.rowId] = std::shared_ptr<juce::AudioProcessor>(std::move(resolved));
        return clip;
    }
    // The row no longer plays a hosted plug-in, so its old instance leaves the cache. Clips that
    // still share it are not touched here.
    rowInstruments.erase(request.rowId);
    return resolved;
}

// Prepares a clip and installs it in one call, true only when it reached the slot. Unlike the
// built-in path it stamps no lifecycle generation on the load.
bool ClipSlots::prepareMidiClipLoad(const MidiClipLoadRequest& given)
{
    if (engine.terminating || given.clipIndex < 0)
        return false;
    const auto context = given.context();
    if (engine.terminating || isMidiLoadCancelled(given.clipIndex, given.loadRequestId))
    {
        midiLoadDebugLine("MidiLoad cancelled before prepare " + context);
        return false;
    }
    auto load = std::make_shared<PreparedMidiClipLoad>();
    load->request = given.normalised();
    {
        // The row's shared instance is looked up under the row the clip lands
        // on: under a missing id it would be a second instance in that row,
        // and a row made later under the id would share it.
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        load->request.rowId = landingRowId(given.rowId);
    }
    const auto& request = load->request;
    juce::String error;
    load->processor = createMidiInstrumentForRow(request, error);
    if (load->processor == nullptr)
    {
        juce::Logger::writeToLog("Live MIDI load failed instrument resolution. instrumentId=" + request.instrumentId
                                 + " instrumentName=" + request.instrumentName + " error=" + error);
        return false;
    }
    // Preparing the processor and giving it its timeline come before the install, so the slot does
    // not expose one that is half set up.
    engine.devices().prepareProcessorForDevice(*load->processor);
    // Loading a plug-in can take long, so the cancel is polled again. Giving up here drops the
    // clip's own processor; an instance just cached for the row stays in rowInstruments for the
    // next load.
    if (engine.terminating || isMidiLoadCancelled(given.clipIndex, given.loadRequestId))
    {
        midiLoadDebugLine("MidiLoad cancelled after prepare " + context);
        return false;
    }
    if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(load->processor.get()))
    {
        clip->setTimeline(request.startSeconds, request.lengthSeconds, request.inFileOffsetSeconds);
        clip->setStretch(1.0, true);
    }
    return installMidiClipLoad(load);
}

// Moves the processor out of the load and into the slot, so a second call with the same load
// returns false. A load refused before that move keeps its processor until its last holder lets
// go.
bool ClipSlots::installMidiClipLoad(const std::shared_ptr<PreparedMidiClipLoad>& load)
{
    if (load == nullptr || load->processor == nullptr)
        return false;
    const auto& request = load->request;
    const auto context = request.context();
    const auto refuse = [&] {
        midiLoadDebugLine("MidiLoad cancelled before install " + context);
        return false;
    };
    // Locked only for a load that carries a generation, and then held until the function returns.
    // A lifecycle change that needs this mutex therefore waits until the install is over.
    std::unique_lock<std::mutex> lifecycle(engine.lifecycleMutex, std::defer_lock);
    if (load->lifecycleGeneration != 0)
    {
        lifecycle.lock();
        // A load prepared under generation 3 is refused once the engine is at generation 4, even
        // if the engine is running again.
        if (! engine.initialised || engine.lifecycleGeneration != load->lifecycleGeneration)
            return refuse();
    }
    if (engine.terminating || request.clipIndex < 0 || request.clipIndex > ClipSlotTable::maximumClipIndex
        || isMidiLoadCancelled(request.clipIndex, request.loadRequestId))
        return refuse();

    std::unique_lock<std::recursive_mutex> lock(engine.engineMutex);
    // Asked again because waiting for engineMutex may have taken a while, and a cancel or shutdown
    // may have come in the meantime.
    if (engine.terminating || isMidiLoadCancelled(request.clipIndex, request.loadRequestId))
        return refuse();
    std::shared_ptr<juce::AudioProcessor> processor(std::move(load->processor));
    // The held lock itself is handed over, and the callback fills the fresh slot from the request
    // and the current slot. A result of 0 counts as installed.
    const int result = installClipProcessor(lock, request.clipIndex, request.rowId, std::move(processor),
                                            [&](ClipSlot& fresh, const ClipSlot& current) {
                                                fillMidiClipSlot(fresh, current, request);
                                            });
    return result == 0;
}

// Records the cancel first and looks at the slot second. A load still on its way is then stopped
// by one of the polls, and one already installed is recognised by its request id and unloaded.
// False means that the cancel was not accepted or that the unload failed.
bool ClipSlots::cancelMidiClipLoad(int clipIndex, std::int64_t loadRequestId)
{
    if (! midiLoadCancellations.cancel(clipIndex, loadRequestId))
        return false;
    midiLoadDebugLine("MidiLoad cancel requested clip=" + juce::String(clipIndex) + " request="
                      + juce::String(loadRequestId));
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const auto* slot = slots.activeSlot(clipIndex);
        // Cancelling request 7 while the slot already holds request 8 leaves clip 8 alone and
        // still reports success, since 7 has nothing left to unload.
        if (slot == nullptr || ! slot->isMidi || slot->loadRequestId != loadRequestId)
            return true;
    }
    return unloadClip(clipIndex);
}

// Changes the content of a loaded MIDI clip. A hosted plug-in keeps its processor and takes the
// new content as pending state; a built-in instrument gets a new processor that is swapped in. A
// clip cannot move between the two kinds here: if the slot's processor does not match the given
// instrument's kind, the call returns false and the stored content stays.
bool ClipSlots::updateMidiClipEvents(int clipIndex, const juce::String& instrumentId,
                                      const juce::String& instrumentName, const std::vector<MidiClipNote>& notes,
                                      const juce::NamedValueSet& params, double sourceTempoBpm)
{
    MidiClipLoadRequest request;
    request.clipIndex = clipIndex;
    request.instrumentId = instrumentId;
    request.instrumentName = instrumentName;
    request.notes = notes;
    request.params = params;
    request.sourceTempoBpm = tramelo::finiteClamp(sourceTempoBpm, 1.0, 400.0, 120.0);
    // Writes only the content. Placement, mix settings, row and loadRequestId stay, so a cancel
    // with the id of the original load still finds the clip after an edit.
    const auto storeContent = [&](ClipSlot& slot) {
        slot.instrumentId = request.instrumentId;
        slot.instrumentName = request.instrumentName;
        slot.notes = request.notes;
        slot.instrumentParams = request.params;
        slot.sourceTempoBpm = request.sourceTempoBpm;
    };

    juce::PluginDescription description;
    const bool knownInstrument
        = findPluginDescription(engine.pluginHost().knownPlugins().getTypes(), instrumentId.trim(), description)
          && description.isInstrument;
    // An identifier in external form takes this branch even when the plug-in is not in the known
    // list, so it is not tried as a built-in instrument.
    if (knownInstrument || isExternalPluginIdentifier(instrumentId))
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        auto* slot = slots.activeSlot(clipIndex);
        if (slot == nullptr || ! slot->isMidi)
            return false;
        // Holding the shared pointer keeps the processor alive for as long as hosted is used.
        const auto processor = slot->loadProcessor();
        auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get());
        if (hosted == nullptr || ! hosted->hostsPlugin(instrumentId))
            return false;
        storeContent(*slot);
        hosted->preparePendingState(request.notes, request.instrumentId, request.instrumentName, request.params,
                                    request.sourceTempoBpm);
        return true;
    }

    if (! canResolveBuiltInInstrument(instrumentId, instrumentName))
    {
        juce::Logger::writeToLog("Live MIDI update failed sampled instrument resolution. instrumentId=" + instrumentId
                                 + " instrumentName=" + instrumentName);
        return false;
    }

    // Needs engineMutex. It is asked before the replacement is built and again before the swap,
    // because the slot can change while the lock is free.
    const auto isBuiltInClip = [&](const ClipSlot* slot) {
        return slot != nullptr && slot->isMidi && slot->loadProcessor() != nullptr
            && dynamic_cast<ExternalMidiPluginClipProcessor*>(slot->loadProcessor().get()) == nullptr;
    };
    ClipSlot settings;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const auto* slot = slots.activeSlot(clipIndex);
        if (! isBuiltInClip(slot))
            return false;
        // A copy, so that the replacement can be built and prepared without engineMutex.
        settings = *slot;
    }
    auto replacement = createBuiltInMidiClipProcessor(request, engine.clipEngineLinks());
    auto* clip = dynamic_cast<TimelineClipProcessorBase*>(replacement.get());
    if (clip == nullptr)
        return false;
    // The replacement knows nothing of the old processor, so each slot setting has to be passed
    // on. One left out would fall back to the new processor's default whenever notes are edited.
    clip->setTimeline(settings.startSeconds, settings.lengthSeconds, settings.inFileOffsetSeconds);
    clip->setStretch(settings.tempoRatio, settings.preservePitch);
    clip->setPitchSemitones(settings.pitchSemitones);
    clip->setReversed(settings.reversed);
    clip->setMuted(settings.muted);
    clip->setGain(settings.gain);
    clip->setExtraGainLinear(settings.extraGainLinear);
    clip->setPan(settings.pan);
    clip->setFades(settings.fadeInSeconds, settings.fadeOutSeconds, settings.fadeCurve);
    engine.devices().prepareProcessorForDevice(*replacement);
    engine.schedules.sendPendingFlagsToClip(clipIndex, 1);

    std::unique_lock<std::recursive_mutex> lock(engine.engineMutex);
    // Looked up afresh, since the earlier pointer dates from before the lock was released. If the
    // clip is gone or now hosts a plug-in, the replacement is simply dropped.
    auto* slot = slots.activeSlot(clipIndex);
    if (! isBuiltInClip(slot))
        return false;
    std::shared_ptr<juce::AudioProcessor> next(std::move(replacement));
    storeContent(*slot);
    slot->hostedInstrumentState.reset();
    ScopedRoutedScheduleDeferral deferral(engine.schedules);
    // The routed entry holds a processor of its own, so it is removed before the swap and added
    // from the slot after it; otherwise it would go on naming the old one. The deferral spans both
    // changes and ends before the routed items are read.
    engine.schedules.removeRoutedScheduleEntry(slot->rowId, clipIndex);
    auto old = std::atomic_exchange(&slot->processor, next);
    engine.schedules.addRoutedScheduleEntry(*slot);
    deferral.end();
    const auto items = engine.schedules.getRoutedItems();
    const auto* item = items != nullptr ? items->find(clipIndex) : nullptr;
    // True only if the routed schedule now plays the new processor. The slot has its new content
    // and processor either way.
    const bool result = item != nullptr && item->processor == next;
    // Gives a thread waiting for engineMutex a chance to run before the clean-up. The table may
    // change in that gap, so slot and item must not be used below.
    lock.unlock();
    lock.lock();
    // Handed to the engine rather than released on the spot, as a block being rendered may still
    // be using the old processor.
    engine.retireProcessor(std::move(old));
    engine.collectRetiredObjects();
    return result;
}

// Restores an instrument's saved state into a loaded MIDI clip and keeps it in the slot. Blank
// text counts as an empty state, which is applied and stored too, while text that cannot be
// decoded changes nothing.
bool ClipSlots::setMidiClipPluginState(int clipIndex, const juce::String& stateBase64)
{
    juce::MemoryBlock state;
    if (const auto text = stateBase64.trim(); text.isNotEmpty() && ! decodeEffectStateText(text, state))
        return false;
    // Needs engineMutex. The first call finds out which plug-in to guard, and the second confirms
    // that the clip is still there once the guard is in place.
    const auto readSlot = [this, clipIndex](juce::String& pluginId, bool& hostsPlugin) {
        const auto* slot = slots.activeSlot(clipIndex);
        if (slot == nullptr || ! slot->isMidi || getClipProcessor(*slot) == nullptr)
            return false;
        pluginId = slot->instrumentId.trim();
        hostsPlugin = dynamic_cast<ExternalMidiPluginClipProcessor*>(getClipProcessor(*slot)) != nullptr;
        return true;
    };
    juce::String pluginId;
    bool hostsPlugin = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        if (! readSlot(pluginId, hostsPlugin))
            return false;
    }
    if (pluginId.isNotEmpty() && engine.pluginHost().isPluginQuarantined(pluginId))
        return false;
    // Taken before engineMutex, the same order that plug-in loads rely on to avoid a deadlock.
    // Being declared first, it is also released after the mutex. It stays empty for an instrument
    // that is not a hosted plug-in.
    std::optional<ScopedPluginLoadGuard> guard;
    if (pluginId.isNotEmpty() && hostsPlugin)
        guard.emplace(pluginId, "MIDI instrument plugin state restore");
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (! readSlot(pluginId, hostsPlugin))
        return false;
    auto* slot = slots.activeSlot(clipIndex);
    auto* processor = getClipProcessor(*slot);
    applyHostedInstrumentState(processor, state);
    slot->hostedInstrumentState = state;
    // A lane holding its value would otherwise leave the parameter where the
    // state put it, unlike an export, which applies the lanes after the state.
    if (state.getSize() > 0)
        engine.automationModel.reapplyMidiPluginLanesOf(processor);
    return true;
}

// The lastExport entry is set for whatever index is given; live is added only when the slot exists
// and its clip plays through a hosted plug-in.
juce::NamedValueSet ClipSlots::getWindowsHostedMidiDiagnostics(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    juce::NamedValueSet diagnostics;
    diagnostics.set("lastExport", lastExportInstrumentReports());
    // Checked before the slot is indexed, so an unknown clip index is not looked up.
    if (slots.contains(clipIndex))
        if (auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(getClipProcessor(slots[clipIndex])))
            diagnostics.set("live", instrumentRenderReportValue(*hosted));
    return diagnostics;
}

} // namespace tramelo_engine
