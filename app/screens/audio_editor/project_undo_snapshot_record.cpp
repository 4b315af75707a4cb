/*
 * Converts an undo record to JSON and back. Reading passes the value through the history store's
 * decoder first and fills the fields from what that returns.
 */
#include "app/screens/audio_editor/project_undo_snapshot_record.h"

#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_undo_history_store.h"

namespace tramelo
{

Json ProjectUndoSnapshotRecord::toJson() const
{
    Json value = Json::object();
    value["id"] = id;
    value["description"] = description;
    value["timestampMs"] = timestampMs;
    value["before"] = before;
    value["after"] = after;
    // Left out rather than written as null, because fromJson takes the key's presence to mean that
    // there is a command.
    if (command.has_value())
        value["command"] = *command;
    return value;
}

ProjectUndoSnapshotRecord ProjectUndoSnapshotRecord::fromJson(const Json& value, std::int64_t nowMs)
{
    if (! value.is_object())
        throw ProjectTypeError("An undo record is not an object");
    // One reader for the record form: the history store's.
    auto decoded = ProjectUndoHistoryStore::decodeRecord(value, nowMs);
    ProjectUndoSnapshotRecord record;
    record.id = decoded["id"].get<std::string>();
    record.description = decoded["description"].get<std::string>();
    record.timestampMs = decoded["timestampMs"].get<std::int64_t>();
    // decoded is a local object, so its JSON trees can be moved out instead of copied.
    record.before = std::move(decoded["before"]);
    record.after = std::move(decoded["after"]);
    if (decoded.contains("command"))
        record.command = std::move(decoded["command"]);
    return record;
}

} // namespace tramelo
