/*
 * Keeps a project's undo and redo steps as JSON in a file beside the project, so that they can be
 * loaded again later. Saving, replacing and clearing capture their input and the time at the call,
 * then run through one exclusive worker queue keyed by the project folder, and end in
 * writeHistory. Loading runs on a plain worker and passes the file through readHistory,
 * fromJsonValue and decodeRecords, which rebuild each record field by field. Failures to read,
 * decode or write surface as exceptions from the worker's code.
 */
#include "app/helpers/project_undo_history_store.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/json_fields.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/run_on_worker.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>

namespace fs = std::filesystem;

namespace tramelo
{

namespace
{
// A missing or null field reads as empty text; any other value goes through jsonValueText instead
// of being rejected here.
std::string undoRecordText(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return "";
    return jsonValueText(*it);
}

// Missing or null gives an empty object, so a decoded record has an object here whatever the input
// held. Any other non-object value throws.
Json undoRecordObject(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return Json::object();
    if (! it->is_object())
        throw ProjectTypeError(std::string("Undo record \"") + key + "\" is not an object");
    return *it;
}
} // namespace

// Builds a new object instead of copying the record, so keys not named here are dropped. A record
// without a timestamp gets nowMs, which is one value for the whole load: two such records end up
// with equal times.
Json ProjectUndoHistoryStore::decodeRecord(const Json& record, std::int64_t nowMs)
{
    Json decoded = Json::object();
    decoded["id"] = undoRecordText(record, "id");
    decoded["description"] = undoRecordText(record, "description");
    const auto timestamp = record.find("timestampMs");
    if (timestamp == record.end() || timestamp->is_null())
        decoded["timestampMs"] = nowMs;
    else if (timestamp->is_number())
        decoded["timestampMs"] = integerFromNumber(*timestamp);
    else
        throw ProjectTypeError("Undo record \"timestampMs\" is not a number");
    decoded["before"] = undoRecordObject(record, "before");
    decoded["after"] = undoRecordObject(record, "after");
    // Unlike "before" and "after", "command" is left out when missing or null, so readers of a
    // decoded record must test for the key.
    if (const auto command = record.find("command"); command != record.end() && ! command->is_null())
    {
        if (! command->is_object())
            throw ProjectTypeError("Undo record \"command\" is not an object");
        decoded["command"] = *command;
    }
    return decoded;
}

std::int64_t ProjectUndoHistorySnapshot::wallClockMs() { return static_cast<std::int64_t>(juce::Time::currentTimeMillis()); }

ProjectUndoHistoryStore::ProjectUndoHistoryStore(std::function<std::int64_t()> clockMs) : clock(std::move(clockMs)) {}

// An empty clock function falls back to the wall clock.
std::int64_t ProjectUndoHistoryStore::nowMs() const { return clock ? clock() : ProjectUndoHistorySnapshot::wallClockMs(); }

// Cuts each list separately, so up to maxRecords undo steps and as many redo steps can be written
// together.
Json ProjectUndoHistorySnapshot::toJson(int maxEntries, std::int64_t savedAtMs) const
{
    const auto limit = std::min(maxEntries, ProjectUndoHistoryStore::maxRecords);
    Json value = Json::object();
    value["schemaVersion"] = 1;
    value["savedAt"] = savedAtMs;
    value["undo"] = ProjectUndoHistoryStore::tailRecords(undo, limit);
    value["redo"] = ProjectUndoHistoryStore::tailRecords(redo, limit);
    return value;
}

// Neither "schemaVersion" nor "savedAt" is looked at here. A missing list is passed on as a null
// value, which decodeRecords turns into an empty list.
ProjectUndoHistorySnapshot ProjectUndoHistorySnapshot::fromJsonValue(const Json& value, std::int64_t nowMs)
{
    if (! value.is_object())
        return {};
    return { ProjectUndoHistoryStore::decodeRecords(value.contains("undo") ? value["undo"] : Json(), nowMs),
             ProjectUndoHistoryStore::decodeRecords(value.contains("redo") ? value["redo"] : Json(), nowMs) };
}

fs::path ProjectUndoHistoryStore::directoryFor(const fs::path& projectDir) { return projectDir / ".tramelo_undo"; }

std::vector<Json> ProjectUndoHistoryStore::tailRecords(const std::vector<Json>& records, int maxEntries)
{
    // Clamped to 0..maxRecords, so a negative limit keeps nothing. With five records and a limit
    // of 2, the result starts at end - 2 and holds the fourth and fifth in their old order.
    const auto keep = static_cast<std::size_t>(std::max(0, std::min(maxEntries, maxRecords)));
    if (records.size() <= keep)
        return records;
    return { records.end() - static_cast<std::ptrdiff_t>(keep), records.end() };
}

std::vector<Json> ProjectUndoHistoryStore::decodeRecords(const Json& value, std::int64_t nowMs)
{
    std::vector<Json> records;
    if (! value.is_array())
        return records;
    // Entries that are not objects are skipped, but an object with a field of the wrong type
    // throws from decodeRecord and fails the whole load.
    for (const auto& entry : value)
        if (entry.is_object())
            records.push_back(decodeRecord(entry, nowMs));
    return records;
}

async::Task<> ProjectUndoHistoryStore::save(fs::path projectDir,
                                            std::vector<Json> undo,
                                            std::vector<Json> redo,
                                            std::function<void()> requireWrite) const
{
    // The time is taken now, on the caller's side, and not when the write gets its turn.
    // projectDir is copied because the call below still needs it.
    auto write = [projectDir, undo = std::move(undo), redo = std::move(redo), requireWrite, savedAt = nowMs()] {
        writeHistory(projectDir, undo, redo, requireWrite, savedAt);
    };
    // Saves of one project take turns: they share the temp file name.
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-undo-history-json-encode", std::move(write));
}

async::Task<> ProjectUndoHistoryStore::saveMade(fs::path projectDir, std::string projectId, RecordLists lists,
                                                std::function<void()> requireWrite) const
{
    auto write = [projectDir, projectId = std::move(projectId), lists = std::move(lists), requireWrite, savedAt = nowMs()] {
        // Checked in the write's turn: another project, whose document holds
        // no history, would open with these steps as its own.
        ProjectManager::requireFolderHoldsProject(projectDir, projectId);
        // The lists are built on the worker, in the write's turn and after the folder check, so
        // whatever the function reads must be usable from there.
        const auto [undo, redo] = lists();
        writeHistory(projectDir, undo, redo, requireWrite, savedAt);
    };
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-undo-history-json-encode", std::move(write));
}

async::Task<> ProjectUndoHistoryStore::clear(fs::path projectDir, std::string projectId, std::function<void()> requireWrite) const
{
    auto write = [projectDir, projectId = std::move(projectId), requireWrite, savedAt = nowMs()] {
        // Before the fallback below: another project's history is never emptied or removed.
        ProjectManager::requireFolderHoldsProject(projectDir, projectId);
        // Clearing normally writes a history with two empty lists; the file is removed only as a
        // fallback when that write fails with a FileSystemError. Other exception types pass
        // straight through and leave the file.
        try
        {
            writeHistory(projectDir, {}, {}, requireWrite, savedAt);
        }
        catch (const FileSystemError& error)
        {
            // A refusal on someone's behalf (a write not allowed, a folder
            // another running copy holds) leaves the file to its owner. Any
            // other failure (a full disk, a failing one) takes it away if
            // it still can: left, it would be read beside a document that
            // carries no history of its own, and its steps would apply to
            // edits they never saw.
            const auto number = error.errorNumber();
            if (number != EACCES && number != EPERM && number != EROFS && number != EWOULDBLOCK)
            {
                // A failure to lock or remove is swallowed, so that the caller gets the first
                // error, rethrown below, and not this one.
                try
                {
                    const auto folder = directoryFor(projectDir);
                    // Held until the end of this block, so the removal happens under the folder's
                    // lock.
                    const FolderWriteLock writing(folder);
                    FileSystem::current().remove(folder / "history.json");
                }
                catch (const std::exception&)
                {
                }
            }
            throw;
        }
    };
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-undo-history-json-encode", std::move(write));
}

async::Task<ProjectUndoHistorySnapshot> ProjectUndoHistoryStore::load(fs::path projectDir) const
{
    // Does not queue behind pending saves, so a load started right after a save may still read the
    // earlier history.
    auto read = [projectDir, now = nowMs()] { return readHistory(projectDir, now); };
    return async::runOnWorker("project-undo-history-json-decode", std::move(read));
}

void ProjectUndoHistoryStore::writeHistory(const fs::path& projectDir,
                                           const std::vector<Json>& undo,
                                           const std::vector<Json>& redo,
                                           const std::function<void()>& requireWrite,
                                           std::int64_t savedAtMs)
{
    // Asked before the folder is created, so a refusal by throwing leaves nothing behind; it is
    // also handed to the atomic write below. An empty function means no check.
    if (requireWrite)
        requireWrite();
    const auto folder = directoryFor(projectDir);
    FileSystem::current().createDirectories(folder);
    // Encoded in full before the file is touched, so an encoding failure leaves the earlier
    // history in place.
    const auto text = encodeJsonText(ProjectUndoHistorySnapshot { undo, redo }.toJson(maxRecords, savedAtMs));
    // Written like the document, so a crash never leaves half a history behind.
    writeFileAtomically(folder / "history.json", text, requireWrite);
}

ProjectUndoHistorySnapshot ProjectUndoHistoryStore::readHistory(const fs::path& projectDir, std::int64_t nowMs)
{
    auto& fileSystem = FileSystem::current();
    const auto file = directoryFor(projectDir) / "history.json";
    // A project with no history file yet is a normal case and loads as empty, while an oversized
    // file throws. A file of exactly maxHistoryBytes is still accepted.
    if (! fileSystem.exists(file))
        return {};
    // The history may come from an imported or shared copy: its size is checked before it is read.
    if (fileSystem.fileSize(file) > maxHistoryBytes)
        throw ProjectFormatError("Undo history is larger than " + std::to_string(maxHistoryBytes) + " bytes");
    const auto value = decodeJsonText(fileSystem.readRegularFile(file));
    return value.is_object() ? ProjectUndoHistorySnapshot::fromJsonValue(value, nowMs) : ProjectUndoHistorySnapshot {};
}

} // namespace tramelo
