#include "app/core/atomic_file.h"
#include "app/core/platform_paths.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

using testing::ProjectLibraryTest;
namespace fs = std::filesystem;

class AtomicFileTest : public ProjectLibraryTest
{
};

TEST_F(AtomicFileTest, ReplacesContentAndLeavesNoTempFile)
{
    const auto file = home / "doc.json";
    writeText(file, "old");
    writeFileAtomically(file, "new");
    EXPECT_EQ(readText(file), "new");
    EXPECT_FALSE(hasTempSibling(home / "doc.json"));
}

TEST_F(AtomicFileTest, AFailureAtEachStepKeepsTheOldContent)
{
    struct Case
    {
        const char* operation;
        int occurrence;
    };
    for (const auto& step : { Case { "remove", 1 }, Case { "writeFile", 1 }, Case { "rename", 1 } })
    {
        SCOPED_TRACE(step.operation);
        const auto file = home / "doc.json";
        writeText(file, "old");
        int seen = 0;
        fileSystem.before = [&](const std::string& operation, const std::filesystem::path& path) {
            if (operation == step.operation && ++seen == step.occurrence)
                throw FileSystemError("injected", path, EIO);
        };
        EXPECT_THROW(writeFileAtomically(file, "new"), FileSystemError);
        fileSystem.before = nullptr;
        EXPECT_EQ(readText(file), "old");
        EXPECT_FALSE(hasTempSibling(home / "doc.json"));
    }
}

TEST_F(AtomicFileTest, ACheckFailingBeforeOrAfterTheTempWriteKeepsTheOldContent)
{
    for (int failingCall : { 1, 2 })
    {
        const auto file = home / "doc.json";
        writeText(file, "old");
        int calls = 0;
        const auto check = [&] {
            if (++calls == failingCall)
                throw std::runtime_error("access lost");
        };
        EXPECT_THROW(writeFileAtomically(file, "new", check), std::runtime_error);
        EXPECT_EQ(readText(file), "old");
        EXPECT_FALSE(hasTempSibling(home / "doc.json"));
    }
}

TEST_F(AtomicFileTest, TheFolderIsFlushedAfterTheRename)
{
    const auto file = home / "doc.json";
    writeText(file, "old");
    std::vector<std::pair<std::string, std::filesystem::path>> calls;
    fileSystem.before = [&](const std::string& operation, const std::filesystem::path& path) {
        calls.emplace_back(operation, path);
    };
    writeFileAtomically(file, "new");
    fileSystem.before = nullptr;

    // Flushing the folder before the rename would leave the new entry unflushed.
    const auto temp = home / ("doc.json." + std::to_string(::getpid()) + ".tmp");
    const std::vector<std::pair<std::string, std::filesystem::path>> expected {
        { "remove", temp }, // whatever a dead writer left at the name
        { "writeFile", temp },
        { "rename", temp },
        { "syncDirectory", home },
        { "list", home }, // looking for temp files of writers that died
    };
    EXPECT_EQ(calls, expected);
}

// A copy is whole under its name once it ends, and stays so through a power
// cut: the folder holding the new entry is flushed after the rename.
TEST_F(AtomicFileTest, TheFolderIsFlushedAfterACopysRename)
{
    const auto source = home / "outside" / "take.wav";
    writeText(source, "take");
    fs::create_directories(home / "audio");
    std::vector<std::string> operations;
    std::optional<fs::path> renamed;
    std::optional<fs::path> flushed;
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        operations.push_back(operation);
        if (operation == "rename")
            renamed = path;
        if (operation == "syncDirectory")
            flushed = path;
    };
    copyFileAtomically(source, home / "audio" / "take.wav", ".copy");
    fileSystem.before = nullptr;

    EXPECT_EQ(operations, (std::vector<std::string> { "copyFile", "flushFile", "rename", "syncDirectory" }));
    ASSERT_TRUE(renamed.has_value());
    EXPECT_EQ(renamed->parent_path(), home / "audio");
    EXPECT_EQ(flushed, home / "audio");
    EXPECT_EQ(readText(home / "audio" / "take.wav"), "take");
}

