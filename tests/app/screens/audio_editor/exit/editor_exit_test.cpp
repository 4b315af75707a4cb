// Leaving the editor against an engine behind the real channel, on fake
// time: the foreground exit (save, naming, shutdown, pop), the exits that
// write nothing, a save that fails, and the background exit through its
// route, with the next opening of the project waiting for it.
#include "app/helpers/audio_project_persistence.h"
#include "app/core/file_system.h"
#include "app/core/quit_flush.h"
#include "embedding/async/async_error.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/media/desktop_file_ingress.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "app/screens/audio_editor/editor_background_route.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/master_effects_page.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/panel/tablet_row_effects_page.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/ui/navigator.h"
#include "app/widgets/app_toast_body.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/project_name_input_dialog.h"
#include "app/widgets/tramelo_shell_dialog_button.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"
#include "embedding/encodable_value.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/widgets/effects_panel/eq_test_support.h"
#include "tests/support/file_hashes.h"
#include "tests/support/find_view.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Engine = testing::ProjectLoadEngineDouble;
using embedding::EncodableValue;
using namespace std::chrono_literals;

const std::string saveFailedRetry = "Project save failed. Your edits are kept. Retry to finish saving.";

// The real JSON persistence, counting checkpoints; a save can be made to fail
// or to wait until released.
class ExitPersistence : public AudioProjectPersistence
{
public:
    async::Task<> saveProjectState(AudioProjectSaveMode mode, fs::path projectDir, Json document) override
    {
        if (mode == AudioProjectSaveMode::checkpoint)
            ++checkpoints;
        if (failuresLeft > 0)
        {
            --failuresLeft;
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
        }
        if (recoveryCopyFailuresLeft > 0)
        {
            --recoveryCopyFailuresLeft;
            return savedWithoutRecoveryCopy(mode, std::move(projectDir), std::move(document));
        }
        if (holdNext)
        {
            holdNext = false;
            held.emplace("held save");
            return saveAfter(held->task(), mode, std::move(projectDir), std::move(document));
        }
        return real.saveProjectState(mode, std::move(projectDir), std::move(document));
    }

    async::Task<AudioProjectLoadResult> loadProjectState(fs::path projectDir) override
    {
        return real.loadProjectState(std::move(projectDir));
    }

    async::Task<> saveAfter(async::Task<> wait, AudioProjectSaveMode mode, fs::path projectDir, Json document)
    {
        co_await wait;
        co_await real.saveProjectState(mode, std::move(projectDir), std::move(document));
    }

    // The document lands, the recovery copy beside it does not.
    async::Task<> savedWithoutRecoveryCopy(AudioProjectSaveMode mode, fs::path projectDir, Json document)
    {
        co_await real.saveProjectState(mode, projectDir, std::move(document));
        throw RecoveryCopyNotWritten(FileSystemError("recovery folder is read-only", projectDir, EROFS));
    }

    JsonAudioProjectPersistence real;
    int checkpoints = 0;
    int failuresLeft = 0;
    int recoveryCopyFailuresLeft = 0;
    bool holdNext = false;
    std::optional<async::Completer<>> held;
};

class EditorExitTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        engine.install(engineChannel());
        forgetEarlierEditors();
        fs::create_directories(folder.path() / "Untitled Project" / "audio");
        writeProject(Json { { "nameConfirmed", true } });
    }

    void TearDown() override
    {
        editors.clear();
        screens.clear();
        navigator.reset();
        forgetEarlierEditors();
        FakeEngineTest::TearDown();
    }

    static void forgetEarlierEditors()
    {
        auto& wide = AudioEditorScreenState2::processWide();
        wide.pendingEngineShutdown.reset();
        wide.pendingBackgroundLeave.reset();
        wide.pendingBackgroundLeaveRetry = nullptr;
    }

    fs::path projectFolder() const { return folder.path() / "Untitled Project"; }

    void writeProject(const Json& document) { std::ofstream(projectFolder() / "project.json") << writeJsonText(document); }

    AudioEditorScreenState2::Services editorServices()
    {
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.noticeHost = [this] { return &notices; };
        services.requireProjectSourceWrite = [this] {
            if (refuseWrites)
                throw ProjectAccessDenied("disk refused");
        };
        services.l10nContext = [this] { return L10nContext { Locale::parse(language), nullptr }; };
        return services;
    }

    // Dialogs are held until closed; questions are answered by the test.
    EditorDialogServices editorDialogs()
    {
        return { [this](std::unique_ptr<juce::Component> shown) {
                    dialog = std::move(shown);
                    return std::function<void()>([this] { dialog.reset(); });
                },
                 [this](const ConfirmDialogRequest& request) { return confirm(request); },
                 [](std::unique_ptr<juce::Component>, std::optional<juce::Colour>) {
                     return async::Task<std::optional<std::string>>::completed(std::nullopt);
                 },
                 testing::unansweredDialogs().showBottomSheet };
    }
    std::function<async::Task<bool>(const ConfirmDialogRequest&)> confirm = [](const ConfirmDialogRequest&) {
        return async::Task<bool>::completed(true);
    };

    // An editor on the project, started and ready, outside any route.
    AudioEditorScreenState2& openReady(bool ownPersistence = false, const std::function<void(EditorOpening&)>& adjust = {})
    {
        auto services = editorServices();
        auto made = std::make_shared<AudioEditorScreenState2*>(nullptr);
        services.popEditorRoute = [this, made] { pops.push_back((*made)->exitAction()); };
        auto& editor = *editors.emplace_back(std::make_unique<AudioEditorScreenState2>(std::move(services), editorDialogs()));
        *made = &editor;
        if (! ownPersistence)
            editor.bindProjectPersistence(persistence);
        AudioEditorScreenState2TestAccess::exitServices(editor).scheduleEditorAutoSave = [this] { ++cloudAutoSaveArmed; };
        EditorOpening opening;
        opening.projectDir = projectFolder();
        if (adjust)
            adjust(opening);
        editor.initState(std::move(opening));
        runFrame();
        EXPECT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
        EXPECT_TRUE(editor.fields().startup.editorSessionReady);
        return editor;
    }

    // Play pressed with the engine holding its first transport step: a start
    // still under way, which goes on once the test releases what is held.
    async::Task<> startHeldAtTheEngine(AudioEditorScreenState2& editor)
    {
        engine.fixedReplies["preparePlaybackRoute"] = embedding::MethodReply::makeSuccess(EncodableValue(true));
        engine.fixedReplies["play"] = embedding::MethodReply::makeSuccess(EncodableValue(true));
        engine.calls.clear();
        engine.held = { "setTransportSeconds" };
        auto starting = editor.transport().togglePlayPause();
        EXPECT_TRUE(settle());
        return starting;
    }

    void leave(AudioEditorScreenState2& editor)
    {
        auto leaving = editor.handleBackPressed();
        EXPECT_TRUE(finish(leaving).succeeded());
    }

    // The dialog the editor shows, as the naming dialog.
    widgets::ProjectNameInputDialog* namingDialog() const
    {
        auto* frame = dynamic_cast<widgets::ProjectNameDialogFrame*>(dialog.get());
        return frame != nullptr ? &frame->getDialog() : nullptr;
    }

    void pressNoticeAction()
    {
        auto* toast = dynamic_cast<widgets::AppToastBody*>(notices.current.get());
        ASSERT_NE(toast, nullptr);
        auto* action = dynamic_cast<juce::Button*>(toast->getActionButton());
        ASSERT_NE(action, nullptr) << "the notice offers an action";
        action->triggerClick();
        ASSERT_TRUE(settle());
    }

    std::map<std::string, std::string> folderHashes() const { return testing::fileHashesUnder(projectFolder()); }
    // The project's name as the document on disk has it; empty when the document is not whole.
    std::string savedName() const
    {
        std::ifstream saved(projectFolder() / "project.json");
        const auto document = Json::parse(saved, nullptr, false);
        return document.is_object() ? document.value("name", std::string()) : std::string();
    }
    std::size_t engineCalls(const std::string& method) const { return engine.callsOf(method).size(); }
    bool printed(const std::string& line) const
    {
        const auto lines = debug.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool printedStartingWith(const std::string& start) const
    {
        const auto lines = debug.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    testing::TemporaryFolder folder;
    Engine engine;
    std::shared_ptr<ExitPersistence> persistence = std::make_shared<ExitPersistence>();
    testing::RecordingNoticeHost notices;
    std::unique_ptr<juce::Component> dialog;
    bool refuseWrites = false;
    std::string language = "en";
    int cloudAutoSaveArmed = 0;
    std::vector<std::optional<AudioEditorExitAction>> pops;
    std::vector<std::unique_ptr<AudioEditorScreenState2>> editors;
    std::unique_ptr<ui::Navigator> navigator;
    std::vector<juce::Component::SafePointer<AudioEditorScreen>> screens;
};

// An opened editor is ready, also when its start-up waits with nothing
// queued or running: the loop falling quiet is not the start-up's end.
TEST_F(EditorExitTest, OpeningWaitsForTheStartUpThroughAQuietLoop)
{
    engine.held = { "initialise" };
    scheduler.postAfter(1ms, [this] {
        engine.held.clear();
        engine.releaseHeld(success(EncodableValue(true)));
    });

    auto& editor = openReady();
    EXPECT_TRUE(editor.fields().startup.editorSessionReady);
    EXPECT_EQ(engineCalls("initialise"), 1u);
}

TEST_F(EditorExitTest, TheForegroundExitSavesShutsTheEngineDownOnceAndPopsOnce)
{
    auto& editor = openReady();
    editor.projectAutosaveCoordinator().markDirty();
    editor.setExitAction(AudioEditorExitAction::openLatest);
    persistence->holdNext = true;

    auto first = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(persistence->held.has_value()) << "the exit's save waits";
    auto second = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(second.isDone()) << "a second back action while the first saves does nothing";

    persistence->held->complete();
    ASSERT_TRUE(finish(first).succeeded());
    EXPECT_EQ(persistence->checkpoints, 1);
    EXPECT_FALSE(editor.projectAutosaveCoordinator().isDirty());
    EXPECT_EQ(engineCalls("shutdown"), 1u);
    ASSERT_EQ(pops.size(), 1u);
    EXPECT_EQ(pops[0], AudioEditorExitAction::openLatest) << "the route is popped with the exit action";

    editor.dispose();
    ASSERT_TRUE(settle());
    EXPECT_EQ(engineCalls("shutdown"), 1u) << "dispose after the exit's shutdown shuts down nothing";
}

// The panels' analytics time each open panel; leaving closes them, and what
// was open is reported closed (the others were never opened).
TEST_F(EditorExitTest, TheForegroundExitReportsTheOpenPanelsClosed)
{
    testing::ScopedAnalyticsRecording analytics;
    auto& editor = openReady();
    editor.chrome().openAddActionsPanel();
    editor.chrome().setActiveTopPopup(TopPopupType::tempo);

    leave(editor);
    std::vector<std::string> closed;
    for (const auto& [name, properties] : analytics->events)
        if (name == "daw_panel_closed")
            closed.push_back(properties.value("panel_id", std::string()));
    EXPECT_EQ(closed, (std::vector<std::string> { "add_actions", "tempo_popup" }));
    EXPECT_EQ(pops.size(), 1u);
}

// These exits pop the editor and write nothing at all.
TEST_F(EditorExitTest, ExitsThatMustNotWriteLeaveTheFolderAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<void(AudioEditorScreenState2&)> arrange;
        std::string line;
    };
    const Case cases[] = {
        { "a listen-only session drops its held edits",
          [](AudioEditorScreenState2& e) {
              e.usingCompatibilityAudio = true;
              e.fields().access.listenOnlyInMemoryDirty = true;
          },
          "" },
        { "audio held by a call",
          [](AudioEditorScreenState2& e) { e.fields().audioHold.audioHoldReason = AudioHoldReason::phoneCall; },
          "Exiting without saving because audio is waiting for a call to end." },
        { "the project may not be changed", [](AudioEditorScreenState2& e) { e.setCanMutateProject(false); },
          "Exiting without saving because the editor is not ready." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pops.clear();
        auto& editor = openReady();
        const auto before = folderHashes();
        const auto checkpointsBefore = persistence->checkpoints;
        editor.projectAutosaveCoordinator().markDirty();
        c.arrange(editor);

        leave(editor);

        EXPECT_EQ(pops.size(), 1u);
        EXPECT_EQ(persistence->checkpoints, checkpointsBefore);
        EXPECT_FALSE(editor.projectAutosaveCoordinator().isDirty());
        EXPECT_FALSE(editor.fields().access.listenOnlyInMemoryDirty);
        if (! c.line.empty())
        {
            EXPECT_TRUE(printed(c.line));
        }
        static_cast<void>(runUntil([] { return false; }, 10s));
        EXPECT_EQ(folderHashes(), before);
    }
}

// A document a newer version of the program wrote holds what this one cannot
// read: it opens view only with a notice, and neither an edit nor a save nor
// leaving writes a byte of the folder.
TEST_F(EditorExitTest, ADocumentOfANewerVersionOpensViewOnlyAndNothingWritesIt)
{
    writeProject(Json { { "version", 7 },
                        { "name", "Untitled Project" },
                        { "nameConfirmed", true },
                        { "arrangerSections", Json::array({ Json { { "name", "Verse" }, { "startMs", 0 } } }) },
                        { "ui", Json { { "gridDivision", "1/16" } } } });
    const auto before = folderHashes();
    auto& editor = openReady(true);

    editor.save().markProjectDirty(true);
    auto saving = editor.save().saveProject({ .propagateFailure = true });
    EXPECT_FALSE(finish(saving).succeeded());
    leave(editor);
    EXPECT_EQ(pops.size(), 1u);
    ASSERT_TRUE(settle());
    EXPECT_EQ(folderHashes(), before);

    EXPECT_FALSE(editor.canMutateProject());
    EXPECT_THROW(editor.access().requireProjectSourceWrite(), ProjectAccessDenied);
    EXPECT_THROW(editor.access().requireProjectSourceWriteOnWorker(), ProjectAccessDenied);
    const auto& issues = editor.projectLoadIssues();
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues.front().title, "Saved by a Newer Version");
}

TEST_F(EditorExitTest, FirstExitNamingKeepsTheEditorUnlessANameIsGiven)
{
    struct Case
    {
        const char* name;
        std::function<void(widgets::ProjectNameInputDialog&, std::unique_ptr<juce::Component>&)> answer;
        bool leaves;
        std::string folderName;
    };
    const Case cases[] = {
        { "cancelled", [](auto& d, auto&) { d.getCancelButton().onPressed(); }, false, "Untitled Project" },
        { "dismissed by a tap outside", [](auto&, auto& shown) { shown.reset(); }, false, "Untitled Project" },
        { "an empty name",
          [](auto& d, auto&) {
              d.getField().setText("   ");
              d.getSaveButton().onPressed();
          },
          false, "Untitled Project" },
        { "the same name", [](auto& d, auto&) { d.getSaveButton().onPressed(); }, true, "Untitled Project" },
        { "a new name",
          [](auto& d, auto&) {
              d.getField().setText("Night Drive");
              d.getSaveButton().onPressed();
          },
          true, "Night Drive" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pops.clear();
        cloudAutoSaveArmed = 0;
        writeProject(Json { { "name", "Untitled Project" }, { "nameConfirmed", false } });
        auto& editor = openReady();
        ASSERT_TRUE(editor.project().requiresProjectNaming);
        const auto checkpointsBefore = persistence->checkpoints;

        auto leaving = editor.handleBackPressed();
        ASSERT_TRUE(settle());
        auto* shown = namingDialog();
        ASSERT_NE(shown, nullptr);
        auto second = editor.handleBackPressed();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(second.isDone()) << "a second back action while naming does nothing";
        c.answer(*shown, dialog);
        ASSERT_TRUE(finish(leaving).succeeded());

        EXPECT_EQ(pops.size(), c.leaves ? 1u : 0u);
        EXPECT_EQ(editor.fields().cloud.editorExitInProgress, c.leaves);
        EXPECT_EQ(editor.project().requiresProjectNaming, ! c.leaves);
        EXPECT_EQ(persistence->checkpoints - checkpointsBefore, c.leaves ? 1 : 0);
        EXPECT_EQ(cloudAutoSaveArmed, c.leaves ? 0 : 1) << "a kept editor re-arms the cloud autosave";
        const auto saved = folder.path() / c.folderName;
        ASSERT_TRUE(fs::exists(saved / "project.json"));
        const auto document = Json::parse(std::ifstream(saved / "project.json"));
        EXPECT_EQ(document.value("nameConfirmed", false), c.leaves);
        if (c.leaves)
        {
            EXPECT_EQ(document.value("name", ""), c.folderName);
        }

        // The next case starts from the untitled folder again.
        if (c.folderName != "Untitled Project")
            fs::rename(saved, projectFolder());
        dialog.reset();
        editors.clear();
        forgetEarlierEditors();
        ASSERT_TRUE(settle());
    }
}

// A start still waiting for the engine when the exit pauses goes no further:
// the naming dialog is not played over, and a cancelled naming returns to an
// editor that is stopped, not one that plays on after the pause.
TEST_F(EditorExitTest, AStartUnderWayWhenTheExitPausesStaysStoppedAfterACancelledNaming)
{
    writeProject(Json { { "name", "Untitled Project" }, { "nameConfirmed", false } });
    auto& editor = openReady();
    auto starting = startHeldAtTheEngine(editor);
    ASSERT_EQ(engineCalls("setTransportSeconds"), 1u) << "the start waits for the engine";

    auto leaving = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    ASSERT_NE(namingDialog(), nullptr);
    ASSERT_EQ(engineCalls("pause"), 1u);
    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(finish(starting).succeeded());
    EXPECT_EQ(engineCalls("play"), 0u) << "no play after the exit's pause";
    EXPECT_FALSE(editor.fields().transport.isPlaying);

    namingDialog()->getCancelButton().onPressed();
    ASSERT_TRUE(finish(leaving).succeeded());
    EXPECT_TRUE(pops.empty());
    EXPECT_FALSE(editor.fields().transport.isPlaying);
    EXPECT_FALSE(editor.fields().transport.transportWantsPlaying);
    EXPECT_EQ(engineCalls("play"), 0u);
}

// A failed save never drops the edits: the editor stays, its engine runs,
// and the notice's Retry leaves once the save succeeds.
TEST_F(EditorExitTest, AForegroundExitWhoseSaveFailsStaysWithARetry)
{
    auto& editor = openReady();
    editor.projectAutosaveCoordinator().markDirty();
    persistence->failuresLeft = 2;

    leave(editor);

    EXPECT_TRUE(printed("Project save failed: disk full"));
    EXPECT_TRUE(pops.empty());
    EXPECT_EQ(engineCalls("shutdown"), 0u);
    EXPECT_TRUE(editor.projectAutosaveCoordinator().isDirty()) << "the edits are kept";
    EXPECT_FALSE(editor.fields().cloud.editorExitInProgress) << "the editor can be left again";
    EXPECT_TRUE(editor.timelineCallbacks().canMutateProject()) << "and edited again";
    EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);
    ASSERT_FALSE(notices.durations.empty());
    EXPECT_EQ(notices.durations.back(), 86400 * 1000);

    pressNoticeAction();
    ASSERT_TRUE(runUntil([&] { return ! pops.empty(); }, 10s));
    EXPECT_EQ(engineCalls("shutdown"), 1u);
    EXPECT_FALSE(editor.projectAutosaveCoordinator().isDirty());
}

