/*
 * Checks when a shared editor session may save itself to the cloud, how that save is timed and
 * stopped, and how the application's lifecycle affects it. The first fixture builds an editor
 * whose hooks read the fixture's own flags and whose cloud record and schedule are fakes, so a
 * test breaks one condition, calls in through the access class and then reads the fakes. Cloud
 * saves are only recorded, in cloudSaves. The second fixture adds a lifecycle the test drives and
 * counts the hooks it sets off. Order matters throughout: the timer has to be armed before a cloud
 * save is marked as running, since a running one prevents arming.
 */
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/cloud/cloud_error.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/ui/app_lifecycle.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/app/screens/audio_editor/save/editor_cloud_autosave_test_access.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/fake_shared_copy.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using Cloud = EditorCloudAutoSaveTestAccess;
using SaveAccess = EditorSaveTestAccess;
using ui::AppLifecycleState;

// The two arguments of one call to the saveEditorToCloud hook, kept so that a test can tell an
// automatic save from an explicit one and from the save made on exit.
struct CloudSaveCall
{
    bool automatic = false;
    bool exiting = false;
};

// A loaded, ready editor on a project folder. By default it is a shared
// editor session whose cloud side is bound to fakes, with the cloud project
// features switched on, so every condition of an automatic cloud save holds.
class EditorCloudAutoSaveTest : public testing::ProjectLibraryTest
{
protected:
    // The project folder is created once per test. freshEditor() does not empty it, so a second
    // editor in the same test opens on whatever files the first one left there.
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        fs::create_directories(folder());
        freshEditor();
    }

    // A new editor with new fakes, every condition back to holding.
    void freshEditor()
    {
        // Destroys the old editor before anything it refers to is replaced. Without this line the
        // assignment further down would build the new editor first and only then destroy the old
        // one, so two would exist at once on the same folder.
        editor.reset();
        sharedEditor = true;
        cloudEnabled = true;
        mounted = true;
        cloudSaves.clear();
        record = std::make_shared<testing::FakeSharedCopyRecord>();
        schedule = std::make_shared<testing::FakeCloudAutoSaveSchedule>();
        // Unsaved music is what gives the timer something to do, so arming works by default. Tests
        // that count how often changes are reported set this back to false first.
        schedule->unsaved = true;

        auto services = testing::editorServiceDoubles();
        // These lambdas read the fixture's members at the time of each call, not when the editor
        // is built. A test can therefore flip sharedEditor, mounted or cloudEnabled halfway
        // through and the same editor sees the new value.
        services.nowMicros = [this] { return clockMicros; };
        services.isSharedEditor = [this] { return sharedEditor; };
        services.isMounted = [this] { return mounted; };
        editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        editor->project().projectFolder = folder();
        editor->project().rows.push_back(testing::testRow(10));
        editor->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        editor->saveHooks().versionHistoryEnabled = [] { return false; };
        editor->saveHooks().areCloudProjectsEnabled = [this] { return cloudEnabled; };
        // Records the request and finishes at once without saving anything. The hook sets none of
        // the in-flight fields, so tests that need a running cloud save set those up through
        // runningCloudSave() or by hand.
        editor->saveHooks().saveEditorToCloud = [this](bool automatic, bool exiting) {
            cloudSaves.push_back({ automatic, exiting });
            return async::Task<>::completed();
        };
        // No load runs in this fixture, so the marks of a finished one are set directly. Both are
        // conditions of an automatic save; the table below clears each in turn.
        auto& startup = editor->fields().startup;
        startup.loadedOnce = true;
        startup.editorSessionReady = true;
        // The fixture keeps its own pointers to both fakes. A test can still read them after the
        // editor's pointer was reset or replaced.
        editor->objects().sharedCacheRecord = record;
        editor->objects().editorCloudAutoSave = schedule;
    }

    // The editor has to go here and not with the fixture's members. The lifecycle fixture below
    // hands it a pointer to a member of the derived class, and derived members are destroyed
    // before those of this base, so an editor left until then would outlive the lifecycle it
    // observes.
    void TearDown() override
    {
        editor.reset();
        ProjectLibraryTest::TearDown();
    }

    fs::path folder() const { return home / "Song"; }

    // The condition given to runUntil stays false, so only the duration ends the wait and whatever
    // falls due within it gets its turn.
    void passTime(std::chrono::milliseconds duration) { runUntil([] { return false; }, duration); }

    bool timerArmed() const { return Cloud::cloudAutoSaveTimerArmed(*editor); }

    // An automatic cloud save running on an operation of the signed-in account.
    std::shared_ptr<CloudDownloadOperation> runningCloudSave(bool automatic, bool prepared)
    {
        // Nothing really runs: the fields are set as they would stand during a save, and the
        // operation is there to be cancelled. It is shared with the caller so that isCancelled()
        // can still ask it after the editor has let go of it or was disposed.
        auto& cloud = editor->fields().cloud;
        cloud.editorCloudSaveInFlight = true;
        cloud.editorCloudSaveAutomatic = automatic;
        cloud.editorCloudSavePrepared = prepared;
        auto operation = std::make_shared<CloudDownloadOperation>(auth);
        editor->objects().editorCloudSaveOperation = operation;
        return operation;
    }

    // A cancelled operation shows itself by check() throwing a CloudError. Any CloudError counts,
    // whatever its reason; an exception of another type passes through and fails the test.
    static bool isCancelled(const CloudDownloadOperation& operation)
    {
        try
        {
            operation.check();
            return false;
        }
        catch (const CloudError&)
        {
            return true;
        }
    }

    // The editor's wall clock. It stays put during a test: passTime() does not change it.
    std::int64_t clockMicros = 1700000000000000;
    bool sharedEditor = true;
    bool cloudEnabled = true;
    bool mounted = true;
    std::vector<CloudSaveCall> cloudSaves;
    std::shared_ptr<testing::FakeSharedCopyRecord> record;
    std::shared_ptr<testing::FakeCloudAutoSaveSchedule> schedule;
    // Declared before the editor, and so destroyed after it, because the operations given to the
    // editor are built on this service.
    testing::FakeAuthService auth;
    std::unique_ptr<AudioEditorScreenState2> editor;
};

