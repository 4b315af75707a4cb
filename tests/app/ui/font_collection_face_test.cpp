/*
 * Builds a small two-face font collection in memory and checks that extractFontCollectionFace()
 * turns one face into a font of its own. Collection lays out the bytes with the big-endian put
 * helpers, and the tests read the result back with getU32. Damaged copies of the same bytes must
 * give an empty block, while a plain font must come back unchanged as face 0.
 */
#include "app/ui/font_collection_face.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using tramelo::ui::extractFontCollectionFace;

// Writes big-endian over bytes that already exist. It does not grow the vector, so the caller must
// have sized it first.
void putU16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

uint32_t getU32(const juce::MemoryBlock& block, size_t at)
{
    const auto* p = static_cast<const uint8_t*>(block.getData()) + at;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A two-face collection: face 0 has tables "AAAA" and "SHRD", face 1 has
// "BBBB" and the shared "SHRD". Tables sit at the end, odd lengths included.
struct Collection
{
    std::vector<uint8_t> bytes;
    size_t face1Offset = 0;
    size_t tableOffset[3] = {}; // AAAA, SHRD, BBBB
    std::string table[3] = { "alpha", "shared-data", "bravo!!" };

    Collection()
    {
        // 12 fixed bytes and a four-byte offset for each of two faces make 20. A directory is 12
        // bytes and two 16-byte records, 44. Face 1 therefore starts at 64 and the tables at 20 +
        // 88 = 108.
        const size_t header = 12 + 2 * 4;
        const size_t directory = 12 + 2 * 16;
        bytes.assign(header + 2 * directory, 0);
        // Tables follow each other without padding: AAAA at 108, SHRD at 113, BBBB at 124, ending
        // at 131. SHRD thus starts off a four-byte boundary, which the extracted face has to put
        // right.
        for (int t = 0; t < 3; ++t)
        {
            tableOffset[t] = bytes.size();
            bytes.insert(bytes.end(), table[t].begin(), table[t].end());
        }
        putU32(bytes, 0, 0x74746366);
        putU32(bytes, 4, 0x00010000);
        putU32(bytes, 8, 2);
        putU32(bytes, 12, uint32_t(header));
        face1Offset = header + directory;
        putU32(bytes, 16, uint32_t(face1Offset));
        writeFace(header, { { "AAAA", 0 }, { "SHRD", 1 } });
        writeFace(face1Offset, { { "BBBB", 2 }, { "SHRD", 1 } });
    }

    // Writes one face's directory at the given position. Table offsets count from the start of the
    // whole collection, not of the face, which is how both faces can point to the same SHRD bytes.
    void writeFace(size_t at, std::initializer_list<std::pair<const char*, int>> tables)
    {
        putU32(bytes, at, 0x4F54544F); // "OTTO"
        putU16(bytes, at + 4, uint32_t(tables.size()));
        size_t record = at + 12;
        for (const auto& [tag, index] : tables)
        {
            std::copy(tag, tag + 4, bytes.begin() + long(record));
            // A recognisable value that the copy test expects to find unchanged in the extracted
            // record.
            putU32(bytes, record + 4, 0x12345678);
            putU32(bytes, record + 8, uint32_t(tableOffset[index]));
            putU32(bytes, record + 12, uint32_t(table[index].size()));
            record += 16;
        }
    }

    juce::MemoryBlock block() const { return { bytes.data(), bytes.size() }; }
};

TEST(FontCollectionFace, CopiesTheFaceWithItsOwnAlignedTableOffsets)
{
    const Collection collection;
    const auto face = extractFontCollectionFace(collection.block(), 1);

    // The expected face is 44 + 8 + 12 = 64 bytes, without AAAA, which belongs to face 0 only.
    const size_t directory = 12 + 2 * 16;
    // "bravo!!" is 7 bytes, padded to 8; "shared-data" 11, padded to 12.
    ASSERT_EQ(face.getSize(), directory + 8 + 12);
    EXPECT_EQ(getU32(face, 0), 0x4F54544Fu);
    EXPECT_EQ(std::string(static_cast<const char*>(face.getData()) + 12, 4), "BBBB");
    EXPECT_EQ(getU32(face, 12 + 4), 0x12345678u);

    struct Expected
    {
        size_t record;
        uint32_t offset;
        std::string contents;
    };
    // The records sit at 12 and 28. Their offsets now count from the start of the new font: 124
    // becomes 44, and 113 becomes 44 + 8 = 52.
    for (const auto& e : { Expected { 12, uint32_t(directory), "bravo!!" },
                           Expected { 28, uint32_t(directory + 8), "shared-data" } })
    {
        EXPECT_EQ(getU32(face, e.record + 8), e.offset);
        EXPECT_EQ(getU32(face, e.record + 8) % 4, 0u);
        EXPECT_EQ(std::string(static_cast<const char*>(face.getData()) + e.offset, e.contents.size()), e.contents);
    }
}

TEST(FontCollectionFace, RejectsMissingFacesAndMalformedData)
{
    const Collection collection;
    // Changes one word in a copy, so the cases do not affect each other.
    auto withU32 = [&collection](size_t at, uint32_t value)
    {
        auto bytes = collection.bytes;
        putU32(bytes, at, value);
        return juce::MemoryBlock(bytes.data(), bytes.size());
    };
    auto truncated = [&collection](size_t size) { return juce::MemoryBlock(collection.bytes.data(), size); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        int face;
    };
    // The cuts are chosen by position. 17 bytes end inside face 1's offset, held at 16 to 19;
    // face1Offset + 20 ends inside its first record; one byte off the end shortens BBBB, the last
    // table. The length case writes at 12 + 12 into the directory, the last word of the first
    // record. The very large values also test that adding to them cannot wrap round to a position
    // that looks valid.
    const Case cases[] = {
        { "face past the count", collection.block(), 2 },
        { "negative face", collection.block(), -1 },
        { "empty data", {}, 0 },
        { "header cut short", truncated(10), 0 },
        { "offset list cut short", truncated(17), 1 },
        { "directory cut short", truncated(collection.face1Offset + 20), 1 },
        { "table past the end", truncated(collection.bytes.size() - 1), 1 },
        { "absurd face count", withU32(8, 0xFFFFFFFF), 1 },
        { "face offset past the end", withU32(16, 0xFFFFFFF0), 1 },
        { "table length past the end", withU32(collection.face1Offset + 12 + 12, 0x7FFFFFFF), 1 },
        { "plain font, second face", withU32(0, 0x00010000), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Failure is told by an empty block.
        EXPECT_TRUE(extractFontCollectionFace(c.data, c.face).isEmpty());
    }
}

TEST(FontCollectionFace, PassesAPlainFontThroughAsFaceZero)
{
    Collection collection;
    // With another first word the data no longer counts as a collection, so the whole block is the
    // font and nothing is rebuilt.
    putU32(collection.bytes, 0, 0x00010000);
    EXPECT_EQ(extractFontCollectionFace(collection.block(), 0), collection.block());
}
} // namespace
