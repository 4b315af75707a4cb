/*
 * Covers how an imported sound gets its file in the project's audio folder: first a name, then the
 * converted bytes. Ordinary imports take the plain stem or the first free " #n" after it, tested
 * against clips, preserved entries, undo steps, claims and the disk. Library imports instead get a
 * name derived from a hash of the source path, so the same source leads to the same file. The
 * conversion tests then write real 48 kHz WAVs into a temporary folder, or swap the media tool for
 * a failing one, and look at what the folder holds afterwards.
 */
#include "app/screens/audio_editor/audio_import/audio_import_copy.h"

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/free_audio_file_path.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/helpers/media/pcm_wav_reader.h"
#include "embedding/installed_program.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/support/long_audio_file_names.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// Builds the smallest preserved set that can block a name: one track whose JSON entry holds
// nothing but fileName.
std::map<std::string, PreservedProjectTrack> preservedNaming(const std::string& fileName)
{
    PreservedProjectTrack track;
    track.entry = Json::object();
    track.entry["fileName"] = fileName;
    return { { "clip-1", track } };
}

TEST(AudioImportCopy, CopyNamesSkipWhatClipsPreservedClipsUndoStepsAndFilesHold)
{
    TemporaryFolder audio;
    std::ofstream(audio / "Snare.wav") << "taken";
    const std::set<fs::path> clipFiles { audio / "Kick.wav" };
    const auto usedByClip = [&](const fs::path& file) { return clipFiles.contains(file); };
    const auto none = [](const fs::path&) { return false; };
    // Another import under way holds Hat.wav; its copy is not written yet.
    const auto claim = [](const fs::path& file) { return file.filename() != "Hat.wav"; };
    // Names are compared without regard to case, beyond ASCII too, and a folder in front of a
    // preserved name is ignored. Two underscores and eight hex digits mark a library copy's form,
    // so that stem gets a number even in a free folder, while seven digits pass as they are. Some
    // literals are split, as in "\x9C" "ber", because b and e are hex digits and would otherwise
    // be read into the escape.
    const struct
    {
        const char* label;
        std::string stem;
        std::function<bool(const fs::path&)> used;
        std::map<std::string, PreservedProjectTrack> preserved;
        std::string expected;
        std::set<std::string> restorable = {};
    } cases[] = {
        { "a free name", "Kick", none, {}, "Kick.wav" },
        { "a clip has it", "Kick", usedByClip, {}, "Kick #1.wav" },
        { "a file is there", "Snare", none, {}, "Snare #1.wav" },
        { "a preserved clip names it in another case", "Kick", none, preservedNaming("kick.WAV"), "Kick #1.wav" },
        { "a preserved clip names it with a folder", "Kick", none, preservedNaming("audio/KICK.wav"), "Kick #1.wav" },
        { "an undo step may bring its missing file back", "Kick", none, {}, "Kick #1.wav", { "kick.wav" } },
        { "an undo step names it in a non-ASCII case", "\xC3\x9C" "ber", none, {}, "\xC3\x9C" "ber #1.wav", { "\xC3\xBC" "ber.wav" } },
        { "a preserved clip names it in a Cyrillic case", "\xD0\x91\xD0\xB0\xD1\x81", none, preservedNaming("\xD0\xB1\xD0\xB0\xD1\x81.wav"), "\xD0\x91\xD0\xB0\xD1\x81 #1.wav" },
        { "an undo step names it with a capital sigma", "\xCE\xAE\xCF\x87\xCE\xBF\xCF\x82", none, {}, "\xCE\xAE\xCF\x87\xCE\xBF\xCF\x82 #1.wav", { "\xCE\x89\xCE\xA7\xCE\x9F\xCE\xA3.wav" } },
        { "a preserved clip names the dotless one with a capital I", "\xC4\xB1ntro", none, preservedNaming("Intro.wav"), "\xC4\xB1ntro #1.wav" },
        { "a quote stays in the name", "Say \"hi\"", none, {}, "Say \"hi\".wav" },
        { "an import under way holds it", "Hat", none, {}, "Hat #1.wav" },
        { "separators stay in the folder", "../AC/DC\\x", none, {}, ".._AC_DC_x.wav" },
        { "a library copy's form", "Kick__59f8f0ac", none, {}, "Kick__59f8f0ac #1.wav" },
        { "short of that form", "Kick__59f8f0a", none, {}, "Kick__59f8f0a.wav" },
        { "bytes that are no UTF-8", "caf\xe9", none, {}, "caf\xEF\xBF\xBD.wav" },
    };
    // All rows share one folder and a claim that remembers nothing, so each answer rests on the
    // row's own inputs and the one Snare.wav on disk.
    for (const auto& testCase : cases)
        EXPECT_EQ(chooseImportCopyPath(audio.path(), testCase.stem, { testCase.used, testCase.preserved, claim, testCase.restorable }), audio / testCase.expected)
            << testCase.label;

    // Every test at every step: the clip holds #1's path, a file #2's.
    std::ofstream(audio / "Kick #2.wav") << "taken";
    // Kick.wav and Kick #1.wav fail on the clips and Kick #2.wav on the disk, so #3 is the first
    // name to pass all tests. Checking the disk for the plain name alone would give #2.
    const std::set<fs::path> twoClips { audio / "Kick.wav", audio / "Kick #1.wav" };
    EXPECT_EQ(chooseImportCopyPath(audio.path(), "Kick", { [&](const fs::path& file) { return twoClips.contains(file); }, {}, claim, {} }),
              audio / "Kick #3.wav");
}