TEST_F(EditorCloudAutoSaveTest, AnAutomaticCloudSaveIsPreparedOnlyWhenEveryConditionHolds)
{
    // One row: change is applied to a fresh editor on which all conditions hold, exiting is passed
    // on to the check, and expected is its answer.
    struct Case
    {
        const char* label;
        std::function<void()> change;
        bool exiting;
        bool expected;
    };
    // The table is built once, before the loop replaces the editor. The lambdas capture this and
    // look the editor, record and schedule up when they run, so each acts on the objects made for
    // its own row. Capturing the editor itself would leave them with one that is already
    // destroyed.
    const std::vector<Case> cases {
        { "every condition holds", [] {}, false, true },
        { "not a shared editor session", [this] { sharedEditor = false; }, false, false },
        { "no shared cache record", [this] { editor->objects().sharedCacheRecord.reset(); }, false, false },
        { "no cloud autosave schedule", [this] { editor->objects().editorCloudAutoSave.reset(); }, false, false },
        { "the project may not be changed", [this] { editor->setCanMutateProject(false); }, false, false },
        { "the application is in the background", [this] { editor->appLifecycle().foreground().appInForeground = false; }, false, false },
        { "the editor is being left", [this] { editor->fields().cloud.editorExitInFlight = true; }, false, false },
        { "the editor is being left, for the exit's own save", [this] { editor->fields().cloud.editorExitInFlight = true; }, true, true },
        { "the user asked to leave", [this] { editor->fields().cloud.editorExitInProgress = true; }, false, false },
        { "the editor was left in the background", [this] { editor->fields().cloud.editorInBackground = true; }, false, false },
        { "never loaded", [this] { editor->fields().startup.loadedOnce = false; }, false, false },
        { "the session is not ready", [this] { editor->fields().startup.editorSessionReady = false; }, false, false },
        { "a load runs", [this] { editor->fields().startup.isProjectLoading = true; }, false, false },
        { "a viewer copy is being saved", [this] { editor->access().fields().savingAccountCopy = true; }, false, false },
        { "a frozen mix over an original member", [this] { editor->project().mixKind = "frozen"; }, false, false },
        { "a frozen mix over a frozen member",
          [this] {
              // The same mix kind as in the row above, which is refused. Here the record's member
              // is frozen too, and that match is what makes the save allowed.
              editor->project().mixKind = "frozen";
              record->memberKind = "frozen";
          },
          false, true },
        { "cloud projects are off", [this] { cloudEnabled = false; }, false, false },
        { "the cloud switch cannot be read",
          [this] { editor->saveHooks().areCloudProjectsEnabled = []() -> bool { throw std::runtime_error("offline"); }; },
          false, false },
        { "playback runs",
          [this] {
              // Sets both transport fields, as during real playback. The next row sets only
              // transportWantsPlaying and is refused as well, so the wish to play is enough before
              // any sound is heard.
              editor->fields().transport.isPlaying = true;
              editor->fields().transport.transportWantsPlaying = true;
          },
          false, false },
        { "playback is starting", [this] { editor->fields().transport.transportWantsPlaying = true; }, false, false },
        { "transport commands are draining", [this] { editor->fields().transport.transportCommandDrainActive = true; }, false, false },
        { "audio is being recorded", [this] { editor->fields().recording.isRecordingAudio = true; }, false, false },
        { "a recording is about to start", [this] { editor->fields().recording.recordingStartPending = true; }, false, false },
        { "a recording is starting or stopping", [this] { editor->fields().recording.recordingTransitionInFlight = true; }, false, false },
        { "MIDI is being recorded", [this] { editor->fields().midiRecording.isRecordingMidi = true; }, false, false },
        { "the compatible version is being prepared", [this] { editor->fields().cloud.compatibilityAudioPreparing = true; }, false, false },
        { "a listen-only session", [this] { editor->usingCompatibilityAudio = true; }, false, false },
        { "a draft recovery failed",
          [this] { editor->access().fields().draftRecoveryFailureMessage = "Draft recovery failed; keep this window open and retry recovery."; },
          false, false },
        { "the cloud autosave is paused", [this] { schedule->paused = true; }, false, false },
        { "the shared access is being checked", [this] { editor->access().fields().sharedAccessCheckRunning = true; }, false, false },
    };
    for (const auto& c : cases)
    {
        // A new editor per row keeps the changes from adding up; otherwise the first refused row
        // would make all later ones false for its own reason.
        freshEditor();
        c.change();
        EXPECT_EQ(Cloud::canPrepareEditorAutoSave(*editor, c.exiting), c.expected) << c.label;
    }
}

