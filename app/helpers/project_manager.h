#pragma once

#include "app/helpers/project_comments_portability.h"
#include "app/helpers/project_json_text.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

// One entry of the library listing, read from a project's "project.json".
struct ProjectMeta
{
    std::filesystem::path directory;
    std::string name;
    std::string projectId;
    std::optional<std::string> cloudProjectId;
    std::optional<std::string> cloudAccountId;
    std::optional<std::string> libraryAccountId;
    std::optional<std::string> cloudGroupId;
    std::optional<std::string> cloudWorkspaceId;
    std::optional<std::int64_t> cloudDocumentRevision;
    std::optional<std::string> cloudChangeFingerprint;
    std::optional<std::string> cloudPublishedName;
    std::string currentChangeFingerprint;
    std::int64_t createdAt = 0;    // milliseconds since the epoch
    std::int64_t lastOpenedAt = 0; // milliseconds since the epoch
    std::optional<std::string> bundledDemoAssetPath;
    std::optional<std::string> familyId;
    std::optional<std::string> mixKind;
};

enum class ProjectCloudFreshness
{
    synced,
    localChanges,
    cloudAhead,
    diverged,
    linkedUnknown
};

ProjectCloudFreshness resolveProjectCloudFreshness(bool linked,
                                                   std::optional<std::int64_t> cloudRevision,
                                                   const ProjectMeta& entry);

// The local project library: where projects live, how project folders are read
// and written, listed, renamed, copied and removed. Every read or write of a
// project folder goes through here. All state is static and process-wide.
//
// Operations that take a folder's exclusive section return Tasks: start and
// await them on the message thread. Their file work, JSON encoding and hashing
// run on worker threads, and so do the write checks and library services they
// are given: those must be safe to call from a worker. The cloud publication
// update is the exception: an asynchronous step on the message thread.
// What a caller passes by pointer must outlive the task.
class ProjectManager
{
public:
    using AccountResolver = std::function<std::optional<std::string>()>;
    // Throws when the caller may no longer write; an empty check writes unchecked.
    using WriteCheck = std::function<void()>;

    //==== Library roots and folders
    static void setLibraryAccountResolver(AccountResolver resolver);
    static bool hasLibraryAccountResolver();
    static std::optional<std::string> libraryAccountId();

    // Blocks: it may create the folder or wait for the private library to open.
    static std::filesystem::path rootDir();
    // The same, looked up on a worker thread, for callers on the message thread.
    static async::Task<std::filesystem::path> rootDirOnWorker();
    static std::filesystem::path accountDirectory(const std::filesystem::path& root, const std::string& userId);
    static std::filesystem::path ownedProjectsDirectory(const std::optional<std::string>& accountId = std::nullopt);
    // Creates a fresh folder for the name inside the owned-projects folder (or root),
    // in that folder's exclusive section.
    static async::Task<std::filesystem::path> reserveProjectDirectory(std::string name,
                                                                      std::optional<std::filesystem::path> root = std::nullopt);
    static async::Task<std::filesystem::path> createNewProjectDir(std::string name,
                                                                  std::optional<std::string> cloudOrganizationId = std::nullopt,
                                                                  std::optional<std::string> cloudWorkspaceId = std::nullopt,
                                                                  std::optional<std::filesystem::path> managedCacheRoot = std::nullopt);
    // The new project's first save into its reserved folder, on the calling thread.
    static void writeFirstProjectDocument(const std::filesystem::path& folder, const Json& document);
    static std::filesystem::path audioDir(const std::filesystem::path& projectDir);
    static std::string uniqueAudioFileName(const std::string& fileName, std::set<std::string>& usedLowerCaseNames);
    // The counter-th name a free audio file name tries: stem and extension
    // for 0, else stem, " #", the counter and extension. A stem too long for
    // the name to fit a folder entry is cut at a character boundary.
    static std::string numberedAudioFileName(std::string_view stem, std::int64_t counter, std::string_view extension);
    static std::string sanitizeFolderName(const std::string& name);

