// The editor after its project's access is lost, on fake time and an engine
// behind the real channel: every writer stops, nothing reaches the folder
// afterwards (during an autosave write, a recording or a version snapshot),
// the private draft of a shared copy, viewer copies, the account mismatch
// test, the recovery-attempt line, the discard of listen-only edits and the
// producer upload drain.
#include "app/core/quit_flush.h"
#include "embedding/async/async_error.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/recording/recording_readiness_controller.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_background_route.h"
#include "app/ui/navigator.h"
#include "app/screens/audio_editor/audio_recovery_attempt_log.h"
#include "app/screens/audio_editor/editor_exit_task.h"
#include "embedding/async/completer.h"
#include "embedding/messenger_link.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/access/library_projects.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/fake_shared_copy.h"
#include "tests/app/screens/audio_editor/prepared_recording_readiness.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tramelo_engine/audio_route_transition_result_v2.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/debug_capture.h"
#include "tests/support/file_hashes.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using SaveAccess = EditorSaveTestAccess;
using Strings = std::vector<std::string>;

// These texts are compared in full with notices and with the stored failure message, so a change
// of wording in the app has to be made here too.
const std::string draftRecoveryFailed = "Draft recovery failed; keep this window open and retry recovery.";
const std::string draftKept = "Your session changed. Your draft is kept in device recovery.";
const std::string exitRetryOffered = "Project save failed. Your edits are kept. Retry to finish saving.";
const std::string finishRecoveryFirst = "Finish access checking or retry draft recovery before saving a copy.";

// An editor whose session really started on a project folder, behind a
// shared access policy of the role the test picks (or none), with every
// service that lost access must stop recorded in one log.
// A route left in the background: it starts the exit task as the screen's
// route does and is removed once the task has succeeded.
class HeldLeaveRoute : public EditorBackgroundLeave
{
public:
    // The first call adopts the task and starts it; a later call gets the completion of that same
    // task and ignores the one it was given, so one route never runs two exits.
    async::Task<> leave(std::shared_ptr<EditorExitTask> given, std::optional<AudioEditorExitAction>) override
    {
        if (task == nullptr)
        {
            task = std::move(given);
            task->retry();
        }
        return task->completion();
    }
    bool popLocalHistoryEntry() override { return false; }

    // Stays null until the editor really leaves in the background, which is what
    // leaveInTheBackground checks. Shared with the editor, so a test can still read its state
    // after the attempt has ended.
    std::shared_ptr<EditorExitTask> task;
};

// A test calls open, causes a loss of access and then reads the stop log, the folder hashes, the
// notices or the engine double's calls. The sign-in fake, folder and engine double are shared by
// the rounds of a looping test, so a round closes its editor, and signs back in where it signed
// out, before the next one starts.
class EditorAccessLossTest : public testing::ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // The link joins the application side, where the app's engine calls go in, to the platform
        // side, where the engine double answers them. It has to exist before either side is
        // attached and is released after the application side is detached.
        link = std::make_unique<embedding::MessengerLink>();
        TrameloEngine::attach(link->application());
        engine.install(embedding::MethodChannel(link->platform(), "tramelo_engine"));
        // The pending engine shutdown and background leave are process-wide and outlive an editor,
        // so an earlier test could otherwise leave them behind for this one.
        forgetEarlierEditors();
        folder = home / "Shared";
        fs::create_directories(folder / "audio");
        makeProject(folder, storedDocument());
    }

    void TearDown() override
    {
        // A test that stopped early may have left a worker waiting at the gate. It is let go
        // before the editor is taken down, or it would wait for good.
        releaseWorkerGate();
        closeEditor();
        // Released after the editor, whose session hooks hold a plain pointer to it.
        readiness.reset();
        forgetEarlierEditors();
        TrameloEngine::attach({});
        link.reset();
        ProjectLibraryTest::TearDown();
    }

    // The account the fixture opens with, signed in again after a case took it away.
    void signBackIn()
    {
        auth.signInAs("me");
        auth.generation = 3;
    }

    // Back, leaving in the background on the route, whose exit then begins.
    void leaveInTheBackground(AudioEditorScreenState2& opened, HeldLeaveRoute& route)
    {
        // The route is a local of the calling test, so the caller clears this pointer once the
        // editor is closed.
        backgroundRoute = &route;
        pressing.emplace(opened.handleBackPressed());
        ASSERT_TRUE(settle());
        // A failed assertion here ends this helper but not the test that called it. Callers
        // therefore look at HasFatalFailure before they use the route's task.
        ASSERT_NE(route.task, nullptr) << "the editor left in the background";
        runFrame();
        ASSERT_TRUE(settle());
    }

    // As the screen leaves it: disposed (its listeners gone), then destroyed.
    void closeEditor()
    {
        // The editor may already be gone: tests close it themselves and TearDown calls this again.
        if (editor != nullptr)
            editor->dispose();
        editor.reset();
        forgetEarlierEditors();
    }

    static void forgetEarlierEditors()
    {
        auto& wide = AudioEditorScreenState2::processWide();
        wide.pendingEngineShutdown.reset();
        wide.pendingBackgroundLeave.reset();
    }

    // The same project as a copy in the signed-in account's shared-project cache.
    fs::path sharedCacheFolder()
    {
        // The folder lies below the cache root of account "me". That location alone is enough for
        // the editor to treat it as a shared copy, even when the opening does not mark it.
        const auto cached = SharedCloudCachePaths::accountRoot(home, "me") / "Shared";
        fs::create_directories(cached / "audio");
        makeProject(cached, storedDocument());
        return cached;
    }

    static Json storedDocument()
    {
        // The ids and the revision agree with the ones contextFor puts in the authorization, so
        // folder and access context describe the same project. The tempo is stored as "bpm" while
        // a save writes "tempoBpm", which lets tests tell an untouched file from a saved one.
        return Json { { "projectId", "local-1" }, { "cloudAccountId", "me" }, { "cloudGroupId", "g" },
                      { "cloudProjectId", "p" }, { "cloudDocumentRevision", 4 }, { "bpm", 120 } };
    }

    // The service callbacks refer to the fixture and look up its members when called, so a test
    // can change the background route or the route replacement after the editor was opened.
    std::unique_ptr<AudioEditorScreenState2> makeEditor()
    {
        auto services = testing::editorServiceDoubles();
        // A fixed clock, so that times taken by the editor do not differ from call to call.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.isMounted = [this] { return mounted; };
        services.noticeHost = [this] { return &notices; };
        services.popEditorRoute = [this] { ++pops; };
        services.backgroundRoute = [this] { return backgroundRoute; };
        services.replaceEditorRoute = [this](fs::path copy) { return replaceRoute(std::move(copy)); };
        // Runs on the workers that write the folder, after the policy's own check.
        services.requireProjectSourceWrite = [this] {
            // The exchange makes the gate work once: the first check after arming stops here and
            // later ones pass. The reached flag is set before the wait, so the test thread can see
            // that the worker has arrived.
            if (workerGateArmed.exchange(false))
            {
                workerGateReached = true;
                workerGateOpen.wait();
            }
        };
        auto made = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        made->saveHooks().versionHistoryEnabled = [] { return true; };
        recordStops(*made);
        return made;
    }

    // Replaces the stopping hooks with ones that add a label to the log. The asynchronous ones
    // answer with finished tasks, so the handling of a loss is not held up, and tests can compare
    // the labels in their order.
    void recordStops(AudioEditorScreenState2& target)
    {
        auto& hooks = target.accessHooks();
        hooks.pauseCloudAutoSave = [this](const std::string& code) { stops.push_back("pause cloud autosave " + code); };
        hooks.cancelCloudSaveTimer = [this] { stops.push_back("cloud save timer"); };
        hooks.dropPendingTempoCommit = [this] { stops.push_back("tempo commit"); };
        hooks.stopMidiRecordingWatch = [this] { stops.push_back("midi recording watch"); };
        hooks.setProducerDataCollectionEnabled = [this](bool enabled) {
            stops.push_back(enabled ? "producer capture on" : "producer capture off");
            return async::Task<>::completed();
        };
        hooks.stopActiveChatFlow = [this] { stops.push_back("chat flow"); };
        // Read once, when the editor is made: a test that wants the editor's own quiescence has to
        // switch this off before it calls open.
        if (fakeCaptureQuiescence)
            target.sessionHooks().quiesceInvalidatedEditorCapture = [this] {
                stops.push_back("capture");
                return async::Task<>::completed();
            };
    }

    DawProjectAccessContext contextFor(const std::string& role)
    {
        // The signed-in "me" owns the project for the role "owner"; for any other role the owner
        // is a different user, which makes the project a shared one.
        Json authorization { { "owner_user_id", role == "owner" ? "me" : "owner" }, { "group_id", "g" }, { "project_id", "p" },
                             { "revision", 4 }, { "role", role } };
        return DawProjectAccessContext::fromAuthorization(auth, authorization, folder, std::string("local-1"), "Owner");
    }

    // Opens the project for the role ("" for a project of the user's own
    // library) and runs the session start-up to its end.
    AudioEditorScreenState2& open(const std::string& role, std::optional<AudioEditorInitialAction> initialAction = {},
                                  const std::function<void(AudioEditorScreenState2&)>& wire = {})
    {
        editor = makeEditor();
        // Runs before initState, so that hooks used during start-up, such as those of an initial
        // action, are already in place.
        if (wire)
            wire(*editor);
        EditorOpening opening;
        opening.projectDir = folder;
        opening.initialAction = initialAction;
        // An empty role leaves the access context out altogether, and the folder then opens as the
        // user's own library project.
        if (! role.empty())
            opening.accessContext = contextFor(role);
        opening.authService = &auth;
        editor->initState(std::move(opening));
        frames.renderFrame();
        EXPECT_TRUE(runUntil([this] { return editor->editorSessionCompletion().isDone(); }));
        EXPECT_TRUE(editor->fields().startup.editorSessionReady) << role;
        // What start-up itself put in the log is dropped, so a test sees just the stops that its
        // own steps cause. The returned reference is valid until the editor is closed.
        stops.clear();
        return *editor;
    }

    // The controller is prepared for the key "k" and the editor is told the same key; the two have
    // to match for readyFor("k") to describe this editor's prepared session. The preparation is
    // awaited first, so the test starts from a session that is ready to be given up.
    void prepareRecordingReadiness()
    {
        auto prepared = testing::prepareRecordingReadiness("k", 5);
        awaitTask(prepared.preparing);
        readiness = std::move(prepared.controller);
        editor->fields().recordingReadiness.recordingReadyContextKey = "k";
        editor->sessionHooks().recordingReadiness = readiness.get();
    }

    // The loop without waiting for workers: one may be held at the gate.
    void turnLoop()
    {
        scheduler.runPending();
        drainMessageLoop();
    }

    // The worker runs on a real thread that fake time does not move, so this sleeps in real time:
    // up to 20000 turns of at least 1 ms, about 20 seconds, before it gives up and returns false.
    bool waitForWorkerGate()
    {
        for (int spin = 0; spin < 20000 && ! workerGateReached; ++spin)
        {
            turnLoop();
            std::this_thread::sleep_for(1ms);
        }
        return workerGateReached;
    }

    // May be called repeatedly, as TearDown does after a test that opened the gate itself. A
    // promise accepts one value and throws on a second, hence the flag. Disarming comes first, so
    // no later check starts waiting.
    void releaseWorkerGate()
    {
        workerGateArmed = false;
        if (! workerGateReleased)
        {
            workerGateReleased = true;
            workerGateRelease.set_value();
        }
    }

    // The condition is never met, so the whole duration runs off; the false result is expected and
    // dropped.
    void passTime(std::chrono::milliseconds duration) { static_cast<void>(runUntil([] { return false; }, duration)); }

    // Comparing two of these maps shows files that were added or removed as well as files whose
    // content changed.
    std::map<std::string, std::string> folderHashes() const { return testing::fileHashesUnder(folder); }

    std::unique_ptr<embedding::MessengerLink> link;
    testing::ProjectLoadEngineDouble engine;
    fs::path folder;
    testing::FakeAuthService auth;
    testing::RecordingNoticeHost notices;
    bool mounted = true;
    int pops = 0;
    // Set: back leaves the editor in the background through it.
    EditorBackgroundLeave* backgroundRoute = nullptr;
    // The back press leaveInTheBackground made.
    std::optional<async::Task<>> pressing;
    // What takes the editor's place when a viewer copy ends it.
    std::function<async::Task<>(fs::path)> replaceRoute = [](fs::path) { return async::Task<>::completed(); };
    Strings stops;
    // Off: the editor's own capture quiescence runs, against the engine double.
    bool fakeCaptureQuiescence = true;
    // Declared before the editor, so that it is also destroyed after it if the members go in their
    // default order.
    std::unique_ptr<RecordingReadinessController> readiness;
    std::unique_ptr<AudioEditorScreenState2> editor;
    testing::DebugCapture debug;

    // Set on one thread and read on another, hence atomic; the released flag further down is used
    // by the test thread alone.
    std::atomic<bool> workerGateArmed { false };
    std::atomic<bool> workerGateReached { false };
    std::promise<void> workerGateRelease;
    // A shared future, because more than one wait may be made on it. It is taken from the promise
    // above, so the promise has to be declared first, and a test that replaces the promise has to
    // take a new future too.
    std::shared_future<void> workerGateOpen = workerGateRelease.get_future().share();
    bool workerGateReleased = false;
};

