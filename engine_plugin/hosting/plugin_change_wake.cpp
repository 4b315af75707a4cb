#include "engine_plugin/hosting/plugin_change_wake.h"

#include "engine_plugin/engine/engine_rest.h"

namespace tramelo_engine
{

PluginChangeWake::PluginChangeWake(juce::AudioProcessor& watched, EngineRest* engineRest,
                                   juce::AudioProcessor* follower)
    : plugin(watched), rest(engineRest), latencyFollower(follower)
{
    plugin.addListener(this);
}

PluginChangeWake::~PluginChangeWake()
{
    plugin.removeListener(this);
}

void PluginChangeWake::audioProcessorParameterChanged(juce::AudioProcessor*, int, float)
{
    if (rest != nullptr)
        rest->wake();
}

void PluginChangeWake::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (rest != nullptr)
        rest->wake();
    if (latencyFollower != nullptr && details.latencyChanged)
        latencyFollower->setLatencySamples(plugin.getLatencySamples());
}

} // namespace tramelo_engine