TEST_F(EditorCloudAutoSaveTest, TheTimerIsArmedAtTheScheduleDelayAndStartsAnAutomaticSave)
{
    // One millisecond before the 45 seconds nothing may have started, and the next millisecond
    // must start exactly one save. The timer is then spent: a further save needs a new call to
    // scheduleEditorAutoSave().
    schedule->dueIn = 45s;
    Cloud::scheduleEditorAutoSave(*editor);
    ASSERT_TRUE(timerArmed());
    passTime(45s - 1ms);
    EXPECT_TRUE(cloudSaves.empty());
    passTime(1ms);
    ASSERT_EQ(cloudSaves.size(), 1u);
    EXPECT_TRUE(cloudSaves[0].automatic);
    EXPECT_FALSE(cloudSaves[0].exiting);
    EXPECT_FALSE(timerArmed());

    // Re-arming replaces the pending timer: one save per due time.
    Cloud::scheduleEditorAutoSave(*editor);
    // Counted from the first arming here, that timer would fire at 45 s. It is replaced at 10 s,
    // so the new one is due at 55 s. After 10 + 44 = 54 s there is still only the earlier save,
    // which shows the replaced timer is gone, and at 56 s the second save is there.
    passTime(10s);
    Cloud::scheduleEditorAutoSave(*editor);
    passTime(44s);
    EXPECT_EQ(cloudSaves.size(), 1u);
    passTime(2s);
    EXPECT_EQ(cloudSaves.size(), 2u);
}

TEST_F(EditorCloudAutoSaveTest, NothingIsArmedWhenNothingIsDueOrTheSaveMayNotRun)
{
    // Having nothing unsaved, a cloud save already running and held audio appear only in this
    // table and not in the one for canPrepareEditorAutoSave(). They have to stop the arming too.
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "nothing unsaved", [this] { schedule->unsaved = false; } },
        { "paused", [this] { schedule->paused = true; } },
        { "a cloud save runs", [this] { editor->fields().cloud.editorCloudSaveInFlight = true; } },
        { "audio is held", [this] { editor->fields().audioHold.audioHoldReason = AudioHoldReason::otherApp; } },
        { "playback runs", [this] { editor->fields().transport.isPlaying = true; } },
        { "a local project", [this] { sharedEditor = false; } },
    };
    for (const auto& [label, change] : cases)
    {
        freshEditor();
        change();
        Cloud::scheduleEditorAutoSave(*editor);
        EXPECT_FALSE(timerArmed()) << label;
        // The wait shows that no timer was armed by some later path either: a missing timer right
        // after the call would not prove that.
        passTime(2min);
        EXPECT_TRUE(cloudSaves.empty()) << label;
    }
}

