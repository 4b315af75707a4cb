#include "app/core/platform_paths.h"
#include "app/core/project_presence.h"
#include "app/core/quit_flush.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_undo_history_store.h"
#include "app/helpers/project_version_store.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "app/screens/audio_editor/clip_presence_actions.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/screens/audio_editor/duplicate_rows_action.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/fake_shared_copy.h"
#include "tests/app/screens/audio_editor/random_project.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/debug_capture.h"
#include "tests/support/long_audio_file_names.h"
#include "tests/support/other_process.h"
#include "tests/support/repeated_text.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "embedding/async/completer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using SaveAccess = EditorSaveTestAccess;
using testing::ScriptedUndoAction;
using Strings = std::vector<std::string>;

// The real JSON persistence, counting saves; the next saves can be made to fail.
class CountingPersistence : public AudioProjectPersistence
{
public:
    async::Task<> saveProjectState(AudioProjectSaveMode mode, fs::path projectDir, Json document) override
    {
        ++saves;
        modes.push_back(mode);
        if (failuresLeft > 0)
        {
            --failuresLeft;
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
        }
        if (mode == AudioProjectSaveMode::checkpoint && checkpointHold.has_value())
            return heldSave(checkpointHold->task(), mode, std::move(projectDir), std::move(document));
        return real.saveProjectState(mode, std::move(projectDir), std::move(document));
    }
    async::Task<AudioProjectLoadResult> loadProjectState(fs::path projectDir) override
    {
        return real.loadProjectState(std::move(projectDir));
    }

    // While set, a checkpoint write waits for it before it writes.
    std::optional<async::Completer<>> checkpointHold;
    async::Task<> heldSave(async::Task<> hold, AudioProjectSaveMode mode, fs::path projectDir, Json document)
    {
        co_await hold;
        co_await real.saveProjectState(mode, std::move(projectDir), std::move(document));
    }

    JsonAudioProjectPersistence real;
    int saves = 0;
    int failuresLeft = 0;
    std::vector<AudioProjectSaveMode> modes;
};

// A loaded, ready editor on a project folder with one row; clips are added
// straight into the model, on files the test writes.
class EditorSaveTest : public testing::ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        fs::create_directories(folder());
        editor = makeEditor();
    }

    std::unique_ptr<AudioEditorScreenState2> makeEditor()
    {
        persistence = std::make_shared<CountingPersistence>();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [this] { return clockMicros; };
        services.isSharedEditor = [this] { return sharedEditor; };
        services.captureException = [this](std::exception_ptr error) { crashReports.push_back(async::describeError(error)); };
        services.requireProjectSourceWrite = [this] {
            if (refuseWrites)
                throw ProjectAccessDenied("This project is view only.");
        };
        auto editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        editor->project().projectFolder = folder();
        editor->project().rows.push_back(testing::testRow(10));
        editor->bindProjectPersistence(persistence);
        editor->saveHooks().versionHistoryEnabled = [] { return true; };
        auto& startup = editor->fields().startup;
        startup.loadedOnce = true;
        startup.editorSessionReady = true;
        return editor;
    }

    void passTime(std::chrono::milliseconds duration) { runUntil([] { return false; }, duration); }

    void TearDown() override
    {
        editor.reset();
        ProjectLibraryTest::TearDown();
    }

    fs::path folder() const { return home / "Song"; }
    fs::path audio() const { return folder() / "audio"; }

    fs::path writeFile(const fs::path& file, const std::string& bytes)
    {
        writeText(file, bytes);
        return file;
    }

    void addClip(const fs::path& file, const std::string& id)
    {
        AudioTrack clip;
        clip.clipId = id;
        clip.file = file;
        clip.label = id;
        clip.rowId = 10;
        clip.trimEndRequested = 1s;
        editor->project().clips.push_back(EditorClip(std::move(clip)));
    }

    void edit(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            clockMicros += 1000;
            auto step = std::make_shared<ScriptedUndoAction>("step " + std::to_string(++steps), log);
            step->command = Json { { "type", "testStep" }, { "n", steps } };
            awaitTaskNoTime(editor->undoManager().execute(step));
        }
    }

    // Runs the task with time standing still, so debounces stay pending.
    template <typename T>
    void awaitTaskNoTime(const async::Task<T>& task)
    {
        ASSERT_TRUE(settle());
        ASSERT_TRUE(task.isDone());
        task.outcome().rethrowIfFailed();
    }

    Strings documentFileNames()
    {
        Strings names;
        const auto document = readJson(folder() / "project.json");
        for (const auto& entry : document["tracks"])
            names.push_back(entry["fileName"].get<std::string>());
        return names;
    }

    std::set<std::string> audioFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(audio()))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::int64_t clockMicros = 1700000000000000;
    int steps = 0;
    bool refuseWrites = false;
    bool sharedEditor = false;
    Strings crashReports;
    ScriptedUndoAction::Log log = std::make_shared<Strings>();
    std::shared_ptr<CountingPersistence> persistence = std::make_shared<CountingPersistence>();
    std::unique_ptr<AudioEditorScreenState2> editor;
    testing::DebugCapture debug;
};

TEST_F(EditorSaveTest, EditsAreWrittenOnceASecondAfterTheLastWithTheirUndoHistory)
{
    edit(3);
    scheduler.advance(999ms);
    ASSERT_TRUE(settle());
    EXPECT_EQ(persistence->saves, 0);
    ASSERT_TRUE(runUntil([&] { return persistence->saves == 1 && ! editor->projectAutosaveCoordinator().isWriting(); }, 2s));
    EXPECT_EQ(persistence->modes, std::vector<AudioProjectSaveMode> { AudioProjectSaveMode::autosave });
    passTime(5s);
    EXPECT_EQ(persistence->saves, 1);
    const auto document = readJson(folder() / "project.json");
    EXPECT_EQ(document["undoHistory"]["undo"].size(), 3u);
    EXPECT_EQ(readJson(ProjectUndoHistoryStore::directoryFor(folder()) / "history.json")["undo"].size(), 3u);
}

// A save without a history of its own first empties the history file; when
// that file cannot be written, the project is still saved.
TEST_F(EditorSaveTest, AHistoryFileThatCannotBeWrittenKeepsNoDocumentFromBeingSaved)
{
    writeText(ProjectUndoHistoryStore::directoryFor(folder()), "a file where the history's folder goes");
    auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
    ASSERT_TRUE(runUntil([&] { return saving.isDone(); }));
    EXPECT_TRUE(saving.outcome().succeeded());
    EXPECT_EQ(persistence->saves, 1);
    EXPECT_TRUE(fs::exists(folder() / "project.json"));
    const auto lines = debug.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Project undo history save skipped: "); }));
}

// A full disk refuses the empty history the save writes but still lets the
// old file go: kept, its steps would open beside a document that holds edits
// they never saw, and undo would apply them to it.
TEST_F(EditorSaveTest, AHistoryTheDiskCannotEmptyIsRemovedRatherThanKept)
{
    const auto history = ProjectUndoHistoryStore::directoryFor(folder()) / "history.json";
    writeText(history, R"({"undo":[{"id":"undo_1","description":"Rename","command":{"kind":"renameRow"}}],"redo":[]})");
    fileSystem.before = [folder = history.parent_path()](const std::string& operation, const fs::path& path) {
        if (isWithin(folder, path))
            testing::refuseAsAFullDisk(operation, path);
    };
    auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
    ASSERT_TRUE(runUntil([&] { return saving.isDone(); }));
    fileSystem.before = nullptr;
    EXPECT_TRUE(saving.outcome().succeeded());
    EXPECT_TRUE(fs::exists(folder() / "project.json"));
    EXPECT_FALSE(fs::exists(history));
    EXPECT_TRUE(ProjectUndoHistoryStore::readHistory(folder()).isEmpty());
    const auto lines = debug.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Project undo history save skipped: "); }));
}

TEST_F(EditorSaveTest, AnEditDuringARecordingMarksTheProjectWithoutWriting)
{
    editor->fields().recording.isRecordingAudio = true;
    edit();
    passTime(30s);
    EXPECT_EQ(persistence->saves, 0);
    EXPECT_TRUE(editor->projectAutosaveCoordinator().isDirty());

    editor->fields().recording.isRecordingAudio = false;
    SaveAccess::scheduleProjectAutosave(*editor);
    ASSERT_TRUE(runUntil([&] { return persistence->saves == 1; }, 2s));
}

// Quitting writes what is still held back: an edit inside the debounce,
// during a recording, or while another app holds the audio.
TEST_F(EditorSaveTest, TheProgramsQuitWritesEveryHeldBackEdit)
{
    struct Case
    {
        const char* name;
        std::function<void(AudioEditorScreenState2&, bool)> hold;
    };
    const Case cases[] = {
        { "the debounce", [](AudioEditorScreenState2&, bool) {} },
        { "a recording", [](AudioEditorScreenState2& e, bool on) { e.fields().recording.isRecordingAudio = on; } },
        { "an audio hold", [](AudioEditorScreenState2& e, bool on) {
              e.fields().audioHold.audioHoldReason = on ? AudioHoldReason::otherApp : AudioHoldReason::none;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor = makeEditor();
        c.hold(*editor, true);
        edit();
        const auto saves = persistence->saves;
        EXPECT_EQ(saves, 0);
        const auto quit = QuitFlush::shared().flushAll(std::chrono::seconds(5));
        ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms)) << "the quit waits for no timer";
        EXPECT_TRUE(quit.outcome().value());
        EXPECT_EQ(persistence->saves, 1);
        EXPECT_FALSE(editor->projectAutosaveCoordinator().isDirty());
        c.hold(*editor, false);
    }
}

