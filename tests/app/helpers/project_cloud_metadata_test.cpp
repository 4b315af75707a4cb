/*
 * Checks what cloud syncing does to a project's project.json and to the clip ids inside it. Most
 * tests create a project folder, run a ProjectManager task to its end and compare the file on
 * disk, because a merge must either write its whole result or leave the old file as it was.
 * Injected failures and hand-held gates stop a merge midway to show this. The sync registry and
 * normalizeCommentClipIdentities are tested without any project folder.
 */
#include "app/helpers/project_comment_anchor_resolver.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "tests/app/helpers/project_library_test_fixture.h"

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

namespace
{
// An update that changes the document at once.
ProjectManager::CloudPublicationUpdate changing(std::function<void(Json&)> change)
{
    // The change is captured by value because the returned update runs later, when the argument of
    // changing() is gone.
    return [change](Json& document) {
        change(document);
        return async::Task<>::completed();
    };
}

// An update as the cloud subsystems write it: it awaits before it changes the document.
async::Task<> stampAfter(Json& document, async::Task<> gate, bool* ranOnMessageThread)
{
    *ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    // The document is held by reference across this wait, so the merge has to keep it alive and in
    // place until the task ends.
    co_await gate;
    document["cloudDocumentRevision"] = 7;
}
} // namespace

class ProjectCloudMetadataTest : public ProjectLibraryTest
{
};

TEST_F(ProjectCloudMetadataTest, StrippingKeepsIdentityAndFamilySeparately)
{
    Json document { { "projectId", "p" }, { "name", "n" }, { "cloudProjectId", "a" }, { "cloud_project_id", "b" },
                    { "libraryAccountId", "o" }, { "cloud_publication_id", "x" }, { "familyId", "f" }, { "mixKind", "m" } };
    // Both spellings of the cloud keys go, with and without underscores, and libraryAccountId goes
    // with them. familyId and mixKind survive until the second call.
    ProjectManager::stripCloudSyncMetadata(document);
    EXPECT_EQ(document, (Json { { "projectId", "p" }, { "name", "n" }, { "familyId", "f" }, { "mixKind", "m" } }));
    ProjectManager::stripFamilyMetadata(document);
    EXPECT_EQ(document, (Json { { "projectId", "p" }, { "name", "n" } }));
}

TEST_F(ProjectCloudMetadataTest, MergeSkipsUnchangedAndWritesReorderedKeys)
{
    const auto folder = makeProject(home / "P", { { "a", 1 }, { "b", 2 } });
    const auto before = fs::last_write_time(folder / "project.json");
    awaitTask(ProjectManager::mergeCloudPublication(folder, changing([](Json& d) { d["a"] = 1; }), {}, true));
    EXPECT_EQ(fs::last_write_time(folder / "project.json"), before);
    // The values are the same as before, but erasing and adding "a" moves it behind "b". Key order
    // counts as a change, so this merge writes where the one before left the file's time
    // untouched.
    awaitTask(ProjectManager::mergeCloudPublication(folder, changing([](Json& d) { d.erase("a"); d["a"] = 1; }), {}, true));
    EXPECT_EQ(readText(folder / "project.json"), "{\"b\":2,\"a\":1}");
    EXPECT_THROW(awaitTask(ProjectManager::mergeCloudPublication(folder, changing([](Json& d) { d["c"] = 3; }), [] { throw std::runtime_error("cancelled"); })),
                 std::runtime_error);
    EXPECT_FALSE(readJson(folder / "project.json").contains("c"));
}

