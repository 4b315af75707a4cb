#include "app/screens/projects/projects_screen_state.h"

#include "app/core/zip_archive.h"
#include "app/helpers/app_links/open_tramelo_service.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "embedding/messenger_link.h"
#include "embedding/method_result_functions.h"
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/app/helpers/project_library/bundle_test_support.h"
#include "tests/app/screens/projects/projects_screen_test_support.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

class ProjectsImportTest : public ProjectsScreenTest
{
protected:
    void SetUp() override
    {
        ProjectsScreenTest::SetUp();
        signIn("alice");
        incoming = home / "incoming";
        fs::create_directories(incoming);
    }

    ProjectsScreenState& openWithPicker()
    {
        auto s = services(false);
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        EXPECT_TRUE(settle());
        return *screen;
    }

    fs::path bundleNamed(const std::string& name)
    {
        zip::ZipWriter writer;
        writer.addFile("project.json", R"({"name":"Bundled Song","tracks":[]})");
        const auto file = incoming / name;
        writeBytes(file, writer.finish());
        return file;
    }

    std::vector<ProjectMeta> library()
    {
        return awaitTask(ProjectManager::listProjects());
    }

    fs::path incoming;
};

TEST_F(ProjectsImportTest, AnAudioFileBecomesAProjectNamedAfterItWithOneRowAndOneClip)
{
    struct Case
    {
        const char* fileName;
        const char* projectName;
        const char* audioName;
    };
    const Case cases[] = {
        { "Take#1 (final).mp3", "Take#1 (final)", "Take_1 _final_.mp3" },
        { " .wav", "Imported Recording", "recording.wav" },
        { "Take 1.WAV", "Take 1", "Take 1.wav" },
        { "Café mix.flac", "Café mix", "Caf_ mix.flac" },
    };
    auto& state = openWithPicker();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        const auto source = incoming / c.fileName;
        writeBytes(source, std::string("RIFF audio bytes of ") + c.fileName);
        pushed.clear();

        awaitTask(state.importProjectFromIncomingFile(source));
        ASSERT_EQ(pushed.size(), 1u) << (snacks.empty() ? "" : snacks.back().message);
        const auto folder = pushed.front().folder;
        const auto document = readJson(folder / "project.json");
        EXPECT_EQ(document.value("name", ""), c.projectName);
        const auto audio = ProjectManager::audioDir(folder) / c.audioName;
        EXPECT_EQ(readText(audio), readText(source));
        EXPECT_TRUE(fs::exists(source)) << "the source stays where it is";

        EXPECT_EQ(document["version"], 6);
        ASSERT_EQ(document["rows"].size(), 1u);
        EXPECT_EQ(document["rows"][0]["rowId"], -1);
        EXPECT_EQ(document["rows"][0]["name"], "Track 1");
        EXPECT_EQ(document["rows"][0]["kind"], "audio");
        ASSERT_EQ(document["tracks"].size(), 1u);
        const auto& clip = document["tracks"][0];
        EXPECT_EQ(clip["fileName"], c.audioName);
        EXPECT_EQ(clip["label"], fs::path(c.audioName).stem().string());
        EXPECT_EQ(clip["clipType"], "audio");
        EXPECT_EQ(clip["offset"], 0.0);
        EXPECT_EQ(clip["gain"], 2.0);
        EXPECT_EQ(clip["normalizeGain"], 1.0);
        EXPECT_EQ(clip["preNormalizeGain"], 2.0);
        EXPECT_EQ(clip["tempoWarpMode"], "complex");
        EXPECT_EQ(clip["rowIndex"], 0);
        EXPECT_EQ(clip["rowId"], -1);
        ASSERT_EQ(clip["automation"].size(), 2u);
        EXPECT_EQ(clip["automation"][0]["x"], 0.0);
        EXPECT_EQ(clip["automation"][1]["x"], 1.0);
        EXPECT_EQ(clip["automation"][1]["volume"], 1.0);
        EXPECT_EQ(std::distance(fs::directory_iterator(audio.parent_path()), fs::directory_iterator()), 1)
            << "the temporary copy was renamed";
    }
    EXPECT_EQ(openDialogs(), 0);
    EXPECT_TRUE(snacks.empty());
}

