/*
 * Drives the running program with real pointer and key input and checks what follows in three
 * places: the component map, the project.json that the autosave writes, and pixels of the virtual
 * screen. Each test puts its project into the library before it launches the program, then signs
 * in and opens the project, because every later step needs the dock on screen. Effects that take
 * time are polled up to stepLimitMs, while ASSERT guards the steps on which later ones build. A
 * test that gets through ends with SIGTERM and expects exit code 0, so a bad shutdown fails it
 * too.
 */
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
    // Reads the file afresh on every call, so a condition can poll it until the autosave has
    // landed. A missing file, text that does not parse or a document without "ui" gives an empty
    // object, and the callers' value() calls then fall back to their defaults.
    Json savedSettings(const std::string& name) const
    {
        // The folder is found by the project's title, so callers pass "Transport Take" and not the
        // id that addProjectWithClips returned.
        std::ifstream in(library / name / "project.json");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // With exceptions turned off, bad or empty text becomes a discarded value, which is no
        // object, so polling goes on instead of the test ending in a parse error.
        const auto document = Json::parse(text, nullptr, false);
        return document.is_object() && document.contains("ui") ? document["ui"] : Json::object();
    }
};

// Follows one playhead through play, pause and loop, so the order matters: the loop start is
// compared with where the pause left the playhead.
TEST_F(TransportEndToEndTest, PlayPausesTheLoopToggleSavesAnEightSecondLoopAtThePlayheadAndSpacePlaysAndPauses)
{
    const auto project = addProjectWithClips("Transport Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProjectTile(project, "the Transport Take tile", playPause("Play")))
        << "the dock shows no Play";

    // A pill without a position reads as -1, which satisfies neither the check for 0 nor the one
    // for at least 1 second, so a missing pill cannot pass for a playhead at the start.
    const auto secondsShown = [&] { return pillPosition().value_or(-1.0); };
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() == 0.0; }, stepLimitMs)) << "no playhead at the start";
    ASSERT_TRUE(press(playPause("Play"), "Play"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Play did not turn into Pause";
    // Playing past one second puts the playhead clear of the start; a loop that wrongly began at 0
    // would then fail the check for at least 1000 ms.
    EXPECT_TRUE(pumpUntil([&] { return secondsShown() >= 1.0; }, stepLimitMs)) << "the playhead stays at " << secondsShown() << " s";
    ASSERT_TRUE(press(playPause("Pause"), "Pause"));
    // The loop is set only once Play is back, since a playhead still moving would leave no fixed
    // position to compare the loop start with.
    ASSERT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Pause did not turn into Play";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "transport_dock");

    // The condition looks at the saved file and not at the button, so the step ends only when the
    // loop has reached the disk.
    ASSERT_TRUE(pressUntil(withId("daw.transport.loop"), "the loop toggle", [&] {
        const auto ui = savedSettings("Transport Take");
        return ui.value("loopEnabled", false);
    })) << "the autosave wrote no loop";
    // The pill shows hundredths while the file holds milliseconds, hence the tolerance of 0.0101
    // below: a start of 1239 ms is 0.009 s away from a pill that reads 1.23.
    const auto ui = savedSettings("Transport Take");
    // The default of -1 marks a missing value. If both ends were missing, their difference would
    // be 0 and not 8000, and the start would fail the check for at least 1000.
    const auto start = ui.value("loopStartMs", std::int64_t { -1 });
    EXPECT_EQ(ui.value("loopEndMs", std::int64_t { -1 }) - start, 8000);
    // The loop starts where the paused playhead stood.
    EXPECT_GE(start, 1000);
    // Paused, the playhead holds there.
    EXPECT_NEAR(secondsShown(), static_cast<double>(start) / 1000.0, 0.0101) << "the pill shows hundredths";

    // The space bar plays and pauses as the pill does.
    ASSERT_TRUE(input.key("space"));
    EXPECT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Space did not start playing";
    ASSERT_TRUE(input.key("space"));
    EXPECT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Space did not stop playing";

    ::kill(child, SIGTERM);
    // An empty optional is unequal to 0, so a program that gives no exit code fails here as well.
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(TransportEndToEndTest, PeriodAndCommaMoveThePausedPlayheadOneBarEachWay)
{
    const auto project = addProjectWithClips("Seek Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play")));

    // A bar at 120 BPM in 4/4 lasts two seconds.
    const auto secondsShown = [&] { return pillPosition().value_or(-1.0); };
    // The positions below are absolute, so the playhead must stand at 0 before the first key.
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() == 0.0; }, stepLimitMs)) << "no playhead at the start";
    ASSERT_TRUE(input.key("period"));
    // Waiting for each position before the next key ties every step to its own key. Whole seconds
    // such as 2.0 are exact in a double, so plain equality works.
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() == 2.0; }, stepLimitMs)) << "Period left the playhead at " << secondsShown() << " s";
    ASSERT_TRUE(input.key("period"));
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() == 4.0; }, stepLimitMs)) << "a second Period left it at " << secondsShown() << " s";
    // Two bars forward come first so that one bar back ends at 2.0; from 2.0 a step back could not
    // be told from a jump to the start.
    ASSERT_TRUE(input.key("comma"));
    EXPECT_TRUE(pumpUntil([&] { return secondsShown() == 2.0; }, stepLimitMs)) << "Comma left the playhead at " << secondsShown() << " s";
    // Asked once without waiting: the dock must still offer Play now, and polling could hide a
    // transport that ran for a moment.
    EXPECT_TRUE(shows(playPause("Play"))()) << "seeking started the transport";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(TransportEndToEndTest, TheMetronomeButtonIsSavedAndLeavesTheSpaceBarToTheTransport)
{
    const auto project = addProjectWithClips("Click Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play")));

    // The title names what a press would do, so "Disable metronome" means that it is on. The label
    // is captured by value because the returned matcher outlives the parameter.
    const auto metronome = [](const std::string& label) {
        return [label](const auto& c) { return c.id == "daw.transport.metronome" && c.title == label; };
    };
    ASSERT_TRUE(pressUntil(metronome("Enable metronome"), "the metronome", shows(metronome("Disable metronome"))));
    // The title can change before the file is written, so the saved value is polled; until the key
    // exists it counts as false.
    EXPECT_TRUE(pumpUntil([&] { return savedSettings("Click Take").value("metronomeEnabled", false); }, stepLimitMs))
        << "the autosave wrote no metronome";
    // The pressed button does not take the space bar: it plays.
    ASSERT_TRUE(input.key("space"));
    EXPECT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Space did not start playing";
    // Had the focused button taken the key as a press, its title would be back at "Enable
    // metronome".
    EXPECT_TRUE(shows(metronome("Disable metronome"))()) << "Space turned the metronome off";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A right click is no press: it neither plays nor flips a settings switch.
