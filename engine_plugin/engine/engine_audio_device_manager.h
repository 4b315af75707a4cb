#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tramelo_engine
{

// The platform's device types (ALSA, JACK) plus the virtual device type,
// which comes last so hardware wins, unless the virtual device options ask
// to be preferred.
class EngineAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

} // namespace tramelo_engine
