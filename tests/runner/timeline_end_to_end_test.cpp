#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{

// The editor's timeline in the real program, on a signed-in library.
class TimelineEndToEndTest : public SignedInLibraryTest
{
};

TEST_F(TimelineEndToEndTest, OpeningAProjectShowsTheTimelineAndItComesBackAfterBackAndReopening)
{
    const auto sketch = addProject("Morning Sketch", { "Drums", "Bass" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + sketch))));

    ASSERT_TRUE(pressUntil(withId("device_project_" + sketch), "the Morning Sketch tile", shows(withId("audio_canvas_timeline"))))
        << "the open project shows no timeline";
    // The list is built again once the editor closes: a project added
    // meanwhile shows when the new tiles are there to be pressed.
    const auto late = addProject("Late Arrival", { "Vocals" });
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", hides(withId("audio_canvas_timeline"))))
        << "the timeline stayed after Back";
    ASSERT_TRUE(awaitShown(withId("device_project_" + late)).has_value()) << "the list was not refreshed after the editor closed";
    ASSERT_TRUE(pressUntil(withId("device_project_" + sketch), "the Morning Sketch tile again", shows(withId("audio_canvas_timeline"))))
        << "the reopened project shows no timeline";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
