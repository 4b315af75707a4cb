#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tramelo::embedding
{

// Many records with the same keys, sent as one map from each key to a typed
// column: integers as a 64-bit integer list, reals as a double list, flags as
// a byte list of 0 and 1. A batch of thousands of small maps costs several
// allocations per record on each side of the channel (to build, encode,
// decode and free); columns cost one per key.
class RecordColumns
{
public:
    // The column of the key, made empty on first use. References stay valid
    // while the columns live.
    std::vector<int64_t>& integers(std::string_view key);
    std::vector<double>& reals(std::string_view key);
    std::vector<uint8_t>& flags(std::string_view key);

    // The number of records: the length of the longest column.
    size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }

    const EncodableMap& columns() const noexcept { return map; }

private:
    template <typename Element>
    std::vector<Element>& column(std::string_view key);

    EncodableMap map;
};

// The records a column map stands for, each a map from the column keys to
// its values: integers that fit in 32 bits as 32-bit integers (as senders
// write them), reals as doubles, flags as bools. Nothing when the value is
// not such a map: keys that are not texts, a column of another kind, or
// columns of different lengths.
std::optional<EncodableList> recordsOfColumns(const EncodableValue& columns);

// How many records the column map holds, without making them; nothing as above.
std::optional<size_t> recordCountOfColumns(const EncodableValue& columns);

// Writes record `index` of a column map that recordCountOfColumns accepted
// into `record`, as recordsOfColumns would make it. Start with an empty
// record and pass the same one for every index of the same columns: it keeps
// its entries, so reading a batch this way allocates nothing per record.
void readRecordOfColumns(const EncodableMap& columns, size_t index, EncodableMap& record);

} // namespace tramelo::embedding
