#include "app/core/json_fields.h"
#include "app/core/json_decode_error.h"
#include "app/core/json_text.h"

#include <gtest/gtest.h>

#include <limits>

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

// Every value's kind, at any depth: equality alone takes 2 and 2u for one.
std::string kindsOf(const Json& value)
{
    std::string kinds = std::to_string(static_cast<int>(value.type()));
    if (value.is_structured())
        for (const auto& element : value)
            kinds += "(" + kindsOf(element) + ")";
    return kinds;
}

// The reader reads what the library's own reader reads, kind for kind,
// whichever of its two paths a text takes.
TEST(JsonTextTest, ParsedValuesAreTheLibrarysKindForKind)
{
    const char* texts[] = {
        R"({"a":1,"b":-1,"c":0,"d":-0,"e":1.5,"f":-2.5e-7,"g":1E2,"h":0.1})",
        R"([18446744073709551615,18446744073709551616,9223372036854775807,-9223372036854775808,-9223372036854775809])",
        R"([1e-400,4.9e-324,1.7976931348623157e308])",
        R"({"q":"\"\\\/\b\f\n\r\t","u":"\u00e9\u0000\uD834\uDD1E","raw":"한글 ü 🎵"})",
        " \t\r\n{ \"a\" : [ 1 , { } , [ ] , true , false , null ] } \n",
        R"({"k":1,"k":2,"other":3})",
        R"({"deep":[[[[{"x":[{"y":{"z":[null]}}]}]]]]})",
        R"("lone")",
        "42",
    };
    for (const auto* text : texts)
    {
        const auto parsed = parseJsonText(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
        const auto expected = Json::parse(text);
        EXPECT_EQ(parsed.value(), expected) << text;
        EXPECT_EQ(kindsOf(parsed.value()), kindsOf(expected)) << text;
        EXPECT_EQ(writeJsonText(parsed.value()), writeJsonText(expected)) << text;
    }
    // What the library refuses, the reader refuses too.
    const char* refused[] = { R"("\uDD1E")", R"("\uD834x")", R"("\x")", "01", "1.", ".5", "-", "+1", "1e", "[1 2]", "{\"a\" 1}",
                              "{\"a\":1,}", "tru", "\"\t\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"a" };
    for (const auto* text : refused)
        EXPECT_FALSE(parseJsonText(text).ok()) << text;
}

// A number beyond a double's range is well-formed JSON: a file holding one
// stays readable, and what it reads as writes back and reads again as it was.
TEST(JsonTextTest, NumbersBeyondTheDoubleRangeReadAsTheNearestFiniteValue)
{
    constexpr double largest = std::numeric_limits<double>::max();
    const std::string hugeInteger = std::string(1, '9') + std::string(400, '0');
    struct Case
    {
        std::string text;
        double expected;
    };
    const Case cases[] = {
        { "1e400", largest },         { "-1e400", -largest },      { "1.5E+309", largest },
        { "0.01e311", largest },      { hugeInteger, largest },    { "-" + hugeInteger, -largest },
        { "1e99999999999999999999", largest },                      { "1e-400", 0.0 },
        { "0.0000001e-320", 0.0 },    { "10e-400", 0.0 },          { "0e999999", 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto text = R"({"gain":)" + c.text + R"(,"next":[1,"two"]})";
        const auto parsed = parseJsonText(text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        const auto& value = parsed.value()["gain"];
        ASSERT_TRUE(value.is_number_float()) << c.text;
        EXPECT_EQ(value.get<double>(), c.expected) << c.text;
        EXPECT_EQ(parsed.value()["next"], Json::parse(R"([1,"two"])")) << c.text;
        const auto again = parseJsonText(writeJsonText(parsed.value()));
        ASSERT_TRUE(again.ok()) << c.text;
        EXPECT_EQ(again.value(), parsed.value()) << c.text;
    }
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
