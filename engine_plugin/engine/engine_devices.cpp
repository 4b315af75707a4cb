#include "engine_plugin/engine/engine_devices.h"

#include "engine_plugin/engine/juce_engine.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/engine_debug_log.h"

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr int maxInputChannels = 32;

void log(const juce::String& text)
{
    engineDebugLog(text.toRawUTF8());
}

// Carries a route resync to the message thread; the engine is never
// destroyed, so the message may outlive any caller.
class RouteResyncMessage : public juce::CallbackMessage
{
public:
    explicit RouteResyncMessage(juce::String resyncReason) : reason(std::move(resyncReason)) {}
    void messageCallback() override { JuceEngine::getInstance().devices().handleRouteResync(reason); }

private:
    const juce::String reason;
};

int activeCount(const juce::BigInteger& channels)
{
    return channels.countNumberOfSetBits();
}

juce::AudioIODeviceType* typeListing(juce::AudioDeviceManager& manager, const juce::String& name, bool asInput)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        if (type->getDeviceNames(asInput).contains(name))
            return type;
    }
    return nullptr;
}

// The type's default output when `name` is not one of its outputs (none
// asked for, unplugged for good, or of the type used before a switch).
juce::String listedOutputOrDefault(juce::AudioIODeviceType* type, const juce::String& name)
{
    if (type == nullptr)
        return name;
    type->scanForDevices();
    const auto outputs = type->getDeviceNames(false);
    if (outputs.isEmpty() || (name.isNotEmpty() && outputs.contains(name)))
        return name;
    return outputs[juce::jlimit(0, outputs.size() - 1, type->getDefaultDeviceIndex(false))];
}
} // namespace

bool EngineDevices::hasActiveOutput()
{
    // A backend may close its device itself (a JACK server that shuts down):
    // the manager keeps it, with its channels, but it renders nothing.
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && activeCount(device->getActiveOutputChannels()) >= 1;
}

bool EngineDevices::deviceRouteSatisfied(int wantedInputs)
{
    if (! hasActiveOutput())
        return false;
    if (wantedInputs < 1)
        return true;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const int active = activeCount(device->getActiveInputChannels());
    int available = device->getInputChannelNames().size();
    if (available == 0)
        available = active;
    const int need = juce::jlimit(1, maxInputChannels, juce::jmin(juce::jmax(available, 1), wantedInputs));
    return active >= need;
}

void EngineDevices::refreshRenderSampleRateFromDevice()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    if (rate > 1000.0)
        engine.renderSampleRate.store(rate, std::memory_order_relaxed);
}

EngineDevices::ReopenResult EngineDevices::reopenDevice(const juce::AudioDeviceManager::AudioDeviceSetup& setup, bool treatAsChosenDevice)
{
    ReopenResult result;
    ScopedMetronomeReattach<EngineDevices> reattach(*this);
    detachMetronome(reattach);
    // The manager forgets the device names when a device fails to open, and
    // a setup without names opens nothing and answers no error: the route's
    // last output is asked for again, so a later try can open it, or the
    // type's default output once the type no longer lists it.
    auto wanted = setup;
    noteRouteOutput();
    if (wanted.outputDeviceName.isEmpty())
        wanted.outputDeviceName
            = listedOutputOrDefault(engine.deviceManager.getCurrentDeviceTypeObject(), routeOutputDeviceName);
    // The manager answers an unchanged setup without touching its device, so
    // a device its backend closed is dropped first and opened anew.
    if (auto* device = engine.deviceManager.getCurrentAudioDevice(); device != nullptr && ! device->isOpen())
        engine.deviceManager.closeAudioDevice();
    // The manager notifies only when the setup differs; counting a
    // notification that never comes would swallow the next real one.
    if (wanted != engine.deviceManager.getAudioDeviceSetup() || engine.deviceManager.getCurrentAudioDevice() == nullptr)
    {
        suppressedDeviceChanges.fetch_add(1);
        result.suppressed = true;
    }
    result.error = engine.deviceManager.setAudioDeviceSetup(wanted, treatAsChosenDevice);
    noteRouteOutput();
    return result;
}

