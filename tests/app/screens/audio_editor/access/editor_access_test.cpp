/*
 * Puts the audio editor's screen state through changes of role, sign-in, workspace answer and
 * engine event, and checks what may still be edited, saved or recorded. A test binds an access
 * policy to an editor on a project folder, sets flags or session hooks, makes a call and reads
 * back the mutation gate, the status text, the autosave state or the project file. Several hooks
 * return tasks the test completes itself, so it decides in which order answers arrive. Table tests
 * run TearDown and SetUp by hand for each row. The engine event fixture builds on the access
 * fixture and adds a prepared recording session.
 */
#include "app/helpers/cloud/cloud_error.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/recording/recording_readiness_controller.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "embedding/async/run_on_worker.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/prepared_recording_readiness.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using embedding::EncodableMap;
using embedding::EncodableValue;

// Wraps a bare value map as the event the editor receives. Nothing is checked or filled in, so a
// test can leave out the event name or give the generation an unexpected type.
EngineEvent engineEvent(EncodableMap values)
{
    EngineEvent event;
    event.values = std::move(values);
    return event;
}

// An editor on a project folder whose access policy the test picks.
class EditorAccessTest : public testing::ProjectLibraryTest
{
protected:
    // Runs once per test and again for each table row, so it rebuilds the project, the services
    // and the editor. It leaves mounted alone: a test that changes it in a loop has to set it for
    // every row.
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        folder = home / "Shared";
        // The cloud ids and revision 4 are the ones sharedPolicy puts into its authorization, so
        // the folder and the policy name the same project. Change them in both places together.
        makeProject(folder, Json { { "projectId", "local-1" }, { "cloudAccountId", "me" }, { "cloudGroupId", "g" },
                                   { "cloudProjectId", "p" }, { "cloudDocumentRevision", 4 } });
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        // Reads the member when asked, so a test can flip mounted after the editor has been built.
        services.isMounted = [this] { return mounted; };
        editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        editor->project().projectFolder = folder;
        editor->project().rows.push_back(testing::testRow(10));
        // As the editor binds it: its writes ask the editor's worker gate.
        editor->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>(EditorSaveTestAccess::workerWriteGate(*editor)));
        // The editor gets a plain pointer. auth is declared before editor and therefore outlives
        // it, even without TearDown.
        editor->objects().authService = &auth;
        // These tests run no project load, so the start-up flags are set directly.
        editor->fields().startup.loadedOnce = true;
        editor->fields().startup.editorSessionReady = true;
    }

    void TearDown() override
    {
        // The editor goes first, before the library fixture beneath its project folder is torn
        // down. Resetting an empty pointer does nothing, which lets a derived fixture release the
        // editor earlier and still call this.
        editor.reset();
        ProjectLibraryTest::TearDown();
    }

    // A validated shared policy for the role.
    std::unique_ptr<DawProjectAccessPolicy> sharedPolicy(const std::string& role)
    {
        // For the owner role the project belongs to "me", the account named in the project file.
        // For any other role the owner is a different user, so sharedPolicy("editor") describes
        // somebody else's project opened by "me".
        Json authorization { { "owner_user_id", role == "owner" ? "me" : "owner" }, { "group_id", "g" }, { "project_id", "p" },
                             { "revision", 4 }, { "role", role } };
        auto policy = DawProjectAccessPolicy::shared(
            DawProjectAccessContext::fromAuthorization(auth, authorization, folder, std::string("local-1"), "Owner"), &auth);
        // Validation is a task. Waiting for it here means a test binds a policy that already has
        // its answer and can query the gate at once.
        awaitTask(policy->validateProject(folder));
        return policy;
    }

    // The owner's own project in workspace "w" of organisation "o".
    std::unique_ptr<DawProjectAccessPolicy> workspaceOwnerPolicy()
    {
        // SetUp's project has no workspace or organisation. It is written again with both before
        // the policy is bound, so that the file and the authorization below agree on "w" and "o".
        makeProject(folder, Json { { "projectId", "local-1" }, { "cloudAccountId", "me" }, { "cloudGroupId", "g" },
                                   { "cloudProjectId", "p" }, { "cloudDocumentRevision", 4 }, { "cloudWorkspaceId", "w" },
                                   { "cloudOrganizationId", "o" } });
        Json owner { { "owner_user_id", "me" }, { "group_id", "g" }, { "project_id", "p" }, { "revision", 4 },
                     { "role", "owner" }, { "workspace_id", "w" }, { "organization_id", "o" }, { "workspace_can_write", true } };
        auto policy = DawProjectAccessPolicy::local();
        // Unlike sharedPolicy, this starts from a local policy and gives it the owner's context
        // afterwards. The binding is awaited, so the returned policy already carries the ids a
        // refresh compares with.
        awaitTask(policy->bindWorkspaceOwner(
            DawProjectAccessContext::fromAuthorization(auth, owner, folder, std::string("local-1"), "Owner"), auth, folder));
        return policy;
    }

    bool mounted = true;
    fs::path folder;
    testing::FakeAuthService auth;
    std::unique_ptr<AudioEditorScreenState2> editor;
};

