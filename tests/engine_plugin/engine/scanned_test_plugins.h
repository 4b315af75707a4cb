#pragma once

#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{

// Copies the named test plug-ins into folder and scans that folder through
// the engine's catalog and the scanning child; returns the copies' paths,
// which are the plug-ins' identifiers.
inline juce::StringArray scanTestPlugins(JuceEngine& engine, const juce::File& folder, const juce::StringArray& names)
{
    const auto paths = copyTestPlugins(folder, names);
    const EngineLogCapture quiet;
    auto& catalog = engine.pluginHost().getPluginCatalog();
    catalog.setScannerProgram(pluginScannerProgram());
    EXPECT_EQ(catalog.rescanPlugins({ folder.getFullPathName() }).size(), names.size());
    return paths;
}

} // namespace tramelo_engine::testing
