#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tramelo::embedding
{

// Appends little-endian values to a message. Alignment counts from the start
// of the message, which is what the standard codec pads against.
class ByteWriter
{
public:
    explicit ByteWriter(std::vector<uint8_t>& target) noexcept : bytes(target) {}

    void writeByte(uint8_t value) { bytes.push_back(value); }

    void writeBytes(const void* data, size_t size)
    {
        if (size == 0)
            return;
        const auto* first = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), first, first + size);
    }

    // Little-endian hosts only (x86-64, arm64 Linux); checked at compile time.
    template <typename T>
    void writeScalar(T value)
    {
        static_assert(std::endian::native == std::endian::little);
        writeBytes(&value, sizeof(T));
    }

    void writeSize(size_t size);

    void alignTo(size_t alignment)
    {
        while (bytes.size() % alignment != 0)
            bytes.push_back(0);
    }

private:
    std::vector<uint8_t>& bytes;
};

} // namespace tramelo::embedding
