#include "embedding/regular_file_reader.h"

#include "embedding/file_system_error.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(RegularFileReaderTest, ReadsARegularFileByOffsetUpToItsEnd)
{
    testing::TemporaryFolder folder;
    writeBytes(folder / "a.bin", "0123456789");
    const RegularFileReader reader(folder / "a.bin");
    EXPECT_EQ(reader.size(), 10u);
    std::string bytes(4, '\0');
    EXPECT_EQ(reader.readAt(3, bytes.data(), 4), 4u);
    EXPECT_EQ(bytes, "3456");
    EXPECT_EQ(reader.readAt(8, bytes.data(), 4), 2u);
    EXPECT_EQ(reader.readAt(10, bytes.data(), 4), 0u);
}

// A file that cannot be opened fails as a read of that very path, with the
// system's error: a caller tells it from any other failure by those, never by
// a wording that may name the path in other errors too.
TEST(RegularFileReaderTest, AFileThatCannotBeOpenedFailsAsAReadOfThatPath)
{
    testing::TemporaryFolder folder;
    writeBytes(folder / "plain.bin", "x");
    const struct
    {
        const char* label;
        fs::path path;
        std::function<void(const fs::path&)> open;
        int errorNumber;
    } cases[] = {
        { "a missing file", folder / "missing.bin", [](const fs::path& p) { RegularFileReader { p }; }, ENOENT },
        { "below a file", folder / "plain.bin" / "a.bin", [](const fs::path& p) { RegularFileReader { p }; }, ENOTDIR },
        { "a missing file whose links are followed", folder / "missing.sfz", [](const fs::path& p) { readFollowedRegularFile(p); }, ENOENT },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        try
        {
            c.open(c.path);
            ADD_FAILURE() << "opened";
        }
        catch (const FileSystemError& error)
        {
            EXPECT_EQ(error.path(), c.path);
            EXPECT_TRUE(error.failedReading());
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
        }
        catch (const std::exception& other)
        {
            ADD_FAILURE() << "failed as another kind: " << other.what();
        }
    }
}

// A path that passed a check of the path (lstat) and was then swapped for a
// FIFO or a link is refused by the open itself, at once: a FIFO nobody writes
// to would otherwise block its reader for ever.
TEST(RegularFileReaderTest, APathSwappedForAFifoOrALinkAfterItsCheckIsNotRead)
{
    testing::TemporaryFolder folder;
    writeBytes(folder / "elsewhere.bin", "secret");
    struct Case
    {
        const char* label;
        std::function<void(const fs::path&)> swap;
    };
    const Case cases[] = {
        { "a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); } },
        { "a link to a regular file", [&](const fs::path& p) { fs::create_symlink(folder / "elsewhere.bin", p); } },
        { "a folder", [](const fs::path& p) { fs::create_directory(p); } },
    };
    for (const auto& c : cases)
    {
        const auto path = folder / "bundle.tramelo";
        fs::remove_all(path);
        writeBytes(path, "PK");
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.label;
        fs::remove(path);
        c.swap(path);
        EXPECT_THROW(RegularFileReader { path }, NotARegularFileError) << c.label;
    }
}

// The reader for files whose links are followed refuses, at once, whatever
// is no regular file when opened, the end of a chain of links included: a
// FIFO nobody writes to would block an ordinary open for ever, a device might
// never end.
TEST(RegularFileReaderTest, AFollowedReadTakesOnlyARegularFile)
{
    testing::TemporaryFolder folder;
    writeBytes(folder / "song.sfz", "<region>");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    struct Case
    {
        const char* label;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> content; // none: refused as no regular file
    };
    const Case cases[] = {
        { "a regular file", [](const fs::path& p) { writeBytes(p, "<group>"); }, "<group>" },
        { "a link to a regular file", [&](const fs::path& p) { fs::create_symlink(folder / "song.sfz", p); }, "<region>" },
        { "a FIFO nobody writes to", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt },
        { "a link to a FIFO", [&](const fs::path& p) { fs::create_symlink(folder / "pipe", p); }, std::nullopt },
        { "a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt },
        { "a folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto path = folder / "kit.sfz";
        fs::remove_all(path);
        c.make(path);
        if (c.content.has_value())
            EXPECT_EQ(readFollowedRegularFile(path), *c.content);
        else
            EXPECT_THROW(readFollowedRegularFile(path), NotARegularFileError);
    }
}

// The followed file's descriptor is handed on for plain reads: back in
// blocking mode, and neither kind of descriptor leaks into a child.
TEST(RegularFileReaderTest, DescriptorsHandedOnAreCloseOnExecAndAFollowedOneBlocks)
{
    testing::TemporaryFolder folder;
    writeBytes(folder / "song.sfz", "<region>");
    fs::create_symlink(folder / "song.sfz", folder / "kit.sfz");

    struct ::stat info {};
    const int followed = openFollowedRegularFile(folder / "kit.sfz", info);
    ASSERT_GE(followed, 0);
    EXPECT_EQ(info.st_size, 8);
    EXPECT_EQ(::fcntl(followed, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(followed, F_GETFD) & FD_CLOEXEC, 0);
    ::close(followed);

    const RegularFileReader reader(folder / "song.sfz");
    EXPECT_NE(::fcntl(reader.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
}
} // namespace
} // namespace tramelo
