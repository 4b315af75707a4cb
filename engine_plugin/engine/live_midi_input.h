#pragma once

// Live notes: from MIDI input devices (MIDI-input thread) and from the
// application (message thread), routed on the thread that receives them,
// queued lock-free and handed by the audio thread to the target processor's
// preview queue at the start of each block. Every accepted note is also
// recorded for the application to collect.
//
// This class keeps the state; JuceEngine routes, because routing reads the
// clip slots and the row voice.

#include "engine_plugin/clips/bounded_event_queue.h"
#include "engine_plugin/clips/sampled_voice_trigger.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <bitset>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tramelo_engine
{

struct LiveMidiInputEvent
{
    std::int32_t clip = -1; // -1 for the row voice
    bool targetsRowVoice = false;
    bool noteOn = false;
    std::int32_t channel = 1;
    std::int32_t pitch = 60;
    float velocity = 0.0f;
    double transportSeconds = 0.0;
    // Compared with the current row voice or clip processor before delivery,
    // never followed while stale.
    juce::AudioProcessor* target = nullptr;
    // What a sampled instrument plays for the note, built before it is queued.
    SampledVoiceTrigger trigger;
};

class LiveMidiInput
{
public:
    static constexpr std::size_t queueCapacity = 4096;
    static constexpr std::size_t recordCapacity = 4096;

    // Any thread; false when the queue is full.
    bool push(const LiveMidiInputEvent& event) noexcept { return queue.push(event); }
    bool pop(LiveMidiInputEvent& event) noexcept { return queue.pop(event); }
    void drain() noexcept
    {
        drains.fetch_add(1, std::memory_order_acq_rel);
        queue.drain();
    }
    // Counts drains: an event popped but held back is discarded by the next one too.
    std::uint64_t drainCount() const noexcept { return drains.load(std::memory_order_acquire); }

    // Keeps the newest 4,096 events, without their note-preparation record
    // (which would keep a decoded sample alive).
    void record(LiveMidiInputEvent event);
    // The recorded events, oldest first; the record is empty afterwards.
    std::vector<LiveMidiInputEvent> consume();
    // Also forgets the device notes held: the record no longer holds their
    // note-ons, so their releases no longer pass an excluding filter.
    void clearRecord();

    // 0 passes every channel; 1..16 only that one.
    void setChannelFilter(int channel) noexcept { filter.store(juce::jlimit(0, 16, channel)); }
    int getChannelFilter() const noexcept { return filter.load(); }
    // A device note on channel 1..16 and pitch 0..127 (MIDI-input threads).
    // The release of a note the filter let through passes whatever the
    // filter is now: a filter changed while a key is held must not leave it
    // sounding.
    bool passes(int channel, int pitch, bool noteOn) noexcept;

    // A device's key went down or up (MIDI-input threads), so that the keys
    // still down when it vanishes can be released for it.
    void noteDeviceKey(const juce::String& device, int channel, int pitch, bool down);
    // The device's keys still down, as (channel, pitch); forgotten afterwards.
    std::vector<std::pair<int, int>> takeDeviceKeys(const juce::String& device);

    bool inputsOpened() const noexcept { return opened; }
    juce::StringArray openedDevices() const { return openedInputs; }
    // Every input enabled or disabled, and every try to open one, makes the
    // device manager announce a change, as a change of its audio device would.
    struct DeviceChanges
    {
        juce::StringArray vanished;
        bool switchedInputs = false; // one opened or closed
    };
    struct InputOpen
    {
        bool opened = false;
        bool announced = false; // the manager was asked, and announced, whatever the outcome
    };
    // Opens an input and hands its messages to the callback; answers whether it opened.
    using InputOpener = std::function<InputOpen(const juce::String& identifier, juce::MidiInputCallback& callback)>;
    static InputOpen openWithManager(juce::AudioDeviceManager& devices, const juce::String& identifier,
                                     juce::MidiInputCallback& callback);
    // Opens every available input not yet open and closes vanished ones.
    DeviceChanges refreshDevices(juce::AudioDeviceManager& devices, juce::MidiInputCallback& callback,
                                 const juce::Array<juce::MidiDeviceInfo>& available, const InputOpener& open);
    // Forgets the device notes held too: a device unplugged with a key down
    // never releases it. Answers whether any input was open.
    bool closeDevices(juce::AudioDeviceManager& devices, juce::MidiInputCallback& callback);

private:
    void forgetPassedNotes() noexcept;

    BoundedEventQueue<LiveMidiInputEvent, queueCapacity> queue;
    std::atomic<std::uint64_t> drains { 0 };
    std::mutex recordLock;
    std::deque<LiveMidiInputEvent> recorded;
    std::atomic<int> filter { 0 };
    // How often each channel's pitch was let through and not yet released:
    // two devices, or one sending a note-on twice, hold it twice.
    std::array<std::atomic<std::uint8_t>, 16 * 128> passedNotes {};
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
    std::mutex deviceKeysLock;
    std::map<juce::String, std::bitset<16 * 128>> deviceKeys;
    juce::StringArray openedInputs; // message thread
    bool opened = false;
};

} // namespace tramelo_engine