// A recovery copy that cannot be written fails every save, but only after
// the document has landed: the edits are on disk, so Back still leaves
// instead of offering a retry that can never succeed.
TEST_F(EditorExitTest, AForegroundExitLeavesWhenOnlyTheRecoveryCopyCannotBeWritten)
{
    auto& editor = openReady();
    editor.project().projectName = "Saved Before Leaving";
    editor.projectAutosaveCoordinator().markDirty();
    std::ofstream(JsonAudioProjectPersistence::recoveryDirectoryFor(projectFolder())) << "a file where the copies go";

    leave(editor);

    EXPECT_TRUE(printedStartingWith("Project save failed: "));
    ASSERT_EQ(pops.size(), 1u) << "the editor was left";
    EXPECT_EQ(engineCalls("shutdown"), 1u);
    EXPECT_EQ(savedName(), "Saved Before Leaving");
    EXPECT_NE(notices.currentText().toStdString(), saveFailedRetry);
}

// A project on a read-only disk fails every save. Back stays only for edits
// that no write took; one opened and left unchanged is on disk as it is, and
// a retry could never succeed.
TEST_F(EditorExitTest, AForegroundExitFromAReadOnlyDiskStaysOnlyForEditsNoWriteTook)
{
    struct Case
    {
        const char* what;
        bool edited;
    };
    const Case cases[] = { { "opened and left unchanged", false }, { "with an edit no write took", true } };
    testing::FaultInjectingFileSystem disk;
    disk.before = [folder = projectFolder()](const std::string& operation, const fs::path& path) {
        if (isWithin(folder, path)
            && (operation == "writeFile" || operation == "rename" || operation == "createDirectories" || operation == "createDirectory"))
            throw FileSystemError("Could not write: Read-only file system", path, EROFS);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        pops.clear();
        notices.texts.clear();
        auto& editor = openReady();
        const auto shutdownsBefore = engineCalls("shutdown");
        const auto before = folderHashes();
        FileSystem::setCurrent(&disk);
        if (c.edited)
            editor.projectAutosaveCoordinator().markDirty();

        leave(editor);
        FileSystem::setCurrent(nullptr);

        EXPECT_TRUE(printedStartingWith("Project save failed: "));
        EXPECT_EQ(folderHashes(), before);
        if (c.edited)
        {
            EXPECT_TRUE(pops.empty()) << "the edits would be lost";
            EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);
            EXPECT_TRUE(editor.projectAutosaveCoordinator().isDirty());
        }
        else
        {
            EXPECT_EQ(pops.size(), 1u) << "the editor was left";
            EXPECT_EQ(engineCalls("shutdown") - shutdownsBefore, 1u);
            EXPECT_TRUE(notices.current == nullptr || notices.currentText().toStdString() != saveFailedRetry);
        }
        editors.clear();
        forgetEarlierEditors();
        ASSERT_TRUE(settle());
    }
}

// One attempt at a time, each after the frame; a failure hands over a retry;
// nothing runs after the first success.
TEST_F(EditorExitTest, TheExitTaskRunsOneAttemptAtATimeUntilOneSucceeds)
{
    int attempts = 0;
    std::optional<async::Completer<>> running;
    std::vector<std::string> errors;
    EditorExitTask::Retry retryGiven;
    auto task = EditorExitTask::create(
        [&] {
            ++attempts;
            running.emplace("attempt");
            return running->task();
        },
        [&](std::exception_ptr error, EditorExitTask::Retry retry) {
            errors.push_back(async::describeError(error));
            retryGiven = std::move(retry);
        });
    const auto attempt = [&] {
        task->retry();
        frames.renderFrame();
        ASSERT_TRUE(settle());
    };

    task->retry();
    EXPECT_EQ(attempts, 0) << "the screen change is drawn first";
    attempt();
    EXPECT_EQ(attempts, 1);
    attempt();
    EXPECT_EQ(attempts, 1) << "an attempt is running";

    running->fail(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(errors, std::vector<std::string> { "disk full" });
    EXPECT_FALSE(task->isDone());
    ASSERT_TRUE(retryGiven);
    retryGiven();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(attempts, 2);

    running->complete();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(task->completion().isDone());
    attempt();
    EXPECT_EQ(attempts, 2) << "a finished task runs no more";
}

// Writes of the project document wait on the worker until released.
class SlowDocumentWrites : public FileSystem
{
public:
    void writeFile(const fs::path& path, const std::string& bytes, bool flush, std::optional<unsigned> mode) override
    {
        if (path.filename().string().rfind("project.json.", 0) == 0)
        {
            std::unique_lock lock(mutex);
            entered = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        FileSystem::writeFile(path, bytes, flush, mode);
    }

    void release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    bool hasEntered()
    {
        const std::lock_guard lock(mutex);
        return entered;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

// The program quits while the project cannot be written: the edits stay in
// the editor, the quit is told so instead of ending the program as if they
// were written, and the notice's Retry writes them once the disk takes them
// (and says so again while it does not). A recovery copy that fails alone
// leaves the document whole on disk: nothing is lost and the quit goes on.
TEST_F(EditorExitTest, AQuitWhoseWriteFailsKeepsTheEditsAndOffersARetry)
{
    struct Case
    {
        const char* name;
        int writeFailures;
        int recoveryCopyFailures;
        bool kept;
    };
    const Case cases[] = {
        { "disk full", 2, 0, false },
        { "only the recovery copy fails", 0, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editors.clear();
        ASSERT_TRUE(settle());
        auto& editor = openReady();
        const auto shownBefore = notices.texts.size();
        editor.project().projectName = std::string("Edited Before The Quit: ") + c.name;
        editor.projectAutosaveCoordinator().markDirty();
        persistence->failuresLeft = c.writeFailures;
        persistence->recoveryCopyFailuresLeft = c.recoveryCopyFailures;

        const auto quit = QuitFlush::shared().flushAll(5s);
        ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms));
        if (c.kept)
        {
            ASSERT_TRUE(quit.outcome().succeeded());
            EXPECT_TRUE(quit.outcome().value());
            EXPECT_EQ(savedName(), editor.project().projectName);
            EXPECT_EQ(notices.texts.size(), shownBefore);
            continue;
        }
        ASSERT_FALSE(quit.outcome().succeeded()) << "the quit ended as if the edits were written";
        EXPECT_TRUE(async::isOfType<WorkNotKept>(quit.outcome().error()));
        EXPECT_TRUE(printed("Project autosave failed: disk full"));
        EXPECT_TRUE(editor.projectAutosaveCoordinator().isDirty()) << "the edits are kept";
        EXPECT_NE(savedName(), editor.project().projectName);
        EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);

        // The disk still refuses: the notice comes back.
        pressNoticeAction();
        ASSERT_TRUE(runUntil([&] { return ! editor.projectAutosaveCoordinator().isWriting(); }, 0ms));
        EXPECT_EQ(std::count(notices.texts.begin() + static_cast<std::ptrdiff_t>(shownBefore), notices.texts.end(), saveFailedRetry), 2);
        EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);

        pressNoticeAction();
        ASSERT_TRUE(runUntil([&] { return ! editor.projectAutosaveCoordinator().isDirty(); }, 0ms));
        EXPECT_EQ(savedName(), editor.project().projectName);
        const auto again = QuitFlush::shared().flushAll(5s);
        ASSERT_TRUE(runUntil([&] { return again.isDone(); }, 0ms));
        ASSERT_TRUE(again.outcome().succeeded()) << "nothing is left unwritten";
        EXPECT_TRUE(again.outcome().value());
    }
}

// A quit whose write failed has told the user once: the next quit with the
// failure unmended ends the program, so a folder that never takes the write
// cannot keep it open. Any write of the document that lands in between (the
// notice's Retry, an autosave, an explicit save) makes the next failure news
// again: that quit stays open too, instead of ending with the edits made since.
TEST_F(EditorExitTest, AQuitStaysOpenAgainOnlyAfterAWriteLandedSinceTheLastFailure)
{
    enum class Between { nothing, retry, autosave, save };
    struct Case
    {
        const char* name;
        Between between;
        int failuresBetween;
        int recoveryCopyFailuresBetween;
        bool keptOpenAgain;
    };
    const Case cases[] = {
        { "the failure unmended", Between::nothing, 0, 0, false },
        { "Retry wrote the edits", Between::retry, 0, 0, true },
        { "an autosave wrote the edits", Between::autosave, 0, 0, true },
        { "an autosave wrote the edits but not their recovery copy", Between::autosave, 0, 1, true },
        { "the explicit save wrote the edits", Between::save, 0, 0, true },
        // The save's own flush of the autosave fails; its document lands.
        { "the explicit save wrote the edits after its flush failed", Between::save, 1, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editors.clear();
        ASSERT_TRUE(settle());
        auto& editor = openReady();
        editor.project().projectName = std::string("Edited Before The First Quit: ") + c.name;
        editor.projectAutosaveCoordinator().markDirty();
        persistence->failuresLeft = 1;
        const auto first = QuitFlush::shared().flushAll(5s);
        ASSERT_TRUE(runUntil([&] { return first.isDone(); }, 0ms));
        ASSERT_TRUE(async::isOfType<WorkNotKept>(first.outcome().error()));

        persistence->failuresLeft = c.failuresBetween;
        persistence->recoveryCopyFailuresLeft = c.recoveryCopyFailuresBetween;
        if (c.between == Between::retry)
            pressNoticeAction();
        else if (c.between == Between::autosave)
            static_cast<void>(editor.projectAutosaveCoordinator().flush());
        else if (c.between == Between::save)
            ASSERT_TRUE(finish(editor.save().saveProject({ .propagateFailure = true })).succeeded());
        if (c.between != Between::nothing)
        {
            ASSERT_TRUE(runUntil([&] {
                return ! editor.projectAutosaveCoordinator().isWriting() && savedName() == editor.project().projectName;
            }, 0ms));
            ASSERT_EQ(persistence->failuresLeft, 0);
            ASSERT_EQ(persistence->recoveryCopyFailuresLeft, 0);
            editor.project().projectName = std::string("Edited Before The Second Quit: ") + c.name;
            editor.projectAutosaveCoordinator().markDirty();
        }
        persistence->failuresLeft = 1;
        const auto shownBefore = notices.texts.size();
        const auto second = QuitFlush::shared().flushAll(5s);
        ASSERT_TRUE(runUntil([&] { return second.isDone(); }, 0ms));
        EXPECT_TRUE(editor.projectAutosaveCoordinator().isDirty()) << "the second quit's write failed too";
        if (c.keptOpenAgain)
        {
            ASSERT_FALSE(second.outcome().succeeded()) << "the quit would end with the edits made since the write";
            EXPECT_TRUE(async::isOfType<WorkNotKept>(second.outcome().error()));
            EXPECT_EQ(notices.texts.size(), shownBefore + 1);
            EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);
        }
        else
        {
            ASSERT_TRUE(second.outcome().succeeded()) << "the user, told already, could never leave";
            EXPECT_TRUE(second.outcome().value());
        }
    }
}

// A quit that stayed open for a write that failed leaves the editor as it
// was: an autosave that comes due during a call is still held back for the
// call's end, as it is in an editor no quit has touched.
TEST_F(EditorExitTest, AfterAQuitThatStayedOpenACallStillHoldsTheAutosaveBack)
{
    for (const bool quitFirst : { false, true })
    {
        SCOPED_TRACE(quitFirst ? "after a quit that stayed open" : "no quit before");
        editors.clear();
        ASSERT_TRUE(settle());
        auto& editor = openReady();
        if (quitFirst)
        {
            editor.project().projectName = "Edited Before The Quit";
            editor.projectAutosaveCoordinator().markDirty();
            persistence->failuresLeft = 1;
            const auto quit = QuitFlush::shared().flushAll(5s);
            ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms));
            ASSERT_TRUE(async::isOfType<WorkNotKept>(quit.outcome().error()));
        }
        const auto savedBefore = savedName();
        editor.project().projectName = "Edited Just Before The Call";
        editor.projectAutosaveCoordinator().schedule(1s);
        editor.fields().audioHold.audioHoldReason = AudioHoldReason::phoneCall;
        static_cast<void>(runUntil([] { return false; }, 5s));
        EXPECT_EQ(savedName(), savedBefore) << "nothing is written while the call holds the audio";
        EXPECT_TRUE(editor.fields().audioHold.changedWhilePlaybackDeferred) << "the call's end writes it";
        editor.fields().audioHold.audioHoldReason = AudioHoldReason::none;
    }
}

// The program quits while Back's save is still writing: the quit waits for
// that write, the document it leaves is whole and holds the edit, and the
// editor taken down afterwards writes nothing more.
TEST_F(EditorExitTest, AQuitDuringTheExitsSaveWaitsForItAndLeavesTheProjectWhole)
{
    auto& editor = openReady();
    editor.project().projectName = "Edited Before The Quit";
    editor.projectAutosaveCoordinator().markDirty();
    persistence->holdNext = true;
    auto leaving = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(persistence->held.has_value()) << "the exit's save waits";

    const auto quit = QuitFlush::shared().flushAll(5s);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(quit.isDone()) << "the quit waits for the write under way";
    persistence->held->complete();
    ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms)) << "and for no timer";
    EXPECT_TRUE(quit.outcome().value());

    // The program takes the editor down, whatever its exit still had to do.
    const auto written = persistence->checkpoints;
    editors.clear();
    ASSERT_TRUE(settle());
    EXPECT_EQ(savedName(), "Edited Before The Quit");
    EXPECT_EQ(persistence->checkpoints, written) << "nothing is written after the editor has gone";
    EXPECT_TRUE(leaving.isDone());
}

