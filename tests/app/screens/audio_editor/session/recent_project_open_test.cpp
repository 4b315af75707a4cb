/*
 * Checks how opening a project in the audio editor turns into an entry of the recent list, and how
 * playback is held back during a load. The first test feeds in-memory documents straight to the
 * function that builds the entry. The others use a fixture that gives them a project library
 * folder and an editor with substituted services. One of them goes the whole way, from a
 * project.json on disk through the editor's tracking call to the entry read back from the history.
 */
#include "app/helpers/project_library/project_recent_history.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/session/recent_project_open.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

TEST(RecentProjectReference, TheKindAndAccountFollowTheDocumentAndTheFolder)
{
    // Each row pairs a document and an account situation with the expected entry. An empty account
    // in a row that has a kind means the entry must exist but carry no account.
    struct Case
    {
        const char* name;
        Json document;
        std::optional<std::string> signedIn;
        bool sharedCache;
        std::optional<std::string> contextUser;
        std::optional<std::string> kind;        // none: nothing is recorded
        std::optional<std::string> account;
    };
    // Outside the shared cache the document decides: a cloud id, numeric or text and under either
    // key, gives "owner" with the signed-in user, and no entry if nobody is signed in. Inside it,
    // the context user must match the signed-in one: "me" with "me" gives "shared", while "me"
    // with "other" gives nothing.
    const Case cases[] = {
        { "a local project", Json { { "libraryAccountId", "lib" } }, "me", false, std::nullopt, "local", "lib" },
        { "a demo", Json { { "bundledDemoAssetPath", "demo/a" } }, std::nullopt, false, std::nullopt, "demo", std::nullopt },
        { "a cloud project", Json { { "cloudProjectId", 12 }, { "cloudGroupId", "g" } }, "me", false, std::nullopt, "owner", "me" },
        { "a cloud project by its old key", Json { { "cloud_project_id", "c" } }, "me", false, std::nullopt, "owner", "me" },
        { "a cloud project without a user", Json { { "cloudProjectId", "c" } }, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt },
        { "a shared copy of this account", Json { { "cloudProjectId", "c" } }, "me", true, "me", "shared", "me" },
        { "a shared copy of another account", Json { { "cloudProjectId", "c" } }, "me", true, "other", std::nullopt, std::nullopt },
        { "a shared copy without a context", Json::object(), "me", true, std::nullopt, std::nullopt, std::nullopt },
        { "a document that is no object", Json::array(), "me", false, std::nullopt, "local", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RecentProjectOpen open;
        // The "." segment is deliberate: the entry must hold the normalized path /library/Song, so
        // one folder spelled two ways compares equal.
        open.projectDir = "/library/./Song";
        open.localProjectId = "p1";
        open.openedAtMs = 1700000000000;
        open.signedInUserId = c.signedIn;
        open.insideSharedCache = c.sharedCache;
        open.accessContextUserId = c.contextUser;
        const auto reference = recentProjectReference(open, c.document);
        // This must be an ASSERT, because the lines below dereference both optionals. A mismatch
        // therefore ends the whole test, and later rows do not run.
        ASSERT_EQ(reference.has_value(), c.kind.has_value());
        if (! reference.has_value())
            continue;
        EXPECT_EQ(reference->kind, *c.kind);
        EXPECT_EQ(reference->accountId, c.account);
        EXPECT_EQ(reference->directory, fs::path("/library/Song"));
        EXPECT_EQ(reference->localProjectId, "p1");
        EXPECT_EQ(reference->openedAtMs, 1700000000000);
    }
}

class EditorProjectOpeningTest : public testing::ProjectLibraryTest
{
protected:
    std::unique_ptr<AudioEditorScreenState2> editorOn(const fs::path& folder, const std::string& language = "en")
    {
        auto services = testing::editorServiceDoubles();
        // The clock is fixed in microseconds while entries store milliseconds: 1700000000000000 /
        // 1000 gives the 1700000000000 expected later.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        // The lambda captures the fixture, so an editor must not outlive it. Editors held as
        // locals of a test body satisfy this.
        services.noticeHost = [this] { return &notices; };
        services.l10nContext = [language] { return L10nContext { Locale::parse(language), nullptr }; };
        auto editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        editor->project().projectFolder = folder;
        editor->project().projectId = "p1";
        editor->fields().startup.editorSessionReady = true;
        return editor;
    }

    testing::RecordingNoticeHost notices;
};

TEST_F(EditorProjectOpeningTest, AnOpenedProjectIsRecordedAmongTheRecentOnesOnce)
{
    const auto folder = ProjectManager::rootDir() / "Night Drive";
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the document is fully on disk
    // before the editor opens it.
    std::ofstream(folder / "project.json") << R"({"name":"Night Drive","projectId":"p1","libraryAccountId":"u1"})";
    auto editor = editorOn(folder);

    editor->trackSuccessfulProjectOpen();
    ProjectRecentHistory history(ProjectManager::rootDir());
    std::vector<RecentProjectReference> listed;
    // The entry may not be there as soon as the tracking call returns, so each attempt starts a
    // new listing and an empty result means try again.
    ASSERT_TRUE(runUntil([&] {
        // This is the libraryAccountId from the document, which a local project's entry takes as
        // its account.
        auto listing = history.list(std::string("u1"));
        if (! settle() || ! listing.isDone())
            return false;
        listed = listing.outcome().value();
        return ! listed.empty();
    }));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].kind, "local");
    EXPECT_EQ(listed[0].localProjectId, "p1");
    EXPECT_EQ(listed[0].directory, folder.lexically_normal());
    EXPECT_EQ(listed[0].openedAtMs, 1700000000000);
}

