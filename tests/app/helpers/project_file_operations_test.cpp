/*
 * Exercises the per-folder queue behind ProjectFileOperations and the project.json reads and
 * rewrites of ProjectManager. Tests start their tasks first and then turn the event loop with
 * settle, runUntil or awaitTask, because much of what they check is what has not happened yet. An
 * open completer plays the slow work that keeps a folder or a save busy until the test completes
 * it. Storage errors enter through the fileSystem.before hook. After a failed rewrite the tests
 * read the disk again, since the earlier document must still be there in full.
 */
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/async.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

namespace
{
// The number is recorded before the wait, so finding it in order shows that the section has
// started, not that it has finished. The vector is passed by pointer and must outlive the task,
// while number and release are copied into the coroutine and survive the suspension.
async::Task<int> recordThenWait(std::vector<int>* order, int number, async::Task<> release)
{
    order->push_back(number);
    co_await release;
    co_return number;
}

// Fails only after a turn of the loop, so the exception arrives through the task's outcome and not
// out of the call that made the task.
async::Task<int> recordThenFailLater(std::vector<int>* order, int number)
{
    order->push_back(number);
    auto turn = async::yieldToLoop();
    co_await turn;
    throw std::runtime_error("failed after a wait");
}
} // namespace

class ProjectFileSectionTest : public testing::FakeTimeTest
{
};

TEST_F(ProjectFileSectionTest, QueuedSectionsRunInOrderAndAFailureDoesNotBlockTheNext)
{
    const fs::path folder = "/tmp/tramelo-exclusive-order";
    async::Completer<> releaseFirst;
    std::vector<int> order;

    // This section keeps the folder until releaseFirst completes, which leaves the next three
    // queued behind it.
    auto first = ProjectFileOperations::exclusive(folder, [&order, release = releaseFirst.task()] {
        return recordThenWait(&order, 1, release);
    });
    auto second = ProjectFileOperations::exclusive(folder, [&order] { return recordThenFailLater(&order, 2); });
    // The body has no co_await or co_return, so it is an ordinary function and the exception
    // leaves the call before any task exists. The queue has to turn that into a failed outcome as
    // well, or the fourth section would never get its turn.
    auto third = ProjectFileOperations::exclusive(folder, [&order]() -> async::Task<int> {
        order.push_back(3);
        throw std::runtime_error("failed at once");
    });
    // The trailing "." names the same folder, so it joins the same queue.
    auto fourth = ProjectFileOperations::exclusive(folder / ".", [&order] {
        order.push_back(4);
        return async::Task<int>::completed(4);
    });
    // The count takes in the section at the head as well as those behind it: one plus three gives
    // 4, and only if the path ending in "." was counted under the same folder.
    EXPECT_EQ(ProjectFileOperations::pendingCount(folder), 4);

    // The loop goes on while the first section holds the folder, and another folder is never held up.
    auto other = ProjectFileOperations::exclusive("/tmp/tramelo-exclusive-other", [] { return async::Task<int>::completed(7); });
    ASSERT_TRUE(runUntil([&] { return other.isDone(); }));
    EXPECT_EQ(other.outcome().value(), 7);
    // Only 1 is there although the loop has been turning: the later sections have not been called
    // at all, rather than started and left unfinished.
    EXPECT_EQ(order, (std::vector<int> { 1 }));
    EXPECT_FALSE(first.isDone());

    releaseFirst.complete();
    // The fourth section is last in the queue, so once it is done the outcomes of the three before
    // it can be read too.
    ASSERT_TRUE(runUntil([&] { return fourth.isDone(); }));
    EXPECT_EQ(first.outcome().value(), 1);
    EXPECT_THROW(second.outcome().value(), std::runtime_error);
    EXPECT_THROW(third.outcome().value(), std::runtime_error);
    EXPECT_EQ(fourth.outcome().value(), 4);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
    // Failed sections must give up their place like successful ones, otherwise the count would
    // stay at 2 here.
    EXPECT_EQ(ProjectFileOperations::pendingCount(folder), 0);
}