// A left press after it shows that the right click was handled before it.
TEST_F(TransportEndToEndTest, RightClicksNeitherPlayNorFlipTheMetronomeSwitch)
{
    const auto project = addProjectWithClips("Right Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play")));

    const auto play = awaitShown(playPause("Play"));
    ASSERT_TRUE(play.has_value());
    ASSERT_TRUE(input.rightClick(play->bounds.getCentre()));
    ASSERT_TRUE(pressUntil(withId("daw.transport.loop"), "the loop toggle", [&] { return savedSettings("Right Take").value("loopEnabled", false); }))
        << "the autosave wrote no loop";
    // No wait is needed, because the loop press that followed the right click has already taken
    // effect.
    EXPECT_TRUE(shows(playPause("Play"))()) << "a right click started playing";

    constexpr const char* metronome = "project_settings_metronome_switch";
    // A switch that reports no checked state matches neither true nor false, so it cannot pass for
    // one that is off.
    const auto metronomeShowing = [](bool on) {
        return [on](const auto& c) { return c.id == metronome && c.checked == std::optional(on); };
    };
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_dialog"))));
    // Seeing the switch off before the right click makes the last check mean something: only a
    // flip could turn it on.
    ASSERT_TRUE(pressUntil(withId("project_settings_audio"), "the audio section", shows(metronomeShowing(false))));
    const auto row = awaitShown(withId(metronome));
    ASSERT_TRUE(row.has_value());
    ASSERT_TRUE(input.rightClick(row->bounds.getCentre()));
    // Leaving the section and coming back takes two left presses, which the program handles after
    // the right click.
    ASSERT_TRUE(pressUntil(withId("project_settings_back"), "the way back", shows(withId("project_settings_timeline"))));
    // Waits for the switch in either state, so that a flipped one fails in the check below with
    // its own message and not here as a timeout.
    ASSERT_TRUE(pressUntil(withId("project_settings_audio"), "the audio section again", shows(withId(metronome))));
    EXPECT_TRUE(shows(metronomeShowing(false))()) << "a right click turned the metronome on";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(TransportEndToEndTest, RestartStopsAPlayingTransportAtTheStart)
{
    const auto project = addProjectWithClips("Restart Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play"))) << "the dock shows no Play";

    const auto secondsShown = [&] { return pillPosition().value_or(-1.0); };
    ASSERT_TRUE(press(playPause("Play"), "Play"));
    // Two seconds of playing put the playhead far enough along that a return to 0 can only come
    // from Restart.
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() >= 2.0; }, stepLimitMs)) << "the playhead stays at " << secondsShown() << " s";
    ASSERT_TRUE(pressUntil(withId("daw.transport.restart"), "Restart", shows(playPause("Play")))) << "Restart did not stop the transport";
    EXPECT_TRUE(pumpUntil([&] { return secondsShown() == 0.0; }, stepLimitMs)) << "the playhead stays at " << secondsShown() << " s";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The top bar's analyser draws the master output while the transport plays