// A damaged document says neither whose project it is nor whether it is a
// cloud one: recording it as a local project would list a wrong entry.
TEST_F(EditorProjectOpeningTest, ADamagedDocumentIsNotRecordedAndAMissingOneReadsEmpty)
{
    const auto folder = ProjectManager::rootDir() / "Song";
    fs::create_directories(folder);
    const auto file = folder / "project.json";

    EXPECT_EQ(recentProjectDocument(file), Json::object()) << "no file yet";
    // The closing brace is left out, so the text holds a readable cloud id yet fails to parse as a
    // whole. Each later write truncates the file, so the cases do not mix.
    std::ofstream(file) << R"({"cloudProjectId":"c1","libraryAccountId":"u1")";
    EXPECT_EQ(recentProjectDocument(file), std::nullopt) << "cut off mid-write";
    std::ofstream(file) << "[]";
    EXPECT_EQ(recentProjectDocument(file), std::nullopt) << "no document object";
    std::ofstream(file) << R"({"cloudProjectId":"c1"})";
    EXPECT_EQ(recentProjectDocument(file), (Json { { "cloudProjectId", "c1" } }));
}

TEST_F(EditorProjectOpeningTest, TheTransportWaitsForTheLoadWithANotice)
{
    for (const auto& [language, text] : { std::pair<std::string, std::string> { "en", "Project is still loading. Please wait." },
                                          { "ko", "프로젝트를 아직 불러오는 중입니다. 잠시 기다려 주세요." },
                                          { "ja", "プロジェクトを読み込み中です。しばらくお待ちください。" } })
    {
        SCOPED_TRACE(language);
        auto editor = editorOn(home / "Song", language);
        // The flag is still unset here, so the start must be let through. Only after it is set
        // does the same call return true and post the notice.
        EXPECT_FALSE(editor->rejectTransportStartWhileProjectLoading());
        editor->fields().startup.isProjectLoading = true;
        EXPECT_TRUE(editor->rejectTransportStartWhileProjectLoading());
        // One notice host serves all three languages, so the text must come from the current
        // editor's locale and not remain from the previous pass.
        EXPECT_EQ(notices.currentText().toStdString(), text);
    }
}

} // namespace
} // namespace tramelo
