#pragma once

#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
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
    Json toJson(int maxEntries = 30, std::int64_t savedAtMs = wallClockMs()) const;
    // A record without "timestampMs" gets nowMs.
    static ProjectUndoHistorySnapshot fromJsonValue(const Json& value, std::int64_t nowMs = wallClockMs());

    static std::int64_t wallClockMs();
};

// "history.json" in the project's ".tramelo_undo" folder: the fallback when the
// document carries no "undoHistory".
class ProjectUndoHistoryStore
{
public:
    static constexpr int maxRecords = 30;
    // Far above the 60 records of at most 256 KiB of command each that a save
    // writes; a larger history (an imported or tampered copy) is refused
    // before it is read.
    static constexpr std::int64_t maxHistoryBytes = 32 * 1024 * 1024;

    // The clock gives milliseconds since the epoch (unset: the wall clock).
    explicit ProjectUndoHistoryStore(std::function<std::int64_t()> clockMs = {});

    static std::filesystem::path directoryFor(const std::filesystem::path& projectDir);

    // Encodes and writes on a worker, where the write check is called too.
    async::Task<> save(std::filesystem::path projectDir,
                       std::vector<Json> undo,
                       std::vector<Json> redo,
                       std::function<void()> requireWrite = {}) const;
    // The same, with the two lists made on that worker too, in the same turn
    // as the write: what the caller hands over is read there, never on the
    // message thread, and saves still land in the order they were asked for.
    // projectId is the open project's: a folder whose document names another
    // project is refused (a ProjectStateError) and keeps its own history.
    using RecordLists = std::function<std::pair<std::vector<Json>, std::vector<Json>>()>;
    async::Task<> saveMade(std::filesystem::path projectDir, std::string projectId, RecordLists lists,
                           std::function<void()> requireWrite = {}) const;
    // Writes the empty history. Where that fails (a full disk still lets a
    // file go), the old file is removed instead: left, it would be read
    // beside a document that carries no history of its own. The failure
    // still fails the task; a write not allowed, a folder another running
    // copy holds, or one that now holds another project, removes nothing.
    async::Task<> clear(std::filesystem::path projectDir, std::string projectId,
                        std::function<void()> requireWrite = {}) const;
    // Reads and decodes on a worker.
    async::Task<ProjectUndoHistorySnapshot> load(std::filesystem::path projectDir) const;

    // The worker-side bodies of save and load.
    static void writeHistory(const std::filesystem::path& projectDir,
                             const std::vector<Json>& undo,
                             const std::vector<Json>& redo,
                             const std::function<void()>& requireWrite,
                             std::int64_t savedAtMs = ProjectUndoHistorySnapshot::wallClockMs());
    // A file above maxHistoryBytes is a ProjectFormatError, and is not read.
    static ProjectUndoHistorySnapshot readHistory(const std::filesystem::path& projectDir,
                                                  std::int64_t nowMs = ProjectUndoHistorySnapshot::wallClockMs());

    static std::vector<Json> tailRecords(const std::vector<Json>& records, int maxEntries = maxRecords);
    // Decodes one stack: non-lists give none, non-object entries are skipped, a
    // malformed record (ProjectTypeError) fails the whole decode.
    static std::vector<Json> decodeRecords(const Json& value, std::int64_t nowMs = ProjectUndoHistorySnapshot::wallClockMs());
    // One record with every key present: "id" and "description" as text (a
    // number becomes its decimal text), "timestampMs" truncated toward zero
    // (nowMs when missing), "before" and "after" objects, and "command" only
    // when the record has one. A value of the wrong JSON type is a ProjectTypeError.
    static Json decodeRecord(const Json& record, std::int64_t nowMs);

private:
    std::int64_t nowMs() const;

    std::function<std::int64_t()> clock;
};

} // namespace tramelo
