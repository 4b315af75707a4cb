#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>

namespace tramelo_engine
{

// The machine's own device types (ALSA, JACK), preceded by the virtual device
// type only when the process asked for it (VirtualAudioIODeviceType::isRequested):
// a machine without usable output must show as one, never play into memory.
class EngineAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    using PlatformDeviceTypes = std::function<void(juce::OwnedArray<juce::AudioIODeviceType>&)>;

    // Process-wide. An empty function means JUCE's own types; tests give a
    // machine of their choosing (no sound hardware, a device that fails).
    static void setPlatformDeviceTypes(PlatformDeviceTypes factory);

    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    // The manager outlives every engine start, but the request and the
    // platform types may change between starts: while no device is open,
    // remakes the type list when it was made for other choices (message thread).
    void refreshDeviceTypes();

private:
    struct Choices
    {
        bool virtualDevice = false;
        int platformGeneration = 0;
        bool operator==(const Choices&) const = default;
    };
    static Choices currentChoices();

    std::optional<Choices> listMadeFor;
};

} // namespace tramelo_engine
