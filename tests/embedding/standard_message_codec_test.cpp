/*
 * Pins a binary message format from three sides: values must survive a round trip, chosen values
 * must encode to exact bytes, and damaged bytes must be refused with CodecError. The builder
 * functions supply values for the round trips, and expectRejected carries the refusal checks. That
 * helper relies on the global operator new defined here, which serves the whole test program and
 * records the largest single request while a flag is on. The flag and the peak are process-wide,
 * so two measured decodes must not overlap.
 */
#include "embedding/codec_error.h"
#include "embedding/standard_message_codec.h"
#include "tests/support/channel_test_printers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

// Records the largest allocation while a decode runs, to show that a size
// field never makes the decoder allocate what the message does not hold.
// The replacement pairs malloc with free throughout; GCC cannot see that.
// Not inlined, so memory checkers that intercept these by name stay consistent.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace
{
// Off by default, so allocations outside a measured decode only pay for one relaxed load.
std::atomic<bool> trackingAllocations { false };
// Holds the biggest single request, not a running total: many small allocations leave it small.
std::atomic<size_t> largestAllocation { 0 };
} // namespace

// The default array and nothrow forms of new forward here, so their requests are measured too.
// Nothing in this function may itself allocate through new, or it would recurse.
__attribute__((noinline)) void* operator new(std::size_t size)
{
    if (trackingAllocations.load(std::memory_order_relaxed))
    {
        size_t seen = largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once another thread has stored a larger
        // peak. With size 64 and seen 16, a rival store of 100 makes the exchange fail, seen
        // becomes 100, and 64 no longer qualifies.
        while (size > seen && ! largestAllocation.compare_exchange_weak(seen, size))
        {
        }
    }
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // return a non-null pointer even for size zero.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

__attribute__((noinline)) void operator delete(void* memory) noexcept
{
    std::free(memory);
}

__attribute__((noinline)) void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace
{
using namespace tramelo::embedding;
using Bytes = std::vector<uint8_t>;

const StandardMessageCodec& messageCodec = StandardMessageCodec::getInstance();

// Pairs a value with the label that SCOPED_TRACE prints, since a failing value of 65536 elements
// says little by itself.
struct NamedValue
{
    std::string name;
    EncodableValue value;
};

// Both sides of each change in the size field: up to 253 the size is one byte, from 254 to 65535
// it is a marker and two bytes, and from 65536 a marker and four bytes.
const std::vector<size_t> sizeBoundaries { 0, 1, 253, 254, 65535, 65536 };

// Gives neighbouring elements different values, so a shifted or swapped element shows up. Signed
// and floating kinds run -7, -5.5, -4 and so on, with integers truncating -5.5 to -5. For uint8_t,
// index 85 gives 85 * 3 + 1 = 256, which wraps to 0.
template <typename T>
std::vector<T> ramp(size_t count)
{
    std::vector<T> values(count);
    for (size_t i = 0; i < count; ++i)
    {
        // Unsigned bytes cannot hold the negative start: they count up and wrap.
        if constexpr (std::is_unsigned_v<T>)
            values[i] = static_cast<T>(i * 3 + 1);
        else
            values[i] = static_cast<T>(static_cast<double>(i) * 1.5 - 7.0);
    }
    return values;
}

// Elements are boxed int32 values, each with its own type byte, unlike the packed list that
// ramp<int32_t> yields.
EncodableList intList(size_t count)
{
    EncodableList list;
    for (size_t i = 0; i < count; ++i)
        list.emplace_back(static_cast<int32_t>(i));
    return list;
}

// Keys are int64 and values are strings, so one map exercises two kinds of different width. The
// keys are distinct, which keeps the entry count equal to the requested size.
EncodableMap intKeyedMap(size_t count)
{
    EncodableMap map;
    for (size_t i = 0; i < count; ++i)
        map.emplace(static_cast<int64_t>(i), std::to_string(i));
    return map;
}

// Builds the list in three parts: hand-picked values, each variable-length kind at each boundary
// size, and aligned kinds at shifted offsets.
std::vector<NamedValue> roundTripCases()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    std::vector<NamedValue> cases {
        { "null", EncodableValue() },
        { "true", true },
        { "false", false },
        { "int32 min", std::numeric_limits<int32_t>::min() },
        { "int32 max", std::numeric_limits<int32_t>::max() },
        { "int64 min", std::numeric_limits<int64_t>::min() },
        { "int64 max", std::numeric_limits<int64_t>::max() },
        { "int64 small", int64_t { 1 } },
        { "double", 0.1 },
        { "negative zero", -0.0 },
        { "NaN", nan },
        { "infinity", -infinity },
        { "denormal", std::numeric_limits<double>::denorm_min() },
        { "utf-8 and NUL", std::string("pr\xec\xa0\x9c\0j", 7) },
        { "float32 extremes", std::vector<float> { -0.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::quiet_NaN() } },
        { "same number, three kinds, as keys", EncodableMap { { int32_t { 1 }, "i32" }, { int64_t { 1 }, "i64" }, { 1.0, "f64" } } },
        { "any value as key",
          EncodableMap { { EncodableValue(), 0 },
                         { EncodableList { 1, "a" }, 1 },
                         { EncodableMap { { "k", true } }, 2 },
                         { std::vector<uint8_t> { 9 }, 3 },
                         { nan, 4 } } },
        { "nested", EncodableList { EncodableMap { { "rows", EncodableList { EncodableList {}, EncodableMap {} } } }, 2.5, "x" } },
    };

    for (const size_t size : sizeBoundaries)
    {
        const std::string n = " of " + std::to_string(size);
        cases.push_back({ "string" + n, std::string(size, 'x') });
        cases.push_back({ "uint8 list" + n, ramp<uint8_t>(size) });
        cases.push_back({ "int32 list" + n, ramp<int32_t>(size) });
        cases.push_back({ "int64 list" + n, ramp<int64_t>(size) });
        cases.push_back({ "float32 list" + n, ramp<float>(size) });
        cases.push_back({ "float64 list" + n, ramp<double>(size) });
        cases.push_back({ "list" + n, intList(size) });
        cases.push_back({ "map" + n, intKeyedMap(size) });
    }

    // Padding counts from the start of the message: shift each aligned kind
    // through every offset modulo 8.
    for (size_t shift = 0; shift < 8; ++shift)
    {
        const std::string n = " after " + std::to_string(shift) + " bytes";
        // Before the aligned value come the list header (2 bytes), the string header (2 bytes),
        // the filler and the value's own type byte. A double's padding thus starts at offset 5 +
        // shift: shift 3 lands on 8 and needs none, while shift 4 lands on 9 and needs seven
        // zeros.
        for (const EncodableValue& aligned : { EncodableValue(3.25), EncodableValue(ramp<int32_t>(3)), EncodableValue(ramp<int64_t>(3)),
                                               EncodableValue(ramp<float>(3)), EncodableValue(ramp<double>(3)) })
            cases.push_back({ "kind " + std::to_string(aligned.kindIndex()) + n, EncodableList { std::string(shift, 'p'), aligned } });
    }
    return cases;
}

TEST(StandardMessageCodec, RoundTripsEveryKindAndSizeExactly)
{
    for (const auto& [name, value] : roundTripCases())
    {
        SCOPED_TRACE(name);
        const Bytes encoded = messageCodec.encodeMessage(value);
        const EncodableValue decoded = messageCodec.decodeMessage(encoded);
        // The NaN cases need an equality that treats NaN as equal to itself, which plain double
        // comparison does not.
        EXPECT_EQ(decoded, value);
        EXPECT_EQ(decoded.kindIndex(), value.kindIndex());
        // Comparing bytes catches what a value comparison may let through, such as a negative zero
        // that came back as positive zero.
        EXPECT_EQ(messageCodec.encodeMessage(decoded), encoded);
    }
}

TEST(StandardMessageCodec, WritesTheKnownBytes)
{
    // Spells out the alignment zeros as a count. A lone double has its type byte at offset 0, so
    // seven zeros move the payload to offset 8; an int32 list has a two-byte header, so two zeros
    // move it to offset 4.
    auto withPadding = [](Bytes head, size_t zeros, Bytes tail) {
        head.insert(head.end(), zeros, 0);
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Cuts the text off the end of an encoded string and leaves the type byte and size field, so
    // large sizes can be checked without listing their content.
    auto stringHeader = [](size_t size) {
        Bytes bytes = messageCodec.encodeMessage(std::string(size, 'x'));
        bytes.resize(bytes.size() - size);
        return bytes;
    };

    const std::vector<std::pair<EncodableValue, Bytes>> cases {
        { EncodableValue(), { 0x00 } },
        { true, { 0x01 } },
        { false, { 0x02 } },
        { int32_t { 1 }, { 0x03, 0x01, 0x00, 0x00, 0x00 } },
        { int64_t { -2 }, { 0x04, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } },
        { 1.0, withPadding({ 0x06 }, 7, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f }) },
        { "hi", { 0x07, 0x02, 'h', 'i' } },
        { std::vector<uint8_t> { 1, 2 }, { 0x08, 0x02, 0x01, 0x02 } },
        { std::vector<int32_t> { 1 }, withPadding({ 0x09, 0x01 }, 2, { 0x01, 0x00, 0x00, 0x00 }) },
        { std::vector<int64_t> { 1 }, withPadding({ 0x0a, 0x01 }, 6, { 0x01, 0, 0, 0, 0, 0, 0, 0 }) },
        { std::vector<double> { 0.5 }, withPadding({ 0x0b, 0x01 }, 6, { 0, 0, 0, 0, 0, 0, 0xe0, 0x3f }) },
        { std::vector<float> { 1.0f }, withPadding({ 0x0e, 0x01 }, 2, { 0x00, 0x00, 0x80, 0x3f }) },
        { EncodableList { 1, "a" }, { 0x0c, 0x02, 0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 'a' } },
        { EncodableMap { { "a", EncodableValue() } }, { 0x0d, 0x01, 0x07, 0x01, 'a', 0x00 } },
        // A double inside a list pads against the message start, not the list.
        { EncodableList { 2.0 }, withPadding({ 0x0c, 0x01, 0x06 }, 5, { 0, 0, 0, 0, 0, 0, 0x00, 0x40 }) },
    };
    for (const auto& [value, bytes] : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(value));
        EXPECT_EQ(messageCodec.encodeMessage(value), bytes);
    }

    // 253 is the last size held in a single byte. 254 is 0x00fe, written low byte first after the
    // marker 0xfe; 65536 is 0x00010000, written as 00 00 01 00 after the marker 0xff.
    EXPECT_EQ(stringHeader(253), (Bytes { 0x07, 0xfd }));
    EXPECT_EQ(stringHeader(254), (Bytes { 0x07, 0xfe, 0xfe, 0x00 }));
    EXPECT_EQ(stringHeader(65535), (Bytes { 0x07, 0xfe, 0xff, 0xff }));
    EXPECT_EQ(stringHeader(65536), (Bytes { 0x07, 0xff, 0x00, 0x00, 0x01, 0x00 }));
}

