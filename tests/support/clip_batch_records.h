#pragma once

#include "embedding/encodable_value.h"
#include "embedding/record_columns.h"

#include <cstddef>
#include <cstdint>
#include <optional>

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

// What the engine was last told of one clip's timeline length and tempo ratio
// by the calls from `first` on, sent alone ("setClipTime",
// "setClipStretchOptions") or in a "updateClipTimelineBatch".
struct ToldClipTiming
{
    std::optional<double> lengthSec;
    std::optional<double> tempoRatio;
};

template <typename Calls>
ToldClipTiming lastToldClipTiming(const Calls& calls, std::size_t first, std::int64_t engineClipId)
{
    ToldClipTiming told;
    const auto read = [&](const embedding::EncodableMap& values) {
        const auto number = [&](const char* key) -> std::optional<double> {
            const auto found = values.find(embedding::EncodableValue(key));
            if (found == values.end())
                return std::nullopt;
            if (const auto* real = found->second.getIf<double>())
                return *real;
            if (const auto* small = found->second.getIf<std::int32_t>())
                return static_cast<double>(*small);
            if (const auto* large = found->second.getIf<std::int64_t>())
                return static_cast<double>(*large);
            return std::nullopt;
        };
        if (number("clip") != static_cast<double>(engineClipId))
            return;
        if (const auto length = number("lengthSec"))
            told.lengthSec = length;
        if (const auto ratio = number("tempoRatio"))
            told.tempoRatio = ratio;
    };
    for (auto i = first; i < calls.size(); ++i)
    {
        const auto& call = calls[i];
        if (call.method == "updateClipTimelineBatch")
        {
            for (const auto& record : clipBatchRecords(call.arguments))
                if (const auto* map = record.template getIf<embedding::EncodableMap>())
                    read(*map);
        }
        else if (call.method == "setClipTime" || call.method == "setClipStretchOptions")
        {
            if (const auto* map = call.arguments.template getIf<embedding::EncodableMap>())
                read(*map);
        }
    }
    return told;
}

} // namespace tramelo::testing
