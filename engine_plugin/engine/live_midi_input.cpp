#include "engine_plugin/engine/live_midi_input.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace tramelo_engine
{

void LiveMidiInput::record(LiveMidiInputEvent event)
{
    event.trigger = {};
    const std::lock_guard<std::mutex> guard(recordLock);
    recorded.push_back(std::move(event));
    while (recorded.size() > recordCapacity)
        recorded.pop_front();
}

std::vector<LiveMidiInputEvent> LiveMidiInput::consume()
{
    std::deque<LiveMidiInputEvent> taken;
    {
        const std::lock_guard<std::mutex> guard(recordLock);
        taken.swap(recorded);
    }
    return { taken.begin(), taken.end() };
}

void LiveMidiInput::clearRecord()
{
    const std::lock_guard<std::mutex> guard(recordLock);
    recorded.clear();
}

bool LiveMidiInput::passes(int channel, int pitch, bool noteOn) noexcept
{
    const int only = filter.load(std::memory_order_relaxed);
    auto& word = passedNotes[static_cast<size_t>((channel - 1) * 4 + pitch / 32)];
    const std::uint32_t bit = 1u << (pitch % 32);
    if (only < 1 || only > 16 || only == channel)
    {
        if (noteOn)
            word.fetch_or(bit, std::memory_order_relaxed);
        else
            word.fetch_and(~bit, std::memory_order_relaxed);
        return true;
    }
    return ! noteOn && (word.fetch_and(~bit, std::memory_order_relaxed) & bit) != 0;
}

void LiveMidiInput::refreshDevices(juce::AudioDeviceManager& devices, juce::MidiInputCallback& callback)
{
    juce::StringArray available;
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        available.add(device.identifier);
        devices.setMidiInputDeviceEnabled(device.identifier, true);
        if (! openedInputs.contains(device.identifier))
        {
            devices.addMidiInputDeviceCallback(device.identifier, &callback);
            openedInputs.add(device.identifier);
        }
    }
    for (int i = openedInputs.size(); --i >= 0;)
        if (! available.contains(openedInputs[i]))
        {
            devices.removeMidiInputDeviceCallback(openedInputs[i], &callback);
            devices.setMidiInputDeviceEnabled(openedInputs[i], false);
            openedInputs.remove(i);
        }
    opened = true;
}

void LiveMidiInput::closeDevices(juce::AudioDeviceManager& devices, juce::MidiInputCallback& callback)
{
    for (const auto& id : openedInputs)
    {
        devices.removeMidiInputDeviceCallback(id, &callback);
        devices.setMidiInputDeviceEnabled(id, false);
    }
    openedInputs.clear();
    opened = false;
}

} // namespace tramelo_engine