// The recording flags are set by hand, so no real recording runs. The test checks the order of the
// stops, then that recording start, prepared session, autosave and write check are all closed.
TEST_F(EditorAccessLossTest, LosingAccessStopsEveryWriterInOrderAndLeavesEveryGateShut)
{
    struct Case
    {
        const char* name;
        const char* role;
        bool anotherAccount;   // else a sign-out
        bool recordingAudio;
        bool recordingMidi;
        bool recordingStartPending;
        // True for the shared editor's role alone: an owner's loss starts no private draft.
        bool keepsDraft;
    };
    const Case cases[] = {
        { "a shared editor signs out", "editor", false, false, false, false, true },
        { "another account signs in during an audio recording", "editor", true, true, false, false, true },
        { "a sign-out during a MIDI recording", "owner", false, false, true, false, false },
        { "a sign-out while a recording is about to start", "owner", false, false, false, true, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto& opened = open(each.role);
        prepareRecordingReadiness();
        auto& recording = opened.fields().recording;
        recording.isRecordingAudio = each.recordingAudio;
        recording.recordingStartPending = each.recordingStartPending;
        opened.fields().midiRecording.isRecordingMidi = each.recordingMidi;
        // Makes the project dirty with an autosave pending, so that the later checks for a clean
        // coordinator without a timer have something to show.
        SaveAccess::markProjectDirty(opened);

        if (each.anotherAccount)
            auth.signInAs("someone");
        else
            auth.signOut();
        ASSERT_TRUE(settle());

        Strings expected { "pause cloud autosave ACCESS_DENIED" };
        // Capture is stopped straight after the cloud autosave is paused, and only when audio or
        // MIDI is being recorded. A recording that is merely about to start adds no "capture"
        // entry; its pending flag is cleared instead. The second case thus expects the pause,
        // "capture" and then the five common stops.
        if (each.recordingAudio || each.recordingMidi)
            expected.push_back("capture");
        for (const auto* stop : { "cloud save timer", "tempo commit", "midi recording watch", "producer capture off", "chat flow" })
            expected.push_back(stop);
        EXPECT_EQ(stops, expected);
        EXPECT_FALSE(recording.recordingStartPending);
        EXPECT_FALSE(readiness->readyFor("k").has_value()) << "the prepared recording session is given up";
        EXPECT_FALSE(opened.projectAutosaveCoordinator().isDirty());
        EXPECT_FALSE(opened.projectAutosaveCoordinator().hasPendingTimer());
        EXPECT_EQ(opened.accessLoss().draftPreservation().has_value(), each.keepsDraft);
        EXPECT_FALSE(opened.canMutateProject());
        // The write check has to throw by itself, because code that already holds the check does
        // not ask canMutateProject first.
        EXPECT_THROW(SaveAccess::requireProjectSourceWrite(opened), ProjectAccessDenied);

        closeEditor();
        signBackIn();

    }
}

TEST_F(EditorAccessLossTest, AnEditorDestroyedWithoutDisposeNoLongerHearsTheSignInService)
{
    auto& opened = open("editor");
    opened.accessHooks().pauseCloudAutoSave = [](const std::string&) { ADD_FAILURE() << "the gone editor was reached"; };
    // The starting condition: without a registered listener the check after the destruction would
    // prove nothing.
    ASSERT_TRUE(auth.hasListeners());

    editor.reset();

    EXPECT_FALSE(auth.hasListeners()) << "the gone editor's listener was left behind";
    // A listener left behind would now call into the destroyed editor, and the replaced hook would
    // fail the test.
    auth.signOut();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(stops.empty());
    signBackIn();
}

// A worker's write check never reads the sign-in service: the loss is heard
// and handled on the message thread, and from then on the worker refuses.
TEST_F(EditorAccessLossTest, ALossIsHandledOnTheMessageThreadAndAWorkersWriteCheckRefusesAfterIt)
{
    auto& opened = open("editor");
    std::vector<std::thread::id> threads;
    // Records the thread that handles the loss. One entry with this thread's id shows both where
    // it ran and that it ran once.
    opened.accessHooks().stopActiveChatFlow = [&threads] { threads.push_back(std::this_thread::get_id()); };
    // Runs the write check on a thread of its own. The join comes before the result is read, so
    // the flag needs no lock. Just the access refusal is caught: any other exception would end the
    // whole program.
    const auto refusedOnWorker = [&opened] {
        bool refused = false;
        std::thread worker([&] {
            try
            {
                SaveAccess::workerWriteGate(opened)();
            }
            catch (const ProjectAccessDenied&)
            {
                refused = true;
            }
        });
        worker.join();
        return refused;
    };
    EXPECT_FALSE(refusedOnWorker());
    // Taken after the first worker check, so the later comparison covers the sign-out and the
    // check that follows it.
    const auto offThread = auth.offMessageThreadCalls.load();

    auth.signOut();
    ASSERT_TRUE(settle());
    EXPECT_EQ(threads, std::vector<std::thread::id> { std::this_thread::get_id() });
    EXPECT_FALSE(opened.projectAutosaveCoordinator().isDirty());
    EXPECT_TRUE(refusedOnWorker());
    EXPECT_EQ(threads.size(), 1u) << "nothing of the editor ran on the worker";
    EXPECT_EQ(auth.offMessageThreadCalls, offThread);
    signBackIn();
}

// Each moment a write may be under way when the access goes; without the
// loss the same moment does write, so the comparison can tell.
TEST_F(EditorAccessLossTest, NothingReachesTheFolderAfterAccessIsLostMidWrite)
{
    // The loss falls between the two steps: begin brings a write under way and returns while it is
    // unfinished, end lets it go on and gives it time to reach the folder.
    struct Moment
    {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
    };
    // Both steps of the autosave case need the same completer, and each round needs a fresh one.
    // The shared pointer gives the copied lambdas one place, and emplace replaces what the
    // previous round left in it.
    auto heldWrite = std::make_shared<std::optional<async::Completer<>>>();
    const Moment moments[] = {
        { "an autosave write",
          [this, heldWrite] {
              heldWrite->emplace("held autosave write");
              // The write waits on the unfinished task from this hook, so the coordinator stays in
              // its writing state for as long as the test wants.
              editor->saveHooks().syncEffectSnapshotCacheToCurrentRows = [heldWrite] { return (*heldWrite)->task(); };
              SaveAccess::scheduleProjectAutosave(*editor);
              ASSERT_TRUE(runUntil([this] { return editor->projectAutosaveCoordinator().isWriting(); }));
          },
          [this, heldWrite] {
              (*heldWrite)->complete();
              passTime(5s);
          } },
        { "a recording",
          [this] {
              editor->fields().recording.isRecordingAudio = true;
              SaveAccess::scheduleProjectAutosave(*editor);
              // Five seconds go by with the edit still unwritten, because autosave holds back
              // while audio is being recorded.
              passTime(5s);
              ASSERT_TRUE(editor->projectAutosaveCoordinator().isDirty());
          },
          [this] {
              editor->fields().recording.isRecordingAudio = false;
              // The flush asks for the held-back write at once; the time that follows catches
              // anything still scheduled.
              awaitTask(editor->projectAutosaveCoordinator().flush());
              passTime(5s);
          } },
        { "a version snapshot",
          [this] {
              // Armed before the snapshot is requested, so the snapshot's first write check is the
              // one that stops.
              workerGateArmed = true;
              SaveAccess::requestLocalVersionSnapshot(*editor, 0s, ProjectVersionReason::manualSave);
              ASSERT_TRUE(waitForWorkerGate()) << "the snapshot reached its first write check";
          },
          [this] {
              releaseWorkerGate();
              passTime(5s);
          } },
    };
    // The round without a loss comes first and must change the folder. Without it, an unchanged
    // folder after a sign-out could simply mean that the moment writes nothing.
    for (const auto& moment : moments)
        for (const bool lose : { false, true })
        {
            SCOPED_TRACE(std::string(moment.name) + (lose ? " with a sign-out" : " without a loss"));
            workerGateReached = false;
            // The gate was opened in the previous round and a promise cannot be reused, so
            // promise, future and flags are all set up anew.
            workerGateRelease = std::promise<void>();
            workerGateOpen = workerGateRelease.get_future().share();
            workerGateReleased = false;
            makeProject(folder, storedDocument());
            // The round without a loss saved into this folder. The document is rewritten and the
            // snapshots are removed, so both rounds begin from the same files.
            fs::remove_all(folder / ".tramelo_versions");
            auto& opened = open("owner");
            // Taken after the session is up, so files written by the start-up do not count as
            // writes after the loss.
            const auto before = folderHashes();

            moment.begin();
            if (lose)
                auth.signOut();
            // One turn of the loop rather than settle, since a worker may be held at the gate and
            // waiting for it here would not end.
            turnLoop();
            moment.end();

            if (lose)
                EXPECT_EQ(folderHashes(), before) << "nothing was written after the loss";
            else
                EXPECT_NE(folderHashes(), before) << "the moment writes when access stays";
            // Applies to the rounds with a loss; without one the expression is false whatever the
            // coordinator says.
            EXPECT_FALSE(opened.projectAutosaveCoordinator().isDirty() && lose);

            closeEditor();
            signBackIn();

        }
}

// The shared cache side as one fake: the bound record re-read, the document
// of the cache folder, the kept drafts.
struct FakeSharedCache
{
    // What a re-read of the cache record returns. It may be a different object, with a different
    // role, from the record the editor is bound to.
    std::shared_ptr<SharedCloudCacheRecord> current;
    Json folderDocument = Json::object();
    // The record and document of each draft handed over, in order; its size tells how many
    // keepings reached the store.
    std::vector<std::pair<std::shared_ptr<SharedCloudCacheRecord>, Json>> kept;
    bool failKeeping = false;
    // Called while the acknowledgement is recovered, before the draft is handed over. Tests use it
    // to slip in a change part-way through a keeping.
    std::function<void()> duringAcknowledgement;
    int acknowledgements = 0;

    // The hooks point back to this fake, so the looping tests close the editor before the fake of
    // that round goes out of scope.
    void wire(AudioEditorScreenState2& editor)
    {
        auto& hooks = editor.accessHooks();
        hooks.recoverPublicationAcknowledgement = [this](fs::path, std::string accountId, std::function<void()> changeCheck) {
            ++acknowledgements;
            EXPECT_EQ(accountId, "me");
            if (duringAcknowledgement)
                duringAcknowledgement();
            // Made after the test's own callback, so that a rebinding done there is met by the
            // editor's check for changes.
            changeCheck();
            return async::Task<>::completed();
        };
        hooks.readCacheRecord = [this](fs::path) {
            return async::Task<std::shared_ptr<SharedCloudCacheRecord>>::completed(current);
        };
        hooks.readFolderDocument = [this](fs::path) { return async::Task<Json>::completed(folderDocument); };
        hooks.preserveDraft = [this](std::shared_ptr<SharedCloudCacheRecord> record, Json state) {
            // Fails before anything is added to the kept list, so here a failed keeping leaves the
            // list empty. The bindCopyOf variant with its own answer counts failed keepings as
            // well.
            if (failKeeping)
                return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
            kept.emplace_back(std::move(record), std::move(state));
            return async::Task<>::completed();
        };
    }

    // Bound to an editor copy of folder, the drafts kept here.
    void bindCopyOf(AudioEditorScreenState2& editor, const fs::path& folder)
    {
        // The record returned by a re-read and the one the editor is bound to are the same object
        // here, with the role "editor", so a keeping finds nothing changed.
        current = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", "editor", "");
        folderDocument = decodeJsonText(FileSystem().readFile(folder / "project.json"));
        wire(editor);
        editor.objects().sharedCacheRecord = current;
    }

    // The same, each keeping of the draft answered by keepDraft.
    void bindCopyOf(AudioEditorScreenState2& editor, const fs::path& folder, std::function<async::Task<>()> keepDraft)
    {
        // The plain binding comes first, because wire would otherwise overwrite the draft hook set
        // below.
        bindCopyOf(editor, folder);
        editor.accessHooks().preserveDraft = [this, keepDraft = std::move(keepDraft)](std::shared_ptr<SharedCloudCacheRecord> record,
                                                                                      Json state) {
            // Added before the answer is asked for. A list size of 1 therefore means that the
            // keeping has begun, not that it has ended, and the answering function can tell from
            // the size which keeping it is asked about.
            kept.emplace_back(std::move(record), std::move(state));
            return keepDraft();
        };
    }
};

// The quit takes the editor down once its pending writes have ended; after a
// loss of access the private draft holds the only copy of the edits, so a
// keeping under way is one of them. A keeping that fails, while the quit
// waits or before it, leaves the edits nowhere on disk, the source being
// closed to writes: the quit is told so, and the user sees the failure's
// notice, instead of the program ending as if the draft were kept. Told
// once, the next quit ends: a draft that is never kept cannot hold the
// program open.
TEST_F(EditorAccessLossTest, TheQuitWaitsForAKeepingOfThePrivateDraftAndIsToldWhenItFails)
{
    enum class Keeping { storedWhileTheQuitWaits, failsWhileTheQuitWaits, failedBeforeTheQuit };
    struct Case
    {
        const char* name;
        Keeping keeping;
    };
    const Case cases[] = {
        { "stored while the quit waits", Keeping::storedWhileTheQuitWaits },
        { "failing while the quit waits", Keeping::failsWhileTheQuitWaits },
        { "failed before the quit", Keeping::failedBeforeTheQuit },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& opened = open("editor");
        FakeSharedCache cache;
        async::Completer<> storing;
        // The keeping stays open until the test completes or fails this task, which lets it place
        // the end before or after the start of the quit.
        cache.bindCopyOf(opened, folder, [&storing] { return storing.task(); });
        auth.signOut();
        ASSERT_TRUE(runUntil([&] { return cache.kept.size() == 1; })) << "the keeping reached the draft store";
        // Clears the notice of the sign-out, so that the text checked below has to come from the
        // failed keeping.
        notices.current.reset();
        const auto end = [&storing, &c] {
            if (c.keeping == Keeping::storedWhileTheQuitWaits)
                storing.complete();
            else
                storing.fail(std::make_exception_ptr(std::runtime_error("disk full")));
        };
        if (c.keeping == Keeping::failedBeforeTheQuit)
        {
            // The failure is handled completely before the quit begins, so the flush has no
            // running work to wait for and must still report it.
            end();
            ASSERT_TRUE(settle());
        }

        const auto quit = QuitFlush::shared().flushAll(5s);
        if (c.keeping != Keeping::failedBeforeTheQuit)
        {
            ASSERT_TRUE(settle());
            EXPECT_FALSE(quit.isDone()) << "the quit went on with the draft still being stored";
            end();
        }
        ASSERT_TRUE(runUntil([&] { return quit.isDone(); }));
        if (c.keeping == Keeping::storedWhileTheQuitWaits)
        {
            ASSERT_TRUE(quit.outcome().succeeded());
            EXPECT_TRUE(quit.outcome().value()) << "every pending write ended within the bound";
            EXPECT_FALSE(opened.access().fields().draftRecoveryFailureMessage.has_value());
        }
        else
        {
            EXPECT_FALSE(quit.outcome().succeeded()) << "the quit ended as if the draft were kept";
            // The kind of error is checked, not just the failure, since a flush could also fail
            // for a reason unrelated to unkept work.
            EXPECT_TRUE(async::isOfType<WorkNotKept>(quit.outcome().error()));
            EXPECT_EQ(opened.access().fields().draftRecoveryFailureMessage, draftRecoveryFailed);
            EXPECT_EQ(notices.currentText().toStdString(), draftRecoveryFailed);
            // The second flush starts with the same draft still unkept and has to succeed, because
            // the first one has already reported it.
            const auto again = QuitFlush::shared().flushAll(5s);
            ASSERT_TRUE(runUntil([&] { return again.isDone(); }));
            EXPECT_TRUE(again.outcome().succeeded()) << "the user, told already, could never leave";
        }

        closeEditor();
        signBackIn();
    }
}

TEST_F(EditorAccessLossTest, ThePrivateDraftIsKeptOnceAndTellsWhatAccessIsLeft)
{
    struct Case
    {
        const char* name;
        bool editAccessLost;   // else a sign-out of a shared editor
        const char* role;
        // The role found on the verified download, as distinct from the one on the record. In the
        // fourth case the record's role is empty and "none" stands here alone, yet the status text
        // is the one for removed access.
        const char* verifiedRole;
        bool failKeeping;
        bool reboundMeanwhile;
        bool withoutDraftStore;
        std::string statusText;
        std::optional<std::string> failure;
        std::string notice;
    };
    // A session change gives a notice and leaves the status text empty; lost edit access does the
    // reverse. In the four failing cases the status text stays empty too, and the failure message
    // is set.
    const Case cases[] = {
        { "a session change keeps the draft", false, "editor", "", false, false, false, "", std::nullopt, draftKept },
        { "access removed", true, "none", "", false, false, false, "Cloud access removed · Save a copy to keep editing",
          std::nullopt, "" },
        { "reduced to a viewer", true, "viewer", "", false, false, false, "View Only · Save a copy to keep editing",
          std::nullopt, "" },
        { "the role only on the verified download", true, "", "none", false, false, false,
          "Cloud access removed · Save a copy to keep editing", std::nullopt, "" },
        { "the draft cannot be kept", false, "editor", "", true, false, false, "", draftRecoveryFailed, "" },
        { "bound to another copy meanwhile", false, "editor", "", false, true, false, "", draftRecoveryFailed, "" },
        { "no draft store to keep it in", false, "editor", "", false, false, true, "", draftRecoveryFailed, "" },
        { "access lost without a draft store", true, "viewer", "", false, false, true, "", draftRecoveryFailed, "" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto& opened = open("editor");
        FakeSharedCache cache;
        // This is the record a re-read returns, while the editor is bound further down to a
        // separate object with the same key. The test can then see that the editor moves over to
        // the one read again.
        cache.current = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", each.role, each.verifiedRole);
        cache.folderDocument = readJson(folder / "project.json");
        cache.failKeeping = each.failKeeping;
        // The editor is bound to "key-2" while the keeping of "key-1" runs. The draft belongs to
        // neither copy for certain at that point, so nothing may be kept and the failure is shown.
        if (each.reboundMeanwhile)
            cache.duringAcknowledgement = [&opened] {
                opened.objects().sharedCacheRecord =
                    std::make_shared<testing::FakeSharedCopyRecord>("key-2", "/elsewhere", "me", "editor", "");
            };
        cache.wire(opened);
        if (each.withoutDraftStore)
            opened.accessHooks().preserveDraft = nullptr;
        opened.objects().sharedCacheRecord = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", "editor", "");
        notices.current.reset();

        if (each.editAccessLost)
        {
            // The user is still signed in on this path, so the keeping is called directly. The
            // other path goes through a sign-out and awaits the keeping that the sign-out started.
            opened.access().fields().sharedAccessReduced = true;
            awaitTask(opened.accessLoss().preserveInvalidatedEditorDraft());
        }
        else
        {
            auth.signOut();
            ASSERT_TRUE(settle());
            ASSERT_TRUE(opened.accessLoss().draftPreservation().has_value());
            awaitTask(*opened.accessLoss().draftPreservation());
        }

        const bool keeps = ! each.failure.has_value();
        // Checked as a fatal assertion, because the entry is read by index below.
        ASSERT_EQ(cache.kept.size(), keeps ? 1u : 0u);
        if (keeps)
        {
            EXPECT_EQ(cache.kept[0].first->key, "key-1");
            EXPECT_EQ(cache.kept[0].second.value("projectId", ""), "local-1");
            // Compares the pointers, so a record with equal content but another identity would
            // fail.
            EXPECT_EQ(opened.objects().sharedCacheRecord, cache.current) << "the saves now ask the record read again";
            EXPECT_EQ(opened.objects().sharedCacheRecord->role, each.role) << "bound to the record read again";
        }
        EXPECT_EQ(opened.access().fields().sharedAccessStatusText, each.statusText);
        EXPECT_EQ(opened.access().fields().draftRecoveryFailureMessage, each.failure);
        EXPECT_EQ(notices.currentText().toStdString(), each.notice);

        closeEditor();
        signBackIn();

    }
}

// A plug-in's own window still open once the project may no longer be
// written goes on changing a plug-in whose state can never be saved, and the
// draft kept now would miss it. The capture stops first, its plug-in windows
// with it, once; a run that failed keeps no draft and runs again next time.
TEST_F(EditorAccessLossTest, LosingWriteAccessClosesThePlugInWindowsOnceBeforeTheDraftIsKept)
{
    struct Case
    {
        const char* name;
        bool nativeWindows;
        // When set, the engine double answers the close request with exactly this reply. The
        // unimplemented reply counts as success, the error does not.
        std::optional<embedding::MethodReply> closeReply;   // none: the engine closes them
        bool keeps;
    };
    const Case cases[] = {
        { "the windows close", true, std::nullopt, true },
        { "an engine without plug-in windows is asked nothing", false, std::nullopt, true },
        { "an engine without the operation has none open", true, embedding::MethodReply::makeNotImplemented(), true },
        { "a refusal keeps no draft", true, embedding::MethodReply::makeError("ENGINE", std::string("engine refused")), false },
    };
    // Must come before open, which decides while making the editor whether the capture hook is
    // replaced.
    fakeCaptureQuiescence = false;
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto& opened = open("editor");
        opened.objects().platformCapabilities.nativePluginEditor = each.nativeWindows;
        // The double is shared by the cases and emplace does not overwrite an existing entry, so
        // the reply of the case before is removed first.
        engine.fixedReplies.erase("closeHostedPluginEditors");
        if (each.closeReply.has_value())
            engine.fixedReplies.emplace("closeHostedPluginEditors", *each.closeReply);
        FakeSharedCache cache;
        cache.current = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", "viewer", "");
        cache.folderDocument = readJson(folder / "project.json");
        cache.wire(opened);
        opened.objects().sharedCacheRecord = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", "editor", "");
        opened.access().fields().sharedAccessReduced = true;
        // Calls made during start-up are dropped, so that the counts below belong to this one
        // keeping.
        engine.calls.clear();

        awaitTask(opened.accessLoss().preserveInvalidatedEditorDraft());
        EXPECT_EQ(engine.callsOf("closeHostedPluginEditors").size(), each.nativeWindows ? 1u : 0u);
        EXPECT_EQ(engine.callsOf("disarmLiveMidiInstrumentRow").size(), 1u) << "the live instrument row is disarmed";
        const auto forwarding = engine.callsOf("setDesktopKeyboardMidiForwardingEnabled");
        // This request comes after the closing of the windows, so a refusal there means it is not
        // reached. The disarming of the live row, checked above, happens in both outcomes.
        ASSERT_EQ(forwarding.size(), each.keeps ? 1u : 0u) << "the computer keyboard stops playing";
        if (each.keeps)
            EXPECT_FALSE(testing::ProjectLoadEngineDouble::argument(forwarding[0], "enabled").as<bool>());
        EXPECT_EQ(cache.kept.size(), each.keeps ? 1u : 0u);
        EXPECT_EQ(opened.access().fields().draftRecoveryFailureMessage.has_value(), ! each.keeps);

        engine.calls.clear();
        auto again = opened.sessionHooks().quiesceInvalidatedEditorCapture();
        // The outcome is read instead of awaited with awaitTask, as the refused case is expected
        // to fail a second time.
        ASSERT_TRUE(runUntil([&again] { return again.isDone(); }));
        EXPECT_EQ(again.outcome().succeeded(), each.keeps);
        // The calls were cleared before this second run: after a finished run no new disarm is
        // seen, after a failed one there is one again.
        EXPECT_EQ(engine.callsOf("disarmLiveMidiInstrumentRow").size(), each.keeps ? 0u : 1u)
            << (each.keeps ? "a finished run is not repeated" : "a failed run runs again");
        closeEditor();
    }
}

// Leaving a shared copy whose access was lost waits for its private draft:
// a draft that could not be kept holds the editor, since leaving would drop
// the only copy of the edits; once a retry keeps it, leaving goes on.
TEST_F(EditorAccessLossTest, LeavingWaitsForThePrivateDraftAndStaysUntilItIsKept)
{
    struct Case
    {
        const char* name;
        bool keepingFails;
        bool leaves;
    };
    const Case cases[] = {
        { "the draft is kept", false, true },
        { "the draft cannot be kept", true, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto& opened = open("editor");
        FakeSharedCache cache;
        async::Completer<> keeping("draft kept");
        // The draft stays unfinished until the test decides its fate, so the back press has to
        // meet a keeping that is still running.
        cache.bindCopyOf(opened, folder, [&] { return keeping.task(); });
        auth.signOut();
        ASSERT_TRUE(settle());
        ASSERT_EQ(cache.kept.size(), 1u) << "the draft is being kept";
        notices.current.reset();
        // The counter belongs to the fixture and would still hold the pop of the previous case.
        pops = 0;

        // The task is held, not awaited: it cannot end before the keeping does, and the test has
        // to look at the editor in between.
        auto leaving = opened.handleBackPressed();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(leaving.isDone()) << "leaving waits for the draft";
        EXPECT_EQ(pops, 0);

        if (each.keepingFails)
            keeping.fail(std::make_exception_ptr(std::runtime_error("disk full")));
        else
            keeping.complete();
        awaitTask(leaving);
        EXPECT_EQ(pops, each.leaves ? 1 : 0);
        // A kept draft leaves the notice about the session change, and a failed one shows the
        // recovery failure to explain why the editor is still there.
        EXPECT_EQ(notices.currentText().toStdString(), each.leaves ? draftKept : draftRecoveryFailed);

        if (! each.leaves)
        {
            EXPECT_FALSE(opened.fields().cloud.editorExitInProgress) << "a later back may leave again";
            // The retry keeps the draft; the next back then leaves.
            opened.accessHooks().preserveDraft = [&](std::shared_ptr<SharedCloudCacheRecord> record, Json state) {
                // Takes over from the failing hook and finishes at once. The list then holds two
                // entries, since the failed attempt was entered as well.
                cache.kept.emplace_back(std::move(record), std::move(state));
                return async::Task<>::completed();
            };
            awaitTask(opened.accessLoss().retrySharedDraftRecovery());
            EXPECT_EQ(cache.kept.size(), 2u);
            EXPECT_FALSE(opened.access().fields().draftRecoveryFailureMessage.has_value());
            awaitTask(opened.handleBackPressed());
            EXPECT_EQ(pops, 1);
        }
        closeEditor();
        signBackIn();
    }
}

// An editor left in the background after its access was lost goes only once
// the private draft is kept: the exit waits for a keeping still running,
// retries a failed one once, and stays with the engine up and its retry on
// offer while the draft is not kept.
TEST_F(EditorAccessLossTest, ABackgroundExitGoesOnlyOnceThePrivateDraftIsKept)
{
    struct Case
    {
        const char* name;
        bool firstKeepingFails;
        bool retryKeeps;
        // How many times the draft is handed to the store in total: one when the first keeping
        // succeeds, two when the exit has to retry.
        std::size_t keepings;
        bool exitEnds;
    };
    const Case cases[] = {
        { "kept while the exit waits", false, true, 1, true },
        { "kept by the exit's retry", true, true, 2, true },
        { "the retry fails too", true, false, 2, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto& opened = open("editor");
        FakeSharedCache cache;
        async::Completer<> firstKeeping("first draft keeping");
        cache.bindCopyOf(opened, folder, [&] {
            // The entry is already in the list when this runs, so a size of 1 means the first
            // keeping, which the test holds open. A second one is the exit's retry and is answered
            // at once, as the case says.
            if (cache.kept.size() == 1)
                return firstKeeping.task();
            return each.retryKeeps ? async::Task<>::completed()
                                   : async::Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
        });
        auth.signOut();
        ASSERT_TRUE(settle());
        ASSERT_EQ(cache.kept.size(), 1u) << "the draft is being kept";
        notices.current.reset();
        // The engine double goes on collecting calls through all the cases, so shutdowns are
        // counted from here.
        const auto shutdownsBefore = engine.callsOf("shutdown").size();

        int attempts = 0;
        // Counts the exit's attempts. It stays at 1 even when two keepings are made, which shows
        // that the retry of the draft happens inside the same attempt.
        opened.exitHooks().stopProducerCapture = [&](std::string) {
            ++attempts;
            return async::Task<>::completed();
        };
        HeldLeaveRoute route;
        leaveInTheBackground(opened, route);
        // Without a task there is nothing to check, and the lines below would use a null pointer.
        if (HasFatalFailure())
            return;
        EXPECT_EQ(attempts, 1) << "the exit's attempt began";
        EXPECT_TRUE(route.task->isRunning()) << "the exit waits for the keeping";
        EXPECT_EQ(engine.callsOf("shutdown").size(), shutdownsBefore);

        if (each.firstKeepingFails)
            firstKeeping.fail(std::make_exception_ptr(std::runtime_error("disk full")));
        else
            firstKeeping.complete();
        // Waits for the attempt to stop running, not for the task to be done: in the last case the
        // exit stops without finishing, and the next checks tell the two apart.
        ASSERT_TRUE(runUntil([&] { return ! route.task->isRunning(); }));
        EXPECT_EQ(attempts, 1);
        EXPECT_EQ(cache.kept.size(), each.keepings);
        EXPECT_EQ(route.task->isDone(), each.exitEnds);
        EXPECT_EQ(engine.callsOf("shutdown").size(), shutdownsBefore + (each.exitEnds ? 1u : 0u));
        EXPECT_EQ(opened.fields().cloud.editorEngineReleased, each.exitEnds);
        // Compares two truth values: the offer to retry has to appear exactly when the exit did
        // not end.
        EXPECT_EQ(notices.currentText().toStdString() == exitRetryOffered, ! each.exitEnds);

        closeEditor();
        // The route is about to go out of scope, so the fixture must not go on pointing to it for
        // the next case.
        backgroundRoute = nullptr;
        signBackIn();
    }
}

// A retry asked for while the draft is still being kept waits for that
// keeping: a second one would write the same draft alongside it.
TEST_F(EditorAccessLossTest, ARetryWhileTheDraftIsBeingKeptWaitsForThatKeeping)
{
    auto& opened = open("editor");
    FakeSharedCache cache;
    async::Completer<> keeping("draft kept");
    cache.bindCopyOf(opened, folder, [&] { return keeping.task(); });
    auth.signOut();
    ASSERT_TRUE(settle());
    ASSERT_EQ(cache.kept.size(), 1u);

    // Started while the first keeping is unfinished. Once that one completes, the retry finds the
    // draft kept and ends without handing it over again, so the list stays at one entry.
    auto retrying = opened.accessLoss().retrySharedDraftRecovery();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(retrying.isDone()) << "the retry waits for the running keeping";
    EXPECT_EQ(cache.kept.size(), 1u) << "no second keeping";
    keeping.complete();
    awaitTask(retrying);
    EXPECT_EQ(cache.kept.size(), 1u);
    EXPECT_FALSE(opened.access().fields().draftRecoveryFailureMessage.has_value());
}

TEST_F(EditorAccessLossTest, WithoutABoundSharedCopyOrALoadedProjectNoDraftIsKept)
{
    auto& opened = open("editor");
    FakeSharedCache cache;
    cache.current = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", "editor", "");
    cache.wire(opened);
    awaitTask(opened.accessLoss().preserveInvalidatedEditorDraft());
    // The acknowledgement is the first hook a keeping calls, so zero calls show that it stopped
    // before touching the cache.
    EXPECT_EQ(cache.acknowledgements, 0) << "no shared cache record is bound";

    opened.objects().sharedCacheRecord = cache.current;
    // The record is bound now, so this flag is the one thing left to stop the keeping. A project
    // that never loaded has no content worth a draft.
    opened.fields().startup.loadedOnce = false;
    awaitTask(opened.accessLoss().preserveInvalidatedEditorDraft());
    EXPECT_TRUE(cache.kept.empty()) << "the project never loaded";
}

// An edit that lands while the draft is being built is in the kept draft
// whole or not at all: a draft half old and half new reopens as a project
// that never existed.
TEST_F(EditorAccessLossTest, AnEditDuringTheDraftsBuildIsInTheDraftWholeOrNotAtAll)
{
    auto& opened = open("editor");
    FakeSharedCache cache;
    cache.bindCopyOf(opened, folder);
    // Enough clips for a build that would pause for the event loop part-way.
    constexpr int clipCount = 100;
    for (int i = 0; i < clipCount; ++i)
    {
        AudioTrack clip;
        clip.clipId = "clip-" + std::to_string(i);
        clip.file = folder / "audio" / (clip.clipId + ".wav");
        clip.label = "before";
        opened.project().clips.emplace_back(std::move(clip));
    }
    // The edit waits on the event loop from the moment the draft starts being kept.
    cache.duringAcknowledgement = [&opened] {
        // Posted, not made on the spot: it runs at the next turn of the event loop. A build that
        // gave way to the loop half-way would let the edit in between two clips.
        async::Scheduler::current().post([&opened] {
            for (const auto& clip : opened.project().clips)
                clip->label = "edited";
        });
    };

    opened.access().fields().sharedAccessReduced = true;
    awaitTask(opened.accessLoss().preserveInvalidatedEditorDraft());

    ASSERT_EQ(cache.kept.size(), 1u);
    const auto& tracks = cache.kept[0].second["tracks"];
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(clipCount));
    std::set<std::string> labels;
    for (const auto& track : tracks)
        labels.insert(track.value("label", ""));
    // One label means that the build saw either "before" or "edited" throughout. Two would mean a
    // mixture; which of the two it is does not matter.
    EXPECT_EQ(labels.size(), 1u) << "the draft holds the clips half before and half after the edit";
}

// Edits the autosave has not written yet when a shared editor signs out
// reach the folder no more: the draft is where they are kept, whether the
// autosave's debounce was still pending or its write was under way, and the
// user is told where they went.
TEST_F(EditorAccessLossTest, EditsNotYetWrittenAtASignOutAreInTheDraft)
{
    // In the first round the sign-out follows the scheduling directly, with the debounce still
    // running. In the second the write has begun and waits on the held task.
    for (const bool midWrite : { false, true })
    {
        SCOPED_TRACE(midWrite ? "while the autosave was writing" : "before the autosave's debounce ended");
        makeProject(folder, storedDocument());
        auto& opened = open("editor");
        FakeSharedCache cache;
        cache.bindCopyOf(opened, folder);
        async::Completer<> heldWrite("held autosave write");
        if (midWrite)
            opened.saveHooks().syncEffectSnapshotCacheToCurrentRows = [&heldWrite] { return heldWrite.task(); };
        notices.texts.clear();

        // Differs from the stored 120, so finding 97 in the draft proves that the edit itself got
        // there.
        opened.project().tempo = 97.0;
        SaveAccess::scheduleProjectAutosave(opened);
        if (midWrite)
            ASSERT_TRUE(runUntil([&] { return opened.projectAutosaveCoordinator().isWriting(); }));
        auth.signOut();
        ASSERT_TRUE(settle());
        // Lets the interrupted write go on after the loss, when it has to be refused instead of
        // reaching the folder.
        if (midWrite)
            heldWrite.complete();
        passTime(5s);
        ASSERT_TRUE(opened.accessLoss().draftPreservation().has_value());
        awaitTask(*opened.accessLoss().draftPreservation());

        // The stored document has no such key and a save would add it, so its absence shows that
        // no save took place.
        EXPECT_FALSE(readJson(folder / "project.json").contains("tempoBpm")) << "the folder was written after the loss";
        ASSERT_EQ(cache.kept.size(), 1u);
        EXPECT_EQ(cache.kept[0].second.value("tempoBpm", 0.0), 97.0) << "the edit is missing from the draft";
        // The whole list is compared, so the user must have been told once and nothing else may
        // have been said.
        EXPECT_EQ(notices.texts, Strings { draftKept });

        closeEditor();
        signBackIn();
    }
}

// The draft carries the engine state the document builder cannot see.
TEST_F(EditorAccessLossTest, TheDraftCarriesHostedInstrumentStatesAndTheLiveChainsWithUnavailableSlots)
{
    auto services = testing::editorServiceDoubles();
    services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
    // An editor without a session: the test fills in rows, clips, effects and hooks by hand, and
    // calls the capture step directly.
    AudioEditorScreenState2 bare(std::move(services), testing::unansweredDialogs());
    auto& project = bare.project();
    project.projectFolder = folder;
    project.rows = { testing::testRow(10), testing::testRow(11), testing::testRow(12) };
    const auto midiClip = [](std::string id, std::int64_t rowId, std::int64_t engineId, std::string instrument) {
        AudioTrack clip;
        clip.clipId = std::move(id);
        clip.clipKind = ClipKind::midi;
        clip.rowId = rowId;
        clip.engineClipId = engineId;
        clip.instrumentId = std::move(instrument);
        clip.trimEndRequested = 1s;
        return EditorClip(std::move(clip));
    };
    // Of these four clips one may be asked about. "a" and "b" share row 10 and its instrument, "c"
    // uses a plug-in listed as unavailable, and "d" has the engine id -1, so it is not loaded. The
    // engine is thus asked for clip 4.
    project.clips = { midiClip("a", 10, 4, "vst3:Synth"), midiClip("b", 10, 5, "vst3:Synth"),
                      midiClip("c", 11, 6, "vst3:Gone"), midiClip("d", 12, -1, "vst3:Synth") };
    bare.fields().startup.unavailablePluginIds = { "vst3:Gone" };
    // The reply is padded with white space on purpose; the draft is expected to hold the text
    // without it.
    engine.fixedReplies["getMidiClipPluginState"] = embedding::MethodReply::makeSuccess(embedding::EncodableValue(" c3RhdGU= \n"));

    const auto effect = [](std::string id, std::string origin = "third_party") {
        return EffectSnapshot::make(std::move(id), false, Json::object(), {}, origin);
    };
    // "Lost" is unavailable, so the engine cannot report it and it must be taken from this saved
    // chain. The captured chain is Comp, Reverb, EQ; the result is Comp, Reverb, Lost, EQ, with
    // the missing slot back in front of the EQ it preceded.
    project.rowEffects[10] = { effect("Comp"), effect("Lost"), effect("EQ") };
    // The same rule at the start of a chain: the capture holds just the Limiter, and "Lost" goes
    // back in front of it.
    project.masterEffects = { effect("Lost"), effect("Limiter") };
    // Row 10 leads a group: its live capture is the group's chain, its own chain plays beside it.
    TrackGroup group;
    group.id = "g1";
    group.rowIds = { 10, 11 };
    project.trackGroups = { group };
    // This chain is not captured from the engine in this test, so it is expected to come through
    // unchanged, with its unavailable slot.
    project.leadRowOwnEffects[10] = { effect("Gate"), effect("Lost") };
    auto& hooks = bare.accessHooks();
    hooks.hostedInstrumentStatePersistenceSupported = [] { return true; };
    hooks.usesAvailableExternalInstrument = [](const AudioTrack& clip) { return clip.instrumentId.rfind("vst3:", 0) == 0; };
    hooks.effectUnavailable = [](const EffectSnapshot& slot) { return slot.effectId == "Lost"; };
    hooks.captureRowChain = [&effect](std::int64_t index, std::int64_t rowId) {
        // Rows 10, 11 and 12 have the indexes 0, 1 and 2, so this catches an index that is paired
        // with the wrong row.
        EXPECT_EQ(rowId, 10 + index);
        return async::Task<EffectChain>::completed(index == 0 ? EffectChain { effect("Comp"), effect("Reverb"), effect("EQ") }
                                                              : EffectChain {});
    };
    hooks.captureMasterChain = [&effect] { return async::Task<EffectChain>::completed(EffectChain { effect("Limiter") }); };

    const auto document = awaitTask(bare.accessLoss().captureNativeStateForPrivateRecovery(testing::projectDocumentOf(bare)));

    const auto asked = engine.callsOf("getMidiClipPluginState");
    ASSERT_EQ(asked.size(), 1u) << "one request for the row's first loaded clip of an available plug-in";
    EXPECT_EQ(reply::integerOr(testing::ProjectLoadEngineDouble::argument(asked[0], "clip"), -1), 4);
    for (const auto& row : document["rows"])
        EXPECT_EQ(row.value("hostedInstrumentStateB64", ""), row["rowId"] == 10 ? "c3RhdGU=" : "") << row["rowId"];
    // Clip "b" carries the state too although the engine was asked about "a" alone: the state
    // belongs to the row's instrument, and both clips play through it.
    for (const auto& track : document["tracks"])
        EXPECT_EQ(track.value("hostedInstrumentStateB64", ""),
                  track["rowId"] == 10 && track["instrumentId"] == "vst3:Synth" ? "c3RhdGU=" : "")
            << track["clipId"];

    const auto ids = [](const Json& chain) {
        Strings found;
        for (const auto& slot : chain)
            found.push_back(slot.value("effectId", ""));
        return found;
    };
    // Rows whose captured chain is empty keep their entry, so that position and row still
    // correspond: entry 2 is row 12.
    ASSERT_EQ(document["rowEffects"].size(), 3u);
    EXPECT_EQ(ids(document["rowEffects"][0]["effects"]), (Strings { "Comp", "Reverb", "Lost", "EQ" }));
    EXPECT_EQ(document["rowEffects"][2]["rowId"], 12);
    ASSERT_TRUE(document["rowEffects"][0].contains(leadRowOwnEffectsKey)) << "the lead's own chain is lost from the draft";
    EXPECT_EQ(ids(document["rowEffects"][0][leadRowOwnEffectsKey]), (Strings { "Gate", "Lost" }));
    for (const std::size_t other : { 1u, 2u })
        EXPECT_FALSE(document["rowEffects"][other].contains(leadRowOwnEffectsKey)) << other;
    EXPECT_EQ(ids(document["master"]["effects"]["effects"]), (Strings { "Lost", "Limiter" }));

    // The document passed next has no rows at all, so any key found in the result would have been
    // added by the capture.
    bare.usingCompatibilityAudio = true;
    const auto listenOnly = awaitTask(bare.accessLoss().captureNativeStateForPrivateRecovery(Json { { "rows", Json::array() } }));
    EXPECT_EQ(listenOnly, (Json { { "rows", Json::array() } })) << "a listen-only session adds nothing";
}

// A fake shared-copy side for viewer copies, and the route replacement.
class ViewerCopyTest : public EditorAccessLossTest
{
protected:
    // Takes the place of the parts a copy depends on: the new editor's route is only recorded, the
    // share entry follows a flag, and the comments can be held open to stop a copy half-way.
    void wireCopy(AudioEditorScreenState2& target)
    {
        replaceRoute = [this](fs::path copy) {
            replacements.push_back(copy);
            return async::Task<>::completed();
        };
        auto& hooks = target.accessHooks();
        hooks.ownerShareEntryAvailable = [this] { return shareEntryOffered; };
        hooks.commentsSnapshot = [this](fs::path source, std::optional<Json> draft, std::function<void()>) {
            commentSources.push_back(source);
            // A draft document accompanies the request exactly when the copy is made from
            // somewhere other than the project folder, that is, from a private draft.
            EXPECT_EQ(draft.has_value(), source != folder);
            return heldComments.has_value() ? heldComments->task()
                                            : async::Task<std::shared_ptr<const ProjectCommentsPortableSnapshot>>::completed(nullptr);
        };
    }

    // Lists what copies have been added next to the project folder. Tests that loop remove them
    // after a round, or the next one would count them again.
    std::vector<fs::path> libraryProjects() const { return testing::libraryProjectsBeside(folder); }

    // A viewer copy that waits at its copy step until folderRelease completes.
    async::Task<> startCopyHeldAtTheFolder(AudioEditorScreenState2& opened)
    {
        wireCopy(opened);
        // The folder is taken before the copy is started, so the copy cannot slip past it. The
        // holding task is kept in a member, so a test can check that it ended too.
        folderHolding = holdFolder(folder, folderRelease);
        return opened.saveViewerCopy();
    }

    async::Completer<> folderRelease { "folder held" };
    std::optional<async::Task<>> folderHolding;

    std::vector<fs::path> replacements;
    std::vector<fs::path> commentSources;
    bool shareEntryOffered = false;
    std::optional<async::Completer<std::shared_ptr<const ProjectCommentsPortableSnapshot>>> heldComments;
};

TEST_F(ViewerCopyTest, OnlyEligibleSessionsCopyAndAPendingRecoveryBlocksTheCopy)
{
    struct Case
    {
        const char* name;
        const char* role;
        bool ownerConflict;
        bool shareEntry;
        // Applied after the editor has opened, since these are states an open session gets into,
        // not ones it starts with.
        std::function<void(EditorSharedAccessFields&)> state;
        bool copies;
        std::string notice;
    };
    const auto none = [](EditorSharedAccessFields&) {};
    // An owner gets a copy just when both conditions hold: a conflict was passed in and the share
    // entry is offered. With one of them missing the request is dropped without a notice, while a
    // pending check or recovery is answered with one.
    const Case cases[] = {
        { "a viewer", "viewer", false, false, none, true, "" },
        { "an owner without a conflict", "owner", false, true, none, false, "" },
        { "an owner whose share entry is not offered", "owner", true, false, none, false, "" },
        { "an owner choosing the copy in a conflict", "owner", true, true, none, true, "" },
        { "while the shared access is checked", "viewer", false, false,
          [](EditorSharedAccessFields& cloud) { cloud.sharedAccessCheckRunning = true; }, false, finishRecoveryFirst },
        { "with an access reduction pending", "viewer", false, false,
          [](EditorSharedAccessFields& cloud) { cloud.pendingSharedAccessRole = "viewer"; }, false, finishRecoveryFirst },
        { "after edit access was lost and recovery failed", "viewer", false, false,
          [](EditorSharedAccessFields& cloud) {
              cloud.sharedAccessReduced = true;
              cloud.draftRecoveryFailureMessage = draftRecoveryFailed;
          },
          false, finishRecoveryFirst },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto& opened = open(each.role);
        wireCopy(opened);
        shareEntryOffered = each.shareEntry;
        // Altered directly on the open editor, so no real access check has to be brought to this
        // point.
        each.state(opened.access().fields());
        notices.current.reset();
        replacements.clear();
        const auto shutdownsBefore = engine.callsOf("shutdown").size();

        awaitTask(opened.saveViewerCopy(each.ownerConflict));

        EXPECT_EQ(notices.currentText().toStdString(), each.notice);
        // Has to be down after refused and finished copies alike, or later requests would be taken
        // for a second copy.
        EXPECT_FALSE(opened.access().fields().savingAccountCopy);
        ASSERT_EQ(replacements.size(), each.copies ? 1u : 0u);
        if (each.copies)
        {
            EXPECT_TRUE(fs::is_regular_file(replacements[0] / "project.json"));
            EXPECT_EQ(libraryProjects(), std::vector<fs::path> { replacements[0] });
            EXPECT_EQ(engine.callsOf("shutdown").size(), shutdownsBefore + 1) << "this editor's engine stops";
            EXPECT_TRUE(opened.fields().cloud.audioShutdownDoneByExit) << "dispose does not stop it again";
            // The old editor gives up its right to write before the new one takes over, so two
            // editors do not both write.
            EXPECT_TRUE(opened.accessPolicy().invalidated());
            // Empties the library for the next case, which compares the list of projects as a
            // whole.
            fs::remove_all(replacements[0]);
        }
        else
            EXPECT_TRUE(libraryProjects().empty());

        closeEditor();
    }
}

// The copy ends this editor by putting a new one in its place; when that
// fails, the copy stays in the library and the failure is said.
TEST_F(ViewerCopyTest, ACopyWhoseEditorCannotTakeThisOnesPlaceStaysAndTheFailureIsANotice)
{
    auto& opened = open("viewer");
    wireCopy(opened);
    const std::string refused = "The copy was saved to your projects, but it could not be opened here.";
    // The replacement fails after the copy has been written. The text of this error is what the
    // user must see, so it is also the expected notice.
    replaceRoute = [&refused](fs::path) { return async::Task<>::failed(std::make_exception_ptr(std::runtime_error(refused))); };
    // The ticker is started by hand so that its stopping can be observed: after a failed
    // replacement this editor remains, but its engine is shut down.
    opened.transport().startTransportTicker();

    awaitTask(opened.saveViewerCopy());

    ASSERT_EQ(libraryProjects().size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(libraryProjects()[0] / "project.json"));
    EXPECT_EQ(notices.currentText().toStdString(), refused);
    EXPECT_FALSE(opened.access().fields().savingAccountCopy);
    EXPECT_FALSE(opened.transport().tickerRunning()) << "no frames are asked of the engine shut down";
    for (const auto& made : libraryProjects())
        fs::remove_all(made);
}

// Back during a copy leaves in the background with the editor still
// mounted: the exit keeps the engine and the policy to end them itself, and
// the copy stays in the library without taking the leaving editor's place.
TEST_F(ViewerCopyTest, BackDuringTheCopyLeavesTheCopyInTheLibraryAndTheExitEndsTheEngineOnce)
{
    auto& opened = open("viewer");
    auto copying = startCopyHeldAtTheFolder(opened);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(copying.isDone()) << "the copy waits for the folder";
    notices.current.reset();
    const auto shutdownsBefore = engine.callsOf("shutdown").size();

    HeldLeaveRoute route;
    leaveInTheBackground(opened, route);
    ASSERT_FALSE(HasFatalFailure());
    // The exit is under way by now and the copy resumes beside it, which is the overlap this test
    // needs.
    folderRelease.complete();
    ASSERT_TRUE(runUntil([&] { return copying.isDone(); }));
    ASSERT_TRUE(runUntil([&] { return route.task->isDone(); })) << "the exit ends";

    EXPECT_TRUE(replacements.empty()) << "no editor takes the place of one leaving";
    EXPECT_EQ(libraryProjects().size(), 1u) << "the copy stays in the library";
    // Copy and exit could each shut the engine down, so the count guards against doing it twice.
    EXPECT_EQ(engine.callsOf("shutdown").size(), shutdownsBefore + 1) << "the engine is shut down once, by the exit";
    EXPECT_TRUE(route.task->completion().outcome().succeeded());
    EXPECT_EQ(notices.currentText(), juce::String()) << "the copy ends quietly";

    closeEditor();
    // The editor has to be closed before the pointer is cleared, and the pointer before the local
    // route goes.
    backgroundRoute = nullptr;
    for (const auto& made : libraryProjects())
        fs::remove_all(made);
}

TEST_F(ViewerCopyTest, AListenOnlySharedSessionIsNotSavedFirstAndIsCopiedAsItsRenderedAudio)
{
    for (const bool listenOnly : { false, true })
    {
        SCOPED_TRACE(listenOnly ? "listen-only" : "editing");
        makeProject(folder, storedDocument());
        auto& opened = open("editor");
        wireCopy(opened);
        int prompts = 0;
        // A save of a session like this would first ask about the frozen mix, so a count of zero
        // shows that no save was tried.
        opened.saveHooks().confirmFrozenMixCopyForEdits = [&prompts] {
            ++prompts;
            return async::Task<bool>::completed(true);
        };
        // Switched after the session has opened normally; the folder's content is therefore the
        // same in both rounds and only the mode differs.
        opened.usingCompatibilityAudio = listenOnly;
        opened.fields().access.listenOnlyInMemoryDirty = listenOnly;
        const auto before = readText(folder / "project.json");
        notices.current.reset();

        awaitTask(opened.saveViewerCopy());

        if (listenOnly)
        {
            EXPECT_EQ(prompts, 0) << "no save was attempted";
            EXPECT_EQ(readText(folder / "project.json"), before);
            // The copy asked for the rendered audio, which this folder has not got.
            EXPECT_EQ(notices.currentText().toStdString(), project_library_texts::needsCompatibleAudioForCopy);
            EXPECT_TRUE(replacements.empty());
        }
        else
        {
            // The save writes the editor's present state over the minimal stored document, so the
            // text changes even without an edit.
            EXPECT_NE(readText(folder / "project.json"), before) << "the shared editor's state is saved first";
            EXPECT_EQ(replacements.size(), 1u);
        }
        closeEditor();
        for (const auto& made : libraryProjects())
            fs::remove_all(made);
        replacements.clear();
    }
}

// A tempo run is held back to merge into one step. The copy starts without
// history, but the save before it writes the open project with its history:
// that history records the run, so the project reopened can take it back.
TEST_F(ViewerCopyTest, AStepHeldOpenWhenTheProjectIsSavedForItsCopyIsInTheSavedHistory)
{
    struct Case
    {
        const char* name;
        const char* role;
        bool ownerConflict;
    };
    const Case cases[] = { { "a shared editor", "editor", false }, { "an owner choosing the copy in a conflict", "owner", true } };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        makeProject(folder, storedDocument());
        auto& opened = open(each.role);
        wireCopy(opened);
        // The owner's case needs the share entry on offer; the shared editor copies without regard
        // to it.
        shareEntryOffered = true;
        replacements.clear();
        // Nothing settles between this change and the copy, so the tempo run is still open as a
        // step when the save begins.
        opened.tempo().setProjectTempoFromUi(140.0);

        awaitTask(opened.saveViewerCopy(each.ownerConflict));

        ASSERT_EQ(replacements.size(), 1u);
        const auto copied = readJson(replacements[0] / "project.json");
        EXPECT_EQ(copied.value("tempoBpm", 0.0), 140.0);
        // The tempo is checked in the copy and in the original, because the save goes to the open
        // project before the copy is taken from it.
        EXPECT_EQ(readJson(folder / "project.json").value("tempoBpm", 0.0), 140.0);
        EXPECT_EQ(testing::newestSavedStep(folder), "Change tempo settings") << "the open project was saved with the run's step";
        closeEditor();
        for (const auto& made : libraryProjects())
            fs::remove_all(made);
    }
}

TEST_F(ViewerCopyTest, AViewerOpenedToSaveACopyMakesItOnceTheSessionIsReady)
{
    // The hooks are passed in to be set before start-up, since the copy begins by itself and a
    // later wiring could miss it.
    open("viewer", AudioEditorInitialAction::saveCopy, [this](AudioEditorScreenState2& target) { wireCopy(target); });
    // open waits for the session alone; the copy that follows it needs further turns of the loop.
    ASSERT_TRUE(settle());
    ASSERT_EQ(replacements.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(replacements[0] / "project.json"));
}

TEST_F(ViewerCopyTest, AfterAccessWasLostTheCopyComesFromTheNewestPrivateDraft)
{
    auto& opened = open("editor");
    wireCopy(opened);
    opened.objects().sharedCacheRecord = std::make_shared<testing::FakeSharedCopyRecord>("key-1", folder, "me", "viewer", "");
    // With the access reduced, the copy must not be taken from the project folder, whose content
    // may lack the last edits.
    opened.access().fields().sharedAccessReduced = true;
    const auto draftFolder = home / "drafts" / "d1";
    const Json draftDocument { { "projectId", "draft-1" } };
    opened.accessHooks().latestDraft = [&](std::shared_ptr<SharedCloudCacheRecord> asked) {
        EXPECT_EQ(asked->key, "key-1");
        return async::Task<std::optional<SharedCloudDraft>>::completed(SharedCloudDraft { draftFolder, draftDocument });
    };
    std::vector<std::string> recovered;
    // Notes the draft, the account and the target location in one line, so that a single
    // comparison covers them all.
    opened.accessHooks().recoverDraftCopy = [&](SharedCloudDraft draft, std::string accountId, std::function<void()>,
                                                std::shared_ptr<const ProjectCommentsPortableSnapshot>, NewProjectLocation location) {
        recovered.push_back(draft.document.value("projectId", "") + " for " + accountId + " in '" + location.workspaceId + "'");
        return async::Task<fs::path>::completed(home / "copy-of-draft");
    };

    awaitTask(opened.saveViewerCopy());

    EXPECT_EQ(recovered, Strings { "draft-1 for me in ''" });
    EXPECT_EQ(commentSources, std::vector<fs::path> { draftFolder });
    // The path handed back by the recovery is passed on as it is. No project exists there, which
    // is enough because the route replacement is a fake.
    EXPECT_EQ(replacements, std::vector<fs::path> { home / "copy-of-draft" });
    EXPECT_TRUE(libraryProjects().empty()) << "the project folder itself was not copied";
}

TEST_F(ViewerCopyTest, ASignOutDuringTheCopyStopsItAndASecondRequestMeanwhileDoesNothing)
{
    auto& opened = open("viewer");
    wireCopy(opened);
    // Stops the copy at the step that reads the comments, before any project has been written.
    heldComments.emplace("held comments");

    auto first = opened.saveViewerCopy();
    ASSERT_TRUE(settle());
    auto second = opened.saveViewerCopy();
    ASSERT_TRUE(settle());
    // The second request ends at once and normally, while the first is still waiting.
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(commentSources.size(), 1u) << "only one copy runs";

    auth.signOut();
    heldComments->complete(nullptr);
    // Awaiting must not throw: the copy turns the lost access into a notice and ends its own task
    // normally.
    awaitTask(first);

    EXPECT_TRUE(replacements.empty());
    EXPECT_TRUE(libraryProjects().empty());
    EXPECT_TRUE(engine.callsOf("shutdown").empty());
    EXPECT_FALSE(opened.access().fields().savingAccountCopy);
    EXPECT_NE(notices.currentText(), juce::String()) << "the failure is a notice";
}

// Asked for with nobody signed in (the panel's button, or an editor opened to
// copy, after a sign-out), the copy is refused with a notice; the refusal
// escaped the copy's task instead and nothing was said.
TEST_F(ViewerCopyTest, ACopyAskedForWhileSignedOutIsRefusedWithANotice)
{
    auto& opened = open("viewer");
    wireCopy(opened);
    auth.signOut();
    ASSERT_TRUE(settle());
    // The sign-out may have shown a notice of its own, which must not be mistaken for the refusal.
    notices.current.reset();

    EXPECT_NO_THROW(awaitTask(opened.saveViewerCopy()));

    EXPECT_NE(notices.currentText(), juce::String()) << "the refusal is a notice";
    EXPECT_TRUE(replacements.empty());
    EXPECT_TRUE(libraryProjects().empty());
    EXPECT_TRUE(engine.callsOf("shutdown").empty());
    EXPECT_FALSE(opened.access().fields().savingAccountCopy);
    EXPECT_TRUE(commentSources.empty()) << "nothing of the copy ran";
}

// The copy outlives the editor that started it: its checks then refuse on the
// policy the editor disposed, which stays alive until the copy ends.
TEST_F(ViewerCopyTest, ACopyStillRunningWhenTheEditorGoesEndsWithoutAProject)
{
    auto& opened = open("viewer");
    auto copying = startCopyHeldAtTheFolder(opened);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(copying.isDone()) << "the copy waits for the folder";

    closeEditor();
    // The editor reference is no longer valid from here on. The test goes on with the copy's task
    // and the folder alone, and the resumed copy must stop without needing the editor.
    folderRelease.complete();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(folderHolding->isDone());
    EXPECT_TRUE(copying.isDone());
    EXPECT_TRUE(libraryProjects().empty());
    EXPECT_TRUE(replacements.empty());
}

TEST_F(EditorAccessLossTest, AnAccountMismatchHoldsOnlyForTheUserItWasFoundFor)
{
    struct Case
    {
        const char* name;
        bool recorded;
        std::optional<std::string> signedIn;
        bool withService;
        bool mismatch;
    };
    const Case cases[] = {
        { "none recorded", false, "me", true, false },
        { "recorded for the signed-in user", true, "me", true, true },
        { "another user signed in", true, "someone", true, false },
        { "signed out", true, std::nullopt, true, false },
        { "no sign-in service", true, "me", false, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 0 }; };
        AudioEditorScreenState2 bare(std::move(services), testing::unansweredDialogs());
        // Set directly for the case, so no sign-in or sign-out is played out.
        auth.user = each.signedIn;
        bare.objects().authService = each.withService ? &auth : nullptr;
        if (each.recorded)
        {
            bare.objects().accountMismatch = ProjectAccountMismatch::project;
            // The mismatch is tied to this user. With "someone" signed in, or nobody, the
            // comparison fails and the record has no effect; without a sign-in service there is no
            // user to compare with.
            bare.fields().access.accountMismatchUserId = "me";
        }
        EXPECT_EQ(bare.viewerCopy().hasAccountMismatch(), each.mismatch);
    }
}

