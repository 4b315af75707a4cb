/*
 * Keeps records as columns, one typed vector per key, and turns them back into one map per record.
 * RecordColumns is the writing side and creates a column on first use. The reading side first has
 * recordCountOfColumns check that the columns agree in length, and the unchecked indexing in
 * readRecordOfColumns relies on that.
 */
#include "embedding/record_columns.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tramelo::embedding
{
namespace
{
size_t columnLength(const EncodableValue& column) noexcept
{
    if (const auto* integers = column.getIf<std::vector<int64_t>>())
        return integers->size();
    if (const auto* reals = column.getIf<std::vector<double>>())
        return reals->size();
    if (const auto* flags = column.getIf<std::vector<uint8_t>>())
        return flags->size();
    // The largest size_t marks a value that is not a column; recordCountOfColumns tests for it.
    return std::numeric_limits<size_t>::max();
}

// The column must hold one of the three vector types and the index must be below its length;
// neither is checked here.
EncodableValue recordValue(const EncodableValue& column, size_t index)
{
    if (const auto* integers = column.getIf<std::vector<int64_t>>())
    {
        const int64_t value = (*integers)[index];
        // An integer that fits 32 bits is narrowed, so one column can give both kinds: 5 becomes
        // an int32_t, 3000000000 stays an int64_t.
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(value);
        return value;
    }
    if (const auto* reals = column.getIf<std::vector<double>>())
        return (*reals)[index];
    return (*column.getIf<std::vector<uint8_t>>())[index] != 0;
}
} // namespace

template <typename Element>
std::vector<Element>& RecordColumns::column(std::string_view key)
{
    // A new key starts as an empty value and gets its vector here. Asking for an existing key with
    // another element type replaces that column and loses its contents.
    auto& value = map[EncodableValue(key)];
    if (! value.is<std::vector<Element>>())
        value = std::vector<Element>();
    return *value.getIf<std::vector<Element>>();
}

std::vector<int64_t>& RecordColumns::integers(std::string_view key)
{
    return column<int64_t>(key);
}

std::vector<double>& RecordColumns::reals(std::string_view key)
{
    return column<double>(key);
}

std::vector<uint8_t>& RecordColumns::flags(std::string_view key)
{
    return column<uint8_t>(key);
}

size_t RecordColumns::size() const noexcept
{
    size_t longest = 0;
    for (const auto& [key, column] : map)
        longest = std::max(longest, columnLength(column));
    return longest;
}

std::optional<size_t> recordCountOfColumns(const EncodableValue& columns)
{
    const auto* map = columns.getIf<EncodableMap>();
    if (map == nullptr)
        return std::nullopt;
    std::optional<size_t> count;
    for (const auto& [key, column] : *map)
    {
        const size_t length = columnLength(column);
        // Lengths 3 and 3 give 3, while 3 and 2 give no count. A map without columns gives 0.
        if (! key.is<std::string>() || length == std::numeric_limits<size_t>::max() || (count.has_value() && *count != length))
            return std::nullopt;
        count = length;
    }
    return count.value_or(0);
}

void readRecordOfColumns(const EncodableMap& columns, size_t index, EncodableMap& record)
{
    // A record passed in again keeps its keys and only has its values overwritten. Only the sizes
    // are compared, so a reused record must come from the same columns.
    if (record.size() != columns.size())
    {
        record.clear();
        for (const auto& [key, column] : columns)
            record.emplace_hint(record.end(), key, EncodableValue());
    }
    // Both maps hold the same keys in the same order.
    auto entry = record.begin();
    for (const auto& [key, column] : columns)
        (entry++)->second = recordValue(column, index);
}

std::optional<EncodableList> recordsOfColumns(const EncodableValue& columns)
{
    const auto count = recordCountOfColumns(columns);
    if (! count.has_value())
        return std::nullopt;
    const auto& map = *columns.getIf<EncodableMap>();
    EncodableList records;
    records.reserve(*count);
    EncodableMap record;
    for (size_t i = 0; i < *count; ++i)
    {
        readRecordOfColumns(map, i, record);
        // Copies the record, so the scratch map keeps its keys for the next index.
        records.emplace_back(record);
    }
    return records;
}

} // namespace tramelo::embedding