// The new project's document says version 6, whose gains are read on the
// current scale: the master the first document wrote at the old unity must
// come with it, or the recording opens 30 dB down.
TEST_F(ProjectsImportTest, AnAudioFileOpensAsAProjectWithItsMasterAndClipAt0dB)
{
    auto& state = openWithPicker();
    const auto source = incoming / "Take.wav";
    writeBytes(source, "RIFF audio bytes");

    awaitTask(state.importProjectFromIncomingFile(source));
    ASSERT_EQ(pushed.size(), 1u) << (snacks.empty() ? "" : snacks.back().message);
    const auto folder = pushed.front().folder;
    const auto document = readJson(folder / "project.json");

    ProjectReadContext context([](const fs::path&) { return true; });
    context.projectFolder = folder;
    const auto read = readProjectDocument(document, context);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_DOUBLE_EQ(read.value().project.masterGain, 2.0);
    EXPECT_DOUBLE_EQ(read.value().project.masterPan, 0.5);
    ASSERT_EQ(read.value().project.clips.size(), 1u);
    EXPECT_DOUBLE_EQ(read.value().project.clips[0]->gain, 2.0);
}

TEST_F(ProjectsImportTest, NamesAndExtensionsOfIncomingFiles)
{
    const std::pair<const char*, const char*> names[] = {
        { "Take#1 (final).mp3", "Take_1 _final_.mp3" },
        { " .wav", "recording.wav" },
        { "a..b.WAVE", "a..b.wave" },
        { "x/y?.ogg", "x_y_.ogg" },
        { "noextension", "noextension" },
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(ProjectsScreenState::safeIncomingAudioFileName(in), out) << in;

    const std::pair<const char*, bool> audio[] = {
        { "/a/b.wav", true }, { "/a/b.AIF", true }, { "/a/.wav", false }, { "/a/b.tramelo", false }, { "/a/b", false }, { "/a/b.mp4", false },
    };
    for (const auto& [path, isAudio] : audio)
        EXPECT_EQ(ProjectsScreenState::isIncomingAudioFile(path), isAudio) << path;
}

TEST_F(ProjectsImportTest, OnlyTrameloBundlesImportInAnyCase)
{
    auto& state = openWithPicker();
    awaitTask(state.importProjectFromFile(bundleNamed("Song.TRAMELO")));
    ASSERT_EQ(pushed.size(), 1u) << (snacks.empty() ? "" : snacks.back().message);
    EXPECT_EQ(readJson(pushed.front().folder / "project.json").value("name", ""), "Bundled Song");
    EXPECT_EQ(library().size(), 1u);

    for (const auto* name : { "Song.zip", ".wav" })
    {
        SCOPED_TRACE(name);
        snacks.clear();
        writeBytes(incoming / name, "PK");
        awaitTask(state.importProjectFromIncomingFile(incoming / name));
        ASSERT_EQ(snacks.size(), 1u);
        EXPECT_EQ(snacks.front().message, "Please select a .tramelo project file");
        EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::warning);
    }
    EXPECT_EQ(pushed.size(), 1u);
    EXPECT_EQ(library().size(), 1u);
}

