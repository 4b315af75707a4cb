// Audio files imported with the real media tool, saved, and opened again in
// a new editor and engine session: the copy the import made is the file the
// reopened clip plays, and the next save keeps it.
#include "app/helpers/media/pcm_wav_reader.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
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

// A file opened with the application becomes a project whose one clip names
// the file as it came, unconverted and with no length stored: opened, the
// clip takes the file's own length and plays its samples at its own rate.
TEST_F(ImportedCopyReopenTest, AFileOpenedAsAProjectPlaysAsItWasRecorded)
{
    const struct
    {
        const char* what;
        std::function<fs::path()> file;
        double seconds; // the sound it holds
        double tolerance;
    } cases[] = {
        { "8-bit at 8 kHz", [this] { return make.tone("low.wav", { "-c:a", "pcm_u8" }, 0.5, 8000); }, 0.5, 0.01 },
        { "64-bit float at 192 kHz", [this] { return make.tone("high.wav", { "-c:a", "pcm_f64le" }, 0.5, 192000); }, 0.5, 0.002 },
        { "24-bit FLAC", [this] { return make.tone("take.flac", { "-c:a", "flac", "-sample_fmt", "s32" }, 0.5, 96000); }, 0.5, 0.002 },
        { "AIFF", [this] { return make.tone("take.aiff", {}, 0.5, 44100); }, 0.5, 0.002 },
        { "MP3", [this] { return make.tone("take.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 0.5, 44100); }, 0.5, 0.05 },
        { "a header that claims five times what it holds",
          [this] { return make.truncated(make.tone("whole.wav", { "-c:a", "pcm_s16le" }, 0.5, 48000), "claims.wav", 44 + 4800 * 2); }, 0.1,
          0.002 },
        // As a recorder that was cut off, or a tool writing to a pipe, leaves them.
        { "sizes left open as all ones",
          [this] { return make.statingSizes(make.toneWav("open.wav", 0.5, 48000), "ones.wav", 0xffffffffu, 0xffffffffu); }, 0.5, 0.002 },
        { "a data size left at zero",
          [this] {
              const auto whole = make.toneWav("unsized.wav", 0.5, 48000);
              return make.statingSizes(whole, "zero.wav", static_cast<std::uint32_t>(fs::file_size(whole) - 8), 0);
          },
          0.5, 0.002 },
    };
    const auto later = make.toneWav("later.wav", 0.5);
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        const auto source = each.file();
        for (const auto& entry : fs::directory_iterator(song() / "audio"))
            fs::remove(entry.path());
        fs::copy_file(source, song() / "audio" / source.filename());
        fs::copy_file(later, song() / "audio" / later.filename());
        Json clip { { "fileName", source.filename().string() }, { "label", source.stem().string() }, { "clipType", "audio" },
                    { "trimStartMs", 0 }, { "trimEndMs", 0 }, { "offset", 0.0 }, { "gain", 2.0 }, { "rowIndex", 0 }, { "rowId", -1 } };
        // A later clip, left out of the render, carries the mix on past the file's end.
        Json laterClip { { "fileName", later.filename().string() }, { "clipType", "audio" }, { "offset", 1.0 }, { "rowIndex", 0 },
                         { "rowId", -1 } };
        Json document { { "version", 6 }, { "name", "Opened" }, { "tempoBpm", 120 },
                        { "rows", Json::array({ Json { { "rowId", -1 }, { "name", "Track 1" }, { "iconId", 0 }, { "kind", "audio" } } }) },
                        { "tracks", Json::array({ clip, laterClip }) } };
        std::ofstream(song() / "project.json", std::ios::trunc) << writeJsonText(document);
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        const auto& clips = state->project().clips;
        ASSERT_EQ(clips.size(), 2u);
        const auto found = std::find_if(clips.begin(), clips.end(),
                                        [&source](const EditorClip& clip) { return clip->file.filename() == source.filename(); });
        ASSERT_NE(found, clips.end());
        const auto& opened = **found;
        // The length is the probing tool's for the file, whatever it decodes to.
        const auto probed = testing::CraftedMediaFiles::probedSeconds(opened.file);
        ASSERT_TRUE(probed.has_value()) << opened.file;
        const auto length = static_cast<double>(opened.sourceLength.count()) / 1e6;
        EXPECT_NEAR(length, *probed, 0.001);
        EXPECT_NEAR(static_cast<double>((opened.trimEndRequested - opened.trimStartRequested).count()) / 1e6, *probed, 0.001);

        ExportMixRequest render;
        render.outPath = (folder.path() / "mix.wav").string();
        render.audibleClipIds = std::vector<std::int64_t> { opened.engineClipId };
        ASSERT_TRUE(finish(TrameloEngine::exportMix(render)).succeeded());
        std::ifstream in(render.outPath, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto mix = decodePcmWav(bytes);
        ASSERT_TRUE(mix.has_value());
        EXPECT_GT(static_cast<double>(mix->left.size()) / 48000.0, 1.49) << "the mix runs to the later clip's end";
        const double end = std::max(each.seconds, length) + 0.005;
        double worst = 0.0;
        double after = 0.0;
        for (std::size_t i = 0; i < mix->left.size(); ++i)
        {
            const double t = static_cast<double>(i) / 48000.0;
            const double tone = std::sin(2.0 * std::numbers::pi * 440.0 * t) / 8.0;
            for (const float sample : { mix->left[i], mix->right[i] })
            {
                if (t > 0.02 && t < each.seconds - 0.02)
                    worst = std::max(worst, std::abs(sample - tone));
                else if (t > end)
                    after = std::max(after, static_cast<double>(std::abs(sample)));
            }
        }
        EXPECT_LT(worst, each.tolerance);
        EXPECT_LT(after, 0.001) << "silent after the file's end";
    }
}

} // namespace
} // namespace tramelo