TEST_F(EditorCloudAutoSaveTest, LosingAccessPausesTheScheduleAndNothingIsArmedAgain)
{
    Cloud::scheduleEditorAutoSave(*editor);
    ASSERT_TRUE(timerArmed());

    // Access is lost while a timer is pending. The schedule is paused with a code rather than
    // emptied, so the unsaved changes stay recorded, and the pause in turn makes the next
    // scheduling attempt below arm nothing.
    editor->accessLoss().handleProjectAccessInvalidated();

    EXPECT_EQ(schedule->pauseCodes, std::vector<std::string> { "ACCESS_DENIED" });
    EXPECT_TRUE(schedule->musicHasUnsavedChanges()) << "the edits wait for an explicit retry";
    EXPECT_FALSE(timerArmed());
    Cloud::scheduleEditorAutoSave(*editor);
    EXPECT_FALSE(timerArmed());
    passTime(2min);
    EXPECT_TRUE(cloudSaves.empty());

    // A local project has no schedule: losing access there pauses nothing and fails nothing.
    freshEditor();
    // With the editor's pointer empty, the call has to cope without a schedule. The fixture's own
    // pointer to the fake is what allows the check that no pause reached it.
    editor->objects().editorCloudAutoSave.reset();
    editor->accessLoss().handleProjectAccessInvalidated();
    EXPECT_TRUE(schedule->pauseCodes.empty());
    // The draft it keeps is built on a worker: done before the editor goes.
    EXPECT_TRUE(settle());
}

TEST_F(EditorCloudAutoSaveTest, WithTheBuildsCloudSwitchASharedSessionArmsNothing)
{
    // An unset hook counts as switched off and must not be called. The result is the same as in
    // the table's row where the hook throws: no cloud save without a clear yes.
    editor->saveHooks().areCloudProjectsEnabled = nullptr;
    Cloud::scheduleEditorAutoSave(*editor);
    EXPECT_FALSE(timerArmed()) << "cloud projects are off in this build";
    EXPECT_FALSE(Cloud::canPrepareEditorAutoSave(*editor));
}

TEST_F(EditorCloudAutoSaveTest, TheTimerChecksAgainWhenItFires)
{
    Cloud::scheduleEditorAutoSave(*editor);
    ASSERT_TRUE(timerArmed());
    // Set directly on the field, so nothing cancels the timer and it does run out. The conditions
    // are then looked at again at that moment, and the due save is dropped.
    editor->fields().transport.isPlaying = true;
    passTime(2min);
    EXPECT_TRUE(cloudSaves.empty()) << "playback began while the timer ran";

    editor->fields().transport.isPlaying = false;
    Cloud::scheduleEditorAutoSave(*editor);
    // Marked as running only after the timer was armed. The other way round, arming would already
    // be refused and the check at firing time would not be reached.
    editor->fields().cloud.editorCloudSaveInFlight = true;
    passTime(2min);
    EXPECT_TRUE(cloudSaves.empty()) << "an explicit cloud save began while the timer ran";
}

TEST_F(EditorCloudAutoSaveTest, QuiescingCancelsTheTimerAndAnAutomaticSaveStillPreparing)
{
    struct Case
    {
        const char* label;
        bool shared;
        bool automatic;
        bool prepared;
        bool operationCancelled;
    };
    // Only an automatic save that is not yet prepared is cancelled; a prepared one and an explicit
    // one go on. The last row shows that this does not depend on the session still being shared,
    // so preparation begun while it was shared is stopped as well. The timer is cancelled in all
    // four rows.
    const std::vector<Case> cases {
        { "automatic save preparing", true, true, false, true },
        { "automatic save already prepared", true, true, true, false },
        { "explicit save", true, false, false, false },
        { "automatic save of a session no longer shared", false, true, false, true },
    };
    for (const auto& c : cases)
    {
        freshEditor();
        Cloud::scheduleEditorAutoSave(*editor);
        ASSERT_TRUE(timerArmed()) << c.label;
        // Both the running save and the loss of sharing come after the arming, because either of
        // them would keep the timer from being armed in the first place.
        const auto operation = runningCloudSave(c.automatic, c.prepared);
        sharedEditor = c.shared;
        Cloud::quiesceEditorAutoPreparation(*editor);
        EXPECT_FALSE(timerArmed()) << c.label;
        EXPECT_EQ(isCancelled(*operation), c.operationCancelled) << c.label;
        passTime(2min);
        EXPECT_TRUE(cloudSaves.empty()) << c.label;
    }
}

