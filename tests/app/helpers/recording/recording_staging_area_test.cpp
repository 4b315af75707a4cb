#include "app/helpers/recording/recording_staging_area.h"
#include "app/core/file_system.h"
#include "embedding/discarded_take_name.h"
#include "tests/support/awaiting_test.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* ownerA = "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b";
constexpr const char* ownerB = "7d9e1f3a-5b7c-4d8e-9f0a-2b4c6d8e0f1a";
constexpr const char* ownerC = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 24-bit mono WAV file whose header announces no audio, followed by the
// given bytes of audio: what a writer leaves that was killed before its
// first header rewrite.
std::string wavWithoutLength(size_t audioBytes)
{
    const auto u32 = [](std::uint32_t v) {
        return std::string { static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                             static_cast<char>(v >> 24) };
    };
    const auto u16 = [](std::uint16_t v) { return std::string { static_cast<char>(v), static_cast<char>(v >> 8) }; };
    std::string wav = "RIFF" + u32(36) + "WAVE";
    wav += "JUNK" + u32(4) + std::string(4, '\0');
    wav += "fmt " + u32(16) + u16(1) + u16(1) + u32(48000) + u32(48000 * 3) + u16(3) + u16(24);
    wav += "data" + u32(0);
    return wav + std::string(audioBytes, '\x11');
}

// A process that holds an exclusive lock on a file until it is killed.
class LockHolder
{
public:
    explicit LockHolder(const fs::path& file)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            // Only system calls in the child of a threaded process.
            const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void) ::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = 'n';
        locked = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
        ::close(ready[0]);
    }

    ~LockHolder()
    {
        if (pid > 0)
        {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    bool locked = false;

private:
    pid_t pid = -1;
};

// A file that can be read but neither renamed nor removed, as long as this
// lives: a take the recovery can only copy, and whose original stays.
class AppendOnlyFile
{
public:
    explicit AppendOnlyFile(const fs::path& file) : path(file) { applied = setFlag(true); }
    ~AppendOnlyFile()
    {
        if (applied)
            setFlag(false);
    }
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    bool applied = false;

private:
    bool setFlag(bool on)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    fs::path path;
};

// An ended owner's take that can be read but neither renamed nor removed, as
// long as this lives: for root the take is append-only (a folder's mode does
// not bind root), for anyone else its folder is read-only.
class PinnedTake
{
public:
    explicit PinnedTake(const fs::path& take) : folder(take.parent_path())
    {
        if (::geteuid() == 0)
        {
            appendOnly.emplace(take);
            applied = appendOnly->applied;
        }
        else
        {
            applied = ::chmod(folder.c_str(), 0500) == 0;
            madeReadOnly = applied;
        }
    }
    ~PinnedTake()
    {
        if (madeReadOnly)
            ::chmod(folder.c_str(), 0700);
    }
    PinnedTake(const PinnedTake&) = delete;
    PinnedTake& operator=(const PinnedTake&) = delete;

    bool applied = false;

private:
    fs::path folder;
    std::optional<AppendOnlyFile> appendOnly;
    bool madeReadOnly = false;
};

class RecordingStagingAreaTest : public AwaitingTest
{
protected:
    RecordingStagingArea::Locations locations() const { return { folder / "private", folder / "recovered" }; }
    fs::path root() const { return folder / "private" / RecordingStagingArea::rootName; }
    static std::string ownPid() { return std::to_string(::getpid()); }
    // An ended owner's folder with its lock file, and nothing else staged or
    // recovered yet: for each case of a table.
    fs::path freshEndedOwnerFolder() const
    {
        fs::remove_all(folder / "private");
        fs::remove_all(folder / "recovered");
        const auto ended = root() / (std::string("99999999_") + ownerB);
        writeFile(ended / "owner.lock", "");
        return ended;
    }

    TemporaryFolder folder;
};

TEST_F(RecordingStagingAreaTest, AnEndedOwnersTakesAreRecoveredAndItsFolderRemoved)
{
    const auto ended = root() / (std::string("99999999_") + ownerB);
    writeFile(ended / "owner.lock", "");
    writeFile(ended / "take.wav", "take audio");
    // Ended before it ever made its lock file.
    const auto unlocked = root() / (std::string("99999998_") + ownerC);
    writeFile(unlocked / "other.wav", "more audio");

    const auto area = RecordingStagingArea::createBlocking(ownerA, locations());
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_FALSE(fs::exists(unlocked));
    auto recovered = area->takeRecoveredTakes();
    std::sort(recovered.begin(), recovered.end());
    ASSERT_EQ(recovered.size(), 2u);
    EXPECT_EQ(recovered[0], folder / "recovered" / "other.wav");
    EXPECT_EQ(readFile(recovered[1]), "take audio");
    EXPECT_TRUE(area->takeRecoveredTakes().empty());

    EXPECT_EQ(area->directory(), root() / (ownPid() + "_" + ownerA));
    EXPECT_TRUE(fs::exists(area->directory() / "owner.lock"));
}

// An owner that ended between throwing a take away and removing its file
// left the file under its discarded name, and one that ended with a writer
// armed for a take that never came left a file without audio: both go with
// the folder and are never recovered, while a take it was still writing is,
// even one whose header had not yet been rewritten.
TEST_F(RecordingStagingAreaTest, ATakeThrownAwayOrNeverRecordedIsRemovedNotRecovered)
{
    const auto ended = root() / (std::string("99999999_") + ownerB);
    writeFile(ended / "owner.lock", "");
    writeFile(ended / "killed.wav", "take audio");
    writeFile(ended / "early.wav", wavWithoutLength(3 * 4800));
    const auto discarded = discardedTakeSibling(ended / "thrown.wav");
    writeFile(discarded, "thrown-away audio");
    writeFile(ended / "armed.wav", wavWithoutLength(0));
    writeFile(ended / "created.wav", "");

    const auto area = RecordingStagingArea::createBlocking(ownerA, locations());
    EXPECT_FALSE(fs::exists(ended));
    auto recovered = area->takeRecoveredTakes();
    std::sort(recovered.begin(), recovered.end());
    EXPECT_EQ(recovered, (std::vector<fs::path> { folder / "recovered" / "early.wav",
                                                  folder / "recovered" / "killed.wav" }));
    EXPECT_EQ(readFile(folder / "recovered" / "early.wav"), wavWithoutLength(3 * 4800));
    for (const auto& gone : { discarded.filename(), fs::path("armed.wav"), fs::path("created.wav") })
        EXPECT_FALSE(fs::exists(folder / "recovered" / gone)) << gone;
}

// A take the recovery cannot move in one step is copied; a copy cut short
// (a full disk) or one whose original cannot be removed is taken back, so
// that no truncated take and no second copy is left among the recovered
// ones, and the take stays in its folder for a later run.
TEST_F(RecordingStagingAreaTest, ATakeThatCannotBeMovedWholeStaysWhereItWas)
{
    struct Case
    {
        const char* name;
        std::uint64_t bytesTheDiskTakes;
    };
    const Case cases[] = { { "the copy is cut short", 4096 },
                           { "the original cannot be removed", RLIM_INFINITY } };
    const std::string audio(64 * 1024, 'a');
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ended = freshEndedOwnerFolder();
        writeFile(ended / "take.wav", audio);
        const PinnedTake pinned(ended / "take.wav");
        if (! pinned.applied)
            GTEST_SKIP() << (::geteuid() == 0 ? "the file system keeps no append-only flag here"
                                              : "the ended folder cannot be made read-only");

        std::shared_ptr<RecordingStagingArea> area;
        {
            const ScopedFileSizeLimit disk(c.bytesTheDiskTakes);
            ASSERT_TRUE(disk.isApplied());
            area = RecordingStagingArea::createBlocking(ownerA, locations());
        }
        EXPECT_TRUE(area->takeRecoveredTakes().empty());
        EXPECT_EQ(readFile(ended / "take.wav"), audio);
        EXPECT_TRUE(! fs::exists(folder / "recovered") || fs::is_empty(folder / "recovered"));
        area->disposeBlocking();
    }
}

