/*
 * Pins down how values cross between the embedding's EncodableValue and JUCE's types. The tests
 * build a value on one side, convert it, and compare the result with one written out by hand, or
 * with the input after a trip both ways. Kinds with no counterpart become void or an empty
 * optional, while malformed UTF-8 throws std::invalid_argument.
 */
#include "engine_plugin/bridge/value_conversions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace tramelo_engine
{
namespace
{
using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;

TEST(ValueConversions, EncodableToVarAndBackKeepsKinds)
{
    // 5000000000 does not fit in 32 bits, so it shows up any path that narrows to int. The nested
    // list checks that conversion recurses.
    const EncodableValue cases[] = {
        EncodableValue(true),
        EncodableValue(std::int32_t { -7 }),
        EncodableValue(std::int64_t { 5000000000 }),
        EncodableValue(2.5),
        EncodableValue("\xed\x95\x9c\xea\xb8\x80 text"),
        EncodableValue(EncodableList { EncodableValue(1), EncodableValue("a"), EncodableValue(EncodableList { EncodableValue(false) }) }),
    };
    for (const auto& value : cases)
        EXPECT_EQ(varToEncodable(encodableToVar(value)), value);
}

TEST(ValueConversions, KindsWithoutAVarBecomeVoid)
{
    EncodableMap map;
    map[EncodableValue("a")] = EncodableValue(1);
    // These conversions lose the value: a map or typed list turns void here, and void turns null
    // on the way back, so none of them survives a round trip.
    for (const auto& value : { EncodableValue(), EncodableValue(map), EncodableValue(std::vector<float> { 1.0f }),
                               EncodableValue(std::vector<std::uint8_t> { 1 }) })
        EXPECT_TRUE(encodableToVar(value).isVoid());
    EXPECT_TRUE(varToEncodable(juce::var()).isNull());
}

TEST(ValueConversions, ObjectsBecomeMapsAndOthersTheirText)
{
    // Reference counted with no owner yet; the temporary juce::var below takes it over and deletes
    // it, so the pointer must not be used after that.
    auto* object = new juce::DynamicObject();
    object->setProperty("name", "Row");
    object->setProperty("ids", juce::Array<juce::var> { 1, 2 });
    EncodableMap expected;
    expected[EncodableValue("name")] = EncodableValue("Row");
    expected[EncodableValue("ids")] = EncodableValue(EncodableList { EncodableValue(1), EncodableValue(2) });
    EXPECT_EQ(varToEncodable(juce::var(object)), EncodableValue(expected));
    // Undefined is neither void nor an object, so it takes the fallback to its text.
    EXPECT_EQ(varToEncodable(juce::var::undefined()), EncodableValue(juce::var::undefined().toString().toStdString()));
}

TEST(ValueConversions, FloatsGoOutAsATypedListThatKeepsEveryValue)
{
    const std::vector<float> floats { 0.1f, -1.0f, 3.4e38f, -0.0f };
    const auto list = floatsToTypedList(floats);
    const auto* items = list.getIf<std::vector<float>>();
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), floats.size());
    // Compares bits because == treats -0.0f and 0.0f as equal and would miss a lost sign.
    for (size_t i = 0; i < floats.size(); ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>((*items)[i]), std::bit_cast<uint32_t>(floats[i]));
    // The pointer overload takes a count: 2 of the 4 floats go out.
    EXPECT_EQ(floatsToTypedList(floats.data(), 2), EncodableValue(std::vector<float> { 0.1f, -1.0f }));
    // No floats still give a typed list, an empty one rather than null.
    EXPECT_EQ(floatsToTypedList(std::vector<float> {}), EncodableValue(std::vector<float> {}));
}

TEST(ValueConversions, NamedValuesBecomeAMap)
{
    juce::NamedValueSet values;
    values.set("peak", 0.5);
    values.set("count", 3);
    EncodableMap expected;
    // Numbers keep their kind: 0.5 stays a double and 3 an int.
    expected[EncodableValue("peak")] = EncodableValue(0.5);
    expected[EncodableValue("count")] = EncodableValue(3);
    EXPECT_EQ(namedValuesToEncodableMap(values), EncodableValue(expected));
}

TEST(ValueConversions, TextNumbersParseFromTheStart)
{
    // Parsing stops at the first character that cannot continue the number, so the unit is
    // dropped; text that starts with a letter gives no value.
    EXPECT_EQ(encodableToDouble(EncodableValue("12.5 s")), 12.5);
    EXPECT_FALSE(encodableToDouble(EncodableValue("s12")).has_value());
    // A bool is not read as 0 or 1.
    EXPECT_FALSE(encodableToDouble(EncodableValue(true)).has_value());
    EXPECT_EQ(encodableToDouble(EncodableValue(std::int64_t { -4 })), -4.0);
}
// Channel texts reach JUCE only as well-formed UTF-8; anything else is the
// call's error, never a juce::String that reads past its end.
TEST(ValueConversions, OnlyWellFormedUtf8BecomesAJuceString)
{
    const std::pair<const char*, const char*> accepted[] = {
        { "", "" },
        { "plain", "plain" },
        { "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x8e\xb5", "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x8e\xb5" },
        { "\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xef\xbf\xbf\xf4\x8f\xbf\xbf" },
    };
    for (const auto& [text, expected] : accepted)
        EXPECT_EQ(toJuceString(text), juce::String::fromUTF8(expected)) << text;

    const std::string refused[] = {
        "\xFB",                  // a five-byte lead, the fuzzer's call
        "ok\xFB",
        "\xFF",
        "\x80",                  // a lone continuation byte
        "\xC0\xAF",             // overlong '/'
        "\xE0\x80\xAF",
        "\xED\xA0\x80",        // a surrogate
        "\xF4\x90\x80\x80",   // past U+10FFFF
        "\xE4\xB8",             // cut short
        "\xF0\x9F\x8E",
    };
    // PrintToString escapes the bytes, which keeps a failure message readable.
    for (const auto& text : refused)
        EXPECT_THROW(toJuceString(text), std::invalid_argument) << ::testing::PrintToString(text);
    // Paths are held to the same rule, even when the bad byte follows a valid beginning.
    EXPECT_THROW(fileFromUtf8Path("/tmp/\xFB"), std::invalid_argument);
}

} // namespace
} // namespace tramelo_engine
