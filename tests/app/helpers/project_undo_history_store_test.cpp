/*
 * Checks how a project's undo and redo stacks are kept in history.json: how many records a save
 * keeps, how a load treats odd or damaged input, and what is left on disk when a save or a clear
 * fails. The failure tests first save a known history, then provoke a refusal through a gate, an
 * injected file fault or a held lock, and compare the file with what was there before. Refusals
 * set up on the disk or in the file hook are lifted before the test asserts that the task ended,
 * so an early return does not leave them in force.
 */
#include "app/core/folder_write_lock.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/completer.h"
#include "app/helpers/project_undo_history_store.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/json_mutations.h"

#include <future>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

class ProjectUndoHistoryStoreTest : public ProjectLibraryTest
{
protected:
    // Id, time and command all carry the index, so a record tells which position it had:
    // records(35) runs from undo_0, the oldest, to undo_34. A shorter list equals the start of a
    // longer one.
    static std::vector<Json> records(int count)
    {
        std::vector<Json> list;
        for (int i = 0; i < count; ++i)
            list.push_back({ { "id", "undo_" + std::to_string(i) }, { "description", "Step" }, { "timestampMs", i },
                             { "before", Json::object() }, { "after", Json::object() }, { "command", { { "op", i } } } });
        return list;
    }
    fs::path history() { return home / ".tramelo_undo" / "history.json"; }
    ProjectUndoHistoryStore store;
};

TEST_F(ProjectUndoHistoryStoreTest, KeepsTheNewestThirtyOfEachStack)
{
    awaitTask(store.save(home, records(35), records(3)));
    const auto written = readJson(history());
    EXPECT_EQ(written["schemaVersion"], 1);
    ASSERT_EQ(written["undo"].size(), 30u);
    // Of 35 records the first 35 - 30 = 5 are cut, undo_0 to undo_4, so the list starts at undo_5.
    // The three redo records are below the limit and all stay.
    EXPECT_EQ(written["undo"][0]["id"], "undo_5");
    EXPECT_EQ(written["redo"].size(), 3u);

    const auto loaded = awaitTask(store.load(home));
    EXPECT_EQ(loaded.undo.size(), 30u);
    // Comparing the whole record, not just its id, shows that the fields of undo_34 survive the
    // trip through the file.
    EXPECT_EQ(loaded.undo.back(), records(35).back());
}

TEST_F(ProjectUndoHistoryStoreTest, EmptyHistoryWritesEmptyLists)
{
    awaitTask(store.save(home, {}, {}));
    const auto written = readJson(history());
    // The keys must be present as empty arrays; null would not compare equal.
    EXPECT_EQ(written["undo"], Json::array());
    EXPECT_EQ(written["redo"], Json::array());
    EXPECT_TRUE(awaitTask(store.load(home)).isEmpty());
}

TEST_F(ProjectUndoHistoryStoreTest, SavesTakeTurnsInTheProjectsSection)
{
    async::Completer<> release;
    const auto holding = holdFolder(home, release);
    const auto first = store.save(home, records(1), {});
    const auto second = store.save(home, records(2), {});
    ASSERT_TRUE(settle());
    // Both saves have been asked for, but while the section is held neither the first task nor the
    // file may show progress.
    EXPECT_FALSE(first.isDone());
    EXPECT_FALSE(fs::exists(history()));
    release.complete();
    awaitTask(first);
    awaitTask(second);
    // Two records mean that the save asked for last also wrote last. In the other order the file
    // would end with the single record of the first save.
    EXPECT_EQ(readJson(history())["undo"].size(), 2u);
}

