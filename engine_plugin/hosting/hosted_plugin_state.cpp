#include "engine_plugin/hosting/hosted_plugin_state.h"

namespace tramelo_engine
{
namespace
{
// The empty tree takes well under this; anything larger holds a state.
constexpr std::size_t emptyTreeBytesAtMost = 256;
} // namespace

void readHostedPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& state)
{
    instance.getStateInformation(state);
    if (state.getSize() > emptyTreeBytesAtMost || instance.getPluginDescription().pluginFormatName != "VST3")
        return;
    const auto tree = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (tree != nullptr && tree->hasTagName("VST3PluginState") && tree->getNumChildElements() == 0)
        state.reset();
}

} // namespace tramelo_engine
