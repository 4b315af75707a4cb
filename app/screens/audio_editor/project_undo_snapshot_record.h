#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

// The listable, persistable description of one undo step. It never changes
// after the manager made it (or the restore read it).
struct ProjectUndoSnapshotRecord
{
    std::string id;                 // "undo_" + microseconds since the epoch
    std::string description;
    std::int64_t timestampMs = 0;
    Json before = Json::object();   // always empty for records the manager makes
    Json after = Json::object();
    std::optional<Json> command;    // the step's persisted command, when it has one

    // {"id", "description", "timestampMs", "before", "after", "command"}; the
    // command key is left out when there is none.
    Json toJson() const;

    // Reads loosely: text or numbers for "id" and "description", a number for
    // "timestampMs" (truncated toward zero; nowMs when missing). A value of the
    // wrong JSON type is a ProjectTypeError.
    static ProjectUndoSnapshotRecord fromJson(const Json& value, std::int64_t nowMs);

    bool operator==(const ProjectUndoSnapshotRecord&) const = default;
};

// Milliseconds of a microsecond clock reading, rounded toward minus infinity.
constexpr std::int64_t undoMillisFromMicros(std::int64_t micros) noexcept
{
    return micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
}

} // namespace tramelo
