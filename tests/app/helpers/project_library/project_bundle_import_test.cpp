/*
 * Tests the import of a bundle, a ZIP archive with a project.json and audio, from its validation
 * to the finished project in the library. The first tests call single steps directly: the check of
 * the archive, its extraction under a disk budget, the FLAC conversion and the moves into a
 * project folder. The fixture tests then run importTrameloBundle from end to end and look at the
 * library, the cache folder and the system's temporary folder afterwards. Many archives break a
 * rule on purpose through forged sizes, odd names or damaged bytes. The media tool and the current
 * file system are replaced for the whole process, so each replacement has to be undone before the
 * object behind it goes away.
 */
#include "app/helpers/project_library/project_bundle_import.h"

#include "app/core/private_folder.h"
#include "app/core/text_units.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/helpers/project_library_errors.h"
#include "app/l10n/failure_text.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "embedding/installed_program.h"
#include "tests/app/core/damaged_archive.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/helpers/project_library/bundle_test_support.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/repeated_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// The limit cases take its length through size(), so the text can change without upsetting their
// sums.
const std::string minimalProject = R"({"name":"Song","tracks":[]})";

// Builds an archive in memory and returns its raw bytes. The callback adds the entries, and
// finish() has to come last, when all of them are known.
std::string archiveWith(const std::function<void(zip::ZipWriter&)>& fill)
{
    zip::ZipWriter writer;
    fill(writer);
    return writer.finish();
}

// The validation's answer for an archive: empty when it passes, else the message.
std::string validationOf(const fs::path& bundle)
{
    try
    {
        // Opened inside the try, so a file that cannot be opened is also reported as a message.
        const RegularFileReader input(bundle);
        ProjectBundleImport::decodeValidatedArchive(input);
        return {};
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
}

struct ArchiveCase
{
    const char* label;
    // Gets a fresh writer. Rows that call project(w) first hold a valid project.json, which leaves
    // the entry added after it as the one reason for a refusal.
    std::function<void(zip::ZipWriter&)> fill;
    const char* expected; // empty: accepted
};

// Paired rows sit on both sides of a limit. Project.json plus the audio files 1 to 511 make 512
// entries, which pass, and one more makes 513, which do not. A forged entry declares a size far
// from its real one, so the size rows need no gigabyte of data: the audio declares the maximum
// less the length of project.json, the sum is exactly the limit, and one byte more is refused.
TEST(ProjectBundleValidation, EntryNamesKindsAndLimitsFollowTheAllowList)
{
    TemporaryFolder folder;
    // The rows capture this by reference, so it has to be declared before the table and outlive
    // it.
    const auto project = [](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); };
    // Names are normalised before they are judged. "./project.json" becomes project.json and
    // collides with the entry already there, while "a/../../x" goes down one level and up two and
    // so leaves the root. The document limit goes by the place of an entry, not its extension:
    // audio/take.json may exceed it, compatibility/project.json may not.
    const std::vector<ArchiveCase> cases = {
        { "plain project", project, "" },
        { "folder entries", [&](zip::ZipWriter& w) { project(w); w.addDirectory("audio/"); w.addDirectory("compatibility/audio/"); }, "" },
        { "leading slash", [](zip::ZipWriter& w) { w.addFile("/project.json", minimalProject); }, "" },
        { "backslash", [&](zip::ZipWriter& w) { project(w); w.addFile("audio\\Kick.wav", "x"); }, "" },
        { "dot duplicate", [&](zip::ZipWriter& w) { project(w); w.addFile("./project.json", "{}"); }, "Bundle contains duplicate files" },
        { "parent escape", [&](zip::ZipWriter& w) { project(w); w.addFile("../x", "x"); }, "Bundle contains an invalid path" },
        { "nested escape", [&](zip::ZipWriter& w) { project(w); w.addFile("a/../../x", "x"); }, "Bundle contains an invalid path" },
        { "blank name", [&](zip::ZipWriter& w) { project(w); w.addFile("  ", "x"); }, "Bundle contains an invalid path" },
        { "audio subfolder", [&](zip::ZipWriter& w) { project(w); w.addFile("audio/sub/a.wav", "x"); }, "Bundle contains unsupported files" },
        { "other folder", [&](zip::ZipWriter& w) { project(w); w.addFile("docs/readme.txt", "x"); }, "Bundle contains unsupported files" },
        { "file named audio", [&](zip::ZipWriter& w) { project(w); w.addFile("audio", "x"); }, "Bundle contains unsupported files" },
        // The system cuts a path at a NUL: both would write "audio/a.wav", the second over the first.
        { "NUL inside a name", [&](zip::ZipWriter& w) { project(w); w.addFile("audio/a.wav", "x"); w.addFile(std::string("audio/a.wav\0b", 13), "y"); },
          "Bundle contains unsupported files" },
        { "folder named like a file", [&](zip::ZipWriter& w) { project(w); w.addDirectory("meta.json/"); }, "Bundle contains unsupported files" },
        { "symbolic link", [&](zip::ZipWriter& w) { project(w); w.addSymbolicLink("audio/a.wav", "/etc/passwd"); }, "Bundle contains unsupported symbolic links" },
        { "no project", [](zip::ZipWriter& w) { w.addFile("meta.json", "{}"); }, "Bundle missing project.json" },
        { "no entries", [](zip::ZipWriter&) {}, "Bundle archive is empty" },
        { "512 entries",
          [&](zip::ZipWriter& w) { project(w); for (int i = 1; i < 512; ++i) w.addFile("audio/" + std::to_string(i) + ".wav", "", false); },
          "" },
        { "513 entries",
          [&](zip::ZipWriter& w) { project(w); for (int i = 1; i < 513; ++i) w.addFile("audio/" + std::to_string(i) + ".wav", "", false); },
          "Bundle contains too many files" },
        { "1 GiB declared",
          [&](zip::ZipWriter& w) { project(w); w.addForgedFile("audio/a.wav", "x", ProjectBundleImport::maximumExpandedBytes - minimalProject.size()); },
          "" },
        { "1 GiB declared and one more",
          [&](zip::ZipWriter& w) { project(w); w.addForgedFile("audio/a.wav", "x", ProjectBundleImport::maximumExpandedBytes - minimalProject.size() + 1); },
          "Bundle expands beyond the safe import limit" },
        // A document is decoded whole in memory, many times its text: a small
        // deflated bundle must not make the import read gigabytes of JSON.
        { "project.json at the document limit",
          [](zip::ZipWriter& w) { w.addForgedFile("project.json", minimalProject, ProjectBundleImport::maximumDocumentBytes); },
          "" },
        { "project.json past the document limit",
          [](zip::ZipWriter& w) { w.addForgedFile("project.json", minimalProject, ProjectBundleImport::maximumDocumentBytes + 1); },
          "Bundle expands beyond the safe import limit" },
        { "projection past the document limit",
          [&](zip::ZipWriter& w) { project(w); w.addForgedFile("compatibility/project.json", "{}", ProjectBundleImport::maximumDocumentBytes + 1); },
          "Bundle expands beyond the safe import limit" },
        { "audio named like a document past the document limit",
          [&](zip::ZipWriter& w) { project(w); w.addForgedFile("audio/take.json", "x", ProjectBundleImport::maximumDocumentBytes + 1); },
          "" },
    };
    for (const auto& c : cases)
    {
        const auto bundle = folder / "case.tramelo";
        writeBytes(bundle, archiveWith(c.fill));
        EXPECT_EQ(validationOf(bundle), c.expected) << c.label;
    }
}

