#include "app/core/zip_archive.h"

#include "app/core/file_system.h"
#include "tests/app/core/damaged_archive.h"
#include "tests/app/helpers/project_library/bundle_test_support.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tramelo::zip
{
namespace
{

// Every damaged archive is read within what its directory declares or
// refused with ZipError; reading never changes the archive.
TEST(ZipArchive, DamagedArchivesAreReadWithinTheirDeclaredSizesOrRefused)
{
    testing::TemporaryFolder temporary;
    ZipWriter writer;
    writer.addFile("project.json", std::string(3000, '{') + "\"name\":\"Song\"", true);
    writer.addFile("audio/a.wav", std::string(500, 'a'), false);
    writer.addDirectory("audio/");
    writer.addSymbolicLink("audio/link", "../../outside");
    const auto seed = writer.finish();
    const auto file = temporary / "bundle.zip";

    std::mt19937 random(5);
    int entriesRead = 0;
    for (int iteration = 0; iteration < 1200; ++iteration)
    {
        const auto bytes = test_fixtures::damagedArchive(seed, random);
        testing::writeBytes(file, bytes);
        try
        {
            const RegularFileReader archive(file);
            for (const auto& entry : readDirectory(archive, 8))
            {
                std::ostringstream out;
                try
                {
                    extractEntry(archive, entry, out);
                    ++entriesRead;
                }
                catch (const ZipError&)
                {
                }
                EXPECT_LE(out.str().size(), entry.uncompressedSize);
            }
        }
        catch (const ZipError&)
        {
        }
        ASSERT_EQ(FileSystem().readFile(file), bytes);
    }
    EXPECT_GT(entriesRead, 100);   // the damage must reach the entries, not only the directory
}

std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void putLe32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Where each central directory record starts, in an archive with no comment.
std::vector<std::size_t> centralRecords(const std::string& bytes)
{
    std::vector<std::size_t> records;
    const auto end = bytes.size() - 22;
    for (auto at = std::size_t { le32(bytes, end + 16) }; at < end;)
    {
        records.push_back(at);
        at += 46 + (le32(bytes, at + 28) & 0xffff) + (le32(bytes, at + 30) & 0xffff) + (le32(bytes, at + 32) & 0xffff);
    }
    return records;
}

// Records that point at one entry's data make each of them inflate it again:
// a small archive would cost the work of one many times its size. Such an
// archive is refused before any entry is read.
TEST(ZipArchive, EntriesThatShareTheirDataAreRefusedBeforeAnyIsRead)
{
    testing::TemporaryFolder temporary;
    const std::string content(4000, 'a');
    ZipWriter writer;
    writer.addFile("audio/a.wav", content, false);
    for (int copy = 0; copy < 3; ++copy)
        writer.addFile("audio/copy" + std::to_string(copy) + ".wav", "", false);
    auto bytes = writer.finish();
    const auto records = centralRecords(bytes);
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 1; i < records.size(); ++i)
        for (const auto field : { 16, 20, 24, 42 }) // CRC, both sizes, local header: those of the first entry
            putLe32(bytes, records[i] + field, le32(bytes, records[0] + field));
    const auto file = temporary / "shared.zip";
    testing::writeBytes(file, bytes);

    const RegularFileReader archive(file);
    EXPECT_THROW(readDirectory(archive), ZipError);
    // The data itself is sound: read once, it is the first entry.
    const auto first = readDirectory(archive, 1);
    ASSERT_EQ(first.size(), 1u);
    std::ostringstream out;
    extractEntry(archive, first[0], out);
    EXPECT_EQ(out.str(), content);
}

// Whatever its size, an entry reads back whole, stored or deflated; one whose
// compressed data is cut short is refused. Silence that ends a recording just
// past a multiple of the reader's 1 MiB buffer is the case that matters: its
// last match is cut by the full buffer after all input has been taken.
TEST(ZipArchive, EntriesReadBackWholeAtEverySizeAndCutOnesAreRefused)
{
    testing::TemporaryFolder temporary;
    constexpr std::size_t mebibyte = 1 << 20;
    const std::vector<std::pair<const char*, std::string>> contents = {
        { "empty", "" },
        { "one byte", "x" },
        { "1 MiB of silence", std::string(mebibyte, '\0') },
        { "silence just past 1 MiB", std::string(mebibyte + 100, '\0') },
        { "silence just past 3 MiB", std::string(3 * mebibyte + 50, '\0') },
    };
    const auto file = temporary / "sizes.zip";
    for (const auto& [label, content] : contents)
    {
        for (const bool deflate : { false, true })
        {
            SCOPED_TRACE(std::string(label) + (deflate ? ", deflated" : ", stored"));
            ZipWriter writer;
            writer.addFile("audio/a.wav", content, deflate);
            auto bytes = writer.finish();
            testing::writeBytes(file, bytes);
            {
                const RegularFileReader archive(file);
                const auto entries = readDirectory(archive);
                ASSERT_EQ(entries.size(), 1u);
                std::ostringstream out;
                EXPECT_NO_THROW(extractEntry(archive, entries[0], out));
                EXPECT_TRUE(out.str() == content) << out.str().size() << " bytes read";
            }
            if (content.empty())
                continue;
            const auto record = centralRecords(bytes)[0];
            putLe32(bytes, record + 20, le32(bytes, record + 20) - 1); // its last compressed byte left out
            testing::writeBytes(file, bytes);
            const RegularFileReader archive(file);
            std::ostringstream out;
            EXPECT_THROW(extractEntry(archive, readDirectory(archive)[0], out), ZipError);
        }
    }
}

} // namespace
} // namespace tramelo::zip
