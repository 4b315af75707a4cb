#include "app/core/file_system.h"
#include "tests/app/helpers/project_library_test_fixture.h"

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

} // namespace tramelo
