#include "tests/runner/end_to_end_fixtures.h"

#include <fstream>

namespace tramelo
{
namespace
{

// The bottom dock's transport in the real program on the virtual audio
// device, on a signed-in library's project with one clip.
class TransportEndToEndTest : public SignedInLibraryTest
{
protected:
    static Match playPause(const std::string& title)
    {
        return [title](const auto& c) { return c.id == "daw.transport.play_pause" && c.title == title; };
    }

    Json savedSettings(const std::string& name) const
    {
        std::ifstream in(library / name / "project.json");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto document = Json::parse(text, nullptr, false);
        return document.is_object() && document.contains("ui") ? document["ui"] : Json::object();
    }
};

TEST_F(TransportEndToEndTest, PlayPausesAndTheLoopToggleSavesAnEightSecondLoopAtThePlayhead)
{
    const auto project = addProjectWithClips("Transport Take", { "Guitar" }, { { 0, 0, 12000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(pressUntil(withId("device_project_" + project), "the Transport Take tile", shows(playPause("Play"))))
        << "the dock shows no Play";

    ASSERT_TRUE(pressUntil(playPause("Play"), "Play", shows(playPause("Pause"))));
    pumpUntil([] { return false; }, 1500);
    ASSERT_TRUE(pressUntil(playPause("Pause"), "Pause", shows(playPause("Play"))));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "transport_dock");

    ASSERT_TRUE(pressUntil(withId("daw.transport.loop"), "the loop toggle", [&] {
        const auto ui = savedSettings("Transport Take");
        return ui.value("loopEnabled", false);
    })) << "the autosave wrote no loop";
    const auto ui = savedSettings("Transport Take");
    const auto start = ui.value("loopStartMs", std::int64_t { -1 });
    EXPECT_EQ(ui.value("loopEndMs", std::int64_t { -1 }) - start, 8000);
    // Played for a second and a half, then paused: the loop starts where the playhead stood.
    EXPECT_GE(start, 1000);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
