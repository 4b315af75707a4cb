/*
 * Keeps the list of recently opened projects in one JSON file in the library's state folder,
 * together with marks for cloud projects and groups that were removed. Changes run as jobs through
 * mutate, which holds the section and folder locks while the job reads the file, edits the rows
 * and writes the whole file back. RecentProjectReference defines the entry format and its key, and
 * read refuses a file that breaks the format, so writers have to keep entries valid and keys
 * unique. The removal marks are read separately by deleted, and recordOpened and bootstrap consult
 * them so that a removed cloud entry does not return as one. list reads on a worker without taking
 * part in that ordering.
 */
#include "app/helpers/project_library/project_recent_history.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/iso8601.h"
#include "app/core/text_units.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library/library_state_folder.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{

constexpr const char* historyUnavailable = "Recent history is unavailable.";

// Refused entries raise the same type as an undecodable file, which lets recordOpened and
// bootstrap handle both with one catch.
[[noreturn]] void badEntry()
{
    throw ProjectFormatError("");
}

// A non-empty string equal to itself trimmed, else a format error.
std::string requiredText(const Json& json, const char* key)
{
    if (! json.contains(key) || ! json[key].is_string())
        badEntry();
    auto text = json[key].get<std::string>();
    // Outer blanks are refused rather than trimmed away, so a stored id or path is used exactly as
    // written.
    if (text.empty() || trimmed(text) != text)
        badEntry();
    return text;
}

// Only a missing key means no value. A key that is present with null or an empty string is
// refused, which is why toJson leaves absent fields out.
std::optional<std::string> optionalText(const Json& json, const char* key)
{
    if (! json.contains(key))
        return std::nullopt;
    return requiredText(json, key);
}

// The mark is the JSON text of an array, such as ["member","a1","p1"]. JSON quoting keeps the
// parts apart whatever characters an id holds. Stored marks are compared as whole strings, so a
// change to this encoding would stop old ones from matching.
std::string tombstone(const char* kind, const std::string& account, const std::optional<std::string>& id)
{
    Json entry = Json::array({ kind, account });
    entry.push_back(id.has_value() ? Json(*id) : Json(nullptr));
    return encodeJsonText(entry);
}

// An entry counts as removed if its project was removed or if its group was. Entries without a
// cloud project are never affected, and the account is part of the mark, so a removal under one
// account leaves another account's entry alone.
bool isTombstoned(const RecentProjectReference& reference, const std::set<std::string>& tombstones)
{
    if (! reference.cloudProjectId.has_value())
        return false;
    const auto account = reference.accountId.value_or(std::string());
    return tombstones.count(tombstone("member", account, reference.cloudProjectId)) > 0
           || (reference.groupId.has_value() && tombstones.count(tombstone("group", account, reference.groupId)) > 0);
}

} // namespace

Json RecentProjectReference::toJson() const
{
    Json json = Json::object();
    json["kind"] = kind;
    json["local_project_id"] = localProjectId;
    json["directory"] = directory.string();
    json["opened_at"] = formatIso8601Utc(openedAtMs);
    if (accountId.has_value())
        json["account_id"] = *accountId;
    if (cloudProjectId.has_value())
        json["cloud_project_id"] = *cloudProjectId;
    if (groupId.has_value())
        json["group_id"] = *groupId;
    return json;
}

