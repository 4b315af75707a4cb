#include "engine_plugin/hosting/hosted_plugin_state.h"

#include <string_view>

namespace tramelo_engine
{
namespace
{
// JUCE keeps a VST3 state as the text of a tree with a child per part that
// gave its state, each holding base64. So the only '<' in the text start a
// tag, and a search tells which parts are there without parsing a state of
// any size.
bool opensElement(std::string_view text, std::string_view name)
{
    for (auto at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1))
    {
        const auto after = at + name.size();
        if (at > 0 && text[at - 1] == '<' && after < text.size() && (text[after] == '>' || text[after] == '/'))
            return true;
    }
    return false;
}
} // namespace

void readHostedPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& state)
{
    instance.getStateInformation(state);
    if (instance.getPluginDescription().pluginFormatName != "VST3")
        return;
    // Only the component's part holds what the plug-in processes with: a
    // block without it restores nothing of the sound, even with the
    // controller's part. An empty part the component gave still counts.
    const std::string_view text(static_cast<const char*>(state.getData()), state.getSize());
    if (opensElement(text, "VST3PluginState") && !opensElement(text, "IComponent"))
        state.reset();
}

} // namespace tramelo_engine