void EngineDevices::noteRouteOutput()
{
    // A failed open empties the manager's names: any name there is the route's.
    if (const auto name = engine.deviceManager.getAudioDeviceSetup().outputDeviceName; name.isNotEmpty())
        routeOutputDeviceName = name;
}

void EngineDevices::detachMetronome(ScopedMetronomeReattach<EngineDevices>& reattach)
{
    if (engine.metronome == nullptr)
        return;
    if (reopenDetaches++ == 0)
        engine.deviceManager.removeAudioCallback(engine.metronome.get());
    reattach.arm();
}

bool EngineDevices::endReopenDetach()
{
    if (reopenDetaches <= 0 || --reopenDetaches > 0)
        return false;
    return attachMetronomeCallback(engine.metronome.get());
}

juce::AudioIODevice* EngineDevices::deviceOfAttachedMetronome()
{
    return reopenDetaches == 0 ? engine.deviceManager.getCurrentAudioDevice() : nullptr;
}

bool EngineDevices::holdMetronomeRender()
{
    auto* metronome = engine.metronome.get();
    if (metronome == nullptr)
        return false;
    if (renderHolds++ > 0)
        return true;
    metronome->holdRender();
    // No block renders now: the stop a detach would make, on this thread.
    if (deviceOfAttachedMetronome() != nullptr)
        metronome->audioDeviceStopped();
    return true;
}

bool EngineDevices::releaseMetronomeRender()
{
    if (renderHolds <= 0 || --renderHolds > 0)
        return false;
    auto* metronome = engine.metronome.get();
    // A closing engine keeps it silent until the shutdown takes it off.
    if (metronome == nullptr || engine.terminating)
        return false;
    // Started while still held, so no block renders into a half-prepared graph.
    if (auto* device = deviceOfAttachedMetronome())
        metronome->startOn(*device);
    metronome->releaseRender();
    return reopenDetaches == 0;
}

void EngineDevices::finishFailedReopen(const ReopenResult& result)
{
    if (! result.suppressed)
        return;
    auto current = suppressedDeviceChanges.load();
    while (current > 0 && ! suppressedDeviceChanges.compare_exchange_weak(current, current - 1))
    {
    }
}

void EngineDevices::reopenRouteBefore(const juce::AudioDeviceManager::AudioDeviceSetup& before, bool playedBefore)
{
    // The manager drops its device when a setup fails to open: the route that
    // played before opens again, so a refused change never silences playback.
    if (! playedBefore || hasActiveOutput())
        return;
    const auto result = reopenDevice(before, false);
    if (result.error.isNotEmpty())
        finishFailedReopen(result);
}