// An import counts from its first step until its clip has joined, and may
// take longer than the quit waits. The quit writes what the project holds
// already without waiting for it, and again once its clip has joined, when
// that happens within the bound.
TEST_F(EditorSaveTest, TheQuitWritesTheProjectWithoutWaitingForAnImportUnderWay)
{
    const auto savedSteps = [this] { return readJson(folder() / "project.json")["undoHistory"]["undo"].size(); };
    for (const bool endsInTime : { true, false })
    {
        SCOPED_TRACE(endsInTime ? "the import ends within the bound" : "the import outlasts the bound");
        editor = makeEditor();
        edit();
        std::optional<ProjectFolderRenders::ImportHold> importing = editor->objects().projectFolderRenders->holdImport();
        const auto quit = QuitFlush::shared().flushAll(5s);
        ASSERT_TRUE(runUntil([&] { return persistence->saves == 1 && ! editor->projectAutosaveCoordinator().isWriting(); }, 0ms))
            << "the edit is written at once";
        EXPECT_EQ(savedSteps(), 1u);
        EXPECT_FALSE(quit.isDone()) << "the quit still waits for the import";
        if (endsInTime)
        {
            // The import's clip joins with its step.
            edit();
            importing.reset();
            ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms));
            EXPECT_TRUE(quit.outcome().value());
            EXPECT_EQ(persistence->saves, 2);
            EXPECT_EQ(savedSteps(), 2u);
        }
        else
        {
            ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 6s));
            EXPECT_FALSE(quit.outcome().value());
            EXPECT_EQ(persistence->saves, 1);
            importing.reset();
            ASSERT_TRUE(settle());
        }
        EXPECT_FALSE(editor->projectAutosaveCoordinator().isDirty());
    }
}

// A hold that begins while an edit waits for its autosave keeps the edit held
// back: the skipped write does not count as written, so the quit still writes it.
TEST_F(EditorSaveTest, AnEditWhoseAutosaveFallsInAnAudioHoldIsStillWrittenAtTheQuit)
{
    edit();
    editor->fields().audioHold.audioHoldReason = AudioHoldReason::phoneCall;
    passTime(5s);
    EXPECT_EQ(persistence->saves, 0) << "nothing is written while another app holds the audio";
    const auto quit = QuitFlush::shared().flushAll(std::chrono::seconds(5));
    ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms));
    EXPECT_EQ(persistence->saves, 1);
    editor->fields().audioHold.audioHoldReason = AudioHoldReason::none;
}

TEST_F(EditorSaveTest, AFailedAutosavePrintsOneLineAndStaysDirtyUntilTheNextFlush)
{
    persistence->failuresLeft = 1;
    edit();
    ASSERT_TRUE(runUntil([&] { return persistence->saves == 1 && ! editor->projectAutosaveCoordinator().isWriting(); }, 2s));
    const auto lines = debug.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Project autosave failed: disk full"), 1);
    EXPECT_TRUE(editor->projectAutosaveCoordinator().isDirty());
    EXPECT_FALSE(fs::exists(folder() / "project.json"));

    awaitTask(editor->projectAutosaveCoordinator().flush());
    EXPECT_EQ(persistence->saves, 2);
    EXPECT_TRUE(fs::exists(folder() / "project.json"));
    EXPECT_FALSE(editor->projectAutosaveCoordinator().isDirty());
}

// The effect chains' state is bound after the editor is built; a save without
// it would write stale chains, so it refuses to write and says what is missing.
TEST_F(EditorSaveTest, ASaveWithoutTheEffectStateRefreshWritesNothing)
{
    const struct
    {
        const char* hook;
        std::function<void(EditorSaveHooks&)> remove;
        bool autosave;
    } cases[] = {
        { "syncEffectSnapshotCacheToCurrentRows", [](auto& h) { h.syncEffectSnapshotCacheToCurrentRows = nullptr; }, true },
        { "refreshAllPersistedEffectSnapshots", [](auto& h) { h.refreshAllPersistedEffectSnapshots = nullptr; }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hook);
        editor = makeEditor();
        c.remove(editor->saveHooks());
        if (c.autosave)
        {
            auto& coordinator = editor->projectAutosaveCoordinator();
            coordinator.markDirty();
            awaitTaskNoTime(coordinator.flush());
            const auto lines = debug.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.starts_with("Project autosave failed") && line.find(c.hook) != std::string::npos;
            }));
            EXPECT_TRUE(coordinator.isDirty());
        }
        else
        {
            auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
            ASSERT_TRUE(runUntil([&] { return saving.isDone(); }));
            ASSERT_FALSE(saving.outcome().succeeded());
            EXPECT_NE(async::describeError(saving.outcome().error()).find(c.hook), std::string::npos);
        }
        EXPECT_EQ(persistence->saves, 0);
        EXPECT_FALSE(fs::exists(folder() / "project.json"));
    }
}

// The document is built on a worker from a snapshot taken when the write
// starts: the file holds exactly what the editor held then, byte for byte,
// and a clip changed while the write runs reaches the file with the next one.
TEST_F(EditorSaveTest, AnAutosaveWritesTheProjectAsItWasWhenTheWriteStarted)
{
    auto project = test_fixtures::RandomProject(11).make();
    project.projectFolder = folder();
    editor->project() = project;
    addClip(audio() / "late.wav", "late");
    edit(2);
    auto expected = testing::projectDocumentOf(*editor);
    editor->undo().attachToProjectJson(expected);

    auto& coordinator = editor->projectAutosaveCoordinator();
    coordinator.markDirty();
    auto flushing = coordinator.flush();
    editor->project().clips.back()->label = "after";
    awaitTaskNoTime(flushing);
    EXPECT_EQ(readText(folder() / "project.json"), encodeJsonText(expected));

    SaveAccess::scheduleProjectAutosave(*editor);

    ASSERT_TRUE(runUntil([&] { return persistence->saves == 2 && ! coordinator.isWriting(); }, 2s));
    const auto tracks = readJson(folder() / "project.json")["tracks"];
    const auto late = std::find_if(tracks.begin(), tracks.end(), [](const Json& track) { return track["clipId"] == "late"; });
    ASSERT_NE(late, tracks.end());
    EXPECT_EQ((*late)["label"], "after");
}

// An explicit save started while an autosave is still being written leaves
// the newer document on disk, whichever build ends first.
TEST_F(EditorSaveTest, AnExplicitSaveDuringAnAutosaveLeavesTheNewestDocument)
{
    editor->project().projectName = "First";
    auto& coordinator = editor->projectAutosaveCoordinator();
    coordinator.markDirty();
    auto autosaving = coordinator.flush();
    editor->project().projectName = "Second";
    auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
    awaitTaskNoTime(autosaving);
    awaitTaskNoTime(saving);
    EXPECT_EQ(persistence->modes,
              (std::vector<AudioProjectSaveMode> { AudioProjectSaveMode::autosave, AudioProjectSaveMode::checkpoint }));
    EXPECT_EQ(readJson(folder() / "project.json")["name"], "Second");
}

// The checkpoint holds what the editor held when its document was taken; an
// edit made while that document is written stays dirty and is autosaved.
TEST_F(EditorSaveTest, AnEditDuringAnExplicitSaveIsStillAutosaved)
{
    edit();
    auto& coordinator = editor->projectAutosaveCoordinator();
    persistence->checkpointHold.emplace("checkpoint write");
    auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
    ASSERT_TRUE(settle());
    ASSERT_FALSE(saving.isDone());
    ASSERT_EQ(persistence->modes.back(), AudioProjectSaveMode::checkpoint);
    edit();
    persistence->checkpointHold->complete();
    awaitTaskNoTime(saving);
    EXPECT_TRUE(coordinator.isDirty());
    EXPECT_TRUE(coordinator.hasPendingTimer());

    const auto saves = persistence->saves;
    passTime(2s);
    EXPECT_EQ(persistence->saves, saves + 1);
    EXPECT_EQ(persistence->modes.back(), AudioProjectSaveMode::autosave);
    EXPECT_EQ(readJson(folder() / "project.json")["undoHistory"]["undo"].size(), 2u);
    EXPECT_FALSE(coordinator.isDirty());

    // Without an edit meanwhile, the checkpoint leaves the project clean.
    persistence->checkpointHold.reset();
    edit();
    awaitTaskNoTime(SaveAccess::saveProject(*editor, { .propagateFailure = true }));
    EXPECT_FALSE(coordinator.isDirty());
    EXPECT_FALSE(coordinator.hasPendingTimer());
}

// The user never sees this failure: crash reporting is the only place it is told.
TEST_F(EditorSaveTest, AnAudioFolderThatCannotBeMadeReachesCrashReporting)
{
    writeFile(audio(), "a file where the folder belongs");
    EXPECT_EQ(awaitTask(SaveAccess::ensureProjectAudioFolderPath(*editor)), std::nullopt);
    ASSERT_EQ(crashReports.size(), 1u);
    EXPECT_NE(debug.text().find("Failed to prepare project audio folder root: "), std::string::npos) << debug.text();
}

