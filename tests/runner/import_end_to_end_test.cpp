#include "tests/runner/end_to_end_fixtures.h"

#include "embedding/installed_program.h"

#include <fstream>

namespace tramelo
{
namespace
{

// An audio file brought in from the add menu in the real program, on a
// signed-in library's project; the kit's file chooser starts in the home
// folder, where the file lies.
class ImportEndToEndTest : public SignedInLibraryTest
{
protected:
    static Match header(int row, const std::string& name)
    {
        return [row, name](const auto& c) { return c.id == "timeline_tablet_row_header_" + std::to_string(row) && c.title == "Track header " + name; };
    }

    // A 10-minute stereo FLAC of a 220 Hz tone; its path.
    std::filesystem::path writeLongFlac(const std::string& name) const
    {
        const auto folder = home / "home";
        std::filesystem::create_directories(folder);
        const auto file = folder / name;
        const auto run = runChildProgram(installedProgramPath("ffmpeg"),
                                         { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=600",
                                           "-ac", "2", "-c:a", "flac", "-y", file.string() },
                                         120000, false);
        return run.started && run.finishedInTime && run.exitCode == 0 ? file : std::filesystem::path();
    }

    // The saved clips of the project.
    Json savedClips(const std::string& project) const
    {
        std::ifstream in(library / project / "project.json");
        const auto document = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
        return document.is_object() && document.contains("tracks") && document["tracks"].is_array() ? document["tracks"] : Json::array();
    }

    // The first row of the chooser's file list.
    std::optional<testing::ShownComponent> firstListedFile() const
    {
        std::optional<testing::ShownComponent> first;
        for (const auto& c : testing::readComponentMap(mapFile()))
            if (c.type.ends_with("FileListComponent::ItemComponent") && c.reachable && (! first.has_value() || c.bounds.getY() < first->bounds.getY()))
                first = c;
        return first;
    }
};

TEST_F(ImportEndToEndTest, AnAudioFileFromTheAddMenuBecomesAClipNamedAfterItOnTheChosenRow)
{
    const auto flac = writeLongFlac("Long Take.flac");
    ASSERT_FALSE(flac.empty()) << "ffmpeg made no FLAC";
    const auto project = addProjectWithClips("Import Take", { "Guitar", "Vocals", "Keys" }, { { 0, 0, 4000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(press(railButton("Projects"), "the Projects tab"));
    ASSERT_TRUE(openProjectTile(project, "the Import Take tile", header(2, "Keys")));
    const auto keys = awaitShown(header(2, "Keys"));
    ASSERT_TRUE(keys.has_value()) << "the project's rows never showed";

    // Left to itself the import takes the first empty row, Vocals: a tap on
    // its header chooses Keys.
    ASSERT_TRUE(input.click(keys->bounds.getTopLeft().translated(60, 14)));
    ASSERT_TRUE(press(withId("bottom_add_button"), "the add button"));
    ASSERT_TRUE(press(withId("editor_add_action_audio"), "Add Audio File"));
    ASSERT_TRUE(pumpUntil([&] { return firstListedFile().has_value(); }, stepLimitMs)) << "the chooser lists no file";
    ASSERT_TRUE(shows(withTitle("Add Audio File"))()) << "the chooser has another title";
    ASSERT_TRUE(input.click(firstListedFile()->bounds.getCentre()));
    ASSERT_TRUE(press(withTitle("Open"), "Open"));

    // The conversion runs behind the editor's busy layer.
    const bool busy = pumpUntil(shows(withId("audio_editor_loading_layer")), stepLimitMs);
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "import_busy");
    EXPECT_TRUE(busy) << "no busy layer while the file converts";
    EXPECT_TRUE(pumpUntil(hides(withId("audio_editor_loading_layer")), stepLimitMs)) << "the busy layer stayed";

    const auto imported = [&]() -> std::optional<Json> {
        for (const auto& clip : savedClips("Import Take"))
            if (clip.value("label", "") == "Long Take")
                return clip;
        return std::nullopt;
    };
    ASSERT_TRUE(pumpUntil([&] { return imported().has_value(); }, stepLimitMs)) << "the autosave wrote no clip named Long Take";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "import_done");
    const auto clip = *imported();
    EXPECT_EQ(clip.value("rowId", -1), 3) << clip.dump();
    EXPECT_TRUE(std::filesystem::is_regular_file(library / "Import Take" / "audio" / clip.value("fileName", "-")))
        << clip.dump();
    EXPECT_EQ(savedClips("Import Take").size(), 2U);

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
