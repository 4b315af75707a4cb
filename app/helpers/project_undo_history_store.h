#pragma once

#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace tramelo
{

// The persisted undo and redo stacks, top of each stack last. Records are the undo
// manager's JSON objects ("id", "description", "timestampMs", "before", "after",
// optional "command"); this store treats commands as opaque.
struct ProjectUndoHistorySnapshot
{
    std::vector<Json> undo;
    std::vector<Json> redo;

    bool isEmpty() const noexcept { return undo.empty() && redo.empty(); }
    Json toJson(int maxEntries = 30) const;
    static ProjectUndoHistorySnapshot fromJsonValue(const Json& value);
};

// "history.json" in the project's ".tramelo_undo" folder: the fallback when the
// document carries no "undoHistory".
class ProjectUndoHistoryStore
{
public:
    static constexpr int maxRecords = 30;

    static std::filesystem::path directoryFor(const std::filesystem::path& projectDir);

    // Encodes and writes on a worker, where the write check is called too.
    async::Task<> save(std::filesystem::path projectDir,
                       std::vector<Json> undo,
                       std::vector<Json> redo,
                       std::function<void()> requireWrite = {}) const;
    // Reads and decodes on a worker.
    async::Task<ProjectUndoHistorySnapshot> load(std::filesystem::path projectDir) const;

    // The worker-side bodies of save and load.
    static void writeHistory(const std::filesystem::path& projectDir,
                             const std::vector<Json>& undo,
                             const std::vector<Json>& redo,
                             const std::function<void()>& requireWrite);
    static ProjectUndoHistorySnapshot readHistory(const std::filesystem::path& projectDir);

    static std::vector<Json> tailRecords(const std::vector<Json>& records, int maxEntries = maxRecords);
    // Decodes one stack: non-lists give none, non-object entries are skipped, a
    // malformed record (ProjectTypeError) fails the whole decode.
    static std::vector<Json> decodeRecords(const Json& value);
};

} // namespace tramelo
