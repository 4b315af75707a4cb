#pragma once

#include "app/helpers/project_comments_portability.h"
#include "app/helpers/project_json_text.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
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
class ProjectManager
{
public:
    using AccountResolver = std::function<std::optional<std::string>()>;
    // Throws when the caller may no longer write; an empty check writes unchecked.
    using WriteCheck = std::function<void()>;
    using NameConflictHandler = std::function<bool(const std::string& offeredName)>;

    //==== Library roots and folders
    static void setLibraryAccountResolver(AccountResolver resolver);
    static bool hasLibraryAccountResolver();
    static std::optional<std::string> libraryAccountId();

    static std::filesystem::path rootDir();
    static std::filesystem::path accountDirectory(const std::filesystem::path& root, const std::string& userId);
    static std::filesystem::path ownedProjectsDirectory(const std::optional<std::string>& accountId = std::nullopt);
    static std::filesystem::path reserveProjectDirectory(const std::string& name,
                                                         const std::optional<std::filesystem::path>& root = std::nullopt);
    static std::filesystem::path createNewProjectDir(const std::string& name,
                                                     const std::optional<std::string>& cloudOrganizationId = std::nullopt,
                                                     const std::optional<std::string>& cloudWorkspaceId = std::nullopt,
                                                     const std::optional<std::filesystem::path>& managedCacheRoot = std::nullopt);
    static std::filesystem::path audioDir(const std::filesystem::path& projectDir);
    static std::string uniqueAudioFileName(const std::string& fileName, std::set<std::string>& usedLowerCaseNames);
    static std::string sanitizeFolderName(const std::string& name);

    //==== Project file access
    static std::filesystem::path projectJsonFile(const std::filesystem::path& projectDir);
    // "project.json" is present, or only the temp sibling an interrupted rewrite left.
    static bool hasProjectDocument(const std::filesystem::path& projectDir);
    static Json readProjectJson(const std::filesystem::path& projectDir);
    // The atomic rewrite without a section of its own, for callers already inside one.
    static void writeProjectJsonInSection(const std::filesystem::path& projectDir,
                                          Json& document,
                                          const WriteCheck& requireWrite = {});
    // Keeps the owner recorded on disk and lets the on-disk cloud binding into the
    // document (always, or only when the disk names a publication); refuses a
    // binding that changed. A malformed document on disk is ignored.
    static void carryOverRecordedBinding(Json& document, const std::filesystem::path& projectDir, bool alwaysMergePublication);
    static void writeProjectJson(const std::filesystem::path& projectDir,
                                 Json& document,
                                 const WriteCheck& requireWrite = {});
    static std::string nextProjectId();
    static std::string assignFreshProjectId(Json& document);
    static std::string ensureProjectIdInJson(Json& document);
    static std::string ensureProjectId(const std::filesystem::path& projectDir);
    static std::size_t extractTrackCount(const Json& document);
    static std::map<int, int> persistedRowOrderIndexById(const Json& rows);
    static int resolveSavedTrackRowIndex(const std::map<int, int>& rowOrder, const Json& clip);

    static std::int64_t projectLibraryRevision();
    static void notifyProjectLibraryChanged();
    static int addLibraryRevisionListener(std::function<void(std::int64_t)> listener);
    static void removeLibraryRevisionListener(int id);

    //==== Listing, rename, duplicate, delete
    static std::vector<ProjectMeta> listProjects(bool includeUnassigned = false);
    static bool hasLibraryOwner(const Json& document);
    static bool isUnownedLocalProject(const Json& document);
    static std::filesystem::path renameProject(const std::filesystem::path& projectDir,
                                               const std::string& newName,
                                               const NameConflictHandler& onNameConflict = {},
                                               const WriteCheck& requireWrite = {});
    static void renameManagedProject(const std::filesystem::path& projectDir,
                                     const std::string& newName,
                                     const std::string& expectedProjectId,
                                     const WriteCheck& requireWrite,
                                     const Json& expectedRevision);
    static std::filesystem::path duplicateProject(const std::filesystem::path& source,
                                                  const std::optional<std::string>& cloudOrganizationId = std::nullopt,
                                                  const std::optional<std::string>& cloudWorkspaceId = std::nullopt,
                                                  const ProjectCommentsPortableSnapshot* commentsSnapshot = nullptr,
                                                  const std::optional<std::filesystem::path>& destinationRoot = std::nullopt);
    static void deleteProject(const std::filesystem::path& projectDir);
    static ProjectMeta projectMetaFromDocument(const std::filesystem::path& projectDir, const Json& document);

    //==== Cloud-sync metadata
    static void stripCloudSyncMetadata(Json& document);
    static void stripFamilyMetadata(Json& document);
    static Json mergeCloudPublication(const std::filesystem::path& projectDir,
                                      const std::function<void(Json&)>& update,
                                      const WriteCheck& check,
                                      bool skipIfUnchanged = false);
    static void prepareFirstPublicationClipIdentities(const std::filesystem::path& projectDir, const WriteCheck& check);
    static void beginCloudProjectSync(const std::string& cloudProjectId);
    static void endCloudProjectSync(const std::string& cloudProjectId);
    static std::set<std::string> cloudProjectSyncInFlight();
    static int addCloudSyncListener(std::function<void(const std::set<std::string>&)> listener);
    static void removeCloudSyncListener(int id);

    // Drops the resolver, the opened private library and the observers (tests only).
    static void resetForTesting();

private:
    static std::filesystem::path openPrivateLibrary();
    static std::filesystem::path nextAvailableProjectDirName(const std::string& name, const std::filesystem::path& parent);
    static std::string legacyLocalOwner(const std::filesystem::path& root, const std::string& userId);
    static std::filesystem::path renameProjectInSection(const std::filesystem::path& projectDir,
                                                        const std::string& newName,
                                                        const NameConflictHandler& onNameConflict,
                                                        const WriteCheck& requireWrite);
    static void copyProjectContentsForDuplicate(const std::filesystem::path& target,
                                                bool cloudGroupMember,
                                                const std::filesystem::path& source);

public:
    static void copyDirectoryContents(const std::filesystem::path& target, const std::filesystem::path& source);
};

// Opens the private library P, first migrating the documents library L into it:
// by rename, or across filesystems by a verified copy. Returns P.
std::filesystem::path openPrivateProjectLibrary(const std::filesystem::path& documentsLibrary,
                                                const std::filesystem::path& privateLibrary);

// Copies a file and verifies the copy's SHA-256 against the source's.
std::filesystem::path copyVerified(const std::filesystem::path& source, const std::filesystem::path& target);

// Maps a path stored before the library moved into the current root.
std::filesystem::path relocateIosLibraryPath(const std::filesystem::path& storedPath, const std::filesystem::path& root);

// Decodes a library journal, relocating "directory", "bundle" and "target" paths.
Json decodeProjectLibraryMetadata(std::string_view text, const std::filesystem::path& root);

} // namespace tramelo
