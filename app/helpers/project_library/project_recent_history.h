#pragma once

#include "app/helpers/project_json_text.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

// One opened project of the recent list: "local", "demo", "owner", "shared" or "link".
struct RecentProjectReference
{
    std::string kind;
    std::string localProjectId;
    std::filesystem::path directory; // absolute, normalised, inside the library root
    std::int64_t openedAtMs = 0;     // UTC
    std::optional<std::string> accountId {};
    std::optional<std::string> cloudProjectId {};
    std::optional<std::string> groupId {};

    Json toJson() const;
    // A ProjectFormatError with an empty message for any broken rule.
    static RecentProjectReference parse(const Json& json, const std::filesystem::path& root);
    // Members of one cloud group share one entry per account.
    std::string key() const;
    bool matchesLocal(const ProjectMeta& entry) const;
};

// The recently opened projects, kept in "<root>/.project-library/recent-v1.json".
// Every mutation runs its whole read-modify-write in the container folder's
// exclusive section, on a worker, holding the folder's write lock against
// another running copy; list reads without either (the file is replaced by
// a rename, so it sees the old or the new history). Removed cloud entries leave
// tombstones that stop them from coming back; tombstones are never removed.
// Start the operations on the message thread; the store must outlive them.
class ProjectRecentHistory
{
public:
    explicit ProjectRecentHistory(std::filesystem::path root);

    async::Task<> recordOpened(RecentProjectReference reference);
    async::Task<> associate(std::string accountId,
                            std::string cloudProjectId,
                            std::filesystem::path projectDir,
                            std::optional<std::string> groupId,
                            std::string localProjectId);
    // A project folder renamed on disk: its entries name the new folder, keeping
    // their places and times. Nothing is written when no entry names the old one.
    async::Task<> recordRenamed(std::filesystem::path from, std::filesystem::path to);
    // Cloud project id to its owning account, for listing entries without a cloud account.
    async::Task<> bootstrap(std::vector<ProjectMeta> listing, std::map<std::string, std::string> cloudAccounts);
    async::Task<std::vector<RecentProjectReference>> list(std::optional<std::string> userId);
    async::Task<> removeCloud(std::string accountId, std::string cloudProjectId);
    async::Task<> removeGroup(std::string accountId, std::string groupId);

    std::filesystem::path file() const;

private:
    std::filesystem::path container() const;
    std::pair<bool, std::vector<RecentProjectReference>> read() const;
    std::set<std::string> deleted() const;
    void write(const std::vector<RecentProjectReference>& rows, bool bootstrapped, const std::optional<std::set<std::string>>& tombstones = std::nullopt) const;
    // "member" (by cloud project) or "group".
    async::Task<> removeWithTombstone(std::string kind, std::string accountId, std::string id);
    template <typename Job>
    async::Task<> mutate(std::string label, Job job);

    std::filesystem::path root;
};

} // namespace tramelo
