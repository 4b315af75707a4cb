/*
 * Takes the bundled demos from path rules and preview parsing through discovery, import and
 * dismissal. Most tests pack small archives themselves, while the last two run the real demo
 * generator. An import has to convert the audio, commit a project and stamp it with the asset path
 * it came from, and a failure on the way must leave no project or scratch files. The asset root
 * and cached previews are static state shared by the process, so the fixture resets them before
 * and after each test.
 */
#include "app/helpers/project_library/bundled_demo_projects.h"

#include "app/helpers/project_library_errors.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "embedding/installed_program.h"
#include "tests/support/build_paths.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/helpers/project_library/bundle_test_support.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

TEST(BundledDemoProjectsRules, DemoPathsAndPreviewDocuments)
{
    // The folder part is compared with its case, the extension without it: "Song.TRAMELO" counts
    // and "Demo_Projects" does not. The preview file beside a demo is not a demo itself.
    for (const auto& [path, isDemo] : std::vector<std::pair<const char*, bool>> {
             { "assets/demo_projects/Song.TRAMELO", true },
             { "assets/demo_projects/Song.tramelo", true },
             { "assets/Demo_Projects/Song.tramelo", false },
             { "assets/demo_projects/Song.tramelo.preview.json", false },
             { "other/demo_projects/Song.tramelo", false } })
        EXPECT_EQ(BundledDemoProjects::isBundledDemoAssetPath(path), isDemo) << path;

    // Stray elements are passed over: the 7 among the rows and the string among the tracks leave
    // two of each. Row id 2.9 is cut to 2. A missing kind becomes "audio", but a blank one is only
    // trimmed and stays empty.
    const auto preview = BundledDemoProjects::previewFromDocumentText(R"({
        "name": "  Night Drive ", "tempoBpm": 96, "rows": [7, {"rowId": 2.9}, {"kind": "   ", "color": 4278190335}],
        "tracks": [{"trimStartMs": 1000, "trimEndMs": 1100, "offset": -5, "waveformPeaks": [1.4, "x", -0.2], "label": "a"},
                   {"offset": 3.5, "trimStartMs": 0, "trimEndMs": 2500}, "skipped"]})");
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->name, "Night Drive");
    ASSERT_EQ(preview->rows.size(), 2u);
    EXPECT_EQ(preview->rows[0].rowId, 2);
    EXPECT_EQ(preview->rows[0].kind, "audio");
    EXPECT_EQ(preview->rows[1].kind, "");
    EXPECT_EQ(preview->rows[1].color, 4278190335u);
    ASSERT_EQ(preview->clips.size(), 2u);
    // The trim spans 1100 - 1000 = 100 ms and is raised to the shortest length of 0.15 s. The
    // offset of -5 becomes 0, and the peaks are held between 0 and 1 with the text entry dropped.
    // The second clip needs no correction: 2500 ms gives 2.5 s.
    EXPECT_DOUBLE_EQ(preview->clips[0].lengthSeconds, 0.15);
    EXPECT_DOUBLE_EQ(preview->clips[0].startSeconds, 0.0);
    EXPECT_EQ(preview->clips[0].waveformPeaks, (std::vector<double> { 1.0, 0.0 }));
    EXPECT_DOUBLE_EQ(preview->clips[1].startSeconds, 3.5);
    EXPECT_DOUBLE_EQ(preview->clips[1].lengthSeconds, 2.5);

    // A known field of the wrong type rejects the whole preview, unlike a stray list element,
    // which is merely skipped.
    for (const auto* spoilt : { R"({"tempoBpm": "96"})", R"({"rows": [{"name": 3}]})", R"({"tracks": [{"waveformPeaks": 1}]})",
                                R"({"tracks": [{"label": 1}]})", R"([1])", "not json" })
        EXPECT_FALSE(BundledDemoProjects::previewFromDocumentText(spoilt).has_value()) << spoilt;
    const auto untrimmed = BundledDemoProjects::previewFromDocumentText(R"({"tracks": [{}]})");
    ASSERT_TRUE(untrimmed.has_value());
    EXPECT_DOUBLE_EQ(untrimmed->clips[0].lengthSeconds, 0.15);
}

