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

} // namespace
} // namespace tramelo