TEST_F(ProjectCloudMetadataTest, AFailedMergeLeavesTheDocumentAndNoTempFile)
{
    const auto folder = makeProject(home / "P", { { "a", 1 } });
    const auto before = readText(folder / "project.json");
    // Fails the gate after the temp file was written, then the rename itself.
    int checks = 0;
    const ProjectManager::WriteCheck lateGate = [&checks] {
        // The third check is the one that follows the temp file. Adding or removing an earlier
        // check in the merge shifts the point where this test fails it, so the number has to move
        // along.
        if (++checks == 3)
            throw std::runtime_error("cancelled");
    };
    EXPECT_THROW(awaitTask(ProjectManager::mergeCloudPublication(folder, changing([](Json& d) { d["c"] = 3; }), lateGate)), std::runtime_error);
    EXPECT_EQ(readText(folder / "project.json"), before);
    EXPECT_FALSE(hasTempSibling(folder / "project.json"));

    // The hook sees each operation before it happens. Throwing at "rename" leaves a finished temp
    // file that has not yet replaced the project file, and the merge has to remove it.
    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "rename")
            throw FileSystemError("injected", path, 5);
    };
    EXPECT_THROW(awaitTask(ProjectManager::mergeCloudPublication(folder, changing([](Json& d) { d["c"] = 3; }), {})), FileSystemError);
    fileSystem.before = nullptr;
    EXPECT_EQ(readText(folder / "project.json"), before);
    EXPECT_FALSE(hasTempSibling(folder / "project.json"));
}

// The update is an asynchronous step on the message thread: it may await,
// the folder's section stays held meanwhile, and what it does after its wait
// is what gets written.
TEST_F(ProjectCloudMetadataTest, MergeAwaitsTheUpdateOnTheMessageThreadInsideTheSection)
{
    const auto folder = makeProject(home / "P", { { "a", 1 } });
    async::Completer<> gate;
    bool ranOnMessageThread = false;
    const auto merging = ProjectManager::mergeCloudPublication(
        folder, [&gate, &ranOnMessageThread](Json& d) { return stampAfter(d, gate.task(), &ranOnMessageThread); }, {});
    // Asked for while the merge waits at the gate, so it must queue behind it. Both tasks are
    // started here without being awaited.
    const auto queued = ProjectManager::writeProjectJson(folder, Json { { "a", 2 } });
    ASSERT_TRUE(settle());
    EXPECT_TRUE(ranOnMessageThread);
    EXPECT_FALSE(merging.isDone());
    EXPECT_FALSE(queued.isDone()) << "a write of the folder waits for the merge";
    EXPECT_EQ(readJson(folder / "project.json"), (Json { { "a", 1 } }));

    gate.complete();
    EXPECT_EQ(awaitTask(merging), (Json { { "a", 1 }, { "cloudDocumentRevision", 7 } }));
    awaitTask(queued);
    // The queued write replaces the whole document, so revision 7 is gone again. Had it run before
    // the merge, the file would end with the revision in it.
    EXPECT_EQ(readJson(folder / "project.json"), (Json { { "a", 2 } }));
}

TEST_F(ProjectCloudMetadataTest, FirstPublicationGivesClipsIdentitiesOnlyForUnpublishedProjects)
{
    const auto tracks = Json::array({ Json { { "clipId", "a" } }, Json { { "clipId", "" } } });
    const auto local = makeProject(home / "Local", { { "projectId", "p" }, { "tracks", tracks } });
    const auto grouped = makeProject(home / "Grouped", { { "projectId", "p" }, { "cloudGroupId", "g" }, { "tracks", tracks } });
    // This project has no cloudGroupId; only its place under an account's cache root marks it as
    // belonging to the cloud. The grouped one is the reverse: an ordinary folder with the id
    // inside.
    const auto managed = makeProject(SharedCloudCachePaths::accountRoot(home, "x") / "M", { { "tracks", tracks } });
    for (const auto& folder : { local, grouped, managed })
        awaitTask(ProjectManager::prepareFirstPublicationClipIdentities(folder, {}));
    EXPECT_FALSE(readJson(local / "project.json")["tracks"][1]["clipId"].get<std::string>().empty());
    EXPECT_EQ(readJson(grouped / "project.json")["tracks"], tracks);
    EXPECT_EQ(readJson(managed / "project.json")["tracks"], tracks);

    // A second run must leave the text exactly as it is, so an id once given is not replaced by a
    // fresh one.
    const auto stable = readText(local / "project.json");
    awaitTask(ProjectManager::prepareFirstPublicationClipIdentities(local, {}));
    EXPECT_EQ(readText(local / "project.json"), stable);
}