TEST(ProjectBundleValidation, TheFileLengthIsCheckedBeforeTheDirectory)
{
    TemporaryFolder folder;
    const auto bundle = folder / "sparse.tramelo";
    // The file exists with length zero, so the answer concerns its length and not a missing file.
    writeBytes(bundle, "");
    EXPECT_EQ(validationOf(bundle), "Bundle is empty");

    // Sparse files: the length alone decides, no disk is used.
    fs::resize_file(bundle, ProjectBundleImport::maximumBundleBytes);
    // A bundle of exactly the maximum length passes the length check, so the reading goes on and
    // must fail for another reason. The wording of that failure is left open.
    const auto atLimit = validationOf(bundle);
    EXPECT_NE(atLimit, "Bundle is too large to import safely");
    EXPECT_FALSE(atLimit.empty()) << "zeros are no ZIP archive";
    fs::resize_file(bundle, ProjectBundleImport::maximumBundleBytes + 1);
    EXPECT_EQ(validationOf(bundle), "Bundle is too large to import safely");
}

// A declared size or checksum can be proved wrong only by reading the entry's data, so these
// archives have to be stopped while they are being extracted.
TEST(ProjectBundleValidation, ExtractionStopsEntriesThatLieAboutTheirContent)
{
    TemporaryFolder folder;
    // Eight MiB of one repeated byte deflate to a small archive, far from the 1024 bytes the entry
    // declares.
    const std::string zeros(8 << 20, '\0');
    struct Case
    {
        const char* label;
        std::function<std::string()> archive;
    };
    const std::vector<Case> cases = {
        { "bomb larger than declared",
          [&] { return archiveWith([&](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); w.addForgedFile("audio/a.wav", zeros, 1024); }); } },
        { "shorter than declared",
          [&] { return archiveWith([&](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); w.addForgedFile("audio/a.wav", "abc", 1024); }); } },
        { "damaged stored bytes",
          [&] {
              // The last argument stores the entry uncompressed. Its text then appears literally
              // in the archive, where find() can locate it and one byte can be changed without
              // disturbing the structure.
              auto bytes = archiveWith([&](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); w.addFile("audio/a.wav", "ABCDEFGH", false); });
              bytes[bytes.find("ABCDEFGH")] = 'Z'; // same size, wrong CRC
              return bytes;
          } },
    };
    for (const auto& c : cases)
    {
        const auto bundle = folder / "bad.tramelo";
        const auto destination = folder / "out";
        // A file left by the row before would otherwise be counted as output of this one.
        fs::remove_all(destination);
        writeBytes(bundle, c.archive());
        // As large as the whole expansion limit, so the budget is not what stops these small
        // entries. Extraction draws on it, hence a new one for each row.
        ImportDiskBudget budget(ProjectBundleImport::maximumExpandedBytes);
        EXPECT_THROW(ProjectBundleImport::extractValidatedArchive(bundle, destination, budget), zip::ZipError) << c.label;
        // The file may be absent, which counts as zero bytes. For the 8 MiB entry the bound shows
        // that the excess is cut off before it is written, not noticed afterwards.
        const auto written = destination / "audio" / "a.wav";
        EXPECT_LE(fs::exists(written) ? fs::file_size(written) : 0u, 1024u) << c.label << ": more than declared reached the disk";
    }
}

// A sound bundle that the disk cannot take: the user is told the disk is
// full, not that the file is damaged (and to be thrown away).
TEST(ProjectBundleValidation, AnEntryTheDiskRefusesFailsAsTheDiskNotAsADamagedArchive)
{
    TemporaryFolder folder;
    const auto bundle = folder / "sound.tramelo";
    writeBytes(bundle, archiveWith([](zip::ZipWriter& w) {
        w.addFile("project.json", minimalProject);
        w.addFile("audio/a.wav", std::string(3 << 20, 'a')); // past the write buffer: written while it inflates
    }));
    const auto destination = folder / "out";
    fs::create_directories(destination / "audio");
    // Every write to /dev/full fails with ENOSPC. The link has to stand at the entry's own path
    // before the extraction starts, so that the entry's bytes go to that device.
    fs::create_symlink("/dev/full", destination / "audio" / "a.wav"); // a disk with no space left

    ImportDiskBudget budget(ProjectBundleImport::maximumExpandedBytes);
    try
    {
        ProjectBundleImport::extractValidatedArchive(bundle, destination, budget);
        ADD_FAILURE() << "the entry was written to a full disk";
    }
    catch (...)
    {
        // The exception type is left open on purpose: what counts is the message the user is led
        // to.
        EXPECT_EQ(failureTableKey(std::current_exception()), "There is not enough space on the disk.");
    }
}

// Works on paths alone, without an archive: a good name lands below the destination and one that
// climbs out of it is refused with a ProjectFormatError.
TEST(ProjectBundleValidation, TargetsStayInsideTheDestination)
{
    const fs::path destination = "/private/unpack";
    EXPECT_EQ(ProjectBundleImport::resolveExtractPath(destination, "audio/a.wav"), fs::path("/private/unpack/audio/a.wav"));
    EXPECT_THROW(ProjectBundleImport::resolveExtractPath(destination, "../x"), ProjectFormatError);
    // The outer spaces are trimmed, the two backslashes become a single slash and the trailing
    // slash is dropped, which leaves audio/Kick.wav.
    EXPECT_EQ(ProjectBundleImport::normalizeArchiveEntryName(" audio\\\\Kick.wav/ "), "audio/Kick.wav");
}

// Direct children only, files and folders alike, in whatever order the system gives. Callers
// compare the count or a single name, so no sorting is needed.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The paths of the regular files below a folder, sorted.
std::vector<std::string> pathsUnder(const fs::path& folder)
{
    std::vector<std::string> paths;
    for (const auto& [path, content] : filesUnder(folder))
        paths.push_back(path);
    return paths;
}

