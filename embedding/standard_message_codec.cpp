/*
 * Turns an EncodableValue into bytes and back, by recursion over nested lists and maps. Writing
 * branches on the type the variant holds and appends a type byte and then its payload; reading
 * switches on that byte and takes the payload in the same order, so the two sides have to change
 * together. Padding is counted from the start of the message, so one writer or reader must be
 * carried through all of it. The codec holds no state of its own, and what moves forward is the
 * position in the writer or reader.
 */
#include "embedding/standard_message_codec.h"

#include "embedding/byte_reader.h"
#include "embedding/byte_writer.h"
#include "embedding/codec_error.h"

#include <cstring>
#include <type_traits>

namespace tramelo::embedding
{
namespace
{
// These numbers are the wire format, so changing one breaks every peer that uses the old value. 5
// has no entry and is refused on reading like any unknown type byte.
enum TypeByte : uint8_t
{
    nullType = 0,
    trueType = 1,
    falseType = 2,
    int32Type = 3,
    int64Type = 4,
    float64Type = 6,
    stringType = 7,
    uint8ListType = 8,
    int32ListType = 9,
    int64ListType = 10,
    float64ListType = 11,
    listType = 12,
    mapType = 13,
    float32ListType = 14
};

// The size counts elements, not bytes, and the padding comes after it. Three 32-bit integers as a
// whole message take 16 bytes: type at 0, size at 1, padding at 2 and 3, elements from 4. The
// elements are copied as they lie in memory, which is the format's byte order on a little-endian
// machine.
template <typename Element>
void writeTypedList(ByteWriter& writer, uint8_t type, const std::vector<Element>& elements)
{
    writer.writeByte(type);
    writer.writeSize(elements.size());
    if constexpr (sizeof(Element) > 1)
        writer.alignTo(sizeof(Element));
    writer.writeBytes(elements.data(), elements.size() * sizeof(Element));
}

// A typed list's elements as the message holds them, checked against what remains.
template <typename Element>
std::span<const uint8_t> typedListBytes(ByteReader& reader)
{
    const uint32_t count = reader.readSize();
    if constexpr (sizeof(Element) > 1)
        reader.alignTo(sizeof(Element));
    // Checked after the padding, so that only bytes left for elements count, and before either
    // caller sizes a vector from the result.
    reader.requireAvailable(count, sizeof(Element));
    return reader.take(static_cast<size_t>(count) * sizeof(Element));
}

// Copied rather than viewed in place: padding is relative to the message, so the elements'
// addresses in memory need not suit Element.
template <typename Element>
std::vector<Element> readTypedList(ByteReader& reader)
{
    const auto bytes = typedListBytes<Element>(reader);
    std::vector<Element> elements(bytes.size() / sizeof(Element));
    // An empty list may have null data pointers, which memcpy must not be given even for zero
    // bytes.
    if (! bytes.empty())
        std::memcpy(elements.data(), bytes.data(), bytes.size());
    return elements;
}

// Each element is widened on its own, so only the list of doubles is allocated: 8 bytes of 32-bit
// floats give 2 values. Every float has an exact double, so no precision is lost.
template <typename Element>
std::vector<double> readWidenedList(ByteReader& reader)
{
    const auto bytes = typedListBytes<Element>(reader);
    std::vector<double> values(bytes.size() / sizeof(Element));
    for (size_t i = 0; i < values.size(); ++i)
    {
        Element element;
        std::memcpy(&element, bytes.data() + i * sizeof(Element), sizeof(Element));
        values[i] = static_cast<double>(element);
    }
    return values;
}
} // namespace

// The type byte is consumed before the kind of value is known. After an empty answer, a caller
// that still wants the value has to start again with a new reader.
std::optional<std::vector<double>> StandardMessageCodec::readRealList(ByteReader& reader) const
{
    switch (reader.readByte())
    {
        case float32ListType: return readWidenedList<float>(reader);
        case float64ListType: return readWidenedList<double>(reader);
        default: return std::nullopt;
    }
}

const StandardMessageCodec& StandardMessageCodec::getInstance() noexcept
{
    // Made on the first call, which the language keeps to one thread. The methods are const and
    // there are no fields, so threads can share it.
    static const StandardMessageCodec instance;
    return instance;
}

// Null becomes a single 0 byte, not an empty message; decodeMessage reads both as null.
std::vector<uint8_t> StandardMessageCodec::encodeMessage(const EncodableValue& value) const
{
    std::vector<uint8_t> bytes;
    ByteWriter writer(bytes);
    writeValue(writer, value);
    return bytes;
}

EncodableValue StandardMessageCodec::decodeMessage(std::span<const uint8_t> message) const
{
    if (message.empty())
        return {};
    ByteReader reader(message);
    EncodableValue value = readValue(reader);
    // The bytes 1, 1 hold a complete true and one byte more, so they are refused rather than read
    // as true.
    if (! reader.atEnd())
        throw CodecError("Message corrupted: " + std::to_string(reader.remaining()) + " bytes after the value");
    return value;
}

// The type byte comes first in each branch. Nesting is limited on reading alone, so a value meant
// to be read back has to stay within maxNestingDepth.
void StandardMessageCodec::writeValue(ByteWriter& writer, const EncodableValue& value) const
{
    std::visit(
        [this, &writer](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::monostate>)
            {
                writer.writeByte(nullType);
            }
            else if constexpr (std::is_same_v<T, bool>)
            {
                writer.writeByte(held ? trueType : falseType);
            }
            else if constexpr (std::is_same_v<T, int32_t>)
            {
                writer.writeByte(int32Type);
                writer.writeScalar(held);
            }
            else if constexpr (std::is_same_v<T, int64_t>)
            {
                writer.writeByte(int64Type);
                writer.writeScalar(held);
            }
            else if constexpr (std::is_same_v<T, double>)
            {
                writer.writeByte(float64Type);
                // Of the scalars only the double is padded; the 64-bit integer follows its type
                // byte directly. A double as a whole message has its type at 0 and its value at 8.
                writer.alignTo(8);
                writer.writeScalar(held);
            }
            else if constexpr (std::is_same_v<T, std::string>)
            {
                writer.writeByte(stringType);
                // The length is in bytes, not characters, so a character of two bytes counts as 2.
                writer.writeSize(held.size());
                writer.writeBytes(held.data(), held.size());
            }
            else if constexpr (std::is_same_v<T, std::vector<uint8_t>>)
                writeTypedList(writer, uint8ListType, held);
            else if constexpr (std::is_same_v<T, std::vector<int32_t>>)
                writeTypedList(writer, int32ListType, held);
            else if constexpr (std::is_same_v<T, std::vector<int64_t>>)
                writeTypedList(writer, int64ListType, held);
            else if constexpr (std::is_same_v<T, std::vector<float>>)
                writeTypedList(writer, float32ListType, held);
            else if constexpr (std::is_same_v<T, std::vector<double>>)
                writeTypedList(writer, float64ListType, held);
            else if constexpr (std::is_same_v<T, EncodableList>)
            {
                writer.writeByte(listType);
                writer.writeSize(held.size());
                for (const auto& element : held)
                    writeValue(writer, element);
            }
            else
            {
                // A type newly added to the variant stops the build here instead of being written
                // as a map.
                static_assert(std::is_same_v<T, EncodableMap>);
                writer.writeByte(mapType);
                // Counts pairs: a size of 2 is followed by four values, each key directly before
                // its element.
                writer.writeSize(held.size());
                for (const auto& [key, element] : held)
                {
                    writeValue(writer, key);
                    writeValue(writer, element);
                }
            }
        },
        value.variant());
}

