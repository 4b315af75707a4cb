#pragma once

#include "engine_plugin/engine/live_midi_input.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo_engine
{

class JuceEngine;

// Live MIDI: device input and the application's notes go to the armed row
// voice, else to the target clip; the audio thread hands queued notes to
// their processors (deliverLiveMidiEvents, no lock, no allocation). The row
// voice itself is the engine's published snapshot.
class EngineLiveMidi : public juce::MidiInputCallback,
                       private juce::Timer
{
public:
    explicit EngineLiveMidi(JuceEngine& owner) noexcept : engine(owner) {}
    EngineLiveMidi(const EngineLiveMidi&) = delete;
    EngineLiveMidi& operator=(const EngineLiveMidi&) = delete;

    bool sendLiveMidiInputEvent(bool noteOn, int channel, int pitch, double velocity);
    std::vector<LiveMidiInputEvent> consumeLiveMidiInputEvents();
    void setMidiInputChannelFilter(int channel);
    int getMidiInputChannelFilter() const;
    bool setLiveMidiInputTargetClip(int clipIndex);
    void clearLiveMidiTarget();
    bool armLiveMidiInstrumentRow(int rowId, const juce::String& instrumentId, const juce::String& instrumentName,
                                  const juce::NamedValueSet& params, const juce::String& pluginStateBase64);
    bool disarmLiveMidiInstrumentRow();
    // Opens the inputs that appeared and closes the vanished ones, releasing
    // the keys a vanished one still held. Once opened, the inputs are
    // watched so: a keyboard plugged in after the first arm plays too.
    void refreshMidiInputDevices();
    void closeMidiInputDevices();
    // Where the available inputs are listed (tests pass a fake list); null restores JUCE's.
    void setMidiInputLister(std::function<juce::Array<juce::MidiDeviceInfo>()> lister);
    // How an input is opened (tests pass a fake; this machine opens none); null restores the manager's.
    void setMidiInputOpener(LiveMidiInput::InputOpener opener);
    bool playPreviewMidiNote(int clipIndex, int pitch, double velocity, int durationMs);
    // Where a preview note's release waits (tests pass a fake clock); null restores the timer.
    void setPreviewReleaseScheduler(std::function<void(int, std::function<void()>)> scheduler);
    // Audio thread, at the start of each block.
    void deliverLiveMidiEvents() noexcept;
    // Read by the MIDI-input and audio threads.
    std::int32_t targetClip() const noexcept { return liveMidiTargetClipId.load(); }
    // A removed clip stops being the target; its queued and recorded notes go.
    void forgetTargetClip(int clipIndex);
    // Drops the queued notes (and with endSession the target and the record).
    void drain() { liveMidi.drain(); }
    void endSession();

    // juce::MidiInputCallback
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    // A device's message, by the device's identifier.
    void handleDeviceMessage(const juce::String& device, const juce::MidiMessage& message);
    void handlePartialSysexMessage(juce::MidiInput*, const juce::uint8*, int, double) override {}

private:
    friend struct JuceEngineTestAccess;

    // Chooses the target processor and whether it can play the note.
    bool routeLiveMidiEvent(LiveMidiInputEvent& event);
    void publishLiveRowVoice(int rowId, std::shared_ptr<juce::AudioProcessor> processor);
    void timerCallback() override;

    JuceEngine& engine;
    LiveMidiInput liveMidi;
    std::atomic<std::int32_t> liveMidiTargetClipId { -1 };
    // Audio thread: the event a full instrument queue refused, handed over
    // first in the next block unless the queue was drained since.
    LiveMidiInputEvent heldBack;
    bool holdsBack = false;
    std::uint64_t heldBackAtDrain = 0;
    std::function<juce::Array<juce::MidiDeviceInfo>()> midiInputLister { &juce::MidiInput::getAvailableDevices };
    LiveMidiInput::InputOpener midiInputOpener; // empty: the device manager opens
    std::function<void(int, std::function<void()>)> previewReleaseScheduler { [](int ms, std::function<void()> release) {
        juce::Timer::callAfterDelay(ms, std::move(release));
    } };
};

} // namespace tramelo_engine