// A damaged bundle unpacks only allowed names below the unpacking folder, or
// is refused; nothing lands beside it and the bundle itself is left as it was.
TEST(ProjectBundleValidation, DamagedBundlesUnpackInsideTheFolderOrAreRefused)
{
    TemporaryFolder temporary;
    // Mixes a folder, a stored entry and a compressed one, so that the damage can strike different
    // kinds of record.
    const auto seed = archiveWith([](zip::ZipWriter& zip) {
        zip.addFile("project.json", minimalProject);
        zip.addDirectory("audio/");
        zip.addFile("audio/a.wav", std::string(400, 'a'), false);
        zip.addFile("audio/b.flac", std::string(300, 'b'));
    });
    const auto bundle = temporary / "in.tramelo";
    const auto destination = temporary / "unpack";
    // The seed is fixed so that a failing iteration can be repeated.
    std::mt19937 random(1229);
    int unpacked = 0;
    for (int iteration = 0; iteration < 1000; ++iteration)
    {
        const auto bytes = test_fixtures::damagedArchive(seed, random);
        writeBytes(bundle, bytes);
        fs::remove_all(destination);
        // Created even though the archive may be refused, because the count of names below expects
        // the folder to be there either way.
        fs::create_directories(destination);
        ImportDiskBudget budget(ProjectBundleImport::maximumExpandedBytes);
        // A refusal must be one of the two types caught below. Anything else escapes and fails the
        // test.
        try
        {
            ProjectBundleImport::extractValidatedArchive(bundle, destination, budget);
            for (const auto& path : pathsUnder(destination))
                EXPECT_TRUE(ProjectBundleImport::isAllowedArchivePath(path, false)) << path;
            ++unpacked;
        }
        catch (const ProjectFormatError&)
        {
        }
        catch (const zip::ZipError&)
        {
        }
        // Two names are the bundle and the unpacking folder. An entry that climbed one level out
        // would be a third.
        ASSERT_EQ(namesIn(temporary.path()).size(), 2u);
        ASSERT_EQ(FileSystem().readFile(bundle), bytes);
    }
    EXPECT_GT(unpacked, 40);   // the damage must reach the extraction, not only the directory
}

// The real media tool, run after the path it was given has been swapped: what
// another process could do between the import's check and the tool's open.
class SwapBeforeTheToolOpens
{
public:
    // The installed callback keeps a pointer to this object, so the object has to stay in place
    // and alive for as long as conversions run.
    SwapBeforeTheToolOpens()
    {
        FFmpegKit::replaceToolForTesting([this](const std::vector<std::string>& arguments, std::chrono::milliseconds,
                                                int inheritedDescriptor) {
            // Runs before the child program starts, which is after the import has looked at the
            // file. The descriptor handed over still refers to the file opened earlier, whatever
            // now stands at the path.
            if (swap)
                swap();
            // Bounded, so a tool blocked on a FIFO ends its case rather than the test run.
            const auto run = runChildProgram(installedProgramPath("ffmpeg"), arguments, 30000, false, std::nullopt, inheritedDescriptor);
            MediaSession session;
            // A run that was cut short has no exit code to rely on, so it is reported as a
            // failure.
            session.returnCode = run.finishedInTime ? run.exitCode : 1;
            return session;
        });
    }
    // Takes the replacement out, so that later tests do not call into a destroyed object.
    ~SwapBeforeTheToolOpens() { FFmpegKit::replaceToolForTesting({}); }

    // Set anew for each case. Empty means that the tool runs on the path as it is.
    std::function<void()> swap;
};

// Whatever a FLAC claims or holds, its conversion either writes a WAV no
// larger than the FLAC declares or fails and leaves nothing behind; a path
// swapped after its check changes nothing: the file that was checked is the
// one converted.
TEST(ProjectBundleFlacConversion, CraftedFilesConvertWithinWhatTheyDeclareOrNotAtAll)
{
    TemporaryFolder folder;
    const CraftedMediaFiles make(folder / "incoming");
    // A separate folder gives the links a target outside the one the bundle's files lie in.
    const CraftedMediaFiles elsewhere(folder / "elsewhere");
    const auto tone = make.flac("tone.flac", 1.0, 44100, 2, false);
    const auto silence = make.flac("silence.flac", 10.0);
    const auto longerOutside = elsewhere.flac("longer.flac", 3.0, 44100, 2, false);
    const auto toneBytes = fs::file_size(tone);
    // 48,000 frames of 16-bit stereo and a header.
    constexpr std::uintmax_t oneSecondOfWav = 48000 * 4 + 8192;
    SwapBeforeTheToolOpens tool;

    struct Case
    {
        const char* label;
        fs::path source;
        bool converts;
        // Left out by most rows, which makes it empty. It receives the path of the source to
        // replace.
        std::function<void(const fs::path&)> swapAfterCheck;
    };
    // Opening a FIFO for reading waits for a writer, so a tool that opened the path again would
    // hang until its time limit instead of converting.
    const auto forAFifo = [](const fs::path& path) {
        fs::remove(path);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    };
    // The target lasts three seconds. Had it been converted, its 48,000 * 3 * 4 = 576,000 bytes of
    // sound would exceed the bound of 200,192 and give the swap away.
    const auto forALinkOutside = [&](const fs::path& path) {
        fs::remove(path);
        fs::create_symlink(longerOutside, path);
    };
    // A FLAC states its number of samples in its header. The expanding file holds ten seconds but
    // states 4800, a tenth of a second at 48 kHz, and 2^35 samples would last more than eight
    // days. Zero means an unknown length and is accepted. Thirty bytes end inside the 42 that the
    // marker and the first metadata block take, whereas a cut at two thirds leaves a shorter but
    // usable recording. The swapped rows use their own copies, because the swap destroys its
    // source.
    const std::vector<Case> cases = {
        { "a sound FLAC", tone, true },
        { "holds ten seconds, declares a tenth", make.declaring(silence, "expanding.flac", 4800), false },
        { "declares days", make.declaring(silence, "days.flac", std::uint64_t { 1 } << 35), false },
        { "leaves its length open", make.declaring(tone, "open.flac", 0), true },
        { "a playlist named .flac", make.playlist("playlist.flac", tone), false },
        { "a FIFO named .flac", make.fifo("fifo.flac"), false },
        { "a link to a FLAC outside", make.link("linked.flac", elsewhere.flac("outside.flac", 1.0, 44100, 2, false)), false },
        { "cut inside its header", make.truncated(tone, "header-cut.flac", 30), false },
        { "cut inside its audio", make.truncated(tone, "audio-cut.flac", toneBytes * 2 / 3), true },
        { "swapped for a FIFO after its check", make.write("to-fifo.flac", CraftedMediaFiles::read(tone)), true, forAFifo },
        { "swapped for a link to a longer FLAC after its check", make.write("to-link.flac", CraftedMediaFiles::read(tone)), true,
          forALinkOutside },
    };
    for (const auto& c : cases)
    {
        const auto audio = folder / "project" / "audio";
        fs::remove_all(audio);
        fs::create_directories(audio);
        const auto target = audio / "take.wav";
        // Assigned in either case, so that the swap of an earlier row cannot act on this one. It
        // refers to the loop variable and is used within the same pass.
        tool.swap = c.swapAfterCheck ? std::function<void()>([&] { c.swapAfterCheck(c.source); }) : nullptr;
        if (c.converts)
        {
            EXPECT_NO_THROW(ProjectBundleImport::convertFlacToWav48k(c.source, target)) << c.label;
            EXPECT_EQ(wavSampleRate(target), 48000u) << c.label;
            // The converting rows all come from the one-second tone, so one bound serves them all.
            EXPECT_LE(fs::exists(target) ? fs::file_size(target) : 0, oneSecondOfWav) << c.label;
            // The exact list also shows that no temporary file stays beside the result.
            EXPECT_EQ(namesIn(audio), std::vector<std::string> { "take.wav" }) << c.label;
            continue;
        }
        try
        {
            ProjectBundleImport::convertFlacToWav48k(c.source, target);
            ADD_FAILURE() << c.label << ": converted";
        }
        catch (const ProjectStateError& error)
        {
            EXPECT_STREQ(error.what(), "Failed to convert audio for the project bundle.") << c.label;
        }
        EXPECT_TRUE(fs::is_empty(audio)) << c.label << ": something was left behind";
    }
}

