#include "app/core/file_system.h"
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

} // namespace tramelo
