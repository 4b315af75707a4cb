/*
 * Copies built test plug-in bundles into a given folder, and offers one scan of two of them to the
 * whole process. The first call of scannedTestPlugins builds a static holder that copies the
 * bundles into a temporary folder, scans them there and keeps the list; scannedTestPluginFile then
 * searches that list by name. The files the list points to exist only until the holder is
 * destroyed at process exit.
 */
#include "tests/engine_plugin/hosting/plugin_test_paths.h"

#include "engine_plugin/hosting/plugin_catalog.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/build_paths.h"

#include <unistd.h>

namespace tramelo_engine::testing
{

juce::File pluginScannerProgram()
{
    return juce::File(tramelo::testing::pluginScannerPath());
}

juce::StringArray copyTestPlugins(const juce::File& folder, const juce::StringArray& names)
{
    juce::StringArray copies;
    for (const auto& name : names)
    {
        const auto bundle = juce::File(tramelo::testing::testPluginFolderPath()).getChildFile(name + ".vst3");
        const auto copy = folder.getChildFile(name + ".vst3");
        folder.createDirectory();
        bundle.copyDirectoryTo(copy);
        copies.add(copy.getFullPathName());
    }
    return copies;
}

namespace
{
struct ScannedTestPlugins
{
    ScannedTestPlugins()
    {
        // A folder left behind by an earlier process with the same id would add its files to this
        // scan.
        root.deleteRecursively();
        tramelo::testing::ScopedEnvironment environment;
        environment.set("HOME", root.getChildFile("home").getFullPathName().toStdString());
        environment.set("XDG_CACHE_HOME", root.getChildFile("cache").getFullPathName().toStdString());
        const auto plugs = root.getChildFile("plugs");
        copyTestPlugins(plugs, { "Tramelo Test Gain", "Tramelo Test Instrument" });
        PluginCatalog catalog(list, pluginScannerProgram(), 30000);
        catalog.setPluginSearchPaths({ plugs.getFullPathName() });
        catalog.getKnownPlugins();
    }

    ~ScannedTestPlugins() { root.deleteRecursively(); }

    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("tramelo-scanned-test-plugins-" + juce::String(::getpid()));
    ScannedPluginList list;
};
} // namespace

const ScannedPluginList& scannedTestPlugins()
{
    // Built at the first call, and by one thread only, even when several call at once.
    static const ScannedTestPlugins scanned;
    return scanned.list;
}

juce::String scannedTestPluginFile(const juce::String& name)
{
    for (const auto& type : scannedTestPlugins().getTypes())
        if (type.name == name)
            return type.fileOrIdentifier;
    // An unknown name gives an empty string.
    return {};
}

} // namespace tramelo_engine::testing
