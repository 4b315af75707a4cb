#include "engine_plugin/engine/engine_live_midi.h"

#include "engine_plugin/engine/juce_engine.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/clips/timeline_midi_clip_processor.h"
#include "engine_plugin/effects/effect_parameter_access.h"

namespace tramelo_engine
{
namespace
{
// A note-off, or a note-on with velocity 0, is accepted by any instrument; a
// note-on needs an instrument that can play it (a sampled one builds what it
// plays into the event here, off the audio thread).
bool acceptsLiveNote(juce::AudioProcessor* target, LiveMidiInputEvent& event)
{
    if (! event.noteOn || event.velocity <= 0.0f)
        return true;
    if (dynamic_cast<ExternalMidiPluginClipProcessor*>(target) != nullptr)
        return true;
    if (auto* builtIn = dynamic_cast<TimelineMidiClipProcessor*>(target))
        return builtIn->buildSampledVoiceTrigger(event.pitch, event.velocity, event.trigger);
    return false;
}

// One preview note into a processor's own queue; false when it was not queued.
bool queuePreviewNote(juce::AudioProcessor* target, bool noteOn, int channel, int pitch, float velocity,
                      const SampledVoiceTrigger& trigger) noexcept
{
    channel = channel <= 0 ? 1 : std::min(channel, 16);
    pitch = juce::jlimit(0, 127, pitch);
    velocity = tramelo::finiteClamp(velocity, 0.0f, 1.0f, 0.0f);
    if (auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(target))
        return hosted->pushPreviewNote({ noteOn, channel, pitch, velocity });
    if (auto* builtIn = dynamic_cast<TimelineMidiClipProcessor*>(target))
        return builtIn->pushSampledVoiceEvent(noteOn, channel, pitch, velocity, trigger);
    return false;
}

// A preview note of the application; false when the processor cannot take it.
bool pushPreviewNoteEvent(juce::AudioProcessor* target, bool noteOn, int channel, int pitch, float velocity,
                          const SampledVoiceTrigger& trigger) noexcept
{
    // A hosted instrument's full queue drops a note-on, as a busy instrument
    // would; it never drops a release.
    return queuePreviewNote(target, noteOn, channel, pitch, velocity, trigger)
        || dynamic_cast<ExternalMidiPluginClipProcessor*>(target) != nullptr;
}
} // namespace

bool EngineLiveMidi::routeLiveMidiEvent(LiveMidiInputEvent& event)
{
    // Held until the note is prepared: a retired target may lose its last
    // other reference meanwhile.
    std::shared_ptr<juce::AudioProcessor> target;
    if (event.targetsRowVoice)
    {
        const auto voice = engine.liveRowVoice.load();
        if (voice == nullptr || voice->processor == nullptr)
            return false;
        event.clip = -1;
        target = voice->processor;
    }
    else
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        target = engine.schedules.routedMidiClipProcessor(event.clip);
        if (target == nullptr)
            return false;
    }
    event.target = target.get();
    // A sampled note's trigger points into its processor's content, which
    // outlives every queued note and voice of it.
    return acceptsLiveNote(event.target, event);
}

void EngineLiveMidi::handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
{
    handleDeviceMessage(source != nullptr ? source->getIdentifier() : juce::String(), message);
}

void EngineLiveMidi::handleDeviceMessage(const juce::String& device, const juce::MidiMessage& message)
{
    if (! message.isNoteOnOrOff())
        return;
    const int channel = juce::jlimit(1, 16, message.getChannel());
    const int pitch = juce::jlimit(0, 127, message.getNoteNumber());
    if (! liveMidi.passes(channel, pitch, message.isNoteOn()))
        return;
    liveMidi.noteDeviceKey(device, channel, pitch, message.isNoteOn());
    LiveMidiInputEvent event;
    // A reference, not the audio thread's read: render passes do not cover this thread.
    const auto voice = engine.liveRowVoice.load();
    if (voice != nullptr && voice->processor != nullptr)
    {
        event.targetsRowVoice = true;
    }
    else
    {
        event.clip = liveMidiTargetClipId.load();
        if (event.clip < 0)
            return;
    }
    event.noteOn = message.isNoteOn(); // a note-on of velocity 0 reads as a note-off
    event.channel = channel;
    event.pitch = pitch;
    event.velocity = juce::jlimit(0.0f, 1.0f, message.getFloatVelocity());
    event.transportSeconds = engine.getTransportSeconds();
    if (routeLiveMidiEvent(event))
        liveMidi.push(event);
    // Device input is recorded even when it cannot be played.
    liveMidi.record(event);
}