// A folder whose making fails after the editor closed: the failure ends
// there instead of reaching the closed editor's crash reporting.
TEST_F(EditorSaveTest, AFolderThatCannotBeMadeAfterTheEditorClosedEndsThere)
{
    using Ensure = std::function<async::Task<std::optional<std::string>>(AudioEditorScreenState2&)>;
    struct Case
    {
        const char* name;
        fs::path blocked;
        Ensure ensure;
    };
    const std::vector<Case> cases {
        { "project audio folder", audio(), &SaveAccess::ensureProjectAudioFolderPath },
        { "user sample folder", platform_paths::documentsDirectory() / "Tramelo Samples",
          &SaveAccess::ensureUserSampleDropFolderPath },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editor = makeEditor();
        writeFile(c.blocked, "a file where the folder belongs");
        crashReports.clear();
        const auto ensuring = c.ensure(*editor);
        // The worker's answer resumes the task in a later turn, after the editor is gone.
        editor.reset();
        ASSERT_TRUE(runUntil([&] { return ensuring.isDone(); }));
        EXPECT_TRUE(ensuring.outcome().wasCancelled());
        EXPECT_TRUE(crashReports.empty()) << crashReports.front();
        fs::remove(c.blocked);
    }
}

TEST_F(EditorSaveTest, NothingIsWrittenBeforeTheSessionIsReady)
{
    edit();
    editor->fields().startup.editorSessionReady = false;
    awaitTask(editor->projectAutosaveCoordinator().flush());
    EXPECT_EQ(persistence->saves, 0);
    const auto lines = debug.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Skipping autosave because the editor is not ready."), lines.end());

    // Edits made before it are not even marked.
    SaveAccess::scheduleProjectAutosave(*editor);
    EXPECT_FALSE(editor->projectAutosaveCoordinator().isDirty());
}

TEST_F(EditorSaveTest, AnExplicitSaveThatMayNotRunSaysWhyOnlyWhenAskedTo)
{
    struct Case
    {
        const char* name;
        std::function<void(AudioEditorScreenState2&)> arrange;
        std::string message;
        bool forExitStillSaves;
    };
    const std::vector<Case> cases {
        { "audio hold", [](auto& e) { e.fields().audioHold.audioHoldReason = AudioHoldReason::otherApp; },
          "Audio is waiting for another app to release it.", true },
        { "view only", [](auto& e) { e.setCanMutateProject(false); }, "This project is view only.", false },
        { "not ready", [](auto& e) { e.fields().startup.editorSessionReady = false; }, "The editor is not ready to save.", false },
        { "loading", [](auto& e) { e.fields().startup.isProjectLoading = true; }, "The editor is not ready to save.", false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        editor = makeEditor();
        each.arrange(*editor);
        auto asked = SaveAccess::saveProject(*editor, { .propagateFailure = true });
        ASSERT_TRUE(runUntil([&] { return asked.isDone(); }));
        ASSERT_FALSE(asked.outcome().succeeded());
        try
        {
            asked.outcome().rethrowIfFailed();
        }
        catch (const std::exception& error)
        {
            EXPECT_EQ(error.what(), each.message);
        }
        awaitTask(SaveAccess::saveProject(*editor));
        EXPECT_EQ(persistence->saves, 0);
        awaitTask(SaveAccess::saveProject(*editor, { .forExit = true }));
        EXPECT_EQ(persistence->saves, each.forExitStillSaves ? 1 : 0);
    }
}

TEST_F(EditorSaveTest, ACheckpointCopiesEachOutsideFileOnceAndTheDocumentNamesEveryCopy)
{
    const auto first = writeFile(home / "a" / "Kick.wav", "first kick");
    const auto second = writeFile(home / "b" / "Kick.wav", "second kick");
    const auto spaced = writeFile(home / "c" / "My%20Song.wav", "song");
    const auto escaping = writeFile(home / "c" / "..%2Fproject.json", "not a document");
    addClip(first, "one");
    addClip(first, "two");
    addClip(second, "three");
    addClip(spaced, "four");
    addClip(escaping, "five");
    addClip(home / "gone.wav", "missing");

    awaitTask(SaveAccess::saveProject(*editor));

    EXPECT_EQ(audioFiles(), (std::set<std::string> { "Kick.wav", "Kick #1.wav", "My Song.wav", "project.json" }));
    EXPECT_EQ(readText(audio() / "Kick.wav"), "first kick");
    EXPECT_EQ(readText(audio() / "Kick #1.wav"), "second kick");
    EXPECT_EQ(readText(audio() / "project.json"), "not a document");
    // The project's own document was not touched by the decoded name.
    EXPECT_TRUE(readJson(folder() / "project.json").is_object());
    EXPECT_EQ(documentFileNames(), (Strings { "Kick.wav", "Kick.wav", "Kick #1.wav", "My Song.wav", "project.json", "gone.wav" }));
    EXPECT_EQ(persistence->modes, std::vector<AudioProjectSaveMode> { AudioProjectSaveMode::checkpoint });

    // Saved again, the clips in the folder are neither copied nor renamed.
    awaitTask(SaveAccess::saveProject(*editor));
    EXPECT_EQ(audioFiles().size(), 4u);
    EXPECT_EQ(documentFileNames(), (Strings { "Kick.wav", "Kick.wav", "Kick #1.wav", "My Song.wav", "project.json", "gone.wav" }));
}

// Names that differ only in case, in any script, are one file on a folder
// that folds case (a micro sign and a Greek capital mu on exFAT).
TEST_F(EditorSaveTest, AnOutsideFileNeverOverwritesAFileAClipPlaysFromTheFolder)
{
    const struct
    {
        std::string outside, inside, copied;
    } cases[] = {
        { "Kick.wav", "Kick.wav", "Kick #1.wav" },
        { "\u039Cix.wav", "\u00B5ix.wav", "\u039Cix #1.wav" },
    };
    Strings expected;
    for (const auto& c : cases)
    {
        addClip(writeFile(home / "a" / c.outside, "outside " + c.outside), "outside");
        addClip(writeFile(audio() / c.inside, "inside " + c.inside), "inside");
        expected.insert(expected.end(), { c.copied, c.inside });
    }

    awaitTask(SaveAccess::saveProject(*editor));

    for (const auto& c : cases)
    {
        EXPECT_EQ(readText(audio() / c.inside), "inside " + c.inside);
        EXPECT_EQ(readText(audio() / c.copied), "outside " + c.outside);
    }
    EXPECT_EQ(documentFileNames(), expected);
}

// The same for a file of the folder that no clip plays but that an undo step,
// the history file, the document on disk, a version or a recovery copy names:
// an overwrite would bring their clips back with the outside file's sound.
TEST_F(EditorSaveTest, AnOutsideFileNeverOverwritesAFileTheHistoryVersionsOrRecoveryCopiesName)
{
    const auto namedBy = [](const std::string& name) {
        return R"({"tracks":[{"fileName":")" + name + R"("}]})";
    };
    const struct
    {
        const char* stem;
        std::function<void(const std::string& name)> name;
    } cases[] = {
        { "undo step",
          [&](const std::string& name) {
              auto step = std::make_shared<ScriptedUndoAction>("delete", log);
              step->audioFiles = { name };
              awaitTaskNoTime(editor->undoManager().execute(step));
          } },
        { "history file",
          [&](const std::string& name) {
              writeText(ProjectUndoHistoryStore::directoryFor(folder()) / "history.json",
                        R"({"undo":[{"id":"1","description":"d","command":{"clip":{"fileName":")" + name + R"("}}}],"redo":[]})");
          } },
        { "document", [&](const std::string& name) { writeText(folder() / "project.json", namedBy(name)); } },
        { "version",
          [&](const std::string& name) { writeText(folder() / ".tramelo_versions" / "snapshots" / "v1.json", namedBy(name)); } },
        { "recovery copy",
          [&](const std::string& name) {
              writeText(JsonAudioProjectPersistence::recoveryDirectoryFor(folder()) / "autosave" / "1700000000000.json",
                        namedBy(name));
          } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.stem);
        const std::string name = std::string(each.stem) + ".wav";
        const auto inside = writeFile(audio() / name, "inside take");
        each.name(name);
        editor->project().clips.clear();
        addClip(writeFile(home / "outside" / name, "outside take"), each.stem);
        editor->projectAutosaveCoordinator().clearDirty();

        awaitTask(SaveAccess::saveProject(*editor));

        EXPECT_EQ(readText(inside), "inside take");
        const auto copy = audio() / (std::string(each.stem) + " #1.wav");
        EXPECT_EQ(editor->project().clips.front()->file, copy);
        EXPECT_TRUE(fs::exists(copy) && readText(copy) == "outside take");
    }
}

// A file an undo step names may be gone from the folder, set aside with its
// deleted row: a copy under its name would come back as that step's clip.
// So may the file of a clip the load kept aside, which would play the copy
// once its file is looked for again.
TEST_F(EditorSaveTest, AnOutsideFileNeverTakesTheNameOfAMissingFileAnUndoStepOrAKeptAsideClipNames)
{
    const struct
    {
        const char* named;
        const char* outside;
        const char* copy;
        bool keptAside = false;   // named by a clip the load kept aside, not by a step
    } cases[] = {
        { "Snare.wav", "Snare.wav", "Snare #1.wav" },
        { "kick.WAV", "Kick.wav", "Kick #1.wav" },
        // A vfat or exFAT folder folds non-ASCII letters too.
        { "\xC3\xBC" "ber.wav", "\xC3\x9C" "ber.wav", "\xC3\x9C" "ber #1.wav" },
        // And "ς" as "Σ", "ſ" as "S", "µ" (micro) as "Μ".
        { "\xCE\x89\xCE\xA7\xCE\x9F\xCE\xA3.wav", "\xCE\xAE\xCF\x87\xCE\xBF\xCF\x82.wav", "\xCE\xAE\xCF\x87\xCE\xBF\xCF\x82 #1.wav" },
        { "Sun.wav", "\xC5\xBFun.wav", "\xC5\xBFun #1.wav" },
        { "\xCE\x9C" "ic.wav", "\xC2\xB5" "ic.wav", "\xC2\xB5" "ic #1.wav" },
        { "tom.WAV", "Tom.wav", "Tom #1.wav", true },
        // The micro sign, whose lower case is itself, and "Μ" fold as one.
        { "\xC2\xB5" "ix.wav", "\xCE\x9C" "ix.wav", "\xCE\x9C" "ix #1.wav", true },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.named);
        editor->project().preservedTracks.clear();
        if (each.keptAside)
        {
            editor->preserveRejectedProjectTrack(Json { { "clipId", "k" }, { "fileName", each.named } }, 0,
                                                 JuceMutationResult::missingMedia);
        }
        else
        {
            auto step = std::make_shared<ScriptedUndoAction>("delete", log);
            step->audioFiles = { each.named };
            awaitTaskNoTime(editor->undoManager().execute(step));
        }
        editor->project().clips.clear();
        addClip(writeFile(home / "outside" / each.outside, "outside take"), "outside");
        editor->projectAutosaveCoordinator().clearDirty();

        awaitTask(SaveAccess::saveProject(*editor));

        EXPECT_EQ(editor->project().clips.front()->file, audio() / each.copy);
        EXPECT_FALSE(fs::exists(audio() / each.outside));
    }
}

