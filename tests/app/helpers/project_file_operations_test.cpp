#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

namespace
{
// Spins (without sleeping) until the condition holds; the sections under test
// block real threads, so there is no message loop to pump.
template <typename Condition>
void waitUntil(Condition condition)
{
    while (! condition())
        std::this_thread::yield();
}
} // namespace

TEST(ProjectFileOperationsTest, QueuedSectionsRunInOrderAndAFailureDoesNotBlockTheNext)
{
    const fs::path folder = "/tmp/tramelo-exclusive-order";
    std::promise<void> releaseFirst;
    std::mutex orderMutex;
    std::vector<int> order;
    const auto record = [&](int n) {
        const std::lock_guard lock(orderMutex);
        order.push_back(n);
    };

    auto first = std::async(std::launch::async, [&] {
        return ProjectFileOperations::exclusive(folder, [&] {
            record(1);
            releaseFirst.get_future().wait();
            return 1;
        });
    });
    waitUntil([&] { return ProjectFileOperations::pendingCount(folder) == 1; });
    auto second = std::async(std::launch::async, [&] {
        return ProjectFileOperations::exclusive(folder, [&]() -> int {
            record(2);
            throw std::runtime_error("second failed");
        });
    });
    waitUntil([&] { return ProjectFileOperations::pendingCount(folder) == 2; });
    // The trailing "." names the same folder, so it joins the same queue.
    auto third = std::async(std::launch::async, [&] {
        return ProjectFileOperations::exclusive(folder / ".", [&] {
            record(3);
            return 3;
        });
    });
    waitUntil([&] { return ProjectFileOperations::pendingCount(folder) == 3; });

    // Another folder is never held up by this one.
    EXPECT_EQ(ProjectFileOperations::exclusive("/tmp/tramelo-exclusive-other", [] { return 7; }), 7);

    releaseFirst.set_value();
    EXPECT_EQ(first.get(), 1);
    EXPECT_THROW(second.get(), std::runtime_error);
    EXPECT_EQ(third.get(), 3);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(ProjectFileOperations::pendingCount(folder), 0);
}

TEST(ProjectFileOperationsTest, BackgroundSavesAreAwaitedIncludingANewerOne)
{
    const fs::path folder = "/tmp/tramelo-background";
    ProjectFileOperations::waitForBackgroundSave(folder); // nothing registered: returns at once

    std::promise<void> firstSave;
    std::promise<void> secondSave;
    ProjectFileOperations::retainBackgroundSave(folder, firstSave.get_future().share());
    std::atomic<bool> done { false };
    auto waiter = std::async(std::launch::async, [&] {
        ProjectFileOperations::waitForBackgroundSave(folder);
        done = true;
    });
    ProjectFileOperations::retainBackgroundSave(folder, secondSave.get_future().share());
    firstSave.set_value();
    EXPECT_FALSE(done.load());
    secondSave.set_value();
    waiter.get();
    EXPECT_TRUE(done.load());
}

class ProjectJsonAccessTest : public ProjectLibraryTest
{
protected:
    fs::path project() { return home / "Song"; }
};

TEST_F(ProjectJsonAccessTest, ReadingRequiresAnObjectAndAFile)
{
    EXPECT_THROW(ProjectManager::readProjectJson(project()), std::runtime_error);
    writeText(project() / "project.json", "[1,2]");
    EXPECT_THROW(ProjectManager::readProjectJson(project()), ProjectTypeError);
    writeText(project() / "project.json", "{\"name\":");
    EXPECT_THROW(ProjectManager::readProjectJson(project()), ProjectFormatError);
    writeText(project() / "project.json", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_THROW(ProjectManager::readProjectJson(project()), ProjectFormatError);
    writeText(project() / "project.json", "{\"name\":\"x\"}");
    EXPECT_EQ(ProjectManager::readProjectJson(project())["name"], "x");
}

TEST_F(ProjectJsonAccessTest, ALoneTempFileIsReadAsTheDocument)
{
    writeText(project() / "project.json.tmp", "{\"name\":\"rescued\"}");
    EXPECT_EQ(ProjectManager::readProjectJson(project())["name"], "rescued");
}

TEST_F(ProjectJsonAccessTest, TheOwnerOnDiskWinsEveryRewrite)
{
    struct Case
    {
        Json onDisk;
        Json expectedOwner;
    };
    const Case cases[] = {
        { { { "libraryAccountId", "A" }, { "cloudAccountId", "C" } }, "A" },
        { { { "cloudAccountId", "C" } }, "C" },
        { { { "libraryAccountId", "" }, { "cloudAccountId", "C" } }, "B" },
        { { { "libraryAccountId", 5 } }, "B" },
    };
    for (const auto& c : cases)
    {
        makeProject(project(), c.onDisk);
        Json document { { "name", "x" }, { "libraryAccountId", "B" } };
        ProjectManager::writeProjectJson(project(), document);
        EXPECT_EQ(readJson(project() / "project.json")["libraryAccountId"], c.expectedOwner) << c.onDisk.dump();
        EXPECT_EQ(document["libraryAccountId"], c.expectedOwner);
    }
}

TEST_F(ProjectJsonAccessTest, AMalformedDocumentIsReplaced)
{
    writeText(project() / "project.json", "{ not json");
    Json document { { "name", "fresh" } };
    ProjectManager::writeProjectJson(project(), document);
    EXPECT_EQ(readJson(project() / "project.json")["name"], "fresh");
}

TEST_F(ProjectJsonAccessTest, ARefusedPublicationBindingWritesNothing)
{
    const Json onDisk { { "projectId", "1" }, { "cloudGroupId", "g" }, { "cloudPublicationId", "p" },
                        { "cloudDocumentRevision", 7 } };
    makeProject(project(), onDisk);
    Json document { { "projectId", "1" }, { "cloudGroupId", "other" } };
    EXPECT_THROW(ProjectManager::writeProjectJson(project(), document), ProjectStateError);
    EXPECT_EQ(readJson(project() / "project.json"), onDisk);
}

TEST_F(ProjectJsonAccessTest, AWriteCheckFailingAtEachStepLeavesTheOldDocument)
{
    const Json old { { "name", "old" } };
    for (int failingCall = 1; failingCall <= 3; ++failingCall)
    {
        makeProject(project(), old);
        int calls = 0;
        const auto check = [&] {
            if (++calls == failingCall)
                throw std::runtime_error("access lost");
        };
        Json document { { "name", "new" } };
        EXPECT_THROW(ProjectManager::writeProjectJson(project(), document, check), std::runtime_error);
        EXPECT_EQ(readJson(project() / "project.json"), old) << failingCall;
        EXPECT_FALSE(fs::exists(project() / "project.json.tmp"));
    }
}

TEST_F(ProjectJsonAccessTest, FileSystemFailuresDuringTheRewriteLeaveTheOldDocument)
{
    const Json old { { "name", "old" } };
    for (const auto* failing : { "writeFile", "rename" })
    {
        makeProject(project(), old);
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            if (operation == failing)
                throw FileSystemError("injected", path, EIO);
        };
        Json document { { "name", "new" } };
        EXPECT_THROW(ProjectManager::writeProjectJson(project(), document), FileSystemError);
        fileSystem.before = nullptr;
        EXPECT_EQ(readJson(project() / "project.json"), old) << failing;
        EXPECT_FALSE(fs::exists(project() / "project.json.tmp"));
    }
}