// Editing needs a role that may edit, audio on which that role may edit, and a shown screen.
// Compatibility audio makes the difference for the editor role alone: { "editor", true, true } is
// refused while { "owner", true, true } and a local project stay editable. A viewer is refused
// even on ordinary audio.
TEST_F(EditorAccessTest, TheMutationGateFollowsTheRoleTheCompatibilityAudioAndTheScreen)
{
    struct Case
    {
        const char* role;   // "" for a local project
        bool compatibilityAudio;
        bool shown;
        bool mayChange;
    };
    // The last row differs from the first only in shown, so its refusal can come from nothing but
    // the hidden screen.
    const Case cases[] = {
        { "", false, true, true },          { "", true, true, true },
        { "owner", false, true, true },     { "owner", true, true, true },
        { "editor", false, true, true },    { "editor", true, true, false },
        { "viewer", false, true, false },   { "", false, false, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(std::string(each.role) + (each.compatibilityAudio ? " on compatibility audio" : "")
                     + (each.shown ? "" : " off screen"));
        // The row before has bound a policy and set flags on its editor, so each row starts from a
        // new one. Ending on SetUp keeps the calls paired with the TearDown the test framework
        // makes after the test.
        TearDown();
        SetUp();
        editor->bindAccessPolicy(std::string(each.role).empty() ? DawProjectAccessPolicy::local() : sharedPolicy(each.role));
        editor->usingCompatibilityAudio = each.compatibilityAudio;
        mounted = each.shown;
        EXPECT_EQ(editor->canMutateProject(), each.mayChange);
    }
}

// A viewer, and a shared editor on the compatibility audio, listen: their mute
// and solo are the session's own, never the project's. The editor role comes
// from the access policy; the screen gives no answer of its own.
TEST_F(EditorAccessTest, AViewerAndASharedEditorOnTheCompatibilityAudioListen)
{
    // In these rows listening is the opposite of what the mutation gate answers on a shown screen:
    // whoever may change the project does not listen, and whoever may not does.
    const struct
    {
        const char* role;   // "" for a local project
        bool compatibilityAudio;
        bool listens;
    } cases[] = {
        { "", true, false },          { "owner", true, false }, { "editor", false, false },
        { "editor", true, true },     { "viewer", false, true },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(std::string(each.role) + (each.compatibilityAudio ? " on compatibility audio" : ""));
        TearDown();
        SetUp();
        editor->bindAccessPolicy(std::string(each.role).empty() ? DawProjectAccessPolicy::local() : sharedPolicy(each.role));
        // The editor's flag and the project model's flag are set alike, so this table does not
        // show which of them counts. The next test sets them against each other.
        editor->usingCompatibilityAudio = each.compatibilityAudio;
        editor->project().usingCompatibilityAudio = each.compatibilityAudio;
        EXPECT_EQ(AudioEditorScreenState2TestAccess::usesSessionListening(*editor), each.listens);
    }
}

// The rows listen exactly when the editor's own flag says the session plays
// the compatibility audio, as its mutation gate refuses edits then: a project
// model that says otherwise is not asked.
TEST_F(EditorAccessTest, TheRowsListenAsTheEditorsOwnCompatibilityFlagSays)
{
    // The flags disagree in both rows, so an answer taken from the project model would be wrong
    // twice: { true, false } must listen and refuse edits, { false, true } must do neither.
    const struct
    {
        bool editorFlag;
        bool projectFlag;
    } cases[] = { { true, false }, { false, true } };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(std::string("editor's flag ") + (each.editorFlag ? "set" : "clear") + ", project's "
                     + (each.projectFlag ? "set" : "clear"));
        TearDown();
        SetUp();
        // The editor role is the one whose answers turn on compatibility audio. With an owner, a
        // local project or a viewer, both rows would give the same result and prove nothing.
        editor->bindAccessPolicy(sharedPolicy("editor"));
        editor->usingCompatibilityAudio = each.editorFlag;
        editor->project().usingCompatibilityAudio = each.projectFlag;
        EXPECT_EQ(AudioEditorScreenState2TestAccess::usesSessionListening(*editor), each.editorFlag);
        EXPECT_EQ(editor->canMutateProject(), ! each.editorFlag);
    }
}

