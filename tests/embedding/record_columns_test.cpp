/*
 * Builds records column by column, sends them through the standard codec and reads them back as
 * one map per record. Columns are keyed by field name, and entry n of each column belongs to
 * record n, so the columns need equal lengths. Input that breaks these rules reads as nullopt,
 * which is distinct from the empty list that a map without columns gives.
 */
#include "embedding/record_columns.h"
#include "embedding/standard_message_codec.h"
#include "tests/support/channel_test_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo::embedding
{
namespace
{

// Records survive the trip through the codec as the maps a sender of
// per-record maps would have written: small integers as 32-bit, large ones
// as 64-bit, reals bit for bit, flags as bools.
TEST(RecordColumnsTest, ColumnsCrossTheCodecAndReadAsTheRecordsTheyStandFor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RecordColumns columns;
    // These references are used after further columns have been added, so adding a column must not
    // move the earlier ones.
    auto& ids = columns.integers("clip");
    auto& starts = columns.reals("startSec");
    auto& flags = columns.flags("reversed");
    for (const auto& [id, start, flag] : { std::tuple { std::int64_t { 3 }, 0.5, std::uint8_t { 1 } },
                                           std::tuple { std::int64_t { 1 } << 40, -0.0, std::uint8_t { 0 } },
                                           std::tuple { std::int64_t { -7 }, nan, std::uint8_t { 1 } } })
    {
        ids.push_back(id);
        starts.push_back(start);
        flags.push_back(flag);
    }
    ASSERT_EQ(columns.size(), 3u);

    const auto& codec = StandardMessageCodec::getInstance();
    const auto received = codec.decodeMessage(codec.encodeMessage(EncodableValue(columns.columns())));
    const auto record = [](EncodableValue clip, double start, bool reversed) {
        return EncodableValue(EncodableMap { { EncodableValue("clip"), std::move(clip) },
                                             { EncodableValue("startSec"), EncodableValue(start) },
                                             { EncodableValue("reversed"), EncodableValue(reversed) } });
    };
    EXPECT_EQ(recordCountOfColumns(received), 3u);
    // The integers 3 and -7 went in as 64-bit and come back as 32-bit, while 1 << 40 is beyond
    // 2147483647 and stays 64-bit. The nan record can match only because EncodableValue does not
    // compare reals with a plain ==.
    EXPECT_EQ(recordsOfColumns(received), (EncodableList { record(EncodableValue(std::int32_t { 3 }), 0.5, true),
                                                           record(EncodableValue(std::int64_t { 1 } << 40), -0.0, false),
                                                           record(EncodableValue(std::int32_t { -7 }), nan, true) }));
    EXPECT_EQ(recordsOfColumns(EncodableValue(EncodableMap {})), EncodableList {});
    EXPECT_TRUE(RecordColumns().empty());
}

TEST(RecordColumnsTest, WhatIsNotAColumnMapReadsAsNoRecords)
{
    // Pairs a valid integer column of two entries with the entry under test, so whatever is wrong
    // lies in the second one.
    const auto columnsOf = [](EncodableValue key, EncodableValue column) {
        return EncodableValue(EncodableMap { { EncodableValue("clip"), EncodableValue(std::vector<std::int64_t> { 1, 2 }) },
                                             { std::move(key), std::move(column) } });
    };
    // In order: null, a list, one entry beside a column of two, a generic list in place of a typed
    // vector, 32-bit floats in place of doubles, and a key that is not a string.
    const EncodableValue cases[] = {
        EncodableValue(),
        EncodableValue(EncodableList {}),
        columnsOf(EncodableValue("startSec"), EncodableValue(std::vector<double> { 0.5 })),
        columnsOf(EncodableValue("startSec"), EncodableValue(EncodableList { 0.5, 1.0 })),
        columnsOf(EncodableValue("startSec"), EncodableValue(std::vector<float> { 0.5f, 1.0f })),
        columnsOf(EncodableValue(std::int32_t { 4 }), EncodableValue(std::vector<double> { 0.5, 1.0 })),
    };
    for (const auto& value : cases)
    {
        EXPECT_EQ(recordCountOfColumns(value), std::nullopt);
        EXPECT_EQ(recordsOfColumns(value), std::nullopt);
    }
}

} // namespace
} // namespace tramelo::embedding
