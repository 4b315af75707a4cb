/*
 * Checks that a reply is read as a requested type only when it holds exactly that kind, and that
 * error and not-implemented replies keep their own outcome whatever type was asked for.
 */
#include "embedding/typed_reply.h"
#include "tests/support/channel_test_printers.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo::embedding;

TEST(TypedReply, ReadsOnlyTheAskedKind)
{
    const MethodReply int32Reply = MethodReply::makeSuccess(int32_t { 7 });
    EXPECT_EQ(readReplyAs<int32_t>(int32Reply).value, 7);
    // No silent widening: an int32 asked for as int64 or double is the wrong type.
    EXPECT_EQ(readReplyAs<int64_t>(int32Reply).kind, ReplyKind::wrongType);
    EXPECT_EQ(readReplyAs<double>(int32Reply).kind, ReplyKind::wrongType);
    EXPECT_EQ(readReplyAs<EncodableMap>(MethodReply::makeSuccess(EncodableList {})).kind, ReplyKind::wrongType);

    // Asking for EncodableValue itself accepts the int32 as it is.
    const TypedReply<EncodableValue> any = readReplyAs<EncodableValue>(int32Reply);
    EXPECT_EQ(any.kind, ReplyKind::value);
    EXPECT_EQ(any.value, EncodableValue(int32_t { 7 }));

    const TypedReply<std::string> error = readReplyAs<std::string>(MethodReply::makeError("E", "m", int32_t { 1 }));
    EXPECT_EQ(error.kind, ReplyKind::error);
    // The original reply travels with the result, so error details stay available.
    EXPECT_EQ(error.reply.errorDetails, EncodableValue(int32_t { 1 }));
    EXPECT_EQ(readReplyAs<std::string>(MethodReply::makeNotImplemented()).kind, ReplyKind::notImplemented);
}
} // namespace
