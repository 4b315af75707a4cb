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

    // Where the timeline's playhead line is drawn along a band of the
    // canvas, in pixels from its left edge; none while it is not in view.
    std::optional<int> playheadColumn(juce::Rectangle<int> canvas, int y) const
    {
        const auto band = xvfb.captureScreen({ canvas.getX(), canvas.getY() + y, canvas.getWidth(), 1 });
        for (int x = 0; x < band.getWidth(); ++x)
            if (band.getPixelAt(x, 0) == juce::Colour(0xFFFF9D47))
                return x;
        return std::nullopt;
    }
};

TEST_F(TransportEndToEndTest, PlayPausesTheLoopToggleSavesAnEightSecondLoopAtThePlayheadAndSpacePlaysAndPauses)
{
    const auto project = addProjectWithClips("Transport Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(pressUntil(withId("device_project_" + project), "the Transport Take tile", shows(playPause("Play"))))
        << "the dock shows no Play";

    // The clip's row lies under the canvas's top 60 pixels; the 8 s clip's
    // drawn length gives the pixels of a second.
    juce::Rectangle<int> canvas;
    const auto clipFill = juce::Colour(0xFF6A7A89);
    const auto clipDrawn = [&] {
        const auto found = testing::findShown(testing::readComponentMap(mapFile()), withId("timeline_canvas"));
        if (! found.has_value())
            return false;
        canvas = found->bounds;
        const auto pixel = xvfb.captureScreen({ canvas.getX() + 25, canvas.getY() + 40, 1, 1 });
        return ! pixel.isNull() && pixel.getPixelAt(0, 0) == clipFill;
    };
    ASSERT_TRUE(pumpUntil(clipDrawn, stepLimitMs)) << "the clip was never drawn";
    const auto band = xvfb.captureScreen({ canvas.getX(), canvas.getY() + 40, canvas.getWidth(), 1 });
    int clipEnd = band.getWidth();
    while (clipEnd > 0 && band.getPixelAt(clipEnd - 1, 0) != clipFill)
        --clipEnd;
    ASSERT_LT(clipEnd, band.getWidth()) << "the clip's end is out of view";
    const double pixelsPerSecond = clipEnd / 8.0;
    ASSERT_GT(pixelsPerSecond, 10.0);
    const auto secondsShown = [&] {
        const auto column = playheadColumn(canvas, 40);
        return column.has_value() ? *column / pixelsPerSecond : -1.0;
    };
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() == 0.0; }, stepLimitMs)) << "no playhead at the start";
    ASSERT_TRUE(press(playPause("Play"), "Play"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Play did not turn into Pause";
    EXPECT_TRUE(pumpUntil([&] { return secondsShown() >= 1.0; }, stepLimitMs)) << "the playhead stays at " << secondsShown() << " s";
    ASSERT_TRUE(press(playPause("Pause"), "Pause"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Pause did not turn into Play";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "transport_dock");

    ASSERT_TRUE(pressUntil(withId("daw.transport.loop"), "the loop toggle", [&] {
        const auto ui = savedSettings("Transport Take");
        return ui.value("loopEnabled", false);
    })) << "the autosave wrote no loop";
    const auto ui = savedSettings("Transport Take");
    const auto start = ui.value("loopStartMs", std::int64_t { -1 });
    EXPECT_EQ(ui.value("loopEndMs", std::int64_t { -1 }) - start, 8000);
    // The loop starts where the paused playhead stood.
    EXPECT_GE(start, 1000);
    // Paused, the playhead holds there.
    EXPECT_NEAR(secondsShown(), static_cast<double>(start) / 1000.0, 1.5 / pixelsPerSecond);

    // The space bar plays and pauses as the pill does.
    ASSERT_TRUE(input.key("space"));
    EXPECT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Space did not start playing";
    ASSERT_TRUE(input.key("space"));
    EXPECT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Space did not stop playing";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
