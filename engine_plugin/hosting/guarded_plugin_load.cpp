/*
 * Creates hosted plug-ins and restores their state with a load guard held around the plug-in's own
 * code, once the quarantine check has let the id through. Creation first moves to the message
 * thread if it was called elsewhere; restoring stays on the calling thread.
 */
#include "engine_plugin/hosting/guarded_plugin_load.h"

#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <future>

namespace tramelo_engine
{

std::unique_ptr<juce::AudioPluginInstance> loadGuardedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                     const juce::PluginDescription& description,
                                                                     const juce::String& pluginId,
                                                                     const juce::String& context, double sampleRate,
                                                                     int blockSize, juce::String& error,
                                                                     const GuardedInstancePreparation& prepare)
{
    // JUCE makes instances on the message thread and a load from elsewhere
    // waits for it: the whole guarded call runs there instead, so no thread
    // waits for the message thread while holding the guard lock.
    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        manager != nullptr && ! manager->isThisTheMessageThread())
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        bool ran = false;
        try
        {
            // The inner call finds itself on the message thread, skips this branch and does the
            // real load, so the recursion is one level deep.
            ran = runOnMessageThreadAndWait([&] {
                instance = loadGuardedPluginInstance(formats, description, pluginId, context, sampleRate, blockSize,
                                                     error, prepare);
            });
        }
        catch (const std::future_error&)
        {
        }
        // A future_error leaves ran false and ends here too. When the load did run, the error it
        // wrote itself is kept.
        if (! ran)
            error = "the message thread did not run the plug-in load";
        return instance;
    }
    if (isPluginQuarantined(pluginId))
    {
        error = quarantinedPluginError;
        return nullptr;
    }
    // Named, so that it lives until the function returns and covers prepare as well; an unnamed
    // temporary would be gone before the instance is made.
    const ScopedPluginLoadGuard guard(pluginId, context);
    auto instance = createHostedPluginInstance(formats, description, sampleRate, blockSize, error);
    // Calling an empty std::function throws, and empty is the default here. prepare may reset the
    // pointer, in which case null is returned below.
    if (instance != nullptr && prepare)
        prepare(instance);
    return instance;
}

bool restoreGuardedPluginState(juce::AudioProcessor& processor, const juce::String& pluginId,
                               const juce::String& context, const juce::MemoryBlock& state)
{
    const auto apply = [&] { processor.setStateInformation(state.getData(), static_cast<int>(state.getSize())); };
    // Neither a wrapper nor a plug-in instance: the state goes straight in, without a look at
    // pluginId.
    if (hostedPluginOf(&processor) == nullptr)
    {
        apply();
        return true;
    }
    if (isPluginQuarantined(pluginId))
        return false;
    const ScopedPluginLoadGuard guard(pluginId, context);
    apply();
    // True means the state was handed over, not that the plug-in accepted it: setStateInformation
    // returns nothing.
    return true;
}

} // namespace tramelo_engine
