/*
 * Checks who may open and change the local copy of a cloud project. An authorization in JSON first
 * becomes a context for the signed-in user, which refuses inconsistent roles, owners, workspaces
 * and revisions. A shared policy made from that context stays view only until validateProject has
 * compared it with the document in the folder, and a sign-out or a mismatch invalidates it.
 * Validation and owner binding are tasks, so the tests await them before they look at the rights
 * granted, and some act in between on purpose.
 */
#include "app/helpers/daw_project_access.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"

#include <map>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

namespace
{
using testing::FakeAuthService;

// The baseline that the tests vary: a valid grant for an editor of someone else's project. Its
// group, project and revision equal those that writeMatchingProject stores, so grant and document
// agree until a test changes one side.
Json editorAuthorization()
{
    return { { "owner_user_id", "owner" }, { "group_id", "g" }, { "project_id", "p" }, { "revision", 4 }, { "role", "editor" } };
}

// Turns the outcome of an action into text, so that accepted and refused cases fit one table. Only
// ProjectAccessDenied is caught; an exception of another kind, such as a read error, escapes and
// fails the test instead of passing for a refusal.
std::string refusal(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const ProjectAccessDenied& denied)
    {
        return denied.what();
    }
    return "accepted";
}
} // namespace

// Gives each test a fake session and a folder below the library fixture's home. auth is a member,
// so it outlives the policies that the tests hold as locals; they are handed its address and
// listen to it.
class DawProjectAccessTest : public ProjectLibraryTest
{
protected:
    // The default local id is the "projectId" that writeMatchingProject stores. A grant that
    // breaks a rule throws here already, before a policy exists, so tests of bad grants put this
    // call inside refusal.
    DawProjectAccessContext context(Json authorization, std::optional<std::string> localId = std::string("local-1"))
    {
        return DawProjectAccessContext::fromAuthorization(auth, authorization, folder, localId, "Owner");
    }

    // Keys in extra replace the defaults of the same name and the others stay. Tests call this
    // again to change the document in the same folder.
    fs::path writeMatchingProject(Json extra = Json::object())
    {
        Json document { { "projectId", "local-1" }, { "cloudAccountId", "me" }, { "cloudGroupId", "g" },
                        { "cloudProjectId", "p" }, { "cloudDocumentRevision", 4 } };
        document.update(extra);
        return makeProject(folder, document);
    }

    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        folder = home / "Shared"; // home exists only from here on
    }

    FakeAuthService auth;
    fs::path folder;
};

TEST_F(DawProjectAccessTest, AuthorizationRules)
{
    // Works on a fresh baseline each time, so one row cannot affect the next. Removal comes after
    // the changes and erases the key itself, which lets the table tell an absent member from one
    // with a bad value.
    const auto with = [](std::initializer_list<std::pair<const char*, Json>> changes, std::initializer_list<const char*> removed = {}) {
        auto authorization = editorAuthorization();
        for (const auto& [key, value] : changes)
            authorization[key] = value;
        for (const auto* key : removed)
            authorization.erase(key);
        return authorization;
    };
    struct Case
    {
        const char* what;
        Json authorization;
        bool accepted;
    };
    // An editor must not be the owner, and an owner must be: with "me" signed in, role "owner"
    // passes only with owner_user_id "me". Role names are case-sensitive. A workspace needs an
    // organisation and a real bool as its write flag, where false is as valid as true. The
    // revision must be a number above 0. The refusals share one message, so the label is what
    // tells the rows apart.
    const Case cases[] = {
        { "editor of someone else's project", editorAuthorization(), true },
        { "role Owner", with({ { "role", "Owner" } }), false },
        { "no role", with({}, { "role" }), false },
        { "editor of own project", with({ { "owner_user_id", "me" } }), false },
        { "owner of another's project", with({ { "role", "owner" } }), false },
        { "owner of own project", with({ { "role", "owner" }, { "owner_user_id", "me" } }), true },
        { "workspace without organisation", with({ { "workspace_id", "w" }, { "workspace_can_write", true } }), false },
        { "workspace write flag as text", with({ { "workspace_id", "w" }, { "organization_id", "o" }, { "workspace_can_write", "true" } }), false },
        { "workspace complete", with({ { "workspace_id", "w" }, { "organization_id", "o" }, { "workspace_can_write", false } }), true },
        { "revision 0", with({ { "revision", 0 } }), false },
        { "revision absent", with({}, { "revision" }), false },
        { "revision as text", with({ { "revision", "4" } }), false },
        { "member kind frozen", with({ { "member_kind", "frozen" } }), true },
        { "member kind other", with({ { "member_kind", "copy" } }), false },
        { "blank group", with({ { "group_id", "  " } }), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { context(c.authorization); }), c.accepted ? "accepted" : "Project access is unavailable.") << c.what;

    // The baseline names no member kind, and an absent one reads as "original".
    EXPECT_EQ(context(editorAuthorization()).memberKind, "original");
    // With nobody signed in, even the grant accepted above is refused.
    auth.user.reset();
    EXPECT_EQ(refusal([&] { context(editorAuthorization()); }), "Project access is unavailable.");
}