// What an import holds on disk draws on one budget: the unpacked bundle, each
// conversion and each copy into the project. A source taken out of the
// unpacking folder gives its bytes back, so the import never holds more than
// the budget at once; a file renamed into the project takes no more disk, so
// a bundle fits a budget of exactly its unpacked size.
TEST(ProjectBundleImportBudget, TheUnpackedBundleAndEverythingWrittenFromItDrawOnOneBudget)
{
    TemporaryFolder folder;
    const CraftedMediaFiles make(folder / "made");
    const auto flac = CraftedMediaFiles::read(make.flac("tone.flac", 1.0, 44100, 2, false));
    // No real WAV: this file is moved or copied but not converted, so its length is all that
    // counts.
    const std::string wav(1000, 'x');
    const std::string manifest = R"({"files":[]})";
    const auto converting = folder / "converting.tramelo";
    writeBytes(converting, archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", minimalProject);
        w.addFile("audio/a.flac", flac);
        w.addFile("audio/b.flac", flac);
        w.addFile("audio/c.wav", wav);
    }));
    const auto plain = folder / "plain.tramelo";
    writeBytes(plain, archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", minimalProject);
        w.addFile("audio/c.wav", wav);
    }));
    const auto compatible = folder / "compatible.tramelo";
    writeBytes(compatible, archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", minimalProject);
        w.addFile("compatibility/manifest.json", manifest);
        w.addFile("compatibility/audio/c.wav", wav);
    }));
    // The budget counts what the entries take once unpacked, so the sums use the plain sizes and
    // not the length of the archive.
    const std::uintmax_t unpacked = minimalProject.size() + 2 * flac.size() + wav.size();
    const std::uintmax_t plainUnpacked = minimalProject.size() + wav.size();
    const std::uintmax_t compatibleUnpacked = minimalProject.size() + manifest.size() + wav.size();
    // The room a conversion asks for: what one second at 44.1 kHz declares.
    const auto oneWav = *MediaConversion::pcm16WavBytes({ 44100, 2, 44100 }, 48000);
    const std::vector<std::string> converted { "audio/a.wav", "audio/b.wav", "audio/c.wav" };
    struct Case
    {
        const char* label;
        fs::path bundle;
        std::uintmax_t budget;
        bool fits;
        // What the project folder must hold when the import fits. Rows that are refused do not
        // look at it.
        std::vector<std::string> inProject;
        bool acrossFileSystems = false;
    };
    // Take U for the unpacked size, W for one converted WAV and F for one FLAC. With a budget of U
    // + 2W - F, the first conversion leaves W - F; giving its source back adds F, and W is just
    // enough for the second. Without the return it would fail. A move across file systems needs U
    // plus the 1000 bytes of the copy, so one byte less is refused.
    const Case cases[] = {
        { "room for the bundle and both conversions", converting, unpacked + 2 * oneWav, true, converted },
        { "the unpacked bundle leaves too little for a conversion", converting, unpacked + oneWav - 1, false, {} },
        // Only when the first FLAC's bytes come back is there room for the second.
        { "each converted source gives its bytes back", converting, unpacked + 2 * oneWav - flac.size(), true, converted },
        { "too little for the bundle itself", converting, unpacked - 1, false, {} },
        { "a file moved into the project takes no more disk", plain, plainUnpacked, true, { "audio/c.wav" } },
        { "the compatibility folder moved into the project takes no more disk", compatible, compatibleUnpacked, true,
          { "compatibility/audio/c.wav", "compatibility/manifest.json" } },
        // Across file systems a move is a copy, and both exist until the source goes.
        { "a move across file systems without room for its copy", plain, plainUnpacked + wav.size() - 1, false, {}, true },
        { "a move across file systems with room for its copy", plain, plainUnpacked + wav.size(), true, { "audio/c.wav" }, true },
        { "a compatibility folder across file systems without room for its copy", compatible, compatibleUnpacked + wav.size() - 1,
          false, {}, true },
    };
    FaultInjectingFileSystem files;
    FileSystem::setCurrent(&files);
    // Serves as a scope guard: a shared_ptr calls its deleter even when it holds a null pointer.
    // Being declared after the file system, it is destroyed first, so the current file system is
    // reset while the object still exists.
    const std::shared_ptr<void> restore(nullptr, [](void*) { FileSystem::setCurrent(nullptr); });
    for (const auto& c : cases)
    {
        const auto unpacking = folder / "unpacked";
        const auto project = folder / "project";
        fs::remove_all(unpacking);
        fs::remove_all(project);
        fs::create_directories(project);
        // EXDEV is what the system reports for a rename between two file systems. Other renames
        // pass, so just the moves out of the unpacking folder have to fall back to a copy.
        files.before = [&](const std::string& operation, const fs::path& path) {
            if (c.acrossFileSystems && operation == "rename" && path.string().starts_with(unpacking.string()))
                throw FileSystemError("Could not rename", path, EXDEV);
        };
        Json document = Json::object();
        ImportDiskBudget budget(c.budget);
        try
        {
            // The order matters: the later steps take their files out of the folder that the
            // extraction filled, and all three draw on the same budget object.
            ProjectBundleImport::extractValidatedArchive(c.bundle, unpacking, budget);
            ProjectBundleImport::materializeImportedAudio(ImportAudioStrategy::convertFlacToWav48k, project, document, unpacking, budget);
            ProjectBundleImport::copyIncomingCompatibilityIfPresent(project, document, false, unpacking, budget);
            EXPECT_TRUE(c.fits) << c.label << ": imported whole";
            EXPECT_EQ(pathsUnder(project), c.inProject) << c.label;
            // Neither step takes project.json, so it is the one file that stays behind.
            EXPECT_EQ(pathsUnder(unpacking), std::vector<std::string> { "project.json" }) << c.label << ": the sources were taken into the project";
        }
        catch (const ProjectFormatError& error)
        {
            EXPECT_FALSE(c.fits) << c.label << ": " << error.what();
            EXPECT_STREQ(error.what(), "Bundle expands beyond the safe import limit") << c.label;
        }
    }
}

class ProjectBundleImportTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // The system's temporary folder must stay untouched.
        systemTemp = home / "system-tmp";
        fs::create_directories(systemTemp);
        // Code that asks for the temporary folder through TMPDIR now gets this one, where
        // systemTempIsEmpty can see what was left.
        environment.set("TMPDIR", systemTemp.string());
        signIn("user-1");
    }

    // Writes each bundle under a new number, outside the library and the cache, so that several
    // bundles in one test do not overwrite each other.
    fs::path bundleFile(const std::string& bytes)
    {
        const auto file = home / "incoming" / ("b" + std::to_string(++counter) + ".tramelo");
        writeBytes(file, bytes);
        return file;
    }

    // Waits for the import to end, and a failed import throws from here. Tests that act in the
    // middle of an import start the task themselves.
    fs::path importBundle(const fs::path& bundle, ImportAudioStrategy strategy = ImportAudioStrategy::convertFlacToWav48k)
    {
        return awaitTask(ProjectBundleImport::importTrameloBundle(strategy, bundle));
    }

    // Looks in user-1's library whoever is signed in. Before the first import the folder may not
    // exist; the error code then makes the loop empty instead of throwing.
    std::vector<fs::path> projectFolders() const
    {
        std::vector<fs::path> found;
        const auto owned = ProjectManager::ownedProjectsDirectory(std::string("user-1"));
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(owned, ignored))
            if (entry.is_directory())
                found.push_back(entry.path());
        return found;
    }

    // Searches the cache at every depth. A cache folder that does not exist counts as nothing
    // left.
    bool noUnpackingFolderLeft() const
    {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(home / ".cache", ignored))
            if (entry.path().filename().string().starts_with("tramelo_unpacked_"))
                return false;
        return true;
    }

    bool systemTempIsEmpty() const { return fs::is_empty(systemTemp); }

    fs::path systemTemp;
    ScopedEnvironment environment;
    int counter = 0;
};

TEST_F(ProjectBundleImportTest, ImportsAsANewLocalProjectWithConvertedAudio)
{
    const auto flac = makeFlacTone(home);
    // Carries the identity of another project and account but no name, so the import has to supply
    // the name and replace or remove the rest.
    Json document = { { "projectId", "original" }, { "familyId", "fam" }, { "mixKind", "frozen" },
                      { "forkedFromProjectId", "p0" }, { "cloudProjectId", "c1" }, { "libraryAccountId", "someone-else" },
                      { "tracks", Json::array({ { { "fileName", "Take 1.flac" } }, { { "fileName", "x.wav" } }, { { "fileName", "x.flac" } } }) } };
    const auto bundle = bundleFile(archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", encodeJsonText(document));
        w.addFile("meta.json", "{}");
        w.addFile("audio/Take 1.flac", flac);
        w.addFile("audio/x.flac", flac);
        w.addFile("audio/x.wav", "RIFF-not-really");
    }));

    const auto folder = importBundle(bundle);
    // The document has no name, so both the folder and the project get the default one.
    EXPECT_EQ(folder.filename(), "Imported Project");
    const auto imported = readJson(folder / "project.json");
    EXPECT_EQ(imported["name"], "Imported Project");
    EXPECT_NE(imported["projectId"], "original");
    EXPECT_EQ(imported["libraryAccountId"], "user-1");
    for (const auto* key : { "familyId", "mixKind", "forkedFromProjectId", "cloudProjectId" })
        EXPECT_FALSE(imported.contains(key)) << key;

    // x.flac and x.wav both want x.wav: both recordings stay, and tracks follow.
    EXPECT_EQ(imported["tracks"][0]["fileName"], "Take 1.wav");
    // The converted x.flac takes the name x.wav, so the bundled x.wav moves aside to "x #1.wav".
    // The track that named x.wav has to follow the recording, not the name.
    EXPECT_EQ(imported["tracks"][1]["fileName"], "x #1.wav");
    EXPECT_EQ(imported["tracks"][2]["fileName"], "x.wav");
    EXPECT_EQ(wavSampleRate(folder / "audio" / "Take 1.wav"), 48000u);
    EXPECT_EQ(wavSampleRate(folder / "audio" / "x.wav"), 48000u);
    // The content proves which of the two recordings got the new name.
    EXPECT_EQ(readText(folder / "audio" / "x #1.wav"), "RIFF-not-really");
    EXPECT_FALSE(fs::exists(folder / "audio" / "Take 1.flac"));

    EXPECT_TRUE(noUnpackingFolderLeft());
    EXPECT_TRUE(systemTempIsEmpty());

    // The same bundle again gets the next free folder name.
    EXPECT_EQ(importBundle(bundle).filename(), "Imported Project #1");
}

// A bundle saved from a project that began as a built-in demo is someone's
// own project once imported: the library must not take it for that demo (the
// Recent list would call it one, and the demo's tile would be hidden).
TEST_F(ProjectBundleImportTest, ABundleSavedFromADemoProjectImportsAsAnOrdinaryProject)
{
    const auto bundle = bundleFile(archiveWith([](zip::ZipWriter& w) {
        w.addFile("project.json", R"({"name":"Groove","bundledDemoAssetPath":"assets/demo_projects/Groove.tramelo"})");
    }));

    const auto folder = importBundle(bundle);
    EXPECT_FALSE(readJson(folder / "project.json").contains("bundledDemoAssetPath"));
    // The library's own listing is checked as well as the file, because the listing is what
    // decides how the project is shown.
    const auto listed = awaitTask(ProjectManager::listProjects());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].directory, folder);
    EXPECT_FALSE(listed[0].bundledDemoAssetPath.has_value());
}

