/*
 * Pins down how the argument readers turn loosely typed channel values into integers, doubles,
 * flags, texts and row ids. The table tests put one value at a time under the same key and read it
 * back with a default that differs from the converted results, so getting the default shows that
 * the value was not read. Doubles, integers and texts follow different rules when they do not fit,
 * and the tables keep those differences apart.
 */
#include "engine_plugin/bridge/argument_readers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
EncodableMap mapWith(EncodableValue value)
{
    EncodableMap map;
    map[EncodableValue("key")] = std::move(value);
    return map;
}

TEST(ArgumentReaders, IntegersFollowTheConversionTable)
{
    struct Case
    {
        const char* name;
        EncodableValue value;
        std::int32_t expected;
    };
    // A 64-bit integer keeps its low 32 bits: 5000000000 - 4294967296 = 705032704. A double is cut
    // towards zero first, so 2147483647.9 still fits, while NaN and whatever does not fit give
    // INT_MIN, even when the number is positive. A text is read up to its first unusable
    // character, and one without digits or with too large a number keeps the default, as do bools,
    // nulls and lists.
    const Case cases[] = {
        { "int32", EncodableValue(std::int32_t { 7 }), 7 },
        { "int64 low bits", EncodableValue(std::int64_t { 5000000000 }), 705032704 },
        { "double truncates", EncodableValue(3.9), 3 },
        { "negative double truncates", EncodableValue(-3.9), -3 },
        { "double out of range", EncodableValue(1e10), INT_MIN },
        { "largest int as double", EncodableValue(2147483647.0), INT_MAX },
        { "just below the upper bound", EncodableValue(2147483647.9), INT_MAX },
        { "upper bound", EncodableValue(2147483648.0), INT_MIN },
        { "smallest int as double", EncodableValue(-2147483648.0), INT_MIN },
        { "just above the lower bound", EncodableValue(-2147483648.9), INT_MIN },
        { "lower bound", EncodableValue(-2147483649.0), INT_MIN },
        { "just inside the lower bound", EncodableValue(-2147483647.9), -2147483647 },
        { "NaN", EncodableValue(std::nan("")), INT_MIN },
        { "text with sign and letters", EncodableValue(" -12abc"), -12 },
        { "letters only", EncodableValue("abc"), 99 },
        { "eleven nines", EncodableValue("99999999999"), 99 },
        { "bool", EncodableValue(true), 99 },
        { "null", EncodableValue(), 99 },
        { "list", EncodableValue(EncodableList { EncodableValue(1) }), 99 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto map = mapWith(c.value);
        EXPECT_EQ(readIntArgument(&map, "key", 99), c.expected);
    }
}

TEST(ArgumentReaders, NumbersFollowTheConversionTable)
{
    struct Case
    {
        const char* name;
        EncodableValue value;
        double expected;
    };
    // A text too large for a double keeps the default instead of becoming infinite, and a bool is
    // not taken as 0 or 1.
    const Case cases[] = {
        { "int32", EncodableValue(std::int32_t { 3 }), 3.0 },
        { "int64", EncodableValue(std::int64_t { 5000000000 }), 5000000000.0 },
        { "double", EncodableValue(-0.25), -0.25 },
        { "text with trailing letter", EncodableValue("2.5x"), 2.5 },
        { "text starting with a letter", EncodableValue("x2.5"), -1.0 },
        { "out of range", EncodableValue("1e999"), -1.0 },
        { "bool", EncodableValue(false), -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto map = mapWith(c.value);
        EXPECT_EQ(readDoubleArgument(&map, "key", -1.0), c.expected);
    }

    // The plain reader passes an infinite double through; the finite one replaces it with the
    // default, and does the same for a text that spells NaN.
    const auto infinite = mapWith(EncodableValue(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(std::isinf(readDoubleArgument(&infinite, "key", -1.0)));
    EXPECT_EQ(readFiniteDoubleArgument(&infinite, "key", -1.0), -1.0);
    const auto notANumber = mapWith(EncodableValue("nan"));
    EXPECT_EQ(readFiniteDoubleArgument(&notANumber, "key", -1.0), -1.0);
}

TEST(ArgumentReaders, FlagsFollowTheConversionTable)
{
    struct Case
    {
        const char* name;
        EncodableValue value;
        bool fallback;
        bool expected;
    };
    // A number is true unless it equals zero, which makes NaN true. Texts count only in certain
    // exact spellings, so mixed case or a trailing blank keeps the default. Where a value should
    // convert, the fallback is the opposite of the expected flag, so returning the fallback by
    // mistake fails the case.
    const Case cases[] = {
        { "integer 2", EncodableValue(std::int32_t { 2 }), false, true },
        { "double -0.5", EncodableValue(-0.5), false, true },
        { "integer 0", EncodableValue(std::int32_t { 0 }), true, false },
        { "int64 0", EncodableValue(std::int64_t { 0 }), true, false },
        { "double 0.0", EncodableValue(0.0), true, false },
        { "NaN", EncodableValue(std::nan("")), false, true },
        { "TRUE", EncodableValue("TRUE"), false, true },
        { "1", EncodableValue("1"), false, true },
        { "FALSE", EncodableValue("FALSE"), true, false },
        { "True keeps the default", EncodableValue("True"), false, false },
        { "blank keeps the default", EncodableValue("true "), false, false },
        { "empty keeps the default", EncodableValue(""), true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto map = mapWith(c.value);
        EXPECT_EQ(readBoolArgument(&map, "key", c.fallback), c.expected);
    }
}

TEST(ArgumentReaders, TextsAndKeysAreNeverConverted)
{
    // The number 5 must not become the text "5"; a caller asking for a text gets its default.
    const auto number = mapWith(EncodableValue(std::int32_t { 5 }));
    EXPECT_EQ(readStringArgument(&number, "key", "default"), "default");
    const auto text = mapWith(EncodableValue("\xed\x95\x9c"));
    EXPECT_EQ(readStringArgument(&text, "key", "default"), "\xed\x95\x9c");

    EncodableMap numericKey;
    // The integer key 1 does not match the name "1", so the lookup finds nothing. A null map is
    // allowed as well and gives the default.
    numericKey[EncodableValue(std::int32_t { 1 })] = EncodableValue(std::int32_t { 42 });
    EXPECT_EQ(readIntArgument(&numericKey, "1", 0), 0);
    EXPECT_EQ(findArgument(&numericKey, "1"), nullptr);
    EXPECT_EQ(readIntArgument(nullptr, "key", 9), 9);
}

TEST(ArgumentReaders, RowWinsOverRowIdWhenItReads)
{
    struct Case
    {
        const char* name;
        EncodableMap map;
        std::int32_t expected;
    };
    auto make = [](std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
        EncodableMap map;
        for (const auto& [key, value] : entries)
            map[EncodableValue(key)] = value;
        return map;
    };
    // The value of "rowId" acts as the default for "row", and the caller's -1 as the default for
    // "rowId". A "row" that is null or holds no digits therefore leaves the 7 in place instead of
    // discarding it.
    const Case cases[] = {
        { "only rowId", make({ { "rowId", EncodableValue(std::int32_t { 7 }) } }), 7 },
        { "row wins", make({ { "rowId", EncodableValue(std::int32_t { 7 }) }, { "row", EncodableValue(std::int32_t { 2 }) } }), 2 },
        { "null row keeps rowId", make({ { "rowId", EncodableValue(std::int32_t { 7 }) }, { "row", EncodableValue() } }), 7 },
        { "text row without digits keeps rowId", make({ { "rowId", EncodableValue(std::int32_t { 7 }) }, { "row", EncodableValue("x") } }), 7 },
        { "neither", make({}), -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readRowIdArgument(&c.map, -1), c.expected);
    }
}
} // namespace
} // namespace tramelo_engine