TEST_F(ProjectUndoHistoryStoreTest, ReadingRules)
{
    EXPECT_TRUE(awaitTask(store.load(home)).isEmpty()); // no file

    // Valid JSON whose root is no object counts as an empty history, not as an error.
    writeText(history(), "[1,2]");
    EXPECT_TRUE(awaitTask(store.load(home)).isEmpty());

    // The text and the number are dropped without failing the load, so four entries become two. A
    // redo that is no list reads as an empty stack.
    writeText(history(), "{\"undo\":[\"text\",3,{\"id\":\"a\"},{\"description\":\"b\",\"timestampMs\":7}],\"redo\":5}");
    const auto loaded = awaitTask(store.load(home));
    ASSERT_EQ(loaded.undo.size(), 2u);
    EXPECT_EQ(loaded.undo[0]["id"], "a");
    // A missing before is filled in with an empty object, while a missing command stays missing,
    // so code using a loaded record has to ask whether it has one.
    EXPECT_EQ(loaded.undo[0]["before"], Json::object());
    EXPECT_FALSE(loaded.undo[0].contains("command"));
    EXPECT_EQ(loaded.undo[1]["timestampMs"], 7);
    EXPECT_TRUE(loaded.redo.empty());

    // Out-of-range times saturate instead of converting out of range.
    writeText(history(), "{\"undo\":[{\"timestampMs\":1e300},{\"timestampMs\":-1e300},{\"timestampMs\":12.9}]}");
    const auto extreme = awaitTask(store.load(home));
    ASSERT_EQ(extreme.undo.size(), 3u);
    EXPECT_EQ(extreme.undo[0]["timestampMs"], std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(extreme.undo[1]["timestampMs"], std::numeric_limits<std::int64_t>::min());
    // The fraction is cut off, not rounded.
    EXPECT_EQ(extreme.undo[2]["timestampMs"], 12);

    // A time that is no number refuses the whole load, unlike one that is merely out of range.
    // Text that does not parse is refused with a different exception type.
    writeText(history(), "{\"undo\":[{\"timestampMs\":\"soon\"}]}");
    EXPECT_THROW(awaitTask(store.load(home)), ProjectTypeError);
    writeText(history(), "{ damaged");
    EXPECT_THROW(awaitTask(store.load(home)), ProjectFormatError);
}

// A damaged or tampered history.json gives records of the promised shape or a
// format or type refusal, and reading it leaves the file as it was.
TEST_F(ProjectUndoHistoryStoreTest, DamagedHistoriesDecodeToWellFormedRecordsOrAreRefused)
{
    awaitTask(store.save(home, records(3), records(2)));
    const auto seed = readText(history());
    // The fixed seed gives the same generator sequence in each run, so a failure can be met again.
    std::mt19937 random(1228);
    int decoded = 0;
    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        const auto text = test_fixtures::mutateJson(seed, random);
        writeText(history(), text);
        try
        {
            const auto loaded = ProjectUndoHistoryStore::readHistory(home, 5);
            for (const auto* stack : { &loaded.undo, &loaded.redo })
                for (const auto& record : *stack)
                {
                    EXPECT_TRUE(record.at("id").is_string() && record.at("description").is_string()) << text;
                    EXPECT_TRUE(record.at("timestampMs").is_number_integer()) << text;
                    EXPECT_TRUE(record.at("before").is_object() && record.at("after").is_object()) << text;
                    EXPECT_TRUE(! record.contains("command") || record.at("command").is_object()) << text;
                }
            // Counts only reads that did not throw. An exception other than the two caught below
            // escapes and fails the test.
            ++decoded;
        }
        catch (const ProjectFormatError&)
        {
        }
        catch (const ProjectTypeError&)
        {
        }
        // Reached after refused reads as well as decoded ones, so neither may rewrite the file.
        ASSERT_EQ(readText(history()), text);
    }
    EXPECT_GT(decoded, 300);   // the damage must reach the records, not only the parser
}

TEST_F(ProjectUndoHistoryStoreTest, AFailingGateKeepsThePreviousHistory)
{
    awaitTask(store.save(home, records(2), {}));
    const auto before = readText(history());
    // Each round lets one more gate call pass before throwing. A save that called its gate fewer
    // than three times would not throw in the last round, and EXPECT_THROW would report it.
    for (int failingCall = 1; failingCall <= 3; ++failingCall)
    {
        int calls = 0;
        EXPECT_THROW(awaitTask(store.save(home, records(5), {}, [&] {
            if (++calls == failingCall)
                throw std::runtime_error("denied");
        })),
                     std::runtime_error);
        // The refused save carried five records against the two on disk, so a write that slipped
        // through would change the text.
        EXPECT_EQ(readText(history()), before);
    }
}

// Each way the disk refuses a history save: the save fails with the system's
// reason and the previous history stays. A project folder removed while its
// editor is open is no refusal: the history's folder is made with its parents,
// as the editor's save makes its audio folder.
TEST_F(ProjectUndoHistoryStoreTest, ASaveTheDiskRefusesFailsAndKeepsThePreviousHistory)
{
    const auto project = home / "Song";
    const auto historyOf = [&project] { return project / ".tramelo_undo" / "history.json"; };
    for (const auto& c : diskRefusals(project, ProjectUndoHistoryStore::directoryFor(project)))
    {
        if (std::string_view(c.what) == "the folder was removed")
            continue;
        SCOPED_TRACE(c.what);
        fs::remove_all(project);
        fs::create_directories(project);
        awaitTask(store.save(project, records(2), {}));
        const auto before = readText(historyOf());

        c.refuse();
        // Whatever stands at the project path under the refusal is noted here and compared before
        // allow() changes it again.
        const auto refused = fs::symlink_status(project).type();
        const auto saving = store.save(project, records(40), records(40));
        // Waits without asserting, since an ASSERT placed before allow() would return with the
        // refusal still in force.
        const bool ended = runUntil([&saving] { return saving.isDone(); });
        EXPECT_EQ(fs::symlink_status(project).type(), refused) << "nothing made in the folder's place";
        c.allow();
        ASSERT_TRUE(ended);
        ASSERT_FALSE(saving.outcome().succeeded());
        EXPECT_EQ(failureErrorNumber(saving.outcome().error()), c.errorNumber) << async::describeError(saving.outcome().error());
        EXPECT_EQ(readText(historyOf()), before);

        // Once the refusal is lifted, the same store object must be able to save again.
        awaitTask(store.save(project, records(3), {}));
        EXPECT_EQ(awaitTask(store.load(project)).undo.size(), 3u);
    }
}

