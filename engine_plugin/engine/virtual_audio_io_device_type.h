#pragma once

#include "engine_plugin/engine/virtual_audio_device_options.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace tramelo_engine
{

// Device type with one device, "Virtual Audio Device": the device of tests
// and headless runs. The engine offers it only when the process asks for it
// with TRAMELO_VIRTUAL_AUDIO=1; otherwise it would hide a missing output.
class VirtualAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Virtual";
    static constexpr const char* requestVariable = "TRAMELO_VIRTUAL_AUDIO";

    // True when the environment asks for the virtual device ("1").
    static bool isRequested();

    VirtualAudioIODeviceType();
    ~VirtualAudioIODeviceType() override;

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames = false) const override;
    int getDefaultDeviceIndex(bool forInput) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    // Process-wide; devices opened afterwards use them.
    static void setOptions(const VirtualAudioDeviceOptions& options);
    static VirtualAudioDeviceOptions getOptions();
};

} // namespace tramelo_engine
