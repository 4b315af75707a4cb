/*
 * Reads a saved undo history under fixed limits and turns its lists into records. The checks run
 * from the whole to the parts: text size before decoding, then the record count, then the nesting
 * of each command. A breach of any limit throws and yields no partial history.
 */
#include "app/screens/audio_editor/restorable_undo_history.h"

#include "app/helpers/project_library_errors.h"
#include "app/screens/audio_editor/project_undo_snapshot_record.h"

#include <string>

namespace tramelo
{

namespace
{

// Whether the value nests deeper than the limit; stops descending there, so
// it never recurses further than the limit whatever the value holds.
bool nestsDeeperThan(const Json& value, std::size_t limit)
{
    if (! value.is_object() && ! value.is_array())
        return false;
    // The limit counts container levels: with a limit of 1, [1] passes and [[]] does not, since
    // the inner array arrives here with 0 left.
    if (limit == 0)
        return true;
    for (const auto& child : value)
        if (nestsDeeperThan(child, limit - 1))
            return true;
    return false;
}

} // namespace

void requireRestorableUndoHistory(const ProjectUndoHistorySnapshot& history)
{
    // Both lists count together: 400 undo and 200 redo records pass, one more throws.
    if (history.undo.size() + history.redo.size() > maxRestorableUndoRecords)
        throw ProjectFormatError("Undo history holds more than " + std::to_string(maxRestorableUndoRecords) + " records");
    for (const auto* list : { &history.undo, &history.redo })
        for (const auto& record : *list)
            if (const auto command = record.find("command"); command != record.end() && nestsDeeperThan(*command, maxUndoCommandNesting))
                throw ProjectFormatError("An undo command is nested deeper than " + std::to_string(maxUndoCommandNesting)
                                         + " levels");
}

ProjectUndoHistorySnapshot readRestorableUndoHistory(const Json& undoHistory, std::int64_t nowMs)
{
    // A missing or non-object history reads as an empty one, not as an error.
    if (! undoHistory.is_object())
        return {};
    if (static_cast<std::int64_t>(writeJsonText(undoHistory).size()) > ProjectUndoHistoryStore::maxHistoryBytes)
        throw ProjectFormatError("Undo history is larger than " + std::to_string(ProjectUndoHistoryStore::maxHistoryBytes)
                                 + " bytes");
    auto history = ProjectUndoHistorySnapshot::fromJsonValue(undoHistory, nowMs);
    requireRestorableUndoHistory(history);
    return history;
}

std::vector<ProjectUndoSnapshotRecord> restorableUndoRecords(const std::vector<Json>& records, std::int64_t nowMs)
{
    std::vector<ProjectUndoSnapshotRecord> restorable;
    // The list is cut to its tail first, so a malformed older record that is dropped cannot make
    // fromJson throw.
    for (const auto& record : ProjectUndoHistoryStore::tailRecords(records))
        restorable.push_back(ProjectUndoSnapshotRecord::fromJson(record, nowMs));
    return restorable;
}

} // namespace tramelo
