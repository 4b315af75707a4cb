#pragma once

#include "app/helpers/project_comments_portability.h"
#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

enum class ProjectVersionReason
{
    autosave,
    manualSave,
    background,
    cloudUpdate
};

struct ProjectVersionEntry
{
    std::string id;
    std::int64_t createdAtMs = 0; // UTC milliseconds since the epoch
    ProjectVersionReason reason = ProjectVersionReason::autosave;
    std::int64_t sizeBytes = 0;
    std::string snapshotFileName;
    std::string projectName;
    std::string signature;
    std::string legacyBundleFileName;

    Json toJson() const;
    static ProjectVersionEntry fromJson(const Json& map);
};

// Up to ten snapshots of a project's document in ".tramelo_versions", taken only
// when the project changed (document or audio file list) and enough time passed.
// Restoring creates a new project; the source is never overwritten.
class ProjectVersionStore
{
public:
    using Clock = std::function<std::int64_t()>; // UTC milliseconds since the epoch

    explicit ProjectVersionStore(Clock nowMs = {});

    static constexpr std::size_t maxVersions = 10;

    // Hashing, reading and writing run on a worker, where the clock and the write
    // check are called too; the store must outlive the task.
    async::Task<std::optional<ProjectVersionEntry>> maybeCreateSnapshot(std::chrono::microseconds minimumInterval,
                                                                        std::filesystem::path projectDir,
                                                                        ProjectVersionReason reason,
                                                                        std::function<void()> requireWrite = {}) const;
    async::Task<std::vector<ProjectVersionEntry>> listVersions(std::filesystem::path projectDir) const;

    // The worker-side bodies of the two above.
    std::optional<ProjectVersionEntry> createSnapshotIfDue(std::chrono::microseconds minimumInterval,
                                                           const std::filesystem::path& projectDir,
                                                           ProjectVersionReason reason,
                                                           const std::function<void()>& requireWrite) const;
    // The manifest's versions whose file is there; one whose file is gone is left out
    // and reported once in the debug log.
    static std::vector<ProjectVersionEntry> readVersions(const std::filesystem::path& projectDir);
    // Restores into a new project, inside the source folder's section. The store and
    // the comments snapshot must outlive the task.
    async::Task<std::filesystem::path> restoreVersionAsCopy(const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                            std::filesystem::path projectDir,
                                                            std::string versionId) const;

    // SHA-256 over "project.json" and the audio folder's names, sizes and times.
    static std::string projectSignature(const std::filesystem::path& projectDir);
    static std::string versionIdFor(std::int64_t utcMs);
    static std::string restoredLabelFor(std::int64_t utcMs); // local "yyyy-MM-dd HH.mm"

private:
    async::Task<std::filesystem::path> restoreInSection(const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                        std::filesystem::path projectDir,
                                                        std::string versionId) const;
    void writeManifest(const std::filesystem::path& projectDir,
                       const std::vector<ProjectVersionEntry>& entries,
                       const std::function<void()>& requireWrite) const;
    // Deletes the files of versions the manifest on disk no longer lists, after it was written.
    static void removeTrimmedFiles(const std::filesystem::path& projectDir,
                                   const std::vector<ProjectVersionEntry>& trimmed,
                                   const std::vector<ProjectVersionEntry>& kept,
                                   const std::function<void()>& requireWrite);

    Clock now;
};

} // namespace tramelo
