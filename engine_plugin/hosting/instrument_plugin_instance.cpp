#include "engine_plugin/hosting/instrument_plugin_instance.h"

#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/plugin_catalog.h"

namespace tramelo_engine
{

bool isExternalPluginIdentifier(const juce::String& identifier)
{
    const auto id = identifier.trim().toLowerCase();
    return id.isNotEmpty()
        && (id.startsWithChar('/') || id.startsWith("audiounit") || id.endsWith(".vst3")
            || id.contains("/audio/plug-ins/") || id.containsChar('\\'));
}

InstrumentPluginLoad createInstrumentPluginInstance(juce::AudioPluginFormatManager& formats,
                                                    const juce::KnownPluginList& knownPlugins,
                                                    const juce::String& identifier, double sampleRate, int blockSize)
{
    InstrumentPluginLoad load;
    const auto id = identifier.trim();
    if (id.isEmpty())
        return load;

    juce::PluginDescription description;
    const bool known = findPluginDescription(knownPlugins.getTypes(), id, description);
    const bool knownInstrument = known && description.isInstrument;
    if (! knownInstrument && ! isExternalPluginIdentifier(id))
        return load; // not a plug-in: the caller tries its built-in instruments
    load.resolved = true;
    if (! known)
    {
        load.error = "Plug-in '" + id + "' is not in the scanned plug-in list";
        return load;
    }
    if (isPluginQuarantined(id))
    {
        load.error = "plugin is quarantined after a previous crash during load";
        return load;
    }

    const ScopedPluginLoadGuard guard(id, "MIDI instrument plugin instance load");
    auto instance = createHostedPluginInstance(formats, description, sampleRate, blockSize, load.error);
    if (instance == nullptr)
        return load;
    instance->enableAllBuses();
    instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
    load.displayName = description.name.isNotEmpty() ? description.name : instance->getName();
    if (instance->acceptsMidi() || knownInstrument)
    {
        load.instance = std::move(instance);
        return load;
    }
    load.resolved = false;
    load.displayName = {};
    return load; // the instance is destroyed under the guard
}

} // namespace tramelo_engine
