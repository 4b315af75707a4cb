#pragma once

#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"
#include "embedding/file_system_error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

enum class AudioProjectSaveMode
{
    autosave,
    checkpoint
};

const char* saveModeName(AudioProjectSaveMode mode) noexcept;

struct AudioProjectLoadResult
{
    Json state;
    // Set when "project.json" could not be read and a recovery copy was loaded instead.
    std::optional<std::string> recoveryMessage;
};

struct AudioProjectRecoverySnapshot
{
    AudioProjectSaveMode mode = AudioProjectSaveMode::autosave;
    std::filesystem::path file;
    std::int64_t modifiedMs = 0;
};

// A save whose document has replaced "project.json" but whose recovery copy
// could not be written. It still fails the save, with the same error; a
// caller that only needs the document on disk can tell it apart.
class RecoveryCopyNotWritten : public FileSystemError
{
public:
    explicit RecoveryCopyNotWritten(const FileSystemError& cause) : FileSystemError(cause) {}
};

// How the editor stores and loads its project document.
class AudioProjectPersistence
{
public:
    virtual ~AudioProjectPersistence() = default;
    virtual async::Task<> saveProjectState(AudioProjectSaveMode mode, std::filesystem::path projectDir, Json document) = 0;
    virtual async::Task<AudioProjectLoadResult> loadProjectState(std::filesystem::path projectDir) = 0;
};

// Writes "project.json" atomically inside the folder's exclusive section, keeping the
// owner and cloud binding recorded on disk, and leaves recovery copies of each save
// (the newest 8 autosaves and 6 checkpoints); a load falls back to the newest
// readable copy when "project.json" cannot be read. A save is encoded and written
// on a worker thread, where the write gate is called too. A save's worker holds
// its own copy, so the persistence may go before the save ends; the write gate
// must then stay callable (or refuse) on its own.
class JsonAudioProjectPersistence : public AudioProjectPersistence
{
public:
    // writeGate throws when the project may no longer be written.
    explicit JsonAudioProjectPersistence(std::function<void()> writeGate = {});

    async::Task<> saveProjectState(AudioProjectSaveMode mode, std::filesystem::path projectDir, Json document) override;
    // The body of a save, run inside the folder's section on a worker.
    void writeProjectState(AudioProjectSaveMode mode, const std::filesystem::path& projectDir, Json document) const;
    async::Task<AudioProjectLoadResult> loadProjectState(std::filesystem::path projectDir) override;
    // The body of a load, run on a worker.
    static AudioProjectLoadResult readProjectState(const std::filesystem::path& projectDir);

    static std::filesystem::path recoveryDirectoryFor(const std::filesystem::path& projectDir);
    // Rewrites every recovery copy that reads as a document through change, in
    // place, each keeping its modification time so that the newest stays the
    // newest. A copy that is no document is left as it is: a load passes over
    // it. Blocking: on a worker.
    static void rewriteRecoveryCopies(const std::filesystem::path& projectDir, const std::function<void(Json&)>& change);

    static constexpr int maxAutosaveCopies = 8;
    static constexpr int maxCheckpointCopies = 6;

private:
    void requireWrite() const;
    void writeRecoverySnapshot(AudioProjectSaveMode mode, const std::filesystem::path& projectDir, const std::string& text) const;
    // Keeps the newest finished copies of the mode, at most keep of them.
    void trimRecoverySnapshots(AudioProjectSaveMode mode, const std::filesystem::path& projectDir, std::size_t keep) const;
    // Temps of copies of either kind whose writer died before their rename.
    static void removeAbandonedRecoveryTemps(const std::filesystem::path& projectDir);
    static std::vector<AudioProjectRecoverySnapshot> listRecoverySnapshots(const std::filesystem::path& projectDir);

    std::function<void()> writeGate;
};

} // namespace tramelo
