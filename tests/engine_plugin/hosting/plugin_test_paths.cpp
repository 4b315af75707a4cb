#include "tests/engine_plugin/hosting/plugin_test_paths.h"

namespace tramelo_engine::testing
{

juce::File pluginScannerProgram()
{
    return juce::File(TRAMELO_PLUGIN_SCANNER_PATH);
}

juce::StringArray copyTestPlugins(const juce::File& folder, const juce::StringArray& names)
{
    juce::StringArray copies;
    for (const auto& name : names)
    {
        const auto bundle = juce::File(TRAMELO_TEST_PLUGIN_DIR).getChildFile(name + ".vst3");
        const auto copy = folder.getChildFile(name + ".vst3");
        folder.createDirectory();
        bundle.copyDirectoryTo(copy);
        copies.add(copy.getFullPathName());
    }
    return copies;
}

} // namespace tramelo_engine::testing
