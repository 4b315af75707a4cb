#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tramelo::embedding
{

class ByteReader;
class ByteWriter;

// The standard message codec's binary form: one type byte per value,
// little-endian scalars, sizes in 1, 3 or 5 bytes, and padding (counted from
// the start of the message) before 4- and 8-byte typed data and doubles.
class StandardMessageCodec
{
public:
    // Deeper nesting is refused while decoding, so a hostile message cannot
    // exhaust the stack.
    static constexpr int maxNestingDepth = 256;

    static const StandardMessageCodec& getInstance() noexcept;

    std::vector<uint8_t> encodeMessage(const EncodableValue& value) const;

    // An empty message is null. Throws CodecError for malformed bytes,
    // including bytes left over after the value.
    EncodableValue decodeMessage(std::span<const uint8_t> message) const;

    // Building blocks for the method codec, which writes several values into
    // one message.
    void writeValue(ByteWriter& writer, const EncodableValue& value) const;
    EncodableValue readValue(ByteReader& reader) const;
    // The value at the reader read straight into doubles when it is a list
    // of 32- or 64-bit floats, without the list of its own type between;
    // nothing for any other value (the reader is then of no further use).
    // Throws CodecError for a malformed list.
    std::optional<std::vector<double>> readRealList(ByteReader& reader) const;

private:
    EncodableValue readValueAtDepth(ByteReader& reader, int depth) const;
};

} // namespace tramelo::embedding
