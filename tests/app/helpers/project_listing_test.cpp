/*
 * Runs the project library against real folders under a temporary home and checks what listing,
 * renaming, duplicating and deleting leave on disk. A typical test writes project.json documents,
 * runs a ProjectManager task to its end on the fixture's loop with awaitTask, then compares the
 * returned folders with the documents read back. Failures and races come from the fixture's before
 * hook, which runs ahead of the real file-system step and may throw or change the disk itself. The
 * fixture's own writeText and readText use a separate plain FileSystem, so a hook that is set
 * never disturbs a test's preparation or its checks. The freshness table and the path recognition
 * test work on values alone and touch no disk.
 */
#include "app/core/sha.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library/project_recent_history.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;
using testing::folderRemovalFailures;

class ProjectListingTest : public ProjectLibraryTest
{
protected:
    // Keeps the order of the listing, so one comparison checks both which projects appear and how
    // they are sorted.
    std::vector<std::string> names(const std::vector<ProjectMeta>& projects)
    {
        std::vector<std::string> result;
        for (const auto& project : projects)
            result.push_back(project.name);
        return result;
    }
};

TEST_F(ProjectListingTest, WithoutResolverListsEveryReadableProjectNewestFirst)
{
    const auto root = ProjectManager::rootDir();
    makeProject(root / "Old", { { "name", "Old" }, { "lastOpenedAt", 100 } });
    // The fractional revision is tolerated here, unlike the fractional createdAt further down,
    // which keeps its project out of the list.
    makeProject(root / "New", { { "name", "New" }, { "lastOpenedAt", 300 }, { "cloudDocumentRevision", 4.7 } });
    // Has a time but no name, to show what the listing puts in place of a missing name.
    makeProject(root / "Mid", { { "lastOpenedAt", 200 } });
    writeText(root / "Broken" / "project.json", "{ nope");
    // From here on come documents that parse as JSON but hold a value the listing does not accept:
    // a fractional time, a name that is a number, and a time too far ahead. Each must drop its own
    // project without failing the whole listing.
    makeProject(root / "Fraction", { { "name", "F" }, { "createdAt", 1.5 } });
    makeProject(root / "NumberName", { { "name", 5 } });
    makeProject(root / "FarFuture", { { "name", "Far" }, { "lastOpenedAt", 9'000'000'000'000'000 } });
    // A folder without any document and a loose JSON file in the root are both no projects.
    fs::create_directories(root / "NoDocument");
    writeText(root / "stray.json", "{}");
    // With no account resolver set, a copy in some account's shared cache is listed beside the
    // ordinary projects.
    const auto otherCache = SharedCloudCachePaths::accountRoot(root, "someone") / "Shared";
    makeProject(otherCache, { { "name", "Shared" }, { "lastOpenedAt", 50 } });

    makeProject(root / "Locked", { { "name", "Locked" } });
    // Fails the existence check for anything directly inside Locked, as a folder without access
    // rights would. The error must cost only that one project.
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        if (operation == "exists" && path.parent_path() == root / "Locked")
            throw FileSystemError("denied", path, EACCES);
    };

    const auto projects = awaitTask(ProjectManager::listProjects());
    // The times 300, 200, 100 and 50 give this order. Mid appears as Untitled, so the name comes
    // from the document and not from the folder.
    EXPECT_EQ(names(projects), (std::vector<std::string> { "New", "Untitled", "Old", "Shared" }));
    // 4.7 is cut down to 4, not rounded to 5.
    EXPECT_EQ(projects[0].cloudDocumentRevision, 4);
}

TEST_F(ProjectListingTest, ResolverStampsOwnersAndFiltersByAccount)
{
    signIn("alice");
    const auto root = ProjectManager::rootDir();
    const auto owned = ProjectManager::ownedProjectsDirectory();
    // Neither this document nor Legacy names an owner yet; the listing itself has to write one
    // into them.
    makeProject(owned / "Mine", { { "name", "Mine" }, { "lastOpenedAt", 3 } });
    makeProject(root / "Legacy", { { "name", "Legacy" }, { "lastOpenedAt", 2 } });
    // Bound to a cloud project but without an owner, so it is not simply claimed for whoever lists
    // first.
    makeProject(root / "LegacyCloud", { { "name", "LegacyCloud" }, { "cloudProjectId", "c1" } });
    makeProject(root / "Bob's", { { "name", "Bob's" }, { "libraryAccountId", "bob" } });
    makeProject(SharedCloudCachePaths::accountRoot(root, "alice") / "SharedMine", { { "name", "SharedMine" } });
    makeProject(SharedCloudCachePaths::accountRoot(root, "bob") / "SharedBob", { { "name", "SharedBob" } });

    // Bob's project and Bob's cached copy belong to another account, and LegacyCloud has no known
    // owner, so these three stay out. SharedMine carries no time and comes last.
    EXPECT_EQ(names(awaitTask(ProjectManager::listProjects())), (std::vector<std::string> { "Mine", "Legacy", "SharedMine" }));
    // Listing is not read-only: it stamps the signed-in account into unowned local documents and
    // records in the root who claimed the legacy projects. The checks read the files back because
    // the returned list alone would not show this.
    EXPECT_EQ(readJson(owned / "Mine" / "project.json")["libraryAccountId"], "alice");
    EXPECT_EQ(readJson(root / "Legacy" / "project.json")["libraryAccountId"], "alice");
    EXPECT_EQ(readJson(root / ".legacy-local-owner.v1.json"), (Json { { "accountId", "alice" } }));
    EXPECT_FALSE(readJson(root / "LegacyCloud" / "project.json").contains("libraryAccountId"));

    // With true the call gives the projects that still have no owner in their document. SharedMine
    // is among them because a cached copy is placed by its folder and gets no stamp.
    auto unassigned = names(awaitTask(ProjectManager::listProjects(true)));
    // Neither of the two has a time, so the test sorts them and does not depend on their order.
    std::sort(unassigned.begin(), unassigned.end());
    EXPECT_EQ(unassigned, (std::vector<std::string> { "LegacyCloud", "SharedMine" }));

    // Another account never sees the legacy projects once they were claimed.
    makeProject(root / "Legacy2", { { "name", "Legacy2" } });
    signIn("carol");
    EXPECT_TRUE(awaitTask(ProjectManager::listProjects()).empty());
    // Carol did the listing, yet the new legacy project is stamped for alice: the recorded legacy
    // owner decides, not the account that happens to be signed in.
    EXPECT_EQ(readJson(root / "Legacy2" / "project.json")["libraryAccountId"], "alice");

    signIn(std::nullopt);
    // A resolver that answers with no account gives an empty list. That differs from having no
    // resolver at all, which lists the projects of everyone.
    EXPECT_TRUE(awaitTask(ProjectManager::listProjects()).empty());
}

// A damaged or missing document does not hide a project the editor can open
// from its recovery copy; one with nothing to recover from stays out.
TEST_F(ProjectListingTest, ADamagedOrMissingDocumentIsListedFromItsRecoveryCopy)
{
    signIn("alice");
    const auto owned = ProjectManager::ownedProjectsDirectory();
    for (const char* name : { "Damaged", "Missing", "Cut Short" })
    {
        const auto recoverable = owned / name;
        makeProject(recoverable, { { "name", name }, { "libraryAccountId", "alice" } });
        // The autosave puts a recovery copy beside the still intact document. It has to run before
        // the documents are damaged below, since it saves what is read from them.
        awaitTask(JsonAudioProjectPersistence().saveProjectState(AudioProjectSaveMode::autosave, recoverable,
                                                                 ProjectManager::readProjectJsonNow(recoverable)));
    }
    // Cut off in the middle of a string, so it cannot be parsed and only the recovery copy can
    // supply the name.
    writeText(owned / "Damaged" / "project.json", "{\"name\":\"Dam");
    fs::remove(owned / "Missing" / "project.json");
    // A missing document beside the half of a save that was killed: the
    // folder holds what the user made, and its recovery copy opens it.
    fs::remove(owned / "Cut Short" / "project.json");
    writeText(owned / "Cut Short" / "project.json.999.tmp", "{\"name\":\"Cu");
    // Damaged in the same way as the first one but without a recovery copy, so there is nothing to
    // list it from.
    writeText(owned / "Lost" / "project.json", "{\"name\":\"Lo");
    // Holds only an audio folder and no document, like a project whose folder was made but not yet
    // filled.
    fs::create_directories(owned / "Reserved" / "audio");

    auto listed = names(awaitTask(ProjectManager::listProjects()));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> { "Cut Short", "Damaged", "Missing" }));
    // Staying out of the list must not mean being cleaned away: the listing leaves the folder and
    // the recovery copy where they are.
    EXPECT_TRUE(fs::exists(owned / "Reserved"));
    EXPECT_TRUE(fs::exists(owned / "Cut Short" / ".tramelo_recovery"));
}