// Nor that of a missing file a version or a recovery copy names: a restore
// copies the audio folder as it is, and its clip would play the copy.
TEST_F(EditorSaveTest, AnOutsideFileNeverTakesTheNameOfAMissingFileAVersionOrRecoveryCopyNames)
{
    const struct
    {
        const char* namedBy;
        fs::path document;
    } cases[] = {
        { "version", folder() / ".tramelo_versions" / "snapshots" / "v1.json" },
        { "recovery copy", JsonAudioProjectPersistence::recoveryDirectoryFor(folder()) / "autosave" / "1700000000000.json" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.namedBy);
        writeText(each.document, R"({"tracks":[{"fileName":"Kick.wav"}]})");
        editor->project().clips.clear();
        addClip(writeFile(home / "outside" / each.namedBy / "Kick.wav", "outside take"), "outside");
        editor->projectAutosaveCoordinator().clearDirty();

        awaitTask(SaveAccess::saveProject(*editor));

        EXPECT_EQ(editor->project().clips.front()->file, audio() / "Kick #1.wav");
        EXPECT_FALSE(fs::exists(audio() / "Kick.wav"));
        fs::remove(each.document);
    }
}

TEST_F(EditorSaveTest, TheCleanUpRemovesOnlyFilesThatNothingMayNameAgain)
{
    const auto live = writeFile(audio() / "live.wav", "x");
    addClip(live, "live");
    for (const auto* name : { "orphan.wav", "orphan 2.wav", "undone.wav", "history.wav", "embedded.wav", "version.wav",
                              "recovery.wav", "kept aside.wav", "stuck.wav" })
        writeFile(audio() / name, "x");
    writeFile(audio() / "sub" / "inner.wav", "x");

    // Named by a step of the history in memory, a step in history.json, the
    // document on disk, a version snapshot, a recovery copy and a clip the
    // load kept aside.
    auto step = std::make_shared<ScriptedUndoAction>("delete", log);
    step->audioFiles = { "undone.wav" };
    awaitTaskNoTime(editor->undoManager().execute(step));
    editor->projectAutosaveCoordinator().clearDirty();
    writeText(ProjectUndoHistoryStore::directoryFor(folder()) / "history.json",
              R"({"undo":[{"id":"1","description":"d","command":{"clip":{"fileName":"history.wav"}}}],"redo":[]})");
    writeText(folder() / "project.json", R"({"tracks":[{"fileName":"embedded.wav"}]})");
    writeText(folder() / ".tramelo_versions" / "snapshots" / "v1.json", R"({"tracks":[{"fileName":"version.wav"}]})");
    writeText(JsonAudioProjectPersistence::recoveryDirectoryFor(folder()) / "autosave" / "1700000000000.json",
              R"({"tracks":[{"fileName":"recovery.wav"}]})");
    editor->preserveRejectedProjectTrack(Json { { "clipId", "k" }, { "fileName", " kept aside.wav " } }, 0, JuceMutationResult::missingMedia);

    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "remove" && path.filename() == "stuck.wav")
            throw FileSystemError("busy", path);
    };
    awaitTask(SaveAccess::saveProject(*editor));
    fileSystem.before = nullptr;

    EXPECT_EQ(audioFiles(), (std::set<std::string> { "live.wav", "undone.wav", "history.wav", "embedded.wav", "version.wav",
                                                     "recovery.wav", "kept aside.wav", "stuck.wav", "sub" }));
    EXPECT_TRUE(fs::exists(audio() / "sub" / "inner.wav"));
    EXPECT_EQ(persistence->saves, 1) << "a failed delete does not fail the save";
}

// Another running copy with the project open may have imported, glued or
// recorded a file it has not saved yet: only its memory names it. This
// copy's own mark of the open project never holds its clean-up back.
TEST_F(EditorSaveTest, AFileOnlyAnotherRunningCopyMayNameStaysUntilThatCopyLetsTheProjectGo)
{
    for (const bool otherCopyLeftFirst : { false, true })
    {
        SCOPED_TRACE(otherCopyLeftFirst ? "the other copy left" : "the other copy has the project open");
        writeFile(audio() / "theirs.wav", "x");
        testing::ProcessSignal entered;
        testing::ProcessSignal leave;
        testing::OtherProcess other([&] {
            const auto presence = ProjectPresence::enter(folder());
            if (! entered.send() || ! leave.receive())
                throw std::runtime_error("pipe");
        });
        other.start();
        ASSERT_TRUE(entered.receive());
        // Taken after the fork: a child would share this copy's lock.
        editor->objects().projectPresence = ProjectPresence::enter(folder());
        if (otherCopyLeftFirst)
        {
            ASSERT_TRUE(leave.send());
            ASSERT_TRUE(other.succeeded());
        }

        awaitTask(SaveAccess::saveProject(*editor));
        EXPECT_EQ(fs::exists(audio() / "theirs.wav"), ! otherCopyLeftFirst);
        const auto lines = debug.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "Project audio clean-up left for a later save: another running copy has the project open"),
                  1)
            << "logged by the save while the other copy had the project open, and only by it";
        if (! otherCopyLeftFirst)
        {
            ASSERT_TRUE(leave.send());
            ASSERT_TRUE(other.succeeded());
        }
        editor->objects().projectPresence.reset();
    }
}

