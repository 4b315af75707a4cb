#pragma once

#include <juce_core/juce_core.h>

namespace tramelo_engine::testing
{

// The built scanning child program.
juce::File pluginScannerProgram();

// Copies the named test plug-in bundles ("Tramelo Test Gain" and so on) into
// folder and returns the copies' paths.
juce::StringArray copyTestPlugins(const juce::File& folder, const juce::StringArray& names);

} // namespace tramelo_engine::testing
