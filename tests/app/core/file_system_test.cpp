#include "app/core/file_system.h"
#include "tests/app/core/scoped_file_size_limit.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <cerrno>
#include <future>
#include <system_error>

namespace fs = std::filesystem;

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
