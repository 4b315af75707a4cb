/*
 * Pins how method calls and their replies are laid out as bytes, and checks that both come back
 * unchanged. A call is a name string followed by one arguments value; a reply is an envelope byte,
 * 0 for success or 1 for an error, followed by its values. A reply of no bytes at all means not
 * implemented. The last test holds a direct reader for lists of real numbers to the result of the
 * general reply decoder.
 */
#include "embedding/codec_error.h"
#include "embedding/standard_method_codec.h"
#include "tests/support/channel_test_printers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace tramelo::embedding;
using Bytes = std::vector<uint8_t>;

const StandardMethodCodec& codec = StandardMethodCodec::getInstance();

TEST(StandardMethodCodec, WritesTheKnownBytes)
{
    EXPECT_EQ(codec.encodeMethodCall(MethodCall("play")), (Bytes { 0x07, 0x04, 'p', 'l', 'a', 'y', 0x00 }));
    // The double pads against the start of the call, after the name.
    EXPECT_EQ(codec.encodeMethodCall(MethodCall("seek", 1.5)),
              (Bytes { 0x07, 0x04, 's', 'e', 'e', 'k', 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f }));
    EXPECT_EQ(codec.encodeSuccessEnvelope(int32_t { 5 }), (Bytes { 0x00, 0x03, 0x05, 0x00, 0x00, 0x00 }));
    // An omitted result is still written, as null, so a success reply is never just its envelope
    // byte.
    EXPECT_EQ(codec.encodeSuccessEnvelope(), (Bytes { 0x00, 0x00 }));
    // Alignment counts the envelope byte: the type byte sits at offset 1, so six zeros bring the
    // payload to offset 8.
    EXPECT_EQ(codec.encodeSuccessEnvelope(2.0), (Bytes { 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40 }));
    // Message and details keep their places when omitted: each is written as a null byte.
    EXPECT_EQ(codec.encodeErrorEnvelope("E"), (Bytes { 0x01, 0x07, 0x01, 'E', 0x00, 0x00 }));
    EXPECT_EQ(codec.encodeErrorEnvelope("E", "m", true), (Bytes { 0x01, 0x07, 0x01, 'E', 0x07, 0x01, 'm', 0x01 }));
    EXPECT_TRUE(codec.encodeReply(MethodReply::makeNotImplemented()).empty());
}

TEST(StandardMethodCodec, RoundTripsCallsAndReplies)
{
    const EncodableValue arguments = EncodableMap { { "row", int32_t { 2 } }, { "gain", 1.25 }, { "name", "Vocals" }, { "ids", EncodableList { int64_t { 9 } } } };
    // The third call has an empty name, so its float payload starts at offset 4 and needs no
    // padding.
    for (const MethodCall& call : { MethodCall("play"), MethodCall("setRowGain", arguments), MethodCall("", std::vector<float> { 1.0f, 2.0f }) })
    {
        const MethodCall decoded = codec.decodeMethodCall(codec.encodeMethodCall(call));
        EXPECT_EQ(decoded.method(), call.method());
        EXPECT_EQ(decoded.arguments(), call.arguments());
    }

    const std::vector<MethodReply> replies {
        MethodReply::makeSuccess({}),
        MethodReply::makeSuccess(arguments),
        MethodReply::makeError("JUCE_ERROR", "boom", arguments),
        MethodReply::makeError("CODE"),
        MethodReply::makeError("CODE", ""), // an empty message stays apart from a null one
        MethodReply::makeNotImplemented(),
    };
    for (const MethodReply& reply : replies)
    {
        SCOPED_TRACE(::testing::PrintToString(reply));
        EXPECT_EQ(codec.decodeReply(codec.encodeReply(reply)), reply);
    }
}

