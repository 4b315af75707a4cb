#include "engine_plugin/engine/engine_audio_device_manager.h"

#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include <mutex>

namespace tramelo_engine
{
namespace
{
std::mutex platformTypesMutex;
EngineAudioDeviceManager::PlatformDeviceTypes platformTypes;
int platformTypesGeneration = 0;
} // namespace

void EngineAudioDeviceManager::setPlatformDeviceTypes(PlatformDeviceTypes factory)
{
    const std::lock_guard<std::mutex> lock(platformTypesMutex);
    platformTypes = std::move(factory);
    ++platformTypesGeneration;
}

EngineAudioDeviceManager::Choices EngineAudioDeviceManager::currentChoices()
{
    const std::lock_guard<std::mutex> lock(platformTypesMutex);
    return { VirtualAudioIODeviceType::isRequested(), platformTypesGeneration };
}

void EngineAudioDeviceManager::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    const auto choices = currentChoices();
    // Asked for explicitly, so it comes first and is the default device.
    if (choices.virtualDevice)
        types.add(new VirtualAudioIODeviceType());

    PlatformDeviceTypes factory;
    {
        const std::lock_guard<std::mutex> lock(platformTypesMutex);
        factory = platformTypes;
    }
    if (factory)
        factory(types);
    else
        juce::AudioDeviceManager::createAudioDeviceTypes(types);
    listMadeFor = choices;
}

void EngineAudioDeviceManager::refreshDeviceTypes()
{
    // Before the first use JUCE makes the list itself, from the current choices.
    if (getCurrentAudioDevice() != nullptr || ! listMadeFor.has_value() || *listMadeFor == currentChoices())
        return;

    const auto& existing = getAvailableDeviceTypes();
    while (! existing.isEmpty())
        removeAudioDeviceType(existing.getLast());

    juce::OwnedArray<juce::AudioIODeviceType> types;
    createAudioDeviceTypes(types);
    while (! types.isEmpty())
    {
        std::unique_ptr<juce::AudioIODeviceType> type(types.removeAndReturn(0));
        type->scanForDevices();
        addAudioDeviceType(std::move(type));
    }
}

} // namespace tramelo_engine
