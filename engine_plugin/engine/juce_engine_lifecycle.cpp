#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/engine/track_input_processor.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"
#include "engine_plugin/hosting/plugin_process_watch.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace tramelo_engine
{
namespace
{
void logLifecycleEvent(const juce::String& text)
{
    engineDebugLog(text.toRawUTF8());
}
} // namespace

JuceEngine& JuceEngine::getInstance()
{
    // Thread-safe one-time construction; never deleted, so the engine and its
    // graph outlive every caller.
    static JuceEngine* const instance = new JuceEngine();
    return *instance;
}

JuceEngine::JuceEngine()
    : processorPlayer(std::make_unique<juce::AudioProcessorPlayer>())
{
    loopRegions.publishFirst(std::make_shared<const LoopRegion>());
    rows.reserve(100);
}

JuceEngine::~JuceEngine()
{
    stopTimer();
}

void JuceEngine::quarantineCrashedPluginLoad()
{
    // From now on a crash inside a hosted instrument's process call leaves
    // the marker too.
    installPluginCrashHandler();
    for (const auto& pluginId : quarantinePendingLoad())
        logLifecycleEvent("Quarantined hosted plugin after crashed load attempt: " + pluginId);
}

juce::String JuceEngine::openOutputDevice()
{
    deviceManager.refreshDeviceTypes();
    // Asked for, the virtual device is the default, also where another type
    // was current before.
    if (VirtualAudioIODeviceType::isRequested()
        && deviceManager.getCurrentAudioDeviceType() != VirtualAudioIODeviceType::typeName)
        deviceManager.setCurrentAudioDeviceType(VirtualAudioIODeviceType::typeName, false);
    auto error = deviceManager.initialise(0, 2, nullptr, true, {}, nullptr);
    // JUCE answers no error when no device type lists a device at all.
    if (error.isEmpty() && deviceManager.getCurrentAudioDevice() == nullptr)
        error = "No audio output device available";
    if (error.isNotEmpty())
    {
        logLifecycleEvent("Audio device initialization failed: " + error);
        return error;
    }

    auto setup = deviceManager.getAudioDeviceSetup();
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = true;
    setup.inputChannels.clear();
    deviceRoutes.clearRequestedInputs();
    error = deviceManager.setAudioDeviceSetup(setup, true);
    if (error.isNotEmpty())
    {
        logLifecycleEvent("Playback-only device setup failed: " + error);
        deviceManager.closeAudioDevice();
        return error;
    }
    deviceRoutes.logDeviceState("initialise");
    return {};
}

// The graph hands a render sequence back to its own thread only when the
// audio thread swaps in a newer one, so the sequence the closed device last
// rendered would keep this session's processors alive into the next session,
// past JUCE's own shutdown when the plug-in goes. With the device closed and
// the player detached, this thread stands in for the audio thread for one
// empty block: the swap hands the old sequence back and the graph frees it
// here, on the message thread.
void JuceEngine::releaseLastRenderedSequence()
{
    jassert(juce::MessageManager::getInstance()->isThisTheMessageThread());
    juce::AudioBuffer<float> noAudio;
    juce::MidiBuffer noMidi;
    playbackGraph.processBlock(noAudio, noMidi);
}

void JuceEngine::initialiseEngine()
{
    const std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    logLifecycleEvent("Hello from JuceEngine::initialiseEngine()");
    if (initialised)
    {
        logLifecycleEvent(juce::CharPointer_UTF8("JuceEngine::initialiseEngine() already called \xe2\x80\x94 skipping."));
        return;
    }

    quarantineCrashedPluginLoad();
    deviceRoutes.startSession();

    if (! formatsRegistered)
    {
        audioFormatManager.registerBasicFormats();
        pluginFormatManager.addFormat(new juce::VST3PluginFormat());
        formatsRegistered = true;
    }

    if (deviceManager.getCurrentAudioDevice() == nullptr && openOutputDevice().isNotEmpty())
        return;

    {
        const juce::ScopedLock deviceLock(deviceManager.getAudioCallbackLock());
        const std::lock_guard<std::recursive_mutex> engineLock(engineMutex);

        deviceManager.removeChangeListener(this);
        deviceManager.addChangeListener(this);
        // Every change of the graph's shape wakes it, whoever made it.
        playbackGraph.removeChangeListener(this);
        playbackGraph.addChangeListener(this);

        auto* device = deviceManager.getCurrentAudioDevice();
        const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
        const double sampleRate = deviceRate > 1000.0 ? deviceRate : 44100.0;

        // The I/O nodes take their channel counts from the graph when added,
        // and the player lays the graph out only once the callback starts: an
        // unlaid graph (a fresh process) has no outputs, so the master's link
        // to the output node would be refused and the first start stay silent.
        if (device != nullptr)
        {
            const int block = device->getCurrentBufferSizeSamples();
            playbackGraph.setPlayConfigDetails(device->getActiveInputChannels().countNumberOfSetBits(),
                                               device->getActiveOutputChannels().countNumberOfSetBits(),
                                               sampleRate, block >= 1 ? block : 512);
        }
        // With a play head of its own the player substitutes none, and the
        // graph hands this one to every node: hosted plug-ins learn the song
        // position, tempo and metre instead of a bare sample count.
        playbackGraph.setPlayHead(&livePlayHead);
        processorPlayer->setProcessor(&playbackGraph);
        if (metronome == nullptr)
            metronome = std::make_unique<MetronomeAudioCallback>(*processorPlayer, *this);

        using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
        audioInputNode = playbackGraph.addNode(std::make_unique<IO>(IO::audioInputNode), {}, UpdateKind::sync);
        audioOutputNode = playbackGraph.addNode(std::make_unique<IO>(IO::audioOutputNode), {}, UpdateKind::sync);

        if (rows.empty())
            addRow("Track 1", 0, -1);
        ensureBusGraphInitialised(true);

        renderSampleRate.store(sampleRate);
        initialised = true;
        deviceRoutes.attachMetronomeCallback(metronome.get());
        deviceRoutes.openAudioCallbackWaits();
    }
    deviceRoutes.startAudioThreadRequests();
}

void JuceEngine::shutdownEngine()
{
    const std::lock_guard<std::mutex> lifecycle(lifecycleMutex);
    logLifecycleEvent("JuceEngine::shutdownEngine called");
    // Stops what plays as a pause does, also while the engine is not running:
    // notes queued meanwhile would otherwise sound at the next start, and a
    // transport left running would run on in the next session's first block,
    // before anyone pressed Play.
    pause();
    // A take still running when the engine goes is not kept, also one begun
    // while the engine was not initialised.
    recording.discardRecordingCapture();
    if (! initialised)
    {
        logLifecycleEvent(juce::CharPointer_UTF8("JuceEngine::shutdownEngine() skipped \xe2\x80\x94 engine not initialized yet."));
        return;
    }

    deviceRoutes.dropAudioThreadRequests();
    // A recording preparation may be polling the metronome on its worker.
    deviceRoutes.closeAudioCallbackWaits();
    if (metronome != nullptr)
    {
        deviceManager.removeAudioCallback(metronome.get());
        metronome.reset();
    }
    deviceRoutes.forgetMetronomeHolds();
    deviceManager.removeChangeListener(this);
    playbackGraph.removeChangeListener(this);
    liveNotes.closeMidiInputDevices();

    hosting.closeWindowsPluginEditors();

    {
        const juce::ScopedLock deviceLock(deviceManager.getAudioCallbackLock());
        const std::lock_guard<std::recursive_mutex> engineLock(engineMutex);
        processorPlayer->setProcessor(nullptr);
    }

    // No engine lock here, so a running device callback can finish.
    deviceManager.closeAudioDevice();

    const juce::ScopedLock deviceLock(deviceManager.getAudioCallbackLock());
    const std::lock_guard<std::recursive_mutex> engineLock(engineMutex);

    // Row inputs must not reach the schedules freed below, whoever still
    // holds them.
    for (auto& row : rows)
        if (row.inputProcessor != nullptr)
            row.inputProcessor->detach();
    playbackGraph.clear(UpdateKind::sync);
    rowOutputsSettled = false;
    playbackGraph.releaseResources();
    releaseLastRenderedSequence();
    audioInputNode = nullptr;
    audioOutputNode = nullptr;
    video.forget();

    liveRowVoice.clear();
    clips.rowHostedInstruments().clear();

    trackGroups.clear();
    rows.clear();
    rowIndexById.clear();

    publishMeterReadouts();
    // A clip latched or a level left standing here would show in the next
    // project's meters, which nothing there would clear.
    meter.reset();
    rowMetersEnabled.store(true, std::memory_order_relaxed);
    // The device is closed: the schedules go at once, published or retired.
    schedules.clear();
    batches.forgetLoadHold();
    monitor.forget();
    rest.setInputMonitored(false);

    nextRowId.exchange(1);

    clips.table().clear();
    // The device is closed: nothing can still read a retired object.
    retiredProcessors.clear();
    automationModel.published().clearRetired();
    loopRegions.clearRetired();
    clips.clearAssetCache();

    effects.forgetMasterChain();
    automationModel.resetAutomationState();
    masterInputNode = nullptr;
    masterGainNode = nullptr;
    masterPanNode = nullptr;
    masterInputProcessor = nullptr;
    masterGainProcessor = nullptr;
    masterPanProcessor = nullptr;
    // Back to the constructed mix, like the rows: the next session starts at unity.
    masterGain = 2.0f;
    masterPan = 0.5f;
    masterMuted = false;

    deviceRoutes.endSession();
    // Live notes of this session are neither played nor reported after a restart,
    // where the clip indices they name belong to other clips.
    liveNotes.endSession();

    busGraphInitialised = false;
    initialised = false;
    ++lifecycleGeneration;
    stopTimer();
}

void JuceEngine::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &playbackGraph)
    {
        // Never block the message thread on the engine: a busy engine is
        // woken with the tail it last measured (its own changes re-measure).
        std::unique_lock<std::recursive_mutex> lock(engineMutex, std::try_to_lock);
        if (lock.owns_lock())
            wakeGraph();
        else
            rest.wake();
        return;
    }
    if (source == &deviceManager && initialised)
        deviceRoutes.handleDeviceChange();
}

} // namespace tramelo_engine