TEST_F(EditorAccessLossTest, TheRecoveryAttemptLineNamesEveryFactAndNullForTheMissingOnes)
{
    // Just a few fields are filled in. The buffer of 256 frames and the 0.005 seconds must appear
    // under their own names, and the facts left empty must read "null" instead of being dropped.
    AudioRouteTransitionResultV2 result;
    result.generation = 7;
    result.code = "route_recovered";
    result.elapsedMs = 42;
    result.snapshot.captureConsistency = AudioRouteCaptureConsistencyV2::unavailable;
    result.snapshot.juce.deviceOpen = true;
    result.snapshot.juce.bufferFrames = 256;
    result.snapshot.session.ioBufferDurationSeconds = 0.005;

    logAudioRecoveryAttempt("device_change", 2, result);

    // Taken from the same conversion as the app uses, so this test does not fix the spelling of
    // that value.
    const auto consistency = toString(AudioRouteCaptureConsistencyV2::unavailable);
    EXPECT_EQ(debug.lines().back(),
              "[AudioRecovery] trigger=device_change attempt=2 generation=7 code=route_recovered elapsedMs=42 consistency="
                  + consistency
                  + " deviceOpen=true callbackAttached=null sessionRateHz=null sessionBufferSeconds=0.005"
                    " deviceRateHz=null deviceBufferFrames=256 graphRateHz=null graphBufferFrames=null proofRateHz=null"
                    " proofFrames=null");
}

