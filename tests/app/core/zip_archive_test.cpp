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

} // namespace
} // namespace tramelo::zip