// An imported file whose name is near the folder entry limit: the copies a
// counter names fit an entry and are each their own, and so does the copy a
// library import names with its hash.
TEST(AudioImportCopy, CopyNamesOfLongSourcesFitAFolderEntry)
{
    const auto any = [](const fs::path&) { return true; };
    const auto none = [](const fs::path&) { return false; };
    for (const auto& each : longAudioFileNames())
    {
        SCOPED_TRACE(each.script);
        TemporaryFolder audio;
        std::vector<std::string> copies;
        // Eleven rounds give the plain name and then #1 to #10. The last is the first with a
        // two-digit counter, which takes one more byte of the entry.
        for (int i = 0; i < 11; ++i)
        {
            const auto copy = chooseImportCopyPath(audio.path(), each.stem, { none, {}, any, {} });
            // Writing the file is what makes the next round move on, since neither callback here
            // reports a name as taken. An entry name too long for the folder would also fail at
            // this open.
            ASSERT_TRUE(std::ofstream(copy) << "take " << i) << copy.filename();
            copies.push_back(copy.filename().string());
        }
        EXPECT_EQ(copies[0], each.stem + ".wav");
        EXPECT_EQ(copies[1], each.first);
        EXPECT_EQ(copies[10], each.tenth);
        // Shortened stems must not run into each other: a set drops duplicates, so equal sizes
        // mean eleven different names.
        EXPECT_EQ(std::set<std::string>(copies.begin(), copies.end()).size(), copies.size());

        const auto library = aiLibraryImportedAudioPath(audio.path(), "/lib/" + each.stem + ".wav");
        EXPECT_TRUE(library.filename().string().ends_with(".wav"));
        // size() counts bytes, not characters, and the limit of 255 is in bytes, so scripts with
        // several bytes a letter reach it sooner.
        EXPECT_LE(library.filename().string().size(), 255u);
        EXPECT_TRUE(std::ofstream(library) << "library take") << library.filename();
    }
}

// A restored version or a loaded recovery copy finds its audio in the folder
// as it is then: a file it names that is gone now must not be named anew.
TEST(AudioImportCopy, CopyNamesSkipWhatVersionsAndRecoveryCopiesName)
{
    // The name goes into the JSON unescaped, so it must hold no quote or backslash.
    const auto writeNaming = [](const fs::path& file, const std::string& name) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << R"({"tracks":[{"fileName":")" + name + R"("}]})";
    };
    const struct
    {
        const char* label;
        std::function<fs::path(const fs::path& projectDir)> file;
    } cases[] = {
        { "a version", [](const fs::path& dir) { return dir / ".tramelo_versions" / "snapshots" / "v1.json"; } },
        { "a recovery copy",
          [](const fs::path& dir) { return JsonAudioProjectPersistence::recoveryDirectoryFor(dir) / "autosave" / "1700000000000.json"; } },
    };
    for (const auto& testCase : cases)
    {
        // A fresh project for each case keeps the file written for one from blocking the name in
        // the other.
        TemporaryFolder project;
        const auto file = testCase.file(project.path());
        writeNaming(file, "kick.WAV");
        // The model is empty and no audio file is made, so the JSON file is the one thing that can
        // push the name to #1. It says kick.WAV, so the match must ignore case here as well.
        const ProjectModel model;
        const ProjectAudioNamesInUse inUse(model, {});
        ProjectAudioFileHolds holds;
        auto held = holds.hold();
        EXPECT_EQ(chooseImportCopyPath(project / "audio", "Kick", inUse.claimingFor(held, project.path())),
                  project / "audio" / "Kick #1.wav")
            << testCase.label;
    }
}