// Out-of-range numbers saturate as the project reader's do; a cast from a
// double beyond the integer range would give any value, here the lowest.
TEST(BundledDemoProjectsRules, HugePreviewNumbersSaturateAndLargeIdsStayExact)
{
    const auto preview = BundledDemoProjects::previewFromDocumentText(R"({
        "rows": [{"rowId": 1e300, "iconId": -1e300, "color": 1e300}, {"rowId": 9007199254740993}],
        "tracks": [{"rowId": 9007199254740993, "rowIndex": 1e19}]})");
    ASSERT_TRUE(preview.has_value());
    ASSERT_EQ(preview->rows.size(), 2u);
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(preview->rows[0].rowId, top);
    EXPECT_EQ(preview->rows[0].iconId, std::numeric_limits<std::int64_t>::min());
    // The colour saturates as a 64-bit integer first and is then narrowed. The low 32 bits of that
    // maximum are all set, so the result is 4294967295.
    EXPECT_EQ(preview->rows[0].color, static_cast<std::uint32_t>(top));
    // 2^53 + 1 is the first whole number a double cannot hold. Read through a double it would
    // become 9007199254740992, and ids that differ by one could fall together.
    EXPECT_EQ(preview->rows[1].rowId, 9007199254740993);
    ASSERT_EQ(preview->clips.size(), 1u);
    EXPECT_EQ(preview->clips[0].rowId, preview->rows[1].rowId);
    EXPECT_EQ(preview->clips[0].rowIndex, top);
}

// The shipped assets sit beside the program, not beside the shared JUCE
// library the program links (which JUCE reports as its executable).
TEST(BundledDemoProjectsRules, WithoutASetRootTheAssetsAreLookedForBesideTheProgram)
{
    // An earlier test may have set a root, which would hide the fallback. The expected folder is
    // read from /proc, so this check needs Linux.
    BundledDemoProjects::resetForTesting();
    EXPECT_EQ(BundledDemoProjects::assetRoot(), fs::read_symlink("/proc/self/exe").parent_path());
}

class BundledDemoProjectsTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the asset folder and the temporary folder below are
        // both placed under home.
        ProjectLibraryTest::SetUp();
        BundledDemoProjects::resetForTesting();
        assets = home / "app";
        BundledDemoProjects::setAssetRoot(assets);
        // The system's temporary folder must stay untouched.
        systemTemp = home / "system-tmp";
        fs::create_directories(systemTemp);
        // Code that asks the system for its temporary folder is sent here, so any file it leaves
        // makes the emptiness checks of the import tests fail.
        environment.set("TMPDIR", systemTemp.string());
        // Imports take their owner from this account: the generated demos are later expected to
        // carry "user-1" as libraryAccountId.
        signIn("user-1");
    }

    void TearDown() override
    {
        // Resets while the base fixture is still up, so the shared state no longer names a folder
        // under home once that is torn down.
        BundledDemoProjects::resetForTesting();
        ProjectLibraryTest::TearDown();
    }

    // Builds the archive in memory and writes it below the asset root. With withProjectJson false
    // the text is ignored and the archive is valid but has no project document, which gives a demo
    // that can be neither previewed from its bundle nor imported.
    void addDemo(const std::string& assetPath, const std::string& projectJson, bool withProjectJson = true)
    {
        zip::ZipWriter writer;
        if (withProjectJson)
            writer.addFile("project.json", projectJson);
        writer.addFile("meta.json", "{}");
        writer.addFile("audio/a.flac", makeFlacTone(home));
        writeBytes(assets / assetPath, writer.finish());
    }

    // The assertions are fatal only to this helper: after a failure it returns and the calling
    // test goes on.
    void generateDemos(const fs::path& destination)
    {
        const auto run = runChildProgram(demoGeneratorPath(), { destination.string() }, 120000, false);
        ASSERT_TRUE(run.finishedInTime);
        ASSERT_EQ(run.exitCode, 0);
    }

    fs::path assets;
    fs::path systemTemp;
    ScopedEnvironment environment;
};