// Restricting takes a definite answer: a download that names another workspace, another owner or
// no write permission, or a failure whose code is a refusal. Failures that may pass, such as
// RATE_LIMITED, DOWNLOAD_UNAVAILABLE or a plain runtime_error, must leave the project editable, or
// a dropped connection would lock owners out of their own work.
TEST_F(EditorAccessTest, AWorkspaceRefreshRestrictsOnlyOnARefusalOrAChangedWorkspace)
{
    struct Case
    {
        const char* name;
        // A function and not a ready task, so the answer is made when the refresh calls the hook.
        std::function<async::Task<WorkspaceDownloadAuthorization>()> answer;
        bool restricted;
    };
    const auto answering = [](WorkspaceDownloadAuthorization download) {
        return [download] { return async::Task<WorkspaceDownloadAuthorization>::completed(download); };
    };
    // The exception pointer keeps the concrete type, which matters because the cases mix
    // CloudAccessRefusal, CloudError and a standard exception without any code.
    const auto failing = [](std::exception_ptr error) {
        return [error] { return async::Task<WorkspaceDownloadAuthorization>::failed(error); };
    };
    // Matches what workspaceOwnerPolicy binds: owner "me", workspace "w", organisation "o",
    // writable. The variants below each differ from it in one field, so a restriction can be
    // traced to that field.
    const WorkspaceDownloadAuthorization same { "me", "me", "w", "o", true };
    auto readOnly = same;
    readOnly.workspaceCanWrite = false;
    auto movedWorkspace = same;
    movedWorkspace.workspaceId = "w2";
    auto otherOwner = same;
    otherOwner.ownerUserId = "someone";
    // The owner id is empty and the account id is "me". The refresh has to fall back on the
    // account id here; comparing the empty string with the bound owner would wrongly restrict the
    // project.
    WorkspaceDownloadAuthorization byAccount { "", "me", "w", "o", true };
    const std::vector<Case> cases {
        { "unchanged", answering(same), false },
        { "owner from the account id", answering(byAccount), false },
        { "workspace cannot be written", answering(readOnly), true },
        { "another workspace", answering(movedWorkspace), true },
        { "another owner", answering(otherOwner), true },
        { "access denied", failing(std::make_exception_ptr(CloudAccessRefusal("ACCESS_DENIED", "denied"))), true },
        { "project gone", failing(std::make_exception_ptr(CloudAccessRefusal("PROJECT_NOT_FOUND", "gone"))), true },
        { "server busy", failing(std::make_exception_ptr(CloudAccessRefusal("RATE_LIMITED", "busy"))), false },
        // The cloud operations' own coded errors: a membership removed, a group deleted.
        { "membership removed", failing(std::make_exception_ptr(CloudError("ACCESS_DENIED", "removed"))), true },
        { "group gone", failing(std::make_exception_ptr(CloudError("GROUP_NOT_FOUND", "gone"))), true },
        { "signed out at the cloud", failing(std::make_exception_ptr(CloudError("AUTHENTICATION_REQUIRED", "sign in"))), true },
        { "cloud unavailable", failing(std::make_exception_ptr(CloudError("DOWNLOAD_UNAVAILABLE", "retry"))), false },
        { "network error", failing(std::make_exception_ptr(std::runtime_error("connection reset"))), false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        TearDown();
        SetUp();
        editor->bindAccessPolicy(workspaceOwnerPolicy());
        // Holding each by reference works because the refresh is awaited before the loop moves on.
        // The test never puts the ids into the project model; they come in through the policy and
        // the project file.
        editor->sessionHooks().authorizeWorkspaceDownload = [&each](std::string groupId, std::string projectId) {
            EXPECT_EQ(groupId, "g");
            EXPECT_EQ(projectId, "p");
            return each.answer();
        };
        awaitTask(editor->refreshWorkspaceOwnerAccess());
        EXPECT_EQ(editor->canMutateProject(), ! each.restricted);
        // The text is checked for the unrestricted rows too: a failure that does not restrict must
        // not leave a notice on the screen either.
        EXPECT_EQ(editor->access().fields().sharedAccessStatusText,
                  each.restricted ? "View Only · Workspace access changed" : "");
    }
}

// A local copy of the owner's workspace project has no shared context yet:
// the refresh asks for the project the folder is bound to and, when the
// cloud confirms the owner, binds the owner's context to the policy.
TEST_F(EditorAccessTest, AWorkspaceRefreshOfALocalCopyBindsTheOwnersContext)
{
    makeProject(folder, Json { { "projectId", "local-1" }, { "cloudAccountId", "me" }, { "cloudGroupId", "g" },
                               { "cloudProjectId", "p" }, { "cloudDocumentRevision", 4 }, { "cloudWorkspaceId", "w" },
                               { "cloudOrganizationId", "o" } });
    // The policy bound below is local and has no context to supply these ids, so the model is
    // given the same ones as the project file.
    editor->project().cloudGroupId = "g";
    editor->project().cloudProjectId = "p";
    editor->project().cloudWorkspaceId = "w";
    editor->project().cloudOrganizationId = "o";
    editor->objects().authService = &auth;
    editor->bindAccessPolicy(DawProjectAccessPolicy::local());
    std::vector<std::pair<std::string, std::string>> asked;
    editor->sessionHooks().authorizeWorkspaceDownload = [&asked](std::string groupId, std::string projectId) {
        asked.emplace_back(groupId, projectId);
        // The answers in the other tests carry five fields. This one also names the role, the
        // group, the project and the owner's label, because here a context is bound where there
        // was none to compare with.
        WorkspaceDownloadAuthorization download { "me", "me", "w", "o", true };
        download.role = "owner";
        download.groupId = "g";
        download.projectId = "p";
        download.ownerLabel = "Me";
        return async::Task<WorkspaceDownloadAuthorization>::completed(download);
    };

    awaitTask(editor->refreshWorkspaceOwnerAccess());
    // Exactly one question is expected. The assertion also ends the test before asked[0] would be
    // read from an empty vector.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("g"), std::string("p"))) << "the folder's cloud binding";
    const auto& context = editor->accessPolicy().context();
    ASSERT_TRUE(context.has_value()) << "the owner's context is bound";
    EXPECT_EQ(context->ownerUserId, "me");
    EXPECT_EQ(context->workspaceId, "w");
    EXPECT_EQ(context->organizationId, "o");
    EXPECT_TRUE(editor->canMutateProject());
    EXPECT_EQ(editor->access().fields().sharedAccessStatusText, "");
}

// A local copy's policy has no session of its own to notice a sign-out: the
// refresh is bound to the account that started it, so an answer reaching a
// changed session (the refusal a signed-out request meets, or a read-only
// workspace of the earlier account) leaves the project editable.
TEST_F(EditorAccessTest, AWorkspaceRefreshOfALocalCopyAnsweredAfterTheSessionChangedChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(testing::FakeAuthService&)> change;
        std::function<void(async::Completer<WorkspaceDownloadAuthorization>&)> answer;
    };
    // Both kinds of answer, a code that demands a sign-in and a workspace that cannot be written,
    // restrict the project in the refresh table above. An editable project at the end therefore
    // shows that the late answer was dropped.
    const std::vector<Case> cases {
        { "signed out, then refused", [](testing::FakeAuthService& service) { service.signOut(); },
          [](auto& completer) {
              completer.fail(std::make_exception_ptr(CloudAccessRefusal("AUTHENTICATION_REQUIRED", "sign in")));
          } },
        { "another account, then read only", [](testing::FakeAuthService& service) { service.signInAs("other"); },
          [](auto& completer) { completer.complete(WorkspaceDownloadAuthorization { "me", "me", "w", "o", false }); } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        TearDown();
        SetUp();
        editor->project().cloudGroupId = "g";
        editor->project().cloudProjectId = "p";
        editor->project().cloudWorkspaceId = "w";
        editor->project().cloudOrganizationId = "o";
        editor->bindAccessPolicy(DawProjectAccessPolicy::local());
        async::Completer<WorkspaceDownloadAuthorization> answer;
        editor->sessionHooks().authorizeWorkspaceDownload = [&answer](std::string, std::string) { return answer.task(); };
        // The order is the point: the refresh starts and waits on the open completer, the session
        // changes under it, and only then does the answer arrive. Awaiting the refresh any earlier
        // would wait for an answer nobody has given.
        auto refreshing = editor->refreshWorkspaceOwnerAccess();
        each.change(auth);
        each.answer(answer);
        awaitTask(refreshing);
        EXPECT_TRUE(editor->canMutateProject());
        EXPECT_EQ(editor->access().fields().sharedAccessStatusText, "");
    }
}

// Two refreshes overlap and are answered in the order they began. The first answer is read only,
// which would restrict if it counted, but the second refresh has started by then and the first is
// discarded. The second answer is writable, so the project stays editable throughout.
TEST_F(EditorAccessTest, OnlyTheNewerOfTwoWorkspaceRefreshesMayRestrict)
{
    editor->bindAccessPolicy(workspaceOwnerPolicy());
    // Adding the second completer may move the first to new storage, so the answers are reached by
    // index once both calls are done, not through references kept from the hook.
    std::vector<async::Completer<WorkspaceDownloadAuthorization>> answers;
    editor->sessionHooks().authorizeWorkspaceDownload = [&answers](std::string, std::string) {
        answers.emplace_back();
        return answers.back().task();
    };
    auto first = editor->refreshWorkspaceOwnerAccess();
    auto second = editor->refreshWorkspaceOwnerAccess();
    // Each refresh must ask for itself. If the second joined the first, there would be one
    // completer and no older answer to discard.
    ASSERT_EQ(answers.size(), 2u);
    answers[0].complete(WorkspaceDownloadAuthorization { "me", "me", "w", "o", false });
    awaitTask(first);
    EXPECT_TRUE(editor->canMutateProject()) << "the older refresh ends at its check";
    answers[1].complete(WorkspaceDownloadAuthorization { "me", "me", "w", "o", true });
    awaitTask(second);
    EXPECT_TRUE(editor->canMutateProject());
}

TEST_F(EditorAccessTest, ASignOutStopsTheAutosaveAndEveryWriteGateRefuses)
{
    editor->bindAccessPolicy(sharedPolicy("editor"));
    EditorSaveTestAccess::scheduleProjectAutosave(*editor);
    // Makes sure a timer was running, since the check after the sign-out that none is pending
    // would otherwise pass without anything having been stopped.
    ASSERT_TRUE(editor->projectAutosaveCoordinator().hasPendingTimer());

    auth.signOut();
    // Lets the work set off by the sign-out run before its effects are read.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(editor->projectAutosaveCoordinator().isDirty());
    EXPECT_FALSE(editor->projectAutosaveCoordinator().hasPendingTimer());
    EXPECT_FALSE(editor->canMutateProject());
    // The editor's own gate and the policy's gate are separate ways in, so each must refuse by
    // itself.
    EXPECT_THROW(EditorSaveTestAccess::requireProjectSourceWrite(*editor), ProjectAccessDenied);
    EXPECT_THROW(editor->accessPolicy().requireSourceWrite(), ProjectAccessDenied);

    // Read after the sign-out, so the comparison at the end covers both later attempts to write:
    // an autosave scheduled again and an explicit save.
    const auto before = readText(folder / "project.json");
    EditorSaveTestAccess::scheduleProjectAutosave(*editor);
    // The condition never holds, so this uses up the whole ten seconds and gives an autosave
    // timer, had one been set, the chance to fire. The result is ignored because running out of
    // time is expected.
    runUntil([] { return false; }, 10s);
    // The save is expected to fail, so the test waits for it to be done and reads its outcome.
    auto explicitSave = EditorSaveTestAccess::saveProject(*editor, { .propagateFailure = true });
    ASSERT_TRUE(runUntil([&] { return explicitSave.isDone(); }));
    EXPECT_FALSE(explicitSave.outcome().succeeded());
    EXPECT_EQ(readText(folder / "project.json"), before) << "nothing was written after the sign-out";
}

// The sign-in service belongs to the message thread: the checks of a shared
// editor's writes on workers read only what the message thread found.
TEST_F(EditorAccessTest, ASharedEditorsSavesAskTheSignInServiceOnlyOnTheMessageThread)
{
    editor->bindAccessPolicy(sharedPolicy("editor"));
    auto& project = editor->project();
    // Gives the model the ids and revision that the folder and the policy already carry, so all
    // three name one project when the saves are checked.
    project.projectId = "local-1";
    project.cloudAccountId = "me";
    project.cloudGroupId = "g";
    project.cloudProjectId = "p";
    project.cloudDocumentRevision = 4;
    // Cleared after the set-up, so the count covers only the calls made by the two saves below.
    auth.offMessageThreadCalls = 0;
    EditorSaveTestAccess::scheduleProjectAutosave(*editor);
    // Both ways of writing are tried: flush carries out the scheduled autosave without waiting for
    // its timer, and the call after it is an explicit save.
    awaitTask(editor->projectAutosaveCoordinator().flush());
    awaitTask(EditorSaveTestAccess::saveProject(*editor, { .propagateFailure = true }));
    EXPECT_TRUE(fs::is_directory(folder / "audio"));
    EXPECT_EQ(auth.offMessageThreadCalls, 0);

    // A sign-out heard on the message thread stops a worker's write.
    auth.signOut();
    ASSERT_TRUE(settle());
    // Runs the gate alone on a worker. It has to refuse from what was noted when the sign-out was
    // heard, because asking the service from there would raise the count checked next.
    EXPECT_THROW(awaitTask(async::runOnWorker("write-check", EditorSaveTestAccess::workerWriteGate(*editor))), ProjectAccessDenied);
    EXPECT_EQ(auth.offMessageThreadCalls, 0);
}

// The engine's readiness events against a session prepared at generation 5.
class EditorEngineEventTest : public EditorAccessTest
{
protected:
    void SetUp() override
    {
        EditorAccessTest::SetUp();
        // SetUp runs again for each table row, and stops recorded for the row before must not be
        // counted.
        stops.clear();
        // The session and the controller come from one preparation under the key "k". The ready
        // key stored in the editor below has to be the same one.
        auto prepared = testing::prepareRecordingReadiness("k", 5);
        editor->fields().recordingReadiness.preparedRecordingSession = awaitTask(prepared.preparing);
        readiness = std::move(prepared.controller);
        editor->fields().recordingReadiness.recordingReadyContextKey = "k";
        editor->sessionHooks().recordingReadiness = readiness.get();
        // Records the request and finishes at once; no recording is really stopped.
        editor->sessionHooks().stopAudioRecording = [this](bool userInitiated) {
            stops.push_back(userInitiated);
            return async::Task<>::completed();
        };
    }

    void TearDown() override
    {
        // The editor holds a plain pointer to the readiness controller, so it must go before the
        // controller does. The base class then finds the editor already released.
        editor.reset();
        readiness.reset();
        EditorAccessTest::TearDown();
    }

    std::unique_ptr<RecordingReadinessController> readiness;
    // One entry for each stop asked for, holding whether the user started it, so one comparison
    // checks both the number of stops and their cause.
    std::vector<bool> stops;
};

// An event counts only if it is named recordingReadinessChanged and its generation is an integer
// above the prepared 5. It then marks the readiness stale whether or not a recording runs, but
// asks for a stop only while recording with no start or stop under way: generation 6 during a
// transition gives stale true and stopped false.
TEST_F(EditorEngineEventTest, OnlyANewerReadinessGenerationMarksStaleAndStopsARecording)
{
    struct Case
    {
        const char* name;
        EngineEvent event;
        bool recording;
        bool inTransition;
        bool stale;
        bool stopped;
    };
    // Takes the generation as an encoded value, so the rows can choose its type as well as its
    // number: 32-bit, 64-bit, text or real.
    const auto readinessEvent = [](EncodableValue generation) {
        return engineEvent({ { EncodableValue("event"), EncodableValue("recordingReadinessChanged") },
                             { EncodableValue("generation"), std::move(generation) } });
    };
    // The rows refused for their type or event name carry 9, which would be newer than 5 if it
    // were accepted. Their refusal therefore cannot come from the size of the number.
    const std::vector<Case> cases {
        { "same generation", readinessEvent(EncodableValue(std::int64_t { 5 })), true, false, false, false },
        { "older generation", readinessEvent(EncodableValue(std::int64_t { 4 })), true, false, false, false },
        { "newer while recording", readinessEvent(EncodableValue(std::int64_t { 6 })), true, false, true, true },
        { "newer as a 32-bit value", readinessEvent(EncodableValue(std::int32_t { 6 })), true, false, true, true },
        { "newer during a start or stop", readinessEvent(EncodableValue(std::int64_t { 6 })), true, true, true, false },
        { "newer while not recording", readinessEvent(EncodableValue(std::int64_t { 6 })), false, false, true, false },
        { "negative generation", readinessEvent(EncodableValue(std::int64_t { -1 })), true, false, false, false },
        { "generation as text", readinessEvent(EncodableValue("9")), true, false, false, false },
        { "generation as a real", readinessEvent(EncodableValue(9.0)), true, false, false, false },
        { "no event name", engineEvent({ { EncodableValue("generation"), EncodableValue(std::int64_t { 9 }) } }), true,
          false, false, false },
        { "another event", engineEvent({ { EncodableValue("event"), EncodableValue("meters") },
                                         { EncodableValue("generation"), EncodableValue(std::int64_t { 9 }) } }),
          true, false, false, false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        TearDown();
        SetUp();
        editor->fields().recording.isRecordingAudio = each.recording;
        editor->fields().recording.recordingTransitionInFlight = each.inTransition;
        editor->handleJuceEngineEvent(each.event);
        // Both happen before the readiness observation answers.
        EXPECT_EQ(editor->fields().recordingReadiness.recordingReadinessStale, each.stale);
        // A single false means one stop that the user did not start. A second stop for the same
        // event would lengthen the vector and fail the comparison.
        EXPECT_EQ(stops, each.stopped ? std::vector<bool> { false } : std::vector<bool> {});
        // The ready key is given up in later work, not inside the event handler, so it is checked
        // only after that work has run.
        ASSERT_TRUE(settle());
        EXPECT_EQ(editor->fields().recordingReadiness.recordingReadyContextKey.has_value(), ! each.stale)
            << "a newer generation gives the prepared session up";
    }
}

} // namespace
} // namespace tramelo
