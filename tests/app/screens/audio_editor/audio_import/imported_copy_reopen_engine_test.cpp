// Audio files imported with the real media tool, saved, and opened again in
// a new editor and engine session: the copy the import made is the file the
// reopened clip plays, and the next save keeps it.
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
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

// A clip set aside for its missing audio leaves with its deleted row, whose
// step names the file to bring it back. An import's copy never takes that
// name: the clip would come back playing the import's sound.
TEST_F(ImportedCopyReopenTest, ACopyNeverTakesTheNameOfAMissingFileAStepBringsBack)
{
    std::ofstream(song() / "project.json") << R"({"version": 6, "name": "Aside", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Drums", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "Lost", "iconId": 4, "kind": "audio"}],
        "tracks": [{"clipId": "old", "fileName": "Kick.wav", "rowId": 9, "rowIndex": 1, "offset": 0.0, "sourceTempoBpm": 120}]})";
    startSession();
    ASSERT_EQ(state->project().preservedTracks.size(), 1u) << "Kick.wav is missing";
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, Access::rowIndexForId(*state, 9))).succeeded());
    ASSERT_TRUE(state->project().preservedTracks.empty());

    Access::AudioFileImport request;
    request.file = make.toneWav("Kick.wav", 0.5);
    request.row.index = 0;
    request.uploadMethod = "import";
    const auto& imported = finish(Access::insertAudioFileOnRow(*state, std::move(request)));
    ASSERT_TRUE(imported.succeeded() && imported.value());
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips.front()->file.filename().string(), "Kick #1.wav");

    // The import and the deletion undone, the old clip is set aside again
    // when the project opens, not made of the import's copy.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()) << "undo " << i + 1;
    savedDocument();
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    const auto& clips = state->project().clips;
    EXPECT_TRUE(std::none_of(clips.begin(), clips.end(), [](const EditorClip& clip) { return clip->clipId == "old"; }));
    EXPECT_EQ(state->project().preservedTracks.size(), 1u);
}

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
        request.row.index = 0;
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


// Projects saved before those copies were named trimmed hold them still, and
// name them so. Names are read trimmed, yet such a copy is the file its clip
// meant while none of the trimmed name is there: it opens and plays as its
// clip, its deleted row's undo brings it back, and saving leaves the
// document's name and the file as they were, so it opens again.
TEST_F(ImportedCopyReopenTest, AnOlderProjectsCopiesWithPaddedNamesOpenAsTheirClips)
{
    const struct
    {
        const char* clipId;
        const char* stored;
        std::vector<const char*> files;
        const char* opened;
    } cases[] = {
        { "kick", " Kick.wav", { " Kick.wav" }, " Kick.wav" },
        { "snare", "\xE3\x80\x80Snare.wav", { "\xE3\x80\x80Snare.wav" }, "\xE3\x80\x80Snare.wav" },   // an ideographic space
        { "tom", " Tom.wav", { " Tom.wav", "Tom.wav" }, "Tom.wav" },   // the trimmed name's file is there
    };
    Json tracks = Json::array();
    for (const auto& each : cases)
    {
        for (const auto* file : each.files)
            fs::copy_file(make.toneWav(std::string("tone of ") + each.clipId + ".wav", 0.5), song() / "audio" / file,
                          fs::copy_options::overwrite_existing);
        tracks.push_back(Json { { "fileName", each.stored }, { "clipId", each.clipId }, { "clipType", "audio" },
                                { "rowIndex", 0 }, { "rowId", 5 }, { "offset", 0.0 } });
    }
    Json document = Json { { "version", 6 }, { "name", "Older imports" }, { "tempoBpm", 120 },
                           { "rows", Json::array({ Json { { "rowId", 5 }, { "name", "Drums" }, { "iconId", 2 }, { "kind", "audio" } },
                                                   Json { { "rowId", 6 }, { "name", "Bass" }, { "iconId", 1 }, { "kind", "audio" } } }) },
                           { "tracks", tracks } };
    std::ofstream(song() / "project.json") << writeJsonText(document);
    startSession();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(state->project().preservedTracks.empty());
    const auto openedFiles = [this] {
        std::map<std::string, std::string> opened;
        for (const auto& clip : state->project().clips)
            opened[clip->clipId] = clip->file.filename().string();
        return opened;
    };
    std::map<std::string, std::string> expected;
    for (const auto& each : cases)
        expected[each.clipId] = each.opened;
    EXPECT_EQ(openedFiles(), expected);
    for (const auto& clip : state->project().clips)
        EXPECT_GT(finish(TrameloEngine::getTrackDuration(clip->engineClipId)).value(), 0.4) << clip->clipId;

    const auto keptAsStored = [&] {
        const auto saved = savedDocument();
        ASSERT_EQ(saved["tracks"].size(), 3u);
        const auto files = audioFiles();
        for (std::size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(saved["tracks"][i]["fileName"], cases[i].stored);
            EXPECT_TRUE(files.contains(cases[i].stored)) << cases[i].clipId;
        }
    };
    keptAsStored();

    // The deleted row's clips come back from the payloads of a history kept
    // across reopening.
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
    savedDocument();
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(state->project().clips.empty());
    const auto undone = finish(state->undoManager().undo());
    ASSERT_TRUE(undone.succeeded()) << testing::failureText(undone);
    EXPECT_EQ(openedFiles(), expected);
    keptAsStored();

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(state->project().preservedTracks.empty());
    EXPECT_EQ(openedFiles(), expected);
}

} // namespace
} // namespace tramelo