// The steps of the bundle's undo history name the files they bring back
// under the names the import gave them, so the imported project's first
// save keeps those files and an undo finds them.
TEST_F(ProjectBundleImportTest, TheUndoHistoryFollowsTheAudioTheImportRenames)
{
    const auto flac = makeFlacTone(home);
    // Makes a history of one step that deletes a clip. The clip's file name is the part the import
    // has to rewrite.
    const auto step = [](const std::string& fileName) {
        const Json command = { { "type", "clipPresenceDelete" }, { "clip", { { "clipId", fileName }, { "fileName", fileName } } } };
        return Json::array({ { { "id", "undo_1" }, { "description", "Delete audio clip" }, { "command", command } } });
    };
    // No track names gone.flac or x.wav, so their new names can be checked in the undo and redo
    // steps alone.
    const Json document = { { "tracks", Json::array({ { { "fileName", "x.flac" } } }) },
                            { "undoHistory", { { "undo", step("gone.flac") }, { "redo", step("x.wav") } } } };
    const auto bundle = bundleFile(archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", encodeJsonText(document));
        w.addFile("audio/gone.flac", flac);
        w.addFile("audio/x.flac", flac);
        w.addFile("audio/x.wav", "RIFF-not-really");
    }));

    const auto folder = importBundle(bundle);
    const auto history = readJson(folder / "project.json")["undoHistory"];
    EXPECT_EQ(history["undo"][0]["command"]["clip"]["fileName"], "gone.wav");
    EXPECT_EQ(history["redo"][0]["command"]["clip"]["fileName"], "x #1.wav");

    // What the first save of the project, with no clip on these files, keeps.
    gatherCheckpointAudioAssets({ folder, {}, {}, {} }, nullptr);
    // No track uses these two files. They survive the gathering only because the history on disk
    // names them as they are now called.
    EXPECT_TRUE(fs::exists(folder / "audio" / "gone.wav"));
    EXPECT_EQ(readText(folder / "audio" / "x #1.wav"), "RIFF-not-really");
}

// The editor reads a clip's file by its last name component, trimmed, from
// either separator: every clip it would have found on the converted FLAC
// finds the WAV made from it, and a name that stands for another file stays.
TEST_F(ProjectBundleImportTest, EveryNameTheEditorReadsAsTheConvertedFileFollowsIt)
{
    const auto flac = makeFlacTone(home);
    // Pairs of the stored name and the name expected after the import. The comparison is with the
    // whole last component, so take.flac.bak is another file. A path into compatibility/audio also
    // ends in take.flac but stands for a different file and stays. For other.flac the bundle has
    // no recording, so there is nothing to follow.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "take.flac", "take.wav" },
        { " take.flac ", "take.wav" },
        { "audio/take.flac", "take.wav" },
        { "C:\\Music\\take.flac", "take.wav" },
        { "compatibility/audio/take.flac", "compatibility/audio/take.flac" },
        { "other.flac", "other.flac" },
        { "take.flac.bak", "take.flac.bak" },
    };
    Json tracks = Json::array();
    for (const auto& [stored, expected] : cases)
        tracks.push_back({ { "fileName", stored } });
    // An undo step that brings a deleted clip back names its file the same way.
    const Json restore = { { "type", "clipPresenceDelete" }, { "clip", { { "fileName", "audio\\take.flac" } } } };
    const Json history = { { "undo", Json::array({ { { "id", "undo_1" }, { "command", restore } } }) } };
    const auto bundle = bundleFile(archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", encodeJsonText(Json { { "tracks", tracks }, { "undoHistory", history } }));
        w.addFile("audio/take.flac", flac);
    }));

    const auto folder = importBundle(bundle);
    EXPECT_EQ(wavSampleRate(folder / "audio" / "take.wav"), 48000u);
    const auto document = readJson(folder / "project.json");
    const auto& imported = document["tracks"];
    // The loop below indexes both lists by the same number, so a difference in length has to end
    // the test here.
    ASSERT_EQ(imported.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(imported[i]["fileName"], cases[i].second) << cases[i].first;
    EXPECT_EQ(document["undoHistory"]["undo"][0]["command"]["clip"]["fileName"], "take.wav");
}

// Recordings whose names differ only in letter case or in Unicode
// normalisation, or come near the 255 bytes of a folder entry (a FLAC that
// becomes a WAV of the name of another file among them): each reaches the
// project under a name of its own, and the track that named it follows.
TEST_F(ProjectBundleImportTest, EveryRecordingKeepsAFileOfItsOwnWhateverItsName)
{
    const auto flac = makeFlacTone(home);
    // The sizes are chosen at the limit. "Take " has 5 bytes, 82 syllables of 3 bytes add 246 and
    // ".wav" 4, which makes 255. The long FLAC name has 255 bytes and turns into a WAV name of
    // 254, the same as the plain file's. Adding " #1" to that would give 257 bytes, so the stem
    // has to be shortened to make room. The two spellings of Café look alike but differ in bytes.
    const std::vector<std::pair<std::string, std::string>> recordings = {
        { "Kick.wav", "upper" },
        { "kick.wav", "lower" },
        { "KICK.WAV", "shouted" },
        { "Caf\xc3\xa9.wav", "composed" },
        { "Cafe\xcc\x81.wav", "decomposed" },
        { "Take " + repeatedText("\xea\xb0\x80", 82) + ".wav", "hangul" },
        { std::string(250, 'a') + ".flac", flac },
        { std::string(250, 'a') + ".wav", "plain" },
    };
    Json tracks = Json::array();
    for (const auto& [name, bytes] : recordings)
        tracks.push_back({ { "fileName", name } });
    const auto bundle = bundleFile(archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", encodeJsonText(Json { { "name", "Names" }, { "tracks", tracks } }));
        for (const auto& [name, bytes] : recordings)
            w.addFile("audio/" + name, bytes, false);
    }));

    const auto folder = importBundle(bundle);
    const auto imported = readJson(folder / "project.json");
    std::set<std::string> names;
    for (std::size_t i = 0; i < recordings.size(); ++i)
    {
        const auto& [name, bytes] = recordings[i];
        const auto stored = imported["tracks"][i]["fileName"].get<std::string>();
        SCOPED_TRACE(name + " as " + stored);
        // Lowered first, so that names which differ only in ASCII case count as the same file, as
        // they would on a disk that ignores case.
        EXPECT_TRUE(names.insert(lowerAscii(stored)).second) << "two tracks share a file";
        const auto file = folder / "audio" / stored;
        ASSERT_TRUE(fs::is_regular_file(file));
        // The converted recording has new bytes, so its sample rate is checked. The others must
        // arrive byte for byte.
        if (bytes == flac)
            EXPECT_EQ(wavSampleRate(file), 48000u);
        else
            EXPECT_EQ(readText(file), bytes);
    }
    // Equal counts rule out both a lost recording and a left-over file beside them.
    EXPECT_EQ(namesIn(folder / "audio").size(), recordings.size());
}