TEST_F(ProjectListingTest, AnInvalidLegacyOwnerFileHidesOnlyLegacyProjects)
{
    signIn("alice");
    const auto root = ProjectManager::rootDir();
    // The file parses, but an account id of blanks counts as no owner. The listing must not take
    // this as unclaimed and hand the legacy projects to alice.
    writeText(root / ".legacy-local-owner.v1.json", "{\"accountId\":\"  \"}");
    makeProject(root / "Legacy", { { "name", "Legacy" } });
    makeProject(ProjectManager::ownedProjectsDirectory() / "Mine", { { "name", "Mine" } });
    // Mine lies in the account's own folder and does not depend on the legacy owner file.
    EXPECT_EQ(names(awaitTask(ProjectManager::listProjects())), (std::vector<std::string> { "Mine" }));
}

// A copied library can hold anything under a document's name, the legacy
// owner file's included: what is no regular file is never opened (a FIFO
// would block the listing's worker for ever), and only the projects that
// depend on it stay out.
TEST_F(ProjectListingTest, ADocumentThatIsNoRegularFileIsNeverOpenedByTheListing)
{
    signIn("alice");
    const auto root = ProjectManager::rootDir();
    const auto owned = ProjectManager::ownedProjectsDirectory();
    makeProject(owned / "Mine", { { "name", "Mine" }, { "lastOpenedAt", 2 } });
    makeProject(root / "Legacy", { { "name", "Legacy" }, { "lastOpenedAt", 1 } });
    fs::create_directories(owned / "Piped");
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does so
    // here.
    ASSERT_EQ(::mkfifo((owned / "Piped" / "project.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((root / ".legacy-local-owner.v1.json").c_str(), 0600), 0);
    std::vector<fs::path> opened;
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        // Turns a read that would hang into a recorded failure, so a regression fails the test
        // instead of stopping it. Only readFile is watched; a call to readRegularFile passes the
        // hook unrecorded.
        if (operation == "readFile" && ! fs::is_regular_file(path))
        {
            opened.push_back(path);
            throw FileSystemError("would block", path, EAGAIN);
        }
    };
    // Legacy is intact itself but stays out, because the file that would tell its owner is a pipe.
    EXPECT_EQ(names(awaitTask(ProjectManager::listProjects())), (std::vector<std::string> { "Mine" }));
    EXPECT_EQ(opened, std::vector<fs::path> {});
}

// Starts each test with one project, Song, in an otherwise empty library. The duplicate and delete
// tests use the same start.
class ProjectRenameTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // Comes after the base SetUp, which points HOME and the XDG folders at the temporary home;
        // asked earlier, the root could lie in the real library of the user.
        root = ProjectManager::rootDir();
        song = makeProject(root / "Song", { { "name", "Song" } });
    }
    fs::path root;
    fs::path song;
};

TEST_F(ProjectRenameTest, RenamesFolderAndDocument)
{
    const auto renamed = awaitTask(ProjectManager::renameProject(song, "  Ballad: Live "));
    // The blanks around the name are trimmed and the colon becomes an underscore. The document
    // gets the cleaned name as well, so that folder and document agree.
    EXPECT_EQ(renamed, root / "Ballad_ Live");
    EXPECT_FALSE(fs::exists(song));
    EXPECT_EQ(readJson(renamed / "project.json")["name"], "Ballad_ Live");
}