RecentProjectReference RecentProjectReference::parse(const Json& json, const fs::path& root)
{
    if (! json.is_object())
        badEntry();
    RecentProjectReference reference;
    reference.kind = requiredText(json, "kind");
    static const std::set<std::string> kinds = { "local", "demo", "owner", "shared", "link" };
    if (kinds.count(reference.kind) == 0)
        badEntry();

    const auto stored = requiredText(json, "directory");
    // Relocation comes before the checks, so they judge the folder that will be used and not the
    // stored text.
    const auto relocated = relocateIosLibraryPath(stored, root);
    const auto rootPath = normalisedAbsolute(root);
    const auto inside = relocated.lexically_relative(rootPath);
    // The folder must be absolute, in normal form and strictly inside the library. With root /lib,
    // "/lib/a" gives "a" and passes; "/lib" itself gives "." and "/other/a" gives "../other/a",
    // and both are refused.
    if (! relocated.is_absolute() || relocated != relocated.lexically_normal() || inside.empty() || inside == "."
        || *inside.begin() == "..")
        badEntry();
    reference.directory = relocated;

    const bool cloudKind = reference.kind == "owner" || reference.kind == "shared" || reference.kind == "link";
    // Cloud kinds must carry a cloud project id and the others must not; a group id is allowed
    // only with a cloud kind. Other methods can therefore tell cloud entries by cloudProjectId
    // alone.
    if (json.contains("cloud_project_id") != cloudKind || (! cloudKind && json.contains("group_id")))
        badEntry();
    reference.localProjectId = requiredText(json, "local_project_id");
    const auto opened = requiredText(json, "opened_at");
    const auto parsed = parseIso8601(opened);
    if (! parsed.has_value())
        throw ProjectFormatError("Invalid date format: " + opened);
    reference.openedAtMs = *parsed;
    // A cloud entry needs its account because the key and the removal marks are built from it. For
    // a local or demo entry it is optional.
    reference.accountId = cloudKind ? std::optional<std::string>(requiredText(json, "account_id")) : optionalText(json, "account_id");
    reference.cloudProjectId = optionalText(json, "cloud_project_id");
    reference.groupId = optionalText(json, "group_id");
    return reference;
}

// A group id takes the place of the project id, so projects p1 and p2 of group g1 under account a1
// share the one entry "cloud:a1:g1". A local key includes the folder, so copies with the same
// project id in two folders stay separate.
std::string RecentProjectReference::key() const
{
    if (! cloudProjectId.has_value())
        return "local:" + localProjectId + ":" + directory.string();
    return "cloud:" + accountId.value_or(std::string()) + ":" + groupId.value_or(*cloudProjectId);
}

// Only the listing's folder needs normalising, as parse accepts nothing but normal paths. Account
// and cloud ids are ignored, so this also finds a row whose key has changed since.
bool RecentProjectReference::matchesLocal(const ProjectMeta& entry) const
{
    return entry.projectId == localProjectId && normalisedAbsolute(entry.directory) == directory;
}

namespace
{
// The reference as the file gives it back, checked by the reader's rules on
// its stored text: one entry the reader refuses makes the whole file
// unreadable, and a text the file cannot hold (a folder name not in UTF-8)
// would come back as another entry, a duplicate at the next write.
RecentProjectReference storableReference(const RecentProjectReference& reference, const fs::path& root)
{
    const auto json = reference.toJson();
    auto checked = RecentProjectReference::parse(json, root);
    if (RecentProjectReference::parse(decodeJsonText(encodeJsonText(json)), root).toJson() != checked.toJson())
        badEntry();
    return checked;
}
} // namespace

ProjectRecentHistory::ProjectRecentHistory(fs::path root) : root(std::move(root)) {}

fs::path ProjectRecentHistory::container() const { return libraryStateFolder(root); }

fs::path ProjectRecentHistory::file() const { return container() / "recent-v1.json"; }