TEST_F(ProjectBundleImportTest, KeepAsBundledCopiesFlacUnchanged)
{
    // These bytes are no FLAC and could not be converted, so a successful import shows that no
    // conversion was tried.
    const auto bundle = bundleFile(archiveWith([](zip::ZipWriter& w) {
        w.addFile("project.json", R"({"name":"Kept","tracks":[{"fileName":"a.flac"}]})");
        w.addFile("audio/a.flac", "flac bytes");
    }));
    const auto folder = importBundle(bundle, ImportAudioStrategy::keepAsBundled);
    EXPECT_EQ(readText(folder / "audio" / "a.flac"), "flac bytes");
    EXPECT_EQ(readJson(folder / "project.json")["tracks"][0]["fileName"], "a.flac");
}

TEST_F(ProjectBundleImportTest, AFailureLeavesNeitherTheProjectNorTheUnpackingFolder)
{
    const std::string zeros(4 << 20, '\0');
    const CraftedMediaFiles make(home / "crafted");
    const auto expanding = make.declaring(make.flac("silence.flac", 10.0), "expanding.flac", 4800);
    struct Case
    {
        const char* label;
        std::function<void(zip::ZipWriter&)> fill;
    };
    // The rows fail at different stages, such as the check of the archive, the extraction, the
    // conversion and the reading of the document, so the clean-up is tried with more or less work
    // already on the disk.
    const std::vector<Case> cases = {
        { "damaged entry", [&](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); w.addForgedFile("audio/a.wav", zeros, 10); } },
        { "flac that is no flac", [](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); w.addFile("audio/a.flac", "not flac"); } },
        { "document not an object", [](zip::ZipWriter& w) { w.addFile("project.json", "[1,2]"); } },
        { "symbolic link", [](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); w.addSymbolicLink("audio/a.wav", "../../x"); } },
        { "flac that expands past what it declares",
          [&](zip::ZipWriter& w) {
              w.addFile("project.json", minimalProject);
              w.addFile("audio/a.flac", CraftedMediaFiles::read(expanding));
          } },
    };
    for (const auto& c : cases)
    {
        const auto bundle = bundleFile(archiveWith(c.fill));
        // The kind of exception is left open here. What matters is what remains afterwards.
        EXPECT_ANY_THROW(importBundle(bundle)) << c.label;
        EXPECT_TRUE(projectFolders().empty()) << c.label;
        EXPECT_TRUE(noUnpackingFolderLeft()) << c.label;
    }
    EXPECT_TRUE(systemTempIsEmpty());

    try
    {
        // Refused with a message of its own, apart from those for a damaged bundle.
        importBundle(home / "missing.tramelo");
        ADD_FAILURE() << "a missing bundle was imported";
    }
    catch (const ProjectFormatError& error)
    {
        EXPECT_STREQ(error.what(), "Bundle file missing");
    }
}

// An import ended by a crash or a kill leaves its work folder in the private
// cache folder, which nothing else clears: the next import removes what no
// running import owns, and nothing else.
TEST_F(ProjectBundleImportTest, AnImportRemovesTheWorkFoldersOfEndedImportsOnly)
{
    const auto cache = private_folder::cacheFolder();
    // Two days, well beyond the day within which a folder counts as recently used.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // The time is set after the content is written, because creating the audio folder inside would
    // set the folder's time to now.
    const auto leftOver = [&](const fs::path& folder) {
        writeText(folder / "audio" / "a.wav", "left");
        fs::last_write_time(folder, longAgo);
        return folder;
    };
    const auto bundle = bundleFile(archiveWith([](zip::ZipWriter& w) {
        w.addFile("project.json", minimalProject);
        w.addFile("audio/a.wav", "RIFF-not-really");
    }));

    // A running import, held before it reserves its project folder, with
    // its unpacking folder as old as any left over.
    const auto before = namesIn(cache);
    // Until this is completed, an import that reaches the library folder waits there, with its
    // unpacking folder still in use.
    async::Completer<> release;
    const auto owned = ProjectManager::ownedProjectsDirectory(std::string("user-1"));
    // The library folder has to exist before it can be held, and no import has made it yet.
    fs::create_directories(owned);
    const auto holding = holdFolder(owned, release);
    const auto running = ProjectBundleImport::importTrameloBundle(ImportAudioStrategy::convertFlacToWav48k, bundle);
    // The import must have come as far as the held folder, or its unpacking folder might not exist
    // yet for the search below.
    ASSERT_TRUE(settle());
    fs::path runningFolder;
    // Found by comparison with the names taken before the import started, because the rest of its
    // name is not known.
    for (const auto& name : namesIn(cache))
        if (name.starts_with("tramelo_unpacked_") && std::find(before.begin(), before.end(), name) == before.end())
            runningFolder = cache / name;
    ASSERT_FALSE(runningFolder.empty());
    // By age alone this folder would be removed, so its survival shows that ownership is taken
    // into account too.
    fs::last_write_time(runningFolder, longAgo);

    const auto outside = leftOver(home / "outside");
    writeText(cache / "tramelo_demo_file", "a file");
    fs::last_write_time(cache / "tramelo_demo_file", longAgo);
    // The link's target is itself two days old, so an import that followed the link would have
    // reason to delete it.
    fs::create_directory_symlink(outside, cache / "tramelo_unpacked_link");
    writeText(cache / "tramelo_unpacked_fresh" / "audio" / "a.wav", "fresh");
    struct Case
    {
        const char* label;
        fs::path path;
        bool removed;
    };
    // The old folders are created while this table is built, which has to happen before the next
    // import begins.
    const std::vector<Case> cases = {
        { "an ended import's unpacking folder", leftOver(cache / "tramelo_unpacked_ended"), true },
        { "an ended demo import's staging folder", leftOver(cache / "tramelo_demo_ended"), true },
        { "a running import's unpacking folder", runningFolder, false },
        { "a folder touched within the day", cache / "tramelo_unpacked_fresh", false },
        { "another prefix", leftOver(cache / "tramelo_other_ended"), false },
        { "not directly in the cache folder", leftOver(cache / "instrument-assets" / "tramelo_unpacked_deeper"), false },
        { "a link named like a work folder", cache / "tramelo_unpacked_link", false },
        { "a file named like a work folder", cache / "tramelo_demo_file", false },
    };

    // This import does the clearing and then waits at the held folder as well, so the checks run
    // while both imports are still unfinished.
    const auto next = ProjectBundleImport::importTrameloBundle(ImportAudioStrategy::convertFlacToWav48k, bundle);
    ASSERT_TRUE(settle());
    // Uses symlink_status so that a link is judged by itself and not by whether its target exists.
    for (const auto& c : cases)
        EXPECT_EQ(! fs::exists(fs::symlink_status(c.path)), c.removed) << c.label;
    EXPECT_EQ(readText(outside / "audio" / "a.wav"), "left") << "a link is never followed";

    release.complete();
    for (const auto* task : { &running, &next })
        EXPECT_EQ(readText(awaitTask(*task) / "audio" / "a.wav"), "RIFF-not-really");
    // Its own import removes it on finishing, so what the other import had to spare does not stay
    // for good.
    EXPECT_FALSE(fs::exists(runningFolder));
}