// A new project reserving the chosen name between the check and the move keeps
// its folder: the rename takes the next free name instead of replacing it.
TEST_F(ProjectRenameTest, AFolderReservedJustBeforeTheMoveIsNotReplaced)
{
    const auto reserved = root / "Ballad";
    bool raced = false;
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        // The hook is given the source of a rename, so this matches the project leaving its old
        // folder. The flag lets the race happen once; the second attempt starts from the same
        // source and must go through.
        if (operation == "rename" && path == song && ! raced)
        {
            raced = true;
            fs::create_directory(reserved);
        }
    };
    // The callback agrees to any name offered, so a question about the conflict cannot stop the
    // rename.
    const auto renamed = awaitTask(ProjectManager::renameProject(song, "Ballad", [](const std::string&) { return async::Task<bool>::completed(true); }));
    fileSystem.before = nullptr;
    ASSERT_TRUE(raced);
    EXPECT_EQ(renamed, root / "Ballad #1");
    EXPECT_TRUE(fs::is_directory(reserved));
    // A plain POSIX rename replaces an empty directory without any error, so the reservation would
    // vanish unnoticed. The check that it still exists is what tells the two kinds of move apart.
    EXPECT_TRUE(fs::is_empty(reserved)) << "the reserved folder is left to its owner";
    EXPECT_EQ(readJson(renamed / "project.json")["name"], "Ballad #1");
}

TEST_F(ProjectRenameTest, SameNameStaysAndRewritesTheDocumentName)
{
    // Gives the document a name that differs from its folder, so the rename has something to
    // correct although the folder does not move.
    makeProject(song, { { "name", "stale" } });
    bool asked = false;
    EXPECT_EQ(awaitTask(ProjectManager::renameProject(song, "Song", [&](const std::string&) {
                  asked = true;
                  return async::Task<bool>::completed(true);
              })), song);
    // A folder does not clash with itself, so its own name raises no question.
    EXPECT_FALSE(asked);
    EXPECT_EQ(readJson(song / "project.json")["name"], "Song");
}

TEST_F(ProjectRenameTest, ConflictsAreCaseInsensitiveAndAsked)
{
    fs::create_directories(root / "BALLAD");
    std::string offered;
    // Answering false refuses the offered name, which ends the rename with its own exception type
    // and leaves the folder in place.
    EXPECT_THROW(awaitTask(ProjectManager::renameProject(song, "ballad", [&](const std::string& name) {
        offered = name;
        return async::Task<bool>::completed(false);
    })),
                 ProjectRenameCancelled);
    // The offer keeps the letter case that was asked for, not that of the existing folder BALLAD.
    EXPECT_EQ(offered, "ballad #1");
    EXPECT_TRUE(fs::exists(song));
    EXPECT_EQ(awaitTask(ProjectManager::renameProject(song, "ballad", [](const std::string&) { return async::Task<bool>::completed(true); })), root / "ballad #1");
}

// Names of any script clash in any letter case; names without case, and the
// same letters composed or decomposed (two distinct folder names), do not.
TEST_F(ProjectRenameTest, ConflictsIgnoreLetterCaseInEveryScript)
{
    struct Case
    {
        std::string existing, requested, expected;
    };
    // Where expected equals requested the two names do not clash. The Korean row asks for exactly
    // the name that exists, which clashes without any letter case being involved. The last two
    // rows look alike or sound alike to a reader but differ in their code points, so no number is
    // added.
    const std::vector<Case> cases {
        { "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9 #1" },                         // ÉTÉ / été
        { "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
          "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 #1" },                                          // ПРИВЕТ / привет
        { "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x94\x84\xEB\xA1\x9C\xEC\xA0\x9D\xED\x8A\xB8",
          "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x94\x84\xEB\xA1\x9C\xEC\xA0\x9D\xED\x8A\xB8",
          "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xED\x94\x84\xEB\xA1\x9C\xEC\xA0\x9D\xED\x8A\xB8 #1" }, // 한국어 프로젝트
        { "\xF0\x9F\x8E\xB9\xF0\x9F\x8E\xB8 MIX", "\xF0\x9F\x8E\xB9\xF0\x9F\x8E\xB8 mix",
          "\xF0\x9F\x8E\xB9\xF0\x9F\x8E\xB8 mix #1" },                                                          // 🎹🎸 mix
        { "Cafe\xCC\x81", "Caf\xC3\xA9", "Caf\xC3\xA9" },                                                       // NFD folder, NFC name
        { "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85", "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A",
          "\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A" },                                              // ｶﾀｶﾅ / カタカナ
    };
    for (const auto& c : cases)
    {
        // Made anew for each row, because the row before renamed its project and then removed it.
        const auto project = makeProject(root / "Take", { { "name", "Take" } });
        fs::create_directories(root / c.existing);
        std::string offered;
        const auto renamed = awaitTask(ProjectManager::renameProject(project, c.requested, [&](const std::string& name) {
            offered = name;
            return async::Task<bool>::completed(true);
        }));
        EXPECT_EQ(renamed, root / c.expected) << c.requested;
        // An empty string means that the callback was never called, which is required where the
        // names do not clash. In the other rows the name offered must be the very name the folder
        // then gets.
        EXPECT_EQ(offered, c.expected == c.requested ? std::string() : c.expected) << c.requested;
        EXPECT_EQ(readJson(renamed / "project.json")["name"], c.expected) << c.requested;
        fs::remove_all(renamed);
        fs::remove_all(root / c.existing);
    }
}

TEST_F(ProjectRenameTest, TheConflictQuestionHoldsTheFolderButNotTheLoop)
{
    fs::create_directories(root / "Ballad");
    async::Completer<bool> answer;
    // The lambda holds a copy of the completer, and completing the original below still finishes
    // the task handed out here. Until then the rename is stopped in the middle of its question.
    const auto renaming = ProjectManager::renameProject(song, "Ballad", [answer](const std::string&) { return answer.task(); });
    ASSERT_TRUE(settle());
    EXPECT_FALSE(renaming.isDone());
    // The waiting rename counts as one pending operation on the folder, so later work on Song has
    // to queue behind it.
    EXPECT_EQ(ProjectFileOperations::pendingCount(song), 1);

    // Other folders go on meanwhile.
    const auto other = makeProject(root / "Other", { { "name", "Other" } });
    // This write finishes while the question is still open, which shows that neither the loop nor
    // a lock across the whole library is held.
    EXPECT_EQ(awaitTask(ProjectManager::writeProjectJson(other, { { "name", "Other 2" } }))["name"], "Other 2");

    answer.complete(true);
    EXPECT_EQ(awaitTask(renaming), root / "Ballad #1");
    EXPECT_EQ(ProjectFileOperations::pendingCount(song), 0);
}

