#include "app/core/file_system.h"
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tramelo
{

using testing::ProjectLibraryTest;

class FileSystemTest : public ProjectLibraryTest
{
};

TEST_F(FileSystemTest, QuietRemovalTakesAWholeFolderAndNeverThrows)
{
    writeText(home / "left" / "inner" / "a.txt", "x");
    writeText(home / "lone.txt", "y");
    removeRecursivelyQuietly(home / "left");
    removeRecursivelyQuietly(home / "lone.txt");
    EXPECT_FALSE(fs::exists(home / "left"));
    EXPECT_FALSE(fs::exists(home / "lone.txt"));

    EXPECT_NO_THROW(removeRecursivelyQuietly(home / "never-there"));

    writeText(home / "stuck" / "b.txt", "z");
    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "removeRecursive")
            throw FileSystemError("injected", path, 13);
    };
    EXPECT_NO_THROW(removeRecursivelyQuietly(home / "stuck"));
    fileSystem.before = nullptr;
    EXPECT_TRUE(fs::exists(home / "stuck" / "b.txt"));
}

// Only errors that carry an errno count: another category's 1 is no EPERM.
TEST_F(FileSystemTest, AFailuresErrorNumberIsTheOperatingSystemsOnly)
{
    struct Case
    {
        const char* what;
        std::exception_ptr failure;
        int expected;
    };
    const Case cases[] = {
        { "a file-system call", std::make_exception_ptr(FileSystemError("Could not write", home, ENOSPC)), ENOSPC },
        { "std::filesystem", std::make_exception_ptr(fs::filesystem_error("x", std::make_error_code(std::errc::read_only_file_system))),
          EROFS },
        { "a system error", std::make_exception_ptr(std::system_error(EACCES, std::system_category())), EACCES },
        { "another category", std::make_exception_ptr(std::system_error(std::make_error_code(std::future_errc::future_already_retrieved))), 0 },
        { "a plain failure", std::make_exception_ptr(std::runtime_error("No space left on device")), 0 },
        { "none", nullptr, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureErrorNumber(c.failure), c.expected) << c.what;
}

TEST_F(FileSystemTest, ACopyIsWholeKeepsTheModeAndNeverEmptiesItsSource)
{
    const std::string content(200000, 'k');
    writeText(home / "take.wav", content);
    fs::permissions(home / "take.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeText(home / "older.wav", std::string(300000, 'o'));

    FileSystem real;
    real.copyFile(home / "take.wav", home / "older.wav");
    EXPECT_EQ(real.readFile(home / "older.wav"), content);
    EXPECT_EQ(fs::status(home / "older.wav").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Onto itself, by its own name or through a link: refused, the source whole.
    fs::create_symlink(home / "take.wav", home / "alias.wav");
    for (const auto& target : { home / "take.wav", home / "alias.wav" })
    {
        EXPECT_THROW(real.copyFile(home / "take.wav", target), FileSystemError) << target;
        EXPECT_EQ(real.readFile(home / "take.wav"), content) << target;
    }
}

// What a copy keeps of its source's time reads back the same, to the
// millisecond, before the epoch too.
TEST_F(FileSystemTest, ASetModificationTimeReadsBackAndACopyCanKeepItsSources)
{
    writeText(home / "take.wav", "take");
    FileSystem real;
    for (const std::int64_t ms : { std::int64_t { 1700000000123 }, std::int64_t { 0 }, std::int64_t { -1500 } })
    {
        real.setLastModifiedMs(home / "take.wav", ms);
        EXPECT_EQ(real.lastModifiedMs(home / "take.wav"), ms);
        copyFileKeepingTime(home / "take.wav", home / "copy.wav");
        EXPECT_EQ(real.lastModifiedMs(home / "copy.wav"), ms);
        EXPECT_EQ(real.readFile(home / "copy.wav"), "take");
    }
    EXPECT_THROW(real.setLastModifiedMs(home / "missing.wav", 0), FileSystemError);
}

// A file from outside is read only when it is a regular one, decided on what
// was opened: a FIFO is refused at once (opening it to read would wait for a
// writer for ever), and so is a device (some never end); links are followed.
TEST_F(FileSystemTest, OnlyARegularFileIsReadAsOne)
{
    writeText(home / "song.json", "{}");
    struct Case
    {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> content; // none: refused as no regular file
    };
    const std::vector<Case> cases = {
        { "a regular file", [&](const fs::path& p) { writeText(p, "{\"n\":1}"); }, "{\"n\":1}" },
        { "a link to a regular file", [&](const fs::path& p) { fs::create_symlink(home / "song.json", p); }, "{}" },
        { "a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt },
        { "a link to a FIFO",
          [&](const fs::path& p) {
              ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
              fs::create_symlink(home / "pipe", p);
          },
          std::nullopt },
        { "a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, std::nullopt },
        { "a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt },
        { "a dangling link", [&](const fs::path& p) { fs::create_symlink(home / "gone.json", p); }, std::nullopt },
        { "nothing", [](const fs::path&) {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = home / "outside.json";
        c.make(file);
        auto reading = std::async(std::launch::async, [file]() -> std::optional<std::string> {
            try
            {
                return FileSystem().readRegularFile(file);
            }
            catch (const NotARegularFileError&)
            {
                return std::nullopt;
            }
        });
        const bool prompt = reading.wait_for(30s) == std::future_status::ready;
        if (! prompt)
        {
            // Lets a reader waiting on the FIFO go, so a regression fails instead of hanging.
            if (const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(prompt) << "the read waited";
        EXPECT_EQ(reading.get(), c.content);
        fs::remove_all(file);
        fs::remove_all(home / "pipe");
    }
}

// A copy's failure says whether reading its source went wrong or writing
// the copy did: an import tells the user which (a file it may not read is no
// folder it may not write to).
TEST_F(FileSystemTest, ACopysFailureSaysWhetherItsSourceCouldNotBeRead)
{
    writeText(home / "take.wav", "RIFF");
    const struct
    {
        const char* what;
        fs::path from, to;
        bool reading;
    } cases[] = {
        { "a source that cannot be opened", home / "gone.wav", home / "copy.wav", true },
        { "a copy that cannot be made", home / "take.wav", home / "no folder" / "copy.wav", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        try
        {
            FileSystem().copyFile(c.from, c.to);
            ADD_FAILURE() << "the copy did not fail";
        }
        catch (const FileSystemError& error)
        {
            EXPECT_EQ(error.failedReading(), c.reading) << error.what();
            EXPECT_EQ(error.path(), c.from);
        }
    }
}

// A look refused (an inspection or a listing) is a failure of reading, so no
// caller gives a write's reason for it. A link loop and a file listed as a
// folder stand in for a refused look: the tests run as root.
TEST_F(FileSystemTest, ALookThatFailsIsAFailureOfReading)
{
    fs::create_symlink(home / "loop", home / "loop");
    writeText(home / "take.wav", "RIFF");
    const struct
    {
        const char* what;
        std::function<void()> look;
    } cases[] = {
        { "an inspection", [&] { FileSystem().exists(home / "loop" / "inside"); } },
        { "a listing", [&] { FileSystem().list(home / "take.wav"); } },
        { "a listing of a whole tree", [&] { FileSystem().listRecursive(home / "take.wav"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        try
        {
            c.look();
            ADD_FAILURE() << "the look did not fail";
        }
        catch (const FileSystemError& error)
        {
            EXPECT_TRUE(error.failedReading()) << error.what();
        }
    }
}

// A disk that cannot take the copy says so in its own words (a full disk,
// a file too large), which the user is shown translated; never "input/output error".
TEST_F(FileSystemTest, ACopyTheDiskCannotHoldFailsWithTheDisksOwnError)
{
    writeText(home / "take.wav", std::string(200000, 'k'));
    int errorNumber = 0;
    {
        testing::ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.isApplied());
        try
        {
            FileSystem().copyFile(home / "take.wav", home / "copy.wav");
        }
        catch (const FileSystemError& error)
        {
            errorNumber = error.errorNumber();
        }
    }
    EXPECT_EQ(errorNumber, EFBIG);
    EXPECT_FALSE(fileWriteFailureReason(errorNumber).empty());
}

} // namespace tramelo
