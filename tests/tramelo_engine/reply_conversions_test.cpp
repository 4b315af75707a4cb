/*
 * Checks how engine replies are read as lists and as real numbers, and which values are refused
 * with EngineReplyTypeError. The list test covers the plain, typed and non-list cases of
 * listOrFail, with isList expected to agree. The real-number test feeds one sequence through three
 * list forms and expects equal doubles from each.
 */
#include "tramelo_engine/reply_conversions.h"

#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tramelo
{
namespace
{
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

TEST(ReplyConversionsTest, ListOrFailReadsAPlainListInPlaceAndWidensTypedLists)
{
    const EncodableValue plain(EncodableList { 0.5, "a" });
    std::optional<EncodableList> widened;
    // Comparing addresses rather than contents proves that no copy was made: the result is the
    // list inside plain and lives only as long as plain does.
    EXPECT_EQ(&reply::listOrFail(plain, widened), plain.getIf<EncodableList>());
    EXPECT_FALSE(widened.has_value());

    const EncodableValue typed(std::vector<float> { 0.25f, 1.0f });
    EXPECT_EQ(reply::listOrFail(typed, widened), (EncodableList { 0.25, 1.0 }));
    EXPECT_TRUE(reply::isList(typed));

    for (const auto& notAList : { EncodableValue(), EncodableValue(0.5), EncodableValue(EncodableMap {}) })
    {
        EXPECT_FALSE(reply::isList(notAList));
        try
        {
            reply::listOrFail(notAList, widened);
            ADD_FAILURE() << reply::kindName(notAList) << " read as a list";
        }
        catch (const EngineReplyTypeError& error)
        {
            EXPECT_EQ(std::string(error.what()), "expected a list reply, got " + reply::kindName(notAList));
        }
    }
}

// Frames come as typed float lists from the engine and as plain lists from
// older handlers: every form reads as the same exact doubles.
TEST(ReplyConversionsTest, RealListReplyReadsEveryListFormAlike)
{
    // The f suffix matters: 0.1f widened to double is about 0.100000001490116, which is not equal
    // to the double 0.1.
    const std::vector<double> expected { 0.1f, -0.0f, 3.4e38f, 2.0 };
    const EncodableValue forms[] = {
        EncodableValue(std::vector<float> { 0.1f, -0.0f, 3.4e38f, 2.0f }),
        EncodableValue(std::vector<double> { 0.1f, -0.0f, 3.4e38f, 2.0 }),
        EncodableValue(EncodableList { static_cast<double>(0.1f), -0.0, static_cast<double>(3.4e38f), std::int32_t { 2 } }),
    };
    for (const auto& form : forms)
    {
        SCOPED_TRACE(reply::kindName(form));
        const auto reals = reply::realListReply(form);
        // A wrong size has to end the test here, because the loop indexes reals up to the expected
        // size.
        ASSERT_EQ(reals.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(EncodableValue(reals[i]), EncodableValue(expected[i])) << i;
    }
    // Null reads as an empty list here, whereas listOrFail throws on it.
    EXPECT_TRUE(reply::realListReply(EncodableValue()).empty());
    EXPECT_THROW(reply::realListReply(EncodableValue(EncodableList { "a" })), EngineReplyTypeError);
}

} // namespace
} // namespace tramelo
