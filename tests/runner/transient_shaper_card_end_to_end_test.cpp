#include "tests/runner/end_to_end_fixtures.h"

#include "tests/support/offscreen_render.h"

#include <fstream>

namespace tramelo
{
namespace
{

// The Transient Shaper's live card in the real program: it moves while the
// row plays and stays still once nothing new arrives.
class EffectPreviewCardsEndToEndTest : public SignedInLibraryTest
{
};

TEST_F(EffectPreviewCardsEndToEndTest, TheTransientShaperCardMovesWhilePlayingAndRestsWhenStopped)
{
    const auto project = addProjectWithClips("Shaper Sketch", { "Drums" }, { { 0, 0.0, 20000.0 } });
    saveFirstRowEffects("Shaper Sketch", { { "Transient Shaper", false } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the project tile", playPause("Play")));
    ASSERT_TRUE(pressUntil(withId("timeline_tablet_row_header_0"), "Drums' header", shows(withId("timeline_row_tab_effects_tab_0"))));
    ASSERT_TRUE(pressUntil(withId("timeline_row_tab_effects_tab_0"), "the Effects tab", shows(withId("device_effect_Transient Shaper#1"))));
    ASSERT_TRUE(pressUntil(withId("device_effect_Transient Shaper#1"), "the Transient Shaper", shows(ofType("TransientShaperVisualizerCard"))));
    // A card takes no presses, so it is never "reachable": its place as the map shows it.
    const auto card = testing::findShown(testing::readComponentMap(mapFile()), ofType("TransientShaperVisualizerCard"));
    ASSERT_TRUE(card.has_value());
    const auto area = card->bounds;

    ASSERT_TRUE(press(playPause("Play"), "Play"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Play did not turn into Pause";
    EXPECT_TRUE(movesWithin(area, stepLimitMs)) << "the card stays still while the row plays";
    testing::saveDebugPng(xvfb.captureScreen(area), "transient_shaper_card_playing");

    ASSERT_TRUE(press(playPause("Pause"), "Pause"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Pause did not turn into Play";
    // Once the envelopes have decayed nothing new arrives, and nothing repaints.
    ASSERT_TRUE(stillWithin(area, stepLimitMs)) << "the card keeps changing after playback stopped";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