bool EngineDevices::applyDeviceSetup(int inputChannels, bool allowReopen, const juce::String& reason, double sampleRate,
                                  int blockSize)
{
    int wanted = std::max(inputChannels, 0);
    const int previous = requestedInputChannels;

    double rate = sampleRate > 1000.0 ? sampleRate : configuredSampleRate;
    if (rate > 1000.0)
        rate = tramelo::finiteClamp(rate, 8000.0, 192000.0, 192000.0);
    int block = blockSize >= 1 ? blockSize : configuredBlockSize;
    if (block >= 1)
        block = juce::jlimit(16, 8192, block);

    const auto saved = engine.deviceManager.getAudioDeviceSetup();
    const bool playedBefore = hasActiveOutput();
    auto setup = saved;
    if (rate > 1000.0)
        setup.sampleRate = rate;
    if (block >= 1)
        setup.bufferSize = block;

    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (setup.outputDeviceName.isEmpty() && device != nullptr)
        setup.outputDeviceName = device->getName();
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();

    if (wanted == 0)
    {
        if (selectedInputDeviceName.isNotEmpty())
            setup.inputDeviceName = selectedInputDeviceName;
    }
    else
    {
        if (selectedInputDeviceName.isNotEmpty())
            setup.inputDeviceName = selectedInputDeviceName;
        else if (setup.inputDeviceName.isEmpty())
        {
            auto* type = engine.deviceManager.getCurrentDeviceTypeObject();
            if (type != nullptr)
                type->scanForDevices();
            const auto names = type != nullptr ? type->getDeviceNames(true) : juce::StringArray();
            if (names.isEmpty())
                return false;
            setup.inputDeviceName = names[juce::jlimit(0, names.size() - 1, type->getDefaultDeviceIndex(true))];
        }
        wanted = std::min(wanted, maxInputChannels);
        setup.inputChannels.setRange(0, wanted, true);
    }
    requestedInputChannels = wanted;

    // What the open device would end up with: a rate or block size it does not
    // offer, or input channels it does not have, would reopen it for nothing.
    const bool sameDevice = device != nullptr && setup.outputDeviceName == saved.outputDeviceName
                         && setup.inputDeviceName == saved.inputDeviceName;
    auto effectiveInputs = setup.inputChannels;
    double effectiveRate = rate;
    int effectiveBlock = block;
    if (sameDevice)
    {
        const int available = device->getInputChannelNames().size();
        if (available > 0 && wanted > available)
        {
            effectiveInputs.clear();
            effectiveInputs.setRange(0, available, true);
        }
        if (rate > 1000.0 && ! device->getAvailableSampleRates().contains(rate))
            effectiveRate = saved.sampleRate;
        if (block >= 1 && ! device->getAvailableBufferSizes().contains(block))
            effectiveBlock = saved.bufferSize;
    }

    const bool inputsSame = setup.inputDeviceName == saved.inputDeviceName && effectiveInputs == saved.inputChannels
                         && setup.useDefaultInputChannels == saved.useDefaultInputChannels;
    const bool outputsSame = setup.outputDeviceName == saved.outputDeviceName
                          && setup.outputChannels == saved.outputChannels
                          && setup.useDefaultOutputChannels == saved.useDefaultOutputChannels;
    const bool rateChanged = rate > 1000.0 && std::abs(saved.sampleRate - effectiveRate) >= 1.0;
    const bool blockChanged = block >= 1 && effectiveBlock != saved.bufferSize;

    if (inputsSame && outputsSame && ! rateChanged && ! blockChanged && deviceRouteSatisfied(wanted))
    {
        refreshRenderSampleRateFromDevice();
        return true;
    }

    // A prepared recording that still matches is never disturbed for an
    // output-only difference.
    if (! allowReopen && inputsSame && setup.outputDeviceName == saved.outputDeviceName && ! rateChanged
        && ! blockChanged)
        return true;

    ReopenResult result;
    if (allowReopen)
        result = reopenDevice(setup, true);
    else
    {
        result.error = engine.deviceManager.setAudioDeviceSetup(setup, false);
        if (result.error.isNotEmpty())
            result.error = engine.deviceManager.setAudioDeviceSetup(setup, true);
    }

    if (result.error.isNotEmpty())
    {
        finishFailedReopen(result);
        reopenRouteBefore(saved, playedBefore);
        log("setAudioDeviceSetup failed [" + reason + "]: " + result.error);
        logDeviceState(reason + "-error");
        requestedInputChannels = previous;
        return false;
    }
    if (deviceRouteSatisfied(wanted))
    {
        refreshRenderSampleRateFromDevice();
        engine.resetMasterWaveformWindow();
        logDeviceState(reason);
        return true;
    }
    log("setAudioDeviceSetup route mismatch [" + reason + "]");
    logDeviceState(reason + "-post-verify-mismatch");
    requestedInputChannels = previous;
    return false;
}

bool EngineDevices::configureAudioDevice(double sampleRate, int bufferSize, int desiredInputChannels,
                                      const juce::String& reason)
{
    if (engine.recording.isRecording())
    {
        log("configureAudioDevice blocked while recording [" + reason + "]");
        return false;
    }
    const double oldRate = configuredSampleRate;
    const int oldBlock = configuredBlockSize;
    if (sampleRate > 1000.0)
        configuredSampleRate = tramelo::finiteClamp(sampleRate, 8000.0, 192000.0, 192000.0);
    if (bufferSize > 0)
        configuredBlockSize = juce::jlimit(16, 8192, bufferSize);
    const int inputs = desiredInputChannels < 0 ? requestedInputChannels : desiredInputChannels;
    if (applyDeviceSetup(inputs, true, reason, configuredSampleRate, configuredBlockSize))
        return true;
    configuredSampleRate = oldRate;
    configuredBlockSize = oldBlock;
    return false;
}