std::pair<bool, std::vector<RecentProjectReference>> ProjectRecentHistory::read() const
{
    auto& fileSystem = FileSystem::current();
    // No file yet is an empty history that has not been bootstrapped, not an error.
    if (! fileSystem.exists(file()))
        return { false, {} };
    Json document;
    try
    {
        document = decodeJsonText(fileSystem.readRegularFile(file()));
    }
    catch (const NotARegularFileError&)
    {
        // Never read (a FIFO would block the history's worker for ever): as damaged.
        throw ProjectFormatError(historyUnavailable);
    }
    catch (const ProjectFormatError&)
    {
        throw ProjectFormatError(historyUnavailable);
    }
    if (! document.is_object() || ! document.contains("version") || ! document["version"].is_number_integer()
        || ! document.contains("entries") || ! document["entries"].is_array() || ! document.contains("bootstrapped")
        || ! document["bootstrapped"].is_boolean())
        throw ProjectFormatError(historyUnavailable);
    const auto version = document["version"].get<std::int64_t>();
    if (version != 1 && version != 2)
        throw ProjectFormatError(historyUnavailable);

    std::vector<RecentProjectReference> rows;
    std::map<std::string, std::size_t> positions;
    for (const auto& element : document["entries"])
    {
        auto reference = RecentProjectReference::parse(element, root);
        const auto key = reference.key();
        const auto found = positions.find(key);
        // Two entries with one key are merged in version 1: the first place is kept with the later
        // opening, so openings at 100 and 200 leave one row at 200. In version 2 a duplicate is
        // refused, so code that writes rows must remove duplicates first.
        if (found == positions.end())
        {
            positions[key] = rows.size();
            rows.push_back(std::move(reference));
            continue;
        }
        if (version == 2)
            badEntry();
        if (reference.openedAtMs > rows[found->second].openedAtMs)
            rows[found->second] = std::move(reference);
    }
    return { document["bootstrapped"].get<bool>(), std::move(rows) };
}

// Kept apart from read so that one bad entry does not cost the removal marks: recordOpened still
// has them when it replaces a history that read refused. Where read throws on a damaged document,
// this returns an empty set.
std::set<std::string> ProjectRecentHistory::deleted() const
{
    auto& fileSystem = FileSystem::current();
    if (! fileSystem.exists(file()))
        return {};
    std::string text;
    try
    {
        text = fileSystem.readRegularFile(file());
    }
    catch (const NotARegularFileError&)
    {
        return {};
    }
    std::set<std::string> tombstones;
    try
    {
        const auto document = decodeJsonText(text);
        if (! document.is_object() || ! document.contains("deleted_cloud_references"))
            return {};
        const auto& list = document["deleted_cloud_references"];
        if (! list.is_array())
            return {};
        for (const auto& element : list)
        {
            if (! element.is_string())
                return {};
            tombstones.insert(element.get<std::string>());
        }
    }
    catch (const ProjectFormatError&)
    {
        return {};
    }
    return tombstones;
}

void ProjectRecentHistory::write(const std::vector<RecentProjectReference>& rows,
                                 bool bootstrapped,
                                 const std::optional<std::set<std::string>>& tombstones) const
{
    // The first write finds no state folder, so it is made here.
    FileSystem::current().createDirectories(container());
    // Without a given set the marks are carried over from the file about to be replaced, so they
    // must be read before the write below.
    const auto kept = tombstones.has_value() ? *tombstones : deleted();
    Json document = Json::object();
    // Files are always written as version 2, so a version 1 file is converted by its first change.
    document["version"] = 2;
    document["bootstrapped"] = bootstrapped;
    document["entries"] = Json::array();
    for (const auto& row : rows)
        document["entries"].push_back(row.toJson());
    document["deleted_cloud_references"] = Json::array();
    for (const auto& entry : kept)
        document["deleted_cloud_references"].push_back(entry);
    // list reads this file outside the section and the locks, so a rewrite in place could be seen
    // half finished.
    writeFileAtomically(file(), encodeJsonText(document), {}, ".next");
}

