/*
 * Cuts one face out of a font collection and rebuilds it as a standalone font in a new block. A
 * first pass over the face's table records checks each range and adds up the output size; a second
 * pass copies the tables and rewrites their offsets, relying on those checks. A failed check gives
 * an empty block, and data without the collection tag is returned whole, as face 0 only.
 */
#include "app/ui/font_collection_face.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace tramelo::ui
{
namespace
{
constexpr size_t sfntHeaderSize = 12;
constexpr size_t tableRecordSize = 16;

class BigEndianReader
{
public:
    BigEndianReader(const void* data, size_t dataSize) noexcept : bytes(static_cast<const uint8_t*>(data)), size(dataSize) {}

    // Compares the length with what is left after the offset, since offset + length could wrap
    // around. The read methods below check nothing themselves, so a call to this must cover their
    // range first.
    bool has(uint64_t offset, uint64_t length) const noexcept { return offset <= size && length <= size - offset; }

    uint32_t u32(uint64_t offset) const noexcept
    {
        const uint8_t* p = bytes + offset;
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }

    uint16_t u16(uint64_t offset) const noexcept { return uint16_t((uint32_t(bytes[offset]) << 8) | bytes[offset + 1]); }

    const uint8_t* at(uint64_t offset) const noexcept { return bytes + offset; }

private:
    const uint8_t* bytes;
    size_t size;
};

void putU32(uint8_t* p, uint32_t value) noexcept
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

constexpr uint32_t collectionTag = 0x74746366; // "ttcf"
} // namespace

juce::MemoryBlock extractFontCollectionFace(const juce::MemoryBlock& data, int faceIndex)
{
    return extractFontCollectionFace(data.getData(), data.getSize(), faceIndex);
}

juce::MemoryBlock extractFontCollectionFace(const void* data, size_t size, int faceIndex)
{
    const BigEndianReader in(data, size);
    if (faceIndex < 0 || ! in.has(0, sfntHeaderSize))
        return {};

    if (in.u32(0) != collectionTag)
        return faceIndex == 0 ? juce::MemoryBlock(data, size) : juce::MemoryBlock();

    const uint32_t faceCount = in.u32(8);
    if (uint32_t(faceIndex) >= faceCount || ! in.has(12, uint64_t(faceCount) * 4))
        return {};

    const uint64_t faceOffset = in.u32(12 + uint64_t(faceIndex) * 4);
    if (! in.has(faceOffset, sfntHeaderSize))
        return {};
    const uint16_t tableCount = in.u16(faceOffset + 4);
    const uint64_t directorySize = sfntHeaderSize + uint64_t(tableCount) * tableRecordSize;
    if (! in.has(faceOffset, directorySize))
        return {};

    // Tables are shared between faces and addressed from the start of the
    // collection; the copy gets its own offsets, each table 4-byte aligned.
    uint64_t outputSize = directorySize;
    for (uint16_t t = 0; t < tableCount; ++t)
    {
        const uint64_t record = faceOffset + sfntHeaderSize + uint64_t(t) * tableRecordSize;
        const uint64_t length = in.u32(record + 12);
        if (! in.has(in.u32(record + 8), length))
            return {};
        // Rounds up to a multiple of 4, so a 10-byte table takes 12. The copying loop must advance
        // by the same rule to stay inside the block.
        outputSize += (length + 3) & ~uint64_t(3);
    }
    // The new offsets are stored in 32 bits, and putU32 would cut off a larger one.
    if (outputSize > std::numeric_limits<uint32_t>::max())
        return {};

    // Zero-filled, so the padding after each table is zeros.
    juce::MemoryBlock output(size_t(outputSize), true);
    auto* out = static_cast<uint8_t*>(output.getData());
    // Header and records are copied unchanged; the loop then replaces just the offset in each
    // record.
    std::memcpy(out, in.at(faceOffset), size_t(directorySize));

    uint64_t next = directorySize;
    for (uint16_t t = 0; t < tableCount; ++t)
    {
        const uint64_t record = sfntHeaderSize + uint64_t(t) * tableRecordSize;
        const uint64_t sourceOffset = in.u32(faceOffset + record + 8);
        const uint64_t length = in.u32(faceOffset + record + 12);
        std::memcpy(out + next, in.at(sourceOffset), size_t(length));
        putU32(out + record + 8, uint32_t(next));
        next += (length + 3) & ~uint64_t(3);
    }
    return output;
}

} // namespace tramelo::ui