// A killed writer leaves its temp sibling; the next write of the same file takes
// it away, and nothing that is not such a sibling.
TEST_F(AtomicFileTest, AWriteRemovesTheTempFilesOfWritersThatDied)
{
    const auto file = home / "doc.json";
    const struct
    {
        const char* name;
        bool removed;
    } cases[] = {
        { "doc.json.4242.tmp", true },
        { "doc.json.1.tmp", true },
        { "doc.json.tmp", false }, // earlier versions' name: readers rescue a document from it
        { "doc.json.12ab.tmp", false },
        { "doc.json..tmp", false },
        { "other.json.4242.tmp", false },
        { "doc.json.4242.tmp.keep", false },
    };
    for (const auto& leftover : cases)
        writeText(home / leftover.name, "{\"half");
    writeFileAtomically(file, "new");
    EXPECT_EQ(readText(file), "new");
    for (const auto& leftover : cases)
    {
        EXPECT_EQ(std::filesystem::exists(home / leftover.name), ! leftover.removed) << leftover.name;
        EXPECT_EQ(isAtomicWriteTemp(file, home / leftover.name), leftover.removed || std::string_view(leftover.name) == "doc.json.tmp")
            << leftover.name;
    }
}

// A folder from elsewhere (a copied or unpacked project) can hold a link named
// like this process's temp: the write must replace the link, never write
// through it into the file it names, nor create the file a dangling one names.
TEST_F(AtomicFileTest, ALinkAtTheTempNameIsNeverWrittenThrough)
{
    const auto file = home / "doc.json";
    const auto temp = home / ("doc.json." + std::to_string(::getpid()) + ".tmp");
    const auto outside = home / "elsewhere";
    fs::create_directories(outside);
    for (const bool dangling : { false, true })
    {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
        const auto named = outside / (dangling ? "absent.txt" : "notes.txt");
        if (! dangling)
            writeText(named, "keep");
        writeText(file, "old");
        fs::remove(temp);
        fs::create_symlink(named, temp);

        writeFileAtomically(file, "new");

        EXPECT_EQ(readText(file), "new");
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
        if (dangling)
            EXPECT_FALSE(fs::exists(named));
        else
            EXPECT_EQ(readText(named), "keep");
    }
}

// The mode of each file as its write returns, before any later call (a chmod
// of the path) could narrow it.
class AtomicFileModeRecorder final : public FileSystem
{
public:
    void writeFile(const std::filesystem::path& path, const std::string& bytes, bool flush, std::optional<unsigned> mode) override
    {
        FileSystem::writeFile(path, bytes, flush, mode);
        struct stat info {};
        modes.push_back(::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u);
    }

    std::vector<unsigned> modes;
};

// A private file is never readable by others, whatever the umask and whatever
// a writer that died left at the temp's name: the temp has exactly its mode
// when its write ends, not only after a later chmod. Whether the mode came
// before the first byte is the file system's own order, unseen here.
TEST_F(AtomicFileTest, APrivateFileHasExactlyItsModeWhenItsWriteEnds)
{
    const struct
    {
        const char* name;
        mode_t umask;
        std::optional<unsigned> leftoverMode;
    } cases[] = {
        { "open umask", 0, std::nullopt },
        { "usual umask", 022, std::nullopt },
        { "umask taking the owner's write too", 0277, std::nullopt },
        { "a world-readable temp of this process id left behind", 0, 0666u },
    };
    const auto file = home / "secrets.json";
    const auto temp = home / ("secrets.json." + std::to_string(::getpid()) + ".tmp");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.leftoverMode.has_value())
        {
            writeText(temp, "{}");
            ASSERT_EQ(::chmod(temp.c_str(), *c.leftoverMode), 0);
        }
        AtomicFileModeRecorder recorder;
        FileSystem::setCurrent(&recorder);
        const auto previousUmask = ::umask(c.umask);
        EXPECT_NO_THROW(writeFileAtomically(file, "{\"token\":\"t\"}", {}, atomicWriteTempSuffix, 0600u));
        ::umask(previousUmask);
        FileSystem::setCurrent(&fileSystem);
        EXPECT_EQ(recorder.modes, std::vector<unsigned> { 0600u });
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(readText(file), "{\"token\":\"t\"}");
    }
}

TEST_F(AtomicFileTest, PlatformFoldersFollowXdgAndUserDirs)
{
    EXPECT_EQ(platform_paths::applicationSupportDirectory(), home / ".local/share/tramelo");
    EXPECT_EQ(platform_paths::applicationConfigDirectory(), home / ".config/tramelo");
    EXPECT_EQ(platform_paths::documentsDirectory(), home / "Documents");
    writeText(home / ".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(platform_paths::documentsDirectory(), home / "Dokumente");
    writeText(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"relative/path\"\n");
    EXPECT_EQ(platform_paths::documentsDirectory(), home / "Documents");
}

} // namespace tramelo
