#include "app/core/sha.h"
#include "app/core/uuid.h"
#include "embedding/regular_file_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace tramelo
{

TEST(ShaTest, KnownDigests)
{
    EXPECT_EQ(toLowerHex(sha1("").data(), 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(toLowerHex(sha1("abc").data(), 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Crosses the 56-byte padding boundary into a second block.
    EXPECT_EQ(toLowerHex(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq").data(), 20),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ShaTest, FileDigestMatchesBytes)
{
    const auto file = std::filesystem::temp_directory_path() / ("tramelo-sha-" + uuidV4());
    std::string bytes(300000, 'x');
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(sha256HexOfFile(file), sha256Hex(bytes));
    std::filesystem::remove(file);
}

// A FIFO in a file's place (a source swapped for one) is refused, never
// waited on for a writer.
TEST(ShaTest, AFileDigestOfAFifoIsRefused)
{
    const auto fifo = std::filesystem::temp_directory_path() / ("tramelo-sha-" + uuidV4());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(sha256HexOfFile(fifo), NotARegularFileError);
    std::filesystem::remove(fifo);
}

TEST(UuidTest, VersionFiveMatchesReferenceVectors)
{
    constexpr std::string_view dns = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    EXPECT_EQ(uuidV5(dns, "www.example.com"), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    EXPECT_EQ(uuidV5(dns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_THROW(uuidV5("not-a-uuid", "x"), std::invalid_argument);
}

TEST(UuidTest, VersionFourIsCanonicalAndRandom)
{
    const auto a = uuidV4();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(a, uuidV4());
}

} // namespace tramelo
