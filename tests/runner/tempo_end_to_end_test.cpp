#include "tests/runner/end_to_end_fixtures.h"

#include <fstream>

namespace tramelo
{
namespace
{

// The tempo popup's wheel in the real program: a burst of wheel notches is
// one saved tempo change, one undo step, kept in the history across reopening.
class TempoEndToEndTest : public SignedInLibraryTest
{
protected:
    // The project's saved tempo; none while the file is missing or being written.
    std::optional<double> savedTempo(const std::string& name) const
    {
        std::ifstream in(library / name / "project.json");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        const auto document = Json::parse(text, nullptr, false);
        if (! document.is_object() || ! document.contains("tempoBpm") || ! document["tempoBpm"].is_number())
            return std::nullopt;
        return document["tempoBpm"].get<double>();
    }

    std::function<bool()> savesTempo(const std::string& name, double bpm) const
    {
        return [this, name, bpm] { return savedTempo(name) == bpm; };
    }

    static Match pillReads(const std::string& bpm) { return withTitle(bpm + " BPM"); }

    ::testing::AssertionResult openProject(const std::string& id, const std::string& name)
    {
        return openProjectTile(id, "the " + name + " tile", withId("timeline_canvas"));
    }
};

TEST_F(TempoEndToEndTest, ThreeWheelNotchesAreOneTempoStepThatControlZUndoesAndTheReopenedHistoryKeeps)
{
    const auto project = addProject("Tempo Take", { "Drums", "Bass" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProject(project, "Tempo Take"));
    ASSERT_TRUE(pumpUntil(shows(pillReads("120")), stepLimitMs)) << "the pill does not read 120 BPM";

    ASSERT_TRUE(pressUntil(withId("daw.tempo_settings"), "the tempo pill", shows(withId("audio_editor_tempo_wheel"))));
    const auto wheel = awaitShown(withId("audio_editor_tempo_wheel"));
    ASSERT_TRUE(wheel.has_value());
    ASSERT_TRUE(input.wheel(wheel->bounds.getCentre(), 3));
    EXPECT_TRUE(pumpUntil(shows(pillReads("117")), stepLimitMs)) << "three notches down did not make 117 BPM";
    EXPECT_TRUE(pumpUntil(savesTempo("Tempo Take", 117.0), stepLimitMs)) << "the autosave did not write 117";

    // The popup closes at a press beside it; the keys then reach the editor.
    const auto outside = [](juce::Rectangle<int> body) { return juce::Point<int>(1100, std::min(640, body.getBottom() - 4)); };
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "the timeline beside the popup",
                           hides(withId("audio_editor_tempo_wheel")), outside));
    ASSERT_TRUE(input.key("ctrl+z"));
    EXPECT_TRUE(pumpUntil(shows(withTitle("Undo: Change tempo settings")), stepLimitMs)) << "Control+Z showed no confirmation";
    EXPECT_TRUE(pumpUntil(shows(pillReads("120")), stepLimitMs)) << "Control+Z did not bring 120 BPM back";
    EXPECT_TRUE(pumpUntil(savesTempo("Tempo Take", 120.0), stepLimitMs)) << "the autosave did not write 120";

    // Reopened, the step the undo moved to the redo side is listed there.
    ASSERT_TRUE(pressUntil(withId("audio_editor_back_button"), "Back", shows(withId("device_project_" + project))));
    ASSERT_TRUE(openProject(project, "Tempo Take"));
    const auto redo = awaitShown(withId("daw.transport.redo"));
    ASSERT_TRUE(redo.has_value());
    ASSERT_TRUE(input.rightClick(redo->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Redo History")), stepLimitMs)) << "no history sheet";
    const auto first = awaitShown(withId("undo_history_row_0"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->title, "Change tempo settings");

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