TEST_F(EditorCloudAutoSaveTest, ALocalProjectNeverEntersTheCloudSide)
{
    sharedEditor = false;
    // The record would report local changes if it were asked. The zero counts below therefore come
    // from not asking it, and not from an answer of no.
    record->localChanges = true;

    editor->project().rows.push_back(testing::testRow(11));
    SaveAccess::markProjectDirty(*editor);
    passTime(5s);
    awaitTask(SaveAccess::saveProject(*editor));
    Cloud::quiesceEditorAutoPreparation(*editor);
    awaitTask(Cloud::refreshEditorDeviceDraftStatus(*editor));

    EXPECT_TRUE(fs::exists(folder() / "project.json")) << "the project itself is saved";
    EXPECT_TRUE(record->asked.empty());
    EXPECT_EQ(schedule->changes, 0);
    EXPECT_FALSE(timerArmed());
    const auto& cloud = editor->fields().cloud;
    EXPECT_FALSE(cloud.editorDeviceDraftDirty);
    // Marking the project dirty does not even count a change here, whereas the next test sees the
    // count go to 1 for a shared session. The status generation of -1 shows that no draft status
    // was taken, which 0 would not tell apart from a status taken at generation 0.
    EXPECT_EQ(cloud.projectChangeGeneration, 0);
    EXPECT_EQ(cloud.deviceDraftStatusGeneration, -1);
}

TEST_F(EditorCloudAutoSaveTest, EveryLocalWriteRefreshesTheDeviceDraftAndReArmsTheCloudSave)
{
    // Starting with nothing unsaved in the schedule lets the changes found in the record be
    // reported as new. The timer armed further down depends on that report, since nothing is armed
    // while nothing is unsaved.
    schedule->unsaved = false;
    record->localChanges = true;
    SaveAccess::markProjectDirty(*editor);
    EXPECT_EQ(editor->fields().cloud.projectChangeGeneration, 1);
    // The file and the question to the record come from separate steps of the write, so both are
    // waited for. settle() then lets the answer be worked in before the fields are read.
    ASSERT_TRUE(runUntil([&] { return fs::exists(folder() / "project.json") && ! record->asked.empty(); }, 2s));
    ASSERT_TRUE(settle());

    const auto& cloud = editor->fields().cloud;
    EXPECT_EQ(record->asked, std::vector<bool> { false }) << "asked without verifying the audio files";
    EXPECT_TRUE(cloud.editorDeviceDraftDirty);
    EXPECT_EQ(schedule->changes, 1);
    // Equal to projectChangeGeneration, so the draft status belongs to the one change made above.
    EXPECT_EQ(cloud.deviceDraftStatusGeneration, 1);
    EXPECT_TRUE(timerArmed());

    // The same edits are not reported twice while the cloud autosave still holds them.
    awaitTask(SaveAccess::saveProject(*editor));
    // One question from the autosave and two from this save make three. The number of reported
    // changes stays at 1, because the schedule still has the first report as unsaved.
    EXPECT_EQ(record->asked.size(), 3u) << "the explicit save asks twice: whether to write, then the draft";
    EXPECT_EQ(record->asked.back(), false);
    EXPECT_EQ(schedule->changes, 1);

    // A cloud save that took them all: the copy's changes are due again.
    schedule->unsaved = false;
    // The record still has local changes while the schedule no longer counts any as unsaved, so
    // this refresh reports them again and the count goes from 1 to 2.
    awaitTask(Cloud::refreshEditorDeviceDraftStatus(*editor));
    EXPECT_EQ(schedule->changes, 2);
}