// Earlier imports wrote copies whose names begin with white space, and
// documents that name them so; names are read trimmed, so the clip loads
// aside naming "Kick.wav". The file stays for it, and for what else names
// that, until a file of the trimmed name is there.
TEST_F(EditorSaveTest, AFileWhoseNameIsPaddedStaysForTheTrimmedNameThatMeansIt)
{
    const struct
    {
        const char* name;
        bool trimmedFileThere;
        std::set<std::string> left;
    } cases[] = {
        { "only the padded file", false, { " Kick.wav", "\xE3\x80\x80Kick.wav" } },
        { "the trimmed name's file as well", true, { "Kick.wav" } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        fs::remove_all(audio());
        writeFile(audio() / " Kick.wav", "take");
        writeFile(audio() / "\xE3\x80\x80Kick.wav", "take");   // an ideographic space
        writeFile(audio() / " Orphan.wav", "x");
        if (each.trimmedFileThere)
            writeFile(audio() / "Kick.wav", "take");
        writeText(folder() / "project.json", R"({"tracks":[{"clipId":"k","fileName":" Kick.wav"}]})");
        editor->project().preservedTracks.clear();
        editor->preserveRejectedProjectTrack(Json { { "clipId", "k" }, { "fileName", " Kick.wav" } }, 0,
                                             JuceMutationResult::missingMedia);
        editor->projectAutosaveCoordinator().clearDirty();

        awaitTask(SaveAccess::saveProject(*editor));
        EXPECT_EQ(audioFiles(), each.left);
    }
}

// Every kind of step that can bring a clip back, each on its own file: the
// checkpoint's clean-up keeps them all and removes only the orphan.
TEST_F(EditorSaveTest, EveryStepThatCanBringAClipBackKeepsItsFileThroughTheCleanUp)
{
    std::vector<EditorClip> elsewhere;   // the list the clip steps work on, not the project's
    const auto fileOf = [&](const std::string& name) { return writeFile(audio() / (name + ".wav"), "x"); };
    const auto clipOn = [&](const std::string& name) {
        AudioTrack clip;
        clip.clipId = name;
        clip.file = fileOf(name);
        return EditorClip(std::move(clip));
    };
    const auto deleteClip = [&](const std::string& name) {
        return std::make_shared<DeleteClipAction>(elsewhere, clipOn(name), nullptr, nullptr, ClipPresenceSteps {});
    };
    const auto paste = [&](const std::string& name) {
        AddClipAction::Steps steps;
        steps.add = [&elsewhere, clip = clipOn(name)](ClipPlacement, ClipJoined joined) {
            elsewhere.push_back(clip);
            joined(clip);
            return async::Task<>::completed();
        };
        auto action = makePasteAudioClipAction(elsewhere, {}, std::move(steps));
        awaitTaskNoTime(action->redo());
        return action;
    };
    const auto deleteRow = [&](const std::string& name) {
        auto snapshot = std::make_shared<DeletedRowSnapshot>();
        snapshot->row.rowId = 7;
        snapshot->clips = { clipOn(name) };
        return std::make_shared<DeleteRowAction>(snapshot, DeleteRowAction::Steps {});
    };

    // The same kinds as a saved history rebuilds them when the project opens.
    const auto rebuilt = [&](const std::string& command) {
        auto step = editor->undo().actionFromPersistedCommand(parseJsonText(command).value(), "restored");
        EXPECT_NE(step, nullptr) << command;
        return step;
    };
    const auto payload = [&](const std::string& name) {
        return R"({"clipId": ")" + name + R"(", "rowId": 7, "fileName": ")" + fileOf(name).filename().string() + R"("})";
    };
    const auto presence = [&](const char* kind, const std::string& name) {
        return R"({"type": ")" + std::string(kind) + R"(", "fallbackIndex": 0, "clip": )" + payload(name) + "}";
    };

    // A duplication is a step once it made its copy.
    const auto duplicate = std::make_shared<DuplicateRowsAction>(
        "Duplicate row", audioFileNamesOf({ clipOn("duplicated row") }),
        [] { return async::Task<std::vector<std::int64_t>>::completed({ 20 }); }, DuplicateRowsAction::Remove {});
    awaitTaskNoTime(duplicate->redo());
    const std::vector<EditorUndoActionPtr> steps {
        rebuilt(presence("clipPresenceDelete", "restored deletion")),
        rebuilt(presence("clipPresenceAdd", "restored paste")),
        rebuilt(R"({"type": "compound", "description": "Cut clip", "actions": [)" + presence("clipPresenceAdd", "restored cut")
                + R"(, {"type": "trimClip", "clipIndex": 0, "clipId": "x", "oldTrimStartMs": 0, "oldTrimEndMs": 2000,
                       "oldOffset": 0.0, "newTrimStartMs": 0, "newTrimEndMs": 900, "newOffset": 0.0}]})"),
        rebuilt(R"({"type": "deleteRow", "currentRowId": 7, "fallbackIndex": 0, "snapshot": {"originalIndex": 0,
                    "row": {"rowId": 7, "name": "Bass"}, "wasOnlyRow": false, "clips": [)"
                + payload("restored row") + "]}}"),
        deleteClip("deleted clip"),
        std::make_shared<DeleteClipsAction>(std::vector { deleteClip("deleted clips") }, nullptr, nullptr, nullptr,
                                            ClipPresenceSteps {}),
        paste("pasted clip"),
        std::make_shared<CutClipAction>(paste("cut clip"), std::make_shared<TrimClipAction>(elsewhere, async::CancellationToken(), 0, TrimClipAction::Values {},
                                                                                          TrimClipAction::Values {}, nullptr,
                                                                                          [](const std::string&, const Json&) { return false; })),
        deleteRow("deleted row"),
        std::make_shared<CompoundUndoAction>("grouped", std::vector<EditorUndoActionPtr> { deleteRow("grouped row") }),
        duplicate,
    };
    for (const auto& step : steps)
        awaitTaskNoTime(editor->undoManager().addWithoutExecute(step));
    writeFile(audio() / "orphan.wav", "x");
    editor->projectAutosaveCoordinator().clearDirty();

    awaitTask(SaveAccess::saveProject(*editor));
    EXPECT_EQ(audioFiles(), (std::set<std::string> { "restored deletion.wav", "restored paste.wav", "restored cut.wav",
                                                     "restored row.wav", "deleted clip.wav", "deleted clips.wav",
                                                     "pasted clip.wav", "cut clip.wav", "deleted row.wav", "grouped row.wav",
                                                     "duplicated row.wav" }));
}

// A step that is being undone, redone or run for the first time sits on
// neither stack while it awaits the engine, and the steps of a capture reach
// a stack only when it ends, or later, once its caller has checked them and
// records them as one step: a checkpoint in between must still keep their
// files, or the step lands on its stack naming a file that is gone.
TEST_F(EditorSaveTest, AStepUnderWayOrInACaptureKeepsItsFileThroughTheCleanUp)
{
    enum class Way { undo, redo, firstRun, capture, handedOver };
    const struct
    {
        const char* name;
        Way way;
    } cases[] = {
        { "undoing", Way::undo },
        { "redoing", Way::redo },
        { "running", Way::firstRun },
        { "captured", Way::capture },
        { "handed over", Way::handedOver },
    };
    auto& manager = editor->undoManager();
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        const auto file = writeFile(audio() / (std::string(each.name) + ".wav"), "x");
        writeFile(audio() / "orphan.wav", "x");
        auto step = std::make_shared<ScriptedUndoAction>(each.name, log);
        step->audioFiles = { file.filename().string() };
        async::Completer<> engine;
        async::Task<> underWay;
        std::optional<async::Task<>> saving;
        switch (each.way)
        {
            case Way::undo:
                awaitTaskNoTime(manager.execute(step));
                step->hold = engine.task();
                underWay = [](EditorUndoManager& undo) -> async::Task<> { co_await undo.undo(); }(manager);
                break;
            case Way::redo:
                awaitTaskNoTime(manager.execute(step));
                awaitTaskNoTime(manager.undo());
                step->hold = engine.task();
                underWay = [](EditorUndoManager& undo) -> async::Task<> { co_await undo.redo(); }(manager);
                break;
            case Way::firstRun:
                step->hold = engine.task();
                underWay = manager.execute(step);
                break;
            case Way::capture:
                // Saved by the capture's own work: a save from elsewhere waits for its end.
                underWay = [](EditorUndoManager& undo, EditorUndoActionPtr captured, std::function<async::Task<>()> save,
                              async::Task<> rest) -> async::Task<> {
                    co_await undo.captureActions([&undo, captured, save, rest]() -> async::Task<> {
                        return [](EditorUndoManager& inner, EditorUndoActionPtr action, std::function<async::Task<>()> saveNow,
                                  async::Task<> wait) -> async::Task<> {
                            co_await inner.execute(action);
                            co_await saveNow();
                            co_await wait;
                        }(undo, captured, save, rest);
                    });
                }(manager, step, [&] { return *(saving = SaveAccess::saveProject(*editor)); }, engine.task());
                break;
            case Way::handedOver:
                underWay = [](EditorUndoManager& undo, EditorUndoActionPtr captured, async::Task<> check) -> async::Task<> {
                    auto steps = co_await undo.captureActions([&undo, captured] { return undo.execute(captured); });
                    co_await check;
                    co_await undo.addWithoutExecute(std::make_shared<CompoundUndoAction>("Checked steps", std::move(steps)));
                }(manager, step, engine.task());
                break;
        }
        ASSERT_TRUE(settle());
        ASSERT_FALSE(underWay.isDone());
        ASSERT_FALSE(manager.isCapturing() && each.way == Way::handedOver);
        editor->projectAutosaveCoordinator().clearDirty();

        awaitTask(saving.value_or(SaveAccess::saveProject(*editor)));
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(fs::exists(audio() / "orphan.wav"));

        engine.complete();
        awaitTask(underWay);
        manager.clear();
    }
}

// Takes a clip out of the model and puts it back, as one step of a plan would.
class TakeClipOutStep : public EditorUndoAction
{
public:
    TakeClipOutStep(ProjectModel& model, EditorClip taken) : project(model), clip(std::move(taken)) {}

    async::Task<> redo() override
    {
        std::erase(project.clips, clip);
        return async::yieldToLoop();
    }
    async::Task<> undo() override
    {
        project.clips.push_back(clip);
        return async::yieldToLoop();
    }
    std::string description() const override { return "Take clip out"; }
    std::vector<std::string> restorableAudioFileNames() const override { return audioFileNamesOf({ clip }); }

private:
    ProjectModel& project;
    EditorClip clip;
};

