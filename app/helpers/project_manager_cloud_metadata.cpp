/*
 * Changes the cloud fields of a project's document and keeps a process-wide count of cloud syncs
 * in progress. Document work goes through the project's exclusive section, with reading, encoding
 * and writing on workers, so two changes made through that section do not interleave. The sync
 * count sits in one mutex-guarded state that the begin, end and query functions share. Each begin
 * needs an end with the same id, and listeners get the whole set of ids after every change.
 */
#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/helpers/listener_registry.h"
#include "app/helpers/project_comment_anchor_resolver.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"

#include <array>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace tramelo
{

namespace
{
// Erasing goes by exact key, so both spellings of a field have to be listed. libraryAccountId is
// among them: a caller that wants an owner kept writes it after stripping. The size must equal the
// number of entries, or the rest would be null pointers handed to erase.
constexpr std::array<const char*, 32> cloudSyncKeys {
    "libraryAccountId",
    "cloudProjectId", "cloud_project_id", "cloudWorkspaceId", "cloud_workspace_id", "cloudOrganizationId",
    "cloud_organization_id",
    "cloudDocumentRevision", "cloud_document_revision", "cloudPublishedAssetsFingerprint", "cloudPublishedName",
    "cloudSourceFingerprint", "cloudChangeFingerprint",
    "cloudAccountId", "cloud_account_id", "cloudGroupId", "cloud_group_id", "cloudMemberKind",
    "cloudSyncedAt", "cloud_synced_at",
    "cloudOwnerId", "cloud_owner_id", "cloudRole", "cloud_role", "cloudAccessVersion", "cloud_access_version",
    "cloudShareLink", "cloud_share_link", "cloudRequestId", "cloud_request_id", "cloudPublicationId",
    "cloud_publication_id"
};

struct SyncState
{
    std::mutex mutex;
    // Begins not yet ended, by trimmed project id. No entry stays at zero, so the keys alone are
    // the set in flight.
    std::map<std::string, int> counts;
    ListenerRegistry<std::set<std::string>> listeners;
};

SyncState& syncState()
{
    static SyncState state;
    return state;
}

// The caller holds state.mutex.
std::set<std::string> idsInFlight(const SyncState& state)
{
    std::set<std::string> ids;
    for (const auto& entry : state.counts)
        ids.insert(entry.first);
    return ids;
}

// Takes the lock held and gives it back released. The set is copied first, so a listener may call
// the sync functions again without deadlocking on the mutex.
void publishSyncSet(SyncState& state, std::unique_lock<std::mutex>& lock)
{
    const auto ids = idsInFlight(state);
    lock.unlock();
    state.listeners.notify(ids);
}
} // namespace

void ProjectManager::stripCloudSyncMetadata(Json& document)
{
    for (const auto* key : cloudSyncKeys)
        document.erase(key);
}

void ProjectManager::stripFamilyMetadata(Json& document)
{
    for (const auto* key : { "familyId", "mixKind", "forkedFromProjectId" })
        document.erase(key);
}

async::Task<Json> ProjectManager::mergeCloudPublication(fs::path projectDir,
                                                        CloudPublicationUpdate update,
                                                        WriteCheck check,
                                                        bool skipIfUnchanged)
{
    // The section's body is a coroutine: it keeps copies of what it uses in its own frame.
    auto merge = [projectDir, update, check, skipIfUnchanged] {
        return mergeCloudPublicationInSection(projectDir, update, check, skipIfUnchanged);
    };
    return ProjectFileOperations::exclusive(projectDir, std::move(merge));
}

async::Task<Json> ProjectManager::mergeCloudPublicationInSection(fs::path projectDir,
                                                                 CloudPublicationUpdate update,
                                                                 WriteCheck check,
                                                                 bool skipIfUnchanged)
{
    // The result is not looked at, so a check can stop the merge only by throwing.
    if (check)
        check();
    // File work and encoding on workers; the update on the loop, where the
    // cloud subsystems that supply it await and touch session state.
    auto read = [projectDir, skipIfUnchanged] {
        auto document = readProjectJsonNow(projectDir);
        // Encoded before the document is moved out on the next line, and only when there will be a
        // comparison.
        auto text = skipIfUnchanged ? encodeJsonText(document) : std::string();
        return std::pair<Json, std::string>(std::move(document), std::move(text));
    };
    auto reading = async::runOnWorker("project-publication-read", std::move(read));
    auto readResult = co_await reading;
    auto document = std::move(readResult.first);
    const auto before = std::move(readResult.second);

    if (update)
    {
        // The update edits the document in this coroutine's frame, which stays alive while it is
        // awaited.
        auto updating = update(document);
        co_await updating;
    }

    // The references point into this coroutine's frame, so the write has to be awaited before the
    // frame ends.
    auto write = [&projectDir, &document, &before, &check, skipIfUnchanged] {
        const auto text = encodeJsonText(document);
        // Both texts come from the same encoder, so a file that differs only in its formatting
        // counts as unchanged.
        if (skipIfUnchanged && text == before)
            return;
        // Its own temp name: the plain writer's ".tmp" sibling is read back as a document.
        writeFileAtomically(projectJsonFile(projectDir), text, check, ".publication.tmp");
    };
    auto writing = async::runOnWorker("project-publication-write", std::move(write));
    co_await writing;
    co_return document;
}

async::Task<> ProjectManager::prepareFirstPublicationClipIdentities(fs::path projectDir, WriteCheck check)
{
    auto prepare = [projectDir, check] {
        if (check)
            check();
        if (SharedCloudCachePaths::isManaged(projectDir) || ! FileSystem::current().exists(projectJsonFile(projectDir)))
            return;
        auto document = readProjectJsonNow(projectDir);
        // A project with a cloud id or group id has been published already, and its clip
        // identities are left alone.
        if (! jsonTextAt(document, "cloudProjectId", "cloud_project_id").empty()
            || ! jsonTextAt(document, "cloudGroupId", "cloud_group_id").empty())
            return;
        const auto before = encodeJsonText(document);
        const auto tracks = document.find("tracks");
        if (tracks == document.end())
            return; // an absent list has nothing to normalise
        if (! tracks->is_array())
            throw ProjectTypeError("\"tracks\" is not a list");
        // "legacy" stands in only when neither key exists; a key holding empty text is passed on
        // as empty.
        const bool hasId = document.contains("projectId") || document.contains("project_id");
        normalizeCommentClipIdentities(*tracks, hasId ? jsonTextAt(document, "projectId", "project_id") : "legacy");
        if (encodeJsonText(document) == before)
            return;
        auto& services = ProjectLibraryServices::current();
        // Asked before the write changes the document. Only a projection that was current is
        // rebased; an outdated one stays as it is.
        const bool projectionWasCurrent = services.compatibilityIsCurrent(projectDir);
        writeProjectJsonInSection(projectDir, document, check);
        if (projectionWasCurrent)
            services.rebaseCompatibilityProjection(projectDir, document, true);
    };
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-clip-identities", std::move(prepare));
}

void ProjectManager::beginCloudProjectSync(const std::string& cloudProjectId)
{
    const auto id = trimmed(cloudProjectId);
    if (id.empty())
        return;
    auto& state = syncState();
    std::unique_lock lock(state.mutex);
    // Syncs of one project may overlap: two begins for "p1" give 2, the first end leaves 1 with
    // "p1" still in the set, and the second end removes it.
    ++state.counts[id];
    publishSyncSet(state, lock);
}

void ProjectManager::endCloudProjectSync(const std::string& cloudProjectId)
{
    const auto id = trimmed(cloudProjectId);
    if (id.empty())
        return;
    auto& state = syncState();
    std::unique_lock lock(state.mutex);
    // The last end erases the entry instead of storing 0. An end without a begin changes nothing
    // but still notifies.
    if (auto it = state.counts.find(id); it != state.counts.end() && it->second > 1)
        --it->second;
    else
        state.counts.erase(id);
    publishSyncSet(state, lock);
}

std::set<std::string> ProjectManager::cloudProjectSyncInFlight()
{
    auto& state = syncState();
    const std::lock_guard lock(state.mutex);
    return idsInFlight(state);
}

// The id returned is what removeCloudSyncListener takes.
int ProjectManager::addCloudSyncListener(std::function<void(const std::set<std::string>&)> listener)
{
    return syncState().listeners.add(std::move(listener));
}

void ProjectManager::removeCloudSyncListener(int id) { syncState().listeners.remove(id); }

} // namespace tramelo