bool EngineLiveMidi::sendLiveMidiInputEvent(bool noteOn, int channel, int pitch, double velocity)
{
    LiveMidiInputEvent event;
    event.velocity = noteOn && velocity > 0.0 ? static_cast<float>(std::min(velocity, 1.0)) : 0.0f;
    // A note-on without velocity is a note-off, as it is from a device.
    event.noteOn = event.velocity > 0.0f;
    event.channel = channel <= 0 ? 1 : std::min(channel, 16);
    event.pitch = juce::jlimit(0, 127, pitch);
    event.transportSeconds = engine.getTransportSeconds();
    if (const auto voice = engine.liveRowVoice.load(); voice != nullptr)
        event.targetsRowVoice = true;
    else if (const int clip = liveMidiTargetClipId.load(); clip >= 0)
        event.clip = clip;
    else
        return false;
    if (! routeLiveMidiEvent(event) || ! liveMidi.push(event))
        return false;
    liveMidi.record(event);
    return true;
}

std::vector<LiveMidiInputEvent> EngineLiveMidi::consumeLiveMidiInputEvents()
{
    return liveMidi.consume();
}

void EngineLiveMidi::setMidiInputChannelFilter(int channel)
{
    liveMidi.setChannelFilter(channel);
}

int EngineLiveMidi::getMidiInputChannelFilter() const
{
    return liveMidi.getChannelFilter();
}

void EngineLiveMidi::refreshMidiInputDevices()
{
    const auto openWithManager = [this](const juce::String& id, juce::MidiInputCallback& callback) {
        return LiveMidiInput::openWithManager(engine.deviceManager, id, callback);
    };
    // Not a change of the audio device: answering one would prepare every
    // processor again while the device renders them.
    LiveMidiInput::DeviceChanges changes;
    engine.deviceRoutes.changeMidiInputs([&] {
        changes = liveMidi.refreshDevices(engine.deviceManager, *this, midiInputLister(),
                                          midiInputOpener != nullptr ? midiInputOpener
                                                                     : LiveMidiInput::InputOpener(openWithManager));
        return changes.switchedInputs;
    });
    // An unplugged keyboard sends no release: its keys still down are
    // released for it, so no note keeps sounding and a take gets their ends.
    for (const auto& device : changes.vanished)
        for (const auto& [channel, pitch] : liveMidi.takeDeviceKeys(device))
            handleDeviceMessage(device, juce::MidiMessage::noteOff(channel, pitch));
    if (! isTimerRunning())
        startTimer(1000);
}

void EngineLiveMidi::timerCallback()
{
    if (liveMidi.inputsOpened())
        refreshMidiInputDevices();
}

void EngineLiveMidi::setMidiInputLister(std::function<juce::Array<juce::MidiDeviceInfo>()> lister)
{
    midiInputLister = lister != nullptr ? std::move(lister) : &juce::MidiInput::getAvailableDevices;
}

void EngineLiveMidi::setMidiInputOpener(LiveMidiInput::InputOpener opener)
{
    midiInputOpener = std::move(opener);
}

void EngineLiveMidi::clearLiveMidiTarget()
{
    const int previous = liveMidiTargetClipId.exchange(-1);
    liveMidi.drain();
    engine.rest.forgetHeldNotes();
    liveMidi.clearRecord();
    if (previous >= 0)
        engine.schedules.sendPendingFlagsToClip(previous, 1);
}

bool EngineLiveMidi::setLiveMidiInputTargetClip(int clipIndex)
{
    if (clipIndex >= 0)
    {
        {
            const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
            if (engine.schedules.routedMidiClipProcessor(clipIndex) == nullptr)
                return false;
        }
        if (! liveMidi.inputsOpened())
            refreshMidiInputDevices();
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        engine.clearLiveRowVoice();
    }
    // Every negative index means no target: clearing none changes nothing.
    const int next = clipIndex < 0 ? -1 : clipIndex;
    if (next == liveMidiTargetClipId.load())
        return true;
    const int previous = liveMidiTargetClipId.exchange(next);
    liveMidi.drain();
    engine.rest.forgetHeldNotes();
    liveMidi.clearRecord();
    if (previous >= 0)
        engine.schedules.sendPendingFlagsToClip(previous, 1);
    return true;
}