// A default-constructed task has no work that could ever finish. The queue has to report it as a
// logic_error, because waiting for it would block the next section on the folder for good.
TEST_F(ProjectFileSectionTest, AnActionWithoutATaskFailsAndFreesTheFolder)
{
    const fs::path folder = "/tmp/tramelo-exclusive-empty";
    auto empty = ProjectFileOperations::exclusive(folder, [] { return async::Task<int>(); });
    auto next = ProjectFileOperations::exclusive(folder, [] { return async::Task<int>::completed(2); });
    ASSERT_TRUE(runUntil([&] { return next.isDone(); }));
    EXPECT_THROW(empty.outcome().value(), std::logic_error);
    EXPECT_EQ(next.outcome().value(), 2);
}

TEST_F(ProjectFileSectionTest, BackgroundSavesAreAwaitedIncludingANewerOne)
{
    const fs::path folder = "/tmp/tramelo-background";
    auto idle = ProjectFileOperations::waitForBackgroundSave(folder); // nothing registered: done at once
    ASSERT_TRUE(settle());
    EXPECT_TRUE(idle.isDone());

    async::Completer<> firstSave;
    async::Completer<> secondSave;
    ProjectFileOperations::retainBackgroundSave(folder, firstSave.task());
    auto waiting = ProjectFileOperations::waitForBackgroundSave(folder);
    // The second save is registered while the wait for the first is already under way. When the
    // first ends, the waiter must look again for a newer save instead of finishing, which is why
    // it is still not done after firstSave completes.
    ProjectFileOperations::retainBackgroundSave(folder, secondSave.task());
    firstSave.complete();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(waiting.isDone());
    // A save that fails is over all the same.
    secondSave.fail(std::make_exception_ptr(std::runtime_error("save failed")));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(waiting.isDone());
    // The waiter succeeds even though the save failed: it learns that the folder is quiet, not how
    // the save went.
    EXPECT_TRUE(waiting.outcome().succeeded());
}

class ProjectJsonAccessTest : public ProjectLibraryTest
{
protected:
    // Only builds the path. A test that writes nothing first meets a missing document, as the
    // first read below does.
    fs::path project() { return home / "Song"; }
};

