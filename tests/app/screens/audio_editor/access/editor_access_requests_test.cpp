// A viewer's request for edit access and the offer to copy a project of
// another account: who may start them, what they hand on, and the copy's
// steps, failures and repeats.
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "embedding/async/completer.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/access/library_projects.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

// Both texts are compared whole with the notice the editor shows, so a change of wording in the
// app has to be made here as well.
const std::string listenOnlyCannotBeCopied = "This project cannot be copied from its listen-only version.";
const std::string copyFailed = "The copy could not be saved. Your original project is unchanged.";

// Stands in for the screen's cloud-projects side: records each panel it is asked to show.
class RecordingCloudProjects final : public EditorCloudProjects
{
public:
    async::Task<> showViewerAccessPanel(ViewerEditAccessRequest request) override
    {
        // Each request gets its own allocation, so recording a second panel can grow the vector
        // without moving the first request, to which a test may still hold a reference.
        panels.push_back(std::make_unique<ViewerEditAccessRequest>(std::move(request)));
        // The task is already finished, so a test that awaits the request comes back with the
        // panel recorded and nothing left to close.
        return async::Task<>::completed();
    }

    std::vector<std::unique_ptr<ViewerEditAccessRequest>> panels;
};

// An editor on a project folder, its session ready, with the sign-in, the
// notices, the confirmation and the cloud-projects side the test watches.
class EditorAccessRequestsTest : public testing::ProjectLibraryTest
{
protected:
    // The table tests call this once more for each row, so any field a row can change has to be
    // put back here. Without that, a row that sets mounted to false would make the rows after it
    // fail.
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // Cases of one test run through SetUp again: everything starts afresh.
        mounted = true;
        carriesCloudProjects = true;
        answer = true;
        confirmations = 0;
        duringConfirmation = nullptr;
        // A held answer takes precedence over the plain one below, so one left over would keep the
        // next question open.
        heldAnswer.reset();
        cloudProjects.panels.clear();
        notices.current.reset();
        auth.user = "me";
        auth.generation = 3;
        folder = home / "Shared";
        // The account id differs from the signed-in "me", which is what makes this a project of
        // another account.
        makeProject(folder, Json { { "projectId", "local-1" }, { "libraryAccountId", "someone-else" }, { "bpm", 120 } });
        auto services = testing::editorServiceDoubles();
        // The clock stands still, so nothing derived from the time differs between runs.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        // This and the lambdas below read the fixture's fields at the moment of the call, so a
        // test can change them after the editor has been built.
        services.isMounted = [this] { return mounted; };
        services.noticeHost = [this] { return &notices; };
        services.cloudProjects = [this]() -> EditorCloudProjects* { return carriesCloudProjects ? &cloudProjects : nullptr; };
        auto dialogs = testing::unansweredDialogs();
        // The hook runs after the question is counted and before an answer is handed back.
        // Whatever it changes, such as the user or the open project, is therefore in place when
        // the editor goes on.
        dialogs.showConfirmDialog = [this](const ConfirmDialogRequest&) {
            ++confirmations;
            if (duringConfirmation)
                duringConfirmation();
            return heldAnswer.has_value() ? heldAnswer->task() : async::Task<bool>::completed(answer);
        };
        editor = std::make_unique<AudioEditorScreenState2>(std::move(services), dialogs);
        // No load runs here. The state is filled in by hand and has to agree with the project file
        // written above.
        editor->project().projectFolder = folder;
        editor->project().projectName = "Night Drive";
        // As the load read it from the folder.
        editor->project().libraryAccountId = "someone-else";
        editor->project().rows.push_back(testing::testRow(10));
        editor->bindProjectPersistence(persistence);
        editor->objects().authService = &auth;
        editor->fields().startup.loadedOnce = true;
        editor->fields().startup.editorSessionReady = true;
    }

    void TearDown() override
    {
        // The editor goes before the base fixture is torn down, because its callbacks point into
        // this fixture. Resetting is harmless when a test has already destroyed the editor itself.
        editor.reset();
        ProjectLibraryTest::TearDown();
    }

    // A validated shared policy for the role, on group "g" and project "p" of "owner".
    std::unique_ptr<DawProjectAccessPolicy> sharedPolicy(const std::string& role)
    {
        // This replaces the project file from SetUp, so it has to run after it. The group,
        // project, revision and local id must match the authorization below: "g", "p", 4 and
        // "local-1" appear on both sides.
        makeProject(folder, Json { { "projectId", "local-1" }, { "cloudAccountId", "me" }, { "cloudGroupId", "g" },
                                   { "cloudProjectId", "p" }, { "cloudDocumentRevision", 4 } });
        Json authorization { { "owner_user_id", "owner" }, { "group_id", "g" }, { "project_id", "p" }, { "revision", 4 },
                             { "role", role }, { "member_kind", "original" } };
        auto policy = DawProjectAccessPolicy::shared(
            DawProjectAccessContext::fromAuthorization(auth, authorization, folder, std::string("local-1"), "Owner"), &auth);
        // Validation is awaited here, so the editor is bound to a policy that has already checked
        // the folder.
        awaitTask(policy->validateProject(folder));
        return policy;
    }

    // The project was found to belong to another account while "me" was signed in.
    void recordMismatch()
    {
        editor->objects().accountMismatch = ProjectAccountMismatch::project;
        // The offer compares this id with the current user: once "someone" is signed in instead of
        // "me", no question is asked.
        editor->fields().access.accountMismatchUserId = "me";
    }

    // The original folder is not part of the result, so one successful copy gives a size of 1.
    std::vector<fs::path> libraryProjects() const { return testing::libraryProjectsBeside(folder); }

    std::string notice() const { return notices.currentText().toStdString(); }

    bool mounted = true;
    bool carriesCloudProjects = true;
    bool answer = true;
    int confirmations = 0;
    std::function<void()> duringConfirmation;
    // Unset, the question is answered at once with the plain answer. Set, it stays open until the
    // test completes it.
    std::optional<async::Completer<bool>> heldAnswer;
    fs::path folder;
    testing::FakeAuthService auth;
    testing::RecordingNoticeHost notices;
    RecordingCloudProjects cloudProjects;
    // Made with the fixture and not in SetUp, so the rows of a table share it while each new
    // editor is bound to it again.
    std::shared_ptr<JsonAudioProjectPersistence> persistence = std::make_shared<JsonAudioProjectPersistence>();
    // Declared last so that it is destroyed first: it holds pointers to the auth service, the
    // notices and the cloud-projects side above.
    std::unique_ptr<AudioEditorScreenState2> editor;
};

