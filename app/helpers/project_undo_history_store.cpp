#include "app/helpers/project_undo_history_store.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/json_fields.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "embedding/async/run_on_worker.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace tramelo
{

namespace
{
Json recordText(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return "";
    if (! it->is_string())
        throw ProjectTypeError(std::string("Undo record \"") + key + "\" is not text");
    return *it;
}

Json recordObject(const Json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return Json::object();
    if (! it->is_object())
        throw ProjectTypeError(std::string("Undo record \"") + key + "\" is not an object");
    return *it;
}

Json decodeRecord(const Json& record)
{
    Json decoded = Json::object();
    decoded["id"] = recordText(record, "id");
    decoded["description"] = recordText(record, "description");
    const auto timestamp = record.find("timestampMs");
    if (timestamp == record.end() || timestamp->is_null())
        decoded["timestampMs"] = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
    else if (timestamp->is_number())
        decoded["timestampMs"] = integerFromNumber(*timestamp);
    else
        throw ProjectTypeError("Undo record \"timestampMs\" is not a number");
    decoded["before"] = recordObject(record, "before");
    decoded["after"] = recordObject(record, "after");
    if (const auto command = record.find("command"); command != record.end() && ! command->is_null())
    {
        if (! command->is_object())
            throw ProjectTypeError("Undo record \"command\" is not an object");
        decoded["command"] = *command;
    }
    return decoded;
}
} // namespace

Json ProjectUndoHistorySnapshot::toJson(int maxEntries) const
{
    const auto limit = std::min(maxEntries, ProjectUndoHistoryStore::maxRecords);
    Json value = Json::object();
    value["schemaVersion"] = 1;
    value["savedAt"] = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
    value["undo"] = ProjectUndoHistoryStore::tailRecords(undo, limit);
    value["redo"] = ProjectUndoHistoryStore::tailRecords(redo, limit);
    return value;
}

ProjectUndoHistorySnapshot ProjectUndoHistorySnapshot::fromJsonValue(const Json& value)
{
    if (! value.is_object())
        return {};
    return { ProjectUndoHistoryStore::decodeRecords(value.contains("undo") ? value["undo"] : Json()),
             ProjectUndoHistoryStore::decodeRecords(value.contains("redo") ? value["redo"] : Json()) };
}

fs::path ProjectUndoHistoryStore::directoryFor(const fs::path& projectDir) { return projectDir / ".tramelo_undo"; }

std::vector<Json> ProjectUndoHistoryStore::tailRecords(const std::vector<Json>& records, int maxEntries)
{
    const auto keep = static_cast<std::size_t>(std::max(0, std::min(maxEntries, maxRecords)));
    if (records.size() <= keep)
        return records;
    return { records.end() - static_cast<std::ptrdiff_t>(keep), records.end() };
}

std::vector<Json> ProjectUndoHistoryStore::decodeRecords(const Json& value)
{
    std::vector<Json> records;
    if (! value.is_array())
        return records;
    for (const auto& entry : value)
        if (entry.is_object())
            records.push_back(decodeRecord(entry));
    return records;
}

async::Task<> ProjectUndoHistoryStore::save(fs::path projectDir,
                                            std::vector<Json> undo,
                                            std::vector<Json> redo,
                                            std::function<void()> requireWrite) const
{
    auto write = [projectDir, undo = std::move(undo), redo = std::move(redo), requireWrite] {
        writeHistory(projectDir, undo, redo, requireWrite);
    };
    // Saves of one project take turns: they share the temp file name.
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-undo-history-json-encode", std::move(write));
}

async::Task<ProjectUndoHistorySnapshot> ProjectUndoHistoryStore::load(fs::path projectDir) const
{
    auto read = [projectDir] { return readHistory(projectDir); };
    return async::runOnWorker("project-undo-history-json-decode", std::move(read));
}

void ProjectUndoHistoryStore::writeHistory(const fs::path& projectDir,
                                           const std::vector<Json>& undo,
                                           const std::vector<Json>& redo,
                                           const std::function<void()>& requireWrite)
{
    if (requireWrite)
        requireWrite();
    const auto folder = directoryFor(projectDir);
    FileSystem::current().createDirectories(folder);
    const auto text = encodeJsonText(ProjectUndoHistorySnapshot { undo, redo }.toJson(maxRecords));
    // Written like the document, so a crash never leaves half a history behind.
    writeFileAtomically(folder / "history.json", text, requireWrite);
}

ProjectUndoHistorySnapshot ProjectUndoHistoryStore::readHistory(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    const auto file = directoryFor(projectDir) / "history.json";
    if (! fileSystem.exists(file))
        return {};
    const auto value = decodeJsonText(fileSystem.readFile(file));
    return value.is_object() ? ProjectUndoHistorySnapshot::fromJsonValue(value) : ProjectUndoHistorySnapshot {};
}

} // namespace tramelo