// An entry that cannot be moved keeps its folder for a later run, but no
// take listed after it: those are recovered at this start.
TEST_F(RecordingStagingAreaTest, AnEntryThatCannotBeMovedHoldsBackNoOtherTake)
{
    struct Case
    {
        const char* name;
        bool takeIsPinned; // else the stuck entry is a folder
    };
    const Case cases[] = { { "an entry that is not a file", false },
                           { "a take that can be neither renamed nor removed", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ended = freshEndedOwnerFolder();
        std::vector<fs::path> expected;
        std::vector<fs::path> stuck;
        std::vector<std::unique_ptr<AppendOnlyFile>> pins;
        // A stuck entry between every take, so that listing order cannot
        // put them all last.
        for (int i = 0; i < 4; ++i)
        {
            const auto name = "take" + std::to_string(i) + ".wav";
            writeFile(ended / name, "audio " + std::to_string(i));
            expected.push_back(folder / "recovered" / name);
            stuck.push_back(ended / ("stuck" + std::to_string(i) + ".wav"));
            if (c.takeIsPinned)
            {
                writeFile(stuck.back(), "stuck audio");
                pins.push_back(std::make_unique<AppendOnlyFile>(stuck.back()));
                if (! pins.back()->applied)
                    GTEST_SKIP() << "only root can pin a single take (the append-only flag)";
            }
            else
                fs::create_directories(stuck.back() / "inner");
        }

        const auto area = RecordingStagingArea::createBlocking(ownerA, locations());
        auto recovered = area->takeRecoveredTakes();
        std::sort(recovered.begin(), recovered.end());
        EXPECT_EQ(recovered, expected);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(readFile(expected[i]), "audio " + std::to_string(i));
        for (const auto& entry : stuck)
            EXPECT_TRUE(fs::exists(entry)) << entry;
        EXPECT_TRUE(fs::exists(ended / "owner.lock"));
        area->disposeBlocking();
    }
}

// Another instance recovering at the same moment can take the name chosen
// for a take before it is moved there: neither take is lost.
TEST_F(RecordingStagingAreaTest, ANameTakenBeforeTheMoveReplacesNoOtherTake)
{
    struct TakingTheNameFirst : FileSystem
    {
        bool renameNoReplace(const fs::path& from, const fs::path& to) override
        {
            testing::writeFile(to, "the other instance's take");
            return FileSystem::renameNoReplace(from, to);
        }
    } fileSystem;
    const auto ended = root() / (std::string("99999999_") + ownerB);
    writeFile(ended / "owner.lock", "");
    writeFile(ended / "take.wav", "take audio");

    std::shared_ptr<RecordingStagingArea> area;
    {
        FileSystem::setCurrent(&fileSystem);
        const std::unique_ptr<FileSystem, void (*)(FileSystem*)> restore(&fileSystem, [](FileSystem*) {
            FileSystem::setCurrent(nullptr);
        });
        area = RecordingStagingArea::createBlocking(ownerA, locations());
    }
    EXPECT_TRUE(area->takeRecoveredTakes().empty());
    EXPECT_EQ(readFile(folder / "recovered" / "take.wav"), "the other instance's take");
    EXPECT_EQ(readFile(ended / "take.wav"), "take audio");

    // A later start moves it beside the other one.
    const auto later = RecordingStagingArea::createBlocking(ownerC, locations());
    EXPECT_EQ(later->takeRecoveredTakes(), std::vector<fs::path> { folder / "recovered" / "take (1).wav" });
    EXPECT_EQ(readFile(folder / "recovered" / "take (1).wav"), "take audio");
    EXPECT_FALSE(fs::exists(ended));
}

TEST_F(RecordingStagingAreaTest, FoldersItMayNotTouchStay)
{
    const auto held = root() / (std::string("99999997_") + ownerB);
    writeFile(held / "take.wav", "live take");
    const LockHolder holder(held / "owner.lock");
    ASSERT_TRUE(holder.locked);
    const auto ownStale = root() / (ownPid() + "_" + ownerC);
    writeFile(ownStale / "owner.lock", "");
    const auto otherName = root() / "notes";
    writeFile(otherName / "keep.wav", "x");
    const auto badUuid = root() / "99999996_not-a-uuid";
    writeFile(badUuid / "owner.lock", "");
    writeFile(root() / "plain.txt", "plain");

    const auto area = RecordingStagingArea::createBlocking(ownerA, locations());
    EXPECT_EQ(readFile(held / "take.wav"), "live take");
    EXPECT_TRUE(fs::exists(ownStale));
    EXPECT_TRUE(fs::exists(otherName / "keep.wav"));
    EXPECT_TRUE(fs::exists(badUuid));
    EXPECT_EQ(readFile(root() / "plain.txt"), "plain");
    EXPECT_TRUE(area->takeRecoveredTakes().empty());
}

TEST_F(RecordingStagingAreaTest, TwoEditorStatesOfOneProcessGetTheirOwnFolders)
{
    const auto first = RecordingStagingArea::createBlocking(ownerA, locations());
    const auto second = RecordingStagingArea::createBlocking(ownerB, locations());
    EXPECT_NE(first->directory(), second->directory());
    EXPECT_TRUE(fs::exists(first->directory()));
    EXPECT_EQ(second->directory().filename().string().rfind(ownPid() + "_", 0), 0u);
}

TEST_F(RecordingStagingAreaTest, ARootThatIsALinkOrAnUnsafeOwnerIdIsRefused)
{
    fs::create_directories(folder / "private");
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", root());
    EXPECT_THROW(RecordingStagingArea::createBlocking(ownerA, locations()), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    fs::remove(root());

    for (const char* owner : { "", "../escape", "3f2b8c1e-9a4d-4e6f-8b2a-1c3d5e7f9a0b/x" })
    {
        SCOPED_TRACE(owner);
        EXPECT_THROW(RecordingStagingArea::createBlocking(owner, locations()), std::invalid_argument);
    }
}

TEST_F(RecordingStagingAreaTest, CreateAndDisposeRunOffTheLoopAndRemoveTheFolder)
{
    const auto area = await(RecordingStagingArea::create(ownerA, locations()));
    ASSERT_NE(area, nullptr);
    const auto directory = area->directory();
    EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A take still open for writing does not make disposing fail.
    std::ofstream open(directory / "open.wav");
    open << "writing";
    await(area->dispose());
    EXPECT_FALSE(fs::exists(directory));
    EXPECT_TRUE(fs::exists(root()));
}

// Takes can run to gigabytes and must outlive a crash and a reboot to be
// recovered: the memory-backed runtime folder is no place for them.
TEST_F(RecordingStagingAreaTest, TakesAreStagedInTheCacheFolderNotTheRuntimeFolder)
{
    ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    environment.set("XDG_RUNTIME_DIR", (folder / "run").string());
    fs::create_directories(folder / "run");
    EXPECT_EQ(RecordingStagingArea::defaultLocations().base, folder / "cache" / "tramelo");
}

} // namespace
} // namespace tramelo::testing