TEST_F(ProjectJsonAccessTest, ProjectIds)
{
    Json numeric { { "projectId", 1234 } };
    EXPECT_EQ(ProjectManager::ensureProjectIdInJson(numeric), "1234");
    EXPECT_EQ(numeric["projectId"], 1234);

    Json legacyBlank { { "project_id", " " } };
    const auto fresh = ProjectManager::ensureProjectIdInJson(legacyBlank);
    EXPECT_EQ(legacyBlank["projectId"], fresh);
    EXPECT_FALSE(legacyBlank.contains("project_id"));

    Json legacy { { "project_id", "old" } };
    EXPECT_EQ(ProjectManager::ensureProjectIdInJson(legacy), "old");
    EXPECT_TRUE(legacy.contains("project_id"));

    makeProject(project(), { { "projectId", "keep" } });
    const auto before = fs::last_write_time(project() / "project.json");
    EXPECT_EQ(ProjectManager::ensureProjectId(project()), "keep");
    EXPECT_EQ(fs::last_write_time(project() / "project.json"), before);

    makeProject(project(), { { "name", "no id" } });
    const auto assigned = ProjectManager::ensureProjectId(project());
    EXPECT_EQ(readJson(project() / "project.json")["projectId"], assigned);
}

TEST_F(ProjectJsonAccessTest, TrackCountAndSavedRowOrder)
{
    EXPECT_EQ(ProjectManager::extractTrackCount(Json::object()), 0u);
    EXPECT_EQ(ProjectManager::extractTrackCount({ { "tracks", nullptr } }), 0u);
    EXPECT_EQ(ProjectManager::extractTrackCount({ { "tracks", Json::object() } }), 0u);
    EXPECT_EQ(ProjectManager::extractTrackCount({ { "tracks", Json::array({ 1, 2 }) } }), 2u);

    const auto rows = Json::array({ Json { { "rowId", 7 } }, Json::object(), Json { { "rowId", 3 } }, Json { { "rowId", 7 } } });
    const auto order = ProjectManager::persistedRowOrderIndexById(rows);
    EXPECT_EQ(order, (std::map<int, int> { { 3, 2 }, { 7, 3 } }));
    EXPECT_THROW(ProjectManager::persistedRowOrderIndexById(Json::array({ 1 })), ProjectTypeError);
    EXPECT_THROW(ProjectManager::persistedRowOrderIndexById(Json::array({ Json { { "rowId", "x" } } })), ProjectTypeError);

    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowId", 3 } }), 0);
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex({}, { { "rowIndex", 4 }, { "rowId", 3 } }), 4);
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex(order, { { "rowIndex", 4 }, { "rowId", 3 } }), 2);
    EXPECT_EQ(ProjectManager::resolveSavedTrackRowIndex(order, { { "rowIndex", 4 }, { "rowId", 9 } }), 4);
}

TEST_F(ProjectJsonAccessTest, LibraryRevisionNotifiesListeners)
{
    std::vector<std::int64_t> seen;
    const auto id = ProjectManager::addLibraryRevisionListener([&](std::int64_t revision) { seen.push_back(revision); });
    ProjectManager::notifyProjectLibraryChanged();
    ProjectManager::notifyProjectLibraryChanged();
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
    fileSystem.before = [](const std::string& operation, const std::filesystem::path& path) {
        if (operation == "writeFile")
            throw FileSystemError("disk full", path, ENOSPC);
    };
    Json document { { "name", "new" } };
    EXPECT_THROW(ProjectManager::writeProjectJson(project(), document), FileSystemError);
    fileSystem.before = nullptr;
    EXPECT_EQ(ProjectManager::readProjectJson(project())["name"], "rescued");

    ProjectManager::writeProjectJson(project(), document);
    EXPECT_EQ(readJson(project() / "project.json")["libraryAccountId"], "alice");
    EXPECT_FALSE(std::filesystem::exists(project() / "project.json.tmp"));
}

} // namespace tramelo
