#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tramelo::embedding
{

// Reads little-endian values from a message. Every read checks the bytes that
// remain first and throws CodecError instead of running past the end.
class ByteReader
{
public:
    explicit ByteReader(std::span<const uint8_t> message) noexcept : bytes(message) {}

    uint8_t readByte();
    void readBytes(void* destination, size_t size);
    // The next size bytes, in place.
    std::span<const uint8_t> take(size_t size);
    uint32_t readSize();
    void alignTo(size_t alignment);

    template <typename T>
    T readScalar()
    {
        T value {};
        readBytes(&value, sizeof(T));
        return value;
    }

    // Throws unless count elements of elementSize bytes remain: a size field
    // can never make the decoder allocate more than the message holds.
    void requireAvailable(uint64_t count, uint64_t elementSize) const;

    size_t position() const noexcept { return offset; }
    size_t remaining() const noexcept { return bytes.size() - offset; }
    bool atEnd() const noexcept { return offset == bytes.size(); }

private:
    std::span<const uint8_t> bytes;
    size_t offset = 0;
};

} // namespace tramelo::embedding
