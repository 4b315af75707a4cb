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
    // The right panel's page of Drums' first effect.
    static constexpr const char* drumsFirstEffectPage = "tablet_right_row_fx_params_0_0";

    // Signed in, the project open and Drums' Effects tab showing its chain.
    ::testing::AssertionResult openDrumsEffects(const std::string& project)
    {
        launchSignedOutOrRestored();
        if (auto opened = signInAndOpen(project, withId("timeline_tablet_row_header_0")); ! opened)
            return opened;
        if (auto expanded = pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))); ! expanded)
            return expanded;
        return pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("row_device_chain")));
    }

    // What matches and lies inside the area.
    static Match inside(juce::Rectangle<int> area, const Match& matches)
    {
        return [area, matches](const auto& c) { return area.contains(c.bounds) && c.bounds != area && matches(c); };
    }

    // The text a parameter's value button shows, by the parameter's key.
    std::string shownValue(const std::string& parameterKey) const
    {
        const auto map = testing::readComponentMap(mapFile());
        const auto wrapper = testing::findShown(map, withId(parameterKey));
        if (! wrapper.has_value())
            return {};
        const auto button = testing::findShown(map, [&](const auto& c) {
            return c.title == "Enter value" && c.type.ends_with("EditorParameterAction") && wrapper->bounds.contains(c.bounds);
        });
        if (! button.has_value())
            return {};
        const auto text = testing::findShown(map, [&](const auto& c) { return c.type.ends_with("KitText") && button->bounds.contains(c.bounds); });
        return text.has_value() ? text->title : std::string();
    }

    // Every text the right panel's page of Drums' first effect shows, in paint order.
    std::vector<std::string> pageTexts() const
    {
        const auto map = testing::readComponentMap(mapFile());
        const auto page = testing::findShown(map, withId(drumsFirstEffectPage));
        std::vector<std::string> texts;
        if (page.has_value())
            for (const auto& c : map)
                if (c.type.ends_with("KitText") && page->bounds.contains(c.bounds))
                    texts.push_back(c.title);
        return texts;
    }

    // The page's texts once they have kept still for a while: a drag's last
    // moves may still be coming in, and a loaded machine can hold the program
    // back for several hundred milliseconds between two of them.
    std::optional<std::vector<std::string>> steadyPageTexts()
    {
        std::vector<std::string> last;
        juce::uint32 since = 0;
        const bool steady = pumpUntil([&] {
            const auto now = pageTexts();
            if (now.empty() || now != last)
            {
                last = now;
                since = juce::Time::getMillisecondCounter();
                return false;
            }
            return juce::Time::getMillisecondCounter() - since >= 2000;
        }, stepLimitMs);
        return steady ? std::optional(last) : std::nullopt;
    }

    std::function<bool()> valueReads(const std::string& parameterKey, const std::string& text) const
    {
        return [this, parameterKey, text] { return shownValue(parameterKey) == text; };
    }

    // The saved value of Drums' first effect's parameter whose name holds the word; none while unreadable.
    std::optional<double> savedParameter(const std::string& name, const std::string& word) const
    {
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(library / name / "project.json").rdbuf()), {}),
                                          nullptr, false);
        if (! document.is_object() || ! document.contains("rowEffects") || ! document["rowEffects"].is_array())
            return std::nullopt;
        for (const auto& row : document["rowEffects"])
            if (row.value("row", -1) == 0 && row.contains("effects") && row["effects"].is_array() && ! row["effects"].empty())
            {
                const auto params = row["effects"][0].value("params", Json::object());
                for (const auto& [key, value] : params.items())
                    if (juce::String(key).containsIgnoreCase(word) && value.is_number())
                        return value.get<double>();
            }
        return std::nullopt;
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
    // The chain strip object now shown; 0 while none.
    std::int64_t stripInstance() const
    {
        const auto strip = testing::findShown(testing::readComponentMap(mapFile()), withId("row_device_chain"));
        return strip.has_value() ? strip->instance : 0;
    }

    // After an insert or a removal the panel reloads the chain behind a spinner,
    // which replaces the strip; a press before that reload ends is lost with it.
    ::testing::AssertionResult awaitStripAfterReload(std::int64_t before, const std::string& what)
    {
        if (pumpUntil([&] {
                const auto now = stripInstance();
                return now != 0 && now != before;
            }, stepLimitMs))
            return ::testing::AssertionSuccess();
        leaveScreenForAPerson();
        return ::testing::AssertionFailure() << "the chain was not reloaded after " << what;
    }

    ::testing::AssertionResult addEffect(const std::string& query, const std::string& key)
    {
        const auto stripBefore = stripInstance();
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
        return awaitStripAfterReload(stripBefore, "picking \"" + query + "\"");
    }

    // The chain project.json holds for Drums: effect ids with their bypass flags.
    std::vector<std::pair<std::string, bool>> savedDrumsChain(const std::string& name) const { return savedChain(name, 0); }

    // The chain project.json holds for the row at that index.
    std::vector<std::pair<std::string, bool>> savedChain(const std::string& name, int rowIndex) const
    {
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(std::ifstream(library / name / "project.json").rdbuf()), {}),
                                          nullptr, false);
        std::vector<std::pair<std::string, bool>> chain;
        if (! document.is_object() || ! document.contains("rowEffects") || ! document["rowEffects"].is_array())
            return chain;
        for (const auto& row : document["rowEffects"])
            if (row.value("row", -1) == rowIndex && row.contains("effects") && row["effects"].is_array())
                for (const auto& effect : row["effects"])
                    chain.emplace_back(effect.value("effectId", std::string()), effect.value("bypassed", false));
        return chain;
    }
};