// The jobs passed in hold a pointer to this history, so the object must stay alive until the
// returned task has finished.
template <typename Job>
async::Task<> ProjectRecentHistory::mutate(std::string label, Job job)
{
    // The section orders this process's changes; another running copy of the
    // application on the same library waits for the folder's lock, which is
    // held from the read to the write, or its opening or removal mark is lost.
    // A change that finds no folder makes none unless it writes, so the
    // library's own folder is held first: two copies that both find no
    // history yet would otherwise both write a history holding only their own.
    auto locked = [library = root, folder = container(), job = std::move(job)]() mutable {
        auto& fileSystem = FileSystem::current();
        std::optional<FolderWriteLock> libraryLock;
        // Library first, then state folder: keep this order in any code that takes both, or two
        // copies could wait for each other. Both locks live until the job has returned or thrown.
        if (fileSystem.isDirectory(library))
            libraryLock.emplace(library);
        std::optional<FolderWriteLock> lock;
        if (fileSystem.isDirectory(folder))
            lock.emplace(folder);
        job();
    };
    auto running = ProjectFileOperations::exclusiveOnWorker(container(), std::move(label), std::move(locked));
    co_await running;
}

async::Task<> ProjectRecentHistory::recordOpened(RecentProjectReference reference)
{
    auto job = [this, reference]() mutable {
        // An entry the file cannot hold throws here, before anything is written.
        auto checked = storableReference(reference, root);
        const auto tombstones = deleted();
        if (isTombstoned(checked, tombstones))
        {
            // Opening a removed project from an ordinary library folder still counts, but as a
            // local one: the cloud and group ids go, so its key becomes the local form. Shared or
            // link entries, and anything in the managed cache, are not recorded.
            if (checked.kind != "owner" || SharedCloudCachePaths::isManaged(checked.directory))
                return;
            checked.kind = "local";
            checked.cloudProjectId.reset();
            checked.groupId.reset();
        }
        std::pair<bool, std::vector<RecentProjectReference>> state;
        try
        {
            state = read();
        }
        catch (const ProjectFormatError&)
        {
            // A damaged history is replaced by one that holds this opening.
            state = { true, {} };
        }
        auto& [bootstrapped, rows] = state;
        const auto key = checked.key();
        // Besides the same key, this drops older rows for the same project in the same folder,
        // such as its local row from before it went to the cloud. A cloud row of a different
        // account stays, so both accounts keep their own entry.
        std::erase_if(rows, [&](const RecentProjectReference& row) {
            return row.key() == key
                   || (row.localProjectId == checked.localProjectId && row.directory == checked.directory
                       && (! row.cloudProjectId.has_value() || row.accountId == checked.accountId));
        });
        rows.push_back(checked);
        write(rows, bootstrapped);
    };
    return mutate("recent-record", std::move(job));
}

// Turns the row of a local project into an owner row once it has a cloud project, keeping its
// opening time. If the project has no row in the history, nothing is written.
async::Task<> ProjectRecentHistory::associate(std::string accountId,
                                              std::string cloudProjectId,
                                              fs::path projectDir,
                                              std::optional<std::string> groupId,
                                              std::string localProjectId)
{
    auto job = [this, accountId, cloudProjectId, projectDir, groupId, localProjectId] {
        auto [bootstrapped, rows] = read();
        const auto folder = normalisedAbsolute(projectDir);
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const RecentProjectReference& row) {
            return row.localProjectId == localProjectId && row.directory == folder
                   && (! row.cloudProjectId.has_value() || row.accountId == accountId);
        });
        if (found == rows.end())
            return;
        // Copied out before the erase, which invalidates the iterator.
        RecentProjectReference successor { "owner", localProjectId, found->directory, found->openedAtMs, accountId, cloudProjectId, groupId };
        rows.erase(found);
        const auto key = successor.key();
        const auto newer = std::find_if(rows.begin(), rows.end(), [&](const RecentProjectReference& row) {
            return row.key() == key && row.openedAtMs > successor.openedAtMs;
        });
        // The new key may already be in use, for instance by another project of the same group. If
        // that row was opened at 200 and this one at 100, the row at 200 stays and this one is
        // dropped; on a tie the successor replaces it.
        if (newer == rows.end())
        {
            std::erase_if(rows, [&](const RecentProjectReference& row) { return row.key() == key; });
            rows.push_back(successor);
        }
        write(rows, bootstrapped);
    };
    return mutate("recent-associate", std::move(job));
}