// Emptying the history, as a save of a document without one does first: a
// full or failing disk still lets the old file go, and it goes, since it
// would open beside the newer document. A refusal on someone's behalf keeps
// it: the write not allowed, the folder held by another running copy, which
// may have just written it, or a folder that now holds another project.
TEST_F(ProjectUndoHistoryStoreTest, AClearTheDiskRefusesRemovesTheOldHistoryUnlessTheRefusalIsSomeonesElse)
{
    const auto folder = ProjectUndoHistoryStore::directoryFor(home);
    // Builds a hook that fails writes below the history folder and lets other operations through,
    // removal included. The folder is captured by value because the hook is stored in the table
    // and run later.
    const auto writesRefused = [folder](int errorNumber) {
        return [folder, errorNumber](const std::string& operation, const fs::path& path) {
            if (operation == "writeFile" && isWithin(folder, path))
                throw FileSystemError("injected", path, errorNumber);
        };
    };
    const struct
    {
        const char* what;
        std::function<void(const std::string&, const fs::path&)> fault;
        std::function<void()> gate;
        bool holdFolder;
        // Whether the old history must be gone afterwards; the clear reports failure in either
        // case.
        bool removed;
        // The project the folder's document names; empty: no document.
        std::string folderProjectId = {};
    } cases[] = {
        { "the disk is full", writesRefused(ENOSPC), {}, false, true },
        { "the disk quota is used up", writesRefused(EDQUOT), {}, false, true },
        { "the disk fails the write", writesRefused(EIO), {}, false, true },
        { "the write is not allowed", writesRefused(EACCES), {}, false, false },
        { "the file system is read only", writesRefused(EROFS), {}, false, false },
        { "the project is view only", {}, [] { throw ProjectAccessDenied("This project is view only."); }, false, false },
        { "another running copy holds the folder", {}, {}, true, false },
        { "the folder now holds another project", {}, {}, false, false, "p2" },
        { "the folder holds the project", writesRefused(ENOSPC), {}, false, true, "p1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        awaitTask(store.save(home, records(2), {}));
        std::promise<void> release;
        std::promise<void> held;
        std::thread holder;
        if (c.holdFolder)
        {
            // The thread plays the other running copy. Waiting for held makes sure the lock is
            // taken before the clear starts; otherwise the clear could get there first.
            holder = std::thread([&] {
                const FolderWriteLock lock(folder);
                held.set_value();
                release.get_future().wait();
            });
            held.get_future().wait();
        }
        // Takes away the document an earlier case may have left; fs::remove does not fail when
        // there is none.
        fs::remove(ProjectManager::projectJsonFile(home));
        if (! c.folderProjectId.empty())
            writeText(ProjectManager::projectJsonFile(home), Json { { "projectId", c.folderProjectId } }.dump());
        fileSystem.before = c.fault;
        const auto clearing = store.clear(home, "p1", c.gate);
        // The holder still has its lock here, so a clear that waited for the folder without end
        // would show as not ended.
        const bool ended = runUntil([&clearing] { return clearing.isDone(); });
        fileSystem.before = nullptr;
        // Must come before the ASSERT below: destroying a joinable std::thread terminates the
        // program.
        if (holder.joinable())
        {
            release.set_value();
            holder.join();
        }
        ASSERT_TRUE(ended);
        EXPECT_FALSE(clearing.outcome().succeeded()) << "a history not emptied is no success";
        // The folder names p2 while the clear was asked for p1, and that mismatch has an exception
        // type of its own.
        if (! c.folderProjectId.empty() && c.folderProjectId != "p1")
            EXPECT_THROW(clearing.outcome().rethrowIfFailed(), ProjectStateError);
        if (c.removed)
            EXPECT_FALSE(fs::exists(history()));
        else
            EXPECT_EQ(awaitTask(store.load(home)).undo.size(), 2u);
    }
}

} // namespace tramelo
