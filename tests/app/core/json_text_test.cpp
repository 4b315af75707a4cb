#include "app/core/json_fields.h"
#include "app/core/json_decode_error.h"
#include "app/core/json_text.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

TEST(JsonTextTest, WriterKeepsKeyOrderAndIntegersApartFromReals)
{
    Json object = Json::object();
    object["z"] = 2.0;
    object["a"] = 2;
    object["m"] = Json::array({ 0.5, -1, true, nullptr, "x" });
    object["big"] = 1e21;
    EXPECT_EQ(writeJsonText(object), R"({"z":2.0,"a":2,"m":[0.5,-1,true,null,"x"],"big":1e+21})");
}

TEST(JsonTextTest, WriterEscapesLikeTheStoredDocuments)
{
    const Json text = std::string("q\"b\\s/\x01\x1f\n\t한\xFF");
    EXPECT_EQ(writeJsonText(text), "\"q\\\"b\\\\s/\\u0001\\u001f\\n\\t한\xEF\xBF\xBD\"");
    EXPECT_THROW(writeJsonText(Json(std::nan(""))), std::invalid_argument);
}

TEST(JsonTextTest, ParsedRealsStayReals)
{
    const auto parsed = parseJsonText(R"({"a":2.0,"b":2,"c":1e2,"d":-0})");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(writeJsonText(parsed.value()), R"({"a":2.0,"b":2,"c":100.0,"d":0})");
}

TEST(JsonTextTest, ParseFailuresAreValuesNotCrashes)
{
    const std::string deep(100000, '[');
    const char* bad[] = { "", "{", "[1,]", "{\"a\":\x80}", "\"\xC0\xAF\"", "nul" };
    for (const auto* text : bad)
        EXPECT_FALSE(parseJsonText(text).ok()) << text;

    const auto tooDeep = parseJsonText(deep);
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_NE(tooDeep.error().find("nesting"), std::string::npos);

    EXPECT_TRUE(parseJsonText(std::string(8, '[') + std::string(8, ']'), 8).ok());
    EXPECT_FALSE(parseJsonText(std::string(9, '[') + std::string(9, ']'), 8).ok());
}

TEST(JsonTextTest, TrailingBytesAndDeepValuesInsideLongListsFail)
{
    const char* bad[] = { "{} x", "[1] [2]", "{\"a\":1}}", "1 2", "\"a\"\"b\"" };
    for (const auto* text : bad)
        EXPECT_FALSE(parseJsonText(text).ok()) << text;

    // The limit holds wherever the deep value sits, also after many siblings.
    std::string wide = "[";
    for (int i = 0; i < 1000; ++i)
        wide += "{},";
    const auto tooDeep = parseJsonText(wide + std::string(200, '[') + std::string(201, ']'));
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_NE(tooDeep.error().find("nesting"), std::string::npos);
    EXPECT_TRUE(parseJsonText(wide + "[[]]]").ok());
}

TEST(JsonTextTest, FieldReadersTreatNullAsAbsentAndFailOnWrongTypes)
{
    const auto object = Json::parse(R"({"n":4.7,"s":" x ","b":true,"z":null,"big":1e300,"neg":-3.9})");
    EXPECT_EQ(integerField(object, "n"), 4);
    EXPECT_EQ(integerField(object, "neg"), -3);
    EXPECT_EQ(integerField(object, "big"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(stringField(object, "s"), " x ");
    EXPECT_FALSE(numberField(object, "z").has_value());
    EXPECT_FALSE(numberField(object, "missing").has_value());
    EXPECT_EQ(textField(object, "n"), "4.7");
    EXPECT_EQ(textField(object, "b"), "true");
    EXPECT_TRUE(trueField(object, "b"));
    EXPECT_FALSE(trueField(object, "s"));

    EXPECT_THROW(numberField(object, "s"), JsonDecodeError);
    EXPECT_THROW(stringField(object, "n"), JsonDecodeError);
    EXPECT_THROW(boolField(object, "n"), JsonDecodeError);
    EXPECT_THROW(arrayField(object, "s"), JsonDecodeError);
    EXPECT_THROW(objectField(object, "b"), JsonDecodeError);
}

} // namespace
} // namespace tramelo