    //==== Project file access
    static std::filesystem::path projectJsonFile(const std::filesystem::path& projectDir);
    // "project.json" is present, or only a temp sibling an interrupted write left.
    static bool hasProjectDocument(const std::filesystem::path& projectDir);
    // Whether the file is a temp sibling a write of "project.json" makes.
    static bool isProjectDocumentTemp(const std::filesystem::path& projectDir, const std::filesystem::path& file);
    // Without "project.json", the newest whole temp a dead writer left becomes
    // it, under the folder's write lock. Gives whether "project.json" is there.
    static bool recoverInterruptedDocument(const std::filesystem::path& projectDir);
    // Reads and decodes "project.json" (without it, the newest whole temp
    // sibling) on a worker. No section: the atomic rewrite means a reader sees
    // the old or the new document.
    static async::Task<Json> readProjectJson(std::filesystem::path projectDir);
    // The same read on the calling thread, for worker-side bodies.
    static Json readProjectJsonNow(const std::filesystem::path& projectDir);
    // The atomic rewrite without a section of its own, for callers already inside one.
    static void writeProjectJsonInSection(const std::filesystem::path& projectDir,
                                          Json& document,
                                          const WriteCheck& requireWrite = {});
    // Keeps the owner recorded on disk and lets the on-disk cloud binding into the
    // document (always, for the editor's saves, which also keep the older spelling
    // of the cloud account and refuse a folder that now holds another project;
    // or only when the disk names a publication); refuses a binding that
    // changed. A malformed document on disk is ignored.
    static void carryOverRecordedBinding(Json& document, const std::filesystem::path& projectDir, bool alwaysMergePublication);
    // The atomic rewrite inside the folder's section; gives the document as written
    // (with the owner and binding carried over from disk).
    static async::Task<Json> writeProjectJson(std::filesystem::path projectDir, Json document, WriteCheck requireWrite = {});
    static std::string nextProjectId();
    static std::string assignFreshProjectId(Json& document);
    static std::string ensureProjectIdInJson(Json& document);
    // The trimmed text of "projectId", else of "project_id"; empty when neither is there.
    static std::string projectIdOf(const Json& document);
    // The editor writes only into the folder of the project it opened: moved
    // away under the open editor, a folder may have been replaced by another
    // project, whose files a save would overwrite. Throws a ProjectStateError
    // when the document on disk names another project; a missing or
    // malformed document, or an id left empty on either side, passes.
    static void requireSameProject(const Json& onDisk, const std::string& projectId);
    static void requireFolderHoldsProject(const std::filesystem::path& projectDir, const std::string& projectId);
    static async::Task<std::string> ensureProjectId(std::filesystem::path projectDir);
    static std::size_t extractTrackCount(const Json& document);
    static std::map<int, int> persistedRowOrderIndexById(const Json& rows);
    static int resolveSavedTrackRowIndex(const std::map<int, int>& rowOrder, const Json& clip);

    static std::int64_t projectLibraryRevision();
    static void notifyProjectLibraryChanged();
    static int addLibraryRevisionListener(std::function<void(std::int64_t)> listener);
    static void removeLibraryRevisionListener(int id);

    //==== Listing, rename, duplicate, delete
    static async::Task<std::vector<ProjectMeta>> listProjects(bool includeUnassigned = false);
    static bool hasLibraryOwner(const Json& document);
    static bool isUnownedLocalProject(const Json& document);
    // Asked on the message thread when the name is taken; answers whether to use the offered one.
    using NameConflictQuestion = std::function<async::Task<bool>(const std::string& offeredName)>;
    static async::Task<std::filesystem::path> renameProject(std::filesystem::path projectDir,
                                                            std::string newName,
                                                            NameConflictQuestion onNameConflict = {},
                                                            WriteCheck requireWrite = {});
    static async::Task<> renameManagedProject(std::filesystem::path projectDir,
                                              std::string newName,
                                              std::string expectedProjectId,
                                              WriteCheck requireWrite,
                                              Json expectedRevision);
    static async::Task<std::filesystem::path> duplicateProject(std::filesystem::path source,
                                                               std::optional<std::string> cloudOrganizationId = std::nullopt,
                                                               std::optional<std::string> cloudWorkspaceId = std::nullopt,
                                                               const ProjectCommentsPortableSnapshot* commentsSnapshot = nullptr,
                                                               std::optional<std::filesystem::path> destinationRoot = std::nullopt);
    // As duplicateProject without its wait for the source's background save, for
    // a caller that holds the source's section: such a save may be queued behind
    // that section, so the caller waits for it before taking the section.
    static async::Task<std::filesystem::path> duplicateProjectHoldingSource(std::filesystem::path source,
                                                                           const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                                           std::optional<std::filesystem::path> destinationRoot);
    // The folder leaves the library whole or not at all; a folder that is not there is no error.
    static async::Task<> deleteProject(std::filesystem::path projectDir);
    // The removal itself, blocking, for a worker that holds the folder's section:
    // the folder first leaves the library by one rename, then goes.
    static void removeProjectFolderWhole(const std::filesystem::path& projectDir);
    // The same for a copy that failed half way, ignoring every error: a copy
    // that cannot leave the library whole is removed in place instead.
    static void discardHalfMadeProject(const std::filesystem::path& projectDir) noexcept;
    static ProjectMeta projectMetaFromDocument(const std::filesystem::path& projectDir, const Json& document);