// The kind of error tells the causes apart: a missing file gives a runtime_error, valid JSON that
// is not an object a ProjectTypeError, and text that cannot be accepted as JSON a
// ProjectFormatError.
TEST_F(ProjectJsonAccessTest, ReadingRequiresAnObjectAndAFile)
{
    EXPECT_THROW(ProjectManager::readProjectJsonNow(project()), std::runtime_error);
    writeText(project() / "project.json", "[1,2]");
    EXPECT_THROW(ProjectManager::readProjectJsonNow(project()), ProjectTypeError);
    writeText(project() / "project.json", "{\"name\":");
    EXPECT_THROW(ProjectManager::readProjectJsonNow(project()), ProjectFormatError);
    // Well formed, but 100,000 arrays deep. A plain array such as [1,2] gives a ProjectTypeError,
    // so the format error here shows that the depth is refused before the top-level type is looked
    // at. Unlimited nesting could exhaust the stack of recursive code.
    writeText(project() / "project.json", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_THROW(ProjectManager::readProjectJsonNow(project()), ProjectFormatError);
    writeText(project() / "project.json", "{\"name\":\"x\"}");
    EXPECT_EQ(ProjectManager::readProjectJsonNow(project())["name"], "x");
}

TEST_F(ProjectJsonAccessTest, TheAsynchronousReadDecodesOnAWorkerAndPassesFailuresOn)
{
    writeText(project() / "project.json", "{\"name\":\"x\"}");
    EXPECT_EQ(awaitTask(ProjectManager::readProjectJson(project()))["name"], "x");
    writeText(project() / "project.json", "[1,2]");
    // The error keeps its own type on its way through the task, so the same text fails the direct
    // and the asynchronous read alike.
    EXPECT_THROW(awaitTask(ProjectManager::readProjectJson(project())), ProjectTypeError);
}

TEST_F(ProjectJsonAccessTest, ALoneTempFileIsReadAsTheDocument)
{
    // With no project.json beside it, the temp file holds the only copy of the document, so the
    // read must fall back to it instead of reporting a missing project.
    writeText(project() / "project.json.tmp", "{\"name\":\"rescued\"}");
    EXPECT_EQ(ProjectManager::readProjectJsonNow(project())["name"], "rescued");
}

TEST_F(ProjectJsonAccessTest, TheOwnerOnDiskWinsEveryRewrite)
{
    struct Case
    {
        Json onDisk;
        Json expectedOwner;
    };
    // The owner is taken from libraryAccountId, or from cloudAccountId when the first is absent or
    // null. An empty string is present but unusable and ends the search: the fourth case yields B
    // from the new document, not C. A number is no owner either, so the last case also falls back
    // to B.
    const Case cases[] = {
        { { { "libraryAccountId", "A" }, { "cloudAccountId", "C" } }, "A" },
        { { { "cloudAccountId", "C" } }, "C" },
        { { { "libraryAccountId", nullptr }, { "cloudAccountId", "C" } }, "C" },
        { { { "libraryAccountId", "" }, { "cloudAccountId", "C" } }, "B" },
        { { { "libraryAccountId", 5 } }, "B" },
    };
    for (const auto& c : cases)
    {
        makeProject(project(), c.onDisk);
        Json document { { "name", "x" }, { "libraryAccountId", "B" } };
        const auto written = awaitTask(ProjectManager::writeProjectJson(project(), document));
        EXPECT_EQ(readJson(project() / "project.json")["libraryAccountId"], c.expectedOwner) << c.onDisk.dump();
        // The returned document must agree with the disk, so where the stored owner won it shows A
        // or C and no longer the B that was passed in.
        EXPECT_EQ(written["libraryAccountId"], c.expectedOwner);
    }
}

TEST_F(ProjectJsonAccessTest, AWriteWaitsForTheFolderSectionWithoutHoldingTheLoop)
{
    makeProject(project(), { { "name", "old" } });
    async::Completer<> release;
    // The lambda holds a copy of the completer, yet completing the outer one ends the section,
    // because the copies share one state.
    auto holder = ProjectFileOperations::exclusive(project(), [release] { return release.task(); });
    auto writing = ProjectManager::writeProjectJson(project(), { { "name", "new" } });
    // The loop comes to rest while the write is still queued, so the write is suspended and does
    // not block the thread.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(writing.isDone());
    EXPECT_EQ(readJson(project() / "project.json")["name"], "old");

    release.complete();
    EXPECT_EQ(awaitTask(writing)["name"], "new");
    EXPECT_EQ(readJson(project() / "project.json")["name"], "new");
    EXPECT_TRUE(holder.isDone());
}

TEST_F(ProjectJsonAccessTest, AMalformedDocumentIsReplaced)
{
    // A read of this text would throw, but the rewrite looks at the stored document only for what
    // it must carry over. Passing the parse error on would leave a damaged project that could
    // never be saved again.
    writeText(project() / "project.json", "{ not json");
    Json document { { "name", "fresh" } };
    awaitTask(ProjectManager::writeProjectJson(project(), document));
    EXPECT_EQ(readJson(project() / "project.json")["name"], "fresh");
}

TEST_F(ProjectJsonAccessTest, ARefusedPublicationBindingWritesNothing)
{
    const Json onDisk { { "projectId", "1" }, { "cloudGroupId", "g" }, { "cloudPublicationId", "p" },
                        { "cloudDocumentRevision", 7 } };
    makeProject(project(), onDisk);
    // The project id matches, but the group is "other" where the disk says "g", and the
    // publication and revision are missing. The comparison with the whole stored document at the
    // end shows that nothing was merged in before the refusal.
    Json document { { "projectId", "1" }, { "cloudGroupId", "other" } };
    EXPECT_THROW(awaitTask(ProjectManager::writeProjectJson(project(), document)), ProjectStateError);
    EXPECT_EQ(readJson(project() / "project.json"), onDisk);
}

TEST_F(ProjectJsonAccessTest, AWriteCheckFailingAtEachStepLeavesTheOldDocument)
{
    const Json old { { "name", "old" } };
    // Each round lets a later call of the check throw. A write that called it fewer than three
    // times would succeed in the last round and fail the test, so dropping one of these checks
    // from the writer shows up here.
    for (int failingCall = 1; failingCall <= 3; ++failingCall)
    {
        makeProject(project(), old);
        int calls = 0;
        const auto check = [&] {
            if (++calls == failingCall)
                throw std::runtime_error("access lost");
        };
        Json document { { "name", "new" } };
        EXPECT_THROW(awaitTask(ProjectManager::writeProjectJson(project(), document, check)), std::runtime_error);
        EXPECT_EQ(readJson(project() / "project.json"), old) << failingCall;
        EXPECT_FALSE(hasTempSibling(project() / "project.json"));
    }
}

TEST_F(ProjectJsonAccessTest, FileSystemFailuresDuringTheRewriteLeaveTheOldDocument)
{
    const Json old { { "name", "old" } };
    // A failing writeFile stops before the new text is stored, a failing rename only afterwards.
    // In the second case the temporary file already exists and the writer has to remove it, which
    // hasTempSibling checks.
    for (const auto* failing : { "writeFile", "rename" })
    {
        makeProject(project(), old);
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            if (operation == failing)
                throw FileSystemError("injected", path, EIO);
        };
        Json document { { "name", "new" } };
        EXPECT_THROW(awaitTask(ProjectManager::writeProjectJson(project(), document)), FileSystemError);
        // The hook refers to the loop variable, so it must be gone before the round ends.
        fileSystem.before = nullptr;
        EXPECT_EQ(readJson(project() / "project.json"), old) << failing;
        EXPECT_FALSE(hasTempSibling(project() / "project.json"));
    }
}

