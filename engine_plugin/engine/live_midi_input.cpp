/*
 * Keeps live-note state that several threads touch: the collected events behind recordLock, a
 * lock-free count per channel and pitch of notes the filter let through, and each device's held
 * keys behind deviceKeysLock. openedInputs and opened have no guard, so refreshDevices and
 * closeDevices belong on the message thread. refreshDevices opens inputs through the function it
 * is given, whose signature openWithManager matches, and returns the vanished identifiers, for
 * which takeDeviceKeys still holds the keys left down.
 */
#include "engine_plugin/engine/live_midi_input.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <limits>

namespace tramelo_engine
{

void LiveMidiInput::record(LiveMidiInputEvent event)
{
    // Emptied before the lock is taken, so letting go of what this copy holds keeps no other
    // thread waiting.
    event.trigger = {};
    const std::lock_guard<std::mutex> guard(recordLock);
    recorded.push_back(std::move(event));
    // The new event is already in: with 4,096 held the push makes 4,097, and one pop drops the
    // oldest.
    while (recorded.size() > recordCapacity)
        recorded.pop_front();
}

std::vector<LiveMidiInputEvent> LiveMidiInput::consume()
{
    std::deque<LiveMidiInputEvent> taken;
    {
        const std::lock_guard<std::mutex> guard(recordLock);
        // The swap keeps the lock brief however long the record is; copying into the vector
        // happens after it is released.
        taken.swap(recorded);
    }
    return { taken.begin(), taken.end() };
}

void LiveMidiInput::clearRecord()
{
    {
        const std::lock_guard<std::mutex> guard(recordLock);
        recorded.clear();
    }
    // Runs once recordLock is released, so it is never held together with deviceKeysLock.
    forgetPassedNotes();
}

namespace
{
// One step up or down, saturating at both ends; false when already there.
bool stepCount(std::atomic<std::uint8_t>& count, bool up) noexcept
{
    auto held = count.load(std::memory_order_relaxed);
    do
    {
        // Tested again on each retry, because a failed exchange reloads held: of two releases
        // racing on a count of 1, one gets true and the other false. Without the limits 255 + 1
        // would wrap to 0 and 0 - 1 to 255.
        if (held == (up ? std::numeric_limits<std::uint8_t>::max() : 0))
            return false;
    } while (! count.compare_exchange_weak(held, static_cast<std::uint8_t>(up ? held + 1 : held - 1), std::memory_order_relaxed));
    return true;
}
} // namespace

bool LiveMidiInput::passes(int channel, int pitch, bool noteOn) noexcept
{
    const int only = filter.load(std::memory_order_relaxed);
    // Channel 2, pitch 60 is slot 188; channel 16, pitch 127 is 2047, the last one. The range is
    // not checked here, so callers must keep to it.
    auto& held = passedNotes[static_cast<size_t>((channel - 1) * 128 + pitch)];
    if (only < 1 || only > 16 || only == channel)
    {
        // The result is ignored: on a channel the filter lets through, a release passes even when
        // the count is already 0.
        stepCount(held, noteOn);
        return true;
    }
    // With the filter on 2, a note-on from channel 1 is refused and not counted, while its release
    // passes only by using up one earlier counted note-on.
    return ! noteOn && stepCount(held, false);
}

void LiveMidiInput::forgetPassedNotes() noexcept
{
    for (auto& held : passedNotes)
        held.store(0, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> guard(deviceKeysLock);
    deviceKeys.clear();
}

void LiveMidiInput::noteDeviceKey(const juce::String& device, int channel, int pitch, bool down)
{
    const auto key = static_cast<size_t>((channel - 1) * 128 + pitch);
    const std::lock_guard<std::mutex> guard(deviceKeysLock);
    // One bit per key, unlike the counts in passes: a repeated note-on is undone by one release.
    // Only a key going down creates a device's entry.
    if (down)
        deviceKeys[device].set(key);
    else if (const auto found = deviceKeys.find(device); found != deviceKeys.end())
        found->second.reset(key);
}

std::vector<std::pair<int, int>> LiveMidiInput::takeDeviceKeys(const juce::String& device)
{
    std::bitset<16 * 128> keys;
    {
        const std::lock_guard<std::mutex> guard(deviceKeysLock);
        if (const auto found = deviceKeys.find(device); found != deviceKeys.end())
        {
            keys = found->second;
            // Copied and erased under one lock, so no key change falls between the two and a
            // second call finds nothing.
            deviceKeys.erase(found);
        }
    }
    std::vector<std::pair<int, int>> down;
    for (size_t key = 0; key < keys.size(); ++key)
        if (keys.test(key))
            down.emplace_back(static_cast<int>(key / 128) + 1, static_cast<int>(key % 128));
    return down;
}

LiveMidiInput::InputOpen LiveMidiInput::openWithManager(juce::AudioDeviceManager& devices, const juce::String& id,
                                                         juce::MidiInputCallback& callback)
{
    InputOpen result;
    if (! devices.isMidiInputDeviceEnabled(id))
    {
        // The manager announces a change for a failed open too, and a busy
        // port is tried at every look: it is asked only once the port opens.
        if (juce::MidiInput::openDevice(id, &callback) == nullptr)
            return result;
        // The trial input was a temporary, already destroyed and its port closed again, so the
        // manager can open the port itself.
        devices.setMidiInputDeviceEnabled(id, true);
        result.announced = true;
    }
    // The manager keeps no callback for an input it has not opened.
    result.opened = devices.isMidiInputDeviceEnabled(id);
    if (result.opened)
        devices.addMidiInputDeviceCallback(id, &callback);
    return result;
}

LiveMidiInput::DeviceChanges LiveMidiInput::refreshDevices(juce::AudioDeviceManager& devices,
                                                           juce::MidiInputCallback& callback,
                                                           const juce::Array<juce::MidiDeviceInfo>& availableDevices,
                                                           const InputOpener& open)
{
    DeviceChanges changes;
    juce::StringArray available;
    for (const auto& device : availableDevices)
    {
        available.add(device.identifier);
        if (openedInputs.contains(device.identifier))
            continue;
        // Listed only once open: an input that failed to open is tried again
        // at the next look.
        const auto tried = open(device.identifier, callback);
        changes.switchedInputs = changes.switchedInputs || tried.opened || tried.announced;
        if (tried.opened)
            openedInputs.add(device.identifier);
    }
    // Backwards, because removing entry i shifts the later ones down.
    for (int i = openedInputs.size(); --i >= 0;)
        if (! available.contains(openedInputs[i]))
        {
            devices.removeMidiInputDeviceCallback(openedInputs[i], &callback);
            devices.setMidiInputDeviceEnabled(openedInputs[i], false);
            changes.vanished.add(openedInputs[i]);
            changes.switchedInputs = true;
            // Removed last, since the calls above still read the identifier from this entry.
            openedInputs.remove(i);
        }
    opened = true;
    return changes;
}

bool LiveMidiInput::closeDevices(juce::AudioDeviceManager& devices, juce::MidiInputCallback& callback)
{
    // Read before the list is cleared below, or the answer would be false every time.
    const bool switched = ! openedInputs.isEmpty();
    for (const auto& id : openedInputs)
    {
        devices.removeMidiInputDeviceCallback(id, &callback);
        devices.setMidiInputDeviceEnabled(id, false);
    }
    openedInputs.clear();
    opened = false;
    forgetPassedNotes();
    return switched;
}

} // namespace tramelo_engine