TEST_F(EditorAccessRequestsTest, OnlyAValidatedViewerOutsideAWorkspaceIsOfferedTheRequestPanel)
{
    // The first row meets all conditions and the others change one thing each, so a panel that
    // wrongly opens points to the condition that was missed.
    struct Case
    {
        const char* name;
        const char* role;   // "" for a project of the user's own library
        std::function<void()> arrange;
        bool opens;
    };
    const auto nothing = [] {};
    const std::vector<Case> cases {
        { "a viewer", "viewer", nothing, true },
        { "a shared editor", "editor", nothing, false },
        { "a project of the user's own", "", nothing, false },
        { "a viewer in a workspace", "viewer", [this] { editor->project().cloudWorkspaceId = "w"; },
          false },
        { "a screen without cloud projects", "viewer", [this] { carriesCloudProjects = false; },
          false },
        { "an editor off screen", "viewer", [this] { mounted = false; }, false },
        { "a viewer whose session ended", "viewer",
          [this] {
              // Settling lets the work that follows a sign-out finish before the request is made.
              auth.signOut();
              ASSERT_TRUE(settle());
          },
          false },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        // The framework has already run SetUp before the first row, so each row ends the previous
        // setup before starting its own. The framework's last TearDown then ends the final row.
        TearDown();
        SetUp();
        editor->bindAccessPolicy(std::string(each.role).empty() ? DawProjectAccessPolicy::local() : sharedPolicy(each.role));
        editor->project().cloudOrganizationId = "o";
        // Runs after the policy is bound and the organization set, so the row's change is the last
        // word before the request.
        each.arrange();

        awaitTask(editor->viewerCopy().requestViewerEditAccess());

        ASSERT_EQ(cloudProjects.panels.size(), each.opens ? 1u : 0u);
        if (! each.opens)
            continue;
        const auto& panel = *cloudProjects.panels[0];
        // Addresses are compared: the panel has to work with the editor's own auth service, not
        // with another one for the same user.
        EXPECT_EQ(&panel.auth, &auth);
        EXPECT_EQ(panel.item.projectId, "p");
        EXPECT_EQ(panel.item.groupId, "g");
        EXPECT_EQ(panel.item.userId, "owner") << "the owner is asked";
        EXPECT_EQ(panel.item.workspaceId, "");
        EXPECT_EQ(panel.item.organizationId, "o");
        EXPECT_EQ(panel.item.memberKind, "original");
        // Neither the project file, the authorization nor the editor's fields set above supply
        // this status or the storage mode below, so they come from the code that builds the
        // request.
        EXPECT_EQ(panel.item.status, "active");
        EXPECT_EQ(panel.item.storageMode, "blob_tramelo");
        EXPECT_EQ(panel.item.name, "Night Drive");
        EXPECT_TRUE(panel.stillCurrent());
    }
}