// The editor goes while its save's worker is in the middle of writing: the
// worker's later write checks refuse instead of reaching into the destroyed
// editor, and the document on disk stays as it was.
TEST_F(EditorExitTest, AnEditorDestroyedDuringASlowWriteStopsTheWorkersWrite)
{
    auto& editor = openReady(true);
    const auto documentText = [this] {
        std::ifstream in(projectFolder() / "project.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto before = documentText();
    SlowDocumentWrites slow;
    FileSystem::setCurrent(&slow);
    struct Restore
    {
        SlowDocumentWrites& slow;
        ~Restore()
        {
            slow.release();
            FileSystem::setCurrent(nullptr);
        }
    } restore { slow };
    editor.projectAutosaveCoordinator().markDirty();
    auto saving = editor.projectAutosaveCoordinator().flush();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (! slow.hasEntered() && std::chrono::steady_clock::now() < deadline)
    {
        scheduler.runPending();
        drainMessageLoop();
        std::this_thread::yield();
    }
    ASSERT_TRUE(slow.hasEntered()) << "the document write started on a worker";

    editor.dispose();
    editors.clear();
    slow.release();
    ASSERT_TRUE(settle());

    EXPECT_EQ(documentText(), before);
}

// The program's quit waits for the editor's flush only up to its bound, then
// takes the editor down while the flush may still wait for an import or a
// render into the folder to end. That wait ends cancelled with the editor and
// never resumes into it, also when the work it waited for ends later.
TEST_F(EditorExitTest, HeldEditsStillWaitingWhenTheEditorGoesEndCancelledWithIt)
{
    struct Case
    {
        const char* name;
        // Starts the work in the editor's folder; answers what ends it.
        std::function<std::function<void()>(ProjectFolderRenders&)> begin;
    };
    const Case cases[] = {
        { "an import", [](ProjectFolderRenders& renders) -> std::function<void()> {
              auto held = std::make_shared<std::optional<ProjectFolderRenders::ImportHold>>(renders.holdImport());
              return [held] { held->reset(); };
          } },
        { "a render", [](ProjectFolderRenders& renders) -> std::function<void()> {
              const async::Completer<> ends("render");
              renders.duringRender([ends] { return ends.task(); }).detach();
              return [ends] { ends.complete(); };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& editor = openReady();
        const auto end = c.begin(*editor.objects().projectFolderRenders);
        auto ending = AudioEditorScreenState2TestAccess::endHeldEdits(editor);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(ending.isDone()) << "the held edits wait for the work to end";

        editor.dispose();
        editors.clear();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(ending.isDone() && ending.outcome().wasCancelled()) << "the wait ended with the editor";
        end();
        ASSERT_TRUE(settle());
        forgetEarlierEditors();
    }
}

// The ways the user brings audio into the project, each started on a ready
// editor; what each leaves in the saved project once its clips have joined.
struct ImportPath
{
    const char* name;
    // The engine call it is held in when the editor is left, and its answer.
    const char* heldIn;
    embedding::MethodReply answer;
    std::function<void(AudioEditorScreenState2&)> start;
    std::vector<std::string> savedFiles;
    // The project holds one imported clip, copied, first.
    bool copiesAClipFirst = false;
};

std::vector<ImportPath> importPaths(const fs::path& kick, const fs::path& snare)
{
    const auto answered = [](EncodableValue value) { return embedding::MethodReply::makeSuccess(std::move(value)); };
    const auto dropFromDesktop = [](std::vector<std::string> paths) {
        return [paths](AudioEditorScreenState2&) {
            DesktopFileIngressService::publishDragEvent(
                { DesktopFileDragPhase::dropped, DesktopFileIngressService::itemsForPaths(paths), std::nullopt });
        };
    };
    const auto clipAdded = answered(EncodableValue(static_cast<int>(JuceMutationResult::success)));
    return {
        { "a sample dropped on a row", "initialise", answered(EncodableValue(true)),
          [kick](AudioEditorScreenState2& editor) {
              EditorAudioImport::InsertOptions options;
              options.row = 0;
              options.uploadMethod = "dragdrop";
              async::runDetached(editor.clips().audioImport().insertAudioFileAtTimeline(kick, options).then([](bool) {}));
          },
          { "Kick.wav" } },
        { "a file dropped from the desktop", "initialise", answered(EncodableValue(true)),
          dropFromDesktop({ kick.string() }), { "Kick.wav" } },
        { "two files dropped from the desktop", "beginProjectClipLoad", answered({}),
          dropFromDesktop({ kick.string(), snare.string() }), { "Kick.wav", "Snare.wav" } },
        // Between the files of a drop no copy runs: the first has joined, the second not begun.
        { "the first of two files dropped from the desktop", "loadClipDetailed", clipAdded,
          dropFromDesktop({ kick.string(), snare.string() }), { "Kick.wav", "Snare.wav" } },
        { "a copied clip pasted", "loadClipDetailed", clipAdded,
          [](AudioEditorScreenState2& editor) {
              async::runDetached(AudioEditorScreenState2TestAccess::handlePasteClipAt(editor, 0, 5000.0).then([](bool) {}));
          },
          { "Kick.wav", "Kick.wav" }, true },
    };
}

// A fader of the master rack, the mixer or the clip inspector: its engine
// call, its step, its gesture in the right panel and where the project keeps
// its value.
struct MixFader
{
    const char* name;
    const char* engineMethod;
    const char* valueKey;
    const char* step;
    std::function<void(AudioEditorScreenState2&, double)> start, move, release;
    std::function<Json(const Json& saved)> savedValue;
    std::function<double(const ProjectModel&)> shown;
};

std::vector<MixFader> mixFaders()
{
    return {
        { "master gain", "setMasterGain", "gain", "Change master gain",
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().masterGainChangeStart(v); }, [](AudioEditorScreenState2& e, double v) { e.rightPanel().masterGainChanged(v); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().masterGainChangeEnd(v); }, [](const Json& saved) { return saved["master"]["gain"]; },
          [](const ProjectModel& m) { return m.masterGain; } },
        { "master pan", "setMasterPan", "pan", "Change master pan",
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().masterPanChangeStart(v); }, [](AudioEditorScreenState2& e, double v) { e.rightPanel().masterPanChanged(v); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().masterPanChangeEnd(v); }, [](const Json& saved) { return saved["master"]["pan"]; },
          [](const ProjectModel& m) { return m.masterPan; } },
        { "row gain", "setRowGain", "gain", "Change track gain",
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().rowGainChangeStart(0, v); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().rowGainChanged(0, "", v); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().rowGainChangeEnd(0, "", v); },
          [](const Json& saved) { return saved["rowStates"][0]["gain"]; },
          [](const ProjectModel& m) { return m.rowStates.at(0).gain; } },
        { "row pan", "setRowPan", "pan", "Change track pan",
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().rowPanChangeStart(0, v); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().rowPanChanged(0, "", v); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().rowPanChangeEnd(0, "", v); },
          [](const Json& saved) { return saved["rowStates"][0]["pan"]; },
          [](const ProjectModel& m) { return m.rowStates.at(0).pan; } },
        { "clip gain in the inspector", "setClipGain", "gain", "Change clip gain",
          [](AudioEditorScreenState2& e, double) { e.rightPanel().clipInspector().clipGainDragStarted(e.project().clips.at(0)->clipId); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().clipInspector().clipGainDragged(e.project().clips.at(0)->clipId, v); },
          [](AudioEditorScreenState2& e, double) { e.rightPanel().clipInspector().clipGainDragEnded(e.project().clips.at(0)->clipId); },
          [](const Json& saved) { return saved["tracks"][0]["gain"]; },
          [](const ProjectModel& m) { return m.clips.at(0)->gain; } },
        { "clip pitch in the inspector", "setClipPitch", "semitones", "Change clip pitch",
          [](AudioEditorScreenState2& e, double) { e.rightPanel().clipInspector().clipPitchDragStarted(e.project().clips.at(0)->clipId); },
          [](AudioEditorScreenState2& e, double v) { e.rightPanel().clipInspector().clipPitchDragged(e.project().clips.at(0)->clipId, v); },
          [](AudioEditorScreenState2& e, double) { e.rightPanel().clipInspector().clipPitchDragEnded(e.project().clips.at(0)->clipId); },
          [](const Json& saved) { return saved["tracks"][0]["pitchSemitones"]; },
          [](const ProjectModel& m) { return m.clips.at(0)->pitchSemitones; } },
    };
}

// Below, with the edits it reads.
Json savedClipsAndHistory(const fs::path& project);

// A gesture on the editor's screen, done with the mouse (released or still
// down), and the step its release records.
struct HeldGesture
{
    using Drive = std::function<void(AudioEditorScreen&, bool release)>;
    const char* name;
    Drive gesture;
    const char* step;
};

// The background exit: the editor's screen on its route in a navigator.
class EditorBackgroundExitTest : public EditorExitTest
{
protected:
    void SetUp() override
    {
        EditorExitTest::SetUp();
        navigator = std::make_unique<ui::Navigator>();
        navigator->setBounds(0, 0, 800, 600);
    }

    struct Pushed
    {
        ui::RouteResult<AudioEditorExitAction> result;
        AudioEditorScreen* screen = nullptr;
    };

    // The test's own dialogs unless the application's are asked for.
    Pushed pushEditor(AuthService* auth = nullptr, std::function<void(AudioEditorScreenState2::Services&)> adjust = {},
                      AudioEditorScreen::DialogsFor dialogsFor = {})
    {
        EditorOpening opening;
        opening.projectDir = projectFolder();
        opening.authService = auth;
        auto services = editorServices();
        if (adjust)
            adjust(services);
        if (! dialogsFor)
            dialogsFor = [this](const juce::Component&) { return editorDialogs(); };
        auto screen = std::make_unique<AudioEditorScreen>(std::move(opening), std::move(services), EditorLifecycleHooks {},
                                                          EditorAppLifecycleHooks {}, dialogsFor);
        auto* shown = screen.get();
        screens.emplace_back(shown);
        auto result = pushEditorBackgroundRoute(*navigator, std::move(screen));
        return { result, shown };
    }

    EditorBackgroundRoute* topRoute() const { return dynamic_cast<EditorBackgroundRoute*>(navigator->currentRoute()); }

    // A ready editor on a project without clips, which Back leaves in the
    // foreground or the background; with a file given, its clip is imported
    // and copied for a paste.
    Pushed pushEditorForImport(bool foreground, const fs::path& clipToCopy,
                               std::function<void(AudioEditorScreenState2::Services&)> adjust = {})
    {
        writeProject(Json { { "nameConfirmed", true } });
        auto pushed = pushEditor(nullptr, std::move(adjust));
        auto& editor = pushed.screen->getState();
        runFrame();
        EXPECT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
        // Rows picked for a group: Back takes the foreground way out.
        editor.fields().selection.rowGroupingSelectionActive = foreground;
        if (! clipToCopy.empty())
        {
            AudioEditorScreenState2TestAccess::AudioFileImport import;
            import.file = clipToCopy;
            import.showLoadingOverlay = false;
            EXPECT_TRUE(finish(AudioEditorScreenState2TestAccess::insertAudioFileOnRow(editor, std::move(import))).succeeded());
            AudioEditorScreenState2TestAccess::handleCopyClip(editor, 0);
        }
        return pushed;
    }

    // As pushEditorForImport, with the screen's own timeline taking the
    // editor's calls, as in the application.
    Pushed pushEditorOnItsTimeline(bool foreground, const fs::path& clipToCopy)
    {
        return pushEditorForImport(foreground, clipToCopy,
                                   [](AudioEditorScreenState2::Services& services) { services.timelineController = nullptr; });
    }

    // Back on an editor whose save fails: the exit is abandoned and the
    // editor handed back.
    void leaveWithAFailedSave(AudioEditorScreenState2& editor)
    {
        refuseWrites = true;
        auto abandoned = editor.handleBackPressed();
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return abandoned.isDone(); }, 10s));
        refuseWrites = false;
        ASSERT_FALSE(editor.fields().cloud.editorExitInProgress) << "the exit was abandoned";
    }

    // Back, held once the project is written (on the engine's shutdown,
    // which engine.releaseHeld lets go): edits are closed for the exit then.
    void leaveUntilTheSaveIsWritten(AudioEditorScreenState2& editor, std::optional<async::Task<>>& leaving)
    {
        engine.held = { "shutdown" };
        const auto shutdownsBefore = engineCalls("shutdown");
        leaving = editor.handleBackPressed();
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == shutdownsBefore + 1; }, 10s));
    }

    // Each import path, started on a fresh editor that Back leaves each way.
    void forEachImportAndWayOut(const std::function<void(const ImportPath&, bool foreground, Pushed&)>& check)
    {
        const testing::CraftedMediaFiles make { folder.path() / "incoming" };
        for (const auto& path : importPaths(make.toneWav("Kick.wav"), make.toneWav("Snare.wav")))
            for (const bool foreground : { false, true })
            {
                SCOPED_TRACE(std::string(path.name) + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
                auto pushed = pushEditorForImport(foreground, path.copiesAClipFirst ? make.toneWav("Kick.wav") : fs::path());
                check(path, foreground, pushed);
                forgetLeftProject();
            }
    }

    // The foreground exit pops once it has saved; the background one removes its route then.
    bool exitEnded(const Pushed& pushed, bool foreground) const
    {
        return foreground ? pushed.result.isComplete() : screens.back().getComponent() == nullptr;
    }

    // Back pressed with the engine's shutdown held: once it is asked for,
    // the exit has saved. Answers the leave, which ends once the test lets
    // the shutdown go.
    async::Task<> leaveUntilTheShutdown(AudioEditorScreenState2& editor)
    {
        engine.held = { "shutdown" };
        engine.calls.clear();
        auto leaving = editor.handleBackPressed();
        frames.renderFrame();
        EXPECT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s));
        return leaving;
    }

    std::vector<HeldGesture> timelineGestures();

    // A ready editor with a clip whose fader was pressed at 0.5 and moved to
    // 0.8, the pointer still down.
    Pushed pushEditorHoldingFader(const MixFader& fader, bool foreground)
    {
        const testing::CraftedMediaFiles make { folder.path() / "incoming" };
        auto pushed = pushEditorForImport(foreground, make.toneWav("Kick.wav"));
        auto& editor = pushed.screen->getState();
        fader.start(editor, 0.5);
        fader.move(editor, 0.8);
        EXPECT_TRUE(settle());
        return pushed;
    }

    // Each fader held through an exit that ended the press's gesture with its
    // step and was then abandoned (its save failed): the case gets the editor
    // and its number of steps then, and the editor leaves after it.
    void onEachFaderAfterAnAbandonedExit(
        const std::function<void(const MixFader& fader, AudioEditorScreenState2& editor, std::size_t steps)>& check)
    {
        for (const auto& fader : mixFaders())
        {
            SCOPED_TRACE(fader.name);
            auto pushed = pushEditorHoldingFader(fader, true);
            auto& editor = pushed.screen->getState();
            refuseWrites = true;
            auto leaving = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(runUntil([&] { return leaving.isDone(); }, 10s));
            ASSERT_FALSE(editor.fields().cloud.editorExitInProgress) << "the exit was abandoned";
            refuseWrites = false;
            const auto newest = editor.undoManager().undoHistoryNewestFirst();
            ASSERT_FALSE(newest.empty());
            EXPECT_EQ(newest.front().description, fader.step) << "the exit's step";

            check(fader, editor, newest.size());
            if (HasFatalFailure())
                return;

            auto leavingAgain = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, true); }, 10s)) << "the exit ends";
            forgetLeftProject();
        }
    }

    // The rest of a press the exit ended: its moves and its release play
    // nothing and leave the value and the steps as they are.
    void expectTheRestOfThePressChangesNothing(const MixFader& fader, AudioEditorScreenState2& editor, double shown,
                                              std::size_t steps)
    {
        engine.calls.clear();
        fader.move(editor, 0.3);
        fader.release(editor, 0.3);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(engine.callsOf(fader.engineMethod).empty()) << "the rest of the press plays nothing";
        EXPECT_DOUBLE_EQ(fader.shown(editor.project()), shown);
        EXPECT_EQ(editor.undoManager().undoHistoryNewestFirst().size(), steps);
    }

    // The first save (the gesture released) has the gesture's step as its
    // newest and becomes the expected one; a later save (held) must equal it.
    void expectSavedAsWhenReleased(std::optional<Json>& expected, const char* step, const char* held) const
    {
        const auto saved = savedClipsAndHistory(projectFolder());
        if (expected.has_value())
        {
            EXPECT_EQ(saved, *expected) << held;
            return;
        }
        ASSERT_FALSE(saved["undo"].empty());
        EXPECT_EQ(saved["undo"].back().get<std::string>(), step) << "the released gesture is the newest step";
        expected = saved;
    }

    // The next case starts over on an empty project.
    void forgetLeftProject()
    {
        fs::remove_all(projectFolder() / "audio");
        fs::remove_all(projectFolder() / ".tramelo_undo");
        // Its versions and recovery copies name its audio too, and would
        // keep the next import from taking those names.
        fs::remove_all(projectFolder() / ".tramelo_versions");
        fs::remove_all(JsonAudioProjectPersistence::recoveryDirectoryFor(projectFolder()));
        fs::create_directories(projectFolder() / "audio");
        forgetEarlierEditors();
    }

    // A ready editor with an edit, left while every write is refused; the leave.
    async::Task<> leaveWithARefusedSave()
    {
        auto& editor = pushEditor().screen->getState();
        runFrame();
        EXPECT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
        editor.projectAutosaveCoordinator().markDirty();
        refuseWrites = true;
        auto leaving = editor.handleBackPressed();
        frames.renderFrame();
        return leaving;
    }
};

TEST_F(EditorBackgroundExitTest, LeavingPopsAtOnceSavesAfterAndTheNextOpeningWaits)
{
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    editor.projectAutosaveCoordinator().markDirty();
    const auto before = folderHashes();
    engine.held = { "shutdown" };

    auto leaving = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pushed.result.isComplete()) << "the caller gets its answer at once";
    EXPECT_EQ(navigator->currentRoute(), nullptr);
    EXPECT_EQ(folderHashes(), before) << "nothing is saved before the next frame";
    ASSERT_TRUE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
    auto second = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(second.isDone());

    // The same project opened again meanwhile waits for the exit's work.
    auto reopened = pushEditor();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s));
    EXPECT_NE(folderHashes(), before) << "the exit saved the project";
    EXPECT_EQ(engineCalls("initialise"), 1u) << "the reopened editor has not started";
    ASSERT_NE(screens[0].getComponent(), nullptr) << "the left editor stays until its task ends";
    EXPECT_FALSE(ui::Route::of(*screens[0])->isVisible()) << "out of sight";

    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(finish(reopened.screen->getState().editorSessionCompletion()).succeeded());
    EXPECT_TRUE(reopened.screen->getState().fields().startup.editorSessionReady);
    EXPECT_EQ(engineCalls("initialise"), 2u);
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 1s)) << "the route is removed";
    EXPECT_EQ(engineCalls("shutdown"), 1u) << "disposing the left editor shuts nothing down again";
    EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
}

// A start still waiting for the engine when the editor is left in the
// background goes no further: nothing plays under the exit's save or while
// the exit waits for the engine to shut down.
TEST_F(EditorBackgroundExitTest, AStartUnderWayWhenTheEditorIsLeftInTheBackgroundDoesNotPlayUnderTheSave)
{
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    editor.projectAutosaveCoordinator().markDirty();
    const auto before = folderHashes();
    std::unique_ptr<embedding::MethodResult> shutdownReply;
    engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
        if (call.method() != "shutdown")
            return false;
        shutdownReply = std::move(result);
        return true;
    };
    auto starting = startHeldAtTheEngine(editor);
    ASSERT_EQ(engineCalls("setTransportSeconds"), 1u) << "the start waits for the engine";

    auto leaving = editor.handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return shutdownReply != nullptr; }, 10s)) << "the exit paused, saved and waits";
    EXPECT_NE(folderHashes(), before) << "the exit saved the project";
    ASSERT_EQ(engineCalls("pause"), 1u);
    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(finish(starting).succeeded());
    EXPECT_EQ(engineCalls("play"), 0u) << "no play after the exit's pause";

    shutdownReply->reply(embedding::MethodReply::makeSuccess({}));
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 10s)) << "the exit ends";
}

// The program quits while the editor left in the background still waits for
// its engine shutdown: the quit's flush has nothing more to write, the
// navigator and the editor out of sight go with the window, and the late
// shutdown reply reaches neither; the project stays saved.
TEST_F(EditorBackgroundExitTest, AQuitWhileTheBackgroundExitShutsTheEngineDownTakesItDownWithoutALateReplyIntoIt)
{
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    editor.project().projectName = "Saved Before The Quit";
    editor.projectAutosaveCoordinator().markDirty();
    engine.held = { "shutdown" };
    auto leaving = editor.handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s)) << "the exit's task has saved and waits";

    const auto quit = QuitFlush::shared().flushAll(5s);
    ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms));
    EXPECT_TRUE(quit.outcome().value());
    navigator.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(screens[0].getComponent(), nullptr) << "the editor went with the window";

    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(savedName(), "Saved Before The Quit");
}