// A capture is one change: a save while it runs writes the project as it was
// before it or after it, never half of it. Written halfway, a capture that
// then rolls back would leave on disk what it took back, with nothing dirty
// to write the project again.
TEST_F(EditorSaveTest, ASaveDuringACaptureNeverWritesHalfOfIt)
{
    const struct
    {
        const char* name;
        bool bySave; // else by the autosave of an edit just before
        bool laterStepFails;
        Strings written;
    } cases[] = {
        { "autosaved, rolled back", false, true, { "kept.wav" } },
        { "saved, rolled back", true, true, { "kept.wav" } },
        { "autosaved, recorded", false, false, {} },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        editor = makeEditor();
        addClip(writeFile(audio() / "kept.wav", "x"), "kept");
        if (! each.bySave)
            edit(); // its autosave falls due while the capture runs
        async::Completer<> laterStep;
        const auto plan = [](EditorUndoManager& undo, EditorUndoActionPtr first, async::Task<> later, bool fails) -> async::Task<> {
            auto steps = co_await undo.captureActions([&undo, first, later, fails] {
                return [](EditorUndoManager& inner, EditorUndoActionPtr step, async::Task<> wait, bool fail) -> async::Task<> {
                    co_await inner.execute(step);
                    co_await wait;
                    if (fail)
                        throw std::runtime_error("the later step failed");
                }(undo, first, later, fails);
            });
            co_await undo.addWithoutExecute(std::make_shared<CompoundUndoAction>("Plan", std::move(steps)));
        }(editor->undoManager(), std::make_shared<TakeClipOutStep>(editor->project(), editor->project().clips.front()),
          laterStep.task(), each.laterStepFails);
        std::optional<async::Task<>> saving;
        if (each.bySave)
        {
            ASSERT_TRUE(settle());
            saving = SaveAccess::saveProject(*editor);
        }
        passTime(3s);
        ASSERT_FALSE(plan.isDone());
        ASSERT_TRUE(editor->project().clips.empty());

        laterStep.complete();
        ASSERT_TRUE(runUntil([&] { return plan.isDone() && (! saving.has_value() || saving->isDone()); }));
        EXPECT_EQ(plan.outcome().succeeded(), ! each.laterStepFails);
        passTime(3s);
        EXPECT_EQ(documentFileNames(), each.written);
        EXPECT_FALSE(editor->projectAutosaveCoordinator().isDirty());
    }
}

// Copied clips, then deleted, and their deletion pushed out of the history by
// later edits: a paste still plays them, so the clean-up keeps their files
// while they are on the clipboard, and no longer once it is cleared.
TEST_F(EditorSaveTest, ClipsOnTheClipboardKeepTheirFilesThroughTheCleanUp)
{
    const struct
    {
        const char* name;
        std::vector<std::int64_t> copied;
    } cases[] = {
        { "one clip", { 0 } },
        { "a group", { 0, 1 } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        editor->undoManager().clear();
        editor->project().clips.clear();
        std::set<std::string> copiedFiles;
        for (const auto* name : { "first", "second" })
            addClip(writeFile(audio() / (std::string(name) + ".wav"), "x"), name);
        for (const auto index : each.copied)
            copiedFiles.insert(editor->project().clips[static_cast<std::size_t>(index)]->file.filename().string());
        editor->clips().handleCopyClips(each.copied);

        auto deletion = std::make_shared<ScriptedUndoAction>("delete", log);
        deletion->audioFiles = { "first.wav", "second.wav" };
        awaitTaskNoTime(editor->undoManager().execute(deletion));
        editor->project().clips.clear();
        edit(static_cast<int>(EditorUndoManager::stackLimit));
        ASSERT_TRUE(editor->undoManager().restorableAudioFileNames().empty());
        editor->projectAutosaveCoordinator().clearDirty();

        awaitTask(SaveAccess::saveProject(*editor));
        EXPECT_EQ(audioFiles(), copiedFiles);

        editor->clips().clearCopiedClip();
        awaitTask(SaveAccess::saveProject(*editor));
        EXPECT_TRUE(audioFiles().empty());
    }
}

// What the version store and the recovery copies write themselves, each the
// only thing that still names a clip's file: the next checkpoint keeps the
// file, and the version's restore has it. Each case clears the other kind
// away, or it would keep the file on its own.
TEST_F(EditorSaveTest, AVersionOrARecoveryCopyAloneKeepsItsMediaThroughTheCleanUp)
{
    const struct
    {
        const char* name;
        bool byVersion; // else by the recovery copy of the first save
    } cases[] = {
        { "a version", true },
        { "a recovery copy", false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        editor = makeEditor();
        editor->saveHooks().versionHistoryEnabled = [byVersion = each.byVersion] { return byVersion; };
        addClip(writeFile(home / "ext" / "old.wav", "old take"), "old");
        awaitTask(SaveAccess::saveProject(*editor));
        ASSERT_TRUE(runUntil([&] { return ! editor->fields().cloud.localVersionSnapshotRunning; }));
        if (each.byVersion)
            fs::remove_all(JsonAudioProjectPersistence::recoveryDirectoryFor(folder()));
        const auto versions = ProjectVersionStore::readVersions(folder());
        std::vector<fs::path> copies;
        if (const auto recovery = JsonAudioProjectPersistence::recoveryDirectoryFor(folder()); fs::exists(recovery))
            for (const auto& entry : fs::recursive_directory_iterator(recovery))
                if (entry.is_regular_file())
                    copies.push_back(entry.path());
        ASSERT_EQ(versions.size(), each.byVersion ? 1u : 0u);
        ASSERT_EQ(copies.size(), each.byVersion ? 0u : 1u);

        // The clip goes; the next checkpoint may not remove what is left naming it.
        editor->project().clips.clear();
        writeText(folder() / "project.json", R"({"tracks":[]})");
        awaitTask(SaveAccess::saveProject(*editor));
        ASSERT_TRUE(fs::exists(audio() / "old.wav"));
        EXPECT_EQ(readText(audio() / "old.wav"), "old take");

        if (each.byVersion)
        {
            ProjectVersionStore store([] { return std::int64_t { 1700000500000 }; });
            const auto restored = awaitTask(store.restoreVersionAsCopy(nullptr, folder(), versions.front().id));
            EXPECT_EQ(readText(restored / "audio" / "old.wav"), "old take");
        }
        else
        {
            ASSERT_TRUE(fs::exists(copies.front()));
            EXPECT_EQ(readJson(copies.front())["tracks"][0]["fileName"], "old.wav");
        }
    }
}

// A copy the disk did not take (a write-back that fails only shows when the
// data is flushed) fails the save: the document never names a file whose
// bytes may be gone after a power loss, and the one on disk stays as it was.
TEST_F(EditorSaveTest, ACopyThatDoesNotReachTheDiskFailsTheSaveAndLeavesTheDocument)
{
    writeText(folder() / "project.json", R"({"name":"Song","tracks":[]})");
    addClip(writeFile(home / "ext" / "Kick.wav", "outside kick"), "kick");
    fileSystem.before = [this](const std::string& operation, const fs::path& path) {
        if (operation == "flushFile" && path.parent_path() == audio())
            throw FileSystemError("Could not flush", path, EIO);
    };

    auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
    ASSERT_TRUE(runUntil([&] { return saving.isDone(); }));
    fileSystem.before = nullptr;
    EXPECT_FALSE(saving.outcome().succeeded()) << "a copy that may be lost was reported as saved";
    EXPECT_EQ(persistence->saves, 0);
    EXPECT_EQ(readText(folder() / "project.json"), R"({"name":"Song","tracks":[]})");
    EXPECT_EQ(audioFiles(), std::set<std::string> {}) << "nothing of the copy stays";
}

// A file name that is no UTF-8 (a folder unpacked from another system's
// archive) cannot be stored as it is: the document writes U+FFFD for its
// bytes. The copy takes that name, so the document names the clip's bytes
// and the clean-up after a reopening keeps them.
TEST_F(EditorSaveTest, ClipFilesWhoseNamesAreNoUtf8AreSavedUnderNamesTheDocumentCanHold)
{
    addClip(writeFile(home / "ext" / "caf\xe9.wav", "outside take"), "outside");
    addClip(writeFile(audio() / "na\xefve.wav", "inside take"), "inside");

    awaitTask(SaveAccess::saveProject(*editor));

    const Strings expected { "caf\xEF\xBF\xBD.wav", "na\xEF\xBF\xBDve.wav" };
    ASSERT_EQ(documentFileNames(), expected);
    EXPECT_EQ(readText(audio() / expected[0]), "outside take");
    EXPECT_EQ(readText(audio() / expected[1]), "inside take");
    EXPECT_EQ(editor->project().clips[1]->file, audio() / expected[1]);
}

// Outside files named with nearly the 255 bytes a folder entry holds: each
// copy is written under a temporary name that fits too, and only the copies stay.
TEST_F(EditorSaveTest, OutsideFilesWithNamesAtTheFolderEntryLimitAreCopied)
{
    const Strings names { testing::repeatedText("\xea\xb0\x80", 83) + ".wav", testing::repeatedText("\xe3\x81\x82", 83) + ".wav" };
    for (const auto& name : names)
        addClip(writeFile(home / "ext" / name, "take " + name.substr(0, 3)), "outside");

    awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true }));

    EXPECT_EQ(documentFileNames(), names);
    EXPECT_EQ(audioFiles(), std::set<std::string>(names.begin(), names.end()));
    for (const auto& name : names)
        EXPECT_EQ(readText(audio() / name), "take " + name.substr(0, 3));
}

