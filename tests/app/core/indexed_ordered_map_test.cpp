#include "app/core/json_text.h"

#include <gtest/gtest.h>

#include <random>

namespace tramelo
{
namespace
{

// The library's own ordered object is the reference: the same operations
// must leave the same keys in the same order with the same values, below and
// above the size where the index starts.
TEST(IndexedOrderedMapTest, BehavesLikeTheLibraryOrderedObject)
{
    std::mt19937 random(77);
    for (const int keyRange : { 4, 12, 13, 31, 32, 33, 40, 3000 })
    {
        Json object = Json::object();
        nlohmann::ordered_json reference = nlohmann::ordered_json::object();
        for (int step = 0; step < keyRange * 6; ++step)
        {
            const auto key = "k" + std::to_string(random() % static_cast<unsigned>(keyRange));
            switch (random() % 6)
            {
                case 0:
                    ASSERT_EQ(object.erase(key), reference.erase(key));
                    break;
                case 1:
                    if (! object.empty())
                    {
                        const auto at = random() % object.size();
                        object.erase(std::next(object.begin(), at));
                        reference.erase(std::next(reference.begin(), at));
                    }
                    break;
                case 2:
                    ASSERT_EQ(object.contains(key), reference.contains(key));
                    ASSERT_EQ(object.count(key), reference.count(key));
                    break;
                default:
                    object[key] = step;
                    reference[key] = step;
                    break;
            }
        }
        ASSERT_EQ(object.dump(), reference.dump()) << keyRange;
        for (const auto& [key, value] : reference.items())
            ASSERT_EQ(object.at(key), value.get<int>()) << key;

        const Json copy = object;
        for (const auto& [key, value] : reference.items())
            ASSERT_NE(copy.find(key), copy.end()) << key;
        EXPECT_EQ(copy.find("absent"), copy.end());
        EXPECT_THROW(static_cast<void>(copy.at("absent")), Json::out_of_range);
    }
}

TEST(IndexedOrderedMapTest, ParsedObjectsKeepTheirKeyOrderAndTheLastOfRepeatedKeys)
{
    std::string text = "{";
    for (int i = 40; i > 0; --i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k7\":\"again\"}";
    const auto parsed = parseJsonText(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const auto& object = parsed.value();
    ASSERT_EQ(object.size(), 40u);
    EXPECT_EQ(object.begin().key(), "k40");
    EXPECT_EQ(std::next(object.begin(), 33).key(), "k7");
    EXPECT_EQ(object["k7"], "again");
    EXPECT_EQ(object, parseJsonText(writeJsonText(object)).value());
}

} // namespace
} // namespace tramelo