TEST_F(BundledDemoProjectsTest, DiscoveryListsManifestDemosAndPreviewsFallBackToTheBundle)
{
    EXPECT_TRUE(awaitTask(BundledDemoProjects::listBundledDemoProjectAssets()).empty()) << "no manifest, no demos";

    // The manifest alone decides what is listed, as no archive exists yet. The icon and the
    // differently cased folder are left out, the result is ordered by path, and only the last
    // extension is cut from the title, giving "a.v2".
    writeText(assets / "assets/AssetManifest.json",
              R"({"assets/demo_projects/b.tramelo": [], "assets/demo_projects/a.v2.tramelo": [], "assets/icons/x.png": [], "assets/Demo_Projects/c.tramelo": []})");
    const auto listed = awaitTask(BundledDemoProjects::listBundledDemoProjectAssets());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].assetPath, "assets/demo_projects/a.v2.tramelo");
    EXPECT_EQ(listed[0].title, "a.v2");
    EXPECT_EQ(listed[1].title, "b");

    addDemo("assets/demo_projects/a.v2.tramelo", R"({"name":"From bundle"})");
    // This archive has no project document, so the name can only come from the preview file. The
    // other demo has no preview file and must be opened instead.
    addDemo("assets/demo_projects/b.tramelo", "", false);
    writeText(assets / "assets/demo_projects/b.tramelo.preview.json", R"({"name":"From preview"})");
    EXPECT_EQ(awaitTask(BundledDemoProjects::readBundledDemoProjectPreview("assets/demo_projects/a.v2.tramelo"))->name, "From bundle");
    EXPECT_EQ(awaitTask(BundledDemoProjects::readBundledDemoProjectPreview("assets/demo_projects/b.tramelo"))->name, "From preview");

    // Without preview file and without "project.json": no preview, and it stays cached.
    addDemo("assets/demo_projects/c.tramelo", "", false);
    EXPECT_FALSE(awaitTask(BundledDemoProjects::readBundledDemoProjectPreview("assets/demo_projects/c.tramelo")).has_value());
    writeText(assets / "assets/demo_projects/c.tramelo.preview.json", R"({"name":"Late"})");
    EXPECT_FALSE(awaitTask(BundledDemoProjects::readBundledDemoProjectPreview("assets/demo_projects/c.tramelo")).has_value());
}

TEST_F(BundledDemoProjectsTest, ImportingTwiceGivesTwoMarkedProjectsAndNothingInTheSystemTemp)
{
    const std::string path = "assets/demo_projects/Groove.tramelo";
    addDemo(path, R"({"name":"Groove","tracks":[{"fileName":"a.flac"}]})");
    const auto first = awaitTask(BundledDemoProjects::importBundledDemoProjectAsset(path));
    const auto second = awaitTask(BundledDemoProjects::importBundledDemoProjectAsset(path));
    EXPECT_EQ(first.filename(), "Groove");
    EXPECT_EQ(second.filename(), "Groove #1");
    for (const auto& folder : { first, second })
    {
        const auto document = readJson(folder / "project.json");
        EXPECT_EQ(document["bundledDemoAssetPath"], path);
        // The document must follow the conversion: a track still naming a.flac would point at a
        // file the project does not use. The tone is made at 44.1 kHz, so 48000 in the header
        // shows it was resampled and not just repacked.
        EXPECT_EQ(document["tracks"][0]["fileName"], "a.wav");
        EXPECT_EQ(wavSampleRate(folder / "audio" / "a.wav"), 48000u);
    }
    EXPECT_TRUE(fs::is_empty(systemTemp));

    addDemo("assets/demo_projects/Broken.tramelo", "", false);
    EXPECT_ANY_THROW(awaitTask(BundledDemoProjects::importBundledDemoProjectAsset("assets/demo_projects/Broken.tramelo")));
    EXPECT_FALSE(fs::exists(first.parent_path() / "Broken"));
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too. It has
    // to name the refused path.
    try
    {
        awaitTask(BundledDemoProjects::importBundledDemoProjectAsset("assets/other/x.tramelo"));
        ADD_FAILURE() << "a path outside the demos was imported";
    }
    catch (const ProjectFormatError& error)
    {
        EXPECT_STREQ(error.what(), "Unsupported bundled demo asset path: assets/other/x.tramelo");
    }
    // Looks through the cache folder after two successful and two failed imports, since both ways
    // out have to clear their scratch files.
    std::size_t leftovers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".cache"))
        leftovers += entry.path().filename().string().starts_with("tramelo_") ? 1 : 0;
    EXPECT_EQ(leftovers, 0u);
    EXPECT_TRUE(fs::is_empty(systemTemp));
}

