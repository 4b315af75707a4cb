#include "engine_plugin/hosting/instrument_plugin_instance.h"

#include "engine_plugin/hosting/guarded_plugin_load.h"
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
    auto instance = loadGuardedPluginInstance(formats, description, id, "MIDI instrument plugin instance load",
                                              sampleRate, blockSize, load.error);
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
    return load;
}

} // namespace tramelo_engine