TEST_F(RowEffectsEndToEndTest, TheEffectsTabOfAnExpandedRowShowsItsChainPanel)
{
    const auto project = addProject("Fx Sketch", { "Drums", "Bass" });
    // A switched-off Compressor before a Delay.
    saveFirstRowEffects("Fx Sketch", { { "Compressor", true }, { "Delay", false } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the project tile", withId("timeline_tablet_row_header_0")));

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
    ASSERT_TRUE(openProjectTile(project, "the project tile", withId("timeline_tablet_row_header_0")));

    // The "FX" tab opens the panel on the selected row's page and the row's Effects tab.
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_fx"), "the FX tab", shows(withTitle("No Plugin Selected"))));
    ASSERT_TRUE(awaitShown(withId("row_device_chain")).has_value()) << "the FX tab expands the selected row on its Effects tab";

    ASSERT_TRUE(addEffect("comp", "Compressor#1"));
    const auto switchedOff = [this] {
        const auto toggle = testing::findShown(testing::readComponentMap(mapFile()), withId("device_effect_bypass_0_0"));
        return toggle.has_value() && toggle->checked == std::optional<bool>(false);
    };
    ASSERT_TRUE(pressUntil(withId("device_effect_bypass_0_0"), "the Compressor's switch", switchedOff));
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
    const auto stripBeforeRemoval = stripInstance();
    ASSERT_TRUE(input.click(remove->bounds.getCentre()));
    ASSERT_TRUE(pressUntil(withId("effect_delete_confirm"), "Delete", hides(withId("device_effect_Delay#1"))));
    // Like the picker, the closing confirmation takes presses until it has gone.
    ASSERT_TRUE(pumpUntil(hides(withId("effect_delete_confirm")), stepLimitMs)) << "the confirmation stayed";
    ASSERT_TRUE(awaitStripAfterReload(stripBeforeRemoval, "deleting the Delay"));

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

// The chain menu of a row: Drums' chain copied, pasted onto Bass and then
// cleared from Drums, each kept by the saved project.
TEST_F(RowEffectsEndToEndTest, TheChainMenuCopiesARowsEffectsOntoAnotherAndClearsThem)
{
    const auto project = addProject("Chain Copy", { "Drums", "Bass" });
    saveFirstRowEffects("Chain Copy", { { "Compressor", false } });
    ASSERT_TRUE(openDrumsEffects(project));
    using Chain = std::vector<std::pair<std::string, bool>>;
    const auto menuAction = [this](int row, const std::string& action, const std::function<bool()>& done) -> ::testing::AssertionResult {
        const auto id = "row_effects_menu_action_" + std::to_string(row) + "_" + action;
        if (auto opened = pressUntil(withId("row_effects_menu_" + std::to_string(row)), "the chain menu", shows(withId(id))); ! opened)
            return opened;
        return pressUntil(withId(id), action, done);
    };

    ASSERT_TRUE(menuAction(0, "copy", hides(withId("row_effects_menu_action_0_copy"))));
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_1"), "Bass' header", shows(withId("timeline_row_tab_effects_tab_1"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_1"), "Bass' Effects tab", shows(withId("row_effects_menu_1"))));
    ASSERT_TRUE(menuAction(1, "paste", [&] { return savedChain("Chain Copy", 1) == Chain { { "Compressor", false } }; }))
        << "project.json holds for Bass " << ::testing::PrintToString(savedChain("Chain Copy", 1));
    EXPECT_EQ(savedChain("Chain Copy", 0), (Chain { { "Compressor", false } })) << "the paste changed Drums";

    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "Drums' Effects tab", shows(withId("row_effects_menu_0"))));
    ASSERT_TRUE(menuAction(0, "clear", [&] { return savedChain("Chain Copy", 0).empty(); }))
        << "project.json holds for Drums " << ::testing::PrintToString(savedChain("Chain Copy", 0));
    // Bass' row stays open beside Drums', its Compressor on its own strip.
    const auto compressorsShown = [this] {
        const auto map = testing::readComponentMap(mapFile());
        return std::count_if(map.begin(), map.end(), [](const auto& c) { return c.id == "device_effect_Compressor#1"; });
    };
    EXPECT_TRUE(pumpUntil([&] { return compressorsShown() == 1; }, stepLimitMs))
        << "the strips show " << compressorsShown() << " Compressors after Drums' was cleared";
    EXPECT_EQ(savedChain("Chain Copy", 1), (Chain { { "Compressor", false } })) << "clearing Drums changed Bass";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A saved effect whose plug-in this machine lacks shows as unavailable on
// the strip and keeps its place in the saved chain until its Delete,
// confirmed, removes it.
TEST_F(RowEffectsEndToEndTest, AnUnavailablePlugInStaysInTheChainUntilItsConfirmedDeleteRemovesIt)
{
    const auto project = addProject("Missing Plug-in", { "Drums" });
    saveFirstRowEffects("Missing Plug-in", { { "Compressor", false }, { "vst3:Missing Tape", false } });
    ASSERT_TRUE(openDrumsEffects(project));
    using Chain = std::vector<std::pair<std::string, bool>>;
    const Chain both { { "Compressor", false }, { "vst3:Missing Tape", false } };
    ASSERT_TRUE(awaitShown(withId("unavailable_effect_tile")).has_value()) << "the strip shows no unavailable effect";
    ASSERT_TRUE(awaitShown(withId("device_effect_Compressor#1")).has_value());

    // A change of the chain saves it with the missing plug-in still in its place.
    ASSERT_TRUE(pressUntil(withId("device_effect_bypass_0_0"), "the Compressor's switch",
                           [&] { return savedChain("Missing Plug-in", 0) == Chain { { "Compressor", true }, { "vst3:Missing Tape", false } }; }))
        << "project.json holds " << ::testing::PrintToString(savedChain("Missing Plug-in", 0));

    ASSERT_TRUE(pressUntil(withId("unavailable_effect_delete"), "the unavailable effect's Delete", shows(withId("effect_delete_confirm"))));
    ASSERT_TRUE(pressUntil(withId("effect_delete_confirm"), "Delete", hides(withId("unavailable_effect_tile"))));
    EXPECT_TRUE(pumpUntil([&] { return savedChain("Missing Plug-in", 0) == Chain { { "Compressor", true } }; }, stepLimitMs))
        << "project.json holds " << ::testing::PrintToString(savedChain("Missing Plug-in", 0));
    EXPECT_TRUE(awaitShown(withId("device_effect_Compressor#1"), stepLimitMs, false).has_value()) << "the Compressor went with it";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The page in the right panel edits the engine's values: a drag undone, a typed value, both kept by the saved project.
// A page's information button opens the effect's help over the editor, which its Close closes.
TEST_F(RowEffectsEndToEndTest, ACompressorsInformationButtonOpensItsHelpWhichCloseCloses)
{
    const auto project = addProject("Info Sketch", { "Drums" });
    saveFirstRowEffects("Info Sketch", { { "Compressor", false } });
    ASSERT_TRUE(openDrumsEffects(project));
    ASSERT_TRUE(pressUntil(withId("device_effect_Compressor#1"), "the Compressor", shows(withId(drumsFirstEffectPage))));
    ASSERT_TRUE(pressUntil(withTitle("Plugin info"), "the information button", shows(ofType("EditorHelpDialog"))));
    testing::saveDebugPng(xvfb.captureScreen({ 0, 0, 1440, 900 }), "effect_info_dialog");
    // The dialog's barrier covers the editor: its Close is the one that can be pressed.
    const Match close = [](const auto& c) { return c.title == "Close" && c.type.ends_with("EditorPopupButton") && c.reachable; };
    ASSERT_TRUE(pressUntil(close, "Close", hides(ofType("EditorHelpDialog"))));
    EXPECT_TRUE(awaitShown(withId(drumsFirstEffectPage), stepLimitMs, false).has_value()) << "the page went with the dialog";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(RowEffectsEndToEndTest, ACompressorsPageDragsUndoesAndTakesATypedValueThatTheSavedProjectKeeps)
{
    const auto project = addProject("Comp Sketch", { "Drums" });
    saveFirstRowEffects("Comp Sketch", { { "Compressor", false } });
    ASSERT_TRUE(openDrumsEffects(project));
    ASSERT_TRUE(pressUntil(withId("device_effect_Compressor#1"), "the Compressor", shows(withId(drumsFirstEffectPage))));
    const std::string threshold = "row_param_0_compressor_threshold", ratio = "row_param_0_compressor_ratio";
    ASSERT_TRUE(pumpUntil([&] { return ! shownValue(threshold).empty() && ! shownValue(ratio).empty(); }, stepLimitMs))
        << "the page shows no Threshold and Ratio values";
    const auto thresholdBefore = shownValue(threshold);
    const auto ratioBefore = shownValue(ratio);

    const auto thresholdRow = awaitShown(withId(threshold));
    ASSERT_TRUE(thresholdRow.has_value());
    const auto slider = awaitShown(inside(thresholdRow->bounds, ofType("ParamRowSlider")));
    ASSERT_TRUE(slider.has_value());
    const auto from = slider->bounds.getCentre();

    // A drag of Threshold's slider to the left, released: one undo step.
    ASSERT_TRUE(input.drag(from, { slider->bounds.getX() + slider->bounds.getWidth() / 8, from.y }, 12));
    ASSERT_TRUE(pumpUntil([&] { return ! shownValue(threshold).empty() && shownValue(threshold) != thresholdBefore; }, stepLimitMs))
        << "the drag left Threshold at " << thresholdBefore;
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.undo"); }, stepLimitMs)) << "the drag was never recorded";
    ASSERT_TRUE(pressUntil(withId("daw.transport.undo"), "Undo", shows(withTitle("Undo: Set track effect parameter"))));
    EXPECT_TRUE(pumpUntil(valueReads(threshold, thresholdBefore), stepLimitMs)) << "after the undo Threshold reads " << shownValue(threshold);

    // A right click on Ratio offers nothing while no automation is bound; the
    // value typed into its entry dialog then sets it.
    const auto ratioRow = awaitShown(withId(ratio));
    ASSERT_TRUE(ratioRow.has_value());
    ASSERT_TRUE(input.rightClick({ ratioRow->bounds.getX() + 12, ratioRow->bounds.getY() + 8 }));
    const auto ratioButton = [](const auto& c) { return c.title == "Enter value" && c.type.ends_with("EditorParameterAction"); };
    bool menuShown = false;
    const auto watchMenu = [&](const std::function<bool()>& step) {
        return [&, step] {
            menuShown = menuShown || shows(withTitle("Automate"))();
            return step();
        };
    };
    ASSERT_TRUE(pressUntil(inside(ratioRow->bounds, ratioButton), "Ratio's value", watchMenu(shows(withId("numeric_param_entry_field")))));
    ASSERT_TRUE(typeInto(withId("numeric_param_entry_field"), "Ratio's entry field", "6"));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(pumpUntil(watchMenu([&] { return shownValue(ratio) != ratioBefore && ! shownValue(ratio).empty(); }), stepLimitMs))
        << "the typed ratio was not set; it reads " << shownValue(ratio);
    EXPECT_FALSE(menuShown) << "a right click opened a menu without an automation request";
    EXPECT_TRUE(juce::String(shownValue(ratio)).startsWith("6")) << shownValue(ratio);

    // A plain click on Threshold, undone at once: the undo takes back the
    // click, which waits for a possible second click before it becomes a
    // step, and not the typed Ratio before it.
    ASSERT_TRUE(input.click({ slider->bounds.getX() + slider->bounds.getWidth() * 7 / 8, from.y }));
    ASSERT_TRUE(pumpUntil([&] { return ! shownValue(threshold).empty() && shownValue(threshold) != thresholdBefore; }, stepLimitMs))
        << "the click left Threshold at " << thresholdBefore;
    ASSERT_TRUE(press(withId("daw.transport.undo"), "Undo"));
    EXPECT_TRUE(pumpUntil(valueReads(threshold, thresholdBefore), stepLimitMs)) << "after the undo Threshold reads " << shownValue(threshold);
    EXPECT_TRUE(juce::String(shownValue(ratio)).startsWith("6")) << "the undo took the typed Ratio back: " << shownValue(ratio);

    // Leaving saves what the engine holds: the old Threshold and the typed Ratio.
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("timeline_canvas"))));
    ASSERT_TRUE(pumpUntil([&] { return savedParameter("Comp Sketch", "ratio") == 6.0; }, stepLimitMs))
        << "project.json does not keep the typed Ratio";
    EXPECT_NEAR(juce::String(thresholdBefore).getDoubleValue(), savedParameter("Comp Sketch", "threshold").value_or(1e9), 0.05)
        << "project.json does not keep the Threshold from before the drag";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A field of the right panel's page lies outside the rows: a press on it, or on
// the Gain page's readout, closes them like any other press there. The page's
// field keeps its Escape; a dialog's field hands it to the dialog, which closes
// alone, and a dialog opened from a row's own readout leaves the row open.
TEST_F(RowEffectsEndToEndTest, AnEffectPagesFieldIsOutsideTheRowsAndItsEscapeAndADialogsFieldLeaveThemAlone)
{
    const auto project = addProject("Field Sketch", { "Drums", "Bass" });
    saveFirstRowEffects("Field Sketch", { { "Pitch Shift", false }, { "Gain", false } });
    ASSERT_TRUE(openDrumsEffects(project));
    const auto rowOpen = shows(withId("row_device_chain"));
    const auto focused = [this](const Match& matches) {
        return [this, matches] {
            const auto c = testing::findShown(testing::readComponentMap(mapFile()), matches);
            return c.has_value() && c->focused;
        };
    };
    const auto reopenDrumsEffects = [&] {
        return pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0")))
               && pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", rowOpen);
    };

    // The Gain page's readout is pressed on the panel too; the Escape of the dialog it
    // brings up closes only the dialog, and the page stays.
    constexpr const char* gainPage = "tablet_right_row_fx_params_0_1";
    ASSERT_TRUE(pressUntil(withId("device_effect_Gain#1"), "the Gain", shows(withId(gainPage))));
    const auto gain = awaitShown(ofType("GainVolumeParamEditor"));
    ASSERT_TRUE(gain.has_value());
    // The readout sits at the right end of the slider's line, under the name.
    ASSERT_TRUE(press(ofType("GainVolumeParamEditor"), "the Gain readout",
                      [](juce::Rectangle<int> b) { return juce::Point<int>(b.getRight() - 20, b.getY() + 28 + (b.getHeight() - 28) / 2); }));
    ASSERT_TRUE(pumpUntil(shows(withId("gain_percent_dialog")), stepLimitMs)) << "the readout brought up no dialog";
    EXPECT_TRUE(pumpUntil(hides(withId("row_device_chain")), stepLimitMs)) << "a press on the right panel kept the rows open";
    const auto percentField = [](const auto& c) { return c.type.ends_with("TextEditor") && c.characters > 0; };
    ASSERT_TRUE(pressUntil(percentField, "the percent field", focused(percentField)));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId("gain_percent_dialog")), stepLimitMs)) << "Escape left the percent dialog open";
    EXPECT_TRUE(shows(withId(gainPage))()) << "the dialog's Escape closed the right panel too";

    ASSERT_TRUE(reopenDrumsEffects());
    ASSERT_TRUE(pressUntil(withId("device_effect_Pitch Shift#1"), "the Pitch Shift", shows(withId(drumsFirstEffectPage))));
    const auto page = awaitShown(withId(drumsFirstEffectPage));
    ASSERT_TRUE(page.has_value());
    const auto pitchField = inside(page->bounds, ofType("TextEditor"));
    ASSERT_TRUE(pressUntil(pitchField, "the pitch field", focused(pitchField)));
    EXPECT_TRUE(pumpUntil(hides(withId("row_device_chain")), stepLimitMs)) << "a press on the right panel kept the rows open";
    // The field keeps the key: neither the right panel nor the field's focus goes.
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(typeInto(pitchField, "the pitch field", "3"));
    ASSERT_TRUE(input.key("Return"));
    EXPECT_TRUE(pumpUntil(shows(withId("pitch_row_0_0_3.00")), stepLimitMs)) << "the field lost the keys to Escape";
    EXPECT_TRUE(shows(withId(drumsFirstEffectPage))()) << "Escape in the field closed the right panel";

    // The header's readout is the row's own: its dialog comes up over the open row.
    ASSERT_TRUE(reopenDrumsEffects());
    constexpr const char* gainField = "tablet_header_gain_db_field";
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_gain_value_0"), "Drums' gain readout", shows(withId(gainField))));
    ASSERT_TRUE(pressUntil(withId(gainField), "the gain field", focused(withId(gainField))));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId(gainField)), stepLimitMs)) << "Escape left the gain dialog open";
    EXPECT_TRUE(rowOpen()) << "the dialog's field or its Escape closed the row";

    // With the dialog gone, Escape runs the editor's chain: the right panel first, then the rows.
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId(drumsFirstEffectPage)), stepLimitMs)) << "Escape left the right panel open";
    EXPECT_TRUE(rowOpen()) << "one Escape closed the right panel and the row";
    ASSERT_TRUE(input.key("Escape"));
    EXPECT_TRUE(pumpUntil(hides(withId("row_device_chain")), stepLimitMs)) << "the next Escape left the row open";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The Reset's undo brings back every value the drag left, on the page as in the engine.
