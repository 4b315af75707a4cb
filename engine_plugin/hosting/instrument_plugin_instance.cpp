/*
 * Decides whether an id means a plug-in and, if so, makes the instance from its scanned
 * description. The list is asked first and the id's spelling second. The caller reads the outcome
 * from the result: an instance, an error, or resolved left false, which sends it on to the
 * built-in instruments.
 */
#include "engine_plugin/hosting/instrument_plugin_instance.h"

#include "engine_plugin/hosting/guarded_plugin_load.h"
#include "engine_plugin/hosting/plugin_catalog.h"

namespace tramelo_engine
{

// Judges the spelling alone and never looks at the disk: " Synth.VST3 " becomes "synth.vst3" and
// passes, while "piano" does not.
bool isExternalPluginIdentifier(const juce::String& identifier)
{
    const auto id = identifier.trim().toLowerCase();
    return id.isNotEmpty()
        && (id.startsWithChar('/') || id.startsWith("audiounit") || id.endsWith(".vst3")
            || id.contains("/audio/plug-ins/") || id.containsChar('\\'));
}

InstrumentPluginLoad createInstrumentPluginInstance(juce::AudioPluginFormatManager& formats,
                                                    const ScannedPluginList& knownPlugins,
                                                    const juce::String& identifier, double sampleRate, int blockSize)
{
    InstrumentPluginLoad load;
    const auto id = identifier.trim();
    if (id.isEmpty())
        return load;

    juce::PluginDescription description;
    const bool known = findPluginDescription(knownPlugins.getTypes(), id, description);
    const bool knownInstrument = known && description.isInstrument;
    // The list also matches by name, so an effect asked for as "Reverb" ends here, while the same
    // effect asked for by its path goes on to the MIDI test.
    if (! knownInstrument && ! isExternalPluginIdentifier(id))
        return load; // not a plug-in: the caller tries its built-in instruments
    load.resolved = true;
    if (! known)
    {
        load.error = "Plug-in '" + id + "' is not in the scanned plug-in list";
        return load;
    }
    bool takesNoMidi = false;
    juce::String instanceName;
    // The buses, the rate and dropping an instance that takes no MIDI all run
    // plug-in code: a crash there must quarantine the plug-in as well.
    auto instance = loadGuardedPluginInstance(formats, description, id, "MIDI instrument plugin instance load",
                                              sampleRate, blockSize, load.error,
                                              [&](std::unique_ptr<juce::AudioPluginInstance>& made) {
                                                  made->enableAllBuses();
                                                  made->setRateAndBufferSizeDetails(sampleRate, blockSize);
                                                  // Taken while the instance surely exists, as the
                                                  // fallback for a description without a name.
                                                  instanceName = made->getName();
                                                  // A plug-in listed as an instrument is kept even if
                                                  // it reports taking no MIDI.
                                                  if (made->acceptsMidi() || knownInstrument)
                                                      return;
                                                  takesNoMidi = true;
                                                  made.reset();
                                              });
    // The flag tells a dropped instance from a failed load, as both leave the pointer null. Only
    // the dropped one clears resolved again.
    if (takesNoMidi)
    {
        load.resolved = false;
        return load;
    }
    if (instance == nullptr)
        return load;
    load.displayName = description.name.isNotEmpty() ? description.name : instanceName;
    load.instance = std::move(instance);
    return load;
}

} // namespace tramelo_engine