TEST_F(DawProjectAccessTest, LocalPolicyIsAlwaysWritable)
{
    auto policy = DawProjectAccessPolicy::local();
    EXPECT_TRUE(policy->canEdit());
    EXPECT_TRUE(policy->canReadHistory());
    EXPECT_FALSE(policy->isViewer());
    // The task must succeed although the folder does not exist: a local policy has no cloud
    // binding to compare with a document.
    awaitTask(policy->validateProject(home / "does-not-exist"));
    EXPECT_NO_THROW(policy->requireSourceWrite());
    EXPECT_EQ(refusal([] { DawProjectAccessPolicy::shared(std::nullopt, nullptr); }), "Project access is required.");
}

TEST_F(DawProjectAccessTest, SignOutInvalidatesOnce)
{
    writeMatchingProject();
    auto policy = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    int invalidations = 0;
    // Counts the notifications, since two sign-outs follow and only the first may report.
    policy->onInvalidated = [&] { ++invalidations; };
    EXPECT_EQ(refusal([&] { policy->requireSourceWrite(); }), "This project is view only."); // not validated yet
    awaitTask(policy->validateProject(folder));
    EXPECT_TRUE(policy->canEdit());
    EXPECT_FALSE(policy->canReadHistory()); // history is the owner's

    auth.signOut();
    auth.signOut();
    EXPECT_EQ(invalidations, 1);
    EXPECT_TRUE(policy->invalidated());
    EXPECT_EQ(refusal([&] { policy->requireCurrentSession(); }), "Project session changed.");
    // Validating again does not revive the policy. The document still matches, so the refusal
    // comes from the session alone.
    EXPECT_EQ(refusal([&] { awaitTask(policy->validateProject(folder)); }), "Project session changed.");
    // A second dispose must be harmless. Afterwards the service may hold no listener, or a later
    // sign-out would call into a disposed policy.
    policy->dispose();
    policy->dispose();
    EXPECT_FALSE(auth.hasListeners());
}

TEST_F(DawProjectAccessTest, FolderValidationMismatches)
{
    struct Case
    {
        const char* what;
        Json documentChanges;
        Json authorizationChanges;
        bool matches;
    };
    // Each failing row changes one side only, the document or the grant. A newer copy is refused
    // as well, 5 on disk against 4 granted, so revisions must be equal and not merely recent
    // enough. A value missing on disk is a mismatch, not a wildcard, as the frozen and workspace
    // rows show.
    const Case cases[] = {
        { "matching copy", Json::object(), Json::object(), true },
        { "other local id", { { "projectId", "other" } }, Json::object(), false },
        { "other account", { { "cloudAccountId", "someone" } }, Json::object(), false },
        { "other group", { { "cloudGroupId", "h" } }, Json::object(), false },
        { "other cloud project", { { "cloudProjectId", "q" } }, Json::object(), false },
        { "other revision", { { "cloudDocumentRevision", 5 } }, Json::object(), false },
        { "no member kind against frozen", Json::object(), { { "member_kind", "frozen" } }, false },
        { "workspace missing on disk", Json::object(), { { "workspace_id", "w" }, { "organization_id", "o" }, { "workspace_can_write", true } }, false },
        { "workspace matches", { { "cloudWorkspaceId", "w" }, { "cloudOrganizationId", "o" } },
          { { "workspace_id", "w" }, { "organization_id", "o" }, { "workspace_can_write", true } }, true },
    };
    for (const auto& c : cases)
    {
        // Starts from the default document every time, so the changes of earlier rows do not pile
        // up.
        writeMatchingProject(c.documentChanges);
        auto authorization = editorAuthorization();
        authorization.update(c.authorizationChanges);
        auto policy = DawProjectAccessPolicy::shared(context(authorization), &auth);
        EXPECT_EQ(refusal([&] { awaitTask(policy->validateProject(folder)); }), c.matches ? "accepted" : "Project access does not match this copy.")
            << c.what;
        // A mismatch is not just thrown: the policy also stays invalidated after it.
        EXPECT_EQ(policy->invalidated(), ! c.matches) << c.what;
    }

    // A read error passes unchanged and decides nothing.
    fs::remove_all(folder);
    auto policy = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    EXPECT_THROW(awaitTask(policy->validateProject(folder)), std::runtime_error);
    EXPECT_FALSE(policy->invalidated());
    EXPECT_FALSE(policy->validated());
}

