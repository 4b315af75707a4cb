#pragma once

#include "app/core/json_fields.h"

#include <string_view>
#include <vector>

namespace tramelo
{

// Lists of records in their stored form, for every record with toJson and
// fromJson.
template <typename Record>
Json recordListToJson(const std::vector<Record>& records)
{
    Json list = Json::array();
    for (const auto& record : records)
        list.push_back(record.toJson());
    return list;
}

// The list under `key` (absent: empty); every entry must decode.
template <typename Record>
std::vector<Record> recordListField(const Json& object, std::string_view key)
{
    std::vector<Record> records;
    if (const auto* list = arrayField(object, key))
        for (const auto& entry : *list)
            records.push_back(Record::fromJson(entry));
    return records;
}

// The list under `key` (absent: empty), read leniently: entries that are not
// objects are skipped; the objects must decode.
template <typename Record>
std::vector<Record> objectRecordListField(const Json& object, std::string_view key)
{
    std::vector<Record> records;
    if (const auto* list = arrayField(object, key))
        for (const auto& entry : *list)
            if (entry.is_object())
                records.push_back(Record::fromJson(entry));
    return records;
}

} // namespace tramelo
