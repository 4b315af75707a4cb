/*
 * Offers JUCE a single in-memory device and keeps the options it is built from. Those options are
 * one process-wide value, copied in and out under a mutex. createDevice hands the device such a
 * copy, so a later setOptions does not reach a device already made.
 */
#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include "engine_plugin/engine/virtual_audio_io_device.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tramelo_engine
{
namespace
{
std::mutex optionsMutex;
VirtualAudioDeviceOptions currentOptions;
} // namespace

bool VirtualAudioIODeviceType::isRequested()
{
    const char* value = std::getenv(requestVariable);
    // Only the exact text "1" counts: "true", "01" or an unset variable all give false.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

VirtualAudioIODeviceType::VirtualAudioIODeviceType() : juce::AudioIODeviceType(typeName) {}
VirtualAudioIODeviceType::~VirtualAudioIODeviceType() = default;

juce::StringArray VirtualAudioIODeviceType::getDeviceNames(bool wantInputNames) const
{
    if (wantInputNames && getOptions().inputChannelCount <= 0)
        return {};
    return { VirtualAudioIODevice::deviceName };
}

int VirtualAudioIODeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool) const
{
    // 0 is the place of the one name in getDeviceNames; a null pointer or another type's device
    // fails the cast and gives -1.
    return dynamic_cast<VirtualAudioIODevice*>(device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* VirtualAudioIODeviceType::createDevice(const juce::String& outputDeviceName,
                                                            const juce::String& inputDeviceName)
{
    const bool named = outputDeviceName == VirtualAudioIODevice::deviceName
                    || inputDeviceName == VirtualAudioIODevice::deviceName;
    // One matching name is enough, and two empty names also get the device.
    if (! named && (outputDeviceName.isNotEmpty() || inputDeviceName.isNotEmpty()))
        return nullptr;
    return new VirtualAudioIODevice(getOptions());
}

void VirtualAudioIODeviceType::setOptions(const VirtualAudioDeviceOptions& options)
{
    const std::lock_guard<std::mutex> lock(optionsMutex);
    currentOptions = options;
}

VirtualAudioDeviceOptions VirtualAudioIODeviceType::getOptions()
{
    const std::lock_guard<std::mutex> lock(optionsMutex);
    return currentOptions;
}

} // namespace tramelo_engine