// Repeated requests of one editor send one request identity; the panel's
// checks follow the session and outlive the editor safely.
TEST_F(EditorAccessRequestsTest, RequestsOfOneEditorShareOneAttemptAndThePanelStopsBeingCurrentWithTheSession)
{
    editor->bindAccessPolicy(sharedPolicy("viewer"));
    awaitTask(editor->viewerCopy().requestViewerEditAccess());
    ASSERT_EQ(cloudProjects.panels.size(), 1u);
    auto& attempt = cloudProjects.panels[0]->attempt;
    // Set by hand to stand for a request that was begun and not finished.
    attempt.started = true;
    const auto operationId = attempt.operationId();

    awaitTask(editor->viewerCopy().requestViewerEditAccess());
    ASSERT_EQ(cloudProjects.panels.size(), 2u);
    // Equal addresses mean that both panels refer to one attempt object, not to equal copies. That
    // is why the mark set through the first panel shows up in the second.
    EXPECT_EQ(&cloudProjects.panels[1]->attempt, &attempt);
    EXPECT_EQ(cloudProjects.panels[1]->attempt.operationId(), operationId);
    EXPECT_TRUE(cloudProjects.panels[1]->attempt.started) << "a retry continues the unfinished request";

    // Both callbacks are copied out of the panel because they are called again below, after the
    // session and then the editor have gone.
    const auto stillCurrent = cloudProjects.panels[1]->stillCurrent;
    const auto saveCopy = cloudProjects.panels[1]->saveCopy;
    mounted = false;
    EXPECT_FALSE(stillCurrent()) << "the editor left the screen";
    // Coming back makes the check true again, so it looks at the state on each call and does not
    // remember an earlier no. This has to precede the sign-out, after which it stays false.
    mounted = true;
    EXPECT_TRUE(stillCurrent());
    auth.signOut();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(stillCurrent()) << "the session ended";

    // From here on the callbacks have to find out that the editor is gone before they touch any of
    // its state.
    editor.reset();
    EXPECT_FALSE(stillCurrent()) << "the editor is gone";
    auto copying = saveCopy();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(copying.isDone()) << "a copy asked after the editor went does nothing";
    EXPECT_TRUE(libraryProjects().empty());
}

TEST_F(EditorAccessRequestsTest, TheAccountCopyAsksSavesAndCopiesOnlyForTheAccountItWasFoundFor)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        // Tells where a refusal happens: 0 means the offer stopped before asking, 1 with no copy
        // means that it stopped at or after the answer.
        int confirmations;
        bool copies;
        std::string notice;
    };
    const auto nothing = [] {};
    const std::vector<Case> cases {
        { "confirmed", nothing, 1, true, "" },
        { "declined", [this] { answer = false; }, 1, false, "" },
        { "no mismatch recorded",
          [this] { editor->objects().accountMismatch.reset(); }, 0, false, "" },
        { "another user signed in now", [this] { auth.user = "someone"; }, 0, false, "" },
        { "signed out", [this] { auth.user.reset(); }, 0, false, "" },
        { "the folder no longer carries another account",
          [this] { makeProject(folder, Json { { "projectId", "local-1" } }); }, 0, false, "" },
        { "a listen-only session",
          [this] { editor->usingCompatibilityAudio = true; }, 1, false, listenOnlyCannotBeCopied },
        { "the editor was left during the question",
          [this] { duringConfirmation = [this] { mounted = false; }; }, 1, false, "" },
        { "another project opened during the question",
          [this] {
              // Only the editor's state changes. The original folder stays on disk, so it can
              // still be compared with its earlier text.
              duringConfirmation = [this] { editor->project().projectFolder = home / "Other"; };
          },
          1, false, "" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        TearDown();
        SetUp();
        editor->bindAccessPolicy(DawProjectAccessPolicy::local());
        recordMismatch();
        // The file on disk was written without this tempo, so 97 exists only in the editor.
        // Finding it in both files afterwards shows that the save came before the copying.
        editor->project().tempo = 97.0;
        each.arrange();
        // Read after the row's change, because one row rewrites this file itself and would
        // otherwise look like a save.
        const auto before = readText(folder / "project.json");

        awaitTask(editor->viewerCopy().offerAccountMismatchCopy());

        EXPECT_EQ(confirmations, each.confirmations);
        // The mark has to be cleared on every way out, since an offer made while it is set returns
        // without asking.
        EXPECT_FALSE(editor->access().fields().savingAccountCopy);
        const auto copies = libraryProjects();
        ASSERT_EQ(copies.size(), each.copies ? 1u : 0u);
        if (each.copies)
        {
            EXPECT_EQ(notice(), "Saved a separate copy: " + copies[0].filename().string());
            EXPECT_EQ(readJson(folder / "project.json").value("tempoBpm", 0.0), 97.0) << "the open project was saved first";
            EXPECT_EQ(readJson(copies[0] / "project.json").value("tempoBpm", 0.0), 97.0) << "the copy has the saved state";
            // A copy without the key reads as an empty string and passes too; what matters is that
            // the other account's id is not carried over.
            EXPECT_NE(readJson(copies[0] / "project.json").value("libraryAccountId", ""), "someone-else");
        }
        else
        {
            EXPECT_EQ(notice(), each.notice);
            EXPECT_EQ(readText(folder / "project.json"), before) << "nothing was saved";
        }
    }
}

