/*
 * Checks how a project that names one account but lies in another account's folder is detected,
 * copied and reported to the user. The detection tests pass a path and a document to one call,
 * while the copy tests build a whole foreign project on disk and run the copy against it. A
 * CloudDownloadOperation built on the fake auth service carries cancellation into the copy, so the
 * session has to be set before the operation is constructed. Hooks on the shared file system
 * change things in the middle of a copy and must be cleared before the locals they capture go out
 * of scope. The last tests cover the dialog's answer and the message for a saved copy.
 */
#include "app/helpers/project_library/project_account_mismatch.h"

#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/cloud/cloud_error.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/l10n/locale.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"

#include <gtest/gtest.h>

namespace tramelo::testing
{
namespace
{

namespace fs = std::filesystem;

class ProjectAccountMismatchTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // The fake auth service and the library's sign-in are set separately, and both have to
        // name the same account: the operation is given the first, the copy must end up belonging
        // to the second.
        auth.user = "u1";
        signIn("u1");
    }

    void TearDown() override
    {
        // A test that leaves early through an ASSERT may still have its hook installed, and that
        // hook refers to locals which are gone by now. It has to go before the base class does its
        // own clean-up.
        fileSystem.before = nullptr;
        ProjectLibraryTest::TearDown();
    }

    // A project of another account in the signed-in account's folder, with
    // everything a copy must leave behind.
    fs::path makeForeignProject()
    {
        // The folder lies in u1's library while the document below names u2, so location and
        // ownership disagree.
        const auto folder = ProjectManager::ownedProjectsDirectory("u1") / "Song";
        // The projectId "p-source" and createdAt 5 are marker values that the copy must replace,
        // tempoBpm 100 is one it must keep, and the cloud, family, fork, demo and undo fields are
        // ones it must drop.
        makeProject(folder, { { "version", 6 }, { "name", "Song" }, { "projectId", "p-source" }, { "createdAt", 5 },
                              { "libraryAccountId", "u2" }, { "cloud_account_id", "u2" }, { "cloudProjectId", "c-1" },
                              { "cloudPublishedName", "Song" }, { "familyId", "f-1" }, { "mixKind", "frozen" },
                              { "forkedFromProjectId", "p-0" }, { "bundledDemoAssetPath", "assets/demo_projects/a.tramelo" },
                              { "undoHistory", Json::array({ 1 }) }, { "tempoBpm", 100 },
                              { "tracks", Json::array({ { { "fileName", "a.wav" } } }) } });
        writeText(folder / "audio" / "a.wav", "RIFF");
        writeText(folder / "comments.json", "{}");
        // Each hidden folder gets a file, so its absence from the copy cannot come from having
        // been empty.
        for (const auto* hidden : { ".tramelo_recovery", ".tramelo_undo", ".tramelo_versions" })
            writeText(folder / hidden / "x.json", "{}");
        return folder;
    }

    // Lists every entry in u1's library, files included, so a stray temporary file would show up
    // too. The order is unspecified, which does not matter while one entry is expected.
    std::vector<fs::path> projectFolders()
    {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(ProjectManager::ownedProjectsDirectory("u1")))
            folders.push_back(entry.path());
        return folders;
    }

    // Lives in the fixture so that it outlasts the operations the test bodies build on it.
    FakeAuthService auth;
};