TEST_F(EditorAccessLossTest, DiscardingListenOnlyEditsUndoesToTheBaselineAndReloadsOnlyAChangedProject)
{
    for (const bool changedInMemory : { false, true })
    {
        SCOPED_TRACE(changedInMemory ? "the in-memory project changed" : "nothing changed in memory");
        makeProject(folder, Json { { "projectId", "local-1" }, { "bpm", 120 } });
        auto& opened = open("");
        auto log = std::make_shared<Strings>();
        awaitTask(opened.undoManager().execute(std::make_shared<testing::ScriptedUndoAction>("first", log)));
        // Taken with one step done, so that step belongs to the state to return to. The discard
        // has to undo "third" and then "second" and leave "first" alone.
        const auto baseline = opened.undoManager().undoDepth();
        opened.fields().access.listenOnlyBaselineUndoDepth = baseline;
        awaitTask(opened.undoManager().execute(std::make_shared<testing::ScriptedUndoAction>("second", log)));
        awaitTask(opened.undoManager().execute(std::make_shared<testing::ScriptedUndoAction>("third", log)));
        opened.usingCompatibilityAudio = true;
        opened.fields().access.listenOnlyInMemoryDirty = changedInMemory;
        // Changed without a step in the history, so the undo cannot restore it; the stored 120 can
        // come back through a reload alone.
        opened.project().tempo = 90.0;
        SaveAccess::markProjectDirty(opened);
        const auto loadsBefore = engine.callsOf("beginProjectClipLoad").size();
        const auto before = folderHashes();
        int prompts = 0;
        opened.saveHooks().confirmFrozenMixCopyForEdits = [&prompts] {
            ++prompts;
            // Stands for a user who declines the editable copy. The undo steps of the discard must
            // not bring the question up again.
            return async::Task<bool>::completed(false);
        };

        awaitTask(opened.listenOnly().discardListenOnlyEdit());
        ASSERT_TRUE(settle());
        EXPECT_EQ(prompts, 0) << "the steps undone after the user declined do not ask for the editable copy again";

        EXPECT_EQ(*log, (Strings { "redo first", "redo second", "redo third", "undo third", "undo second" }));
        EXPECT_FALSE(opened.projectAutosaveCoordinator().isDirty());
        EXPECT_FALSE(opened.fields().access.listenOnlyInMemoryDirty);
        EXPECT_TRUE(opened.fields().startup.loadedOnce);
        // Loads are counted against the number taken before the discard, because opening the
        // project has already caused some.
        EXPECT_EQ(engine.callsOf("beginProjectClipLoad").size(), loadsBefore + (changedInMemory ? 1 : 0));
        EXPECT_EQ(opened.project().tempo, changedInMemory ? 120.0 : 90.0) << "the stored tempo comes back only on a reload";
        EXPECT_EQ(folderHashes(), before) << "a discard writes nothing";

        closeEditor();
    }
}