// The marker is what takes an imported demo off the offered list: a project
// left without it after a failure the user is told of would stay listed as an
// ordinary one while the demo is still offered, and the retry would make a
// second copy. The failed import leaves nothing, and the retry makes one.
TEST_F(BundledDemoProjectsTest, AMarkerThatCannotBeStampedLeavesNoImportedProjectBehind)
{
    const std::string path = "assets/demo_projects/Groove.tramelo";
    addDemo(path, R"({"name":"Groove","tracks":[{"fileName":"a.flac"}]})");
    // The committed document is the one whose track names the converted file.
    const auto committed = [](const fs::path& document) {
        return fs::exists(document) && readText(document).find("a.wav") != std::string::npos;
    };
    // Both hooks hold back until the committed document exists, so the copying and converting
    // before it go through and the failure hits the stamping. The write goes to a sibling whose
    // name starts with "project.json.", which is why the second hook inspects the project.json
    // next to it.
    const std::pair<const char*, std::function<void(const std::string&, const fs::path&)>> cases[] = {
        { "the document's read fails", [&](const std::string& operation, const fs::path& file) {
             if (operation == "readRegularFile" && file.filename() == "project.json" && committed(file))
                 throw FileSystemError("Could not read", file, EIO, true);
         } },
        { "the document's write fails", [&](const std::string& operation, const fs::path& file) {
             if (operation == "writeFile" && file.filename().string().starts_with("project.json.")
                 && committed(file.parent_path() / "project.json"))
                 throw FileSystemError("Could not write the file", file, ENOSPC);
         } },
    };
    for (const auto& [label, fail] : cases)
    {
        SCOPED_TRACE(label);
        fileSystem.before = fail;
        EXPECT_ANY_THROW(awaitTask(BundledDemoProjects::importBundledDemoProjectAsset(path)));
        fileSystem.before = nullptr;
        EXPECT_TRUE(awaitTask(ProjectManager::listProjects()).empty()) << "no unmarked copy stays in the library";

        const auto retried = awaitTask(BundledDemoProjects::importBundledDemoProjectAsset(path));
        EXPECT_EQ(retried.filename(), "Groove");
        EXPECT_EQ(readJson(retried / "project.json")["bundledDemoAssetPath"], path);
        EXPECT_EQ(awaitTask(ProjectManager::listProjects()).size(), 1u);
        // Removes the good copy so that the next case starts with an empty library, where the
        // count is again 1 and the name "Groove" is free.
        awaitTask(ProjectManager::deleteProject(retried));
    }
    EXPECT_TRUE(fs::is_empty(systemTemp));
}

TEST_F(BundledDemoProjectsTest, DismissalsOnlyGrowAndIgnoreOtherPaths)
{
    const auto file = BundledDemoProjects::bundledDemoDismissedStateFile();
    // Neither an empty list nor a path outside the demos adds anything, so the state file is not
    // even created.
    awaitTask(BundledDemoProjects::dismissBundledDemoAssets({}));
    awaitTask(BundledDemoProjects::dismissBundledDemoAssets({ "assets/icons/a.png" }));
    EXPECT_FALSE(fs::exists(file));

    // Started together: neither addition is lost.
    auto a = BundledDemoProjects::dismissBundledDemoAssets({ " assets/demo_projects/b.tramelo " });
    auto b = BundledDemoProjects::dismissBundledDemoAssets({ "assets/demo_projects/a.tramelo" });
    awaitTask(a);
    awaitTask(b);
    EXPECT_EQ(awaitTask(BundledDemoProjects::listDismissedBundledDemoAssetPaths()),
              (std::set<std::string> { "assets/demo_projects/a.tramelo", "assets/demo_projects/b.tramelo" }));
    // The paths are stored sorted, not in the order they were dismissed.
    EXPECT_EQ(readJson(file)["dismissedAssets"], Json::array({ "assets/demo_projects/a.tramelo", "assets/demo_projects/b.tramelo" }));
    EXPECT_EQ(readJson(file)["updatedAt"].get<std::string>().size(), 23u);

    // A damaged state file counts as no dismissals instead of an error. The next dismissal starts
    // afresh, so only c remains and the two earlier paths are gone.
    writeText(file, "{broken");
    EXPECT_TRUE(awaitTask(BundledDemoProjects::listDismissedBundledDemoAssetPaths()).empty());
    awaitTask(BundledDemoProjects::dismissBundledDemoAssets({ "assets/demo_projects/c.tramelo" }));
    EXPECT_EQ(readJson(file)["dismissedAssets"], Json::array({ "assets/demo_projects/c.tramelo" }));
}

