#pragma once

#include "embedding/encodable_value.h"
#include "embedding/record_columns.h"

namespace tramelo::testing
{

// The entries of a clip batch call ("updateClipFadesBatch",
// "updateClipTimelineBatch") as the engine reads them: the "updates" list, or
// the records of "updateColumns". Empty when the arguments carry neither.
inline embedding::EncodableList clipBatchRecords(const embedding::EncodableValue& arguments)
{
    const auto* map = arguments.getIf<embedding::EncodableMap>();
    if (map == nullptr)
        return {};
    if (const auto columns = map->find(embedding::EncodableValue("updateColumns")); columns != map->end())
        return embedding::recordsOfColumns(columns->second).value_or(embedding::EncodableList {});
    if (const auto updates = map->find(embedding::EncodableValue("updates")); updates != map->end())
        if (const auto* list = updates->second.getIf<embedding::EncodableList>())
            return *list;
    return {};
}

// How many entries the call carries, without making them.
inline std::size_t clipBatchRecordCount(const embedding::EncodableValue& arguments)
{
    const auto* map = arguments.getIf<embedding::EncodableMap>();
    if (map == nullptr)
        return 0;
    if (const auto columns = map->find(embedding::EncodableValue("updateColumns")); columns != map->end())
        return embedding::recordCountOfColumns(columns->second).value_or(0);
    if (const auto updates = map->find(embedding::EncodableValue("updates")); updates != map->end())
        if (const auto* list = updates->second.getIf<embedding::EncodableList>())
            return list->size();
    return 0;
}

} // namespace tramelo::testing