TEST(StandardMethodCodec, RejectsMalformedCallsAndEnvelopes)
{
    // Unlike a plain message, a call of no bytes is an error, because the name is required.
    const std::vector<std::pair<std::string, Bytes>> calls {
        { "empty call", {} },
        { "name is an int32", { 0x03, 0x01, 0x00, 0x00, 0x00, 0x00 } },
        { "no arguments value", { 0x07, 0x01, 'a' } },
        { "bytes after the arguments", { 0x07, 0x01, 'a', 0x00, 0x00 } },
    };
    for (const auto& [name, bytes] : calls)
    {
        SCOPED_TRACE(name);
        EXPECT_THROW(codec.decodeMethodCall(bytes), CodecError);
    }

    // The wrong-type cases are complete apart from the one bad value: the int32 code is followed
    // by two nulls for message and details, so a length check alone would not refuse it.
    const std::vector<std::pair<std::string, Bytes>> envelopes {
        { "unknown envelope", { 0x02, 0x00 } },
        { "success without a value", { 0x00 } },
        { "success with bytes after the value", { 0x00, 0x00, 0x00 } },
        { "error code is not a string", { 0x01, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00 } },
        { "error message is a bool", { 0x01, 0x07, 0x01, 'E', 0x01, 0x00 } },
        { "error without details", { 0x01, 0x07, 0x01, 'E', 0x00 } },
    };
    for (const auto& [name, bytes] : envelopes)
    {
        SCOPED_TRACE(name);
        EXPECT_THROW(codec.decodeReply(bytes), CodecError);
    }
}

// A float list read straight into doubles is the list decodeReply gives,
// widened; every other reply, malformed ones included, is left to decodeReply.
TEST(StandardMethodCodec, ReadsAFloatListReplyStraightIntoTheSameDoubles)
{
    // Derives the expected list through the general decoder. Every float is exactly representable
    // as a double, so the comparison can be exact; 0.001f widens to the float's own value, not to
    // the double 0.001.
    const auto widened = [](const MethodReply& reply) -> std::vector<double> {
        if (const auto* floats = reply.value.getIf<std::vector<float>>())
            return { floats->begin(), floats->end() };
        return reply.value.as<std::vector<double>>();
    };
    // 1152 elements exceed 253, so that list takes the longer size field.
    const std::vector<std::pair<std::string, EncodableValue>> lists {
        { "float32", std::vector<float> { 0.5f, 0.001f, -3.25f, 1.0e-30f, std::numeric_limits<float>::infinity() } },
        { "float64", std::vector<double> { 0.1, -2.0, 1.0e300 } },
        { "empty float32", std::vector<float> {} },
        { "long float32", std::vector<float>(1152, 0.25f) },
    };
    for (const auto& [name, value] : lists)
    {
        SCOPED_TRACE(name);
        const auto bytes = codec.encodeSuccessEnvelope(value);
        const auto direct = codec.decodeRealListSuccess(bytes);
        // Must be an ASSERT, as the next line dereferences the optional.
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(*direct, widened(codec.decodeReply(bytes)));
    }

    // The count still says two floats, but only seven of their eight payload bytes remain.
    auto truncated = codec.encodeSuccessEnvelope(std::vector<float> { 1.0f, 2.0f });
    truncated.pop_back();
    auto trailing = codec.encodeSuccessEnvelope(std::vector<float> { 1.0f });
    trailing.push_back(0x00);
    const std::vector<std::pair<std::string, Bytes>> others {
        { "not implemented", {} },
        { "null", codec.encodeSuccessEnvelope() },
        { "boxed numbers", codec.encodeSuccessEnvelope(EncodableList { EncodableValue(1.0) }) },
        { "int32 list", codec.encodeSuccessEnvelope(std::vector<int32_t> { 1 }) },
        { "error", codec.encodeErrorEnvelope("E", "m", std::vector<float> { 1.0f }) },
        { "truncated list", truncated },
        { "bytes after the list", trailing },
    };
    // An empty optional means "use decodeReply", not "bad reply": valid replies of other kinds and
    // malformed lists give the same answer here.
    for (const auto& [name, bytes] : others)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(codec.decodeRealListSuccess(bytes).has_value());
    }
}
} // namespace