TEST_F(BundledDemoProjectsTest, GeneratedDemosAreTheSameBytesEveryRunAndLeaveNoScratch)
{
    generateDemos(home / "first");
    generateDemos(home / "second");
    const auto first = filesUnder(home / "first");
    // Two empty folders would also compare equal, so this first makes sure the generator wrote
    // something.
    ASSERT_TRUE(first.contains("assets/AssetManifest.json"));
    EXPECT_EQ(first, filesUnder(home / "second"));
    // Anything beside "assets" at the top would be scratch the generator left behind.
    for (const auto& entry : fs::directory_iterator(home / "first"))
        EXPECT_EQ(entry.path().filename(), "assets");
}

TEST_F(BundledDemoProjectsTest, EveryGeneratedDemoHasAPreviewAndImportsIntoAProjectWhoseAudioDecodes)
{
    // The fixture already uses this folder as the asset root, so discovery finds the generated
    // manifest without further setup.
    generateDemos(assets);
    const auto demos = awaitTask(BundledDemoProjects::listBundledDemoProjectAssets());
    ASSERT_GE(demos.size(), 2u);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& demo : demos)
    {
        SCOPED_TRACE(demo.assetPath);
        const auto preview = awaitTask(BundledDemoProjects::readBundledDemoProjectPreview(demo.assetPath));
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->name, demo.title);
        ASSERT_FALSE(preview->clips.empty());
        for (const auto& clip : preview->clips)
        {
            // Clips without a usable trim are shown as 0.15 s long, so more than a second means
            // that real trim values reached the preview.
            EXPECT_GT(clip.lengthSeconds, 1.0);
            EXPECT_FALSE(clip.waveformPeaks.empty());
        }

        const auto folder = awaitTask(BundledDemoProjects::importBundledDemoProjectAsset(demo.assetPath));
        const auto document = readJson(folder / "project.json");
        EXPECT_EQ(document["bundledDemoAssetPath"], demo.assetPath);
        EXPECT_EQ(document["libraryAccountId"], "user-1");

        ProjectReadContext context([](const fs::path& file) { return fs::is_regular_file(file); });
        // The reader needs the project's folder before it runs, because the document names its
        // audio by file name only.
        context.projectFolder = folder;
        const auto loaded = readProjectDocument(document, context);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        // The loaded clips must match both the document's tracks and the preview. A clip dropped
        // on the way would otherwise go unnoticed, since the loop below sees only those that were
        // loaded.
        EXPECT_EQ(loaded.value().project.clips.size(), document["tracks"].size());
        EXPECT_EQ(loaded.value().project.clips.size(), preview->clips.size());

        for (const auto& clip : loaded.value().project.clips)
        {
            // JUCE hands the new reader to the caller, so it is held in a unique_ptr. A null
            // reader means that no registered format recognises the file.
            std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(clip->file.string())));
            ASSERT_NE(reader, nullptr) << clip->file;
            EXPECT_EQ(reader->sampleRate, 48000.0);
            // At 48000 samples a second this asks for more than one second of audio.
            EXPECT_GT(reader->lengthInSamples, 48000);
            juce::AudioBuffer<float> samples(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
            ASSERT_TRUE(reader->read(&samples, 0, samples.getNumSamples(), 0, true, true));
            // A file can decode without error and still hold nothing but zeros. The loudest sample
            // must exceed 0.05 of full scale, about -26 dB.
            EXPECT_GT(samples.getMagnitude(0, samples.getNumSamples()), 0.05f) << "a demo clip is silent";
        }
    }
    EXPECT_TRUE(fs::is_empty(systemTemp));
}

} // namespace
} // namespace tramelo::testing