TEST_F(EditorCloudAutoSaveTest, TheDeviceDraftFollowsTheCopyAndThePendingAutosave)
{
    struct Case
    {
        const char* label;
        bool localChanges;
        bool autosaveDirty;
        bool preparingCompatibleVersion;
        bool draftDirty;
        int changesReported;
    };
    // The draft is dirty when the copy has local changes or a local autosave is pending. A report
    // to the schedule needs more: changes in the copy itself, and no compatible version in
    // preparation. Hence the second row is dirty with 0 reports, and so is the last.
    const std::vector<Case> cases {
        { "local changes", true, false, false, true, 1 },
        { "a pending autosave only", false, true, false, true, 0 },
        { "nothing", false, false, false, false, 0 },
        { "local changes while the compatible version is prepared", true, false, true, true, 0 },
    };
    for (const auto& c : cases)
    {
        freshEditor();
        schedule->unsaved = false;
        record->localChanges = c.localChanges;
        // Starts from the opposite of the expected value, so a refresh that left the field
        // untouched would fail in each row. The third row in particular shows that the mark is
        // also cleared.
        editor->fields().cloud.editorDeviceDraftDirty = ! c.draftDirty;
        editor->fields().cloud.compatibilityAudioPreparing = c.preparingCompatibleVersion;
        if (c.autosaveDirty)
            editor->projectAutosaveCoordinator().markDirty();
        awaitTask(Cloud::refreshEditorDeviceDraftStatus(*editor));
        EXPECT_EQ(editor->fields().cloud.editorDeviceDraftDirty, c.draftDirty) << c.label;
        EXPECT_EQ(schedule->changes, c.changesReported) << c.label;
    }
}

TEST_F(EditorCloudAutoSaveTest, AnAnswerThatCameTooLateChangesNothing)
{
    const std::vector<std::pair<const char*, std::function<void()>>> meanwhile {
        { "a cloud save began", [this] { editor->fields().cloud.editorCloudSaveInFlight = true; } },
        { "the record was replaced",
          [this] { editor->objects().sharedCacheRecord = std::make_shared<testing::FakeSharedCopyRecord>(); } },
        { "the editor is no longer shown", [this] { mounted = false; } },
    };
    for (const auto& [label, change] : meanwhile)
    {
        freshEditor();
        schedule->unsaved = false;
        // Keeps the record's question open, so the test can change the editor between question and
        // answer. settle() brings the refresh as far as that question, and the single pending
        // entry confirms it is waiting there.
        record->holdAnswers = true;
        auto refreshing = Cloud::refreshEditorDeviceDraftStatus(*editor);
        ASSERT_TRUE(settle());
        ASSERT_EQ(record->pending.size(), 1u) << label;
        change();
        // A yes that would mark the draft dirty, report a change and arm the timer if it were
        // still accepted. In the row that replaces the record, this is still the old one, so its
        // answer no longer belongs to the editor's copy.
        record->answer(true);
        awaitTask(refreshing);
        EXPECT_FALSE(editor->fields().cloud.editorDeviceDraftDirty) << label;
        EXPECT_EQ(schedule->changes, 0) << label;
        EXPECT_FALSE(timerArmed()) << label;
    }

    // A cloud save already running: the record is not even asked.
    freshEditor();
    editor->fields().cloud.editorCloudSaveInFlight = true;
    awaitTask(Cloud::refreshEditorDeviceDraftStatus(*editor));
    EXPECT_TRUE(record->asked.empty());
}

TEST_F(EditorCloudAutoSaveTest, DisposingStopsACloudSaveOnlyBeforeItsCommitPoint)
{
    // The save is explicit and already prepared, which quiescing leaves alone. Disposing goes
    // further and cancels it, unless it is committed: from then on it has to be allowed to finish.
    for (const bool committed : { false, true })
    {
        freshEditor();
        Cloud::scheduleEditorAutoSave(*editor);
        ASSERT_TRUE(timerArmed());
        const auto operation = runningCloudSave(false, true);
        editor->fields().cloud.editorCloudSaveCommitted = committed;
        // An exit already shut the engine down: dispose leaves it alone.
        editor->fields().cloud.audioShutdownDoneByExit = true;
        editor->dispose();
        EXPECT_EQ(isCancelled(*operation), ! committed) << "committed " << committed;
        EXPECT_FALSE(timerArmed());
    }
}

// ---- The application's lifecycle ----