TEST(StandardMessageCodec, EmptyMessageIsNull)
{
    // Zero bytes are valid input here, which is why the truncation test starts at length 1.
    EXPECT_TRUE(messageCodec.decodeMessage({}).isNull());
}

// Writes the bytes by hand, so the depth is not subject to any limit in the encoder. Each level is
// a list of one element and the innermost element is null: depth 2 gives 0c 01 0c 01 00.
Bytes nestedLists(size_t depth)
{
    Bytes bytes;
    for (size_t i = 0; i < depth; ++i)
        bytes.insert(bytes.end(), { 0x0c, 0x01 });
    bytes.push_back(0x00);
    return bytes;
}

TEST(StandardMessageCodec, NestingIsCappedAtTheDocumentedDepth)
{
    // The two depths fix the cap from both sides: exactly the maximum is accepted and one list
    // more is refused.
    EXPECT_NO_THROW(messageCodec.decodeMessage(nestedLists(StandardMessageCodec::maxNestingDepth)));
    EXPECT_THROW(messageCodec.decodeMessage(nestedLists(StandardMessageCodec::maxNestingDepth + 1)), CodecError);
}

// Throws CodecError and allocates nothing near what the size fields claim.
void expectRejected(const Bytes& bytes)
{
    // The peak must be cleared before tracking starts, or an earlier case's larger request would
    // be judged here.
    largestAllocation = 0;
    trackingAllocations = true;
    bool rejected = false;
    try
    {
        messageCodec.decodeMessage(bytes);
    }
    catch (const CodecError&)
    {
        // Only CodecError counts as a refusal. Another exception, such as std::bad_alloc from a
        // huge request, leaves the helper and fails the test.
        rejected = true;
    }
    // Tracking stops before the expectations run, so allocations made by GoogleTest are not
    // measured.
    trackingAllocations = false;
    EXPECT_TRUE(rejected);
    // The bound grows with the bytes really present plus a fixed allowance. The seven-byte string
    // that claims 4 GB may request at most 64 * 7 + 1024 = 1472 bytes at once.
    EXPECT_LE(largestAllocation.load(), 64 * bytes.size() + 1024);
}

