#pragma once

#include "engine_plugin/engine/message_thread_wake.h"
#include "engine_plugin/engine/scoped_metronome_reattach.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo_engine
{

class JuceEngine;
class MetronomeAudioCallback;

// The audio device and its routes: which devices are open, the inputs a
// recording asked for, the configured rate and block size, and the route
// resyncs after device changes. Every change goes through applyDeviceSetup.
//
// Message thread, except requestRouteResyncFromAudioThread (the device
// callback: raises a flag and wakes the message thread, never posts) and the
// readers of the open device. The device manager itself stays the engine's.
class EngineDevices
{
public:
    explicit EngineDevices(JuceEngine& owner) noexcept : engine(owner) {}
    EngineDevices(const EngineDevices&) = delete;
    EngineDevices& operator=(const EngineDevices&) = delete;

    bool applyDeviceSetup(int inputChannels, bool allowReopen, const juce::String& reason, double sampleRate,
                          int blockSize);
    bool configureAudioDevice(double sampleRate, int bufferSize, int desiredInputChannels, const juce::String& reason);
    bool selectInputDevice(const juce::String& name);
    bool selectOutputDevice(const juce::String& name);
    void refreshAudioRoute(const juce::String& reason);
    bool prepareRecordingInputs(int desiredInputChannels, const juce::String& reason);
    bool preparePlaybackGraph(const juce::String& reason);
    bool preparePlaybackRoute(const juce::String& reason);
    juce::StringArray getInputDevices();
    juce::StringArray getOutputDevices();
    juce::Array<juce::var> getInputDeviceInfos();
    juce::String getCurrentDeviceName();
    juce::String getCurrentOutputDeviceName();
    int getNumInputChannels();
    double getHostSampleRate();
    double getEstimatedRecordingLatencyMs();
    // Off the message thread (the recording worker). Answers false at once
    // while the engine is not running or once its shutdown begins.
    bool waitForAudioCallback(int timeoutMs);
    // Message thread, under the lifecycle lock: the engine's metronome exists
    // between the two. Closing ends the running waits and returns once none
    // reads the metronome any more (at most one poll).
    void openAudioCallbackWaits() noexcept;
    void closeAudioCallbackWaits() noexcept;
    void scheduleRouteResync(const juce::String& reason);
    // Message-thread entry points of the posted resync and the request poller.
    void handleRouteResync(const juce::String& reason);
    void pollAudioThreadRequests();
    // The device manager's change notification (engine initialised).
    void handleDeviceChange();
    void logDeviceState(const juce::String& reason);
    void prepareAllProcessorsForDevice();
    bool attachMetronomeCallback(juce::AudioIODeviceCallback* callback);
    // Render holds (message thread): while any holder keeps one, the
    // metronome callback stays on the device but renders nothing, so the
    // graph, the transport and the epoch stand still. A project load and an
    // export each hold it, and only the last to end lets it render again.
    // The first hold stops the callback as a detach would (the graph
    // unprepared meanwhile, whatever resync or reopen comes between) and the
    // last starts it again on the open device, in the shape it has then,
    // without the framework's callback lock, which the device thread takes
    // for every block. Taking one is false without a metronome; ending one is
    // true when that gave the callback back to the device.
    bool holdMetronomeRender();
    bool releaseMetronomeRender();
    bool isMetronomeRenderHeld() const noexcept { return renderHolds > 0; }
    // The engine closes: the device has no callback and no hold stands.
    void forgetMetronomeHolds() noexcept
    {
        renderHolds = 0;
        reopenDetaches = 0;
    }
    // Ends a reopen's detach (ScopedMetronomeReattach).
    bool endReopenDetach();
    MetronomeAudioCallback* getMetronome() noexcept;
    double currentSampleRateOr(double fallback);
    void prepareProcessorForDevice(juce::AudioProcessor& processor);
    bool hasActiveOutput();
    // Builds the bus graph when missing and repairs its output path.
    void ensurePlaybackGraphWired();
    // The audio thread never posts: it raises a flag and wakes the message
    // thread, which turns it into scheduleRouteResync("unexpected-callback-shape").
    // The rest's requests to measure the tails again come the same way.
    void requestRouteResyncFromAudioThread() noexcept;
    // Made once, at the first start; a request raised before is taken now.
    void startAudioThreadRequests();
    void dropAudioThreadRequests() noexcept { audioThreadResyncRequested.store(false); }
    // A new session asks for no inputs and expects no notification.
    void startSession() noexcept
    {
        requestedInputChannels = 0;
        suppressedDeviceChanges = 0;
        routeOutputDeviceName.clear();
    }
    void endSession() noexcept
    {
        requestedInputChannels = 0;
        routeResyncPending.store(0);
    }
    void clearRequestedInputs() noexcept { requestedInputChannels = 0; }
    // Runs a change of the manager's MIDI inputs, which the manager announces
    // as it would a change of its audio device. A change announced before is
    // the device's and is answered first; the inputs' own announcements are
    // then taken at once, so none is folded with a later change of the device.
    // The change answers whether it switched any input on or off.
    void changeMidiInputs(const std::function<bool()>& change);

    int getRequestedInputChannels() const noexcept { return requestedInputChannels; }
    double getConfiguredSampleRate() const noexcept { return configuredSampleRate; }
    int getConfiguredBlockSize() const noexcept { return configuredBlockSize; }

private:
    friend struct JuceEngineTestAccess;

    bool deviceRouteSatisfied(int wantedInputs);
    void refreshRenderSampleRateFromDevice();
    // The device types as the process's current choices make them (no device open).
    const juce::OwnedArray<juce::AudioIODeviceType>& currentDeviceTypes();
    juce::StringArray collectDeviceNames(bool wantInputs);
    // Detaches the metronome around an engine-initiated reopen and notes
    // whether a device-change notification is going to follow.
    struct ReopenResult
    {
        juce::String error;
        bool suppressed = false;
    };
    ReopenResult reopenDevice(const juce::AudioDeviceManager::AudioDeviceSetup& setup, bool treatAsChosenDevice);
    void finishFailedReopen(const ReopenResult& result);
    // Remembers the output of the open route, which a failed open makes the manager forget.
    void noteRouteOutput();
    void restartCallbackOnNewShape();
    void reopenRouteBefore(const juce::AudioDeviceManager::AudioDeviceSetup& before, bool playedBefore);
    // Removes the metronome from the device manager until the guard ends: the
    // framework's reopen stops and starts only the callbacks it holds. Nested
    // reopens count; only the last to end adds it back.
    void detachMetronome(ScopedMetronomeReattach<EngineDevices>& reattach);
    // The callback as the device manager holds it: on it, with a device.
    juce::AudioIODevice* deviceOfAttachedMetronome();
    bool selectDevice(const juce::String& name, bool asInput);
    // The manager opens the type's last setup (its default device at first).
    void switchDeviceType(const juce::String& typeName);

    JuceEngine& engine;
    double configuredSampleRate = 44100.0;
    int configuredBlockSize = 512;
    int requestedInputChannels = 0;
    int renderHolds = 0;
    int reopenDetaches = 0;
    juce::String selectedInputDeviceName;
    // The output the route last opened (the manager's setup loses it when a
    // device fails to open).
    juce::String routeOutputDeviceName;
    std::atomic<std::int32_t> suppressedDeviceChanges { 0 };
    bool takingMidiInputAnnouncements = false;
    std::atomic<std::int32_t> routeResyncPending { 0 };
    std::atomic<bool> audioThreadResyncRequested { false };
    std::unique_ptr<MessageThreadWake> audioThreadRequestWake;
    std::atomic<MessageThreadWake*> audioThreadRequestWakeForCallback { nullptr };
    std::atomic<std::int64_t> routeResyncHandledCount { 0 };
    // Sequentially consistent pair: a wait counts itself in before it reads
    // the gate, the shutdown shuts the gate before it reads the count, so one
    // of the two always sees the other.
    std::atomic<bool> audioCallbackWaitsOpen { false };
    std::atomic<int> audioCallbackWaitsRunning { 0 };
};

} // namespace tramelo_engine