TEST(AudioImportCopy, NamesForClipsAndLibraryCopies)
{
    // Spaces are trimmed at both ends, including the one that follows the extension.
    EXPECT_EQ(displayStemForFilePath("/in/ Kick.wav "), "Kick");
    EXPECT_EQ(displayStemForFilePath("/in/My%20Loop.flac"), "My Loop");
    EXPECT_EQ(displayStemForFilePath("/in/take.one.mp3"), "take.one");
    EXPECT_EQ(displayStemForFilePath("/in/Kick+Snare 50%.wav"), "Kick+Snare 50%") << "a '+' is no escape";
    // %20 decodes to a space and %25 to a percent sign, which gives the same stem as the line
    // above, where the lone % starts no valid escape and stays.
    EXPECT_EQ(displayStemForFilePath("/in/Kick+Snare%2050%25.wav"), "Kick+Snare 50%");

    // One source path, however written, is one copy.
    EXPECT_EQ(aiLibraryImportedAudioPath("/p/audio", "/lib/Kick.wav"), fs::path("/p/audio/Kick__59f8f0ac.wav"));
    // The path is tidied before it is hashed: "." and "pads/.." drop out and leave /lib/Kick.wav,
    // hence the same eight digits.
    EXPECT_EQ(aiLibraryImportedAudioPath("/p/audio", "/lib/./pads/../Kick.wav"), fs::path("/p/audio/Kick__59f8f0ac.wav"));
    // The escapes decode to "../../Kick", and the result must still lie directly in the audio
    // folder.
    EXPECT_EQ(aiLibraryImportedAudioPath("/p/audio", "/lib/..%2F..%2FKick.wav").parent_path(), fs::path("/p/audio"));
    // A character beyond the basic plane hashes as its two UTF-16 units.
    EXPECT_EQ(aiLibraryImportedAudioPath("/p/audio", "/lib/\U0001F941 drum.wav"), fs::path("/p/audio/\U0001F941 drum__a6704471.wav"));

    const std::set<std::string> names { "Recording 1", "Recording 3" };
    const auto named = [&](const std::string& name) { return names.contains(name); };
    // The lowest free number wins: 1 and 3 are taken, so the answer is 2, not 4. Passing the text
    // through unchanged yields the English pattern.
    EXPECT_EQ(nextRecordingName(named, [](std::string_view text) { return std::string(text); }), "Recording 2");
    // The number is filled in after translation and the finished name is tested, so the English
    // names do not block the Korean number 1.
    EXPECT_EQ(nextRecordingName(named, [](std::string_view) { return std::string("녹음 {number}"); }), "녹음 1");
}

class AudioImportConversionTest : public ::testing::Test
{
protected:
    // The replacement is global to the process, so it is undone after each test; otherwise a
    // failing tool would carry over into the next one.
    void TearDown() override { FFmpegKit::replaceToolForTesting({}); }

    fs::path tone(const std::string& name, const std::vector<std::string>& codec) { return make.tone(name, codec, 0.5); }

