/*
 * Turns a plug-in's change reports into requests to the engine: a wake and a tail measure first,
 * then, for a latency change, a new value on the follower and a latency update.
 */
#include "engine_plugin/hosting/plugin_change_wake.h"

#include "engine_plugin/engine/engine_rest.h"

namespace tramelo_engine
{

int hostedLatencySamples(const juce::AudioProcessor& plugin) noexcept
{
    // Reports of -5 and 200000 give 0 and 131072.
    return juce::jlimit(0, maximumHostedLatencySamples, plugin.getLatencySamples());
}

PluginChangeWake::PluginChangeWake(juce::AudioProcessor& watched, EngineRest* engineRest,
                                   juce::AudioProcessor* follower)
    : plugin(watched), rest(engineRest), latencyFollower(follower)
{
    plugin.addListener(this);
}

PluginChangeWake::~PluginChangeWake()
{
    // Uses the reference, so the plug-in must outlive this object.
    plugin.removeListener(this);
}

void PluginChangeWake::changed() noexcept
{
    if (rest == nullptr)
        return;
    rest->wake();
    // The change may have lengthened what still rings; asked here, inside
    // the plug-in's own report, the tail would be asked on its thread.
    rest->requestTailMeasure();
}

void PluginChangeWake::audioProcessorParameterChanged(juce::AudioProcessor*, int, float)
{
    changed();
}

void PluginChangeWake::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    changed();
    if (latencyFollower == nullptr || ! details.latencyChanged)
        return;
    const int latency = hostedLatencySamples(plugin);
    // Compares held values: a move from 200000 to 300000 stays at 131072 and requests nothing.
    if (latency == latencyFollower->getLatencySamples())
        return;
    latencyFollower->setLatencySamples(latency);
    // Without an engine the follower has still taken the latency.
    if (rest != nullptr)
        rest->requestLatencyUpdate();
}

} // namespace tramelo_engine
