#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace tramelo_engine
{

class JuceEngine;

// The engine's only device callback. It wraps the processor player that
// renders the playback graph and stamps each render with the transport time
// and a new retire epoch. The click, loop splitting, capture and master tap
// are added by the transport code.
class MetronomeAudioCallback : public juce::AudioIODeviceCallback
{
public:
    MetronomeAudioCallback(juce::AudioProcessorPlayer& player, JuceEngine& engine);
    ~MetronomeAudioCallback() override;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int samples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

    bool isReady() const noexcept { return ready; }

private:
    juce::AudioProcessorPlayer& player;
    JuceEngine& engine;
    bool ready = false;
    int deviceBlockSize = 0;
    int activeInputCount = 0;
    int activeOutputCount = 0;
};

} // namespace tramelo_engine
