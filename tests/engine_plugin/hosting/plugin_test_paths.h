#pragma once

#include "engine_plugin/hosting/scanned_plugin_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine::testing
{

// The built scanning child program.
juce::File pluginScannerProgram();

// Copies the named test plug-in bundles ("Tramelo Test Gain" and so on) into
// folder and returns the copies' paths.
juce::StringArray copyTestPlugins(const juce::File& folder, const juce::StringArray& names);

// The test gain and instrument plug-ins as a scan lists them, scanned once per
// process from copies in a folder of their own (no plug-in of the machine's
// folders takes part).
const ScannedPluginList& scannedTestPlugins();
// The file of the named test plug-in in that list.
juce::String scannedTestPluginFile(const juce::String& name);

} // namespace tramelo_engine::testing