TEST_F(RowEffectsEndToEndTest, AnEqParametricsResetIsOneStepThatOneUndoTakesBack)
{
    const auto project = addProject("Eq Sketch", { "Drums" });
    ASSERT_TRUE(openDrumsEffects(project));
    ASSERT_TRUE(addEffect("EQ Parametric", "EQ Parametric#1"));
    ASSERT_TRUE(pressUntil(withId("device_effect_EQ Parametric#1"), "the EQ Parametric", shows(withId(drumsFirstEffectPage))));

    // "Frequency", the middle one of the three tabs.
    const auto hpfCaption = [](const auto& c) { return c.type.ends_with("KitText") && juce::String(c.title).startsWith("HPF "); };
    ASSERT_TRUE(pressUntil(ofType("EqParametricTabsWidget::TabBar"), "the Frequency tab", shows(hpfCaption)));
    // The caption is drawn text: a press at its centre goes to its row, so it is never "reachable".
    const auto captionNow = [&] { return testing::findShown(testing::readComponentMap(mapFile()), hpfCaption); };
    const auto defaultCaption = captionNow();
    ASSERT_TRUE(defaultCaption.has_value());
    // The slider right under the caption.
    const auto below = defaultCaption->bounds;
    const auto hpfSlider = [below](const auto& c) {
        return c.type.ends_with("ParamRowSlider") && c.bounds.getY() >= below.getBottom() && c.bounds.getY() - below.getBottom() < 12
               && c.bounds.getX() <= below.getX();
    };
    const auto slider = awaitShown(hpfSlider);
    ASSERT_TRUE(slider.has_value());
    const auto from = juce::Point<int>(slider->bounds.getX() + slider->bounds.getWidth() / 10, slider->bounds.getCentreY());
    ASSERT_TRUE(input.drag(from, { slider->bounds.getCentreX(), from.y }, 12));
    ASSERT_TRUE(pumpUntil(hides(withTitle(defaultCaption->title)), stepLimitMs)) << "the drag left the HPF at " << defaultCaption->title;
    const auto beforeReset = steadyPageTexts();
    ASSERT_TRUE(beforeReset.has_value()) << "the page never kept still after the drag";
    const auto dragged = captionNow();
    ASSERT_TRUE(dragged.has_value());

    const auto resetButton = [](const auto& c) { return c.title == "Reset" && c.type.ends_with("EditorPanelAction"); };
    ASSERT_TRUE(pressUntil(resetButton, "Reset", shows(withTitle(defaultCaption->title))));
    ASSERT_TRUE(pressUntil(withId("daw.transport.undo"), "Undo", shows(withTitle("Undo: Reset"))));
    EXPECT_TRUE(pumpUntil(shows(withTitle(dragged->title)), stepLimitMs)) << "one undo did not bring back " << dragged->title;
    EXPECT_TRUE(pumpUntil([&] { return pageTexts() == *beforeReset; }, stepLimitMs))
        << "after one undo the page reads " << ::testing::PrintToString(pageTexts()) << ", before the Reset "
        << ::testing::PrintToString(*beforeReset);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