TEST_F(EditorAccessLossTest, ProducerUploadsDrainOnlyWithCaptureSwitchedOn)
{
    struct Case
    {
        const char* name;
        const char* role;
        bool captureOn;
        bool sharedCache;
        bool drains;
    };
    const Case cases[] = {
        { "capture on, own project", "", true, false, true },
        { "capture off", "", false, false, false },
        { "capture on, shared cache copy", "", true, true, false },
        { "capture on, view only", "viewer", true, false, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        int drains = 0;
        // Built without open, because the capture switch and the upload hook have to be set before
        // initState runs.
        editor = makeEditor();
        editor->fields().producerCapture.producerCaptureEnabled = each.captureOn;
        editor->lifecycleHooks().drainPendingProducerUploads = [&drains] {
            ++drains;
            // The upload fails as if offline, which also checks that start-up carries on when it
            // does.
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("offline")));
        };
        EditorOpening opening;
        // The cached copy is recognised by its location; neither this opening nor the test marks
        // it as shared.
        opening.projectDir = each.sharedCache ? sharedCacheFolder() : folder;
        if (std::string(each.role) != "")
        {
            opening.accessContext = contextFor(each.role);
            opening.authService = &auth;
        }
        editor->initState(std::move(opening));
        ASSERT_TRUE(settle());
        EXPECT_EQ(drains, each.drains ? 1 : 0);
        closeEditor();
    }
}

