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

    // The one component of that id inside another's bounds (each block has its own handle and remove control).
    std::optional<testing::ShownComponent> shownInside(const std::string& id, juce::Rectangle<int> area) const
    {
        for (const auto& shown : testing::readComponentMap(mapFile()))
            if (shown.id == id && area.contains(shown.bounds.getCentre()))
                return shown;
        return std::nullopt;
    }

    // The add-effect dialog: the query typed, then the first effect of the one card it leaves
    // (the list starts 8 px under the search box with a 56 px card head, then 44 px lines).
    ::testing::AssertionResult addEffect(const std::string& query, const std::string& key)
    {
        if (auto pressed = pressUntil(withId("device_add_effect"), "Add Effect", shows(withId("effect_picker_search"))); ! pressed)
            return pressed;
        if (auto typed = typeInto(withId("effect_picker_search"), "the effect search", query); ! typed)
            return typed;
        const auto search = awaitShown(withId("effect_picker_search"));
        if (! search.has_value())
            return ::testing::AssertionFailure() << "the search box went";
        if (! input.click({ search->bounds.getCentreX(), search->bounds.getBottom() + 8 + 56 + 22 }))
            return ::testing::AssertionFailure() << "xdotool could not press the effect";
        if (! pumpUntil(shows(withId("device_effect_" + key)), stepLimitMs))
        {
            leaveScreenForAPerson();
            return ::testing::AssertionFailure() << "picking \"" << query << "\" added no " << key;
        }
        // The picker closes on its own time; until it has gone it takes the presses meant for the strip.
        if (! pumpUntil(hides(withId("effect_picker_search")), stepLimitMs))
            return ::testing::AssertionFailure() << "the effect picker stayed open after picking \"" << query << "\"";
        return ::testing::AssertionSuccess();
    }

    // The chain project.json holds for Drums: effect ids with their bypass flags.
    std::vector<std::pair<std::string, bool>> savedDrumsChain(const std::string& name) const
    {
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(library / name / "project.json").rdbuf()), {}),
                                          nullptr, false);
        std::vector<std::pair<std::string, bool>> chain;
        if (! document.is_object() || ! document.contains("rowEffects") || ! document["rowEffects"].is_array())
            return chain;
        for (const auto& row : document["rowEffects"])
            if (row.value("row", -1) == 0 && row.contains("effects") && row["effects"].is_array())
                for (const auto& effect : row["effects"])
                    chain.emplace_back(effect.value("effectId", std::string()), effect.value("bypassed", false));
        return chain;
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

// The chain edited on the expanded row, and a press on a block showing the effect's page in the right panel.
TEST_F(RowEffectsEndToEndTest, AChainEditedOnTheStripIsSavedAndAPressedBlockShowsItsPageInTheRightPanel)
{
    const auto project = addProject("Fx Edits", { "Drums", "Bass" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(pressUntil(withId("device_project_" + project), "the project tile", shows(withId("timeline_tablet_row_header_0"))));

    // The "FX" tab opens the panel on the selected row's page and the row's Effects tab.
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_fx"), "the FX tab", shows(withTitle("No Plugin Selected"))));
    ASSERT_TRUE(awaitShown(withId("row_device_chain")).has_value()) << "the FX tab expands the selected row on its Effects tab";

    ASSERT_TRUE(addEffect("comp", "Compressor#1"));
    ASSERT_TRUE(pressUntil(withId("device_effect_bypass_0_0"), "the Compressor's switch", [] { return true; }));
    ASSERT_TRUE(addEffect("delay", "Delay#1"));

    // The Compressor's handle dragged past the Delay.
    const auto compressor = awaitShown(withId("device_effect_Compressor#1"));
    const auto delay = awaitShown(withId("device_effect_Delay#1"));
    ASSERT_TRUE(compressor.has_value() && delay.has_value());
    const auto handle = shownInside("device_effect_drag_handle", compressor->bounds);
    ASSERT_TRUE(handle.has_value()) << "the Compressor has no drag handle";
    ASSERT_TRUE(input.drag(handle->bounds.getCentre(), { delay->bounds.getRight() + 40, handle->bounds.getCentreY() }, 12, 0.3));
    ASSERT_TRUE(pumpUntil([&] {
        const auto map = testing::readComponentMap(mapFile());
        const auto c = testing::findShown(map, withId("device_effect_Compressor#1"));
        const auto d = testing::findShown(map, withId("device_effect_Delay#1"));
        return c.has_value() && d.has_value() && d->bounds.getX() < c->bounds.getX();
    }, stepLimitMs)) << "the drag did not move the Compressor after the Delay";

    // The Delay deleted through its confirmation.
    const auto movedDelay = awaitShown(withId("device_effect_Delay#1"));
    ASSERT_TRUE(movedDelay.has_value());
    const auto remove = shownInside("device_effect_remove", movedDelay->bounds);
    ASSERT_TRUE(remove.has_value()) << "the Delay has no remove control";
    ASSERT_TRUE(input.click(remove->bounds.getCentre()));
    ASSERT_TRUE(pressUntil(withId("effect_delete_confirm"), "Delete", hides(withId("device_effect_Delay#1"))));

    // A press on the Compressor's block shows its page in the right panel.
    ASSERT_TRUE(pressUntil(withId("device_effect_Compressor#1"), "the Compressor's block", shows(withId("tablet_right_row_fx_params_0_0"))));
    EXPECT_FALSE(testing::findShown(testing::readComponentMap(mapFile()), withTitle("No Plugin Selected")).has_value());
    EXPECT_TRUE(awaitShown(withId("row_param_0_compressor_threshold")).has_value()) << "the page shows the Compressor's parameters";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "row_effects_page_in_right_panel");

    // Leaving the editor saves the chain.
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))));
    std::vector<std::pair<std::string, bool>> saved;
    EXPECT_TRUE(pumpUntil([&] { return (saved = savedDrumsChain("Fx Edits")) == std::vector<std::pair<std::string, bool>> { { "Compressor", true } }; },
                          stepLimitMs))
        << ::testing::PrintToString(saved);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