bool EngineDevices::selectDevice(const juce::String& name, bool asInput)
{
    const juce::String what = asInput ? "selectInputDevice" : "selectOutputDevice";
    const auto listed = asInput ? getInputDevices() : getOutputDevices();
    if (name.isNotEmpty() && ! listed.contains(name))
    {
        log(what + (asInput ? " ignored non-input device: " : " ignored non-output device: ") + name);
        return false;
    }

    const auto oldSelection = selectedInputDeviceName;
    if (asInput)
        selectedInputDeviceName = name;

    // Taken before a type switch closes the device that played.
    const auto before = engine.deviceManager.getAudioDeviceSetup();
    const auto typeBefore = engine.deviceManager.getCurrentAudioDeviceType();
    const bool playedBefore = hasActiveOutput();

    ReopenResult result;
    // A device of another type (a JACK client while ALSA is open) needs that
    // type first; the manager reopens its default device on the switch.
    auto* type = name.isNotEmpty() ? typeListing(engine.deviceManager, name, asInput) : nullptr;
    if (type != nullptr && type->getTypeName() != typeBefore)
        switchDeviceType(type->getTypeName());

    auto setup = engine.deviceManager.getAudioDeviceSetup();
    if (asInput)
        setup.inputDeviceName = name;
    else
    {
        // No name means the current type's default output, never "no output".
        auto* current = engine.deviceManager.getCurrentDeviceTypeObject();
        const auto outputName = name.isNotEmpty() ? name : listedOutputOrDefault(current, name);
        setup.outputDeviceName = outputName;
        // A type with combined devices opens input and output as one.
        if (current != nullptr && ! current->hasSeparateInputsAndOutputs() && setup.inputDeviceName.isNotEmpty())
            setup.inputDeviceName = outputName;
    }
    result = reopenDevice(setup, true);
    if (result.error.isEmpty())
    {
        refreshRenderSampleRateFromDevice();
        // The manager also answers success when it opened nothing (a type
        // switch that left it without a device), so a route that ended
        // without an output counts as a failure too.
        if (applyDeviceSetup(requestedInputChannels, true, what, 0.0, 0))
            return true;
        if (hasActiveOutput())
            return false;
    }
    else
        finishFailedReopen(result);

    // The manager keeps each type's last working setup, so switching back
    // reopens the route that played.
    if (typeBefore.isNotEmpty() && engine.deviceManager.getCurrentAudioDeviceType() != typeBefore)
        switchDeviceType(typeBefore);
    reopenRouteBefore(before, playedBefore);
    if (asInput)
        selectedInputDeviceName = oldSelection;
    if (result.error.isNotEmpty())
        log(what + " failed: " + result.error);
    return false;
}

void EngineDevices::switchDeviceType(const juce::String& typeName)
{
    ScopedMetronomeReattach<EngineDevices> reattach(*this);
    detachMetronome(reattach);
    suppressedDeviceChanges.fetch_add(1);
    engine.deviceManager.setCurrentAudioDeviceType(typeName, true);
}

bool EngineDevices::selectInputDevice(const juce::String& name)
{
    return selectDevice(name, true);
}

bool EngineDevices::selectOutputDevice(const juce::String& name)
{
    return selectDevice(name, false);
}

void EngineDevices::refreshAudioRoute(const juce::String& reason)
{
    applyDeviceSetup(requestedInputChannels, true, reason, 0.0, 0);
}

bool EngineDevices::prepareRecordingInputs(int desiredInputChannels, const juce::String& reason)
{
    // A prepared session that still matches the device is never reopened.
    const bool allowReopen = ! engine.recording.hasRetainedRecordingInput();
    return applyDeviceSetup(std::max(desiredInputChannels, 0), allowReopen, reason, 0.0, 0);
}

