#include "engine_plugin/engine/engine_audio_device_manager.h"

#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include <dlfcn.h>
#include <mutex>

namespace tramelo_engine
{
namespace
{
std::mutex platformTypesMutex;
EngineAudioDeviceManager::PlatformDeviceTypes platformTypes;
int platformTypesGeneration = 0;

constexpr const char* jackTypeName = "JACK";

void ignoreJackMessage(const char*)
{
}

// JACK's client library prints every failed connection to stderr ("Cannot
// connect to server socket", "jack server is not running") unless told
// otherwise; a probe that finds no server is normal and says nothing. An
// opened JACK device installs JUCE's own handler over this one. The library
// stays loaded, so the setting holds for the probes JUCE makes later.
void quietenJackClientLibrary()
{
    static const bool done = [] {
        void* library = ::dlopen("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            return false;
        using SetHandler = void (*)(void (*)(const char*));
        for (const char* setter : { "jack_set_error_function", "jack_set_info_function" })
            if (auto* set = reinterpret_cast<SetHandler>(::dlsym(library, setter)); set != nullptr)
                set(ignoreJackMessage);
        return true;
    }();
    (void) done;
}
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
    {
        juce::AudioDeviceManager::createAudioDeviceTypes(types);
        // Asked for the virtual device (headless runs and tests), the engine
        // does not go looking for a JACK server.
        if (choices.virtualDevice)
            for (int i = types.size(); --i >= 0;)
                if (types[i]->getTypeName() == jackTypeName)
                    types.remove(i);
    }
    for (const auto* type : types)
        if (type->getTypeName() == jackTypeName)
            quietenJackClientLibrary();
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