TEST_F(ProjectJsonAccessTest, ProjectIds)
{
    // A numeric id is returned as text, but the document keeps the number as it was stored.
    Json numeric { { "projectId", 1234 } };
    EXPECT_EQ(ProjectManager::ensureProjectIdInJson(numeric), "1234");
    EXPECT_EQ(numeric["projectId"], 1234);

    // A blank legacy id counts as none: a new id is stored under projectId and the old key is
    // removed. A usable legacy id, as in the next case, is returned and its key stays.
    Json legacyBlank { { "project_id", " " } };
    const auto fresh = ProjectManager::ensureProjectIdInJson(legacyBlank);
    EXPECT_EQ(legacyBlank["projectId"], fresh);
    EXPECT_FALSE(legacyBlank.contains("project_id"));

    Json legacy { { "project_id", "old" } };
    EXPECT_EQ(ProjectManager::ensureProjectIdInJson(legacy), "old");
    EXPECT_TRUE(legacy.contains("project_id"));

    makeProject(project(), { { "projectId", "keep" } });
    // The unchanged file time shows that a project which already has an id is not rewritten.
    const auto before = fs::last_write_time(project() / "project.json");
    EXPECT_EQ(awaitTask(ProjectManager::ensureProjectId(project())), "keep");
    EXPECT_EQ(fs::last_write_time(project() / "project.json"), before);

    makeProject(project(), { { "name", "no id" } });
    const auto assigned = awaitTask(ProjectManager::ensureProjectId(project()));
    EXPECT_EQ(readJson(project() / "project.json")["projectId"], assigned);
}

TEST_F(ProjectJsonAccessTest, EnsuringTheIdNeverOverwritesASaveQueuedMeanwhile)
{
    makeProject(project(), { { "name", "old" } });
    async::Completer<> release;
    const auto holding = holdFolder(project(), release);
    const auto ensuring = ProjectManager::ensureProjectId(project());
    // The folder serves the holder, then the id, then this save. The id step must read and write
    // within its own turn: a document read earlier and written back after the save would put "old"
    // over "saved".
    const auto saving = ProjectManager::writeProjectJson(project(), { { "name", "saved" } });
    ASSERT_TRUE(settle());
    EXPECT_FALSE(ensuring.isDone()); // waits for the folder like every other writer
    release.complete();
    const auto id = awaitTask(ensuring);
    awaitTask(saving);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(readJson(project() / "project.json")["name"], "saved");
}