    static std::uint32_t wavRate(const fs::path& file)
    {
        const auto text = CraftedMediaFiles::read(file);
        const std::vector<std::uint8_t> bytes(text.begin(), text.end());
        const auto fmt = findWavChunk(bytes, "fmt ");
        // The negative result is ruled out before the cast to an unsigned type, which would turn
        // it into a huge offset. The rate's last byte sits at offset 15, so 16 bytes must be
        // there; otherwise 0 is returned, which matches no expected rate.
        if (fmt < 0 || static_cast<std::size_t>(fmt) + 16 > bytes.size())
            return 0;
        // Offset 12 skips the chunk's id and size (4 bytes each), then the format tag and channel
        // count (2 each).
        const auto at = static_cast<std::size_t>(fmt) + 12;
        // The rate is little-endian: 48000 is stored as 80 BB 00 00. The top byte is cast first
        // because a shift by 24 in a signed int could reach the sign bit.
        return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }

    std::vector<fs::path> audioFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(audio))
            files.push_back(entry.path().filename());
        return files;
    }

    // Order matters here: incoming and audio are built from temporary, and make from incoming.
    // Members are destroyed in reverse, so the folder outlives what refers to it.
    TemporaryFolder temporary;
    fs::path incoming = temporary / "incoming";
    fs::path audio = temporary / "audio";
    CraftedMediaFiles make { incoming };
    void SetUp() override { fs::create_directories(audio); }
};

TEST_F(AudioImportConversionTest, EveryReadableFormatBecomesA48kWav)
{
    // Names that do not tell the format: the bytes do.
    for (const auto& source : { tone("Kick.wav", {}), tone("loop.bin", { "-f", "flac" }), tone("voice", { "-c:a", "libmp3lame", "-f", "mp3" }),
                                tone("pad.ogg", { "-c:a", "libvorbis" }), tone("take.wav", { "-rf64", "always" }) })
    {
        // The whole source name is kept in front of the added .wav, so the five copies stay
        // distinct.
        const auto copy = audio / (source.filename().string() + ".wav");
        ASSERT_EQ(convertForImport(source, copy), ImportConversion::converted) << source;
        EXPECT_EQ(wavRate(copy), 48000u) << source;
        const auto text = CraftedMediaFiles::read(copy);
        const auto decoded = decodePcmWav(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        ASSERT_TRUE(decoded.has_value()) << source;
        // Half a second at 48000 frames a second is 24000. The margin of 2000 leaves room for the
        // padding that lossy codecs add.
        EXPECT_NEAR(static_cast<double>(decoded->left.size()), 24000.0, 2000.0) << source;
    }
    EXPECT_EQ(audioFiles().size(), 5u); // no temporary file stays beside them
}

TEST_F(AudioImportConversionTest, ACopyWhoseNameFillsAFolderEntryIsStillMade)
{
    // 80 Korean syllables are 240 bytes: the copy's name fits the 255 a folder
    // entry takes, and so must the name it is written under before its rename.
    std::string stem;
    for (int i = 0; i < 80; ++i)
        stem += "\xea\xb0\x80";
    // The finished name takes 240 + 4 = 244 bytes, which leaves 11 for whatever a temporary name
    // adds.
    const auto copy = audio / (stem + ".wav");
    ASSERT_EQ(convertForImport(tone(stem + ".wav", {}), copy), ImportConversion::converted);
    EXPECT_EQ(wavRate(copy), 48000u);
    EXPECT_EQ(audioFiles(), std::vector<fs::path> { copy.filename() });
}

TEST_F(AudioImportConversionTest, WhatCannotBeReadLeavesNothing)
{
    int runs = 0;
    const auto text = make.write("song.mp3", "These are the words of a song.\n");
    FFmpegKit::replaceToolForTesting([&](const std::vector<std::string>& arguments, std::chrono::milliseconds, int) {
        ++runs;
        // A run that writes half a file and then fails.
        std::ofstream(arguments.back()) << "RIFF half";
        MediaSession session;
        session.returnCode = 1;
        return session;
    });
    EXPECT_EQ(convertForImport(text, audio / "song.wav"), ImportConversion::unreadable);
    // Zero runs show that the text file was refused before any conversion began, despite its .mp3
    // name.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(convertForImport(tone("Kick.wav", {}), audio / "Kick.wav"), ImportConversion::unreadable);
    EXPECT_EQ(runs, 1);
    // The second import did reach the tool, so an empty folder means its half-written output was
    // removed.
    EXPECT_TRUE(audioFiles().empty());
}

} // namespace
} // namespace tramelo::testing
