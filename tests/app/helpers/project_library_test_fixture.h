#pragma once

#include "app/core/file_system.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/completer.h"
#include "embedding/async/task.h"
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tramelo::testing
{

// Runs a hook before every file-system call, so a test can fail any single step.
class FaultInjectingFileSystem : public FileSystem
{
public:
    std::function<void(const std::string& operation, const std::filesystem::path& path)> before;

    bool exists(const std::filesystem::path& p) override { return hook("exists", p), FileSystem::exists(p); }
    void createDirectories(const std::filesystem::path& p) override { hook("createDirectories", p), FileSystem::createDirectories(p); }
    bool createDirectory(const std::filesystem::path& p) override { return hook("createDirectory", p), FileSystem::createDirectory(p); }
    std::string readFile(const std::filesystem::path& p) override { return hook("readFile", p), FileSystem::readFile(p); }
    std::string readRegularFile(const std::filesystem::path& p) override
    {
        return hook("readRegularFile", p), FileSystem::readRegularFile(p);
    }
    void writeFile(const std::filesystem::path& p, const std::string& b, bool f, std::optional<unsigned> m) override
    {
        hook("writeFile", p), FileSystem::writeFile(p, b, f, m);
    }
    void rename(const std::filesystem::path& a, const std::filesystem::path& b) override { hook("rename", a), FileSystem::rename(a, b); }
    bool renameNoReplace(const std::filesystem::path& a, const std::filesystem::path& b) override
    {
        return hook("rename", a), FileSystem::renameNoReplace(a, b);
    }
    bool remove(const std::filesystem::path& p) override { return hook("remove", p), FileSystem::remove(p); }
    void removeRecursive(const std::filesystem::path& p) override { hook("removeRecursive", p), FileSystem::removeRecursive(p); }
    void copyFile(const std::filesystem::path& a, const std::filesystem::path& b) override { hook("copyFile", a), FileSystem::copyFile(a, b); }
    void setLastModifiedMs(const std::filesystem::path& p, std::int64_t ms) override
    {
        hook("setLastModifiedMs", p), FileSystem::setLastModifiedMs(p, ms);
    }
    void flushFile(const std::filesystem::path& p) override { hook("flushFile", p), FileSystem::flushFile(p); }
    void syncDirectory(const std::filesystem::path& p) override { hook("syncDirectory", p), FileSystem::syncDirectory(p); }
    std::vector<FileEntry> list(const std::filesystem::path& p) override { return hook("list", p), FileSystem::list(p); }
    std::vector<FileEntry> listRecursive(const std::filesystem::path& p) override { return hook("listRecursive", p), FileSystem::listRecursive(p); }

private:
    void hook(const std::string& operation, const std::filesystem::path& path)
    {
        if (before)
            before(operation, path);
    }
};

// A full disk refuses every write and every new folder (a folder that is
// there already is no new one); renames and removals still work, and
// removing is what frees space.
inline void refuseAsAFullDisk(const std::string& operation, const std::filesystem::path& path)
{
    const bool makesFolder = operation == "createDirectories" || operation == "createDirectory";
    if (operation == "writeFile" || operation == "copyFile" || (makesFolder && ! std::filesystem::is_directory(path)))
        throw FileSystemError("injected", path, ENOSPC);
}

// Ways a removal of a project folder fails, for the removals that must take
// a project out of the library whole or leave it whole.
struct FolderRemovalFailure
{
    const char* what;
    std::function<void(const std::string& operation, const std::filesystem::path& path)> failure;
    bool failureReported;
    bool projectStays;
};

inline std::vector<FolderRemovalFailure> folderRemovalFailures()
{
    // First, while no removal has made the bin yet.
    return {
        { "the disk is full before the first removal, so not even the bin's folder can be made", refuseAsAFullDisk, false, false },
        { "the folder cannot leave the library",
          [](const std::string& operation, const std::filesystem::path& path) {
              if (operation == "rename")
                  throw FileSystemError("injected", path, EACCES);
          },
          true, true },
        { "a removal that stops half way, the audio gone and the rest refused",
          [](const std::string& operation, const std::filesystem::path& path) {
              if (operation != "removeRecursive")
                  return;
              std::filesystem::remove_all(path / "audio");
              throw FileSystemError("injected", path, EIO);
          },
          false, false },
        { "the folder is on another disk than the library",
          [](const std::string& operation, const std::filesystem::path& path) {
              if (operation == "rename")
                  throw FileSystemError("injected", path, EXDEV);
          },
          false, false },
    };
}

// A private HOME and XDG folders per test, restored afterwards, a clean library
// state, and a message loop on fake time for the library's tasks.
class ProjectLibraryTest : public FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        char pattern[] = "/tmp/tramelo-library-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home = pattern;
        for (const auto* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" })
        {
            const char* value = std::getenv(name);
            savedEnvironment[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ProjectManager::resetForTesting();
        FileSystem::setCurrent(&fileSystem);
    }

    void TearDown() override
    {
        FileSystem::setCurrent(nullptr);
        ProjectManager::resetForTesting();
        for (const auto& [name, value] : savedEnvironment)
        {
            if (value.has_value())
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        FakeTimeTest::TearDown();
    }

    // Runs the loop until the task has finished; gives its value or throws its failure.
    template <typename T>
    T awaitTask(const async::Task<T>& task)
    {
        EXPECT_TRUE(runUntil([&task] { return task.isDone(); })) << "the task did not finish";
        if constexpr (std::is_void_v<T>)
            task.outcome().rethrowIfFailed();
        else
            return task.outcome().value();
    }

    // Holds the folder's exclusive section until release completes.
    static async::Task<> holdFolder(const std::filesystem::path& folder, const async::Completer<>& release)
    {
        return ProjectFileOperations::exclusive(folder, [gate = release.task()] { return awaitGate(gate); });
    }

    void signIn(const std::optional<std::string>& userId)
    {
        account = userId;
        ProjectManager::setLibraryAccountResolver([this] { return account; });
    }

    static void writeText(const std::filesystem::path& file, const std::string& text)
    {
        std::filesystem::create_directories(file.parent_path());
        FileSystem().writeFile(file, text, false);
    }

    static std::string readText(const std::filesystem::path& file) { return FileSystem().readFile(file); }

    static Json readJson(const std::filesystem::path& file) { return decodeJsonText(readText(file)); }

    // A temp file of an atomic write of the file (its name, a process id, ".tmp") is still there.
    static bool hasTempSibling(const std::filesystem::path& file)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ignored))
        {
            const auto name = entry.path().filename().string();
            if (name.starts_with(file.filename().string() + ".") && name.ends_with(".tmp"))
                return true;
        }
        return false;
    }

    // Every plain file below the folder by its relative path, with its content.
    static std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[entry.path().lexically_relative(folder).string()] = readText(entry.path());
        return files;
    }

    // A way the disk refuses writes into a project folder, from refuse to allow;
    // errorNumber is the one the refused write fails with.
    struct DiskRefusal
    {
        const char* what;
        std::function<void()> refuse;
        std::function<void()> allow;
        int errorNumber;
    };

    // Another running copy holding the lock of the folder the writer writes in
    // (the project folder unless named), the project folder moved away or
    // replaced by a file, a read-only disk, a full one and a limit on a
    // file's size. A moved folder is put back by allow.
    std::vector<DiskRefusal> diskRefusals(const std::filesystem::path& folder, std::filesystem::path writtenFolder = {})
    {
        if (writtenFolder.empty())
            writtenFolder = folder;
        const auto aside = folder.parent_path() / (folder.filename().string() + " aside");
        return {
            { "another running copy holds the folder's lock",
              [this, writtenFolder] {
                  heldFolder = ::open(writtenFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                  ASSERT_EQ(::flock(heldFolder, LOCK_EX), 0);
              },
              [this] { ::close(heldFolder); }, EWOULDBLOCK },
            { "the folder was removed", [folder, aside] { std::filesystem::rename(folder, aside); },
              [folder, aside] { std::filesystem::rename(aside, folder); }, ENOENT },
            { "the folder was replaced by a file",
              [folder, aside] {
                  std::filesystem::rename(folder, aside);
                  writeText(folder, "a file");
              },
              [folder, aside] {
                  std::filesystem::remove(folder);
                  std::filesystem::rename(aside, folder);
              },
              ENOTDIR },
            { "the disk is read-only",
              [this] {
                  fileSystem.before = [](const std::string& operation, const std::filesystem::path& path) {
                      if (operation == "writeFile" || operation == "rename" || operation == "createDirectories" || operation == "createDirectory")
                          throw FileSystemError("injected", path, EROFS);
                  };
              },
              [this] { fileSystem.before = nullptr; }, EROFS },
            { "the disk is full",
              [this] {
                  fileSystem.before = refuseAsAFullDisk;
              },
              [this] { fileSystem.before = nullptr; }, ENOSPC },
            { "a file may grow no larger than a limit",
              [this] {
                  smallDisk.emplace(1024);
                  ASSERT_TRUE(smallDisk->isApplied());
              },
              [this] { smallDisk.reset(); }, EFBIG },
        };
    }

    std::filesystem::path makeProject(const std::filesystem::path& folder, Json document)
    {
        writeText(folder / "project.json", encodeJsonText(document));
        return folder;
    }

    std::filesystem::path home;
    FaultInjectingFileSystem fileSystem;
    std::optional<std::string> account;

private:
    int heldFolder = -1;
    std::optional<ScopedFileSizeLimit> smallDisk;
    static async::Task<> awaitGate(async::Task<> gate) { co_await gate; }

    std::map<std::string, std::optional<std::string>> savedEnvironment;
};

} // namespace tramelo::testing