TEST_F(ProjectJsonAccessTest, TrackCountAndSavedRowOrder)
{
    EXPECT_EQ(ProjectManager::extractTrackCount(Json::object()), 0u);
    EXPECT_EQ(ProjectManager::extractTrackCount({ { "tracks", nullptr } }), 0u);
    EXPECT_EQ(ProjectManager::extractTrackCount({ { "tracks", Json::object() } }), 0u);
    EXPECT_EQ(ProjectManager::extractTrackCount({ { "tracks", Json::array({ 1, 2 }) } }), 2u);

    // Positions count every entry, including the row without an id at 1. Id 3 therefore maps to 2,
    // and id 7, found at 0 and 3, keeps the last position.
    const auto rows = Json::array({ Json { { "rowId", 7 } }, Json::object(), Json { { "rowId", 3 } }, Json { { "rowId", 7 } } });
    const auto order = ProjectManager::persistedRowOrderIndexById(rows);
    EXPECT_EQ(order, (std::map<int, int> { { 3, 2 }, { 7, 3 } }));
    EXPECT_THROW(ProjectManager::persistedRowOrderIndexById(Json::array({ 1 })), ProjectTypeError);
    EXPECT_THROW(ProjectManager::persistedRowOrderIndexById(Json::array({ Json { { "rowId", "x" } } })), ProjectTypeError);

    // The row order is asked first by rowId, then the stored rowIndex counts, then 0. Id 3 is in
    // the order and gives 2 despite rowIndex 4, while the unknown id 9 falls back to 4.
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowId", 3 } }), 0);
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowIndex", 4 }, { "rowId", 3 } }), 4);
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex(order, { { "rowIndex", 4 }, { "rowId", 3 } }), 2);
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex(order, { { "rowIndex", 4 }, { "rowId", 9 } }), 4);

    // Stored numbers outside int land on its bounds (never converted out of range);
    // non-finite ones are refused.
    const std::pair<Json, int> rowIndexes[] = { { 1e300, std::numeric_limits<int>::max() },
                                                { -1e300, std::numeric_limits<int>::min() },
                                                { 4294967296.0, std::numeric_limits<int>::max() },
                                                { std::int64_t { -4294967296 }, std::numeric_limits<int>::min() },
                                                { 18446744073709551615u, std::numeric_limits<int>::max() },
                                                { 2.9, 2 } };
    // 4294967296 is 2^32, which a wrapping conversion would turn into 0, and the largest unsigned
    // value would read as -1 if taken as signed. Both stop at the upper bound instead. In range,
    // the fraction is cut off, so 2.9 gives 2.
    for (const auto& [stored, expected] : rowIndexes)
        EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowIndex", stored } }), expected) << stored.dump();
    EXPECT_THROW(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowIndex", std::numeric_limits<double>::infinity() } }),
                 ProjectTypeError);
    EXPECT_THROW(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowIndex", std::numeric_limits<double>::quiet_NaN() } }),
                 ProjectTypeError);
}

TEST_F(ProjectJsonAccessTest, LibraryRevisionNotifiesListeners)
{
    std::vector<std::int64_t> seen;
    const auto id = ProjectManager::addLibraryRevisionListener([&](std::int64_t revision) { seen.push_back(revision); });
    ProjectManager::notifyProjectLibraryChanged();
    ProjectManager::notifyProjectLibraryChanged();
    // The listener refers to the local vector and must be removed before that goes away. The
    // revision still advances to 3 without it, and the exact numbers need a counter that starts at
    // 0 for this test.
    ProjectManager::removeLibraryRevisionListener(id);
    ProjectManager::notifyProjectLibraryChanged();
    EXPECT_EQ(seen, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(ProjectManager::projectLibraryRevision(), 3);
}

} // namespace tramelo

namespace tramelo
{

TEST_F(ProjectJsonAccessTest, AWriteOverALoneTempDocumentKeepsItsOwner)
{
    writeText(project() / "project.json.tmp", "{\"name\":\"rescued\",\"libraryAccountId\":\"alice\"}");
    // The new text cannot be stored, and the lone temp file is the only copy of the project. A
    // writer that removed or truncated it first would lose the project on a full disk.
    fileSystem.before = [](const std::string& operation, const std::filesystem::path& path) {
        if (operation == "writeFile")
            throw FileSystemError("disk full", path, ENOSPC);
    };
    Json document { { "name", "new" } };
    EXPECT_THROW(awaitTask(ProjectManager::writeProjectJson(project(), document)), FileSystemError);
    fileSystem.before = nullptr;
    EXPECT_EQ(ProjectManager::readProjectJsonNow(project())["name"], "rescued");

    // The same write now succeeds. The owner has to come from the temp document, since no
    // project.json existed to supply it, and the temp file goes once its content has been
    // replaced.
    awaitTask(ProjectManager::writeProjectJson(project(), document));
    EXPECT_EQ(readJson(project() / "project.json")["libraryAccountId"], "alice");
    EXPECT_FALSE(std::filesystem::exists(project() / "project.json.tmp"));
}

} // namespace tramelo
