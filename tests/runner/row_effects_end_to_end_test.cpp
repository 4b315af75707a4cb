#include "tests/runner/end_to_end_fixtures.h"

#include <fstream>

namespace tramelo
{
namespace
{

// A row's effect chain panel in the real program, in its expanded row.
class RowEffectsEndToEndTest : public SignedInLibraryTest
{
protected:
    // Drums' saved chain: a switched-off Compressor before a Delay.
    void saveDrumsChain(const std::string& name)
    {
        const auto file = library / name / "project.json";
        auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()), {}));
        Json effects = Json::array();
        effects.push_back(Json { { "effectId", "Compressor" }, { "bypassed", true }, { "params", Json::object() } });
        effects.push_back(Json { { "effectId", "Delay" }, { "bypassed", false }, { "params", Json::object() } });
        document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 1 }, { "effects", effects } } });
        std::ofstream(file) << encodeJsonText(document);
    }
};

TEST_F(RowEffectsEndToEndTest, TheEffectsTabOfAnExpandedRowShowsItsChainPanel)
{
    const auto project = addProject("Fx Sketch", { "Drums", "Bass" });
    saveDrumsChain("Fx Sketch");
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(pressUntil(withId("device_project_" + project), "the project tile", shows(withId("timeline_tablet_row_header_0"))));

    // A tap on the focused row's header opens it; its Effects tab shows the row's chain.
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("row_device_chain"))));
    EXPECT_TRUE(awaitShown(withId("effect_panel_row_1")).has_value());
    // The saved chain, rebuilt in the engine when the project opened, in its order.
    const auto compressor = awaitShown(withId("device_effect_Compressor#1"));
    const auto delay = awaitShown(withId("device_effect_Delay#1"));
    ASSERT_TRUE(compressor.has_value() && delay.has_value()) << "the strip does not show the saved chain";
    EXPECT_LT(compressor->bounds.getX(), delay->bounds.getX());
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "row_effects_tab");
    // The editor's chain edits are bound: the panel offers them.
    const auto map = testing::readComponentMap(mapFile());
    EXPECT_TRUE(testing::findShown(map, withId("device_add_effect")).has_value());
    EXPECT_TRUE(testing::findShown(map, withId("row_effects_menu_0")).has_value());

    // Back to Volume and again to Effects: the panel stayed, with its chain.
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_volume_tab_0"), "the Volume tab", hides(withId("row_device_chain"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("row_device_chain"))));

    // "Echoes", confirmed, replaces the chain with its two effects.
    ASSERT_TRUE(pressUntil(withId("effect_preset_0_echoes"), "the Echoes chip", shows(withId("effect_preset_dialog"))));
    ASSERT_TRUE(pressUntil(withId("effect_preset_confirm"), "Load Preset", shows(withId("device_effect_Reverb#1"))));
    EXPECT_TRUE(awaitShown(withId("device_effect_Delay#1")).has_value());
    EXPECT_TRUE(pumpUntil(hides(withId("device_effect_Compressor#1")), stepLimitMs));
    EXPECT_TRUE(pumpUntil(hides(withId("effect_preset_progress")), stepLimitMs));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