// The folder is read off the message thread: the check settles in a later
// turn, a session change during the read refuses the copy, and a policy
// closed during the read is left alone.
TEST_F(DawProjectAccessTest, ValidationAwaitsTheReadAndRechecksTheSessionAfterIt)
{
    writeMatchingProject();
    auto policy = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    const auto validation = policy->validateProject(folder);
    EXPECT_FALSE(validation.isDone());
    // The sign-out falls between the start of the read and its result. The document itself
    // matches, so only the session check after the read can refuse here, and it does so with the
    // text of a mismatch.
    auth.signOut();
    EXPECT_EQ(refusal([&] { awaitTask(validation); }), "Project access does not match this copy.");
    EXPECT_TRUE(policy->invalidated());
    EXPECT_FALSE(policy->validated());

    // A context needs a signed-in user, so the session is restored before the second policy is
    // made.
    auth.user = "me";
    auto closed = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    const auto orphaned = closed->validateProject(folder);
    // Releases the policy while its read is running. The task must still settle with a refusal, so
    // its continuation cannot count on the policy being there.
    closed.reset();
    EXPECT_EQ(refusal([&] { awaitTask(orphaned); }), "Project session changed.");

    auto owner = editorAuthorization();
    owner.update({ { "role", "owner" }, { "owner_user_id", "me" }, { "workspace_id", "w" }, { "organization_id", "o" },
                   { "workspace_can_write", true } });
    writeMatchingProject({ { "cloudWorkspaceId", "w" }, { "cloudOrganizationId", "o" } });
    auto local = DawProjectAccessPolicy::local();
    // A local policy can edit, but binding takes that right away at once and gives it back only
    // after the document has been compared. Without this, edits could go through before ownership
    // is confirmed.
    const auto binding = local->bindWorkspaceOwner(context(owner), auth, folder);
    EXPECT_FALSE(binding.isDone());
    EXPECT_FALSE(local->canEdit()); // not yet validated
    awaitTask(binding);
    EXPECT_TRUE(local->canEdit());
}