// Without an access context only a folder of the user's own library opens
// as the owner's: a folder of the shared-project cache fails closed also
// when the screen did not mark it as one.
TEST_F(EditorAccessLossTest, OnlyAFolderOfTheUsersOwnLibraryOpensWithoutAnAccessContext)
{
    struct Case
    {
        const char* name;
        bool insideSharedCache;
        bool markedByTheScreen;
        bool ownersOwn;
    };
    const Case cases[] = {
        { "own library folder", false, false, true },
        { "shared cache folder the screen did not mark", true, false, false },
        { "folder the screen marked as shared cache", false, true, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        editor = makeEditor();
        EditorOpening opening;
        opening.projectDir = each.insideSharedCache ? sharedCacheFolder() : folder;
        opening.sharedCache = each.markedByTheScreen;
        opening.authService = &auth;
        editor->initState(std::move(opening));
        // Read straight after initState, with no turn of the loop in between, so a folder that is
        // not the user's own is closed to writes from the start.
        EXPECT_EQ(editor->canMutateProject(), each.ownersOwn);
        EXPECT_EQ(! editor->fields().access.accessBlockedMessage.has_value(), each.ownersOwn);
        EXPECT_EQ(editor->accessPolicy().invalidated(), ! each.ownersOwn);
        closeEditor();
    }
}

// The viewer copy in the running program: the viewer's editor on its route in
// a navigator, as the projects screen opens it.
class ViewerCopyScreenTest : public EditorAccessLossTest
{
protected:
    void SetUp() override
    {
        EditorAccessLossTest::SetUp();
        navigator = std::make_unique<ui::Navigator>();
        navigator->setBounds(0, 0, 1440, 900);
    }

    void TearDown() override
    {
        // The navigator owns the routes and with them the editors, which use the fixture's notices
        // and sign-in fake, so it goes before those. The loop is then turned once for work the
        // routes posted on their way out.
        navigator.reset();
        turnLoop();
        EditorAccessLossTest::TearDown();
    }

    // Builds the real screen on a real route instead of the fixture's bare editor. The replacement
    // of the route is not wired to the fixture's recorder, so a copy really changes what the
    // navigator shows.
    ui::RouteResult<AudioEditorExitAction> pushViewerEditor()
    {
        EditorOpening opening;
        opening.projectDir = folder;
        opening.accessContext = contextFor("viewer");
        opening.authService = &auth;
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.noticeHost = [this] { return &notices; };
        auto screen = std::make_unique<AudioEditorScreen>(std::move(opening), std::move(services), EditorLifecycleHooks {},
                                                          EditorAppLifecycleHooks {},
                                                          [](const juce::Component&) { return testing::unansweredDialogs(); });
        // The route takes ownership of the screen. This pointer turns null when the component is
        // deleted, which is how the test sees that the viewer's editor is gone.
        viewerScreen = screen.get();
        return pushEditorBackgroundRoute(*navigator, std::move(screen));
    }

    // Null when the current route is not an editor route, or when there is no route at all.
    AudioEditorScreen* shownEditor() const
    {
        auto* route = dynamic_cast<EditorBackgroundRoute*>(navigator->currentRoute());
        return route != nullptr ? dynamic_cast<AudioEditorScreen*>(&route->getContent()) : nullptr;
    }

    // Returns the number of calls when the method was not called. That value is greater than any
    // real index, so a caller must check it against the size before comparing the order of two
    // calls.
    std::size_t lastCallOf(const std::string& method) const
    {
        std::size_t found = engine.calls.size();
        for (std::size_t i = 0; i < engine.calls.size(); ++i)
            if (engine.calls[i].method == method)
                found = i;
        return found;
    }

    std::unique_ptr<ui::Navigator> navigator;
    juce::Component::SafePointer<AudioEditorScreen> viewerScreen;
};

TEST_F(ViewerCopyScreenTest, TheCopysEditorTakesTheViewersPlaceAndStartsTheEngineItLeft)
{
    auto opened = pushViewerEditor();
    frames.renderFrame();
    ASSERT_TRUE(runUntil([this] { return viewerScreen->getState().editorSessionCompletion().isDone(); }));
    ASSERT_TRUE(viewerScreen->getState().fields().startup.editorSessionReady);
    // Drops the viewer's own start of the engine, so the "initialise" found later has to come from
    // the copy's editor.
    engine.calls.clear();

    auto copying = viewerScreen->getState().saveViewerCopy();
    // Both conditions are needed: the copy's task may end before the replaced screen has been
    // deleted.
    ASSERT_TRUE(runUntil([&] { return copying.isDone() && viewerScreen == nullptr; })) << "the viewer's editor is gone";

    auto* copyEditor = shownEditor();
    ASSERT_NE(copyEditor, nullptr) << "an editor route shows the copy";
    // One route shows that the copy's editor replaced the viewer's instead of being pushed on top
    // of it.
    EXPECT_EQ(navigator->getNumRoutes(), 1);
    const auto copies = testing::libraryProjectsBeside(folder);
    ASSERT_EQ(copies.size(), 1u);
    auto& state = copyEditor->getState();
    EXPECT_EQ(state.project().projectFolder, copies[0]);
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return state.editorSessionCompletion().isDone(); }));
    EXPECT_TRUE(state.fields().startup.editorSessionReady);
    EXPECT_FALSE(state.access().hasContext()) << "the copy is a project of the user's own";
    EXPECT_FALSE(state.accessPolicy().isViewer());
    EXPECT_TRUE(state.canMutateProject());

    EXPECT_EQ(engine.callsOf("shutdown").size(), 1u) << "shut down once, by the copy, not again as the viewer's editor went";
    ASSERT_LT(lastCallOf("initialise"), engine.calls.size()) << "the copy's editor starts the engine";
    // The order matters as well as the count: a shutdown after this start would leave the new
    // editor without an engine.
    EXPECT_GT(lastCallOf("initialise"), lastCallOf("shutdown"));
    EXPECT_FALSE(opened.isComplete()) << "whoever opened the editor waits for the copy's";

    // Taking the navigator down ends the copy's route, and that completes the result the viewer's
    // opener has been waiting for.
    navigator.reset();
    EXPECT_TRUE(opened.isComplete());
    for (const auto& made : copies)
        fs::remove_all(made);
}

} // namespace
} // namespace tramelo