// and goes back to silence's flat line once it stops.
TEST_F(TransportEndToEndTest, TheTopBarAnalyzerDrawsTheMasterWhilePlayingAndFallsQuietWhenPaused)
{
    const auto project = addProjectWithClips("Analyzer Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play"))) << "the dock shows no Play";
    const auto analyzer = testing::findShown(testing::readComponentMap(mapFile()), withId("editor_master_output_visualizer"));
    ASSERT_TRUE(analyzer.has_value()) << "the top bar shows no analyser";
    // The spectrum's curve in its bright colours above the lower third of
    // the plot, where silence's flat line never reaches.
    const auto area = analyzer->bounds.withHeight(analyzer->bounds.getHeight() * 2 / 3);
    // Takes a new screenshot on each call, so it can be polled. A pixel counts when green is above
    // 150 and blue above 180, whatever its red.
    const auto curvePixels = [&] {
        const auto shot = xvfb.captureScreen(area);
        int bright = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                if (const auto c = shot.getPixelAt(x, y); c.getGreen() > 150 && c.getBlue() > 180)
                    ++bright;
        return bright;
    };
    // The zero before playing shows that nothing else in this area is bright enough to count, on
    // which both later checks rest.
    EXPECT_EQ(curvePixels(), 0) << "a curve before anything played";

    ASSERT_TRUE(press(playPause("Play"), "Play"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Pause")), stepLimitMs)) << "Play did not turn into Pause";
    // More than 20 pixels are asked for, so a few stray bright ones do not pass for a curve.
    EXPECT_TRUE(pumpUntil([&] { return curvePixels() > 20; }, stepLimitMs)) << "the analyser shows nothing of what plays";
    testing::saveDebugPng(xvfb.captureScreen(analyzer->bounds), "top_bar_analyzer_playing");

    ASSERT_TRUE(press(playPause("Pause"), "Pause"));
    ASSERT_TRUE(pumpUntil(shows(playPause("Play")), stepLimitMs)) << "Pause did not turn into Play";
    EXPECT_TRUE(pumpUntil([&] { return curvePixels() == 0; }, stepLimitMs)) << "the analyser still shows the sound after the pause";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The analyser's menu, opened by a right click, switches it to the chosen
// view and closes; a press then steps on to the view after it.
TEST_F(TransportEndToEndTest, TheAnalyzersMenuSwitchesItToTheChosenViewAndAPressStepsToTheNext)
{
    const auto project = addProjectWithClips("Scope Take", { "Guitar" }, { { 0, 0, 8000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play"))) << "the dock shows no Play";
    // The component's description names the current view, so one id with different descriptions
    // tells the views apart.
    const auto analyzerShows = [](const std::string& view) {
        return [view](const auto& c) { return c.id == "editor_master_output_visualizer" && c.description == view; };
    };
    const auto analyzer = awaitShown(analyzerShows("EQ analyzer"));
    ASSERT_TRUE(analyzer.has_value()) << "the top bar shows no EQ analyser";

    ASSERT_TRUE(input.rightClick(analyzer->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Vectorscope")), stepLimitMs)) << "a right-click on the analyser opens no menu";
    // The row under its label takes the press; the label itself lets it through.
    const auto label = testing::findShown(testing::readComponentMap(mapFile()), withTitle("Vectorscope"));
    ASSERT_TRUE(label.has_value());
    // Finds the row by position: its bounds must contain the label's centre. Matching the end of
    // the type name leaves room for a namespace in front of it.
    const auto row = [at = label->bounds.getCentre()](const auto& c) { return c.type.ends_with("ModeMenuRow") && c.bounds.contains(at); };
    ASSERT_TRUE(pressUntil(row, "Vectorscope", shows(analyzerShows("Vectorscope"))));
    // Another view's entry is watched because the analyser's own change of view does not tell
    // whether the menu has gone.
    EXPECT_TRUE(pumpUntil(hides(withTitle("Oscilloscope")), stepLimitMs)) << "the menu stayed open";

    ASSERT_TRUE(pressUntil(analyzerShows("Vectorscope"), "the analyser", shows(analyzerShows("Oscilloscope"))));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