// While rows are being picked for a group, Back on a background route takes
// the foreground way out: the editor stays on screen until it has saved and
// shut the engine down.
TEST_F(EditorBackgroundExitTest, WhileRowsArePickedForAGroupBackLeavesInTheForeground)
{
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    editor.fields().selection.rowGroupingSelectionActive = true;
    editor.projectAutosaveCoordinator().markDirty();
    const auto before = folderHashes();
    engine.held = { "shutdown" };

    auto leaving = editor.handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s));
    EXPECT_FALSE(pushed.result.isComplete()) << "still on screen while the engine shuts down";
    EXPECT_NE(navigator->currentRoute(), nullptr);
    EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value()) << "no background exit";
    EXPECT_NE(folderHashes(), before) << "saved before leaving";

    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return pushed.result.isComplete(); }, 10s)) << "popped once the engine is down";
    EXPECT_EQ(engineCalls("shutdown"), 1u);
}

// An inner overlay open on the route takes the back action first: each Back
// closes the newest one and leaves nothing; once none is open, Back leaves.
TEST_F(EditorBackgroundExitTest, BackClosesTheRoutesOpenOverlaysOneAtATimeBeforeLeaving)
{
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    auto* route = topRoute();
    ASSERT_NE(route, nullptr);
    std::vector<std::string> closed;
    route->localHistory().add([&] { closed.push_back("menu"); });
    route->localHistory().add([&] { closed.push_back("popup"); });

    for (const auto& expected : { std::vector<std::string> { "popup" }, std::vector<std::string> { "popup", "menu" } })
    {
        leave(editor);
        EXPECT_EQ(closed, expected);
        EXPECT_FALSE(pushed.result.isComplete()) << "the editor stays";
        EXPECT_EQ(navigator->currentRoute(), route);
        EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
    }

    auto leaving = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pushed.result.isComplete()) << "no overlay left: Back leaves in the background";
    EXPECT_EQ(closed.size(), 2u);
}

// An overlay that closed by itself is not closed again by a later Back, and
// one opened while another closes is the next to go.
TEST(EditorLocalHistoryTest, BackClosesOnlyOverlaysStillOpen)
{
    EditorLocalHistory history;
    std::vector<std::string> closed;
    history.add([&] { closed.push_back("first"); });
    const auto selfClosing = history.add([&] { closed.push_back("self-closing"); });
    history.add([&] {
        closed.push_back("opener");
        history.add([&] { closed.push_back("opened"); });
    });
    history.remove(selfClosing);

    while (history.popOne())
        ;
    EXPECT_EQ(closed, (std::vector<std::string> { "opener", "opened", "first" }));
    EXPECT_TRUE(history.empty());
    EXPECT_THROW(history.add({}), std::invalid_argument);
}

// An editor left while its project still loads tells nothing of that load
// on the screen the user went back to: the notice of a clip kept aside
// belongs to an editor that is gone.
TEST_F(EditorBackgroundExitTest, AnEditorLeftWhileItsProjectLoadsShowsNoLoadNotice)
{
    writeProject(Json { { "nameConfirmed", true },
                        { "rows", Json::array({ Json { { "rowId", 1 }, { "name", "Track 1" } } }) },
                        { "tracks", Json::array({ Json { { "fileName", "gone.wav" }, { "rowId", 1 }, { "offset", 0.0 },
                                                          { "trimStartMs", 0 }, { "trimEndMs", 1000 }, { "clipId", "c1" } } }) } });
    engine.held = { "setMasterGain" };
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(runUntil([&] { return engineCalls("setMasterGain") == 1; }, 10s));

    auto leaving = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(pushed.result.isComplete()) << "Back leaves during the load";
    const auto shownBefore = notices.texts;
    engine.held.clear();
    engine.releaseHeld();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 10s)) << "the exit ends";
    EXPECT_EQ(notices.texts, shownBefore);
    const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
    ASSERT_EQ(saved.value("tracks", Json::array()).size(), 1u) << "the clip kept aside is saved with the project";
}

// A sample dropped on a row just before Back (no overlay holds the editor
// then) is still being copied and loaded: the exit's save waits for its
// clip, so the project keeps it, whichever way the editor leaves.
TEST_F(EditorBackgroundExitTest, AClipStillImportingWhenTheEditorIsLeftIsSavedWithTheProject)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    for (const bool foreground : { false, true })
    {
        SCOPED_TRACE(foreground ? "leaving in the foreground" : "leaving in the background");
        writeProject(Json { { "nameConfirmed", true } });
        auto pushed = pushEditor();
        auto& editor = pushed.screen->getState();
        runFrame();
        ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
        // Rows picked for a group: Back takes the foreground way out.
        editor.fields().selection.rowGroupingSelectionActive = foreground;
        AudioEditorScreenState2TestAccess::AudioFileImport import;
        import.file = make.toneWav("Kick.wav");
        import.showLoadingOverlay = false;
        engine.held = { "loadClipDetailed" };
        const auto loadsBefore = engineCalls("loadClipDetailed");
        auto importing = AudioEditorScreenState2TestAccess::insertAudioFileOnRow(editor, std::move(import));
        ASSERT_TRUE(runUntil([&] { return engineCalls("loadClipDetailed") == loadsBefore + 1; }));

        auto leaving = editor.handleBackPressed();
        frames.renderFrame();
        ASSERT_TRUE(settle());
        engine.held.clear();
        engine.releaseHeld(embedding::MethodReply::makeSuccess(EncodableValue(static_cast<int>(JuceMutationResult::success))));
        // The foreground exit pops once it has saved; the background one removes its route then.
        const auto exited = [&] { return foreground ? pushed.result.isComplete() : screens.back().getComponent() == nullptr; };
        ASSERT_TRUE(runUntil(exited, 10s)) << "the exit ends";

        const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
        const auto tracks = saved.value("tracks", Json::array());
        ASSERT_EQ(tracks.size(), 1u) << saved.dump();
        EXPECT_EQ(tracks[0].value("fileName", ""), "Kick.wav");
        // With its history too: a kept step of this import would name Kick.wav.
        forgetLeftProject();
    }
}

// An import still in its first engine calls when the editor is left (before
// any copy into the project began) is waited for all the same, whichever way
// the editor leaves: the project is saved with its clips.
TEST_F(EditorBackgroundExitTest, AnImportInItsFirstEngineCallsWhenTheEditorIsLeftIsSavedWithTheProject)
{
    forEachImportAndWayOut([this](const ImportPath& path, bool foreground, Pushed& pushed) {
        auto& editor = pushed.screen->getState();
        engine.held = { path.heldIn };
        const auto callsBefore = engineCalls(path.heldIn);
        path.start(editor);
        ASSERT_TRUE(runUntil([&] { return engineCalls(path.heldIn) == callsBefore + 1; }));

        auto leaving = editor.handleBackPressed();
        frames.renderFrame();
        ASSERT_TRUE(settle());
        engine.held.clear();
        engine.releaseHeld(path.answer);
        ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";

        const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
        std::vector<std::string> files;
        for (const auto& track : saved.value("tracks", Json::array()))
            files.push_back(track.value("fileName", ""));
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, path.savedFiles);
    });
}

// An import begun once the exit has begun (the editor still saving on
// screen, or already gone from it) adds nothing: no clip, and no copy left
// behind in the project's folder.
TEST_F(EditorBackgroundExitTest, AnImportBegunAfterTheExitBeganAddsNothing)
{
    forEachImportAndWayOut([this](const ImportPath& path, bool foreground, Pushed& pushed) {
        auto& editor = pushed.screen->getState();
        const auto clipsBefore = editor.project().clips.size();
        const auto filesBefore = testing::fileHashesUnder(projectFolder() / "audio");
        std::optional<async::Task<>> leaving;
        leaveUntilTheSaveIsWritten(editor, leaving);
        if (HasFatalFailure())
            return;

        path.start(editor);
        ASSERT_TRUE(settle());
        EXPECT_EQ(editor.project().clips.size(), clipsBefore) << "no clip joins the editor being left";
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
        ASSERT_TRUE(settle());

        const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
        EXPECT_EQ(saved.value("tracks", Json::array()).size(), clipsBefore);
        EXPECT_EQ(testing::fileHashesUnder(projectFolder() / "audio"), filesBefore) << "no copy is left behind";
    });
}

// An undo or redo pressed once the exit has begun (the editor still saving
// on screen, or already gone from it) changes nothing: the clips stay as
// they were saved.
TEST_F(EditorBackgroundExitTest, AnUndoOrRedoPressedAfterTheExitBeganChangesNothing)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const bool undo : { true, false })
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(undo ? "undo" : "redo") + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            auto pushed = pushEditorForImport(foreground, kick);
            auto& editor = pushed.screen->getState();
            auto& commands = *editor.objects().undoCommands;
            if (! undo)
                ASSERT_TRUE(finish(commands.performEditorUndo()).succeeded());
            const auto clipsBefore = editor.project().clips.size();
            engine.held = { "shutdown" };
            const auto shutdownsBefore = engineCalls("shutdown");
            auto leaving = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == shutdownsBefore + 1; }, 10s));

            async::runDetached(undo ? commands.performEditorUndo() : commands.performEditorRedo());
            ASSERT_TRUE(settle());
            EXPECT_EQ(editor.project().clips.size(), clipsBefore) << "the editor being left keeps its clips";
            engine.held.clear();
            engine.releaseHeld();
            ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
            const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
            EXPECT_EQ(saved.value("tracks", Json::array()).size(), clipsBefore);
            forgetLeftProject();
        }
}

// What an edit changes in the open editor: its clips, its rows, its tempo
// and its undo history.
Json editedState(AudioEditorScreenState2& editor)
{
    Json clips = Json::array();
    for (const auto& clip : editor.project().clips)
        clips.push_back(Json { { "file", clip->file.filename().string() }, { "offset", clip->offset },
                               { "trimStart", clip->trimStartRequested.count() }, { "trimEnd", clip->trimEndRequested.count() },
                               { "row", clip->rowIndex } });
    Json rows = Json::array();
    for (const auto& row : editor.project().rows)
        rows.push_back(row.name);
    const auto& settings = editor.project().settings;
    return Json { { "clips", clips },
                  { "rows", rows },
                  { "tempo", editor.project().tempo },
                  { "loop", Json { settings.loopEnabled, settings.loopStartMs, settings.loopEndMs } },
                  { "steps", editor.undoManager().undoDepth() } };
}

// An edit begun from the timeline, the tempo control or the loop's controls
// once the exit writes the project (the editor still on screen, or already gone from it) changes
// nothing: the editor keeps the project its exit saved.
TEST_F(EditorBackgroundExitTest, AnEditBegunOnceTheExitSavesChangesNothing)
{
    using Access = AudioEditorScreenState2TestAccess;
    using Edit = std::function<async::Task<>(AudioEditorScreenState2&)>;
    const auto fromTimeline = [](std::function<void(TimelineCallbacks&)> call) -> Edit {
        return [call](AudioEditorScreenState2& e) {
            auto callbacks = e.timelineCallbacks();
            call(callbacks);
            return async::Task<>::completed();
        };
    };
    const auto awaitedFromTimeline = [](std::function<async::Task<>(TimelineCallbacks&)> call) -> Edit {
        return [call](AudioEditorScreenState2& e) {
            auto callbacks = e.timelineCallbacks();
            return call(callbacks);
        };
    };
    const std::pair<const char*, Edit> edits[] = {
        { "a clip split", fromTimeline([](TimelineCallbacks& c) { c.onCutClipAt(0, 500.0); }) },
        { "a clip moved", awaitedFromTimeline([](TimelineCallbacks& c) { return c.onMoveClips({ { 0, 1500.0, 0 } }); }) },
        { "a clip trimmed", [](AudioEditorScreenState2& e) { return Access::commitTimelineClipTrim(e, 0, 100.0, 600.0); } },
        { "a clip stretched",
          [](AudioEditorScreenState2& e) { return Access::applyExactClipStretch(e, 0, 2000.0).then([](bool) {}); } },
        { "a clip deleted", awaitedFromTimeline([](TimelineCallbacks& c) { return c.onDeleteClips({ 0 }); }) },
        { "a row added", fromTimeline([](TimelineCallbacks& c) { c.onAddRow(); }) },
        { "a row renamed", fromTimeline([](TimelineCallbacks& c) { c.onRenameRow(0, "Drums"); }) },
        { "a row's gain set", fromTimeline([](TimelineCallbacks& c) { c.onRowGainCommitted(0, 1.0, 0.5); }) },
        { "the tempo changed", [](AudioEditorScreenState2& e) { return e.tempo().applyProjectTempoChange(140.0, true); } },
        { "the bottom bar's loop toggled",
          [](AudioEditorScreenState2& e) {
              e.transport().bar().toggleLoopFromBottomBar();
              return async::Task<>::completed();
          } },
        { "the loop strip's region moved", fromTimeline([](TimelineCallbacks& c) { c.onLoopRegionChanged(1000, 5000); }) },
        { "the loop strip turned on", fromTimeline([](TimelineCallbacks& c) { c.onLoopEnabledChanged(true); }) },
    };
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const auto& [name, edit] : edits)
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(name) + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            auto pushed = pushEditorForImport(foreground, kick);
            auto& editor = pushed.screen->getState();
            const auto before = editedState(editor);
            engine.held = { "shutdown" };
            const auto shutdownsBefore = engineCalls("shutdown");
            auto leaving = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == shutdownsBefore + 1; }, 10s));

            const auto loopPushesBefore = engineCalls("setLoopRegion");
            async::runDetached(edit(editor));
            ASSERT_TRUE(settle());
            EXPECT_EQ(editedState(editor), before) << "the editor being left keeps the project it saved";
            EXPECT_EQ(engineCalls("setLoopRegion"), loopPushesBefore) << "the engine plays the loop the project keeps";
            EXPECT_FALSE(editor.timelineCallbacks().canMutateProject()) << "the timeline starts no gesture";
            engine.held.clear();
            engine.releaseHeld();
            ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
            forgetLeftProject();
        }
}

// A clip popup open on the editor when its exit closes edits dims the actions
// that would change the project at once: a press on them would be refused.
TEST_F(EditorBackgroundExitTest, AClipPopupOpenWhenTheExitClosesEditsDimsWhatWouldChangeTheProject)
{
    struct Case
    {
        const char* what;
        bool pastePopup;
        const char* action;
    };
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const auto& c : { Case { "the paste popup", true, "Place clone" }, Case { "the selected clip's popup", false, "Delete" } })
    {
        SCOPED_TRACE(c.what);
        auto pushed = pushEditorOnItsTimeline(true, kick);
        auto& editor = pushed.screen->getState();
        auto* view = testing::findView<AudioCanvasTimelineView>(*pushed.screen);
        ASSERT_NE(view, nullptr);
        auto& gestures = view->state().clipGestures();
        if (c.pastePopup)
            gestures.setPastePopupTarget(0, 3000.0);
        else
            gestures.setSingleClipSelection(0, 500.0);
        editor.refreshAudioEditorView();
        ASSERT_TRUE(settle());
        auto& popups = view->body().clipPopups();
        auto& bar = c.pastePopup ? popups.pastePopup() : popups.selectedClipPopup();
        const auto button = [&]() -> const TimelineClipPopupButton* {
            for (const auto* b : bar.buttons())
                if (b->label() == c.action)
                    return b;
            return nullptr;
        };
        ASSERT_TRUE(bar.isShown());
        ASSERT_NE(button(), nullptr);
        ASSERT_TRUE(button()->isEnabledAction());

        // An exit whose save fails stays in the editor, which may be edited again.
        leaveWithAFailedSave(editor);
        if (HasFatalFailure())
            return;
        ASSERT_NE(button(), nullptr);
        EXPECT_TRUE(button()->isEnabledAction()) << "after a failed save";

        std::optional<async::Task<>> leaving;
        leaveUntilTheSaveIsWritten(editor, leaving);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(bar.isShown()) << "the editor is still on screen";
        ASSERT_NE(button(), nullptr);
        EXPECT_FALSE(button()->isEnabledAction()) << "once the exit has saved";

        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, true); }, 10s)) << "the exit ends";
        forgetLeftProject();
    }
}

// The clip options open in the right panel when the exit closes edits are
// made again inert, as the clip popups are, and live again when a failed
// save hands the editor back.
TEST_F(EditorBackgroundExitTest, TheClipOptionsOpenWhenTheExitClosesEditsFollowIt)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    auto pushed = pushEditorForImport(true, make.toneWav("Kick.wav"));
    auto& editor = pushed.screen->getState();
    ASSERT_FALSE(editor.project().clips.empty());
    const auto gainId = "tablet_clip_gain_" + juce::String(editor.project().clips.front()->clipId);
    editor.rightPanel().clipInspector().openTabletAudioClipOptions(0);
    ASSERT_TRUE(settle());
    const auto gainLive = [&] {
        auto* body = pushed.screen->rightPanel().body();
        auto* gain = body == nullptr ? nullptr : testing::findViewWithId(*body, gainId);
        return gain != nullptr && gain->isEnabled();
    };
    ASSERT_TRUE(gainLive());

    leaveWithAFailedSave(editor);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(gainLive()) << "after a failed save";

    std::optional<async::Task<>> leaving;
    leaveUntilTheSaveIsWritten(editor, leaving);
    if (HasFatalFailure())
        return;
    ASSERT_NE(pushed.screen->rightPanel().body(), nullptr) << "the editor is still on screen";
    EXPECT_FALSE(gainLive()) << "once the exit has saved";

    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, true); }, 10s)) << "the exit ends";
    forgetLeftProject();
}