// Outside files sharing one name near the folder entry limit: the copies
// that need a counter are named so that they fit, each its own, whether the
// name is held by another clip's copy or by a file of the folder an undo
// step names. Every save succeeds, and each copy holds its source's bytes.
TEST_F(EditorSaveTest, OutsideFilesOfOneLongNameAreCopiedUnderNamesThatFit)
{
    for (const auto& each : testing::longAudioFileNames())
    {
        for (const bool heldByTheFolder : { false, true })
        {
            SCOPED_TRACE(std::string(each.script) + (heldByTheFolder ? ", held by the folder" : ", held by a clip"));
            const auto name = each.stem + ".wav";
            // A project of its own: the last case's document names its copies.
            editor.reset();
            fs::remove_all(folder());
            fs::create_directories(folder());
            editor = makeEditor();
            // Nor may a version snapshot of the last case name them.
            editor->saveHooks().versionHistoryEnabled = [] { return false; };
            if (heldByTheFolder)
            {
                writeFile(audio() / name, "the undone take");
                auto step = std::make_shared<ScriptedUndoAction>("delete", log);
                step->audioFiles = { name };
                awaitTaskNoTime(editor->undoManager().execute(step));
            }
            const int clips = heldByTheFolder ? 10 : 11;
            for (int i = 0; i < clips; ++i)
                addClip(writeFile(home / "ext" / std::to_string(i) / name, "take " + std::to_string(i)), std::to_string(i));
            editor->projectAutosaveCoordinator().clearDirty();

            awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true }));

            Strings copies;
            for (const auto& clip : editor->project().clips)
                copies.push_back(clip->file.filename().string());
            const auto counted = heldByTheFolder ? 0 : 1;
            if (! heldByTheFolder)
                EXPECT_EQ(copies.front(), name);
            EXPECT_EQ(copies[counted], each.first);
            EXPECT_EQ(copies.back(), each.tenth);
            EXPECT_EQ(std::set<std::string>(copies.begin(), copies.end()).size(), copies.size());
            EXPECT_EQ(documentFileNames(), copies);
            for (int i = 0; i < clips; ++i)
                EXPECT_EQ(readText(audio() / copies[static_cast<std::size_t>(i)]), "take " + std::to_string(i)) << i;
            if (heldByTheFolder)
                EXPECT_EQ(readText(audio() / name), "the undone take");

            // The next save finds every copy where it left it.
            awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true }));
            EXPECT_EQ(documentFileNames(), copies);
        }
    }
}

TEST_F(EditorSaveTest, ARefusedWriteCheckEndsTheCheckpointBeforeAnythingIsCopied)
{
    addClip(writeFile(home / "ext" / "a.wav", "a"), "a");
    refuseWrites = true;
    auto saving = SaveAccess::saveProject(*editor, { .propagateFailure = true });
    ASSERT_TRUE(runUntil([&] { return saving.isDone(); }));
    EXPECT_FALSE(saving.outcome().succeeded());
    EXPECT_FALSE(fs::exists(audio() / "a.wav"));
    EXPECT_EQ(persistence->saves, 0);

    // Without propagateFailure the save only prints its failure.
    awaitTask(SaveAccess::saveProject(*editor));
    const auto lines = debug.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Project save failed: This project is view only."), lines.end());
}

TEST_F(EditorSaveTest, ASharedCopyTheCloudHoldsWholeIsNotWrittenButItsWriteCheckStillRuns)
{
    sharedEditor = true;
    auto record = std::make_shared<testing::FakeSharedCopyRecord>();
    bool& localChanges = record->localChanges;
    editor->objects().sharedCacheRecord = record;
    awaitTask(SaveAccess::saveProject(*editor));
    EXPECT_EQ(persistence->saves, 0);
    EXPECT_EQ(record->asked, std::vector<bool> { true });

    refuseWrites = true;
    auto leaving = SaveAccess::saveProject(*editor, { .forExit = true, .propagateFailure = true });
    ASSERT_TRUE(runUntil([&] { return leaving.isDone(); }));
    EXPECT_FALSE(leaving.outcome().succeeded()) << "a lost write access is still reported";
    refuseWrites = false;

    // A pending edit or a device copy with changes is saved.
    localChanges = true;
    awaitTask(SaveAccess::saveProject(*editor));
    EXPECT_EQ(persistence->saves, 1);
    localChanges = false;
    SaveAccess::markProjectDirty(*editor);
    awaitTask(SaveAccess::saveProject(*editor));
    // The pending edit is flushed first, then the checkpoint is written.
    EXPECT_EQ(persistence->modes, (std::vector<AudioProjectSaveMode> { AudioProjectSaveMode::checkpoint,
                                                                        AudioProjectSaveMode::autosave,
                                                                        AudioProjectSaveMode::checkpoint }));
    EXPECT_EQ(record->verifyingQuestions(), 3) << "a dirty project is saved without asking the cloud copy";
}

// A folder that can be listed but not entered: the real file layer lists its
// entries, each as "other" since none can be looked at. Below it, it answers
// "no folder" and "no file" to isDirectory and isRegularFile, and throws only
// where the error is asked for (exists, list).
class LookRefusingFileSystem : public testing::FaultInjectingFileSystem
{
public:
    fs::path refused;

    bool exists(const fs::path& p) override
    {
        if (isBelowRefused(p))
            throw FileSystemError("Could not inspect: Permission denied", p, EACCES);
        return FaultInjectingFileSystem::exists(p);
    }
    bool isDirectory(const fs::path& p) override { return ! isBelowRefused(p) && FaultInjectingFileSystem::isDirectory(p); }
    bool isRegularFile(const fs::path& p) override { return ! isBelowRefused(p) && FaultInjectingFileSystem::isRegularFile(p); }
    std::string readRegularFile(const fs::path& p) override
    {
        if (isBelowRefused(p))
            throw NotARegularFileError("Not a regular file: " + p.string());
        return FaultInjectingFileSystem::readRegularFile(p);
    }
    std::vector<FileEntry> list(const fs::path& p) override
    {
        if (isBelowRefused(p))
            throw FileSystemError("Could not list: Permission denied", p, EACCES);
        auto entries = FaultInjectingFileSystem::list(p);
        if (! refused.empty() && normalisedAbsolute(p) == normalisedAbsolute(refused))
            for (auto& entry : entries)
                entry.kind = FileEntryKind::other;
        return entries;
    }

private:
    bool isBelowRefused(const fs::path& p) const { return ! refused.empty() && isWithin(refused, p); }
};

