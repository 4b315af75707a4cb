#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/helpers/project_comment_anchor_resolver.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/helpers/project_library_texts.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace tramelo
{

namespace texts = project_library_texts;

namespace
{
constexpr const char* legacyOwnerFileName = ".legacy-local-owner.v1.json";
// Dates beyond this many milliseconds from the epoch cannot be represented.
constexpr std::int64_t maxDateMs = 8'640'000'000'000'000;

const Json* present(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}

const Json* presentEither(const Json& map, const char* key, const char* fallback)
{
    if (const auto* value = present(map, key))
        return value;
    return present(map, fallback);
}

std::optional<std::string> optionalText(const Json* value)
{
    return value == nullptr ? std::nullopt : std::optional<std::string>(jsonValueText(*value));
}

std::optional<std::string> nonBlankTrimmed(const Json* value)
{
    if (value == nullptr)
        return std::nullopt;
    auto text = trimmed(jsonValueText(*value));
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::optional<std::string> nonBlankTrimmedString(const Json* value, const char* key)
{
    if (value != nullptr && ! value->is_string())
        throw ProjectTypeError(std::string("\"") + key + "\" is not text");
    return nonBlankTrimmed(value);
}

std::int64_t dateMs(const Json& document, const char* key)
{
    const auto* value = present(document, key);
    if (value == nullptr)
        return 0;
    if (! value->is_number_integer())
        throw ProjectTypeError(std::string("\"") + key + "\" is not an integer");
    const auto ms = value->get<std::int64_t>();
    if (ms > maxDateMs || ms < -maxDateMs)
        throw ProjectFormatError(std::string("\"") + key + "\" is out of range");
    return ms;
}

bool samePath(const fs::path& a, const fs::path& b) { return normalisedAbsolute(a) == normalisedAbsolute(b); }

std::size_t codePointCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

void removeFolderQuietly(const fs::path& folder)
{
    try
    {
        if (FileSystem::current().exists(folder))
            FileSystem::current().removeRecursive(folder);
    }
    catch (...)
    {
    }
}
} // namespace

bool ProjectManager::hasLibraryOwner(const Json& document)
{
    for (const auto* key : { "libraryAccountId", "cloudAccountId", "cloud_account_id" })
        if (! trimmed(jsonTextAt(document, key)).empty())
            return true;
    return false;
}

bool ProjectManager::isUnownedLocalProject(const Json& document)
{
    if (hasLibraryOwner(document))
        return false;
    for (const auto* key : { "cloudProjectId", "cloud_project_id", "cloudGroupId", "cloud_group_id", "cloudOwnerId", "cloud_owner_id" })
        if (! trimmed(jsonTextAt(document, key)).empty())
            return false;
    return true;
}

std::string ProjectManager::legacyLocalOwner(const fs::path& root, const std::string& userId)
{
    return ProjectFileOperations::exclusive(root, [&] {
        auto& fileSystem = FileSystem::current();
        const auto file = root / legacyOwnerFileName;
        if (fileSystem.exists(file))
        {
            const auto owner = decodeJsonObject(fileSystem.readFile(file));
            const auto* accountId = present(owner, "accountId");
            if (accountId == nullptr || ! accountId->is_string())
                throw ProjectTypeError("Invalid legacy owner");
            if (trimmed(accountId->get<std::string>()).empty())
                throw ProjectFormatError("Invalid legacy owner");
            return accountId->get<std::string>();
        }
        writeFileAtomically(file, encodeJsonText(Json { { "accountId", userId } }));
        return userId;
    });
}

ProjectMeta ProjectManager::projectMetaFromDocument(const fs::path& projectDir, const Json& document)
{
    ProjectMeta meta;
    meta.directory = projectDir;
    if (const auto* name = present(document, "name"))
    {
        if (! name->is_string())
            throw ProjectTypeError("\"name\" is not text");
        meta.name = name->get<std::string>();
    }
    else
    {
        meta.name = "Untitled";
    }
    meta.projectId = jsonTextAt(document, "projectId", "project_id");
    meta.cloudProjectId = nonBlankTrimmed(presentEither(document, "cloudProjectId", "cloud_project_id"));
    meta.cloudAccountId = optionalText(presentEither(document, "cloudAccountId", "cloud_account_id"));
    if (auto owner = jsonTextAt(document, "libraryAccountId", "cloudAccountId"); ! owner.empty())
        meta.libraryAccountId = owner;
    meta.cloudGroupId = optionalText(present(document, "cloudGroupId"));
    meta.cloudWorkspaceId = nonBlankTrimmed(presentEither(document, "cloudWorkspaceId", "cloud_workspace_id"));
    if (const auto* revision = present(document, "cloudDocumentRevision"))
    {
        if (! revision->is_number())
            throw ProjectTypeError("\"cloudDocumentRevision\" is not a number");
        const auto value = revision->get<double>();
        if (! std::isfinite(value) || std::abs(value) > 9.0e18)
            throw ProjectFormatError("\"cloudDocumentRevision\" is out of range");
        meta.cloudDocumentRevision = revision->is_number_integer() ? revision->get<std::int64_t>() : static_cast<std::int64_t>(value);
    }
    meta.cloudChangeFingerprint = nonBlankTrimmed(present(document, "cloudChangeFingerprint"));
    if (const auto* published = present(document, "cloudPublishedName"); published != nullptr && published->is_string())
        meta.cloudPublishedName = published->get<std::string>();
    meta.currentChangeFingerprint = ProjectLibraryServices::current().cloudChangeFingerprint(document);
    meta.createdAt = dateMs(document, "createdAt");
    meta.lastOpenedAt = dateMs(document, "lastOpenedAt");
    meta.bundledDemoAssetPath = nonBlankTrimmedString(present(document, "bundledDemoAssetPath"), "bundledDemoAssetPath");
    meta.familyId = nonBlankTrimmed(present(document, "familyId"));
    meta.mixKind = nonBlankTrimmed(present(document, "mixKind"));
    return meta;
}

std::vector<ProjectMeta> ProjectManager::listProjects(bool includeUnassigned)
{
    auto& fileSystem = FileSystem::current();
    const bool resolverInstalled = hasLibraryAccountResolver();
    const auto account = resolverInstalled ? libraryAccountId() : std::nullopt;
    const auto accountId = account.value_or(std::string());
    const auto root = rootDir();

    std::vector<fs::path> candidates;
    for (const auto& entry : fileSystem.list(root))
        if (entry.kind == FileEntryKind::directory)
            candidates.push_back(entry.path);
    std::optional<fs::path> ownedFolder;
    if (resolverInstalled && ! accountId.empty())
    {
        ownedFolder = accountDirectory(root, accountId);
        if (fileSystem.isDirectory(*ownedFolder))
            for (const auto& entry : fileSystem.list(*ownedFolder))
                if (entry.kind == FileEntryKind::directory)
                    candidates.push_back(entry.path);
    }
    for (const auto& folder : SharedCloudCachePaths::projectDirectories(root))
        candidates.push_back(folder);

    std::optional<std::string> legacyOwner;
    std::vector<ProjectMeta> projects;
    for (const auto& folder : candidates)
    {
        const bool managed = SharedCloudCachePaths::isManaged(folder);
        if (resolverInstalled && managed && ! SharedCloudCachePaths::belongsToAccount(folder, accountId))
            continue;
        try
        {
            if (! hasProjectDocument(folder))
                continue;
            auto document = readProjectJson(folder);
            if (resolverInstalled && ! accountId.empty() && ! hasLibraryOwner(document))
            {
                const bool inOwnedFolder = ownedFolder.has_value() && samePath(folder.parent_path(), *ownedFolder);
                const bool legacy = samePath(folder.parent_path(), root) && isUnownedLocalProject(document);
                if (inOwnedFolder || legacy)
                {
                    std::string owner = accountId;
                    if (! inOwnedFolder)
                    {
                        if (! legacyOwner.has_value())
                            legacyOwner = legacyLocalOwner(root, accountId);
                        owner = *legacyOwner;
                    }
                    document = ProjectFileOperations::exclusive(folder, [&] {
                        auto current = readProjectJson(folder);
                        if (! hasLibraryOwner(current) && (inOwnedFolder || isUnownedLocalProject(current)))
                        {
                            current["libraryAccountId"] = owner;
                            writeProjectJsonInSection(folder, current);
                        }
                        return current;
                    });
                }
            }
            const auto owner = jsonTextAt(document, "libraryAccountId", "cloudAccountId");
            if (resolverInstalled && ! managed)
            {
                const bool visible = includeUnassigned ? owner.empty() : (! owner.empty() && owner == accountId);
                if (! visible)
                    continue;
            }
            projects.push_back(projectMetaFromDocument(folder, document));
        }
        catch (...)
        {
            // One unreadable or malformed project never hides the rest of the library.
        }
    }
    std::sort(projects.begin(), projects.end(), [](const ProjectMeta& a, const ProjectMeta& b) {
        return a.lastOpenedAt > b.lastOpenedAt;
    });
    return projects;
}

//==============================================================================
fs::path ProjectManager::renameProject(const fs::path& projectDir,
                                       const std::string& newName,
                                       const NameConflictHandler& onNameConflict,
                                       const WriteCheck& requireWrite)
{
    ProjectFileOperations::waitForBackgroundSave(projectDir);
    return ProjectFileOperations::exclusive(projectDir, [&] {
        return renameProjectInSection(projectDir, newName, onNameConflict, requireWrite);
    });
}

fs::path ProjectManager::renameProjectInSection(const fs::path& projectDir,
                                                const std::string& newName,
                                                const NameConflictHandler& onNameConflict,
                                                const WriteCheck& requireWrite)
{
    auto& fileSystem = FileSystem::current();
    const auto runCheck = [&requireWrite] {
        if (requireWrite)
            requireWrite();
    };
    for (;;)
    {
        runCheck();
        if (trimmed(newName).empty())
            throw ProjectFormatError(texts::emptyProjectName);
        if (! fileSystem.exists(projectJsonFile(projectDir)))
            throw FileSystemError("project.json missing", projectJsonFile(projectDir), ENOENT);

        const auto parent = projectDir.parent_path();
        const auto sanitized = sanitizeFolderName(newName);
        const auto key = normalisedAbsolute(projectDir);
        std::set<std::string> takenNames;
        for (const auto& entry : fileSystem.list(parent))
            if (entry.kind == FileEntryKind::directory && normalisedAbsolute(entry.path) != key)
                takenNames.insert(lowerAscii(entry.path.filename().string()));

        std::string chosen = sanitized;
        for (int counter = 1;; ++counter)
        {
            const auto path = parent / chosen;
            // A file of that name blocks the rename as much as a folder does.
            const bool free = ! fileSystem.exists(path) || normalisedAbsolute(path) == key;
            if (free && takenNames.count(lowerAscii(chosen)) == 0)
                break;
            chosen = sanitized + " #" + std::to_string(counter);
        }
        if (chosen != sanitized && onNameConflict && ! onNameConflict(chosen))
            throw ProjectRenameCancelled();
        runCheck();

        const auto target = parent / chosen;
        const bool moves = normalisedAbsolute(target) != key;
        // The user may have taken a while to answer; a folder created meanwhile means starting over.
        if (moves && fileSystem.exists(target))
            continue;
        if (moves)
        {
            runCheck();
            fileSystem.rename(projectDir, target);
        }
        auto document = readProjectJson(target);
        document["name"] = target.filename().string();
        runCheck();
        writeFileAtomically(projectJsonFile(target), encodeJsonText(document), requireWrite);
        return target;
    }
}

void ProjectManager::renameManagedProject(const fs::path& projectDir,
                                          const std::string& newName,
                                          const std::string& expectedProjectId,
                                          const WriteCheck& requireWrite,
                                          const Json& expectedRevision)
{
    ProjectFileOperations::exclusive(projectDir, [&] {
        if (requireWrite)
            requireWrite();
        const auto name = trimmed(newName);
        if (! SharedCloudCachePaths::isManaged(projectDir) || name.empty() || codePointCount(name) > 512)
            throw ProjectFormatError("Invalid managed project rename");
        auto document = readProjectJson(projectDir);
        if (requireWrite)
            requireWrite();
        const auto revision = document.find("cloudDocumentRevision");
        const bool sameRevision = revision != document.end() && *revision == expectedRevision;
        if (jsonTextAt(document, "projectId") != expectedProjectId || ! sameRevision)
            throw ProjectFormatError("Project changed while renaming");
        document["name"] = name;
        writeProjectJsonInSection(projectDir, document, requireWrite);
    });
}

//==============================================================================
fs::path ProjectManager::duplicateProject(const fs::path& source,
                                          const std::optional<std::string>& cloudOrganizationId,
                                          const std::optional<std::string>& cloudWorkspaceId,
                                          const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                          const std::optional<fs::path>& destinationRoot)
{
    auto& fileSystem = FileSystem::current();
    auto& services = ProjectLibraryServices::current();
    const auto account = libraryAccountId();
    const auto destination = destinationRoot.has_value() ? *destinationRoot : ownedProjectsDirectory(account.value_or(std::string()));
    ProjectFileOperations::waitForBackgroundSave(source);

    if (commentsSnapshot != nullptr)
        commentsSnapshot->validateFor(source);
    const auto sourceDocument = readProjectJson(source);
    if (commentsSnapshot != nullptr)
        commentsSnapshot->validateProject(sourceDocument);

    const bool groupMember = ! jsonTextAt(sourceDocument, "cloudGroupId").empty();
    const auto baseName = sourceDocument.contains("name") ? trimmed(jsonTextAt(sourceDocument, "name"))
                                                          : trimmed(source.filename().string());
    if (hasLibraryAccountResolver() && libraryAccountId() != account)
        throw ProjectStateError(texts::accountChanged);

    const auto copy = createNewProjectDir((baseName.empty() ? std::string("Untitled Project") : baseName) + " Copy",
                                          std::nullopt, std::nullopt, destination);
    try
    {
        copyProjectContentsForDuplicate(copy, groupMember, source);

        auto document = sourceDocument;
        if (! document.contains("tracks") || document["tracks"].is_null())
            document["tracks"] = Json::array();
        const auto sourceId = present(sourceDocument, "projectId") != nullptr || present(sourceDocument, "project_id") != nullptr
                                ? jsonTextAt(sourceDocument, "projectId", "project_id")
                                : std::string("legacy");
        const auto* cloudId = presentEither(sourceDocument, "cloudProjectId", "cloud_project_id");
        normalizeCommentClipIdentities(document["tracks"], sourceId, optionalText(cloudId));
        services.copyPortableProjectComments(copy, source, true, commentsSnapshot);

        stripCloudSyncMetadata(document);
        if (cloudWorkspaceId.has_value() && ! cloudWorkspaceId->empty())
            document["cloudWorkspaceId"] = *cloudWorkspaceId;
        if (cloudOrganizationId.has_value() && ! cloudOrganizationId->empty())
            document["cloudOrganizationId"] = *cloudOrganizationId;
        document.erase("libraryAccountId");
        if (account.has_value())
            document["libraryAccountId"] = *account;
        stripFamilyMetadata(document);
        document.erase("bundledDemoAssetPath");
        if (groupMember)
            document.erase("undoHistory");
        document["name"] = copy.filename().string();
        assignFreshProjectId(document);
        const auto now = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
        document["createdAt"] = now;
        document["lastOpenedAt"] = now;
        writeProjectJson(copy, document);

        const auto projection = copy / "compatibility" / "project.json";
        if (groupMember && fileSystem.exists(projection))
        {
            try
            {
                auto projected = decodeJsonText(fileSystem.readFile(projection));
                if (! projected.is_object())
                    throw ProjectFormatError("Invalid optional projection");
                stripCloudSyncMetadata(projected);
                stripFamilyMetadata(projected);
                projected.erase("bundledDemoAssetPath");
                projected.erase("undoHistory");
                for (const auto* key : { "projectId", "name", "createdAt", "lastOpenedAt" })
                    projected[key] = document[key];
                writeFileAtomically(projection, encodeJsonText(projected));
            }
            catch (const ProjectFormatError&)
            {
                fileSystem.removeRecursive(copy / "compatibility");
                document.erase("compatibility");
                writeProjectJson(copy, document);
            }
        }

        if (commentsSnapshot != nullptr)
        {
            commentsSnapshot->validateProject(readProjectJson(source));
            commentsSnapshot->validateFor(source);
        }
    }
    catch (...)
    {
        // No half copy stays in the library.
        removeFolderQuietly(copy);
        throw;
    }
    return copy;
}

void ProjectManager::copyProjectContentsForDuplicate(const fs::path& target, bool cloudGroupMember, const fs::path& source)
{
    auto& fileSystem = FileSystem::current();
    for (const auto& entry : fileSystem.list(source))
    {
        const auto name = entry.path.filename().string();
        if (name == "project.json" || name == ".tramelo_versions" || name == ".tramelo_device_only"
            || name == "comments.json" || name.rfind("comments.json.", 0) == 0)
            continue;
        if (cloudGroupMember && (name == ".tramelo_recovery" || name == ".tramelo_undo"))
            continue;
        if (entry.kind == FileEntryKind::file)
            fileSystem.copyFile(entry.path, target / name);
        else if (entry.kind == FileEntryKind::directory)
            copyDirectoryContents(target / name, entry.path);
    }
}

void ProjectManager::copyDirectoryContents(const fs::path& target, const fs::path& source)
{
    auto& fileSystem = FileSystem::current();
    fileSystem.createDirectories(target);
    for (const auto& entry : fileSystem.list(source))
    {
        if (entry.kind == FileEntryKind::file)
            fileSystem.copyFile(entry.path, target / entry.path.filename());
        else if (entry.kind == FileEntryKind::directory)
            copyDirectoryContents(target / entry.path.filename(), entry.path);
    }
}

void ProjectManager::deleteProject(const fs::path& projectDir)
{
    ProjectFileOperations::waitForBackgroundSave(projectDir);
    auto& fileSystem = FileSystem::current();
    if (fileSystem.exists(projectDir))
        fileSystem.removeRecursive(projectDir);
}

//==============================================================================
ProjectCloudFreshness resolveProjectCloudFreshness(bool linked, std::optional<std::int64_t> cloudRevision, const ProjectMeta& entry)
{
    if (! linked)
        return ProjectCloudFreshness::linkedUnknown;
    const auto published = trimmed(entry.cloudChangeFingerprint.value_or(std::string()));
    const bool localChanges = (! published.empty() && ! entry.currentChangeFingerprint.empty()
                               && published != entry.currentChangeFingerprint)
                           || (entry.cloudPublishedName.has_value() && *entry.cloudPublishedName != entry.name);
    const bool cloudAhead = cloudRevision.has_value()
                         && (! entry.cloudDocumentRevision.has_value() || *entry.cloudDocumentRevision != *cloudRevision);
    if (published.empty())
        return cloudAhead ? ProjectCloudFreshness::cloudAhead : ProjectCloudFreshness::linkedUnknown;
    if (cloudAhead)
        return localChanges ? ProjectCloudFreshness::diverged : ProjectCloudFreshness::cloudAhead;
    return localChanges ? ProjectCloudFreshness::localChanges : ProjectCloudFreshness::synced;
}

} // namespace tramelo