class EditorAppLifecycleTest : public EditorCloudAutoSaveTest
{
protected:
    void SetUp() override
    {
        // The base set-up builds the editor that receives the hooks below. A call to freshEditor()
        // in a test of this fixture would replace it with one that has neither these hooks nor the
        // observed lifecycle.
        EditorCloudAutoSaveTest::SetUp();
        // An editor disposed by an earlier test may leave its engine shutdown
        // pending in this process, and waiters do not wait on one.
        AudioEditorScreenState2::processWide().pendingEngineShutdown.reset();
        auto& hooks = editor->appLifecycleHooks();
        hooks.appLifecycle = &lifecycle;
        for (const auto* name : { "releaseTransportTicker", "flushCommentDrafts", "refreshMicrophonePermission",
                                  "resumeCloudComments", "refreshAiChatConnection", "refreshSharedProjectAccess",
                                  "tryResumeDeferredPlayback" })
            calls[name] = 0;
        hooks.releaseTransportTicker = [this] { ++calls["releaseTransportTicker"]; };
        hooks.flushCommentDrafts = [this] { ++calls["flushCommentDrafts"]; };
        hooks.refreshMicrophonePermission = [this] { ++calls["refreshMicrophonePermission"]; };
        hooks.resumeCloudComments = [this] { ++calls["resumeCloudComments"]; };
        hooks.refreshAiChatConnection = [this] { ++calls["refreshAiChatConnection"]; };
        hooks.refreshSharedProjectAccess = [this] { ++calls["refreshSharedProjectAccess"]; };
        hooks.tryResumeDeferredPlayback = [this] { ++calls["tryResumeDeferredPlayback"]; };
        // Comes after the hooks are filled in, since one of them names the lifecycle to observe.
        Cloud::observeAppLifecycle(*editor);
    }

    // Calls counted by hook name. Tests compare exact numbers, so a hook that runs twice for one
    // transition is noticed.
    std::map<std::string, int> calls;
    ui::AppLifecycle lifecycle;
};

TEST_F(EditorAppLifecycleTest, LeavingTheForegroundQuiescesAndComingBackReArms)
{
    EXPECT_TRUE(editor->appLifecycle().foreground().appInForeground) << "an unknown state counts as the foreground";
    Cloud::scheduleEditorAutoSave(*editor);
    const auto operation = runningCloudSave(true, false);

    lifecycle.setState(AppLifecycleState::hidden);
    // A reference, not a copy: the later checks through it see the state after each further
    // transition.
    const auto& route = editor->appLifecycle().foreground();
    EXPECT_FALSE(route.appInForeground);
    EXPECT_EQ(route.appBackgroundGeneration, 1);
    EXPECT_FALSE(timerArmed());
    EXPECT_TRUE(isCancelled(*operation)) << "the automatic save still preparing stops";
    EXPECT_EQ(calls["releaseTransportTicker"], 1);
    EXPECT_EQ(calls["flushCommentDrafts"], 1);
    EXPECT_EQ(calls["refreshSharedProjectAccess"], 0);

    // The cloud save ended meanwhile; coming back arms the next one at its delay.
    editor->fields().cloud.editorCloudSaveInFlight = false;
    lifecycle.setState(AppLifecycleState::resumed);
    EXPECT_TRUE(route.appInForeground);
    EXPECT_TRUE(timerArmed());
    EXPECT_EQ(calls["refreshSharedProjectAccess"], 1);
    EXPECT_EQ(calls["refreshMicrophonePermission"], 1);
    EXPECT_EQ(calls["resumeCloudComments"], 1);
    EXPECT_EQ(calls["refreshAiChatConnection"], 1);
    EXPECT_EQ(calls["tryResumeDeferredPlayback"], 0) << "nothing was deferred";
    passTime(schedule->dueIn);
    EXPECT_EQ(cloudSaves.size(), 1u);

    // The first departure made the generation 1. Two more follow here, giving 3, with one return
    // between them, which brings the access refreshes from 1 to 2. Coming back does not raise the
    // generation.
    lifecycle.setState(AppLifecycleState::hidden);
    lifecycle.setState(AppLifecycleState::resumed);
    lifecycle.setState(AppLifecycleState::hidden);
    EXPECT_EQ(route.appBackgroundGeneration, 3) << "once per departure";
    EXPECT_EQ(calls["refreshSharedProjectAccess"], 2);
}

