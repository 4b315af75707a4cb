#include "engine_plugin/engine/engine_audio_device_manager.h"

#include "engine_plugin/engine/virtual_audio_io_device_type.h"

namespace tramelo_engine
{

void EngineAudioDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    const bool preferVirtual = VirtualAudioIODeviceType::getOptions().preferOverHardware;
    if (preferVirtual)
        types.add(new VirtualAudioIODeviceType());
    juce::AudioDeviceManager::createAudioDeviceTypes(types);
    if (! preferVirtual)
        types.add(new VirtualAudioIODeviceType());
}

} // namespace tramelo_engine