TEST_F(ProjectAccountMismatchTest, AnyAccountFieldNamingAnotherAccountIsAMismatch)
{
    struct Case
    {
        const char* label;
        std::string user;
        Json document;
        // Handed on as the fourth argument. It turns a row that would be a mismatch, u1 opening a
        // project of u2, into none.
        bool verifiedShared;
        std::optional<ProjectAccountMismatch> expected;
    };
    // A field is skipped when it is blank or not text, and otherwise compared exactly as stored.
    // So "   " is passed over and cloudAccountId "u1" settles that row as a match, while " u1" is
    // not blank, differs from "u1" and is a mismatch. One matching field does not excuse another:
    // library u1 with cloud u2 is still a mismatch.
    const std::vector<Case> cases = {
        { "own project", "u1", { { "libraryAccountId", "u1" } }, false, std::nullopt },
        { "cloud account differs", "u1", { { "libraryAccountId", "u1" }, { "cloud_account_id", "u2" } }, false, ProjectAccountMismatch::project },
        { "library account differs", "u1", { { "libraryAccountId", "u2" } }, false, ProjectAccountMismatch::project },
        { "blank library account ignored", "u1", { { "libraryAccountId", "   " }, { "cloudAccountId", "u1" } }, false, std::nullopt },
        { "non-text ignored", "u1", { { "libraryAccountId", 7 } }, false, std::nullopt },
        { "stored value compared untrimmed", "u1", { { "libraryAccountId", " u1" } }, false, ProjectAccountMismatch::project },
        { "empty user", "", { { "libraryAccountId", "u2" } }, false, std::nullopt },
        { "verified shared access", "u1", { { "libraryAccountId", "u2" } }, true, std::nullopt },
        { "no account fields", "u1", Json::object(), false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(awaitTask(projectAccountMismatch(c.user, home / "library" / "P", c.document, c.verifiedShared)), c.expected) << c.label;
}

TEST_F(ProjectAccountMismatchTest, SharedCacheProjectsNeverMismatch)
{
    // The same document at an ordinary path is a mismatch in the table above, so here the location
    // under the shared cache root alone changes the answer.
    const auto shared = SharedCloudCachePaths::accountRoot(home / "library", "u1") / "P";
    EXPECT_EQ(awaitTask(projectAccountMismatch("u1", shared, { { "libraryAccountId", "u2" } })), std::nullopt);
}

TEST_F(ProjectAccountMismatchTest, CopyBelongsToTheSignedInAccountAndCarriesNothingOfTheOther)
{
    const auto source = makeForeignProject();
    // The raw text is kept rather than the parsed document, so that even a rewrite with equal
    // values would be noticed at the end.
    const auto sourceText = readText(source / "project.json");
    CloudDownloadOperation operation(auth);
    const auto copy = awaitTask(copyAccountMismatchProject(operation, source));

    EXPECT_EQ(copy.filename(), "Song Copy");
    const auto document = readJson(copy / "project.json");
    // The account is replaced, not removed: the copy has to name the signed-in user.
    EXPECT_EQ(document["libraryAccountId"], "u1");
    for (const auto* gone : { "cloud_account_id", "cloudProjectId", "cloudPublishedName", "familyId", "mixKind",
                              "forkedFromProjectId", "bundledDemoAssetPath", "undoHistory" })
        EXPECT_FALSE(document.contains(gone)) << gone;
    // The new id and creation time are not known in advance, so the test can merely require that
    // they differ from the source's.
    EXPECT_NE(document["projectId"], "p-source");
    EXPECT_EQ(document["name"], "Song Copy");
    EXPECT_NE(document["createdAt"], 5);
    EXPECT_EQ(document["tempoBpm"], 100);
    EXPECT_TRUE(fs::exists(copy / "audio" / "a.wav"));
    for (const auto* gone : { "comments.json", ".tramelo_recovery", ".tramelo_undo", ".tramelo_versions" })
        EXPECT_FALSE(fs::exists(copy / gone)) << gone;
    EXPECT_EQ(readText(source / "project.json"), sourceText);
}

TEST_F(ProjectAccountMismatchTest, AFailedCopyLeavesNoFolderAndTellsTheUserOneThing)
{
    struct Case
    {
        const char* label;
        // Runs on the worker before each file-system step while the copy is made.
        std::function<void(const std::string& operation, const fs::path& path, const fs::path& source, CloudDownloadOperation&)> during;
        // Runs once after the project is made and before the copy starts. Either function may be
        // empty, which is why both are tested before use.
        std::function<void(const fs::path& source)> before;
        // The exact text of the internal exception. It differs from case to case, while the text
        // shown to the user is the same for all of them.
        std::string error;
    };
    const std::vector<Case> cases = {
        { "the source is edited while its audio is copied",
          [](const std::string& operation, const fs::path& path, const fs::path& source, CloudDownloadOperation&) {
              // The hook fires before the step, so the document changes when the copy has begun
              // but a.wav is not yet copied. A separate FileSystem object does the write, so it
              // does not pass through the hooked one. The new text still names u2, which leaves
              // the changed content, not a changed account, as the reason to fail.
              if (operation == "copyFile" && path.filename() == "a.wav")
                  FileSystem().writeFile(source / "project.json",
                                         encodeJsonText(Json { { "name", "Song" }, { "projectId", "p-source" }, { "libraryAccountId", "u2" },
                                                               { "cloud_account_id", "u2" }, { "cloudProjectId", "c-1" }, { "tempoBpm", 140 } }),
                                         false);
          },
          {}, "The source changed while preparing the copy. Please retry." },
        { "the operation is cancelled while the audio is copied",
          [](const std::string& operation, const fs::path& path, const fs::path&, CloudDownloadOperation& cloud) {
              if (operation == "copyFile" && path.filename() == "a.wav")
                  cloud.cancel();
          },
          {}, CloudDownloadOperation::cancelledMessage },
        { "the project is the signed-in account's own", {},
          [](const fs::path& source) {
              // With u1 as the one account named there is no mismatch left, so the copy must
              // refuse before it makes anything.
              FileSystem().writeFile(source / "project.json", encodeJsonText(Json { { "name", "Song" }, { "libraryAccountId", "u1" } }), false);
          },
          "The project account changed. Please try again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto source = makeForeignProject();
        if (c.before)
            c.before(source);
        // Each case needs its own operation, because the cancelled one stays cancelled.
        CloudDownloadOperation operation(auth);
        if (c.during)
            fileSystem.before = [&c, &operation, source](const std::string& step, const fs::path& path) { c.during(step, path, source, operation); };
        // Stays null if the copy succeeds, which the ASSERT below turns into a failure.
        std::exception_ptr failure;
        try
        {
            awaitTask(copyAccountMismatchProject(operation, source));
        }
        catch (const std::exception& error)
        {
            EXPECT_EQ(std::string(error.what()), c.error);
            failure = std::current_exception();
        }
        // The hook holds a reference to this pass's operation, and the ASSERT that follows may
        // return from the test, so it is cleared first.
        fileSystem.before = nullptr;
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(accountMismatchCopyError(failure), "The copy could not be saved. Your original project is unchanged.");
        EXPECT_EQ(projectFolders(), std::vector<fs::path> { source });
        // The next case builds its project at the same path and must not find this one's files.
        fs::remove_all(source);
    }
}

TEST_F(ProjectAccountMismatchTest, TheOperationStopsOnceTheSessionChangesOrItIsCancelled)
{
    // True just for a CloudError with the code CANCELLED. Another exception type escapes and fails
    // the test instead of passing for a cancellation.
    const auto cancelled = [](const CloudDownloadOperation& operation) {
        try
        {
            operation.check();
        }
        catch (const CloudError& error)
        {
            return error.code == "CANCELLED";
        }
        return false;
    };
    const std::vector<std::pair<const char*, std::function<void(CloudDownloadOperation&)>>> cases = {
        { "untouched", [](CloudDownloadOperation&) {} },
        { "signed out", [this](CloudDownloadOperation&) { auth.signOut(); } },
        { "another account", [this](CloudDownloadOperation&) { auth.signInAs("u9"); } },
        { "cancelled", [](CloudDownloadOperation& operation) { operation.cancel(); } },
        { "disposed", [](CloudDownloadOperation& operation) { operation.dispose(); } },
    };
    for (const auto& [label, change] : cases)
    {
        // Earlier rows sign out or switch the account. The session must be u1 again before the
        // operation is built, since a later departure from it is what the rows test.
        auth.user = "u1";
        CloudDownloadOperation operation(auth);
        // Taken before the change, so it has to notice what happens afterwards rather than
        // remember the state at its creation.
        const auto checker = operation.checker();
        change(operation);
        // Converted to std::string because comparing two char pointers would compare addresses.
        const bool expected = std::string(label) != "untouched";
        EXPECT_EQ(cancelled(operation), expected) << label;
        EXPECT_EQ([&checker] { try { checker(); } catch (const CloudError&) { return true; } return false; }(), expected) << label;
    }
}

TEST_F(ProjectAccountMismatchTest, TheDialogNamesTheMismatchAndOnlySaveACopyAnswersYes)
{
    std::vector<ConfirmDialogRequest> shown;
    // The presenter reads this by reference on each call, and an empty value is answered as false.
    std::optional<bool> answer;
    const ConfirmDialogPresenter presenter = [&](const ConfirmDialogRequest& request) {
        shown.push_back(request);
        return async::Task<bool>::completed(answer.value_or(false));
    };
    for (const auto& [mismatch, title] : std::vector<std::pair<ProjectAccountMismatch, const char*>> {
             { ProjectAccountMismatch::project, "Project belongs to another account" },
             { ProjectAccountMismatch::pendingPublication, "Cloud save started by another account" } })
    {
        for (const auto given : { std::optional<bool> { true }, std::optional<bool> { false }, std::optional<bool> {} })
        {
            answer = given;
            EXPECT_EQ(awaitTask(showProjectAccountMismatchDialog(presenter, L10nContext {}, mismatch)), given.value_or(false));
        }
        EXPECT_EQ(shown.back().title, title);
        EXPECT_NE(shown.back().message.find("The copy will not include the other account\u2019s comments."), std::string::npos);
        EXPECT_EQ(shown.back().confirmLabel, "Save a copy");
        EXPECT_EQ(shown.back().cancelLabel, "Cancel");
    }
    // Without a presenter nobody can agree, so the answer is no.
    EXPECT_FALSE(awaitTask(showProjectAccountMismatchDialog({}, L10nContext {}, ProjectAccountMismatch::project)));
}

TEST(ProjectAccountMismatchCopySaved, NamesTheCopysFolderInTheUsersLanguage)
{
    const L10nContext korean { Locale::parse("ko"), nullptr };
    EXPECT_EQ(accountMismatchCopySaved(L10nContext {}, "/home/me/Projects/Night Drive 2"), "Saved a separate copy: Night Drive 2");
    // The filename() of a path that ends in a separator is empty, so the folder name has to be
    // found another way.
    EXPECT_EQ(accountMismatchCopySaved(L10nContext {}, "/home/me/Projects/Night Drive 2/"), "Saved a separate copy: Night Drive 2")
        << "a trailing separator still names the folder";
    EXPECT_EQ(accountMismatchCopySaved(korean, "/p/Night Drive 2"), "별도 사본을 저장했습니다: Night Drive 2");
}

} // namespace
} // namespace tramelo::testing