void EngineDevices::ensurePlaybackGraphWired()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (engine.audioOutputNode != nullptr)
        engine.verifyBusWiring();
}

bool EngineDevices::preparePlaybackGraph(const juce::String& reason)
{
    ensurePlaybackGraphWired();
    if (hasActiveOutput())
        return true;
    log("preparePlaybackGraph failed [" + reason + "]");
    return false;
}

bool EngineDevices::preparePlaybackRoute(const juce::String& reason)
{
    ensurePlaybackGraphWired();
    if (hasActiveOutput())
        return true;

    auto setup = engine.deviceManager.getAudioDeviceSetup();
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.useDefaultOutputChannels = true;
    const auto result = reopenDevice(setup, true);
    if (result.error.isNotEmpty())
    {
        finishFailedReopen(result);
        log("preparePlaybackRoute failed [" + reason + "]: " + result.error);
        return false;
    }
    // The manager also answers no error when it found no channel to open.
    if (! hasActiveOutput())
    {
        log("preparePlaybackRoute failed [" + reason + "]: no active output channel");
        return false;
    }
    refreshRenderSampleRateFromDevice();
    engine.resetMasterWaveformWindow();
    logDeviceState(reason);
    return true;
}

const juce::OwnedArray<juce::AudioIODeviceType>& EngineDevices::currentDeviceTypes()
{
    engine.deviceManager.refreshDeviceTypes();
    return engine.deviceManager.getAvailableDeviceTypes();
}

juce::StringArray EngineDevices::collectDeviceNames(bool wantInputs)
{
    juce::StringArray names;
    for (auto* type : currentDeviceTypes())
    {
        type->scanForDevices();
        names.addArray(type->getDeviceNames(wantInputs));
    }
    names.removeDuplicates(true);
    names.removeEmptyStrings(true);
    return names;
}

juce::StringArray EngineDevices::getInputDevices()
{
    return collectDeviceNames(true);
}

juce::StringArray EngineDevices::getOutputDevices()
{
    return collectDeviceNames(false);
}

juce::Array<juce::var> EngineDevices::getInputDeviceInfos()
{
    juce::Array<juce::var> infos;
    juce::StringArray seen;
    const auto currentName = getCurrentDeviceName();
    for (auto* type : currentDeviceTypes())
    {
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames(true))
        {
            if (seen.contains(name))
                continue;
            seen.add(name);
            const std::unique_ptr<juce::AudioIODevice> device(type->createDevice({}, name));
            if (device == nullptr)
                continue;
            const auto channelNames = device->getInputChannelNames();
            juce::Array<juce::var> channelList;
            for (const auto& channel : channelNames)
                channelList.add(channel);
            auto* info = new juce::DynamicObject();
            // The type name keeps one device apart from a same-named one of
            // another type; nothing finer (bus, Bluetooth) is known on Linux.
            info->setProperty("uid", type->getTypeName() + ":" + name);
            info->setProperty("name", name);
            info->setProperty("channelCount", channelNames.size());
            info->setProperty("channelNames", channelList);
            info->setProperty("isDefault", name == currentName);
            info->setProperty("transport", "unknown");
            info->setProperty("isBluetoothInput", false);
            info->setProperty("isBuiltIn", false);
            infos.add(juce::var(info));
        }
    }
    return infos;
}

juce::String EngineDevices::getCurrentDeviceName()
{
    const auto setup = engine.deviceManager.getAudioDeviceSetup();
    if (setup.inputDeviceName.isNotEmpty())
        return setup.inputDeviceName;
    if (selectedInputDeviceName.isNotEmpty())
        return selectedInputDeviceName;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() : juce::String();
}

juce::String EngineDevices::getCurrentOutputDeviceName()
{
    const auto setup = engine.deviceManager.getAudioDeviceSetup();
    if (setup.outputDeviceName.isNotEmpty())
        return setup.outputDeviceName;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() : juce::String();
}

int EngineDevices::getNumInputChannels()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return 0;
    const int named = device->getInputChannelNames().size();
    return named > 0 ? named : activeCount(device->getActiveInputChannels());
}