// The clean-up may remove only what it proved nothing names: a version or a
// recovery copy it could not read keeps every file of the folder.
TEST_F(EditorSaveTest, AVersionOrRecoveryCopyThatCannotBeReadKeepsEveryFile)
{
    const auto version = folder() / ".tramelo_versions" / "snapshots" / "v1.json";
    const auto recovery = JsonAudioProjectPersistence::recoveryDirectoryFor(folder()) / "autosave" / "1700000000000.json";
    const auto readFails = [](fs::path file) {
        return [file](const std::string& operation, const fs::path& path) {
            if (operation == "readRegularFile" && path == file)
                throw FileSystemError::readFailure("Could not read", path, EIO);
        };
    };
    const auto listFails = [](fs::path folder) {
        return [folder](const std::string& operation, const fs::path& path) {
            if (operation == "list" && path == folder)
                throw FileSystemError("Could not list: Input/output error", path, EIO);
        };
    };
    const struct
    {
        const char* name;
        std::function<void(const std::string&, const fs::path&)> fault;
        fs::path refused;
    } cases[] = {
        { "a version's read fails", readFails(version), {} },
        { "a recovery copy's read fails", readFails(recovery), {} },
        { "the versions cannot be listed", listFails(version.parent_path()), {} },
        { "the recovery copies cannot be listed", listFails(recovery.parent_path()), {} },
        { "the versions lie below a folder that refuses a look", nullptr, folder() / ".tramelo_versions" },
        { "the versions' folder can be listed but not entered", nullptr, version.parent_path() },
        { "the recovery folder can be listed but not entered", nullptr, recovery.parent_path().parent_path() },
        { "a recovery copy lies in a folder that refuses a look", nullptr, recovery.parent_path() },
    };
    LookRefusingFileSystem refusing;
    FileSystem::setCurrent(&refusing);
    const auto gather = [this] {
        CheckpointAudioRequest request;
        request.projectDir = folder();
        gatherCheckpointAudioAssets(request, [] {});
    };
    const std::set<std::string> all { "orphan.wav", "version.wav", "recovery.wav" };
    const auto prepare = [&] {
        for (const auto& name : all)
            writeFile(audio() / name, "x");
        writeText(version, R"({"tracks":[{"fileName":"version.wav"}]})");
        writeText(recovery, R"({"tracks":[{"fileName":"recovery.wav"}]})");
    };

    // Read whole, only the file nothing names goes; a pipe among the copies
    // is none and keeps nothing.
    prepare();
    ASSERT_EQ(::mkfifo((version.parent_path() / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((recovery.parent_path().parent_path() / "pipe").c_str(), 0644), 0);
    gather();
    EXPECT_EQ(audioFiles(), (std::set<std::string> { "version.wav", "recovery.wav" }));

    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        prepare();
        refusing.before = each.fault;
        refusing.refused = each.refused;
        gather();
        refusing.before = nullptr;
        refusing.refused.clear();
        EXPECT_EQ(audioFiles(), all);
    }
    FileSystem::setCurrent(&fileSystem);
}

// The same against the real file layer. Root enters any folder, so as root
// the look is made as another user, on this thread only.
TEST_F(EditorSaveTest, AFolderThatCanBeListedButNotEnteredOnDiskKeepsWhatItsCopiesName)
{
    const auto snapshots = folder() / ".tramelo_versions" / "snapshots";
    const auto recovery = JsonAudioProjectPersistence::recoveryDirectoryFor(folder());
    writeText(snapshots / "v1.json", R"({"tracks":[{"fileName":"version.wav"}]})");
    writeText(recovery / "autosave" / "1700000000000.json", R"({"tracks":[{"fileName":"recovery.wav"}]})");
    const bool asRoot = ::geteuid() == 0;
    const uid_t user = asRoot ? 65534 : ::geteuid();
    if (asRoot)
    {
        ASSERT_EQ(::chown(home.c_str(), user, user), 0);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
    }
    const auto namesAsUser = [&]() -> std::optional<std::set<std::string>> {
        ::setfsuid(user);
        const bool switched = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == user;
        std::optional<std::set<std::string>> names;
        try
        {
            names = namesKeptOnDisk(folder());
        }
        catch (const std::exception&)
        {
        }
        if (asRoot)
            ::setfsuid(0);
        if (! switched)
            throw std::runtime_error("could not look as another user");
        return names;
    };

    std::optional<std::set<std::string>> entered;
    try
    {
        entered = namesAsUser();
    }
    catch (const std::runtime_error& error)
    {
        GTEST_SKIP() << error.what();
    }
    ASSERT_TRUE(entered.has_value());
    EXPECT_TRUE(entered->contains("version.wav") && entered->contains("recovery.wav"));

    for (const auto& refused : { snapshots, recovery, recovery / "autosave" })
    {
        SCOPED_TRACE(refused.string());
        fs::permissions(refused, fs::perms(0600));
        const auto names = namesAsUser();
        fs::permissions(refused, fs::perms(0755));
        EXPECT_FALSE(names.has_value()) << "read as naming " << names->size() << " files";
    }
}

TEST(CheckpointAudioFileName, DecodesButNeverLeavesTheFolder)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/x/Kick.wav", "Kick.wav" },
        { "/x/My%20Song.wav", "My Song.wav" },
        { "/x/..%2Fproject.json", "project.json" },
        { "/x/%2E%2E", "%2E%2E" },
        { "/x/a%2F..", "a%2F.." },
        { "/x/bad%zzname.wav", "bad%zzname.wav" },
        { "/x/%5C..%5Cevil.wav", "evil.wav" },
        { "/x/ spaced.wav ", "spaced.wav" },
        // The name the document can store: it writes malformed bytes as U+FFFD.
        { "/x/caf\xe9.wav", "caf\xEF\xBF\xBD.wav" },
        { "/x/%E9\xe9.wav", "%E9\xEF\xBF\xBD.wav" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(checkpointAudioFileName(path), expected) << path;
}

// The editor's version requests, save after save on a changing project: an
// explicit save takes one 5 minutes after the newest, an autosave 15. An
// explicit save first writes a pending edit through the autosave, whose own
// request is not yet due; the explicit save's still takes its version.
TEST_F(EditorSaveTest, EachSaveTakesAVersionOnlyOnceItsIntervalHasPassed)
{
    addClip(writeFile(audio() / "a.wav", "take"), "a");
    const struct
    {
        const char* what;
        bool explicitSave; // else an autosave
        bool editFirst;
        std::chrono::seconds sinceNewest;
        bool taken;
    } steps[] = {
        { "a first explicit save", true, false, 0s, true },
        { "an explicit save 4 minutes on", true, false, 240s, false },
        { "an explicit save 5 minutes on", true, false, 300s, true },
        { "an autosave 10 minutes on", false, true, 600s, false },
        { "an autosave 15 minutes on", false, true, 900s, true },
        { "an edit saved explicitly 5 minutes on", true, true, 300s, true },
    };
    const auto start = clockMicros;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        const auto before = ProjectVersionStore::readVersions(folder());
        const auto newestMs = before.empty() ? start / 1000 : before.front().createdAtMs;
        clockMicros = (newestMs + std::chrono::milliseconds(step.sinceNewest).count()) * 1000;
        // An explicit save writes the project even unchanged.
        const auto saves = persistence->saves;
        if (step.editFirst)
        {
            edit();
            clockMicros -= 1000;
        }
        if (step.explicitSave)
            awaitTask(SaveAccess::saveProject(*editor));
        else
            ASSERT_TRUE(runUntil([&] { return persistence->saves > saves && ! editor->projectAutosaveCoordinator().isWriting(); }, 2s));
        ASSERT_TRUE(runUntil([&] { return ! editor->fields().cloud.localVersionSnapshotRunning; }));
        const auto after = ProjectVersionStore::readVersions(folder());
        ASSERT_EQ(after.size(), before.size() + (step.taken ? 1 : 0));
        if (step.taken)
            EXPECT_EQ(after.front().reason, step.explicitSave ? ProjectVersionReason::manualSave : ProjectVersionReason::autosave);
    }
}

// A save that writes the project takes no version while the history is
// switched off, nor when it is the leaving's save during an audio hold.
TEST_F(EditorSaveTest, ASaveTakesNoVersionWhileTheHistoryIsOffOrAudioIsHeld)
{
    const struct
    {
        const char* what;
        std::function<void(AudioEditorScreenState2&)> arrange;
    } cases[] = {
        { "history switched off", [](auto& e) { e.saveHooks().versionHistoryEnabled = [] { return false; }; } },
        { "audio held", [](auto& e) { e.fields().audioHold.audioHoldReason = AudioHoldReason::otherApp; } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        fs::remove_all(folder());
        fs::create_directories(folder());
        editor = makeEditor();
        each.arrange(*editor);
        awaitTask(SaveAccess::saveProject(*editor, { .forExit = true }));
        ASSERT_TRUE(runUntil([&] { return ! editor->fields().cloud.localVersionSnapshotRunning; }));
        EXPECT_EQ(persistence->saves, 1);
        EXPECT_FALSE(fs::exists(folder() / ".tramelo_versions"));
    }
}

// The folder moved away under the open editor and another project took its
// place: neither the autosave nor the explicit save writes into it, and the
// edits wait in the editor until the folder is the project's again.
TEST_F(EditorSaveTest, ASaveNeverWritesIntoAFolderThatNowHoldsAnotherProject)
{
    editor->project().projectId = "p1";
    addClip(writeFile(audio() / "kick.wav", "kick"), "one");
    awaitTask(SaveAccess::saveProject(*editor));
    const auto moved = home / "Song moved";
    fs::rename(folder(), moved);
    const auto other = Json { { "projectId", "p2" }, { "name", "Song" },
                              { "tracks", Json::array({ Json { { "fileName", "snare.wav" } } }) } }.dump();
    writeText(folder() / "project.json", other);
    writeText(audio() / "snare.wav", "snare");
    writeText(audio() / "hat.wav", "hat");

    edit();
    ASSERT_TRUE(runUntil([&] { return persistence->saves == 2 && ! editor->projectAutosaveCoordinator().isWriting(); }, 2s));
    EXPECT_TRUE(editor->projectAutosaveCoordinator().isDirty());
    EXPECT_THROW(awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true })), ProjectStateError);

    EXPECT_EQ(readText(folder() / "project.json"), other);
    EXPECT_EQ(audioFiles(), (std::set<std::string> { "snare.wav", "hat.wav" }));
    EXPECT_FALSE(fs::exists(JsonAudioProjectPersistence::recoveryDirectoryFor(folder())));
    EXPECT_TRUE(editor->projectAutosaveCoordinator().isDirty());

    // Put back, the project takes the edits that waited.
    fs::rename(folder(), home / "Other");
    fs::rename(moved, folder());
    awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true }));
    EXPECT_EQ(readJson(folder() / "project.json")["undoHistory"]["undo"].size(), 1u);
    EXPECT_EQ(audioFiles(), (std::set<std::string> { "kick.wav" }));
    EXPECT_EQ(readText(home / "Other" / "project.json"), other);
}

// An undo after the folder was taken by another project keeps its history
// out of it: that project, whose document holds no history of its own, would
// open with these steps as its own.
TEST_F(EditorSaveTest, AnUndoNeverWritesItsHistoryIntoAFolderThatNowHoldsAnotherProject)
{
    editor->project().projectId = "p1";
    edit(2);
    awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true }));
    fs::rename(folder(), home / "Song moved");
    const auto other = Json { { "projectId", "p2" }, { "name", "Song" }, { "tracks", Json::array() } }.dump();
    writeText(folder() / "project.json", other);

    awaitTask(editor->objects().undoCommands->performEditorUndo());
    ASSERT_FALSE(log->empty());
    EXPECT_EQ(log->back(), "undo step 2");
    EXPECT_FALSE(fs::exists(ProjectUndoHistoryStore::directoryFor(folder())));
    EXPECT_EQ(readText(folder() / "project.json"), other);
}

// The version a save asks for is taken in its own turn, after the document
// was written: a folder taken by another project meanwhile gets no version
// of it, nor loses one of its own to the trim.
TEST_F(EditorSaveTest, AVersionIsNeverTakenInAFolderThatNowHoldsAnotherProject)
{
    editor->project().projectId = "p1";
    const auto other = Json { { "projectId", "p2" }, { "name", "Song" }, { "tracks", Json::array() } }.dump();
    editor->saveHooks().versionHistoryEnabled = [&] {
        fs::rename(folder(), home / "Song moved");
        writeText(folder() / "project.json", other);
        return true;
    };
    awaitTask(SaveAccess::saveProject(*editor, { .propagateFailure = true }));
    ASSERT_TRUE(runUntil([&] { return ! editor->fields().cloud.localVersionSnapshotRunning; }));
    EXPECT_FALSE(fs::exists(folder() / ".tramelo_versions"));
    EXPECT_EQ(readText(folder() / "project.json"), other);
    EXPECT_TRUE(fs::exists(home / "Song moved" / "project.json"));
}

} // namespace
} // namespace tramelo
