// Audio files imported with the real media tool, saved, and opened again in
// a new editor and engine session: the copy the import made is the file the
// reopened clip plays, and the next save keeps it.
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

class ImportedCopyReopenTest : public testing::EditorReopenTest
{
protected:
    std::set<std::string> audioFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(song() / "audio"))
            names.insert(entry.path().filename().string());
        return names;
    }

    testing::CraftedMediaFiles make { folder.path() / "incoming" };
};

// A name that decodes to white space at its start: documents are read
// trimmed, so a copy that kept it would open as a missing clip, and the save
// after that would remove it as a file nothing names.
TEST_F(ImportedCopyReopenTest, ACopyOfAFileWhoseNameDecodesToLeadingWhiteSpaceOpensAgain)
{
    const struct
    {
        const char* source;
        const char* copy;
    } cases[] = {
        { "%20Kick.wav", "Kick.wav" },
        { "%E3%80%80Snare.wav", "Snare.wav" },   // an ideographic space
        { "%09 Hat.wav", "Hat.wav" },
    };
    std::ofstream(song() / "project.json") << R"({"version": 6, "name": "Imports", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Drums", "iconId": 2, "kind": "audio"}], "tracks": []})";
    startSession();
    std::set<std::string> copies;
    for (const auto& each : cases)
    {
        copies.insert(each.copy);
        Access::AudioFileImport request;
        request.file = make.toneWav(each.source, 0.5);
        request.rowIndex = 0;
        request.uploadMethod = "import";
        const auto& imported = finish(Access::insertAudioFileOnRow(*state, std::move(request)));
        ASSERT_TRUE(imported.succeeded() && imported.value()) << each.source;
    }
    savedDocument();

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    std::set<std::string> opened;
    for (const auto& clip : state->project().clips)
        opened.insert(clip->file.filename().string());
    EXPECT_EQ(opened, copies);
    EXPECT_TRUE(state->project().preservedTracks.empty());

    savedDocument();
    EXPECT_EQ(audioFiles(), opened);
}

} // namespace
} // namespace tramelo