EncodableValue StandardMessageCodec::readValue(ByteReader& reader) const
{
    return readValueAtDepth(reader, 0);
}

// Scalars, strings and typed lists return from inside the switch. Only lists and maps leave it, to
// share the depth check and the count below.
EncodableValue StandardMessageCodec::readValueAtDepth(ByteReader& reader, int depth) const
{
    // Taken before the type byte is read, so that the error names the byte itself and not the one
    // after it.
    const size_t typeOffset = reader.position();
    const uint8_t type = reader.readByte();
    switch (type)
    {
        case nullType:
            return {};
        case trueType:
            return true;
        case falseType:
            return false;
        case int32Type:
            return reader.readScalar<int32_t>();
        case int64Type:
            return reader.readScalar<int64_t>();
        case float64Type:
            reader.alignTo(8);
            return reader.readScalar<double>();
        case stringType:
        {
            const uint32_t size = reader.readSize();
            // Comes before the string is made, so a false size cannot cause a large allocation.
            reader.requireAvailable(size, 1);
            std::string text(size, '\0');
            reader.readBytes(text.data(), size);
            return text;
        }
        case uint8ListType:
            return readTypedList<uint8_t>(reader);
        case int32ListType:
            return readTypedList<int32_t>(reader);
        case int64ListType:
            return readTypedList<int64_t>(reader);
        case float32ListType:
            return readTypedList<float>(reader);
        case float64ListType:
            return readTypedList<double>(reader);
        case listType:
        case mapType:
            break;
        default:
            throw CodecError("Unknown type byte " + std::to_string(type) + " at offset " + std::to_string(typeOffset));
    }

    // The outermost value is at depth 0, so 256 lists inside one another are read and a 257th
    // throws. A scalar inside the innermost one is still accepted, having returned above.
    if (depth >= maxNestingDepth)
        throw CodecError("Message nested deeper than " + std::to_string(maxNestingDepth) + " levels");

    const uint32_t count = reader.readSize();
    if (type == listType)
    {
        // Every element takes at least one byte, so a larger count is a lie.
        // No reserve: memory grows with what is actually decoded, never with
        // what a size field claims.
        reader.requireAvailable(count, 1);
        EncodableList list;
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(readValueAtDepth(reader, depth + 1));
        return list;
    }

    // A pair takes at least two bytes, one for each type byte: a count of 3 with 5 bytes left is
    // refused.
    reader.requireAvailable(count, 2);
    EncodableMap map;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Key and element are read in separate statements because the order in which function
        // arguments are evaluated is not fixed.
        EncodableValue key = readValueAtDepth(reader, depth + 1);
        EncodableValue element = readValueAtDepth(reader, depth + 1);
        // Encoders write keys in order, so the end is the usual place; a
        // repeated key keeps its last value, as a map literal would.
        map.insert_or_assign(map.end(), std::move(key), std::move(element));
    }
    return map;
}

} // namespace tramelo::embedding