TEST_F(ProjectCloudMetadataTest, SyncRegistryCountsTrimmedIds)
{
    int notifications = 0;
    const auto id = ProjectManager::addCloudSyncListener([&](const std::set<std::string>&) { ++notifications; });
    ProjectManager::beginCloudProjectSync("  c1 ");
    // The padded id trims to the same "c1", so its count is now 2. One end leaves it in flight and
    // the second removes it.
    ProjectManager::beginCloudProjectSync("c1");
    ProjectManager::endCloudProjectSync("c1");
    EXPECT_EQ(ProjectManager::cloudProjectSyncInFlight(), (std::set<std::string> { "c1" }));
    ProjectManager::endCloudProjectSync("c1");
    EXPECT_TRUE(ProjectManager::cloudProjectSyncInFlight().empty());
    // An id that trims to nothing is ignored: the count stays at the four notices from two begins
    // and two ends. Ending an id that never began is announced all the same, which makes five.
    ProjectManager::beginCloudProjectSync("   ");
    EXPECT_EQ(notifications, 4);
    ProjectManager::endCloudProjectSync("never");
    EXPECT_EQ(notifications, 5);
    // The registry is static and outlives this test, while the listener refers to a local counter,
    // so it has to be removed before the test returns.
    ProjectManager::removeCloudSyncListener(id);
}

TEST(CommentClipIdentityTest, RepairsBlankAndRepeatedIdsDeterministically)
{
    // Entry 3 is a number, not an object, and is passed over; the checks below therefore skip
    // index 3. Of the two clips with "a", the first keeps it and the second gets a new id.
    auto clips = Json::array({ Json { { "clipId", "a" } }, Json { { "clipId", "a" } }, Json { { "clipId", "" } }, 7,
                               Json { { "clipId", std::string(257, 'x') } }, Json { { "clipId", "tab\there" } } });
    normalizeCommentClipIdentities(clips, "p");
    EXPECT_EQ(clips[0]["clipId"], "a");
    std::set<std::string> ids;
    for (const auto index : { 0, 1, 2, 4, 5 })
        ids.insert(clips[index]["clipId"].get<std::string>());
    EXPECT_EQ(ids.size(), 5u);
    // In a UUID's text the digit at index 14 gives its version. Version 5 is computed from a name,
    // not drawn at random, which is what makes the repair repeatable.
    EXPECT_EQ(clips[1]["clipId"].get<std::string>()[14], '5');
    const auto again = clips;
    normalizeCommentClipIdentities(clips, "p");
    EXPECT_EQ(clips, again);
}

TEST(CommentClipIdentityTest, CloudIdsIgnoreKeyOrderAndAudioFormat)
{
    auto wav = Json::array({ Json { { "fileName", "Take.WAV" }, { "clipId", "" }, { "x", 1 } } });
    auto flac = Json::array({ Json { { "x", 1 }, { "clipId", "" }, { "fileName", "Take.flac" } } });
    // The project ids, the key order and the file extension all differ, yet the shared cloud id
    // leads to the same clip id, so copies of one cloud project agree on their clips.
    normalizeCommentClipIdentities(wav, "p1", std::string("cloud"));
    normalizeCommentClipIdentities(flac, "p2", std::string("cloud"));
    EXPECT_EQ(wav[0]["clipId"], flac[0]["clipId"]);
    auto localWav = Json::array({ Json { { "fileName", "Take.WAV" }, { "clipId", "" } } });
    auto localFlac = Json::array({ Json { { "fileName", "Take.flac" }, { "clipId", "" } } });
    // Without a cloud id the extension counts: Take.WAV and Take.flac get different ids even under
    // the same project id.
    normalizeCommentClipIdentities(localWav, "p");
    normalizeCommentClipIdentities(localFlac, "p");
    EXPECT_NE(localWav[0]["clipId"], localFlac[0]["clipId"]);
}

} // namespace tramelo