// A failed import closes its dialog and says why in the user's language:
// the reason is a text of the tables, never the archive reader's or the
// JSON parser's own words.
TEST_F(ProjectsImportTest, AFailedImportClosesItsDialogAndSaysWhyInTheUsersLanguage)
{
    const auto zipOf = [](std::initializer_list<std::pair<const char*, const char*>> files) {
        zip::ZipWriter writer;
        for (const auto& [name, content] : files)
            writer.addFile(name, content);
        return writer.finish();
    };
    std::string damaged = zipOf({ { "project.json", R"({"name":"Bundled Song","tracks":[]})" } });
    damaged[46] = static_cast<char>(damaged[46] ^ 0x5A);
    const struct
    {
        const char* label;
        std::string bytes;
        const char* reason;
        int writeError = 0; // every write of the import fails with it
    } cases[] = {
        { "not a ZIP archive", "not a zip archive", "The project file is damaged." },
        { "a truncated archive", damaged.substr(0, damaged.size() / 2), "The project file is damaged." },
        { "an entry that fails its checksum", damaged, "The project file is damaged." },
        { "a project.json that is no JSON", zipOf({ { "project.json", "{\"name\": \"Bad" } }), "Bundle project.json is invalid" },
        { "an entry outside the bundle", zipOf({ { "project.json", "{}" }, { "../evil.txt", "x" } }), "Bundle contains an invalid path" },
        // The system's wording of a write error is English: the reason stands in its place.
        { "a full disk", zipOf({ { "project.json", R"({"name":"Bundled Song","tracks":[]})" } }),
          "There is not enough space on the disk.", ENOSPC },
    };
    for (const auto& c : cases)
    {
        auto s = services(false);
        s.translate = [](std::string_view text) { return "<" + std::string(text) + ">"; };
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        ASSERT_TRUE(settle());
        snacks.clear();
        writeBytes(incoming / "Broken.tramelo", c.bytes);
        fileSystem.before = [&c](const std::string& operation, const fs::path& path) {
            if (c.writeError != 0 && operation == "writeFile")
                throw FileSystemError("Could not write the file", path, c.writeError);
        };
        awaitTask(screen->importProjectFromFile(incoming / "Broken.tramelo"));
        fileSystem.before = nullptr;
        EXPECT_TRUE(pushed.empty()) << c.label;
        EXPECT_EQ(openDialogs(), 0) << c.label;
        if (snacks.size() != 1u)
        {
            ADD_FAILURE() << c.label << ": " << snacks.size() << " notices";
            continue;
        }
        EXPECT_EQ(snacks.front().message, std::string("<Import failed>: <") + c.reason + ">") << c.label;
        EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::error) << c.label;
    }
    EXPECT_TRUE(library().empty());
}

// The copy of a recording the disk cannot hold says why in the user's words,
// not the system's English ones with the file's name.
TEST_F(ProjectsImportTest, ARecordingTheDiskCannotHoldFailsSayingWhyInTheUsersLanguage)
{
    auto s = services(false);
    s.translate = [](std::string_view text) { return "<" + std::string(text) + ">"; };
    screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
    ASSERT_TRUE(settle());
    writeBytes(incoming / "Long take.wav", std::string(200000, 'r'));

    {
        ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.isApplied());
        awaitTask(screen->importProjectFromIncomingFile(incoming / "Long take.wav"));
    }

    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(openDialogs(), 0);
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks.front().message, "<Import failed>: <The file is too large for this disk.>");
    EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::error);
    for (const auto& project : library())
        EXPECT_TRUE(fs::is_empty(ProjectManager::audioDir(project.directory))) << "no half copy stays";
}

// A picked file the import may not read is unavailable in the user's words,
// with the system's English wording only in the debug log, never the reason
// for a folder it may not write to; a copy it may not write still gives that
// reason, even when its wording names the picked file. Tests run as root, so
// the denials are injected where the real calls would give them.
TEST_F(ProjectsImportTest, APickedFileThatCannotBeReadIsUnavailableInTheUsersLanguageNotAWriteReason)
{
    const auto audio = incoming / "Locked take.wav";
    writeBytes(audio, "RIFF audio bytes");
    const auto bundle = bundleNamed("Locked.tramelo");
    const FileSystemError audioOpen("Could not open: Permission denied", audio, EACCES, true);
    const FileSystemError copyWrite("Could not copy to " + (incoming / "x.importing").string() + ": Permission denied", audio, EACCES);
    const FileSystemError copyBroken("Could not copy to " + (incoming / "x.importing").string() + ": Input/output error", audio, EIO);
    const FileSystemError bundleInspect("Could not inspect: Permission denied", bundle, EACCES);
    const FileSystemError bundleOpen("Could not open: Permission denied", bundle, EACCES, true);
    const std::system_error folderNamingBundle(EACCES, std::generic_category(), "Could not make a folder for " + bundle.string());
    const struct
    {
        const char* label;
        fs::path picked;
        const char* operation;
        std::function<void()> fail;
        std::string reason;
        bool onAnyPath = false; // else on the picked file only
    } cases[] = {
        { "a recording it may not open", audio, "copyFile", [&] { throw audioOpen; }, "File is unavailable." },
        { "a recording whose copy it may not write", audio, "copyFile", [&] { throw copyWrite; },
          "You don't have permission to write to this folder." },
        { "a copy the disk fails with an error nobody can act on", audio, "copyFile", [&] { throw copyBroken; },
          "The file could not be read or written." },
        { "a bundle it may not look at", bundle, "exists", [&] { throw bundleInspect; }, "File is unavailable." },
        { "a bundle it may not open", bundle, "exists", [&] { throw bundleOpen; }, "File is unavailable." },
        { "a project folder it may not make, in words that name the bundle", bundle, "createDirectory", [&] { throw folderNamingBundle; },
          "You don't have permission to write to this folder.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto s = services(false);
        s.translate = [](std::string_view text) { return "<" + std::string(text) + ">"; };
        std::vector<std::string> logged;
        s.debugLog = [&logged](const std::string& line) { logged.push_back(line); };
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        ASSERT_TRUE(settle());
        snacks.clear();
        std::string systemWords;
        fileSystem.before = [&c, &systemWords](const std::string& operation, const fs::path& path) {
            if (operation != c.operation || ! (c.onAnyPath || path == c.picked))
                return;
            try
            {
                c.fail();
            }
            catch (const std::exception& error)
            {
                systemWords = error.what();
                throw;
            }
        };
        awaitTask(screen->importProjectFromIncomingFile(c.picked));
        fileSystem.before = nullptr;
        EXPECT_TRUE(pushed.empty());
        EXPECT_EQ(openDialogs(), 0);
        ASSERT_EQ(snacks.size(), 1u);
        EXPECT_EQ(snacks.front().message, "<Import failed>: <" + c.reason + ">");
        EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::error);
        ASSERT_FALSE(systemWords.empty());
        EXPECT_EQ(std::count(logged.begin(), logged.end(), "Import failed: " + systemWords), 1) << "the detail is kept for the log";
        screen.reset();
    }
}