TEST_F(ProjectRenameTest, FailuresBeforeTheMoveChangeNothing)
{
    // Nothing is left of the name after trimming, so it is refused as a format error.
    EXPECT_THROW(awaitTask(ProjectManager::renameProject(song, "  ")), ProjectFormatError);
    // The last argument is a check that runs before the folder moves. What it throws reaches the
    // caller unchanged, and the project stays under its old name.
    EXPECT_THROW(awaitTask(ProjectManager::renameProject(song, "X", {}, [] { throw std::runtime_error("denied"); })), std::runtime_error);
    EXPECT_TRUE(fs::exists(song / "project.json"));
    fs::create_directories(root / "Empty");
    // A folder without a document is no project to rename, and the missing file is reported as a
    // file-system error.
    EXPECT_THROW(awaitTask(ProjectManager::renameProject(root / "Empty", "Y")), FileSystemError);
}

// The folder moves before its document takes the new name: a document the
// disk cannot take moves the folder back, so that the rename fails as a whole.
TEST_F(ProjectRenameTest, ADocumentTheDiskCannotTakeLeavesTheFolderWhereItWas)
{
    const auto before = readJson(song / "project.json");
    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        // rfind with position 0 is a prefix test, so a temp name that begins with project.json is
        // refused as well. Renames are not touched, which leaves the way back open for the folder.
        if (operation == "writeFile" && path.filename().string().rfind("project.json", 0) == 0)
            throw FileSystemError("Could not write: No space left on device", path, ENOSPC);
    };
    try
    {
        awaitTask(ProjectManager::renameProject(song, "Ballad"));
        ADD_FAILURE() << "the rename succeeded";
    }
    catch (const FileSystemError& error)
    {
        // The caller sees the error of the write, not something from the move back.
        EXPECT_EQ(error.errorNumber(), ENOSPC);
    }
    fileSystem.before = nullptr;
    EXPECT_EQ(readJson(song / "project.json"), before);
    EXPECT_FALSE(fs::exists(root / "Ballad"));

    // Once the disk takes it, the same rename works.
    EXPECT_EQ(awaitTask(ProjectManager::renameProject(song, "Ballad")), root / "Ballad");
    EXPECT_EQ(readJson(root / "Ballad" / "project.json")["name"], "Ballad");
    EXPECT_FALSE(fs::exists(song));
}

// The document cannot take the new name and the folder cannot go back: the
// rename still fails with the document's error, and tells where the project
// now is; the Recent list follows it there, and whatever took the old place
// is left alone.
TEST_F(ProjectRenameTest, AFolderThatCannotMoveBackIsReportedWhereItStays)
{
    struct Case
    {
        const char* what;
        bool oldPlaceTaken;
    };
    for (const auto& c : { Case { "the move back fails", false }, Case { "a folder takes the old place first", true } })
    {
        SCOPED_TRACE(c.what);
        const auto moved = root / "Ballad";
        // Read again in each round, because the document does not start the same: after the first
        // round it already carries the name Ballad when its folder is put back as Song.
        const auto before = readJson(song / "project.json");
        ProjectRecentHistory history(root);
        // Gives the Recent list an entry for the old folder, so that there is something to follow
        // the move.
        awaitTask(history.recordOpened({ "local", "p1", song, 1000 }));
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            // Matches only writes inside the new folder, so the document fails after the move
            // while files elsewhere, such as the Recent list, can still be written.
            if (operation == "writeFile" && path.parent_path() == moved)
                throw FileSystemError("Could not write: No space left on device", path, ENOSPC);
            // The first move has song as its source and passes. A rename whose source is the new
            // folder can only be the attempt to go back.
            if (operation != "rename" || path != moved)
                return;
            if (! c.oldPlaceTaken)
                throw FileSystemError("Could not rename: Input/output error", path, EIO);
            // Does not throw: the real move runs next and finds its target taken. It must fail on
            // that rather than replace the empty folder.
            fs::create_directory(song);
        };
        try
        {
            awaitTask(ProjectManager::renameProject(song, "Ballad"));
            ADD_FAILURE() << "the rename succeeded";
        }
        catch (const ProjectRenameLeftFolderMoved& error)
        {
            EXPECT_EQ(error.folder, moved);
            try
            {
                // The cause is kept as an exception pointer, so it has to be thrown again before
                // its type and error number can be looked at.
                std::rethrow_exception(error.cause);
            }
            catch (const FileSystemError& cause)
            {
                EXPECT_EQ(cause.errorNumber(), ENOSPC);
                EXPECT_STREQ(error.what(), cause.what()) << "it reads as the document's failure";
            }
        }
        fileSystem.before = nullptr;
        EXPECT_EQ(readJson(moved / "project.json"), before) << "the project is whole where it stays";
        // After a failed move back the old place is empty; in the other round it holds the folder
        // that the hook made.
        EXPECT_EQ(fs::exists(song), c.oldPlaceTaken);
        if (c.oldPlaceTaken)
            EXPECT_TRUE(fs::is_empty(song)) << "the folder at the old place is left to its owner";
        const auto rows = awaitTask(history.list(std::nullopt));
        ASSERT_EQ(rows.size(), 1u);
        // The entry names the folder where the project really is, although the rename was reported
        // as failed.
        EXPECT_EQ(rows[0].directory, moved);

        // The same rename again, from where the folder stays, gives the document its name.
        EXPECT_EQ(awaitTask(ProjectManager::renameProject(moved, "Ballad")), moved);
        EXPECT_EQ(readJson(moved / "project.json")["name"], "Ballad");
        EXPECT_EQ(awaitTask(history.list(std::nullopt)).at(0).directory, moved);

        // Restores the start for the next round. The folder that took the old place goes first,
        // then the project moves back, and the Recent list is told, since a move made directly on
        // the disk does not reach it.
        fs::remove_all(song);
        fs::rename(moved, song);
        awaitTask(history.recordRenamed(moved, song));
    }
}