TEST_F(DawProjectAccessTest, ReductionsAndAcknowledgements)
{
    writeMatchingProject();
    auto policy = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    awaitTask(policy->validateProject(folder));

    // Repeats the grant the policy already has, with the same revision 4, which counts as a valid
    // acknowledgement.
    auto same = context(editorAuthorization());
    EXPECT_EQ(refusal([&] { policy->acknowledgeRetainedContext(same); }), "accepted");
    auto lower = editorAuthorization();
    // A revision may not go back: 3 is refused while the policy stands at 4.
    lower["revision"] = 3;
    EXPECT_EQ(refusal([&] { policy->acknowledgeRetainedContext(context(lower)); }),
              "Publication acknowledgement does not match this editor.");
    auto viewer = editorAuthorization();
    viewer["role"] = "viewer";
    EXPECT_EQ(refusal([&] { policy->acknowledgeRetainedContext(context(viewer)); }), "accepted");
    // The context accepted at the start is refused now, because the viewer grant in between was
    // taken over. An acknowledgement can lower the role but not raise it, so the order of these
    // calls matters.
    EXPECT_EQ(refusal([&] { policy->acknowledgeRetainedContext(same); }),
              "Publication acknowledgement does not match this editor.");

    auto editor = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    awaitTask(editor->validateProject(folder));
    editor->reduceToViewer();
    EXPECT_TRUE(editor->isViewer());
    EXPECT_FALSE(editor->canEdit());
    // Resuming cannot undo a reduction to viewer; it is refused and does not pass silently.
    EXPECT_EQ(refusal([&] { editor->resumeSourceWritesAfterAcknowledgement(); }), "This project is view only.");

    auto workspace = editorAuthorization();
    workspace.update({ { "workspace_id", "w" }, { "organization_id", "o" }, { "workspace_can_write", true } });
    // The workspace grant needs a document with the same workspace and organisation, or validation
    // would refuse it.
    writeMatchingProject({ { "cloudWorkspaceId", "w" }, { "cloudOrganizationId", "o" } });
    auto restricted = DawProjectAccessPolicy::shared(context(workspace), &auth);
    awaitTask(restricted->validateProject(folder));
    restricted->restrictWorkspaceWrites();
    // Here resuming is accepted, unlike for the reduced editor above, and no suspension remains.
    // The policy is still a viewer, so the end of a suspension does not bring the right to write
    // back.
    restricted->resumeSourceWritesAfterAcknowledgement();
    EXPECT_FALSE(restricted->sourceWritesSuspended());
    EXPECT_TRUE(restricted->isViewer());
    EXPECT_EQ(refusal([&] { editor->restrictWorkspaceWrites(); }), "This project is view only.");
}

TEST_F(DawProjectAccessTest, BindingAWorkspaceOwner)
{
    writeMatchingProject({ { "cloudWorkspaceId", "w" }, { "cloudOrganizationId", "o" } });
    auto owner = editorAuthorization();
    owner.update({ { "role", "owner" }, { "owner_user_id", "me" }, { "workspace_id", "w" }, { "organization_id", "o" },
                   { "workspace_can_write", true } });
    auto policy = DawProjectAccessPolicy::local();
    awaitTask(policy->bindWorkspaceOwner(context(owner), auth, folder));
    EXPECT_TRUE(policy->canEdit());
    // The owner may read the history after binding, which the editor in SignOutInvalidatesOnce may
    // not.
    EXPECT_TRUE(policy->canReadHistory());
    // A policy can be bound once. Grant and document still match, so it is the repetition that is
    // refused.
    EXPECT_EQ(refusal([&] { awaitTask(policy->bindWorkspaceOwner(context(owner), auth, folder)); }),
              "Workspace ownership could not be verified.");

    // A fresh local policy is needed: the bound one would be refused for being bound already,
    // before the differing workspace "x" could show.
    auto mismatched = DawProjectAccessPolicy::local();
    writeMatchingProject({ { "cloudWorkspaceId", "x" }, { "cloudOrganizationId", "o" } });
    EXPECT_EQ(refusal([&] { awaitTask(mismatched->bindWorkspaceOwner(context(owner), auth, folder)); }),
              "Project access does not match this copy.");
    EXPECT_TRUE(mismatched->invalidated());
}

TEST_F(DawProjectAccessTest, AcknowledgementComparesFoldersAsValidationDoes)
{
    writeMatchingProject();
    auto policy = DawProjectAccessPolicy::shared(context(editorAuthorization()), &auth);
    awaitTask(policy->validateProject(folder));
    // The first three are spellings of one folder: "x/.." cancels out without x having to exist,
    // and "." and the trailing separator drop out. A comparison of the paths as written would
    // refuse them.
    const std::pair<fs::path, const char*> spellings[] = {
        { folder.parent_path() / "x" / ".." / folder.filename(), "accepted" },
        { folder.parent_path() / "." / folder.filename() / "", "accepted" },
        { fs::absolute(folder), "accepted" },
        { folder.parent_path() / "Other", "Publication acknowledgement does not match this editor." },
    };
    for (const auto& [directory, expected] : spellings)
    {
        auto next = context(editorAuthorization());
        // Only the directory differs from the validated context, so the path comparison alone
        // decides the outcome.
        next.directory = directory;
        EXPECT_EQ(refusal([&] { policy->acknowledgeRetainedContext(next); }), expected) << directory;
    }
}

} // namespace tramelo
