#include "engine_plugin/hosting/guarded_plugin_load.h"

#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <functional>
#include <future>
#include <optional>

namespace tramelo_engine
{
namespace
{
// JUCE's hosting makes instances and restores states on the message thread,
// and a call from elsewhere waits for it: a guarded call from another thread
// runs there whole instead, so no thread waits for the message thread while
// holding the guard lock. Null when already on the message thread (or
// without one); else whether the call ran there.
std::optional<bool> runOnMessageThreadIfElsewhere(const std::function<void()>& call)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
        return std::nullopt;
    try
    {
        return runOnMessageThreadAndWait(call);
    }
    catch (const std::future_error&)
    {
        return false;
    }
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadGuardedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                     const juce::PluginDescription& description,
                                                                     const juce::String& pluginId,
                                                                     const juce::String& context, double sampleRate,
                                                                     int blockSize, juce::String& error,
                                                                     const GuardedInstancePreparation& prepare)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    if (const auto ran = runOnMessageThreadIfElsewhere([&] {
            instance = loadGuardedPluginInstance(formats, description, pluginId, context, sampleRate, blockSize, error,
                                                 prepare);
        }))
    {
        if (! *ran)
            error = "the message thread did not run the plug-in load";
        return instance;
    }
    if (isPluginQuarantined(pluginId))
    {
        error = quarantinedPluginError;
        return nullptr;
    }
    const ScopedPluginLoadGuard guard(pluginId, context);
    instance = createHostedPluginInstance(formats, description, sampleRate, blockSize, error);
    if (instance != nullptr && prepare)
        prepare(instance);
    return instance;
}

bool restoreGuardedPluginState(juce::AudioProcessor& processor, const juce::String& pluginId,
                               const juce::String& context, const juce::MemoryBlock& state)
{
    const auto apply = [&] { processor.setStateInformation(state.getData(), static_cast<int>(state.getSize())); };
    if (hostedPluginOf(&processor) == nullptr)
    {
        apply();
        return true;
    }
    bool restored = false;
    if (const auto ran = runOnMessageThreadIfElsewhere(
            [&] { restored = restoreGuardedPluginState(processor, pluginId, context, state); }))
        return *ran && restored;
    if (isPluginQuarantined(pluginId))
        return false;
    const ScopedPluginLoadGuard guard(pluginId, context);
    apply();
    return true;
}

} // namespace tramelo_engine