// The Recent list follows a renamed project to its new folder, keeping its
// place and its time; a history that cannot be read does not fail the rename.
TEST_F(ProjectRenameTest, TheRecentEntryFollowsTheRenamedFolder)
{
    ProjectRecentHistory history(root);
    const auto other = makeProject(root / "Other", { { "name", "Other" } });
    awaitTask(history.recordOpened({ "local", "p1", song, 1000 }));
    awaitTask(history.recordOpened({ "local", "p2", other, 2000 }));

    const auto renamed = awaitTask(ProjectManager::renameProject(song, "Ballad"));
    const auto rows = awaitTask(history.list(std::nullopt));
    // Newest first: 2000 for the other project, then 1000 for the renamed one.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].directory, other);
    EXPECT_EQ(rows[1].localProjectId, "p1");
    EXPECT_EQ(rows[1].directory, renamed) << "the entry still names the old folder";
    // Renaming does not count as opening, so the time stays at 1000 and the entry does not rise
    // above the other.
    EXPECT_EQ(rows[1].openedAtMs, 1000);

    // Leaves the history as broken JSON. The rename has to succeed all the same, because the
    // Recent list is less important than the project.
    writeText(history.file(), "{");
    EXPECT_EQ(awaitTask(ProjectManager::renameProject(renamed, "Ballad 2")), root / "Ballad 2");
}

TEST_F(ProjectRenameTest, ManagedRenameChecksIdAndRevision)
{
    const auto managed = makeProject(SharedCloudCachePaths::accountRoot(root, "a") / "P",
                                     { { "name", "Old" }, { "projectId", "p1" }, { "cloudDocumentRevision", 3 } });
    // The id and the revision 3 both match the document. Only the name inside it changes, trimmed
    // to New; the folder keeps its name P, as the next check reads from the same path.
    awaitTask(ProjectManager::renameManagedProject(managed, " New ", "p1", {}, 3));
    EXPECT_EQ(readJson(managed / "project.json")["name"], "New");
    // The document is at revision 3, so a caller that expects 4 has an outdated or wrong picture
    // of it and is refused.
    EXPECT_THROW(awaitTask(ProjectManager::renameManagedProject(managed, "N", "p1", {}, 4)), ProjectFormatError);
    // Song lies outside the shared cache and carries no project id, so this way of renaming is not
    // open to it.
    EXPECT_THROW(awaitTask(ProjectManager::renameManagedProject(song, "N", "p1", {}, 3)), ProjectFormatError);
    // Id and revision are right here, so it is the length of 513 characters that is refused.
    EXPECT_THROW(awaitTask(ProjectManager::renameManagedProject(managed, std::string(513, 'x'), "p1", {}, 3)), ProjectFormatError);
}

TEST_F(ProjectRenameTest, DuplicateCopiesContentWithoutBindingOrComments)
{
    // Carries the fields that tie a project to an account, a cloud project, a family or a bundled
    // demo, and a track with an empty clip id that the copy has to fill.
    makeProject(song, { { "name", "Song" }, { "projectId", "src" }, { "libraryAccountId", "bob" },
                        { "cloudProjectId", "c" }, { "familyId", "f" }, { "bundledDemoAssetPath", "demo" },
                        { "tracks", Json::array({ Json { { "clipId", "" } } }) } });
    writeText(song / "audio" / "a.wav", "audio");
    writeText(song / "comments.json", "{}");
    writeText(song / "comments.json.bak", "{}");
    writeText(song / ".tramelo_versions" / "manifest.json", "{}");
    writeText(song / ".tramelo_undo" / "history.json", "{}");

    const auto copy = awaitTask(ProjectManager::duplicateProject(song));
    EXPECT_EQ(copy, root / "Song Copy");
    EXPECT_EQ(readText(copy / "audio" / "a.wav"), "audio");
    // The undo history is copied for an ordinary project, while comments and stored versions stay
    // with the source.
    EXPECT_TRUE(fs::exists(copy / ".tramelo_undo" / "history.json"));
    for (const auto* skipped : { "comments.json", "comments.json.bak", ".tramelo_versions" })
        EXPECT_FALSE(fs::exists(copy / skipped)) << skipped;
    const auto document = readJson(copy / "project.json");
    EXPECT_EQ(document["name"], "Song Copy");
    // The copy needs an id of its own, or two folders would claim to be the same project.
    EXPECT_NE(document["projectId"], "src");
    for (const auto* key : { "libraryAccountId", "cloudProjectId", "familyId", "bundledDemoAssetPath" })
        EXPECT_FALSE(document.contains(key)) << key;
    // The empty clip id of the source was replaced by a generated one.
    EXPECT_FALSE(document["tracks"][0]["clipId"].get<std::string>().empty());

    // Song Copy exists from the first call, so the second one takes the next number.
    EXPECT_EQ(awaitTask(ProjectManager::duplicateProject(song)), root / "Song Copy #1");
    makeProject(root / "Blank", { { "name", "" } });
    // The name is built from the document and not from the folder Blank; an empty one falls back
    // to a fixed title.
    EXPECT_EQ(awaitTask(ProjectManager::duplicateProject(root / "Blank")), root / "Untitled Project Copy");
}