// What a saved project holds of its clips, its groups' mix and its undo
// history, in a form two saves of the same edits agree on.
Json savedClipsAndHistory(const fs::path& project)
{
    const auto saved = Json::parse(std::ifstream(project / "project.json"));
    Json clips = Json::array();
    for (const auto& track : saved.value("tracks", Json::array()))
        clips.push_back(Json { { "fileName", track.value("fileName", "") }, { "offset", track.value("offset", 0.0) },
                               { "trimStartMs", track.value("trimStartMs", Json()) }, { "trimEndMs", track.value("trimEndMs", Json()) } });
    std::sort(clips.begin(), clips.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    const auto history = saved.value("undoHistory", Json::object());
    const auto descriptions = [&history](const char* stack) {
        Json steps = Json::array();
        for (const auto& record : history.value(stack, Json::array()))
            steps.push_back(record.value("description", ""));
        return steps;
    };
    Json groups = Json::array();
    for (const auto& group : saved.value("trackGroups", Json::array()))
        groups.push_back(Json { { "gain", group.value("gain", Json()) }, { "pan", group.value("pan", Json()) } });
    const auto master = saved.value("master", Json::object());
    return Json { { "clips", clips },
                  { "groups", groups },
                  { "master", Json { { "gain", master.value("gain", Json()) }, { "pan", master.value("pan", Json()) } } },
                  { "undo", descriptions("undo") },
                  { "redo", descriptions("redo") } };
}

// An edit of the clips still in its engine calls when the editor is left is
// waited for, whichever way the editor leaves: the project is saved as it is
// once the edit has ended, with the edit's step in its undo history, the same
// as when Back comes after the edit.
TEST_F(EditorBackgroundExitTest, AnEditStillInItsEngineCallsWhenTheEditorIsLeftIsSavedWithTheProject)
{
    using Access = AudioEditorScreenState2TestAccess;
    using Step = std::function<async::Task<>(AudioEditorScreenState2&)>;
    const auto undo = [](AudioEditorScreenState2& e) { return e.undoManager().undo().then([](EditorUndoActionPtr) {}); };
    const auto redo = [](AudioEditorScreenState2& e) { return e.undoManager().redo().then([](EditorUndoActionPtr) {}); };
    const auto split = [](AudioEditorScreenState2& e) { return Access::handleCutClipAt(e, 0, 500.0); };
    const auto move = [](AudioEditorScreenState2& e) { return Access::handleMoveClips(e, { { 0, 1500.0, 0 } }); };
    struct Edit
    {
        const char* name;
        Step before;   // done before the edit, to its end
        Step edit;
        const char* heldIn;   // the edit's first engine call
    };
    const Edit edits[] = {
        { "a clip split", {}, split, "loadClipDetailed" },
        { "a clip moved", {}, move, "updateClipTimelineBatch" },
        { "a clip trimmed", {}, [](AudioEditorScreenState2& e) { return Access::commitTimelineClipTrim(e, 0, 100.0, 600.0); },
          "moveClipToRow" },
        { "a deleted clip brought back by undo", [](AudioEditorScreenState2& e) { return Access::handleDeleteClip(e, 0); },
          undo, "loadClipDetailed" },
        { "an import brought back by redo", undo, redo, "loadClipDetailed" },
        { "a move taken back by undo", move, undo, "moveClipToRow" },
        { "a split taken back by undo", split, undo, "moveClipToRow" },
    };
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const auto& c : edits)
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(c.name) + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            std::optional<Json> expected;
            for (const bool backDuringTheEdit : { false, true })
            {
                auto pushed = pushEditorForImport(foreground, kick);
                auto& editor = pushed.screen->getState();
                if (c.before)
                    ASSERT_TRUE(finish(c.before(editor)).succeeded());
                if (backDuringTheEdit)
                {
                    engine.held = { c.heldIn };
                    const auto callsBefore = engineCalls(c.heldIn);
                    async::runDetached(c.edit(editor));
                    ASSERT_TRUE(runUntil([&] { return engineCalls(c.heldIn) == callsBefore + 1; }));
                }
                else
                    ASSERT_TRUE(finish(c.edit(editor)).succeeded());

                auto leaving = editor.handleBackPressed();
                frames.renderFrame();
                ASSERT_TRUE(settle());
                engine.held.clear();
                engine.releaseHeld(embedding::MethodReply::makeSuccess(
                    EncodableValue(static_cast<int>(JuceMutationResult::success))));
                ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
                const auto saved = savedClipsAndHistory(projectFolder());
                if (! expected.has_value())
                    expected = saved;
                else
                    EXPECT_EQ(saved, *expected) << "left during the edit";
                forgetLeftProject();
            }
        }
}

// Steps held back to merge a burst (a tempo run, a header's wheel notches,
// a paint stroke's copies) are still open when Back comes inside their
// window. Whichever way the editor leaves, the history it saves holds them:
// the reopened project has the edit, and one undo takes exactly it back.
TEST_F(EditorBackgroundExitTest, AStepHeldOpenWhenTheEditorIsLeftIsSavedAndOneUndoAfterReopeningTakesItBack)
{
    const auto paintingTimeline = std::make_shared<int>(0);
    struct Held
    {
        const char* name;
        // What the edit changes, as an editor holds it.
        std::function<Json(AudioEditorScreenState2&)> state;
        // Starts the burst on the shown editor; answers the state it leaves.
        std::function<Json(Pushed&)> start;
    };
    const auto clipOffsets = [](AudioEditorScreenState2& e) {
        Json offsets = Json::array();
        for (const auto& clip : e.project().clips)
            offsets.push_back(clip->offset);
        return offsets;
    };
    // A stroke begun on the clip's row, with one copy laid at 3 s.
    const auto paintACopy = [&](Pushed& p) {
        auto callbacks = p.screen->getState().timelineCallbacks();
        callbacks.onPaintStrokeStarted(paintingTimeline);
        EXPECT_TRUE(finish(callbacks.onPasteClipAt(0, 3000.0)).value());
        return callbacks;
    };
    const Held kinds[] = {
        { "a tempo run", [](AudioEditorScreenState2& e) { return Json(e.project().tempo); },
          [](Pushed& p) {
              p.screen->getState().tempo().setProjectTempoFromUi(140.0);
              return Json(140.0);
          } },
        { "a header's wheel notches", [](AudioEditorScreenState2& e) { return Json(e.project().rowStates.at(0).gain); },
          [](Pushed& p) {
              auto* view = testing::findView<AudioCanvasTimelineView>(*p.screen);
              EXPECT_NE(view, nullptr);
              if (view == nullptr)
                  return Json();
              auto& mix = view->state().mixGesture();
              EXPECT_TRUE(mix.applyWheelGain(0, -50.0, {}));
              return Json(mix.liveGain(0).value_or(-1.0));
          } },
        { "a paint stroke's copies", clipOffsets,
          [&](Pushed& p) {
              paintACopy(p);
              return Json { 0.0, 3.0 };
          } },
        // The exit waits for the copy still loading: it joins its stroke's step.
        { "a paint stroke with a copy still loading", clipOffsets,
          [&](Pushed& p) {
              auto callbacks = paintACopy(p);
              engine.held = { "loadClipDetailed" };
              const auto loadsBefore = engineCalls("loadClipDetailed");
              async::runDetached(callbacks.onPasteClipAt(0, 5000.0).then([](bool) {}));
              EXPECT_TRUE(runUntil([&] { return engineCalls("loadClipDetailed") == loadsBefore + 1; }, 0ms));
              return Json { 0.0, 3.0, 5.0 };
          } },
    };
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const auto& kind : kinds)
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(kind.name) + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            auto pushed = pushEditorOnItsTimeline(foreground, kick);
            auto& editor = pushed.screen->getState();
            const auto before = kind.state(editor);
            const auto edited = kind.start(pushed);
            ASSERT_TRUE(settle());
            ASSERT_NE(edited, before);

            auto leaving = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(settle());
            engine.held.clear();
            engine.releaseHeld(embedding::MethodReply::makeSuccess(EncodableValue(static_cast<int>(JuceMutationResult::success))));
            ASSERT_TRUE(settle());
            ASSERT_TRUE(exitEnded(pushed, foreground)) << "the exit ends inside the burst's window";

            auto& reopened = openReady();
            EXPECT_EQ(kind.state(reopened), edited) << "the project was saved with the edit";
            ASSERT_TRUE(finish(reopened.undoManager().undo()).succeeded());
            EXPECT_EQ(kind.state(reopened), before) << "the saved history's newest step is the edit";
            reopened.dispose();
            editors.clear();
            ASSERT_TRUE(settle());
            forgetLeftProject();
        }
}

// A plug-in's own window changes the plug-in without the editor hearing of
// it: one still open once the exit's save has read the plug-ins would change
// what plays and never be saved. The exit closes them all before that read,
// and none opens again while it writes the project.
TEST_F(EditorBackgroundExitTest, ThePlugInWindowsCloseBeforeTheExitsSaveReadsThePlugIns)
{
    const std::set<std::string> pluginReads { "getMasterEffectIds", "getMasterEffects", "getMasterEffectState",
                                              "getTrackEffectIdsForRow", "getTrackEffectsForRow", "getTrackEffectState",
                                              "getMidiClipPluginState" };
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const bool nativeWindows : { true, false })
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(nativeWindows ? "plug-in windows" : "no plug-in windows")
                         + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            auto pushed = pushEditorForImport(foreground, kick);
            auto& editor = pushed.screen->getState();
            editor.objects().platformCapabilities.nativePluginEditor = nativeWindows;
            engine.held = { "shutdown" };
            engine.calls.clear();
            auto leaving = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s));

            const auto& calls = engine.calls;
            const auto closed = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.method == "closeHostedPluginEditors"; });
            const auto firstRead = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return pluginReads.contains(c.method); });
            ASSERT_NE(firstRead, calls.end()) << "the save reads the plug-ins";
            if (nativeWindows)
            {
                EXPECT_EQ(engineCalls("closeHostedPluginEditors"), 1u);
                EXPECT_LT(closed - calls.begin(), firstRead - calls.begin()) << "closed before the save reads the plug-ins";
            }
            else
                EXPECT_EQ(closed, calls.end()) << "an engine without plug-in windows is asked nothing";

            // Neither the master rack, the right panel's effect page nor the timeline opens one again.
            editor.objects().platformCapabilities.nativePluginEditor = true;
            async::CancellationSource pages;
            auto master = masterEffectsPageInputs(editor, pages.token());
            auto row = tabletRowFxPanelInputs(editor, 0, 0, pages.token());
            auto timeline = editor.timelineCallbacks();
            EXPECT_FALSE(master.canMutateProject()) << "the master rack's effects stop taking edits";
            EXPECT_FALSE(row.canMutateProject()) << "the effect page stops taking edits";
            ASSERT_TRUE(master.onOpenEffectEditor && row.onOpenEffectEditor && timeline.onOpenRowEffectEditor);
            EXPECT_FALSE(finish(master.onOpenEffectEditor(0)).value());
            EXPECT_FALSE(finish(row.onOpenEffectEditor(0, 0)).value());
            EXPECT_FALSE(finish(timeline.onOpenRowEffectEditor(0, 0)).value());
            EXPECT_EQ(engineCalls("openMasterPluginEditor") + engineCalls("openTrackPluginEditor"), 0u);
            pages.cancel();

            engine.held.clear();
            engine.releaseHeld();
            ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
            forgetLeftProject();
        }
}

// A fader of the master rack or the mixer still held when Back is pressed
// plays its value; the exit's save writes that value with its undo step, and
// the release that comes afterwards neither puts the old value back in the
// engine nor changes the saved project.
TEST_F(EditorBackgroundExitTest, AFaderHeldWhenTheExitBeginsIsSavedAtTheValueItPlays)
{
    const auto faders = mixFaders();
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const auto& fader : faders)
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(fader.name) + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            auto pushed = pushEditorForImport(foreground, kick);
            auto& editor = pushed.screen->getState();
            fader.start(editor, 0.5);
            fader.move(editor, 0.8);
            ASSERT_TRUE(settle());
            ASSERT_FALSE(engine.callsOf(fader.engineMethod).empty()) << "the fader plays live";
            auto leaving = leaveUntilTheShutdown(editor);
            ASSERT_EQ(engineCalls("shutdown"), 1u);
            const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));

            fader.move(editor, 0.3);
            fader.release(editor, 0.3);
            ASSERT_TRUE(settle());
            // The engine keeps the value that was playing (the step may send it once more).
            for (const auto& call : engine.callsOf(fader.engineMethod))
                EXPECT_DOUBLE_EQ(reply::realOr(Engine::argument(call, fader.valueKey), -1.0), 0.8);
            EXPECT_DOUBLE_EQ(fader.savedValue(saved).get<double>(), 0.8) << "the value it played when Back was pressed";
            const auto undo = saved["undoHistory"].value("undo", Json::array());
            ASSERT_FALSE(undo.empty());
            EXPECT_EQ(undo.back().value("description", ""), fader.step) << "with its step";

            engine.held.clear();
            engine.releaseHeld();
            ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
            forgetLeftProject();
        }
}

// A fader still held when the editor's screen goes without an exit (the
// screen's destruction disposes its state) ends as its release would: the
// project keeps the value it plays with the step that takes it back, and the
// slider's own end, coming as its view goes, adds nothing.
TEST_F(EditorBackgroundExitTest, AFaderHeldWhenTheEditorGoesEndsWithItsStep)
{
    for (const auto& fader : mixFaders())
    {
        SCOPED_TRACE(fader.name);
        auto& editor = pushEditorHoldingFader(fader, false).screen->getState();
        editor.dispose();
        ASSERT_TRUE(settle());
        const auto& undo = editor.undoManager();
        const auto newest = undo.undoHistoryNewestFirst();
        ASSERT_FALSE(newest.empty());
        EXPECT_EQ(newest.front().description, fader.step);
        EXPECT_DOUBLE_EQ(fader.shown(editor.project()), 0.8);

        fader.release(editor, 0.3);
        ASSERT_TRUE(settle());
        EXPECT_EQ(undo.undoHistoryNewestFirst().size(), newest.size()) << "the late end records nothing";
        EXPECT_DOUBLE_EQ(fader.shown(editor.project()), 0.8);
        forgetLeftProject();
    }
}

// An exit that ended a held fader and was then abandoned (its save failed)
// leaves the rest of that press without effect: its moves and its release
// neither play nor change the project, which keeps the value and the step
// the exit made; the next press is a gesture of its own.
TEST_F(EditorBackgroundExitTest, AFaderPressOutlivingAnAbandonedExitChangesNothingMore)
{
    onEachFaderAfterAnAbandonedExit([this](const MixFader& fader, AudioEditorScreenState2& editor, std::size_t steps) {
        expectTheRestOfThePressChangesNothing(fader, editor, 0.8, steps);

        fader.start(editor, 0.8);
        fader.move(editor, 0.6);
        fader.release(editor, 0.6);
        ASSERT_TRUE(settle());
        EXPECT_DOUBLE_EQ(fader.shown(editor.project()), 0.6) << "the next press is a gesture of its own";
        EXPECT_EQ(editor.undoManager().undoHistoryNewestFirst().size(), steps + 1);
    });
}

// A value set on such a fader while its press is still held (a screen
// reader's, the keys', which the slider hands over as a gesture of its own)
// is played and recorded as its own step; the rest of the press still
// changes nothing.
TEST_F(EditorBackgroundExitTest, AValueSetDuringAPressOutlivingAnAbandonedExitLeavesTheRestOfThePressEnded)
{
    onEachFaderAfterAnAbandonedExit([this](const MixFader& fader, AudioEditorScreenState2& editor, std::size_t steps) {
        fader.start(editor, 0.8);
        fader.move(editor, 0.6);
        fader.release(editor, 0.6);
        ASSERT_TRUE(settle());
        EXPECT_DOUBLE_EQ(fader.shown(editor.project()), 0.6) << "the value set is played";
        EXPECT_EQ(editor.undoManager().undoHistoryNewestFirst().size(), steps + 1) << "and recorded";

        expectTheRestOfThePressChangesNothing(fader, editor, 0.6, steps + 1);
    });
}

// The mouse on a view of the editor's screen, as JUCE hands it over: the
// button held from the press at `down`.
juce::MouseEvent mouseOn(juce::Component& view, juce::Point<float> at, juce::Point<float> down, bool held)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys mods(held ? juce::ModifierKeys::leftButtonModifier : 0);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view,
                            now, down, now, 1, at != down);
}

// A press on the view dragged along the points; released unless told to hold.
void dragOn(juce::Component& view, juce::Point<float> from, const std::vector<juce::Point<float>>& path, bool release)
{
    view.mouseDown(mouseOn(view, from, from, true));
    for (const auto at : path)
        view.mouseDrag(mouseOn(view, at, from, true));
    if (release)
        view.mouseUp(mouseOn(view, path.empty() ? from : path.back(), from, false));
}