double EngineDevices::getHostSampleRate()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const double deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    if (deviceRate > 1000.0)
        return deviceRate;
    const double rendered = engine.renderSampleRate.load(std::memory_order_relaxed);
    return rendered > 1000.0 ? rendered : 44100.0;
}

double EngineDevices::getEstimatedRecordingLatencyMs()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    if (! (rate > 0.0))
        return 0.0;
    return (device->getInputLatencyInSamples() + device->getOutputLatencyInSamples()) * 1000.0 / rate;
}

bool EngineDevices::waitForAudioCallback(int timeoutMs)
{
    audioCallbackWaitsRunning.fetch_add(1);
    const auto leave = [this] {
        audioCallbackWaitsRunning.fetch_sub(1);
        audioCallbackWaitsRunning.notify_all();
    };
    // Stable while the gate is open: only the lifecycle replaces it, after
    // closing the gate and waiting out this wait.
    auto* metronome = audioCallbackWaitsOpen.load() ? engine.metronome.get() : nullptr;
    if (metronome == nullptr)
    {
        leave();
        return false;
    }
    metronome->startWatching();
    const double start = juce::Time::getMillisecondCounterHiRes();
    const double limit = start + std::max(timeoutMs, 0);
    bool seen = false;
    while (audioCallbackWaitsOpen.load())
    {
        if (metronome->isReady() && metronome->hasBeenSeen())
        {
            seen = true;
            break;
        }
        const double remaining = limit - juce::Time::getMillisecondCounterHiRes();
        if (remaining < 1.0)
            break;
        // Polled, so the device callback signals nothing and never takes a lock.
        juce::Thread::sleep(1);
    }
    metronome->stopWatching();
    leave();
    return seen;
}

void EngineDevices::openAudioCallbackWaits() noexcept
{
    audioCallbackWaitsOpen.store(true);
}

void EngineDevices::closeAudioCallbackWaits() noexcept
{
    audioCallbackWaitsOpen.store(false);
    for (int running = audioCallbackWaitsRunning.load(); running != 0; running = audioCallbackWaitsRunning.load())
        audioCallbackWaitsRunning.wait(running);
}

void EngineDevices::changeMidiInputs(const std::function<bool()>& change)
{
    engine.deviceManager.dispatchPendingMessages();
    // A look that switched no input announced nothing: what is pending then
    // (a device stopping, from its own thread) is the device's.
    if (! change())
        return;
    const juce::ScopedValueSetter<bool> taking(takingMidiInputAnnouncements, true);
    engine.deviceManager.dispatchPendingMessages();
}

void EngineDevices::handleDeviceChange()
{
    // The manager may have opened another device on its own (one unplugged).
    noteRouteOutput();
    if (takingMidiInputAnnouncements)
        return;
    // The manager folds notifications that arrive before the message loop
    // runs into one, so one delivery answers every engine change counted.
    if (suppressedDeviceChanges.exchange(0) > 0)
        return;

    engine.recording.invalidateBrokenRecordingSession();
    refreshRenderSampleRateFromDevice();
    prepareAllProcessorsForDevice();

    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        const int available = device->getInputChannelNames().size();
        const int expected = available > 0 ? std::min(requestedInputChannels, available) : requestedInputChannels;
        if (activeCount(device->getActiveInputChannels()) != expected)
        {
            scheduleRouteResync("device-change-resync");
            return;
        }
    }
    logDeviceState("device-change");
    engine.resetMasterWaveformWindow();
}

void EngineDevices::scheduleRouteResync(const juce::String& reason)
{
    if (! engine.initialised)
        return;
    std::int32_t idle = 0;
    if (! routeResyncPending.compare_exchange_strong(idle, 1))
        return;
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        routeResyncPending.store(0);
        return;
    }
    (new RouteResyncMessage(reason))->post();
}

void EngineDevices::handleRouteResync(const juce::String& reason)
{
    if (engine.initialised)
    {
        applyDeviceSetup(requestedInputChannels, true, reason, 0.0, 0);
        restartCallbackOnNewShape();
        routeResyncHandledCount.fetch_add(1);
    }
    routeResyncPending.store(0);
}