// A shipped demo the import cannot read (an installation missing it, a file
// it may not open) is unavailable in the user's words too; one it can read
// opens on its new project.
TEST_F(ProjectsImportTest, ADemoWhoseShippedFileCannotBeReadIsUnavailableInTheUsersLanguage)
{
    const auto assets = home / "app";
    BundledDemoProjects::setAssetRoot(assets);
    const BundledDemoProjectAsset demo { "assets/demo_projects/Groove.tramelo", "Groove" };
    const auto shipped = assets / demo.assetPath;
    const struct
    {
        const char* label;
        bool installed;
        bool readable;
        const char* message; // none: the demo opens
    } cases[] = {
        { "not installed", false, true, "<Import failed>: <File is unavailable.>" },
        { "not readable", true, false, "<Import failed>: <File is unavailable.>" },
        { "readable", true, true, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        fs::remove(shipped);
        if (c.installed)
        {
            zip::ZipWriter writer;
            writer.addFile("project.json", R"({"name":"Groove","tracks":[]})");
            writeBytes(shipped, writer.finish());
        }
        auto s = services(false);
        s.translate = [](std::string_view text) { return "<" + std::string(text) + ">"; };
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        ASSERT_TRUE(settle());
        snacks.clear();
        pushed.clear();
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            if (! c.readable && operation == "readRegularFile" && path == shipped)
                throw FileSystemError("Could not open: Permission denied", path, EACCES, true);
        };
        awaitTask(screen->importBundledDemoAndOpen(demo));
        fileSystem.before = nullptr;
        EXPECT_EQ(openDialogs(), 0);
        if (c.message == nullptr)
        {
            EXPECT_TRUE(snacks.empty());
            ASSERT_EQ(pushed.size(), 1u);
            EXPECT_EQ(readJson(pushed.front().folder / "project.json")["bundledDemoAssetPath"], demo.assetPath);
            continue;
        }
        EXPECT_TRUE(pushed.empty());
        ASSERT_EQ(snacks.size(), 1u);
        EXPECT_EQ(snacks.front().message, c.message);
        EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::error);
        EXPECT_TRUE(library().empty());
    }
    screen.reset();
    BundledDemoProjects::resetForTesting();
}

TEST_F(ProjectsImportTest, AFifoNamedLikeAudioIsRefusedWithoutBeingRead)
{
    auto& state = openWithPicker();
    const auto fifo = incoming / "x.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    awaitTask(state.importProjectFromIncomingFile(fifo));
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(library().empty()) << "no project is created";
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks.front().message, "File is unavailable.");

    snacks.clear();
    awaitTask(state.importProjectFromIncomingFile(incoming / "missing.wav"));
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks.front().message, "File is unavailable.");
}