namespace
{
MidiClipLoadRequest liveRowRequest(int rowId, const juce::String& id, const juce::String& name,
                                   const juce::NamedValueSet& params)
{
    MidiClipLoadRequest request;
    request.rowId = rowId;
    request.instrumentId = id;
    request.instrumentName = name;
    request.notes = {};
    request.params = params;
    request.sourceTempoBpm = 120.0;
    return request;
}

void resetLiveInstrumentPlacement(juce::AudioProcessor& processor)
{
    if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(&processor))
    {
        clip->setTimeline(0.0, 0.0, 0.0);
        clip->setStretch(1.0, true);
    }
}
} // namespace

bool EngineLiveMidi::armLiveMidiInstrumentRow(int rowId, const juce::String& instrumentId,
                                          const juce::String& instrumentName, const juce::NamedValueSet& params,
                                          const juce::String& pluginStateBase64)
{
    const auto id = instrumentId.trim();
    if (engine.terminating || rowId < 0 || id.isEmpty())
        return false;
    juce::MemoryBlock state;
    if (const auto text = pluginStateBase64.trim(); text.isNotEmpty() && ! decodeEffectStateText(text, state))
        return false;
    const auto name = instrumentName.trim().isNotEmpty() ? instrumentName.trim() : id;
    {
        std::unique_lock<std::recursive_mutex> lock(engine.engineMutex);
        const int index = engine.rowIndexForId(rowId);
        if (index < 0)
            return false;
        auto& row = engine.rows[static_cast<size_t>(index)];
        if (row.liveInstrument != nullptr && row.liveInstrumentId == id)
        {
            // The row voice plays preview notes only: empty content.
            if (auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(row.liveInstrument.get()))
                hosted->preparePendingState({}, id, name, params, 120.0);
            else
                setBuiltInMidiClipContent(*row.liveInstrument, liveRowRequest(rowId, id, name, params));
            resetLiveInstrumentPlacement(*row.liveInstrument);
            applyHostedInstrumentState(row.liveInstrument.get(), state);
            // The row's clips play the same instance: their lanes win over the state.
            if (state.getSize() > 0)
                engine.automationModel.reapplyMidiPluginLanesOf(row.liveInstrument.get());
            if (liveMidiTargetClipId.load() >= 0)
                clearLiveMidiTarget();
            const auto voice = engine.liveRowVoice.load();
            if (voice == nullptr || voice->rowId != rowId || voice->processor != row.liveInstrument)
                publishLiveRowVoice(rowId, row.liveInstrument);
            lock.unlock();
            if (! liveMidi.inputsOpened())
                refreshMidiInputDevices();
            return true;
        }
    }

    juce::String error;
    auto built = engine.clips.createMidiInstrumentForRow(liveRowRequest(rowId, id, name, params), error);
    if (built == nullptr)
    {
        engineDebugLog(("Live row instrument arm failed. instrumentId=" + id + " error=" + error).toRawUTF8());
        return false;
    }
    std::shared_ptr<juce::AudioProcessor> instrument(std::move(built));
    resetLiveInstrumentPlacement(*instrument);
    applyHostedInstrumentState(instrument.get(), state);
    engine.deviceRoutes.prepareProcessorForDevice(*instrument);
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const int index = engine.rowIndexForId(rowId);
        if (index < 0)
        {
            engine.retireProcessor(std::move(instrument));
            return false;
        }
        engine.clearLiveRowVoice();
        clearLiveMidiTarget();
        auto& row = engine.rows[static_cast<size_t>(index)];
        row.liveInstrument = instrument;
        row.liveInstrumentId = id;
        publishLiveRowVoice(rowId, instrument);
        if (state.getSize() > 0)
            engine.automationModel.reapplyMidiPluginLanesOf(instrument.get());
    }
    if (! liveMidi.inputsOpened())
        refreshMidiInputDevices();
    return true;
}

bool EngineLiveMidi::disarmLiveMidiInstrumentRow()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    engine.clearLiveRowVoice();
    return true;
}

void EngineLiveMidi::publishLiveRowVoice(int rowId, std::shared_ptr<juce::AudioProcessor> processor)
{
    auto snapshot = std::make_shared<LiveRowVoiceSnapshot>();
    snapshot->rowId = rowId;
    snapshot->processor = std::move(processor);
    engine.liveRowVoice.publish(std::move(snapshot), engine.retireEpoch);
    engine.startRetireTimer();
}