void EngineDevices::restartCallbackOnNewShape()
{
    // A device may change its block size without a restart (a JACK server
    // asked for another buffer size). The callback renders only blocks of the
    // shape it saw at the start, so it starts again on the device's new one.
    // A held callback stays stopped (its recorded shape reads as none): the
    // hold's end starts it on the device's shape of then.
    if (renderHolds > 0)
        return;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    auto* metronome = engine.metronome.get();
    if (device == nullptr || metronome == nullptr || ! device->isOpen() || metronome->startedWithShapeOf(*device))
        return;
    ScopedMetronomeReattach<EngineDevices> reattach(*this);
    detachMetronome(reattach);
}

void EngineDevices::requestRouteResyncFromAudioThread() noexcept
{
    audioThreadResyncRequested.store(true, std::memory_order_relaxed);
    if (auto* wake = audioThreadRequestWakeForCallback.load(std::memory_order_acquire))
        wake->signal();
}

void EngineDevices::pollAudioThreadRequests()
{
    if (audioThreadResyncRequested.exchange(false))
        scheduleRouteResync("unexpected-callback-shape");
    if (engine.rest.takeTailMeasureRequest())
        engine.measureLongestTail();
    if (engine.rest.takeLatencyUpdateRequest())
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        engine.graphBatches().requestGraphRebuild();
    }
}

void EngineDevices::prepareAllProcessorsForDevice()
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    for (auto& [index, slot] : engine.clips.table().all())
        if (auto processor = slot.loadProcessor())
            prepareProcessorForDevice(*processor);
    for (auto& row : engine.rows)
        if (auto instrument = std::atomic_load(&row.liveInstrument))
            prepareProcessorForDevice(*instrument);
}

void EngineDevices::logDeviceState(const juce::String& reason)
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        log("AudioDevice[" + reason + "]: none");
        return;
    }
    const double deviceRate = device->getCurrentSampleRate();
    const double rate = deviceRate > 1000.0 ? deviceRate : engine.renderSampleRate.load(std::memory_order_relaxed);
    const int reportedBlock = device->getCurrentBufferSizeSamples();
    const int block = reportedBlock >= 1 ? reportedBlock : 512;
    log("AudioDevice[" + reason + "]: " + device->getName() + " sr=" + juce::String(rate, 2)
        + " bs=" + juce::String(block) + " inActive=" + juce::String(activeCount(device->getActiveInputChannels()))
        + " outActive=" + juce::String(activeCount(device->getActiveOutputChannels()))
        + " inTotal=" + juce::String(device->getInputChannelNames().size())
        + " outTotal=" + juce::String(device->getOutputChannelNames().size()));
}

MetronomeAudioCallback* EngineDevices::getMetronome() noexcept
{
    return engine.metronome.get();
}

double EngineDevices::currentSampleRateOr(double fallback)
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const double rate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    return rate > 1000.0 ? rate : fallback;
}

void EngineDevices::prepareProcessorForDevice(juce::AudioProcessor& processor)
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const double rate = currentSampleRateOr(engine.renderSampleRate);
    const int reported = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    const int block = reported >= 1 ? reported : 512;
    processor.setPlayConfigDetails(0, 2, rate, block);
    processor.prepareToPlay(rate, block);
}

void EngineDevices::startAudioThreadRequests()
{
    if (audioThreadRequestWake == nullptr)
    {
        audioThreadRequestWake = std::make_unique<MessageThreadWake>([this] { pollAudioThreadRequests(); });
        audioThreadRequestWakeForCallback.store(audioThreadRequestWake.get(), std::memory_order_release);
        engine.rest.setMeasureWake(audioThreadRequestWake.get());
    }
    // A request raised before the wake existed, or while the engine was down.
    audioThreadRequestWake->signal();
}

bool EngineDevices::attachMetronomeCallback(juce::AudioIODeviceCallback* callback)
{
    if (callback == nullptr || engine.terminating)
        return false;
    engine.deviceManager.addAudioCallback(callback);
    if (engine.terminating)
    {
        engine.deviceManager.removeAudioCallback(callback);
        return false;
    }
    return true;
}

} // namespace tramelo_engine