// The timeline's gestures whose live values reach the project before their
// release: a trim, a stretch, a clip drag and a group's gain on its header.
std::vector<HeldGesture> EditorBackgroundExitTest::timelineGestures()
{
    const auto onCanvas = [](AudioEditorScreen& screen, std::function<void(TimelineClipGestures&, juce::Component& body,
                                                                            juce::Point<float> canvasOrigin)> act) {
        auto* view = testing::findView<AudioCanvasTimelineView>(screen);
        ASSERT_NE(view, nullptr);
        auto& body = view->body();
        auto* canvas = testing::findViewWithId(body, "audio_canvas_timeline_canvas");
        ASSERT_NE(canvas, nullptr);
        const auto origin = juce::Point<float>(static_cast<float>(canvas->getX()),
                                               static_cast<float>(-view->state().viewport().verticalOffset()));
        act(view->state().clipGestures(), body, origin);
    };
    // The clip chosen by a click, then its end handle dragged 40 px to the left with the tool.
    const auto dragTheEnd = [this, onCanvas](TimelineTool tool, const char* mode) -> HeldGesture::Drive {
        return [this, onCanvas, tool, mode](AudioEditorScreen& screen, bool release) {
            onCanvas(screen, [&](TimelineClipGestures& gestures, juce::Component& body, juce::Point<float> origin) {
                testing::findView<AudioCanvasTimelineView>(screen)->state().tools().tool = tool;
                const auto rect = gestures.getClipRect(0);
                ASSERT_TRUE(rect.has_value());
                const auto centre = rect->getCentre().toFloat() + origin;
                dragOn(body, centre, {}, true);
                // Past the double-click time: the next press is a press of its own.
                scheduler.advance(1s);
                const juce::Point<float> handle { static_cast<float>(rect->getRight()) + 15.0f + origin.x, centre.y };
                dragOn(body, handle, { handle.translated(-20.0f, 0.0f), handle.translated(-40.0f, 0.0f) }, release);
                if (! release)
                    EXPECT_EQ(gestures.gestureMode, mode);
            });
        };
    };
    // The rows grouped, then the group's gain dragged down on its lead's header.
    const HeldGesture::Drive dragTheGroupGain = [this](AudioEditorScreen& screen, bool release) {
        auto& editor = screen.getState();
        editor.timelineCallbacks().onAddRow();
        ASSERT_TRUE(runUntil([&] { return editor.project().rows.size() == 2; }));
        editor.timelineCallbacks().onCreateRowGroup({ 0, 1 }, "Band", std::nullopt);
        ASSERT_TRUE(runUntil([&] { return editor.project().trackGroups.size() == 1; }));
        runFrame();
        ASSERT_TRUE(settle());
        auto* slider = testing::findViewWithId(screen, "timeline_tablet_row_gain_0");
        ASSERT_NE(slider, nullptr);
        const auto y = static_cast<float>(slider->getHeight()) / 2.0f;
        const auto width = static_cast<float>(slider->getWidth());
        dragOn(*slider, { width * 0.66f, y }, { { width * 0.5f, y }, { width * 0.3f, y } }, release);
    };
    // The clip dragged 60 px to the right along its row.
    const HeldGesture::Drive dragTheClip = [onCanvas](AudioEditorScreen& screen, bool release) {
        onCanvas(screen, [release](TimelineClipGestures& gestures, juce::Component& body, juce::Point<float> origin) {
            const auto rect = gestures.getClipRect(0);
            ASSERT_TRUE(rect.has_value());
            const auto centre = rect->getCentre().toFloat() + origin;
            dragOn(body, centre, { centre.translated(30.0f, 0.0f), centre.translated(60.0f, 0.0f) }, release);
            if (! release)
                EXPECT_EQ(gestures.gestureMode, "drag");
        });
    };
    return {
        { "a clip's end trimmed", dragTheEnd(TimelineTool::pencil, "trim-end"), "Trim audio clip" },
        { "a clip's end stretched", dragTheEnd(TimelineTool::stretch, "stretch-end"), "Stretch clip" },
        { "a clip dragged", dragTheClip, "Move audio clip" },
        { "a group's gain dragged on its header", dragTheGroupGain, "Change track gain" },
    };
}

// A gesture whose pointer is still down when the editor is left from the
// keyboard ends as its release would: the project is saved with what the
// gesture shows and with its step in the undo history, the same as when the
// pointer came up before Back.
TEST_F(EditorBackgroundExitTest, AGestureStillHeldWhenTheEditorIsLeftIsSavedWithItsStep)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    const auto cases = timelineGestures();
    for (const auto& [name, gesture, step] : cases)
        for (const bool foreground : { false, true })
        {
            SCOPED_TRACE(std::string(name) + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
            std::optional<Json> expected;
            for (const bool heldAtBack : { false, true })
            {
                auto pushed = pushEditorOnItsTimeline(foreground, kick);
                auto& editor = pushed.screen->getState();
                gesture(*pushed.screen, ! heldAtBack);
                ASSERT_TRUE(settle());
                auto leaving = editor.handleBackPressed();
                frames.renderFrame();
                ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
                expectSavedAsWhenReleased(expected, step, "left with the pointer down");
                forgetLeftProject();
            }
        }
}

// The program's quit ends a press still down as its release would before it
// writes the project, already dirty: the project holds what the gesture shows
// with its step, the same as when the pointer came up before the quit.
TEST_F(EditorBackgroundExitTest, AGestureStillHeldWhenTheProgramQuitsIsSavedWithItsStep)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    auto cases = timelineGestures();
    for (const auto& fader : mixFaders())
        cases.push_back({ fader.name,
                          [fader](AudioEditorScreen& screen, bool release) {
                              auto& editor = screen.getState();
                              fader.start(editor, 0.5);
                              fader.move(editor, 0.8);
                              if (release)
                                  fader.release(editor, 0.8);
                          },
                          fader.step });
    for (const auto& [name, gesture, step] : cases)
    {
        SCOPED_TRACE(name);
        std::optional<Json> expected;
        for (const bool heldAtQuit : { false, true })
        {
            auto pushed = pushEditorOnItsTimeline(false, kick);
            auto& editor = pushed.screen->getState();
            editor.projectAutosaveCoordinator().markDirty();
            gesture(*pushed.screen, ! heldAtQuit);
            ASSERT_TRUE(settle());
            const auto quit = QuitFlush::shared().flushAll(5s);
            ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 10s));
            EXPECT_TRUE(quit.outcome().value()) << "the flush ended within its bound";
            expectSavedAsWhenReleased(expected, step, "quit with the pointer down");

            auto leaving = editor.handleBackPressed();
            frames.renderFrame();
            ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, false); }, 10s)) << "the exit ends";
            forgetLeftProject();
        }
    }
}

// An effect page's float parameter of a row's first effect or of the
// master's, wired as the pages wire it to the editor; the test drags its slider.
class DraggedEffectSlider
{
public:
    DraggedEffectSlider(AudioEditorScreenState2& editor, bool master)
    {
        widgets::ParamEditorCallbacks callbacks;
        callbacks.readDragStart = [this] { return dragStart; };
        callbacks.writeDragStart = [this](std::optional<double> v) { dragStart = v; };
        callbacks.localChange = [](double) {};
        if (master)
        {
            auto in = masterEffectsPageInputs(editor, page.token());
            callbacks.send = [in](double v) {
                if (in.canMutateProject())
                    async::runDetached(in.onEffectParamLive(0, "Mix", EncodableValue(v)));
            };
            callbacks.commit = [in](double from, double to) {
                async::runDetached(in.onEffectParamCommitted(0, "Mix", EncodableValue(from), EncodableValue(to)));
            };
        }
        else
        {
            auto in = tabletRowFxPanelInputs(editor, 0, 0, page.token());
            callbacks.send = [in](double v) {
                if (in.canMutateProject())
                    async::runDetached(in.onEffectParamLive(0, 0, "Mix", EncodableValue(v)));
            };
            callbacks.commit = [in](double from, double to) {
                async::runDetached(in.onEffectParamCommitted(0, 0, "Mix", EncodableValue(from), EncodableValue(to)));
            };
        }
        control = widgets::buildGenericFloatParamEditor("Reverb", testing::eqFloatParam("Mix", 0.25, 0.0, 1.0, 0.5), callbacks);
    }
    ~DraggedEffectSlider()
    {
        control.reset();
        page.cancel();
    }

    juce::Slider& slider() { return dynamic_cast<widgets::GenericFloatParamEditor&>(*control).getSlider().slider(); }

private:
    async::CancellationSource page;
    std::optional<double> dragStart;
    std::unique_ptr<juce::Component> control;
};

// An effect page's slider still dragged when Back is pressed plays its value;
// the exit's save writes that value's undo step, and the rest of the drag
// (more movement, the release) changes neither the engine nor the project.
TEST_F(EditorBackgroundExitTest, AnEffectSliderHeldWhenTheExitBeginsIsSavedWithItsStep)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    for (const bool foreground : { false, true })
    {
        SCOPED_TRACE(foreground ? "leaving in the foreground" : "leaving in the background");
        auto pushed = pushEditorForImport(foreground, kick);
        auto& editor = pushed.screen->getState();
        auto dragged = std::make_optional<DraggedEffectSlider>(editor, false);
        auto& slider = dragged->slider();
        slider.onDragStart();
        slider.setValue(0.8, juce::sendNotificationSync);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(engine.callsOf("setTrackEffect").empty()) << "the slider plays live";
        auto leaving = leaveUntilTheShutdown(editor);
        ASSERT_EQ(engineCalls("shutdown"), 1u);
        const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));

        slider.setValue(0.3, juce::sendNotificationSync);
        slider.onDragEnd();
        ASSERT_TRUE(settle());
        for (const auto& call : engine.callsOf("setTrackEffect"))
            EXPECT_DOUBLE_EQ(reply::realOr(Engine::argument(call, "value"), -1.0), 0.8) << "the engine keeps the value it played";
        const auto undo = saved["undoHistory"].value("undo", Json::array());
        ASSERT_FALSE(undo.empty());
        EXPECT_EQ(undo.back().value("description", ""), "Set track effect parameter") << "with its step";
        const auto after = Json::parse(std::ifstream(projectFolder() / "project.json"));
        EXPECT_EQ(after["undoHistory"], saved["undoHistory"]) << "the release added nothing";

        dragged.reset();
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";
        forgetLeftProject();
    }
}

// A gesture begun while an undo the user pressed still waits on the engine
// (in its own calls, or for an effect edit under way before it takes its step):
// an effect's slider holds its values until the undo has ended, a fader or
// a timeline drag plays them. Back pressed then ends the gesture; its step,
// recorded after the undo, is the newest in the history the exit saves,
// even when the engine answers the slider's held value late.
TEST_F(EditorBackgroundExitTest, AGestureHeldBehindAnUndoWhenTheEditorIsLeftIsSavedWithItsStep)
{
    struct Held
    {
        const char* name;
        // Pressed and moved (a slider or a fader to 0.8), the pointer still down; answers what keeps it held.
        std::function<std::shared_ptr<void>(AudioEditorScreen&)> hold;
        const char* step;
        // The engine call its held value is sent in once the undo has ended.
        const char* sentAfterTheUndo = nullptr;
        // Where the saved project keeps its value, when it keeps it.
        std::function<Json(const Json& saved)> savedValue;
    };
    const auto effectSlider = [](bool master) {
        return [master](AudioEditorScreen& screen) -> std::shared_ptr<void> {
            auto dragged = std::make_shared<DraggedEffectSlider>(screen.getState(), master);
            dragged->slider().onDragStart();
            dragged->slider().setValue(0.8, juce::sendNotificationSync);
            return dragged;
        };
    };
    std::vector<Held> cases {
        { "a row effect's slider", effectSlider(false), "Set track effect parameter", "setTrackEffect" },
        { "a master effect's slider", effectSlider(true), "Set master effect parameter", "setMasterEffect" },
    };
    for (const auto& fader : mixFaders())
        cases.push_back({ fader.name,
                          [fader](AudioEditorScreen& screen) -> std::shared_ptr<void> {
                              fader.start(screen.getState(), 0.5);
                              fader.move(screen.getState(), 0.8);
                              return {};
                          },
                          fader.step, nullptr, fader.savedValue });
    // The timeline's own gestures on the clip that stays (a group's needs rows the undo would hold back).
    for (const auto& [name, gesture, step] : timelineGestures())
        if (std::string(step) != "Change track gain")
            cases.push_back({ name,
                              [gesture](AudioEditorScreen& screen) -> std::shared_ptr<void> {
                                  gesture(screen, false);
                                  return {};
                              },
                              step });
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    using Access = AudioEditorScreenState2TestAccess;
    // How the undo waits when the gesture begins: in its own engine calls, or
    // only asked, for an effect edit still in its engine call to record its step first.
    struct Waiting
    {
        const char* name;
        bool running;
        // Done to its end before the undo; left in its engine call when the undo is pressed.
        std::function<async::Task<>(AudioEditorScreenState2&)> done, underWay;
        const char* parkedIn;
        embedding::MethodReply answer;
        // What the exit saves: clips, and steps more than before the undo was pressed.
        std::size_t clips;
        std::size_t stepsAdded;
    };
    const Waiting waits[] = {
        { "the undo in its engine calls", true,
          [](AudioEditorScreenState2& e) -> async::Task<> {
              auto pasting = Access::handlePasteClipAt(e, 0, 5000.0);
              co_await pasting;
              auto deleting = Access::handleDeleteClip(e, 1);
              co_await deleting;
          },
          {}, "loadClipDetailed", embedding::MethodReply::makeSuccess(EncodableValue(static_cast<int>(JuceMutationResult::success))),
          2u, 0u },
        { "the undo waiting for an effect's bypass", false, {},
          [](AudioEditorScreenState2& e) { return e.objects().effectChainEdits->bypassRowEffect(0, 0, true); }, "bypassRowEffect",
          embedding::MethodReply::makeSuccess({}), 1u, 1u },
    };
    for (const auto& w : waits)
        for (const auto& c : cases)
            for (const bool foreground : { false, true })
            {
                SCOPED_TRACE(std::string(c.name) + ", " + w.name + (foreground ? ", leaving in the foreground" : ", leaving in the background"));
                auto pushed = pushEditorOnItsTimeline(foreground, kick);
                auto& editor = pushed.screen->getState();
                if (w.done)
                    ASSERT_TRUE(finish(w.done(editor)).succeeded());
                const auto stepsBefore = static_cast<std::size_t>(editor.undoManager().undoDepth());

                engine.held = { w.parkedIn };
                const auto parkedBefore = engineCalls(w.parkedIn);
                if (w.underWay)
                {
                    async::runDetached(w.underWay(editor));
                    ASSERT_TRUE(runUntil([&] { return engineCalls(w.parkedIn) == parkedBefore + 1; }));
                }
                async::runDetached(editor.objects().undoCommands->performEditorUndo());
                if (w.running)
                    ASSERT_TRUE(runUntil([&] { return engineCalls(w.parkedIn) == parkedBefore + 1; }));
                else
                    ASSERT_TRUE(settle());
                auto gesture = c.hold(*pushed.screen);
                ASSERT_TRUE(settle());
                const auto& history = editor.undoManager();
                ASSERT_TRUE(history.historyStepAskedBy(history.historyStepsAsked()));
                ASSERT_EQ(history.historyStepUnderWay(), w.running);

                auto leaving = editor.handleBackPressed();
                frames.renderFrame();
                ASSERT_TRUE(settle());
                if (c.sentAfterTheUndo != nullptr)
                    engine.held.insert(c.sentAfterTheUndo);
                engine.releaseHeld(w.answer);
                ASSERT_TRUE(settle());
                engine.held.clear();
                engine.releaseHeld();
                gesture.reset();
                ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, foreground); }, 10s)) << "the exit ends";

                const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
                EXPECT_EQ(saved.value("tracks", Json::array()).size(), w.clips) << "the undo's change is saved";
                const auto undo = saved["undoHistory"].value("undo", Json::array());
                EXPECT_EQ(undo.size(), stepsBefore + w.stepsAdded) << "the undo's step taken back, the gesture's added";
                ASSERT_FALSE(undo.empty());
                EXPECT_EQ(undo.back().value("description", ""), c.step) << "the gesture's step is the newest";
                if (c.savedValue)
                    EXPECT_DOUBLE_EQ(c.savedValue(saved).get<double>(), 0.8);
                forgetLeftProject();
            }
}

// An undo pressed while the quit's flush waits for an effect edit still in
// its engine call takes its turn over the folder at once, but is only asked
// in the history until that edit's step is recorded: the flush waits for the
// undo too, and writes the project as the undo left it.
TEST_F(EditorBackgroundExitTest, AnUndoPressedWhileTheQuitWaitsForAnEffectEditIsSavedWithIt)
{
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto kick = make.toneWav("Kick.wav");
    auto pushed = pushEditorOnItsTimeline(false, kick);
    auto& editor = pushed.screen->getState();
    const auto& history = editor.undoManager();
    const auto stepsBefore = static_cast<std::size_t>(history.undoDepth());
    editor.projectAutosaveCoordinator().markDirty();

    engine.held = { "bypassRowEffect" };
    const auto bypasses = engineCalls("bypassRowEffect");
    async::runDetached(editor.objects().effectChainEdits->bypassRowEffect(0, 0, true));
    ASSERT_TRUE(runUntil([&] { return engineCalls("bypassRowEffect") == bypasses + 1; }));
    const auto quit = QuitFlush::shared().flushAll(5s);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(quit.isDone()) << "the flush waits for the bypass";
    async::runDetached(editor.objects().undoCommands->performEditorUndo());
    ASSERT_TRUE(settle());
    ASSERT_TRUE(history.historyStepAskedBy(history.historyStepsAsked()));
    ASSERT_FALSE(history.historyStepUnderWay()) << "the undo is only asked";

    // The bypass ends; the undo's own call to take it back stays in the engine.
    engine.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return engineCalls("bypassRowEffect") == bypasses + 2; }));
    EXPECT_FALSE(quit.isDone()) << "the flush waits for the undo";
    engine.held.clear();
    engine.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 10s));
    EXPECT_TRUE(quit.outcome().value()) << "the flush ended within its bound";

    const auto saved = Json::parse(std::ifstream(projectFolder() / "project.json"));
    EXPECT_EQ(saved["undoHistory"].value("undo", Json::array()).size(), stepsBefore) << "the bypass taken back";
    const auto redo = saved["undoHistory"].value("redo", Json::array());
    ASSERT_EQ(redo.size(), 1u) << "and kept to redo";
    EXPECT_EQ(redo.back()["command"].value("type", ""), "rowEffectBypass");

    auto leaving = editor.handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return exitEnded(pushed, false); }, 10s)) << "the exit ends";
    forgetLeftProject();
}

// A project this session may not change cannot take a name either: its
// first exit asks for none (a new name would be refused, and the editor
// could then only be left under the name it has) and writes nothing.
TEST_F(EditorBackgroundExitTest, AProjectThatCannotBeChangedLeavesWithoutAskingForAName)
{
    writeProject(Json { { "version", 7 }, { "name", "Untitled Project" } });
    const auto before = folderHashes();
    auto pushed = pushEditor();
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    ASSERT_TRUE(editor.project().requiresProjectNaming);
    ASSERT_FALSE(editor.canMutateProject());

    auto leaving = editor.handleBackPressed();
    ASSERT_TRUE(settle());
    EXPECT_EQ(namingDialog(), nullptr) << "no name is asked for";
    EXPECT_TRUE(pushed.result.isComplete()) << "Back leaves";
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 10s)) << "the exit ends";
    EXPECT_EQ(folderHashes(), before);
}