// A file that goes between its check and its copy (the location dialog was
// up meanwhile) is unavailable in the user's words, as one gone before the
// check is, not in the system's English naming its path. The project made for
// it stays as its making left it, with no clip of a missing file.
TEST_F(ProjectsImportTest, AnAudioFileGoneBeforeItsCopyIsUnavailableInTheUsersLanguage)
{
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        { "deleted", [](const fs::path& source) { fs::remove(source); } },
        { "a folder in its place", [](const fs::path& source) {
             fs::remove(source);
             fs::create_directory(source);
         } },
    };
    for (const auto& [label, takeAway] : cases)
    {
        SCOPED_TRACE(label);
        auto s = services(false);
        s.translate = [](std::string_view text) { return "<" + std::string(text) + ">"; };
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        ASSERT_TRUE(settle());
        snacks.clear();
        const auto source = incoming / (std::string(label) + ".wav");
        writeBytes(source, "RIFF audio bytes");
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            if (operation == "copyFile" && path == source)
                takeAway(source);
        };
        awaitTask(screen->importProjectFromIncomingFile(source));
        fileSystem.before = nullptr;

        EXPECT_TRUE(pushed.empty());
        EXPECT_EQ(openDialogs(), 0);
        ASSERT_EQ(snacks.size(), 1u);
        EXPECT_EQ(snacks.front().message, "<Import failed>: <File is unavailable.>");
        EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::error);
        for (const auto& project : library())
        {
            EXPECT_TRUE(readJson(project.directory / "project.json")["tracks"].empty());
            EXPECT_TRUE(! fs::exists(ProjectManager::audioDir(project.directory)) || fs::is_empty(ProjectManager::audioDir(project.directory)));
        }
    }
}

TEST_F(ProjectsImportTest, TwoImportsAtOnceEachCloseOnlyTheirOwnDialogAndOpenOneEditorAtATime)
{
    auto& state = openWithPicker();
    holdEditor = true;
    writeBytes(incoming / "One.wav", "one");
    writeBytes(incoming / "Two.wav", "two");
    const auto first = state.importProjectFromIncomingFile(incoming / "One.wav");
    const auto second = state.importProjectFromIncomingFile(incoming / "Two.wav");
    ASSERT_TRUE(runUntil([&] { return dialogs.size() == 2 && openDialogs() == 0; }));
    ASSERT_TRUE(settle());
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(library().size(), 2u);
    editorRoutes.front().complete(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return pushed.size() == 2; }));
    EXPECT_NE(pushed.front().folder, pushed.back().folder);
    editorRoutes.back().complete(std::nullopt);
    awaitTask(first);
    awaitTask(second);
    EXPECT_EQ(library().size(), 2u);
}

TEST_F(ProjectsImportTest, TheImportButtonOpensOnePickerAtATime)
{
    auto& state = openWithPicker();
    const auto first = state.importFromPicker();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    ASSERT_EQ(picker->opened, 1);
    EXPECT_TRUE(state.isPickingFiles());

    const auto second = state.pickFilesSafely();
    ASSERT_TRUE(second.isDone());
    EXPECT_EQ(second.outcome().value(), std::nullopt) << "a second picker is refused";
    EXPECT_EQ(picker->opened, 1);

    picker->pending.front().complete(std::vector { bundleNamed("Picked.tramelo") });
    ASSERT_TRUE(runUntil([&] { return pushed.size() == 1; }));
    EXPECT_FALSE(state.isPickingFiles());

    // A picker still up elsewhere: one more try after a frame, then nothing.
    picker->busyAnswers = 2;
    const auto busy = state.pickFilesSafely();
    for (int frame = 0; frame < 4 && ! busy.isDone(); ++frame)
    {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }
    ASSERT_TRUE(busy.isDone());
    EXPECT_EQ(busy.outcome().value(), std::nullopt);
    EXPECT_EQ(picker->opened, 3);
    EXPECT_FALSE(state.isPickingFiles());
}

// The picker answers, and the screen goes (a sign-out posted meanwhile)
// before the import button's flow resumes with the answer: nothing is imported.
TEST_F(ProjectsImportTest, APickAnsweredAsTheScreenGoesImportsNothing)
{
    auto& state = openWithPicker();
    const auto importing = state.importFromPicker();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    ASSERT_EQ(picker->opened, 1);
    const auto dialogsBefore = dialogs.size();

    picker->pending.front().complete(std::vector { bundleNamed("Picked.tramelo") });
    // Runs after the pick has taken the answer, before the flow that asked for it resumes.
    async::Scheduler::current().post([this] { screen.reset(); });
    ASSERT_TRUE(runUntil([&] { return importing.isDone(); }));
    EXPECT_EQ(dialogs.size(), dialogsBefore) << "an import started";
    EXPECT_TRUE(snacks.empty());
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(library().empty());
}