// An account switch while the bundle unpacks does not move the import into
// the next account's library: the project is the one its import began for.
TEST_F(ProjectBundleImportTest, AnAccountSwitchDuringTheUnpackLeavesTheProjectInTheStartingAccountsLibrary)
{
    const auto bundle = bundleFile(archiveWith([](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); }));
    // Started but not awaited, so the account can change while the import is still under way.
    const auto importing = ProjectBundleImport::importTrameloBundle(ImportAudioStrategy::convertFlacToWav48k, bundle);
    signIn("user-2");
    const auto folder = awaitTask(importing);

    // The expected folder is resolved first, so that a symbolic link in the test's path does not
    // make two equal places look different.
    EXPECT_EQ(folder.parent_path(), fs::canonical(ProjectManager::ownedProjectsDirectory(std::string("user-1"))));
    EXPECT_EQ(readJson(folder / "project.json")["libraryAccountId"], "user-1");
    const auto other = ProjectManager::ownedProjectsDirectory(std::string("user-2"));
    // The message is evaluated only when the check fails, that is, when there is an entry to read.
    // On an empty folder the iterator could not be dereferenced.
    EXPECT_TRUE(fs::is_empty(other)) << "the next account's library got " << fs::directory_iterator(other)->path();
}

// Whichever file step fails, the import either completes or leaves the
// library as it was: no empty project, no folder holding the bundle's name,
// and the bundle itself untouched.
TEST_F(ProjectBundleImportTest, AFileStepThatFailsAnywhereLeavesTheLibraryAsItWas)
{
    const Json document = { { "name", "Song" }, { "tracks", Json::array({ { { "fileName", "a.flac" } }, { { "fileName", "b.wav" } } }) } };
    const auto bundle = bundleFile(archiveWith([&](zip::ZipWriter& w) {
        w.addFile("project.json", encodeJsonText(document));
        w.addFile("audio/a.flac", makeFlacTone(home));
        w.addFile("audio/b.wav", "RIFF-not-really");
        w.addFile("compatibility/audio/c.wav", "RIFF-not-really");
    }));
    const auto original = readText(bundle);
    // Fails the first file step, then the second, and so on. If an import takes N steps, passes 1
    // to N each have one failure and pass N + 1 runs through untouched, which ends the loop. No
    // step count needs to be kept up to date here.
    for (int failing = 1;; ++failing)
    {
        int calls = 0;
        std::string step;
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            // The count equals the chosen number once in a pass, so the steps that clean up after
            // the failure work normally.
            if (++calls == failing)
            {
                step = operation + " " + path.string();
                throw FileSystemError("Injected failure", path, EIO);
            }
        };
        std::optional<fs::path> imported;
        try
        {
            imported = importBundle(bundle);
        }
        catch (const std::exception&)
        {
        }
        // Cleared before the checks, so that their own file access cannot be counted or made to
        // fail.
        fileSystem.before = nullptr;
        EXPECT_EQ(readText(bundle), original) << step;
        if (imported.has_value())
        {
            // A step whose failure the import may pass over, such as the
            // removal of its unpacking folder, which a later import sweeps.
            EXPECT_EQ(readJson(*imported / "project.json")["tracks"][0]["fileName"], "a.wav") << step;
            // Fewer steps were taken than the number chosen, so nothing was injected and every
            // step has had its turn.
            if (failing > calls)
                break;
            // The unpacking folder may have stayed because its removal was the step that failed.
            // It is cleared by hand, or the next failing pass would be blamed for it.
            for (const auto& entry : fs::directory_iterator(private_folder::cacheFolder()))
                if (entry.path().filename().string().starts_with("tramelo_unpacked_"))
                    fs::remove_all(entry.path());
        }
        else
        {
            EXPECT_TRUE(projectFolders().empty()) << step;
            EXPECT_TRUE(noUnpackingFolderLeft()) << step;
        }
        // An import that succeeded left a project, and a later pass that fails expects an empty
        // library.
        for (const auto& folder : projectFolders())
            fs::remove_all(folder);
    }
}

TEST_F(ProjectBundleImportTest, OnlyARegularFileIsOpenedAsABundle)
{
    const auto valid = bundleFile(archiveWith([](zip::ZipWriter& w) { w.addFile("project.json", minimalProject); }));
    const CraftedMediaFiles make(home / "incoming");
    const auto fifo = make.fifo("pipe.tramelo");
    // A writer is held open, so an opener returns instead of waiting for ever:
    // the refusal has to come before anything opens the path.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    // Without this writer the FIFO case could block the whole run, so the test stops here if the
    // open failed.
    ASSERT_GE(writer, 0);
    // Carries the bundle extension, so that the name cannot be the reason for the refusal.
    fs::create_directories(home / "incoming" / "folder.tramelo");
    struct Case
    {
        const char* label;
        fs::path bundle;
    };
    // The link leads to a sound bundle, so it is refused for being a link and not for its content.
    const std::vector<Case> cases = {
        { "a FIFO", fifo },
        { "a link to a bundle", make.link("link.tramelo", valid) },
        { "a folder", home / "incoming" / "folder.tramelo" },
    };
    for (const auto& c : cases)
    {
        try
        {
            importBundle(c.bundle);
            ADD_FAILURE() << c.label << ": imported";
        }
        catch (const ProjectFormatError& error)
        {
            EXPECT_STREQ(error.what(), "Bundle is not a regular file") << c.label;
        }
        catch (const std::exception& error)
        {
            // Another kind of exception is recorded with its label, so the remaining cases still
            // run and the writer is closed at the end.
            ADD_FAILURE() << c.label << ": " << error.what();
        }
        EXPECT_TRUE(projectFolders().empty()) << c.label;
        EXPECT_TRUE(noUnpackingFolderLeft()) << c.label;
    }
    ::close(writer);
}

} // namespace
} // namespace tramelo::testing