TEST_F(EditorBackgroundExitTest, AFailedBackgroundSaveRetriesAndAWaitingOpeningOffersTheRetryAgain)
{
    auto leaving = leaveWithARefusedSave();
    ASSERT_TRUE(runUntil([&] { return notices.shown > 0; }, 10s));
    EXPECT_TRUE(printedStartingWith("Background project save failed; retaining the edited document: "));
    EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);
    EXPECT_EQ(engineCalls("shutdown"), 0u) << "a failed attempt keeps the engine";
    ASSERT_NE(screens[0].getComponent(), nullptr);

    // The notice is dismissed; an opening of the project waits and offers it again.
    notices.hideCurrentNotice();
    const auto shownBefore = notices.shown;
    auto reopened = pushEditor();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(notices.shown, shownBefore + 1);
    EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);
    EXPECT_EQ(engineCalls("initialise"), 1u);

    refuseWrites = false;
    pressNoticeAction();
    runFrame();
    ASSERT_TRUE(finish(reopened.screen->getState().editorSessionCompletion()).succeeded());
    EXPECT_TRUE(reopened.screen->getState().fields().startup.editorSessionReady);
    EXPECT_EQ(engineCalls("shutdown"), 1u);
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 1s));
    EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
    const auto document = Json::parse(std::ifstream(projectFolder() / "project.json"));
    EXPECT_TRUE(document.is_object());
}

// A save that fails with every edit on disk ends no background exit: its
// retry would fail the same way for as long as the folder stays read-only,
// and every later editor would wait behind it.
TEST_F(EditorBackgroundExitTest, ABackgroundExitWhoseEditsAreAllOnDiskEndsThoughItsSaveFailed)
{
    struct Case
    {
        const char* what;
        std::function<void(AudioEditorScreenState2&)> arrange;
        std::string savedName;
    };
    testing::FaultInjectingFileSystem readOnlyDisk;
    readOnlyDisk.before = [folder = projectFolder()](const std::string& operation, const fs::path& path) {
        if (isWithin(folder, path)
            && (operation == "writeFile" || operation == "rename" || operation == "createDirectories" || operation == "createDirectory"))
            throw FileSystemError("Could not write: Read-only file system", path, EROFS);
    };
    const Case cases[] = {
        { "a project on a read-only disk, unchanged", [&](AudioEditorScreenState2&) { FileSystem::setCurrent(&readOnlyDisk); },
          "Untitled Project" },
        { "edits whose document lands without its recovery copy",
          [this](AudioEditorScreenState2& editor) {
              editor.project().projectName = "Saved Before Leaving";
              editor.projectAutosaveCoordinator().markDirty();
              persistence->recoveryCopyFailuresLeft = 1;
          },
          "Saved Before Leaving" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeProject(Json { { "nameConfirmed", true }, { "name", "Untitled Project" } });
        auto& editor = pushEditor().screen->getState();
        runFrame();
        ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
        const auto shutdownsBefore = engineCalls("shutdown");
        const auto shownBefore = notices.shown;
        c.arrange(editor);

        auto leaving = editor.handleBackPressed();
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return screens.back().getComponent() == nullptr; }, 10s)) << "the exit ends";
        FileSystem::setCurrent(nullptr);
        EXPECT_TRUE(printedStartingWith("Project save failed: "));
        EXPECT_FALSE(printedStartingWith("Background project save failed"));
        EXPECT_EQ(notices.shown, shownBefore) << "no retry is offered";
        EXPECT_EQ(engineCalls("shutdown") - shutdownsBefore, 1u);
        EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value()) << "no later editor waits";

        auto reopened = pushEditor();
        runFrame();
        ASSERT_TRUE(finish(reopened.screen->getState().editorSessionCompletion()).succeeded());
        EXPECT_TRUE(reopened.screen->getState().fields().startup.editorSessionReady);
        EXPECT_EQ(savedName(), c.savedName);

        screens.clear();
        navigator = std::make_unique<ui::Navigator>();
        navigator->setBounds(0, 0, 800, 600);
        forgetEarlierEditors();
        ASSERT_TRUE(settle());
    }
}

// The program quits while an editor left in the background still holds the
// edits its failed save could not write: the quit is told so, and the exit's
// notice offers its retry again, instead of the program ending without them.
TEST_F(EditorBackgroundExitTest, AQuitBehindAFailedBackgroundSaveOffersItsRetryAgain)
{
    auto leaving = leaveWithARefusedSave();
    ASSERT_TRUE(runUntil([&] { return notices.shown > 0; }, 10s));
    notices.hideCurrentNotice();
    const auto shownBefore = notices.shown;

    const auto quit = QuitFlush::shared().flushAll(5s);
    ASSERT_TRUE(runUntil([&] { return quit.isDone(); }, 0ms));
    EXPECT_FALSE(quit.outcome().succeeded()) << "the quit ended as if the edits were written";
    EXPECT_TRUE(async::isOfType<WorkNotKept>(quit.outcome().error()));
    EXPECT_EQ(notices.shown, shownBefore + 1);
    EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);

    refuseWrites = false;
    pressNoticeAction();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 10s)) << "the retry saves and the exit ends";
    const auto document = Json::parse(std::ifstream(projectFolder() / "project.json"));
    EXPECT_TRUE(document.is_object());
}

// An opening that waits behind a failed exit whose notice was dismissed again
// is not a trap: its Back reaches through the loading layer and leaves, and
// the next opening still offers the first exit's retry.
TEST_F(EditorBackgroundExitTest, AnOpeningWaitingBehindAFailedExitCanBeLeftAndTheRetryStaysOnOffer)
{
    auto leaving = leaveWithARefusedSave();
    ASSERT_TRUE(runUntil([&] { return notices.shown > 0; }, 10s));
    notices.hideCurrentNotice();

    auto waiting = pushEditor();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    ASSERT_EQ(notices.currentText().toStdString(), saveFailedRetry);
    notices.hideCurrentNotice();
    auto* screen = waiting.screen;
    ASSERT_TRUE(screen->getState().fields().startup.editorLoading);
    // The frame as a shown window has it (this one is never on screen).
    screen->getState().refreshAudioEditorView();
    const auto* loadingLayer = testing::findViewWithId(*screen, "audio_editor_loading_layer");
    ASSERT_NE(loadingLayer, nullptr);
    ASSERT_TRUE(loadingLayer->isVisible());
    auto* back = testing::findViewWithId(*screen, "audio_editor_back_button");
    ASSERT_NE(back, nullptr);
    const auto backCentre = screen->getLocalArea(back, back->getLocalBounds()).getCentre();
    EXPECT_EQ(screen->getComponentAt(backCentre), back) << "Back is reachable under the loading layer";
    EXPECT_EQ(screen->getComponentAt(screen->getLocalBounds().getCentre()), loadingLayer) << "the rest stays covered";

    auto leavingWaiting = screen->getState().handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator->currentRoute(), nullptr) << "the waiting editor has left";

    const auto shownBefore = notices.shown;
    auto third = pushEditor();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(notices.shown, shownBefore + 1) << "the first exit's retry is offered again";
    EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry);

    refuseWrites = false;
    pressNoticeAction();
    runFrame();
    ASSERT_TRUE(finish(third.screen->getState().editorSessionCompletion()).succeeded());
    EXPECT_TRUE(third.screen->getState().fields().startup.editorSessionReady);
    EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
}

// Leaving an opening that waits behind a failed exit clears that editor's own
// notices but not the retry of the earlier exit: it stays the one way to save
// those edits, and pressing it lets both exits finish.
TEST_F(EditorBackgroundExitTest, LeavingAnOpeningWaitingBehindAFailedExitKeepsThatExitsRetryShown)
{
    auto leaving = leaveWithARefusedSave();
    ASSERT_TRUE(runUntil([&] { return notices.shown > 0; }, 10s));

    auto waiting = pushEditor();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    ASSERT_EQ(notices.currentText().toStdString(), saveFailedRetry);
    ASSERT_TRUE(waiting.screen->getState().fields().startup.editorLoading);

    auto leavingWaiting = waiting.screen->getState().handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    ASSERT_EQ(navigator->currentRoute(), nullptr) << "the waiting editor has left";
    EXPECT_EQ(notices.currentText().toStdString(), saveFailedRetry) << "the earlier exit's retry still shows";
    EXPECT_GT(notices.hides, 0) << "the leave cleared the notices first";

    refuseWrites = false;
    pressNoticeAction();
    runFrame();
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr && screens[1].getComponent() == nullptr; }, 10s))
        << "both exits finish once the retry saved";
    EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
    EXPECT_TRUE(Json::parse(std::ifstream(projectFolder() / "project.json")).is_object());
}

// A retry under way is not offered again: an opening that waits behind it
// shows no notice, and none saying the save failed stays once it has saved.
TEST_F(EditorBackgroundExitTest, ARetryUnderWayIsNotOfferedAgain)
{
    auto leaving = leaveWithARefusedSave();
    ASSERT_TRUE(runUntil([&] { return notices.shown > 0; }, 10s));
    refuseWrites = false;
    engine.held = { "shutdown" };
    pressNoticeAction();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s)) << "the retry saved and shuts the engine down";
    notices.hideCurrentNotice();
    const auto shownBefore = notices.shown;

    auto waiting = pushEditor();
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(notices.shown, shownBefore) << "nothing offered while the retry runs";

    engine.held.clear();
    engine.releaseHeld();
    runFrame();
    ASSERT_TRUE(finish(waiting.screen->getState().editorSessionCompletion()).succeeded());
    EXPECT_EQ(notices.shown, shownBefore);
    EXPECT_EQ(notices.current, nullptr);
    EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingBackgroundLeave.has_value());
}

// A project another account owns is saved on the device; the notice offers a
// copy instead of the publication, unless the sign-in changed meanwhile.
TEST_F(EditorBackgroundExitTest, AProjectOfAnotherAccountGetsTheMismatchNoticeInsteadOfThePublication)
{
    const std::string mismatchText = "Saved on this device. This project belongs to another account, so it cannot be "
                                     "saved to this account’s cloud.";
    struct Case
    {
        const char* name;
        bool signOutDuringExit;
        bool noticeShown;
        int publications;
    };
    const Case cases[] = {
        { "the same account stays signed in", false, true, 0 },
        { "signed out while the exit runs", true, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        navigator = std::make_unique<ui::Navigator>();
        screens.clear();
        forgetEarlierEditors();
        engine = Engine {};
        engine.install(engineChannel());
        notices.hideCurrentNotice();
        writeProject(Json { { "nameConfirmed", true }, { "libraryAccountId", "someone-else" } });
        testing::FakeAuthService auth;
        // The application's messenger outlives the editor.
        auto pushed = pushEditor(&auth, [this](AudioEditorScreenState2::Services& services) {
            services.messengerAfterExit = [this] {
                return std::function<EditorNoticeHost*()>([this]() -> EditorNoticeHost* { return &notices; });
            };
        });
        auto& editor = pushed.screen->getState();
        int publications = 0;
        int confirmations = 0;
        editor.exitHooks().publishAfterBackgroundExit = [] { return true; };
        editor.exitHooks().publishSavedEditorProject = [&publications] {
            ++publications;
            return async::Task<>::completed();
        };
        confirm = [&confirmations](const ConfirmDialogRequest&) {
            ++confirmations;
            return async::Task<bool>::completed(false);
        };
        runFrame();
        ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
        engine.held = { "shutdown" };

        auto leaving = editor.handleBackPressed();
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return engineCalls("shutdown") == 1; }, 10s));
        if (c.signOutDuringExit)
            auth.signOut();
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr; }, 1s));
        ASSERT_TRUE(settle());

        EXPECT_EQ(publications, c.publications);
        EXPECT_EQ(notices.current != nullptr, c.noticeShown);
        if (c.noticeShown)
        {
            EXPECT_EQ(notices.currentText().toStdString(), mismatchText);
            pressNoticeAction();
            EXPECT_EQ(confirmations, 1) << "Save a copy asks first";
            EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
                << "declined: no copy is made";
        }
        navigator.reset();
    }
}

// The copy offer is taken up after the editor has gone: its question is
// asked over the application's navigator, and answering it makes the copy.
TEST_F(EditorBackgroundExitTest, TheCopyOfferOfAnotherAccountsProjectAsksAfterTheEditorHasGone)
{
    writeProject(Json { { "nameConfirmed", true }, { "libraryAccountId", "someone-else" } });
    testing::FakeAuthService auth;
    auto pushed = pushEditor(
        &auth,
        [this](AudioEditorScreenState2::Services& services) {
            services.messengerAfterExit = [this] {
                return std::function<EditorNoticeHost*()>([this]() -> EditorNoticeHost* { return &notices; });
            };
        },
        AudioEditorScreen::applicationDialogs);
    auto& editor = pushed.screen->getState();
    runFrame();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());

    auto leaving = editor.handleBackPressed();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return screens[0].getComponent() == nullptr && notices.current != nullptr; }, 10s));
    ASSERT_TRUE(settle());
    pressNoticeAction();

    widgets::TrameloShellDialogButton* saveCopy = nullptr;
    std::function<void(juce::Component&)> look = [&](juce::Component& view) {
        if (auto* button = dynamic_cast<widgets::TrameloShellDialogButton*>(&view); button != nullptr && button->getTitle() == "Save a copy")
            saveCopy = button;
        for (auto* child : view.getChildren())
            look(*child);
    };
    ASSERT_TRUE(runUntil([&] { return look(*navigator), saveCopy != nullptr; }, 5s)) << "the question is shown";
    saveCopy->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    ASSERT_TRUE(runUntil([&] { return notices.current != nullptr && notices.currentText() == "Saved a separate copy: Untitled Project Copy"; },
                         10s))
        << "confirmed: the copy is made; the notice shown: " << (notices.current != nullptr ? notices.currentText() : juce::String("none"));
}

// Renaming the open project from the editor.
class EditorRenameTest : public EditorExitTest
{
protected:
    static std::string renameFailed(const std::string& reason) { return "Rename failed: " + reason; }

    bool rename(AudioEditorScreenState2& editor, const std::string& name)
    {
        auto renaming = editor.exit().renameProjectAndSyncState(name, true);
        return finish(renaming).value();
    }

    // A shared project's copy in the signed-in account's cache, opened as its editor.
    AudioEditorScreenState2& openSharedCopy()
    {
        sharedCopy = SharedCloudCachePaths::accountRoot(folder.path(), "me") / "Shared";
        fs::create_directories(sharedCopy / "audio");
        std::ofstream(sharedCopy / "project.json")
            << writeJsonText(Json { { "name", "Shared" }, { "nameConfirmed", true }, { "projectId", "local-1" },
                                   { "cloudAccountId", "me" }, { "cloudGroupId", "g" }, { "cloudProjectId", "p" },
                                   { "cloudDocumentRevision", 4 } });
        const Json authorization { { "owner_user_id", "owner" }, { "group_id", "g" }, { "project_id", "p" },
                                   { "revision", 4 }, { "role", "editor" } };
        return openReady(false, [this, authorization](EditorOpening& opening) {
            opening.projectDir = sharedCopy;
            opening.authService = &auth;
            opening.accessContext =
                DawProjectAccessContext::fromAuthorization(auth, authorization, sharedCopy, std::string("local-1"), "Owner");
        });
    }

    Json documentAt(const fs::path& project) const { return Json::parse(std::ifstream(project / "project.json")); }

    // A clip on a file in the project's audio folder, saved.
    void addTakeAndSave(AudioEditorScreenState2& editor)
    {
        const auto take = projectFolder() / "audio" / "take.wav";
        std::ofstream(take) << std::string(4096, 't');
        AudioEditorScreenState2TestAccess::AudioFileImport import;
        import.file = take;
        import.transcodeTo48k = false;
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::insertAudioFileOnRow(editor, std::move(import))).value());
        ASSERT_TRUE(finish(editor.save().saveProject()).succeeded());
    }

    // Renames to "Dawn" while a project of that name exists: the rename waits
    // at its "Save as … instead?" question until the answer comes.
    async::Task<bool> renameToATakenNameHeldAtItsQuestion(AudioEditorScreenState2& editor, async::Completer<bool>& answer)
    {
        fs::create_directories(folder.path() / "Dawn");
        std::ofstream(folder.path() / "Dawn" / "project.json") << "{}";
        confirm = [&answer](const ConfirmDialogRequest&) { return answer.task(); };
        return editor.exit().renameProjectAndSyncState("Dawn", true);
    }

    // The folder's move is refused as a read-only disk refuses it.
    void readOnlyDisk() { failOnDisk("rename", "Could not rename: Read-only file system", EROFS); }
    // The folder moves, and its document cannot take the new name.
    void fullDisk() { failOnDisk("writeFile", "Could not write: No space left on device", ENOSPC); }
    // The disk fails the move with an error the user can do nothing about.
    void ioError() { failOnDisk("rename", "Could not rename: Input/output error", EIO); }

    void failOnDisk(std::string failing, std::string message, int errorNumber)
    {
        disk.before = [=](const std::string& operation, const fs::path& path) {
            if (operation == failing)
                throw FileSystemError(message, path, errorNumber);
        };
        FileSystem::setCurrent(&disk);
    }

    void TearDown() override
    {
        FileSystem::setCurrent(nullptr);
        EditorExitTest::TearDown();
    }

    testing::FakeAuthService auth;
    fs::path sharedCopy;
    testing::FaultInjectingFileSystem disk;
};

