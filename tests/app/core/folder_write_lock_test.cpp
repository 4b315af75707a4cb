#include "app/core/atomic_file.h"
#include "app/core/folder_write_lock.h"
#include "app/core/json_text.h"
#include "app/core/project_presence.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/support/other_process.h"
#include "tests/support/temporary_folder.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

using testing::OtherProcess;

class FolderWriteLockTest : public testing::ProjectLibraryTest
{
};

// Large documents, so that an unguarded write of one copy would land in the
// middle of the other's.
Json bigDocument(const std::string& writer)
{
    Json document { { "name", writer } };
    document["tracks"] = Json::array();
    for (int i = 0; i < 2000; ++i)
        document["tracks"].push_back({ { "clipId", writer + "-" + std::to_string(i) }, { "padding", std::string(200, writer[0]) } });
    return document;
}

TEST_F(FolderWriteLockTest, TwoProcessesSavingOneProjectLeaveOneWholeDocument)
{
    const auto folder = makeProject(home / "Song", { { "name", "Song" } });
    const auto ours = bigDocument("parent");
    const auto theirs = bigDocument("child");
    constexpr int saves = 25;
    const auto saveRepeatedly = [&folder](const Json& document) {
        for (int i = 0; i < saves; ++i)
        {
            auto copy = document;
            ProjectManager::writeProjectJsonInSection(folder, copy);
        }
    };

    OtherProcess other([&] { saveRepeatedly(theirs); });
    other.start();
    saveRepeatedly(ours);
    ASSERT_TRUE(other.succeeded()) << "the other copy's saves failed";

    const auto written = parseJsonText(readText(folder / "project.json"));
    ASSERT_TRUE(written) << "the document is torn";
    EXPECT_TRUE(written.value() == ours || written.value() == theirs);
    // Each copy's temp file went into place or away.
    EXPECT_FALSE(hasTempSibling(folder / "project.json"));
}

// A writer that cannot take the lock waits briefly, then fails; the file
// keeps its old content and no temp file stays behind.
TEST_F(FolderWriteLockTest, AWriterThatCannotTakeTheLockFailsAndChangesNothing)
{
    const auto file = home / "preferences.json";
    writeText(file, "old");
    int holderToParent[2];
    int parentToHolder[2];
    ASSERT_EQ(::pipe(holderToParent), 0);
    ASSERT_EQ(::pipe(parentToHolder), 0);
    OtherProcess holder([&] {
        const FolderWriteLock lock(home);
        char signal = 0;
        if (::write(holderToParent[1], "h", 1) != 1 || ::read(parentToHolder[0], &signal, 1) != 1)
            throw std::runtime_error("pipe");
    });
    holder.start();
    char signal = 0;
    ASSERT_EQ(::read(holderToParent[0], &signal, 1), 1);

    try
    {
        writeFileAtomically(file, "new");
        ADD_FAILURE() << "the write reported success while another copy held the folder";
    }
    catch (const FileSystemError& error)
    {
        EXPECT_EQ(error.errorNumber(), EWOULDBLOCK);
    }
    EXPECT_EQ(readText(file), "old");
    EXPECT_THROW(FolderWriteLock(home, 0ms), FileSystemError);

    ASSERT_EQ(::write(parentToHolder[1], "r", 1), 1);
    EXPECT_TRUE(holder.succeeded());
    writeFileAtomically(file, "new");
    EXPECT_EQ(readText(file), "new");
    EXPECT_FALSE(hasTempSibling(file));
    for (int fd : { holderToParent[0], holderToParent[1], parentToHolder[0], parentToHolder[1] })
        ::close(fd);
}

// Re-entrant on one thread (a read-modify-write around a writer), exclusive
// between threads: a second thread waits for the first to let go.
TEST_F(FolderWriteLockTest, ReentrantOnOneThreadExclusiveBetweenThreads)
{
    auto outer = std::make_unique<FolderWriteLock>(home);
    {
        const FolderWriteLock inner(home, 0ms);
    }
    std::thread refused([this] { EXPECT_THROW(FolderWriteLock(home, 0ms), FileSystemError); });
    refused.join();

    std::atomic<bool> taken { false };
    std::thread waiting([this, &taken] {
        const FolderWriteLock lock(home, 10s);
        taken = true;
    });
    // Still held after the inner lock ended: the second thread cannot have it yet.
    EXPECT_FALSE(taken.load());
    outer.reset();
    waiting.join();
    EXPECT_TRUE(taken.load());
}

// A load waiting for another copy's clean-up of one project holds up no load
// of another project.
TEST(ProjectPresenceTest, AMarkWaitingForAnotherCopysCleanUpHoldsUpNoOtherProject)
{
    testing::TemporaryFolder cache;
    testing::TemporaryFolder root;
    testing::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", cache.path().string());
    const auto a = root.path() / "a";
    const auto b = root.path() / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    testing::ProcessSignal cleaning;
    testing::ProcessSignal finish;
    OtherProcess other([&] {
        if (! ProjectPresence::whileAlone(a, [&] {
                if (! cleaning.send() || ! finish.receive())
                    throw std::runtime_error("pipe");
            }))
            throw std::runtime_error("not alone");
    });
    other.start();
    ASSERT_TRUE(cleaning.receive());
    struct stat status {};
    ASSERT_EQ(::stat(a.c_str(), &status), 0);
    const auto lockFile = ProjectPresence::locksFolder() / (std::to_string(status.st_ino) + ".lock");
    std::thread waiting([&] { ProjectPresence::enter(a); });
    while (! testing::someoneWaitsToLock(lockFile))
        std::this_thread::yield();
    EXPECT_NE(ProjectPresence::enter(b), nullptr);
    EXPECT_TRUE(finish.send());
    waiting.join();
    EXPECT_TRUE(other.succeeded());
}
} // namespace
} // namespace tramelo