TEST_F(ProjectsImportTest, IncomingPathsAreImportedAfterTheFirstFrame)
{
    embedding::MessengerLink link;
    embedding::MethodChannel runner { link.platform(), OpenTrameloService::channelName };
    const auto initial = bundleNamed("Initial.tramelo");
    runner.setMethodCallHandler([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        if (call.method() == "getInitialTrameloPath")
            return result->success(embedding::EncodableValue(initial.string()));
        result->notImplemented();
    });
    ProjectInvitationDestinations destinations;
    auto files = std::make_shared<OpenTrameloService>(link.application(), destinations);
    auto initStarted = files->init();
    ASSERT_TRUE(runUntil([&] { return initStarted.isDone(); }));

    auto s = services(false);
    s.openFiles = files.get();
    screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pushed.empty()) << "nothing before the first frame";
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return pushed.size() == 1; }));
    EXPECT_EQ(files->takeInitialPath(), std::nullopt) << "the pending path is taken";

    writeBytes(incoming / "Later.wav", "later");
    files->publishPath((incoming / "Later.wav").string());
    ASSERT_TRUE(settle());
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return pushed.size() == 2; }));
    EXPECT_EQ(readJson(pushed.back().folder / "project.json").value("name", ""), "Later");
    ASSERT_TRUE(runUntil([&] { return openDialogs() == 0; }));
    ASSERT_TRUE(settle());

    // A screen built later (a new sign-in) has nothing left to import.
    auto again = services(false);
    again.openFiles = files.get();
    screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(again));
    ASSERT_TRUE(settle());
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return openDialogs() == 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(pushed.size(), 2u);
    const auto projects = library();
    EXPECT_EQ(std::count_if(projects.begin(), projects.end(), [](const ProjectMeta& p) { return p.name == "Later"; }), 1);
    screen.reset();
}

TEST_F(ProjectsImportTest, ARunnerAnswerLandingAfterTheScreenListensIsImportedOnce)
{
    embedding::MessengerLink link;
    embedding::MethodChannel runner { link.platform(), OpenTrameloService::channelName };
    std::unique_ptr<embedding::MethodResult> heldAnswer;
    runner.setMethodCallHandler([&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
        if (call.method() == "getInitialTrameloPath")
            heldAnswer = std::move(result);
        else
            result->notImplemented();
    });
    ProjectInvitationDestinations destinations;
    auto files = std::make_shared<OpenTrameloService>(link.application(), destinations);
    auto initStarted = files->init();
    ASSERT_TRUE(settle());
    ASSERT_NE(heldAnswer, nullptr);

    auto s = services(false);
    s.openFiles = files.get();
    screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
    ASSERT_TRUE(settle());
    heldAnswer->success(embedding::EncodableValue(bundleNamed("Initial.tramelo").string()));
    ASSERT_TRUE(settle());
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return ! pushed.empty() && openDialogs() == 0; }));
    ASSERT_TRUE(runUntil([&] { return initStarted.isDone(); }));
    EXPECT_EQ(pushed.size(), 1u);
    EXPECT_EQ(library().size(), 1u);
    screen.reset();
}

// The stream hands a path over in a later turn: a path published after the
// first frame came, but before the screen took the pending path, reaches the
// screen both as the pending path and from the stream. It is one file, however
// many turns the screen's first frame and the publication lie apart.
TEST_F(ProjectsImportTest, APathPublishedAsTheFirstFrameLandsIsImportedOnce)
{
    for (const int turnsBeforePublishing : { 1, 2, 3 })
    {
        SCOPED_TRACE(turnsBeforePublishing);
        embedding::MessengerLink link;
        ProjectInvitationDestinations destinations;
        auto files = std::make_shared<OpenTrameloService>(link.application(), destinations);
        auto s = services(false);
        s.openFiles = files.get();
        pushed.clear();
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        ASSERT_TRUE(settle());

        // The frame's turn runs, then the screen's own; the runner's message comes among them.
        const auto before = library().size();
        frames.renderFrame();
        for (int turn = 0; turn < turnsBeforePublishing; ++turn)
            scheduler.runOneTurn();
        files->publishPath(bundleNamed("Opened.tramelo").string());
        ASSERT_TRUE(settle());
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return ! pushed.empty() && openDialogs() == 0; }));
        ASSERT_TRUE(settle());
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return openDialogs() == 0; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(pushed.size(), 1u);
        EXPECT_EQ(library().size(), before + 1);
        screen.reset();
    }
}