TEST_F(EditorRenameTest, ARefusedOrFailedRenameLeavesTheProjectAsItWas)
{
    struct Case
    {
        const char* what;
        std::string name;
        std::function<void(AudioEditorScreenState2&)> arrange;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        { "a name of blanks", "   ", {}, {} },
        { "a taken name the user declines",
          "Taken",
          [this](AudioEditorScreenState2&) {
              fs::create_directories(folder.path() / "Taken");
              std::ofstream(folder.path() / "Taken" / "project.json") << "{}";
              confirm = [](const ConfirmDialogRequest&) { return async::Task<bool>::completed(false); };
          },
          {} },
        { "a write the gate refuses", "Night Drive", [this](AudioEditorScreenState2&) { refuseWrites = true; },
          { renameFailed("disk refused") } },
        { "comment drafts that stay unsaved", "Night Drive",
          [](AudioEditorScreenState2& e) {
              e.exitHooks().flushCommentDrafts = [] { return async::Task<bool>::completed(false); };
          },
          { renameFailed("Comments could not be saved. Your draft is kept. Try again.") } },
        // A cause the user can act on is named in their language, not in the system's.
        { "a read-only disk", "Night Drive", [this](AudioEditorScreenState2&) { readOnlyDisk(); },
          { renameFailed("The disk is read-only.") } },
        { "a read-only disk, in Korean", "Night Drive",
          [this](AudioEditorScreenState2&) {
              readOnlyDisk();
              language = "ko";
          },
          { "이름 변경 실패: 디스크가 읽기 전용입니다." } },
        { "a read-only disk, in Japanese", "Night Drive",
          [this](AudioEditorScreenState2&) {
              readOnlyDisk();
              language = "ja";
          },
          { "名前の変更に失敗しました: ディスクは読み取り専用です。" } },
        { "a full disk", "Night Drive", [this](AudioEditorScreenState2&) { fullDisk(); },
          { renameFailed("There is not enough space on the disk.") } },
        // Any other error number reads as one text of the tables, never the system's English.
        { "an I/O error", "Night Drive", [this](AudioEditorScreenState2&) { ioError(); },
          { renameFailed("The file could not be read or written.") } },
        { "an I/O error, in Korean", "Night Drive",
          [this](AudioEditorScreenState2&) {
              ioError();
              language = "ko";
          },
          { "이름 변경 실패: 파일을 읽거나 쓸 수 없습니다." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& editor = openReady();
        if (c.arrange)
            c.arrange(editor);
        notices.texts.clear();
        const auto before = folderHashes();

        EXPECT_FALSE(rename(editor, c.name));
        EXPECT_EQ(notices.texts, c.notices);
        EXPECT_EQ(editor.project().projectName, "Untitled Project");
        EXPECT_EQ(editor.project().projectFolder, projectFolder());
        EXPECT_EQ(folderHashes(), before);
        refuseWrites = false;
        language = "en";
        FileSystem::setCurrent(nullptr);
        confirm = [](const ConfirmDialogRequest&) { return async::Task<bool>::completed(true); };
    }
}

// The folder moves, its document cannot take the new name, and the folder
// cannot go back either: the rename still fails, and the editor follows the
// folder to where it stays, so that its edits are saved with its audio.
TEST_F(EditorRenameTest, AFolderThatCannotMoveBackKeepsTheEditorWithIt)
{
    auto& editor = openReady();
    ASSERT_NO_FATAL_FAILURE(addTakeAndSave(editor));
    const auto moved = folder.path() / "Night Drive";
    disk.before = [&moved](const std::string& operation, const fs::path& path) {
        if (operation == "writeFile" && path.parent_path() == moved)
            throw FileSystemError("Could not write: No space left on device", path, ENOSPC);
        if (operation == "rename" && path == moved)
            throw FileSystemError("Could not rename: Input/output error", path, EIO);
    };
    FileSystem::setCurrent(&disk);
    notices.texts.clear();

    EXPECT_FALSE(rename(editor, "Night Drive"));
    FileSystem::setCurrent(nullptr);
    EXPECT_EQ(notices.texts, std::vector<std::string> { renameFailed("There is not enough space on the disk.") });
    EXPECT_EQ(editor.project().projectName, "Untitled Project") << "the name did not change";
    EXPECT_EQ(editor.project().projectFolder, moved);

    editor.project().tempo = 97.0;
    editor.projectAutosaveCoordinator().markDirty();
    ASSERT_TRUE(finish(editor.save().saveProject({ .propagateFailure = true })).succeeded());
    EXPECT_FALSE(fs::exists(projectFolder())) << "nothing is written where the project was";
    EXPECT_EQ(documentAt(moved)["tempoBpm"], 97.0);
    EXPECT_EQ(documentAt(moved)["name"], "Untitled Project");
    ASSERT_EQ(editor.project().clips.size(), 1u);
    EXPECT_EQ(editor.project().clips.front()->file, moved / "audio" / "take.wav");
    EXPECT_TRUE(fs::exists(moved / "audio" / "take.wav"));

    // Asked again once the disk takes it, the name follows the folder.
    notices.texts.clear();
    EXPECT_TRUE(rename(editor, "Night Drive"));
    EXPECT_EQ(editor.project().projectName, "Night Drive");
    EXPECT_EQ(editor.project().projectFolder, moved);
    EXPECT_EQ(documentAt(moved)["name"], "Night Drive");
    EXPECT_EQ(documentAt(moved)["tempoBpm"], 97.0);
    EXPECT_EQ(notices.texts, std::vector<std::string> { "Project renamed" });
}

TEST_F(EditorRenameTest, TheSameNameOnlyEndsTheNamingRequest)
{
    auto& editor = openReady();
    editor.project().requiresProjectNaming = true;
    editor.projectAutosaveCoordinator().clearDirty();
    notices.texts.clear();
    const auto before = folderHashes();

    EXPECT_TRUE(rename(editor, "  Untitled Project "));
    EXPECT_FALSE(editor.project().requiresProjectNaming);
    EXPECT_TRUE(editor.projectAutosaveCoordinator().isDirty()) << "an autosave is scheduled";
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(folderHashes(), before);
}

TEST_F(EditorRenameTest, ASharedEditorRenamesItsCopyInPlaceAgainstTheGrantedRevision)
{
    auto& editor = openSharedCopy();
    ASSERT_TRUE(editor.access().isSharedEditorSession());
    editor.projectAutosaveCoordinator().clearDirty();
    notices.texts.clear();
    const auto armed = cloudAutoSaveArmed;

    EXPECT_TRUE(rename(editor, " Night Drive "));
    EXPECT_EQ(editor.project().projectName, "Night Drive");
    EXPECT_EQ(editor.project().projectFolder, sharedCopy) << "the copy keeps its folder";
    EXPECT_EQ(documentAt(sharedCopy)["name"], "Night Drive");
    EXPECT_TRUE(notices.texts.empty()) << "no snack bar for a shared copy";
    EXPECT_TRUE(editor.projectAutosaveCoordinator().isDirty());
    EXPECT_EQ(cloudAutoSaveArmed, armed + 1) << "the shared auto-save is scheduled";

    // A copy that is no longer the granted revision is not renamed.
    auto document = documentAt(sharedCopy);
    document["cloudDocumentRevision"] = 5;
    std::ofstream(sharedCopy / "project.json") << writeJsonText(document);
    EXPECT_FALSE(rename(editor, "Dawn"));
    EXPECT_EQ(notices.texts, (std::vector<std::string> { renameFailed("Project changed while renaming") }));
    EXPECT_EQ(editor.project().projectName, "Night Drive");
    EXPECT_EQ(documentAt(sharedCopy)["name"], "Night Drive");
}

// A rename and a capture render never overlap: the rename moves the folder
// after the render, a capture asked for during a rename renders after it,
// and each capture's file lies in the folder its clip names.
TEST_F(EditorRenameTest, ARenameAndACaptureRenderTakeTurnsOverTheFolder)
{
    auto& editor = openReady();
    const auto source = projectFolder() / "audio" / "take.wav";
    std::ofstream(source) << std::string(4096, 's');
    AudioEditorScreenState2TestAccess::AudioClipAdd add;
    add.file = source;
    add.startWaveform = false;
    ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addAudioTrackFromProjectFile(editor, std::move(add))).succeeded());
    engine.held = { "exportMix" };
    // The engine writes the render to the path it was given and answers it.
    const auto renderHeld = [this] {
        const auto out = reply::textForm(Engine::argument(engine.callsOf("exportMix").back(), "outPath"));
        std::ofstream(out) << std::string(4096, 'm');
        engine.releaseHeld(embedding::MethodReply::makeSuccess(EncodableValue(out)));
    };
    auto& capture = *editor.objects().captureMix;

    auto capturing = capture.handleCaptureMixToTimeline();
    ASSERT_TRUE(runUntil([&] { return engineCalls("exportMix") == 1; }));
    auto renaming = editor.exit().renameProjectAndSyncState("Night Drive", true);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(renaming.isDone()) << "the rename waits for the render";
    EXPECT_TRUE(fs::exists(projectFolder()));
    renderHeld();
    ASSERT_TRUE(finish(capturing).succeeded());
    ASSERT_TRUE(finish(renaming).value());
    const auto renamed = folder.path() / "Night Drive";
    EXPECT_EQ(editor.project().projectFolder, renamed);
    const auto first = editor.project().clips.back();
    EXPECT_EQ(first->file, renamed / "audio" / "capture_mix_1700000000000000.wav");
    EXPECT_TRUE(fs::exists(first->file));

    // A taken name holds the rename at its question, with the folder's move begun.
    async::Completer<bool> answer;
    auto second = renameToATakenNameHeldAtItsQuestion(editor, answer);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(second.isDone());
    const auto rendersBefore = engineCalls("exportMix");
    capturing = capture.handleCaptureMixToTimeline();
    ASSERT_TRUE(settle());
    EXPECT_EQ(engineCalls("exportMix"), rendersBefore) << "no render starts while the rename runs";
    answer.complete(true);
    ASSERT_TRUE(finish(second).value());
    ASSERT_TRUE(runUntil([&] { return engineCalls("exportMix") == rendersBefore + 1; }));
    renderHeld();
    ASSERT_TRUE(finish(capturing).succeeded());
    const auto moved = editor.project().projectFolder;
    EXPECT_NE(moved, renamed);
    const auto& clips = editor.project().clips;
    ASSERT_EQ(clips.size(), 3u);
    for (const auto& clip : clips)
    {
        EXPECT_EQ(clip->file.parent_path(), moved / "audio") << "every clip follows the folder";
        EXPECT_TRUE(fs::exists(clip->file)) << clip->file;
    }
}

// An import and a rename take turns over the folder: an import asked for
// while the rename waits at its name question copies into the renamed folder
// after the move, and a rename asked for while an import loads its copy
// moves the folder once the clip has joined. Every copy lies where its clip
// says, in the project, and nothing is left where the project was.
TEST_F(EditorRenameTest, AnImportAndARenameTakeTurnsOverTheFolder)
{
    using Access = AudioEditorScreenState2TestAccess;
    auto& editor = openReady();
    const testing::CraftedMediaFiles make { folder.path() / "incoming" };
    const auto importTone = [&](const std::string& name) {
        Access::AudioFileImport import;
        import.file = make.toneWav(name);
        return Access::insertAudioFileOnRow(editor, std::move(import));
    };
    engine.held = { "loadClipDetailed" };
    const auto loadsAsked = [this](std::size_t count) {
        return runUntil([this, count] { return engineCalls("loadClipDetailed") == count; });
    };
    const auto loaded = embedding::MethodReply::makeSuccess(EncodableValue(static_cast<int>(JuceMutationResult::success)));

    async::Completer<bool> answer;
    auto renaming = renameToATakenNameHeldAtItsQuestion(editor, answer);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(renaming.isDone());
    auto importing = importTone("Kick.wav");
    ASSERT_TRUE(settle());
    answer.complete(true);
    ASSERT_TRUE(finish(renaming).value());
    const auto renamed = folder.path() / "Dawn #1";
    ASSERT_EQ(editor.project().projectFolder, renamed);
    ASSERT_TRUE(loadsAsked(1));
    engine.releaseHeld(loaded);
    ASSERT_TRUE(finish(importing).value());
    ASSERT_EQ(editor.project().clips.size(), 1u);
    EXPECT_EQ(editor.project().clips[0]->file, renamed / "audio" / "Kick.wav");

    importing = importTone("Snare.wav");
    ASSERT_TRUE(loadsAsked(2));
    renaming = editor.exit().renameProjectAndSyncState("Dusk", true);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(renaming.isDone()) << "the rename waits for the import's clip";
    EXPECT_TRUE(fs::exists(renamed / "audio" / "Snare.wav"));
    engine.releaseHeld(loaded);
    ASSERT_TRUE(finish(importing).value());
    ASSERT_TRUE(finish(renaming).value());
    const auto moved = folder.path() / "Dusk";
    EXPECT_EQ(editor.project().projectFolder, moved);
    const auto& clips = editor.project().clips;
    ASSERT_EQ(clips.size(), 2u);
    for (const auto& clip : clips)
    {
        EXPECT_EQ(clip->file.parent_path(), moved / "audio") << "every copy follows the folder";
        EXPECT_TRUE(fs::exists(clip->file)) << clip->file;
    }
    EXPECT_FALSE(fs::exists(projectFolder())) << "nothing is made where the project was";
    EXPECT_FALSE(fs::exists(renamed));
}

// A step or a paste that brings a clip back after the folder moved plays
// the clip's file where it now lies, under the new folder.
TEST_F(EditorRenameTest, ClipsBroughtBackAfterTheRenameFindTheirFilesInTheNewFolder)
{
    using Access = AudioEditorScreenState2TestAccess;
    enum class Back { undo, redo, paste };
    struct Case
    {
        const char* what;
        std::function<async::Task<>(AudioEditorScreenState2&)> removeClip;   // none: the add is undone
        Back back;
    };
    const Case cases[] = {
        { "a deleted clip, undone", [](AudioEditorScreenState2& e) { return Access::handleDeleteClip(e, 0); }, Back::undo },
        { "a deleted row, undone", [](AudioEditorScreenState2& e) { return Access::deleteRowWithUndo(e, 0); }, Back::undo },
        { "an added clip, undone and redone", {}, Back::redo },
        { "a copied clip, deleted and pasted",
          [](AudioEditorScreenState2& e) {
              e.clips().handleCopyClip(0);
              return Access::handleDeleteClip(e, 0);
          },
          Back::paste },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto number = std::to_string(&c - cases + 1);
        const auto project = folder.path() / ("Song " + number);
        fs::create_directories(project / "audio");
        std::ofstream(project / "project.json") << writeJsonText(Json { { "nameConfirmed", true } });
        auto& editor = openReady(false, [&project](EditorOpening& opening) { opening.projectDir = project; });
        const auto take = project / "audio" / "take.wav";
        std::ofstream(take) << std::string(4096, 't');
        Access::AudioFileImport import;
        import.file = take;
        import.transcodeTo48k = false;   // the file in the audio folder is the clip's
        ASSERT_TRUE(finish(Access::insertAudioFileOnRow(editor, std::move(import))).value());
        if (c.removeClip)
            ASSERT_TRUE(finish(c.removeClip(editor)).succeeded());
        else
            ASSERT_TRUE(finish(editor.undoManager().undo()).succeeded());
        ASSERT_TRUE(editor.project().clips.empty());

        ASSERT_TRUE(rename(editor, "Night Drive " + number));
        const auto moved = folder.path() / ("Night Drive " + number) / "audio" / "take.wav";
        ASSERT_TRUE(fs::exists(moved));
        const auto loadsBefore = engineCalls("loadClipDetailed");
        switch (c.back)
        {
            case Back::undo: EXPECT_TRUE(finish(editor.undoManager().undo()).succeeded()); break;
            case Back::redo: EXPECT_TRUE(finish(editor.undoManager().redo()).succeeded()); break;
            case Back::paste: EXPECT_TRUE(finish(editor.clips().handlePasteClipAt(0, 0.0)).value()); break;
        }

        const auto loads = engine.callsOf("loadClipDetailed");
        EXPECT_EQ(loads.size(), loadsBefore + 1);
        EXPECT_EQ(reply::textForm(Engine::argument(loads.back(), "path")), moved.string());
        const auto& clips = editor.project().clips;
        EXPECT_EQ(clips.size(), 1u);
        EXPECT_TRUE(std::all_of(clips.begin(), clips.end(), [&moved](const EditorClip& clip) { return clip->file == moved; }));
    }
}

// Saves asked for while the folder moves (here while the rename's name
// question is open) write the renamed folder and nothing at the old place.
TEST_F(EditorRenameTest, SavesAskedForDuringTheRenameWriteTheRenamedFolder)
{
    auto& editor = openReady();
    ASSERT_NO_FATAL_FAILURE(addTakeAndSave(editor));
    async::Completer<bool> answer;
    auto renaming = renameToATakenNameHeldAtItsQuestion(editor, answer);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(renaming.isDone());

    editor.project().tempo = 97.0;
    editor.projectAutosaveCoordinator().markDirty();
    auto saving = editor.save().saveProject();
    auto autosaving = editor.save().performAutosaveWrite();
    auto persisting = AudioEditorScreenState2TestAccess::persistUndoHistory(editor);
    ASSERT_TRUE(settle());
    answer.complete(true);
    ASSERT_TRUE(finish(renaming).value());
    ASSERT_TRUE(finish(saving).succeeded());
    ASSERT_TRUE(finish(autosaving).succeeded());
    ASSERT_TRUE(finish(persisting).succeeded());
    ASSERT_TRUE(runUntil([&] { return ! editor.projectAutosaveCoordinator().isDirty(); }, 10s));

    const auto renamed = folder.path() / "Dawn #1";
    EXPECT_EQ(editor.project().projectFolder, renamed);
    EXPECT_EQ(documentAt(renamed)["tempoBpm"], 97.0) << "the edit is saved in the renamed project";
    EXPECT_EQ(documentAt(renamed)["tracks"].size(), 1u);
    EXPECT_TRUE(fs::exists(renamed / ".tramelo_undo" / "history.json"));
    EXPECT_FALSE(fs::exists(projectFolder())) << "nothing is written where the project was";
}

} // namespace
} // namespace tramelo