bool EngineLiveMidi::playPreviewMidiNote(int clipIndex, int pitch, double velocity, int durationMs)
{
    std::shared_ptr<juce::AudioProcessor> processor;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        processor = engine.schedules.routedMidiClipProcessor(clipIndex);
    }
    if (processor == nullptr)
        return false;
    const int key = juce::jlimit(0, 127, pitch);
    const auto level = tramelo::finiteClamp(static_cast<float>(velocity), 0.0f, 1.0f, 0.0f);
    SampledVoiceTrigger trigger;
    if (auto* builtIn = dynamic_cast<TimelineMidiClipProcessor*>(processor.get());
        builtIn != nullptr && ! builtIn->buildSampledVoiceTrigger(key, level, trigger))
        return false;
    if (! pushPreviewNoteEvent(processor.get(), false, 1, key, 0.0f, {})
        || ! pushPreviewNoteEvent(processor.get(), true, 1, key, level, trigger))
        return false;
    std::weak_ptr<juce::AudioProcessor> held = processor;
    const int delay = juce::jlimit(60, 4000, durationMs);
    // The graph stays awake until the release has run or was dropped.
    auto sounding = engine.rest.startPreview();
    previewReleaseScheduler(delay, [this, clipIndex, key, held, sounding]() mutable {
        const auto ended = std::move(sounding);
        const auto still = held.lock();
        if (still == nullptr)
            return;
        {
            const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
            const auto* slot = engine.clips.activeSlot(clipIndex);
            if (slot == nullptr || ! slot->isMidi || slot->loadProcessor() != still)
                return;
        }
        pushPreviewNoteEvent(still.get(), false, 1, key, 0.0f, {});
    });
    return true;
}

void EngineLiveMidi::setPreviewReleaseScheduler(std::function<void(int, std::function<void()>)> scheduler)
{
    previewReleaseScheduler = scheduler != nullptr ? std::move(scheduler) : [](int ms, std::function<void()> release) {
        juce::Timer::callAfterDelay(ms, std::move(release));
    };
}

void EngineLiveMidi::deliverLiveMidiEvents() noexcept
{
    const auto* voice = engine.liveRowVoice.read();
    const auto* items = engine.schedules.readItems();
    const auto drains = liveMidi.drainCount();
    // The event held back goes first, unless a drain discarded it with the queue.
    bool takeHeldBack = holdsBack && heldBackAtDrain == drains;
    holdsBack = false;
    LiveMidiInputEvent event;
    for (std::size_t i = 0; i < LiveMidiInput::queueCapacity; ++i)
    {
        if (takeHeldBack)
        {
            event = heldBack;
            takeHeldBack = false;
        }
        else if (! liveMidi.pop(event))
        {
            break;
        }
        // A target that is no longer the row voice or the clip's processor may be retired: drop the note.
        // So is a device note for a clip that stopped being the target after
        // the MIDI-input thread read it: that clip was silenced with the
        // change and the note's release goes to the new target.
        juce::AudioProcessor* current = nullptr;
        if (event.targetsRowVoice)
            current = voice != nullptr ? voice->processor.get() : nullptr;
        else if (event.clip != liveMidiTargetClipId.load(std::memory_order_acquire))
            current = nullptr;
        else if (const auto* item = items != nullptr ? items->find(event.clip) : nullptr)
            current = item->processor.get();
        if (current == nullptr || current != event.target)
            continue;
        const bool noteOn = event.noteOn && event.velocity > 0.0f;
        if (! queuePreviewNote(current, noteOn, event.channel, event.pitch, event.velocity, event.trigger))
        {
            // The instrument's queue is full (notes piled up while no block
            // ran) and refused a note-on: it and the rest wait for the next
            // block, so what follows it still comes after it.
            heldBack = event;
            holdsBack = true;
            heldBackAtDrain = drains;
            engine.rest.wake();
            return;
        }
        engine.rest.noteDelivered(noteOn, event.channel, event.pitch);
        engine.rest.wake();
    }
}

void EngineLiveMidi::closeMidiInputDevices()
{
    stopTimer();
    engine.deviceRoutes.changeMidiInputs([this] { return liveMidi.closeDevices(engine.deviceManager, *this); });
}

void EngineLiveMidi::forgetTargetClip(int clipIndex)
{
    if (liveMidiTargetClipId.load() != clipIndex)
        return;
    liveMidiTargetClipId = -1;
    liveMidi.drain();
    // The clip's held keys went with it; their releases reach no target.
    engine.rest.forgetHeldNotes();
    liveMidi.clearRecord();
}

void EngineLiveMidi::endSession()
{
    liveMidiTargetClipId = -1;
    liveMidi.drain();
    liveMidi.clearRecord();
}

} // namespace tramelo_engine