// A copy whose document goes missing opens from its recovery copies: they
// must be the copy's, not its source's, or the copy would come back as the
// source, its id and its cloud project with it.
TEST_F(ProjectRenameTest, ADuplicateRecoversAsItselfNotAsItsSource)
{
    makeProject(song, { { "name", "Song" }, { "projectId", "src" }, { "libraryAccountId", "bob" },
                        { "cloudProjectId", "c" }, { "familyId", "f" }, { "bundledDemoAssetPath", "demo" },
                        { "tracks", Json::array({ Json { { "clipId", "a" }, { "fileName", "a.wav" } } }) } });
    writeText(song / "audio" / "a.wav", "audio");
    const auto source = ProjectManager::readProjectJsonNow(song);
    // Leaves one recovery copy of each kind beside the source, both carrying its id and its
    // bindings.
    for (const auto mode : { AudioProjectSaveMode::autosave, AudioProjectSaveMode::checkpoint })
        awaitTask(JsonAudioProjectPersistence().saveProjectState(mode, song, source));

    const auto copy = awaitTask(ProjectManager::duplicateProject(song));
    const auto written = readJson(copy / "project.json");
    // Without the document the reader has to fall back on a recovery copy, which is what this test
    // is about. The document was read just before, to compare with.
    fs::remove(copy / "project.json");
    const auto recovered = JsonAudioProjectPersistence::readProjectState(copy);
    // The message shows that the state came from a recovery copy; without it the checks below
    // could pass for the wrong reason.
    ASSERT_TRUE(recovered.recoveryMessage.has_value());
    for (const auto* key : { "projectId", "name", "createdAt" })
        EXPECT_EQ(recovered.state.value(key, Json()), written.value(key, Json())) << key;
    for (const auto* key : { "libraryAccountId", "cloudProjectId", "familyId", "bundledDemoAssetPath" })
        EXPECT_FALSE(recovered.state.contains(key)) << key;
    EXPECT_EQ(recovered.state["tracks"][0]["fileName"], "a.wav") << "the content is the source's as it was";

    // The source's own recovery copies stay as they were.
    fs::remove(song / "project.json");
    // The source still recovers under its own id, so the copies were rewritten in the duplicate
    // only.
    EXPECT_EQ(JsonAudioProjectPersistence::readProjectState(song).state.value("projectId", ""), "src");
}

// A copy whose document goes missing recovers from the copy its source
// would have taken: the newest of either kind, not whichever the duplicate
// happened to copy last.
TEST_F(ProjectRenameTest, ADuplicateRecoversFromTheNewestRecoveryCopyOfEitherKind)
{
    const auto recovery = JsonAudioProjectPersistence::recoveryDirectoryFor(song);
    // The number in the checkpoint's name is the higher one in both rounds. When the autosave is
    // newest, name and file time therefore disagree, and the file time has to win.
    const auto autosave = recovery / "autosave" / "1700000000000_autosave.json";
    const auto checkpoint = recovery / "checkpoint" / "1700000000001_checkpoint.json";
    const auto now = fs::file_time_type::clock::now();
    for (const std::string newest : { "checkpoint", "autosave" })
    {
        SCOPED_TRACE(newest);
        // Clears the copies of the round before, so that only the two files written here can be
        // chosen.
        fs::remove_all(recovery);
        writeText(autosave, Json { { "name", "Song" }, { "marker", "autosave" } }.dump());
        writeText(checkpoint, Json { { "name", "Song" }, { "marker", "checkpoint" } }.dump());
        // The older kind is set to 100 seconds ago and the newer one to 50, so the order does not
        // depend on how fast the two files were written.
        fs::last_write_time(newest == "checkpoint" ? autosave : checkpoint, now - std::chrono::seconds(100));
        fs::last_write_time(newest == "checkpoint" ? checkpoint : autosave, now - std::chrono::seconds(50));

        const auto copy = awaitTask(ProjectManager::duplicateProject(song));
        fs::remove(copy / "project.json");
        // The marker tells which of the two files was read.
        EXPECT_EQ(JsonAudioProjectPersistence::readProjectState(copy).state.value("marker", ""), newest);
        fs::remove_all(copy);

        // The document is set aside to see the source itself recover, and then written back, since
        // the next round duplicates the same project again.
        const auto document = readText(song / "project.json");
        fs::remove(song / "project.json");
        EXPECT_EQ(JsonAudioProjectPersistence::readProjectState(song).state.value("marker", ""), newest) << "as the source recovers";
        writeText(song / "project.json", document);
    }
}

TEST_F(ProjectRenameTest, DuplicateOfAGroupMemberLeavesHistoryBehindAndAFailureLeavesNoCopy)
{
    // The group id is what changes the outcome here: undo history, which an ordinary duplicate
    // keeps, is left behind both as a folder and as a field in the document.
    makeProject(song, { { "name", "Song" }, { "cloudGroupId", "g" }, { "undoHistory", Json::object() } });
    writeText(song / ".tramelo_undo" / "history.json", "{}");
    writeText(song / ".tramelo_recovery" / "autosave" / "1_autosave.json", "{}");
    writeText(song / "compatibility" / "project.json", "[]");
    const auto copy = awaitTask(ProjectManager::duplicateProject(song));
    EXPECT_FALSE(fs::exists(copy / ".tramelo_undo"));
    EXPECT_FALSE(fs::exists(copy / ".tramelo_recovery"));
    EXPECT_FALSE(fs::exists(copy / "compatibility"));
    EXPECT_FALSE(readJson(copy / "project.json").contains("undoHistory"));

    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "copyFile")
            throw FileSystemError("injected", path, 5);
    };
    // Gives the duplicate a file to copy, so that the refused copyFile is surely reached.
    writeText(song / "audio" / "a.wav", "x");
    EXPECT_THROW(awaitTask(ProjectManager::duplicateProject(song)), FileSystemError);
    fileSystem.before = nullptr;
    // Song Copy is taken by the successful copy above, so a failed second attempt would have left
    // its remains under this name.
    EXPECT_FALSE(fs::exists(root / "Song Copy #1"));
}