async::Task<> ProjectRecentHistory::recordRenamed(fs::path from, fs::path to)
{
    auto job = [this, given = std::move(from), wanted = std::move(to)] {
        const auto from = normalisedAbsolute(given);
        const auto to = normalisedAbsolute(wanted);
        if (from == to)
            return;
        auto [bootstrapped, rows] = read();
        // A folder without history leaves the file untouched.
        if (std::none_of(rows.begin(), rows.end(), [&from](const RecentProjectReference& row) { return row.directory == from; }))
            return;
        // A moved entry whose key was already recorded at the new folder merges
        // with it as a read does: the first place, the later opening.
        std::vector<RecentProjectReference> moved;
        std::map<std::string, std::size_t> positions;
        for (auto& row : rows)
        {
            if (row.directory == from)
                row.directory = to;
            // The folder is part of a local key, so the rename changes it and can meet an existing
            // row. Cloud keys do not contain the folder and stay the same.
            const auto [found, added] = positions.try_emplace(row.key(), moved.size());
            if (added)
                moved.push_back(std::move(row));
            else if (row.openedAtMs > moved[found->second].openedAtMs)
                moved[found->second] = std::move(row);
        }
        write(moved, bootstrapped);
    };
    return mutate("recent-rename", std::move(job));
}

// Fills the history from the projects already in the library. Without an account resolver it stops
// once the file is marked as bootstrapped; with one it goes through the listing on every call, and
// the duplicate check below keeps repeats out.
async::Task<> ProjectRecentHistory::bootstrap(std::vector<ProjectMeta> listing, std::map<std::string, std::string> cloudAccounts)
{
    const bool resolverInstalled = ProjectManager::hasLibraryAccountResolver();
    auto job = [this, listing, cloudAccounts, resolverInstalled] {
        auto [bootstrapped, rows] = read();
        if (bootstrapped && ! resolverInstalled)
            return;
        const auto tombstones = deleted();
        bool incomplete = false;
        for (const auto& entry : listing)
        {
            // An opening no later than the creation does not count as one: created at 100 and last
            // opened at 100 is skipped.
            if (SharedCloudCachePaths::isManaged(entry.directory) || entry.createdAt >= entry.lastOpenedAt)
                continue;
            const auto cloudId = entry.cloudProjectId.value_or(std::string());
            std::optional<std::string> account;
            if (! cloudId.empty())
            {
                // The account recorded in the project wins over the one looked up by cloud id.
                // With neither, the entry cannot be stored, and the history stays marked as not
                // bootstrapped so that a later call tries again.
                if (entry.cloudAccountId.has_value() && ! entry.cloudAccountId->empty())
                    account = entry.cloudAccountId;
                else if (const auto owner = cloudAccounts.find(cloudId); owner != cloudAccounts.end())
                    account = owner->second;
                if (! account.has_value())
                {
                    incomplete = true;
                    continue;
                }
            }
            else
            {
                account = entry.libraryAccountId;
            }
            RecentProjectReference reference;
            reference.kind = ! cloudId.empty() ? "owner" : (entry.bundledDemoAssetPath.has_value() ? "demo" : "local");
            reference.localProjectId = entry.projectId;
            reference.directory = normalisedAbsolute(entry.directory);
            reference.openedAtMs = entry.lastOpenedAt;
            reference.accountId = account;
            if (! cloudId.empty())
                reference.cloudProjectId = cloudId;
            // A group id without a cloud project would be refused by the reader, so it is cleared
            // again for local and demo entries.
            reference.groupId = entry.cloudGroupId;
            if (! reference.cloudProjectId.has_value())
                reference.groupId.reset();
            // Unlike recordOpened, a removed entry is not turned into a local one here.
            if (isTombstoned(reference, tombstones))
                continue;
            std::optional<RecentProjectReference> stored;
            try
            {
                stored = storableReference(reference, root);
            }
            catch (const ProjectFormatError&)
            {
                // Left out: written, it would make the whole history unreadable.
                continue;
            }
            const auto key = stored->key();
            // A row already in the history wins over the listing. matchesLocal covers the case
            // where the keys differ, such as a row recorded as local for a project that now has a
            // cloud id.
            if (std::any_of(rows.begin(), rows.end(), [&](const RecentProjectReference& row) { return row.key() == key || row.matchesLocal(entry); }))
                continue;
            rows.push_back(std::move(*stored));
        }
        // Written even if no row was added, since the bootstrapped mark may have changed.
        write(rows, ! incomplete, tombstones);
    };
    return mutate("recent-bootstrap", std::move(job));
}

