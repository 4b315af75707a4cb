#include "engine_plugin/hosting/hosted_plugin_state.h"

#include "tests/engine_plugin/hosting/stand_in_plugin_instance.h"

#include <gtest/gtest.h>

#include <string>

namespace tramelo_engine
{
namespace
{
// Gives the state JUCE's VST3 host builds from what the component and the
// controller answered: a child per part that gave its state.
class TreeStatePlugin final : public testing::StandInPluginInstance
{
public:
    TreeStatePlugin(juce::String formatName, juce::String tree) : format(std::move(formatName)), xml(std::move(tree)) {}

    const juce::String getName() const override { return "Tree state"; }
    void fillInPluginDescription(juce::PluginDescription& description) const override
    {
        // The base fills the description first, so that it cannot overwrite the format name set
        // after it.
        StandInPluginInstance::fillInPluginDescription(description);
        description.pluginFormatName = format;
    }
    void getStateInformation(juce::MemoryBlock& state) override
    {
        // parseXML returns null for malformed text and the result is dereferenced next, so the
        // tree of a case must be well-formed.
        const auto element = juce::parseXML(xml);
        juce::AudioProcessor::copyXmlToBinary(*element, state);
    }

private:
    juce::String format, xml;
};

struct StateCase
{
    const char* what;
    const char* format;
    juce::String tree;
    bool keptAsState;
};

// A block that restores nothing of what the plug-in processes with is no
// state: the save would keep it in place of the parameter values.
TEST(HostedPluginStateTest, OnlyABlockHoldingTheComponentsStateCountsAsAState)
{
    // The two large cases each hold 4 x 200 = 800 characters, yet only the one in IComponent is
    // kept, so size does not decide. The LV2 case repeats the tree of the first case, which leaves
    // the format name as the only difference.
    const StateCase cases[] = {
        { "both parts refused", "VST3", "<VST3PluginState/>", false },
        { "the component gave one, the controller refused", "VST3", "<VST3PluginState><IComponent>AAAAAA==</IComponent></VST3PluginState>",
          true },
        { "the component gave an empty one", "VST3", "<VST3PluginState><IComponent/></VST3PluginState>", true },
        { "both gave one", "VST3",
          "<VST3PluginState><IComponent>AAAAAA==</IComponent><IEditController>AAAA</IEditController></VST3PluginState>", true },
        { "the component refused, the controller gave an empty one", "VST3", "<VST3PluginState><IEditController/></VST3PluginState>", false },
        { "the component refused, the controller gave one", "VST3", "<VST3PluginState><IEditController>AAAA</IEditController></VST3PluginState>",
          false },
        { "the component refused, the controller gave a large one", "VST3",
          "<VST3PluginState><IEditController>" + juce::String::repeatedString("AAAA", 200) + "</IEditController></VST3PluginState>", false },
        { "the component gave a large one", "VST3",
          "<VST3PluginState><IComponent>" + juce::String::repeatedString("AAAA", 200) + "</IComponent></VST3PluginState>", true },
        { "another format's block of the same look", "LV2", "<VST3PluginState/>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TreeStatePlugin plugin(c.format, c.tree);
        // New for each case, since bytes left by an earlier one would look like a kept state.
        juce::MemoryBlock state;
        readHostedPluginState(plugin, state);
        EXPECT_EQ(state.getSize() > 0, c.keptAsState);
    }
}

} // namespace
} // namespace tramelo_engine