// A copy that fails half way and whose removal fails too still leaves the
// library: the user was told the duplicate failed, so no "Copy" may appear.
// A duplicate that fails half way takes its copy out of the library, also
// when the usual way out fails: the removal after the copy has left, or the
// move out itself, in which case the copy goes in place.
TEST_F(ProjectRenameTest, AFailedDuplicateWhoseRemovalFailsLeavesNoHalfCopyListed)
{
    writeText(song / "audio" / "a.wav", "a");
    writeText(song / "audio" / "b.wav", "b");
    // Each row names the step of the clean-up that fails in addition to the failed copy.
    const struct
    {
        const char* what;
        std::function<bool(const std::string&, const fs::path&)> refused;
    } cases[] = {
        { "the removal fails", [](const std::string& operation, const fs::path&) { return operation == "removeRecursive"; } },
        { "the copy cannot leave the library",
          [](const std::string& operation, const fs::path& path) { return operation == "rename" && path.filename() == "Song Copy"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fileSystem.before = [&c](const std::string& operation, const fs::path& path) {
            // The hook is given the source of the copy. Failing on the second of two audio files
            // leaves a folder that is already partly filled.
            if (operation == "copyFile" && path.filename() == "b.wav")
                throw FileSystemError("injected", path, EIO);
            if (c.refused(operation, path))
                throw FileSystemError("injected", path, ENOSPC);
        };
        // The duplicate reports a failure in both rows, whatever becomes of the clean-up.
        EXPECT_THROW(awaitTask(ProjectManager::duplicateProject(song)), FileSystemError);
        fileSystem.before = nullptr;
        EXPECT_FALSE(fs::exists(root / "Song Copy"));
        const auto listed = awaitTask(ProjectManager::listProjects());
        // The source must be the only project listed. A half copy would show up as a second entry,
        // even if its folder had another name than the one checked above.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].directory, song);
    }
}

TEST_F(ProjectRenameTest, DeleteWaitsForTheBackgroundSave)
{
    async::Completer<> save;
    // Registers a save that is still running. The delete has to wait for it, or the save could
    // write into a folder that is being removed.
    ProjectFileOperations::retainBackgroundSave(song, save.task());
    const auto deleting = ProjectManager::deleteProject(song);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(deleting.isDone());
    // Taken while the save is still open and checked after the delete, when the folder itself can
    // no longer show it.
    const bool existedWhenSaveEnded = fs::exists(song / "project.json");
    save.complete();
    awaitTask(deleting);
    EXPECT_TRUE(existedWhenSaveEnded);
    EXPECT_FALSE(fs::exists(song));
    awaitTask(ProjectManager::deleteProject(song)); // already gone: not an error
}

TEST_F(ProjectRenameTest, DeleteWaitsForTheProjectsSection)
{
    async::Completer<> release;
    // Keeps the folder's exclusive section occupied from outside, so the delete has to queue like
    // any other work on the project.
    const auto holding = holdFolder(song, release);
    const auto deleting = ProjectManager::deleteProject(song);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(deleting.isDone());
    EXPECT_TRUE(fs::exists(song / "project.json"));
    release.complete();
    awaitTask(deleting);
    EXPECT_FALSE(fs::exists(song));
}

// A delete either leaves the project as it was or takes it out of the library
// whole: never a listed project whose audio is half gone.
TEST_F(ProjectRenameTest, ADeleteThatFailsLeavesTheProjectWholeOrGoneNeverHalf)
{
    for (const auto& c : folderRemovalFailures())
    {
        SCOPED_TRACE(c.what);
        // Written in each round, so that a removal which stops half way has audio to lose.
        writeText(song / "audio" / "a.wav", "take");
        fileSystem.before = c.failure;
        bool reported = false;
        try
        {
            awaitTask(ProjectManager::deleteProject(song));
        }
        catch (const FileSystemError&)
        {
            reported = true;
        }
        fileSystem.before = nullptr;
        // Of the four failures only the refused move out of the library is reported, and it keeps
        // the project whole. In the others the delete counts as done: the project is out of the
        // library, even if some of its files remain in the bin.
        EXPECT_EQ(reported, c.failureReported);
        EXPECT_EQ(awaitTask(ProjectManager::listProjects()).size(), c.projectStays ? 1u : 0u);
        EXPECT_EQ(fs::exists(song / "project.json"), c.projectStays);
        EXPECT_EQ(fs::exists(song / "audio" / "a.wav"), c.projectStays) << "the audio goes only with the project";
        // The project is made anew only where it went; where it stayed, the same folder serves the
        // next round.
        if (! c.projectStays)
            song = makeProject(root / "Song", { { "name", "Song" } });
    }

    // What a failed removal left behind goes with the next delete.
    awaitTask(ProjectManager::deleteProject(song));
    EXPECT_FALSE(fs::exists(song));
    // The bin is empty again, so this delete removed its own folder and also what the
    // half-finished removal had left there.
    EXPECT_TRUE(fs::is_empty(root / ".project-library" / "deleting"));
}

TEST(ProjectCloudFreshnessTest, Table)
{
    ProjectMeta entry;
    entry.name = "Song";
    entry.cloudChangeFingerprint = "F1";
    entry.currentChangeFingerprint = "F1";
    entry.cloudDocumentRevision = 4;
    using F = ProjectCloudFreshness;
    // The second argument is the revision of the cloud, compared with the 4 that the entry was
    // last in step with. Equal fingerprints mean that nothing changed locally.
    EXPECT_EQ(resolveProjectCloudFreshness(true, 4, entry), F::synced);
    EXPECT_EQ(resolveProjectCloudFreshness(true, 5, entry), F::cloudAhead);
    // With false as the first argument the revision is not relied on, although it matches.
    EXPECT_EQ(resolveProjectCloudFreshness(false, 4, entry), F::linkedUnknown);
    auto changed = entry;
    changed.currentChangeFingerprint = "F2";
    // Revision 5 against 4 and F2 against F1: both sides moved on, which is more than either
    // change alone.
    EXPECT_EQ(resolveProjectCloudFreshness(true, 5, changed), F::diverged);
    EXPECT_EQ(resolveProjectCloudFreshness(true, 4, changed), F::localChanges);
    auto renamed = entry;
    // The fingerprints still agree, but the published name Old differs from Song. A rename alone
    // therefore counts as a local change.
    renamed.cloudPublishedName = "Old";
    EXPECT_EQ(resolveProjectCloudFreshness(true, 4, renamed), F::localChanges);
    auto unknown = entry;
    // Without a stored fingerprint a local change cannot be ruled out, so equal revisions give no
    // firm answer. A higher cloud revision is still reported as ahead.
    unknown.cloudChangeFingerprint.reset();
    EXPECT_EQ(resolveProjectCloudFreshness(true, 4, unknown), F::linkedUnknown);
    EXPECT_EQ(resolveProjectCloudFreshness(true, 6, unknown), F::cloudAhead);
}

TEST(SharedCloudCachePathsTest, ManagedFoldersAreRecognisedFromThePath)
{
    // Nothing is created at this path: the answers come from the text of the path alone.
    const fs::path root = "/library";
    const auto folder = SharedCloudCachePaths::accountRoot(root, "alice") / "Project";
    EXPECT_TRUE(SharedCloudCachePaths::isManaged(folder));
    // A trailing dot does not change which folder is meant, so the path is normalised before its
    // parts are compared.
    EXPECT_TRUE(SharedCloudCachePaths::isManaged(folder / "."));
    EXPECT_TRUE(SharedCloudCachePaths::belongsToAccount(folder, "alice"));
    EXPECT_FALSE(SharedCloudCachePaths::belongsToAccount(folder, "bob"));
    // An empty account id owns nothing; it must not match every folder.
    EXPECT_FALSE(SharedCloudCachePaths::belongsToAccount(folder, ""));
    EXPECT_FALSE(SharedCloudCachePaths::isManaged(root / ".shared_cloud_cache_v1" / "NOTAHASH" / "Project"));
    EXPECT_FALSE(SharedCloudCachePaths::isManaged("/"));

    // Only a folder directly inside a lower-case 64-digit account folder counts:
    // the library hides other accounts' copies by this rule.
    const auto hash = sha256Hex("alice");
    auto upper = hash;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const auto container = SharedCloudCachePaths::container(root);
    // The refused rows differ from a valid folder in one point each: upper-case digits, 63 digits,
    // 65 digits, the account folder itself, the container, and a folder one level too deep. The
    // two accepted rows show that a detour through a parent folder and a relative path do no harm.
    const struct
    {
        fs::path folder;
        bool managed;
    } cases[] = {
        { container / upper / "Project", false },
        { container / hash.substr(1) / "Project", false },
        { container / (hash + "0") / "Project", false },
        { container / hash, false },
        { container, false },
        { folder / "audio", false },
        { root / "elsewhere" / ".." / ".shared_cloud_cache_v1" / hash / "Project", true },
        { fs::path(".shared_cloud_cache_v1") / hash / "Project", true },
    };
    for (const auto& [path, managed] : cases)
        EXPECT_EQ(SharedCloudCachePaths::isManaged(path), managed) << path;
}

// Copies of one project (a folder duplicated outside the program) share their
// time; the order among them must not follow the folder's entry order.
TEST_F(ProjectListingTest, ProjectsOpenedAtTheSameTimeKeepOneOrderAcrossRefreshes)
{
    const auto root = ProjectManager::rootDir();
    std::vector<fs::path> tied;
    for (int i = 0; i < 40; ++i)
    {
        // 17 and 40 share no factor, so the numbers 0 to 39 each occur once but out of order: 0,
        // 17, 34, 11 and so on. The folders are thus not created in the order that is expected
        // back.
        const auto folder = root / ("Take " + std::to_string((i * 17) % 40));
        makeProject(folder, { { "name", "Take" }, { "lastOpenedAt", 500 } });
        tied.push_back(folder);
    }
    makeProject(root / "Newer", { { "name", "Newer" }, { "lastOpenedAt", 900 } });
    // Ties are expected in path order, which compares text: Take 10 comes before Take 2.
    std::sort(tied.begin(), tied.end());
    const auto tiedFolders = [](const std::vector<ProjectMeta>& projects) {
        std::vector<fs::path> folders;
        for (const auto& project : projects)
            if (project.name == "Take")
                folders.push_back(project.directory);
        return folders;
    };

    const auto first = awaitTask(ProjectManager::listProjects());
    ASSERT_EQ(first.front().name, "Newer");
    EXPECT_EQ(tiedFolders(first), tied);
    // One more folder can change the order in which the directory returns its entries. The forty
    // tied projects must keep theirs.
    makeProject(root / "Older", { { "name", "Older" }, { "lastOpenedAt", 100 } });
    EXPECT_EQ(tiedFolders(awaitTask(ProjectManager::listProjects())), tied);
}

TEST_F(ProjectListingTest, CacheListingKeepsFoldersOfAccountFoldersAndFollowsNoLinks)
{
    const auto root = ProjectManager::rootDir();
    const auto container = SharedCloudCachePaths::container(root);
    const auto account = SharedCloudCachePaths::accountRoot(root, "alice");
    makeProject(account / "Copy", { { "name", "Copy" } });
    // Has no document but still counts: this call looks for folders, not for readable projects.
    fs::create_directories(account / "drafts");
    writeText(account / "note.txt", "not a folder");
    makeProject(root / "Outside", { { "name", "Outside" } });
    // One link stands in for a project folder and the next for a whole account folder with a
    // well-formed name. Following them would bring in a project from outside the cache and the
    // same copy under a second account.
    fs::create_directory_symlink(root / "Outside", account / "Linked");
    fs::create_directory_symlink(account, container / sha256Hex("mallory"));
    // Holds a proper document, but the folder above it is not named like an account, so it is
    // passed over.
    makeProject(container / "not-an-account" / "Stray", { { "name", "Stray" } });
    // The name fits an account folder but it is a plain file, so the search must not try to list
    // it.
    writeText(container / sha256Hex("bob"), "a file named like an account");

    auto folders = SharedCloudCachePaths::projectDirectories(root);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<fs::path> { account / "Copy", account / "drafts" }));
}

} // namespace tramelo

namespace tramelo
{

// Starts from an empty library, without the Song project that the other rename tests are given.
class ProjectRenameEdgeTest : public testing::ProjectLibraryTest
{
};

TEST_F(ProjectRenameEdgeTest, AFileWithTheWantedNameIsSkippedAndALoneTempDocumentIsListed)
{
    const auto root = ProjectManager::rootDir();
    const auto song = makeProject(root / "Song", { { "name", "Song" } });
    writeText(root / "Ballad", "a file, not a folder");
    // A plain file occupies the name just as a folder would. No callback is passed, so the next
    // free name is taken without a question.
    EXPECT_EQ(awaitTask(ProjectManager::renameProject(song, "Ballad")), root / "Ballad #1");

    // Only the temp file of a save exists here, complete and readable, and that is enough for the
    // project to be listed.
    writeText(root / "Rescued" / "project.json.tmp", "{\"name\":\"Rescued\"}");
    const auto projects = awaitTask(ProjectManager::listProjects());
    // The two are the renamed project and the rescued one; the plain file Ballad is not counted.
    // Neither document has a time, so the next check accepts them in either order.
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_TRUE(projects[0].name == "Rescued" || projects[1].name == "Rescued");
}

} // namespace tramelo
