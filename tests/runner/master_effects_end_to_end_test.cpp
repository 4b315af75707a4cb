/*
 * These tests drive the real program as a child process and work on the effect chain of a
 * project's master rack. The project, and in two tests its saved master effects, is put in place
 * before the launch; the test then signs in, opens the project and goes through the FX tab and the
 * master tile to the rack. Presses that lead onward are asserted, because the next one needs the
 * screen they bring up, while side checks only record a failure. Each test ends the program with
 * SIGTERM and expects it to exit with 0.
 */
#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{

// The master rack's effect chain in the real program.
class MasterEffectsEndToEndTest : public SignedInLibraryTest
{
};

TEST_F(MasterEffectsEndToEndTest, TheMasterRacksAddEffectInsertsALimiterAndAPresetsUndoBringsItBack)
{
    const auto project = addProject("Master Sketch", { "Drums" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the project tile", withId("timeline_tablet_row_header_0")));

    // The FX tab opens the right panel; its footer's master tile shows the master rack.
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_fx"), "FX in the top bar", shows(withId("tablet_right_daw_panel"))));
    ASSERT_TRUE(awaitShown(withId("tablet_right_panel_edge_handle")).has_value());
    ASSERT_TRUE(pressUntil(withTitle("Expand Master Rack"), "the master tile", shows(withId("tablet_master_panel"))));
    ASSERT_TRUE(awaitShown(withId("master_effects_panel")).has_value());
    // No later step uses the switch, so its absence is recorded without ending the test.
    EXPECT_TRUE(awaitShown(withId("desktop_master_fx_bypass_switch")).has_value());

    ASSERT_TRUE(pressUntil(withId("add_effect"), "Add Effect", shows(withId("add_effect_dialog"))));
    ASSERT_TRUE(typeInto(withId("effect_picker_search"), "the effect search", "Limiter"));
    // The list under the search: its category's head (56 px from 4 down), then the Limiter's line.
    const Spot limiterLine = [](juce::Rectangle<int> search) { return juce::Point<int>(search.getCentreX(), search.getBottom() + 8 + 4 + 56 + 22); };
    // The search field serves only as the anchor here: the press lands 8 + 4 + 56 + 22 = 90 px
    // below its bottom edge, at its horizontal centre. With a field ending at y = 200 that is y =
    // 290. A change to the list's layout needs a change to this sum.
    ASSERT_TRUE(pressUntil(withId("effect_picker_search"), "the Limiter's line", shows(withId("master_effect_Limiter#1")), limiterLine));
    // The press above is satisfied by the new card in the rack, which says nothing of the dialog,
    // so its closing is waited for separately.
    EXPECT_TRUE(pumpUntil(hides(withId("add_effect_dialog")), stepLimitMs));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "master_effects_limiter");

    // A preset replaces the chain as one step; its undo brings the Limiter back.
    ASSERT_TRUE(pressUntil(withId("master_effect_preset_echoes"), "the Echoes chip", shows(withId("effect_preset_dialog"))));
    ASSERT_TRUE(pressUntil(withId("effect_preset_confirm"), "Load Preset", shows(withId("master_effect_Delay#1"))));
    EXPECT_TRUE(awaitShown(withId("master_effect_Reverb#1")).has_value());
    // The Delay and the Reverb alone would also fit a preset added behind the Limiter; the
    // Limiter's going shows that the chain was replaced.
    EXPECT_TRUE(pumpUntil(hides(withId("master_effect_Limiter#1")), stepLimitMs)) << "the preset kept the Limiter";
    // Gives the progress display time to go before Undo is pressed.
    EXPECT_TRUE(pumpUntil(hides(withId("effect_preset_progress")), stepLimitMs));
    ASSERT_TRUE(pressUntil(withId("daw.transport.undo"), "Undo", shows(withId("master_effect_Limiter#1"))));
    EXPECT_TRUE(pumpUntil(hides(withId("master_effect_Delay#1")), stepLimitMs)) << "the undo left the preset's Delay";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A master effect's live card moves while the project plays.
TEST_F(MasterEffectsEndToEndTest, AMasterEffectsCardMovesWhilePlaying)
{
    const auto project = addProjectWithClips("Master Shaper", { "Drums" }, { { 0, 0.0, 20000.0 } });
    // The effects are saved under the project's title, not the id that addProjectWithClips
    // returned, and before the launch, so the rack has the card without a trip through Add Effect.
    saveMasterEffects("Master Shaper", { "Transient Shaper" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("timeline_tablet_row_header_0")));
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_fx"), "FX in the top bar", shows(withId("tablet_right_daw_panel"))));
    ASSERT_TRUE(awaitShown(withId("tablet_right_panel_edge_handle")).has_value());
    ASSERT_TRUE(pressUntil(withTitle("Expand Master Rack"), "the master tile", shows(withId("master_effect_Transient Shaper#1"))));
    ASSERT_TRUE(pressUntil(withId("master_effect_Transient Shaper#1"), "the Transient Shaper", shows(ofType("TransientShaperVisualizerCard"))));
    // The card's bounds are read once, before playback, and the same area is then watched and
    // captured.
    const auto card = testing::findShown(testing::readComponentMap(mapFile()), ofType("TransientShaperVisualizerCard"));
    ASSERT_TRUE(card.has_value());
    const auto area = card->bounds;
    ASSERT_TRUE(press(playPause("Play"), "Play"));
    // Playback must have begun before movement is looked for; otherwise a still card could simply
    // mean that nothing was playing yet.
    ASSERT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Play did not turn into Pause";
    EXPECT_TRUE(movesWithin(area, stepLimitMs)) << "the card stays still while the project plays";
    testing::saveDebugPng(xvfb.captureScreen(area), "master_transient_shaper_card_playing");

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The Delay's time field opens the choice of note divisions. A division
// picked sets the time from the project's tempo, and the field, which names
// the division the time makes, names it; Cancel leaves the time as it was.
TEST_F(MasterEffectsEndToEndTest, TheDelaysDivisionChoiceSetsTheTimeAndCancelKeepsIt)
{
    const auto project = addProject("Master Echo", { "Drums" });
    saveMasterEffects("Master Echo", { "Delay" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("timeline_tablet_row_header_0")));
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_fx"), "FX in the top bar", shows(withId("tablet_right_daw_panel"))));
    ASSERT_TRUE(pressUntil(withTitle("Expand Master Rack"), "the master tile", shows(withId("master_effect_Delay#1"))));
    ASSERT_TRUE(pressUntil(withId("master_effect_Delay#1"), "the Delay", shows(withId("delay_division_field"))));

    // The field keeps its id while its title changes with the time, so matching both finds the
    // field in one particular state. The division is captured by value, as the matcher outlives
    // the call that made it.
    const auto fieldNames = [](const std::string& division) {
        return [division](const testing::ShownComponent& c) { return c.id == "delay_division_field" && c.title == division; };
    };
    // The default time is no division of 120 BPM.
    ASSERT_TRUE(awaitShown(fieldNames("Custom")).has_value()) << "the field does not start on Custom";
    const auto field = withId("delay_division_field");
    // The Cancel button stands for the whole dialog: its presence means open, its absence closed,
    // and it is also what gets pressed to cancel.
    const Match dialog = withId("choice_dialog_cancel");
    ASSERT_TRUE(pressUntil(field, "the division field", shows(dialog)));
    // The title alone could also fit the division field once it reads 1/4, so the button's type is
    // required too. It is searched for as a part of the type name, which lets a qualified name
    // match.
    const Match quarter = [](const auto& c) { return c.title == "1/4" && c.type.find("EditorGlassButton") != std::string::npos; };
    ASSERT_TRUE(pressUntil(quarter, "the quarter", hides(dialog)));
    // At 120 BPM a quarter lasts 60000 / 120 = 500 ms, and the field can name 1/4 only when the
    // time makes that division.
    EXPECT_TRUE(pumpUntil(shows(fieldNames("1/4")), stepLimitMs)) << "the quarter picked did not set the time";

    ASSERT_TRUE(pressUntil(field, "the division field again", shows(dialog)));
    ASSERT_TRUE(pressUntil(dialog, "Cancel", hides(dialog)));
    // The dialog closes after a pick as well as after Cancel, so only the field's title tells that
    // the time was kept.
    EXPECT_TRUE(awaitShown(fieldNames("1/4")).has_value()) << "Cancel changed the time";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