async::Task<std::vector<RecentProjectReference>> ProjectRecentHistory::list(std::optional<std::string> userId)
{
    const bool resolverInstalled = ProjectManager::hasLibraryAccountResolver();
    const auto user = userId.value_or(std::string());
    // With a resolver installed, history belongs to accounts, so without a user there is nothing
    // to show and the file is not read.
    if (resolverInstalled && user.empty())
        co_return std::vector<RecentProjectReference> {};
    auto job = [this, resolverInstalled, user, userId] {
        auto rows = read().second;
        std::vector<RecentProjectReference> listed;
        for (const auto& row : rows)
        {
            const bool unowned = ! row.cloudProjectId.has_value() && ! row.accountId.has_value();
            // Two absent accounts compare equal, hence the extra test for a user. Rows without an
            // account are left to the branches below.
            if (row.accountId == userId && userId.has_value())
                listed.push_back(row);
            else if (unowned && ! resolverInstalled)
                listed.push_back(row);
            else if (unowned)
            {
                // The row names no account, so the project's own document decides whether it
                // belongs to this user. This reads one file per such row, which is why the listing
                // runs on a worker.
                try
                {
                    const auto document = ProjectManager::readProjectJsonNow(row.directory);
                    if (jsonTextAt(document, "libraryAccountId", "cloudAccountId") == user)
                        listed.push_back(row);
                }
                catch (...)
                {
                    // An unreadable project is left out of the list.
                }
            }
        }
        // Latest opening first; rows with equal times keep their order in the file.
        std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.openedAtMs > b.openedAtMs; });
        return listed;
    };
    auto listing = async::runOnWorker("recent-list", std::move(job));
    co_return co_await listing;
}

async::Task<> ProjectRecentHistory::removeCloud(std::string accountId, std::string cloudProjectId)
{
    return removeWithTombstone("member", std::move(accountId), std::move(cloudProjectId));
}

// Group and member marks carry different kinds, so a group id equal to some project id does not
// remove that project.
async::Task<> ProjectRecentHistory::removeGroup(std::string accountId, std::string groupId)
{
    return removeWithTombstone("group", std::move(accountId), std::move(groupId));
}

async::Task<> ProjectRecentHistory::removeWithTombstone(std::string kind, std::string accountId, std::string id)
{
    auto job = [this, kind, accountId, id] {
        auto [bootstrapped, rows] = read();
        const bool byGroup = kind == "group";
        // Both the account and the id must match. A row without a group id compares unequal to any
        // group and stays.
        std::erase_if(rows, [&](const RecentProjectReference& row) {
            return row.accountId == accountId && (byGroup ? row.groupId : row.cloudProjectId) == id;
        });
        auto tombstones = deleted();
        // The mark is stored even if no row matched, so a later opening or bootstrap cannot bring
        // the cloud entry back. The set is passed on to write, which would otherwise take the old
        // marks from the file.
        tombstones.insert(tombstone(kind.c_str(), accountId, id));
        write(rows, bootstrapped, tombstones);
    };
    return mutate("recent-remove", std::move(job));
}

} // namespace tramelo