    //==== Cloud-sync metadata
    static void stripCloudSyncMetadata(Json& document);
    static void stripFamilyMetadata(Json& document);
    // Changes the document in place and completes when done. It runs on the
    // message thread inside the folder's section and may await; the document
    // stays alive until its task ends.
    using CloudPublicationUpdate = std::function<async::Task<>(Json& document)>;
    static async::Task<Json> mergeCloudPublication(std::filesystem::path projectDir,
                                                   CloudPublicationUpdate update,
                                                   WriteCheck check,
                                                   bool skipIfUnchanged = false);
    static async::Task<> prepareFirstPublicationClipIdentities(std::filesystem::path projectDir, WriteCheck check);
    static void beginCloudProjectSync(const std::string& cloudProjectId);
    static void endCloudProjectSync(const std::string& cloudProjectId);
    static std::set<std::string> cloudProjectSyncInFlight();
    static int addCloudSyncListener(std::function<void(const std::set<std::string>&)> listener);
    static void removeCloudSyncListener(int id);

    //==== Frozen mixes (a copy with hosted plug-ins rendered to audio) and their family
    static void applyFrozenMixFamily(Json& frozenDocument, Json& sourceDocument);
    static std::string frozenMixDisplayName(const std::string& sourceName, int index = 1);
    static std::optional<int> frozenMixIndexFromName(const std::string& name, const std::string& sourceName);
    static int nextFrozenMixIndex(const std::vector<std::string>& allNames,
                                  const std::vector<std::string>& familyFrozenNames,
                                  const std::string& sourceName);
    // The short label, an English L10n key with an optional number.
    static std::string frozenMixLabel(const std::string& name);
    // The frozen mixes of the old family follow the original to its new id; gives how many changed.
    static async::Task<int> relinkFrozenMixFamily(std::string newFamilyId, std::string oldFamilyId, std::vector<ProjectMeta> listing);

    // Drops the resolver, the opened private library and the observers (tests only).
    static void resetForTesting();

private:
    static std::filesystem::path openPrivateLibrary();
    static std::filesystem::path nextAvailableProjectDirName(const std::string& name, const std::filesystem::path& parent);
    static std::string legacyLocalOwnerInSection(const std::filesystem::path& root, const std::string& userId);
    // Decodes a JSON object from a file that must be a regular one.
    static Json readRegularJsonObject(const std::filesystem::path& file);
    // Moves the Recent entries of a renamed folder; a history that cannot be
    // written is reported and left as it was.
    static async::Task<> recordRenameInRecentHistory(std::filesystem::path from, std::filesystem::path to);
    static async::Task<std::filesystem::path> renameProjectInSection(std::filesystem::path projectDir,
                                                                     std::string newName,
                                                                     NameConflictQuestion onNameConflict,
                                                                     WriteCheck requireWrite);
    // The sanitised name and the free name chosen for it.
    static std::pair<std::string, std::string> planProjectRename(const std::filesystem::path& projectDir,
                                                                 const std::string& newName,
                                                                 const WriteCheck& requireWrite);
    // Nothing when a folder of that name appeared since the plan.
    static std::optional<std::filesystem::path> applyProjectRename(const std::filesystem::path& projectDir,
                                                                   const std::string& chosen,
                                                                   const WriteCheck& requireWrite);
    static async::Task<Json> mergeCloudPublicationInSection(std::filesystem::path projectDir,
                                                            CloudPublicationUpdate update,
                                                            WriteCheck check,
                                                            bool skipIfUnchanged);
    static async::Task<std::filesystem::path> duplicateProjectAfterSave(bool waitForSave,
                                                                       std::filesystem::path source,
                                                                       std::optional<std::string> cloudOrganizationId,
                                                                       std::optional<std::string> cloudWorkspaceId,
                                                                       const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                                       std::optional<std::filesystem::path> destinationRoot);
    static void copyProjectContentsForDuplicate(const std::filesystem::path& target,
                                                bool cloudGroupMember,
                                                const std::filesystem::path& source);

public:
    static void copyDirectoryContents(const std::filesystem::path& target, const std::filesystem::path& source);
};

// Opens the private library P, first migrating the documents library L into it:
// by rename, or across filesystems by a verified copy. Returns P, or L itself
// when L cannot be moved (it is then the library for this run).
std::filesystem::path openPrivateProjectLibrary(const std::filesystem::path& documentsLibrary,
                                                const std::filesystem::path& privateLibrary);

// Copies a file and verifies the copy's SHA-256 against the source's.
std::filesystem::path copyVerified(const std::filesystem::path& source, const std::filesystem::path& target);

// Maps a path stored before the library moved into the current root.
std::filesystem::path relocateIosLibraryPath(const std::filesystem::path& storedPath, const std::filesystem::path& root);

// Decodes a library journal, relocating "directory", "bundle" and "target" paths.
Json decodeProjectLibraryMetadata(std::string_view text, const std::filesystem::path& root);

} // namespace tramelo
