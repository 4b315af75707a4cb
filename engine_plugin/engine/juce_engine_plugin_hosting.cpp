/*
 * Passes plug-in search, scan and quarantine requests on to the catalogue and to the namespace's
 * quarantine functions; only the quarantine listing converts data on the way.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/effects/plugin_host_guard.h"

namespace tramelo_engine
{

void JuceEngine::setPluginSearchPaths(const juce::StringArray& searchPaths)
{
    pluginCatalog.setPluginSearchPaths(searchPaths);
}

juce::Array<juce::PluginDescription> JuceEngine::getKnownPlugins()
{
    return pluginCatalog.getKnownPlugins();
}

juce::Array<juce::PluginDescription> JuceEngine::rescanPlugins(const juce::StringArray& searchPaths)
{
    return pluginCatalog.rescanPlugins(searchPaths);
}

void JuceEngine::cancelPluginScan()
{
    pluginCatalog.cancelPluginScan();
}

bool JuceEngine::isPluginQuarantined(const juce::String& pluginId)
{
    // The namespace has to be spelled out: unqualified, the name would find this member first and
    // the call would recurse without end.
    return tramelo_engine::isPluginQuarantined(pluginId);
}

void JuceEngine::clearPluginQuarantine(const juce::String& pluginId)
{
    tramelo_engine::clearPluginQuarantine(pluginId);
}

void JuceEngine::clearAllPluginQuarantines()
{
    tramelo_engine::clearAllPluginQuarantines();
}

// Turns each record into a set with the keys pluginId, reason and timestamp, in the order of the
// records; with no quarantined plug-ins the vector is empty.
std::vector<juce::NamedValueSet> JuceEngine::getQuarantinedPlugins()
{
    std::vector<juce::NamedValueSet> entries;
    for (const auto& record : tramelo_engine::getQuarantinedPlugins())
    {
        juce::NamedValueSet entry;
        entry.set("pluginId", record.pluginId);
        entry.set("reason", record.reason);
        entry.set("timestamp", record.timestamp);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tramelo_engine
