/*
 * Decodes a borrowed span through one cursor: a read checks the bytes left before it moves the
 * offset, so a failed check leaves it in place.
 */
#include "embedding/byte_reader.h"

#include "embedding/codec_error.h"

#include <cstring>

namespace tramelo::embedding
{

uint8_t ByteReader::readByte()
{
    requireAvailable(1, 1);
    return bytes[offset++];
}

void ByteReader::readBytes(void* destination, size_t size)
{
    const auto source = take(size);
    // An empty span may hold a null pointer, which memcpy must not get.
    if (size > 0)
        std::memcpy(destination, source.data(), size);
}

std::span<const uint8_t> ByteReader::take(size_t size)
{
    requireAvailable(size, 1);
    const auto taken = bytes.subspan(offset, size);
    offset += size;
    return taken;
}

// A first byte of 254 announces two more bytes, 255 four: 254, 0x2C, 0x01 reads as 300.
uint32_t ByteReader::readSize()
{
    const uint8_t first = readByte();
    if (first < 254)
        return first;
    if (first == 254)
        return readScalar<uint16_t>();
    return readScalar<uint32_t>();
}

void ByteReader::alignTo(size_t alignment)
{
    // The outer modulo turns a full step into none: with alignment 8, offset 5 skips 3 and offset
    // 16 skips 0.
    const size_t padding = (alignment - offset % alignment) % alignment;
    requireAvailable(padding, 1);
    offset += padding;
}

void ByteReader::requireAvailable(uint64_t count, uint64_t elementSize) const
{
    // count * elementSize cannot overflow: count comes from a 32-bit size and
    // elementSize is at most 8.
    if (count * elementSize > remaining())
        throw CodecError("Message truncated: " + std::to_string(count * elementSize) + " bytes needed at offset "
                         + std::to_string(offset) + ", " + std::to_string(remaining()) + " left");
}

} // namespace tramelo::embedding