TEST(StandardMessageCodec, RejectsMalformedBytes)
{
    // The oversized numeric lists carry correct padding and one whole element, so the claimed
    // count is what is wrong with them. A count of 2^31 int32 elements means 2^33 bytes, which
    // would wrap to 0 in 32-bit arithmetic.
    const std::vector<std::pair<std::string, Bytes>> cases {
        { "unknown type 5", { 0x05 } },
        { "unknown type 15", { 0x0f } },
        { "unknown type 255", { 0xff } },
        { "unknown type inside a list", { 0x0c, 0x02, 0x00, 0x42 } },
        { "bytes after the value", { 0x00, 0x00 } },
        { "string claims 4 GB", { 0x07, 0xff, 0xff, 0xff, 0xff, 0xff, 'a' } },
        { "string claims 65535 bytes", { 0x07, 0xfe, 0xff, 0xff, 'a', 'b' } },
        { "float64 list claims 2^32-1 elements", { 0x0b, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "int32 list claims 2^31 elements", { 0x09, 0xff, 0x00, 0x00, 0x00, 0x80, 0, 0, 1, 0, 0, 0 } },
        { "list claims 2^32-1 elements", { 0x0c, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00 } },
        { "map claims 65535 entries", { 0x0d, 0xfe, 0xff, 0xff, 0x00, 0x00 } },
        { "map with a key and no value", { 0x0d, 0x01, 0x00 } },
        { "size field cut short", { 0x07, 0xfe, 0x01 } },
        { "missing double padding", { 0x06, 0x00 } },
        { "nesting far past the cap", nestedLists(100000) },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        expectRejected(bytes);
    }
}

TEST(StandardMessageCodec, RejectsEveryTruncation)
{
    // The 300-character string has a three-byte size field, so some cuts fall inside that field
    // and not just in the text. The last message adds cuts between and inside nested elements.
    const std::vector<EncodableValue> messages {
        int32_t { 7 },
        int64_t { 7 },
        2.5,
        std::string(300, 's'),
        ramp<uint8_t>(5),
        ramp<int32_t>(3),
        ramp<int64_t>(3),
        ramp<float>(3),
        ramp<double>(3),
        EncodableList { 1, EncodableMap { { "key", 1.5 } }, std::string(254, 'l') },
    };
    for (const auto& message : messages)
    {
        const Bytes whole = messageCodec.encodeMessage(message);
        // Each proper prefix must fail, because the header of the outermost value already promises
        // more than a shortened message holds.
        for (size_t length = 1; length < whole.size(); ++length)
        {
            SCOPED_TRACE(::testing::PrintToString(message) + " cut to " + std::to_string(length));
            expectRejected(Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length)));
        }
    }
}

TEST(StandardMessageCodec, RepeatedMapKeyKeepsTheLastValue)
{
    // The header counts two entries, both with the key "k", first true and then false. The decoded
    // map has one entry, so its size may be lower than the encoded count.
    const Bytes bytes { 0x0d, 0x02, 0x07, 0x01, 'k', 0x01, 0x07, 0x01, 'k', 0x02 };
    EXPECT_EQ(messageCodec.decodeMessage(bytes), EncodableValue(EncodableMap { { "k", false } }));
}
} // namespace