// Two editors would drive the one engine, and closing the second would leave
// the first over an engine that no longer holds its project: whichever opener
// pushed the editor on screen, this screen's, the Demos tab's or the shell's
// new project, the file's project opens only once it closed.
TEST_F(ProjectsImportTest, AFileArrivingWhileAnEditorIsOpenIsImportedAndOpensWhenThatEditorCloses)
{
    enum class Opener
    {
        thisScreen,
        demosScreen,
        shellNewProject
    };
    const std::pair<Opener, const char*> openers[] = {
        { Opener::thisScreen, "this screen" },
        { Opener::demosScreen, "the Demos tab's screen" },
        { Opener::shellNewProject, "the shell's new project" },
    };

    embedding::MessengerLink link;
    embedding::MethodChannel runner { link.platform(), OpenTrameloService::channelName };
    runner.setMethodCallHandler([](const embedding::MethodCall&, std::unique_ptr<embedding::MethodResult> result) { result->notImplemented(); });
    ProjectInvitationDestinations destinations;
    auto files = std::make_shared<OpenTrameloService>(link.application(), destinations);
    auto initStarted = files->init();
    ASSERT_TRUE(runUntil([&] { return initStarted.isDone(); }));

    const auto song = awaitTask(ProjectManager::createNewProjectDir("Song"));
    for (const auto& [opener, name] : openers)
    {
        SCOPED_TRACE(name);
        pushed.clear();
        editorRoutes.clear();
        dialogs.clear();
        auto s = services(false);
        s.openFiles = files.get();
        screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
        ProjectsScreenConfig demosOnly;
        demosOnly.demoProjectsOnly = true;
        demosOnly.demoProjectsTabSeparate = false;
        auto demos = std::make_unique<ProjectsScreenState>(demosOnly, services(false));
        ASSERT_TRUE(settle());
        frames.renderFrame();
        ASSERT_TRUE(settle());
        const auto projectsBefore = library().size();

        holdEditor = true;
        async::Task<> opening = async::Task<>::completed();
        async::Completer<bool> shellEditor;
        switch (opener)
        {
            case Opener::thisScreen: opening = screen->openProject(song); break;
            case Opener::demosScreen: opening = demos->openProject(song); break;
            case Opener::shellNewProject:
                // As the shell's create flow records the editor it opens.
                shownEditor.record(shellEditor.task());
                break;
        }
        const auto openedEditors = opener == Opener::shellNewProject ? 0u : 1u;
        ASSERT_TRUE(runUntil([&] { return pushed.size() == openedEditors; }));

        files->publishPath(bundleNamed("Incoming.tramelo").string());
        ASSERT_TRUE(settle());
        frames.renderFrame();
        const auto importDialogClosed = [&] {
            return std::any_of(dialogs.begin(), dialogs.end(), [](const Dialog& d) { return d.message == "Importing…" && ! d.open; });
        };
        ASSERT_TRUE(runUntil(importDialogClosed));
        ASSERT_TRUE(settle());
        EXPECT_EQ(pushed.size(), openedEditors) << "no second editor over the open one";
        EXPECT_EQ(library().size(), projectsBefore + 1) << "the incoming file is imported all the same";

        if (opener == Opener::shellNewProject)
            shellEditor.complete(true);
        else
            editorRoutes.front().complete(std::nullopt);
        ASSERT_TRUE(runUntil([&] { return pushed.size() == openedEditors + 1; }));
        EXPECT_TRUE(readJson(pushed.back().folder / "project.json").value("name", "").starts_with("Bundled Song"));
        EXPECT_TRUE(shownEditor.isShown());
        editorRoutes.back().complete(std::nullopt);
        awaitTask(opening);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(shownEditor.isShown());
        EXPECT_TRUE(snacks.empty());
        demos.reset();
        screen.reset();
        holdEditor = false;
    }
}

} // namespace
} // namespace tramelo::testing