// A tempo run is held back to merge into one step. The copy starts without
// history, but the save before it writes the open project with its history:
// that history records the run, so the project reopened can take it back.
TEST_F(EditorAccessRequestsTest, AStepHeldOpenWhenTheProjectIsSavedForItsAccountCopyIsInTheSavedHistory)
{
    editor->bindAccessPolicy(DawProjectAccessPolicy::local());
    recordMismatch();
    // Unlike a direct write to the tempo field, this takes the route of a user's edit, which
    // records history. Nothing here closes the run before the offer is made.
    editor->tempo().setProjectTempoFromUi(140.0);

    awaitTask(editor->viewerCopy().offerAccountMismatchCopy());

    const auto copies = libraryProjects();
    ASSERT_EQ(copies.size(), 1u);
    const auto copied = readJson(copies[0] / "project.json");
    EXPECT_EQ(copied.value("tempoBpm", 0.0), 140.0);
    EXPECT_EQ(readJson(folder / "project.json").value("tempoBpm", 0.0), 140.0);
    EXPECT_EQ(testing::newestSavedStep(folder), "Change tempo settings") << "the open project was saved with the run's step";
}

TEST_F(EditorAccessRequestsTest, AnAccountCopyStartedTwiceQuicklyRunsOnce)
{
    editor->bindAccessPolicy(DawProjectAccessPolicy::local());
    recordMismatch();
    heldAnswer.emplace("held question");

    // Not awaited yet: the question stays open until the test answers it, so waiting here would
    // not end.
    auto first = editor->viewerCopy().offerAccountMismatchCopy();
    ASSERT_TRUE(runUntil([this] { return confirmations == 1; }));
    // The mark is already set while the question is open, before anything is saved, and that is
    // what turns the second offer away.
    EXPECT_TRUE(editor->access().fields().savingAccountCopy);
    auto second = editor->viewerCopy().offerAccountMismatchCopy();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(second.isDone());
    EXPECT_EQ(confirmations, 1) << "the second offer did not ask";

    heldAnswer->complete(true);
    awaitTask(first);
    EXPECT_EQ(libraryProjects().size(), 1u);
    EXPECT_FALSE(editor->access().fields().savingAccountCopy);
}

// A failed copy leaves the original as it was and says so, unless the user
// switched accounts meanwhile: then nothing is shown.
TEST_F(EditorAccessRequestsTest, AFailedAccountCopySaysSoOnlyWhileTheSessionIsTheSame)
{
    struct Case
    {
        const char* name;
        // Runs while the question is open, after the checks made before asking have passed. The
        // answer is still yes, so the copy fails on the change and not on a refusal by the user.
        std::function<void()> duringQuestion;
        std::string notice;
    };
    const std::vector<Case> cases {
        { "the save is refused", [this] { editor->setCanMutateProject(false); }, copyFailed },
        { "another account signs in", [this] { auth.signInAs("someone"); }, "" },
        { "the user signs out", [this] { auth.signOut(); }, "" },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        TearDown();
        SetUp();
        editor->bindAccessPolicy(DawProjectAccessPolicy::local());
        recordMismatch();
        duringConfirmation = each.duringQuestion;
        const auto before = readText(folder / "project.json");

        awaitTask(editor->viewerCopy().offerAccountMismatchCopy());

        EXPECT_EQ(notice(), each.notice);
        EXPECT_TRUE(libraryProjects().empty());
        EXPECT_EQ(readText(folder / "project.json"), before);
        EXPECT_FALSE(editor->access().fields().savingAccountCopy) << "a later offer may run";
    }
}

} // namespace
} // namespace tramelo