TEST_F(EditorAppLifecycleTest, ComingBackResumesDeferredPlayback)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "playback deferred", [this] { editor->fields().audioHold.audioPlaybackDeferred = true; } },
        { "audio held by another app", [this] { editor->fields().audioHold.audioHoldReason = AudioHoldReason::otherApp; } },
    };
    for (const auto& [label, defer] : cases)
    {
        // Both cases share one editor, so the counter is reset here and the audio hold at the end.
        // Otherwise the second case could pass because of what the first one left behind.
        calls["tryResumeDeferredPlayback"] = 0;
        lifecycle.setState(AppLifecycleState::hidden);
        defer();
        lifecycle.setState(AppLifecycleState::resumed);
        EXPECT_EQ(calls["tryResumeDeferredPlayback"], 1) << label;
        editor->fields().audioHold = {};
    }
}

TEST_F(EditorAppLifecycleTest, AnEditorLeftInTheBackgroundOrDisposedIgnoresTheLifecycle)
{
    // This mark is about the editor, not the application: the application then goes hidden, yet
    // the editor keeps its foreground state and no drafts are flushed.
    editor->fields().cloud.editorInBackground = true;
    lifecycle.setState(AppLifecycleState::hidden);
    EXPECT_TRUE(editor->appLifecycle().foreground().appInForeground);
    EXPECT_EQ(calls["flushCommentDrafts"], 0);

    editor->fields().cloud.editorInBackground = false;
    // Takes the lifecycle out of hidden again, so that the move to hidden after dispose() is a
    // real transition which an editor still observing would react to.
    lifecycle.setState(AppLifecycleState::resumed);
    // An exit already shut the engine down: dispose leaves it alone.
    editor->fields().cloud.audioShutdownDoneByExit = true;
    editor->dispose();
    lifecycle.setState(AppLifecycleState::hidden);
    EXPECT_TRUE(editor->appLifecycle().foreground().appInForeground) << "dispose stops observing";
}

TEST_F(EditorAppLifecycleTest, ForegroundWaitersWakeWhenTheApplicationComesBack)
{
    // In the foreground there is nothing to wait for, so the task finishes without any change of
    // the lifecycle.
    awaitTask(Cloud::awaitEditorForeground(*editor));

    lifecycle.setState(AppLifecycleState::hidden);
    auto first = Cloud::awaitEditorForeground(*editor);
    auto second = Cloud::awaitEditorForeground(*editor);
    // The waiters have no time limit of their own: even after an hour both are still pending. One
    // return to the foreground then wakes them together.
    passTime(1h);
    EXPECT_FALSE(first.isDone());
    EXPECT_FALSE(second.isDone());
    lifecycle.setState(AppLifecycleState::resumed);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(first.isDone() && first.outcome().succeeded());
    EXPECT_TRUE(second.isDone() && second.outcome().succeeded());

    // An engine shutdown in progress waits for nobody.
    lifecycle.setState(AppLifecycleState::hidden);
    // Shared by all editors in the process, so the test has to put it back itself.
    auto& wide = AudioEditorScreenState2::processWide();
    const async::Completer<> shutdown;
    wide.pendingEngineShutdown = shutdown.task();
    // Returns while the application is still hidden and the shutdown is not complete, so the
    // waiter waits for neither of the two.
    awaitTask(Cloud::awaitEditorForeground(*editor));
    wide.pendingEngineShutdown.reset();
    shutdown.complete();
}

TEST_F(EditorAppLifecycleTest, AKeyboardDismissedAfterTheNextFrameTellsTheComments)
{
    double inset = 0.0;
    std::vector<bool> told;
    auto& hooks = editor->appLifecycleHooks();
    hooks.bottomViewInset = [&] { return inset; };
    hooks.commentsKeyboardChanged = [&](bool dismissed) { told.push_back(dismissed); };

    // The inset is read only once a frame has been rendered after the notification; settling
    // alone, as checked above, tells the comments nothing.
    auto nextFrame = [this] {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    };
    inset = 260.0;
    lifecycle.notifyMetricsChanged();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(told.empty()) << "read after the next frame";
    nextFrame();
    inset = 0.0;
    lifecycle.notifyMetricsChanged();
    nextFrame();
    lifecycle.notifyMetricsChanged();
    nextFrame();
    // One entry per notification. The inset goes from nothing to 260, which is not a dismissal;
    // then from 260 to 0, which is; then stays at 0, which is not one again. A zero inset alone is
    // therefore not enough: the keyboard must have been up before.
    EXPECT_EQ(told, (std::vector<bool> { false, true, false }));
}

} // namespace
} // namespace tramelo
