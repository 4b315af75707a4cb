/*
 * Lists the projects of the library, renames, duplicates and deletes their folders, and tells how
 * a project stands against its cloud copy. A listing scans on a worker, settles folders whose
 * first save was interrupted, writes missing owners, and then turns the documents into sorted
 * metadata. Changes to a folder run in that folder's exclusive section, and the functions ending
 * in InSection expect it to be held already. Account and check values are taken before the awaits
 * and carried along, because session state can change while a worker runs.
 */
#include "app/core/atomic_file.h"
#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/core/uuid.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_comment_anchor_resolver.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library/library_state_folder.h"
#include "app/helpers/project_library/project_recent_history.h"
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

// The first key wins when both are present; the second is the older spelling of the same field.
const Json* presentEither(const Json& map, const char* key, const char* fallback)
{
    if (const auto* value = presentField(map, key))
        return value;
    return presentField(map, fallback);
}

// Empty text stays a present value here, whereas nonBlankTrimmed turns blank text into no value.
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

// Stricter than nonBlankTrimmed: a number or list under the key throws instead of being turned
// into text.
std::optional<std::string> nonBlankTrimmedString(const Json* value, const char* key)
{
    if (value != nullptr && ! value->is_string())
        throw ProjectTypeError(std::string("\"") + key + "\" is not text");
    return nonBlankTrimmed(value);
}

// An absent date reads as 0. A fractional number or one outside the range throws, which makes
// listProjects leave the project out. The limits themselves are accepted.
std::int64_t dateMs(const Json& document, const char* key)
{
    const auto* value = presentField(document, key);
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

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, so each character counts
// once. "Été" takes five bytes, two of them continuation bytes, and gives 3.
std::size_t codePointCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}
} // namespace

// A key holding only blanks does not count as an owner.
bool ProjectManager::hasLibraryOwner(const Json& document)
{
    for (const auto* key : { "libraryAccountId", "cloudAccountId", "cloud_account_id" })
        if (! trimmed(jsonTextAt(document, key)).empty())
            return true;
    return false;
}

// Stricter than having no owner: a project tied to the cloud by a project, group or owner id is
// not local, even when no account is written in it. A workspace id alone does not change the
// answer.
bool ProjectManager::isUnownedLocalProject(const Json& document)
{
    if (hasLibraryOwner(document))
        return false;
    for (const auto* key : { "cloudProjectId", "cloud_project_id", "cloudGroupId", "cloud_group_id", "cloudOwnerId", "cloud_owner_id" })
        if (! trimmed(jsonTextAt(document, key)).empty())
            return false;
    return true;
}

// The first account to get here becomes the owner of the legacy projects, and later accounts get
// that stored id back. If "A" wrote the file, a call for "B" returns "A". It needs the root's
// section, or two callers could both find no file and each write their own id.
std::string ProjectManager::legacyLocalOwnerInSection(const fs::path& root, const std::string& userId)
{
    auto& fileSystem = FileSystem::current();
    const auto file = root / legacyOwnerFileName;
    if (fileSystem.exists(file))
    {
        const auto owner = readRegularJsonObject(file);
        const auto* accountId = presentField(owner, "accountId");
        // A damaged owner file throws and is never replaced, since rewriting it would hand the
        // legacy projects to whoever is signed in now.
        if (accountId == nullptr || ! accountId->is_string())
            throw ProjectTypeError("Invalid legacy owner");
        if (trimmed(accountId->get<std::string>()).empty())
            throw ProjectFormatError("Invalid legacy owner");
        return accountId->get<std::string>();
    }
    writeFileAtomically(file, encodeJsonText(Json { { "accountId", userId } }));
    return userId;
}

// Throws when the name, the revision, a date or the demo path has the wrong type or range;
// listProjects then skips that one project. The other fields fall back to being absent.
ProjectMeta ProjectManager::projectMetaFromDocument(const fs::path& projectDir, const Json& document)
{
    ProjectMeta meta;
    meta.directory = projectDir;
    if (const auto* name = presentField(document, "name"))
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
    // The account key is the second place to look for an owner. Empty text leaves the field unset,
    // so an unowned project has no value here.
    if (auto owner = jsonTextAt(document, "libraryAccountId", "cloudAccountId"); ! owner.empty())
        meta.libraryAccountId = owner;
    meta.cloudGroupId = optionalText(presentField(document, "cloudGroupId"));
    meta.cloudWorkspaceId = nonBlankTrimmed(presentEither(document, "cloudWorkspaceId", "cloud_workspace_id"));
    if (const auto* revision = presentField(document, "cloudDocumentRevision"))
    {
        if (! revision->is_number())
            throw ProjectTypeError("\"cloudDocumentRevision\" is not a number");
        const auto value = revision->get<double>();
        // Checked before the cast below, because converting a double outside the 64-bit range is
        // undefined. The range ends near 9.22e18, so 9.0e18 stays inside it.
        if (! std::isfinite(value) || std::abs(value) > 9.0e18)
            throw ProjectFormatError("\"cloudDocumentRevision\" is out of range");
        // An integer is read directly, because a double is exact only up to 2^53: 9007199254740993
        // would come out as 9007199254740992. A fractional value is cut, 12.7 to 12.
        meta.cloudDocumentRevision = revision->is_number_integer() ? revision->get<std::int64_t>() : static_cast<std::int64_t>(value);
    }
    meta.cloudChangeFingerprint = nonBlankTrimmed(presentField(document, "cloudChangeFingerprint"));
    // A published name of another type is ignored, unlike a wrong "name", which throws.
    if (const auto* published = presentField(document, "cloudPublishedName"); published != nullptr && published->is_string())
        meta.cloudPublishedName = published->get<std::string>();
    // Worked out from the document as it is now, while cloudChangeFingerprint above is the stored
    // one. resolveProjectCloudFreshness compares the two to find local changes.
    meta.currentChangeFingerprint = ProjectLibraryServices::current().cloudChangeFingerprint(document);
    meta.createdAt = dateMs(document, "createdAt");
    meta.lastOpenedAt = dateMs(document, "lastOpenedAt");
    meta.bundledDemoAssetPath = nonBlankTrimmedString(presentField(document, "bundledDemoAssetPath"), "bundledDemoAssetPath");
    meta.familyId = nonBlankTrimmed(presentField(document, "familyId"));
    meta.mixKind = nonBlankTrimmed(presentField(document, "mixKind"));
    return meta;
}

namespace
{
// A folder of the listing with its document as read, before owner stamping.
struct ListedFolder
{
    // An empty path marks an entry dropped after the scan; the describing step passes over it.
    fs::path folder;
    // No "project.json", only temps a killed write left: settled before it is read.
    bool interrupted = false;
    // Lies in the shared cloud cache. The scan has already matched such a folder to the account,
    // so the owner filter of the describing step does not apply to it.
    bool managed = false;
    // Decides which owner is stamped: the signed-in account here, the stored legacy owner
    // otherwise.
    bool inOwnedFolder = false;
    bool legacy = false;
    Json document;
    // Stays false for an interrupted folder until it is settled, since its document is not known
    // before that.
    bool needsOwner = false;
};

struct LibraryScan
{
    fs::path root;
    // The signed-in account's folder, when an account is signed in.
    std::optional<fs::path> ownedFolder;
    std::vector<ListedFolder> folders;
};

// Whether a project the signed-in account sees gets its owner written: one in
// its own folder, or an unowned legacy project at the root.
void noteOwnerStamp(ListedFolder& listed, const fs::path& root, const std::optional<fs::path>& ownedFolder)
{
    // Without a signed-in account there is no owned folder, and nothing is stamped.
    if (! ownedFolder.has_value() || ProjectManager::hasLibraryOwner(listed.document))
        return;
    listed.inOwnedFolder = samePath(listed.folder.parent_path(), *ownedFolder);
    // Only direct children of the root qualify, and only when no cloud id ties them to someone.
    listed.legacy = samePath(listed.folder.parent_path(), root) && ProjectManager::isUnownedLocalProject(listed.document);
    listed.needsOwner = listed.inOwnedFolder || listed.legacy;
}

// A folder whose first save was killed before its rename: the document comes
// back from a whole temp; a folder holding nothing but the save's half-written
// temps and empty folders (nothing a user made, nothing undo, versions or
// recovery copies name) goes. Gives whether there is a document now.
bool settleInterruptedFirstSave(const fs::path& folder)
{
    auto& fileSystem = FileSystem::current();
    // Held from the recovery attempt to the removal, so no other holder of this lock can add to
    // the folder between the look at its contents and the delete.
    const FolderWriteLock lock(folder);
    if (ProjectManager::recoverInterruptedDocument(folder))
        return true;
    for (const auto& entry : fileSystem.listRecursive(folder))
    {
        // True for every directory, empty or not. One with a file in it is still kept, because the
        // recursive listing also gives that file, and a file below the top level is never taken
        // for a half-written temp.
        const bool emptyFolder = entry.kind == FileEntryKind::directory;
        const bool halfWritten = entry.kind == FileEntryKind::file && entry.path.parent_path() == folder
                                 && ProjectManager::isProjectDocumentTemp(folder, entry.path);
        // Anything else, links and other special entries included, keeps the folder.
        if (! emptyFolder && ! halfWritten)
            return false;
    }
    fileSystem.removeRecursive(folder);
    return false;
}
} // namespace

async::Task<std::vector<ProjectMeta>> ProjectManager::listProjects(bool includeUnassigned)
{
    // Read once, before the first await, so every pass works for the same account even if the
    // sign-in changes meanwhile. With a resolver but nobody signed in, the id is empty.
    const bool resolverInstalled = hasLibraryAccountResolver();
    const auto account = resolverInstalled ? libraryAccountId() : std::nullopt;
    const auto accountId = account.value_or(std::string());

    auto scan = [resolverInstalled, accountId] {
        auto& fileSystem = FileSystem::current();
        LibraryScan result;
        result.root = rootDir();
        const auto& root = result.root;
        std::vector<fs::path> candidates;
        // Outside the catch around each project: a failure to list the root ends the whole listing
        // instead of giving a partial one.
        for (const auto& entry : fileSystem.list(root))
            if (entry.kind == FileEntryKind::directory)
                candidates.push_back(entry.path);
        auto& ownedFolder = result.ownedFolder;
        if (resolverInstalled && ! accountId.empty())
        {
            // A second level of candidates, since the account's folder holds projects of its own.
            // It may not exist yet, hence the test that follows.
            ownedFolder = accountDirectory(root, accountId);
            if (fileSystem.isDirectory(*ownedFolder))
                for (const auto& entry : fileSystem.list(*ownedFolder))
                    if (entry.kind == FileEntryKind::directory)
                        candidates.push_back(entry.path);
        }
        // Comes from the cache of every account; the loop below drops the folders that belong to
        // another one.
        for (const auto& folder : SharedCloudCachePaths::projectDirectories(root))
            candidates.push_back(folder);

        for (const auto& folder : candidates)
        {
            ListedFolder listed;
            listed.folder = folder;
            listed.managed = SharedCloudCachePaths::isManaged(folder);
            // Without a resolver there are no accounts to tell apart, and every managed folder
            // stays.
            if (resolverInstalled && listed.managed && ! SharedCloudCachePaths::belongsToAccount(folder, accountId))
                continue;
            try
            {
                // True only when project.json is missing but hasProjectDocument still finds
                // something of the document. Such a folder is not read here, as settling it may
                // write or delete and needs the folder's section.
                listed.interrupted = ! fileSystem.exists(projectJsonFile(folder)) && hasProjectDocument(folder);
                // A damaged or missing document is listed from the recovery copy
                // the editor opens it from; hiding it would lose the project. A
                // folder with neither (one reserved for a new project) fails here.
                if (! listed.interrupted)
                    listed.document = JsonAudioProjectPersistence::readProjectState(folder).state;
            }
            catch (...)
            {
                continue; // one unreadable or malformed project never hides the rest of the library
            }
            if (! listed.interrupted)
                noteOwnerStamp(listed, root, ownedFolder);
            result.folders.push_back(std::move(listed));
        }
        return result;
    };
    auto scanning = async::runOnWorker("project-library-scan", std::move(scan));
    auto library = co_await scanning;

    // Settled in the folder's section, one at a time; a folder still being
    // written, or one that cannot be settled, is left out this time.
    for (auto& listed : library.folders)
    {
        if (! listed.interrupted)
            continue;
        try
        {
            // Works on its own copy of the entry, which replaces the listed one only when
            // everything succeeded. No value means the folder held nothing worth keeping and was
            // removed. The owner decision is made here because the scan had no document to base it
            // on.
            auto settle = [listed, root = library.root, ownedFolder = library.ownedFolder]() mutable -> std::optional<ListedFolder> {
                // A folder kept for what else it holds, without a whole temp,
                // is listed from the recovery copy the editor opens it from.
                if (! settleInterruptedFirstSave(listed.folder) && ! FileSystem::current().isDirectory(listed.folder))
                    return std::nullopt;
                listed.document = JsonAudioProjectPersistence::readProjectState(listed.folder).state;
                noteOwnerStamp(listed, root, ownedFolder);
                return listed;
            };
            auto settling = ProjectFileOperations::exclusiveOnWorker(listed.folder, "project-interrupted-save", std::move(settle));
            auto settled = co_await settling;
            if (settled.has_value())
                listed = std::move(*settled);
            else
                listed.folder.clear();
        }
        catch (...)
        {
            listed.folder.clear();
        }
    }

    // Owner stamping takes sections one at a time: the root's for the legacy owner
    // file, then each folder's, never two at once.
    std::optional<std::string> legacyOwner;
    // An entry dropped while settling still has needsOwner false, so this pass does not touch its
    // empty path.
    for (auto& listed : library.folders)
    {
        if (! listed.needsOwner)
            continue;
        try
        {
            std::string owner = accountId;
            if (! listed.inOwnedFolder)
            {
                // Read for the first legacy project and reused for the others. If the reading
                // throws, that project is left out and the next legacy one tries again.
                if (! legacyOwner.has_value())
                {
                    auto readOwner = [root = library.root, accountId] { return legacyLocalOwnerInSection(root, accountId); };
                    auto reading = ProjectFileOperations::exclusiveOnWorker(library.root, "project-legacy-owner", std::move(readOwner));
                    legacyOwner = co_await reading;
                }
                owner = *legacyOwner;
            }
            auto stamp = [folder = listed.folder, inOwnedFolder = listed.inOwnedFolder, owner] {
                // Read again inside the section, because the document may have changed since the
                // scan. The owner test is repeated on the fresh copy, so an owner written in
                // between is never overwritten.
                auto current = readProjectJsonNow(folder);
                if (! hasLibraryOwner(current) && (inOwnedFolder || isUnownedLocalProject(current)))
                {
                    current["libraryAccountId"] = owner;
                    writeProjectJsonInSection(folder, current);
                }
                return current;
            };
            auto stamping = ProjectFileOperations::exclusiveOnWorker(listed.folder, "project-owner-stamp", std::move(stamp));
            // The document as it stands after the stamp replaces the scanned one, so the
            // describing step filters by the owner now on disk.
            listed.document = co_await stamping;
        }
        catch (...)
        {
            listed.folder.clear(); // left out, like any unreadable project
        }
    }

    auto describe = [folders = std::move(library.folders), resolverInstalled, includeUnassigned, accountId] {
        std::vector<ProjectMeta> projects;
        for (const auto& listed : folders)
        {
            if (listed.folder.empty())
                continue;
            try
            {
                const auto owner = jsonTextAt(listed.document, "libraryAccountId", "cloudAccountId");
                if (resolverInstalled && ! listed.managed)
                {
                    // The flag switches the listing over instead of widening it. With "a1" signed
                    // in, false gives the projects owned by "a1" and true gives only those without
                    // an owner. With nobody signed in, false gives none of the unmanaged projects.
                    const bool visible = includeUnassigned ? owner.empty() : (! owner.empty() && owner == accountId);
                    if (! visible)
                        continue;
                }
                projects.push_back(projectMetaFromDocument(listed.folder, listed.document));
            }
            catch (...)
            {
            }
        }
        // Folder entries come in no fixed order; the folder path settles equal
        // times, so copies opened together do not swap between refreshes.
        std::sort(projects.begin(), projects.end(), [](const ProjectMeta& a, const ProjectMeta& b) {
            // Newest first. A project without an opening date has 0 and comes after those opened
            // at any later time.
            if (a.lastOpenedAt != b.lastOpenedAt)
                return a.lastOpenedAt > b.lastOpenedAt;
            return a.directory < b.directory;
        });
        return projects;
    };
    auto describing = async::runOnWorker("project-library-describe", std::move(describe));
    co_return co_await describing;
}

//==============================================================================
async::Task<fs::path> ProjectManager::renameProject(fs::path projectDir,
                                                    std::string newName,
                                                    NameConflictQuestion onNameConflict,
                                                    WriteCheck requireWrite)
{
    // A background save of this folder finishes first, so it is not left working with a path the
    // rename takes away.
    auto saved = ProjectFileOperations::waitForBackgroundSave(projectDir);
    co_await saved;
    // The section's body is a coroutine: it keeps copies of what it uses in its own frame.
    auto rename = [projectDir, newName, onNameConflict, requireWrite] {
        return renameProjectInSection(projectDir, newName, onNameConflict, requireWrite);
    };
    auto renaming = ProjectFileOperations::exclusive(projectDir, std::move(rename));
    // A catch handler cannot contain co_await, so the handler only stores the new place and the
    // exception. The history update and the rethrow follow outside it.
    std::optional<fs::path> leftAt;
    std::exception_ptr failure;
    fs::path renamed;
    try
    {
        renamed = co_await renaming;
    }
    catch (const ProjectRenameLeftFolderMoved& moved)
    {
        leftAt = moved.folder;
        failure = std::current_exception();
    }
    // A failed rename whose folder stayed moved is followed all the same.
    if (leftAt.has_value())
    {
        co_await recordRenameInRecentHistory(projectDir, *leftAt);
        std::rethrow_exception(failure);
    }
    // A rename that leaves the path as it was has nothing to follow in the history.
    if (renamed != projectDir)
        co_await recordRenameInRecentHistory(projectDir, renamed);
    co_return renamed;
}

// Best effort: an ordinary failure is logged and swallowed, so the rename still counts as done.
// Only a cancellation is passed on, and its handler stands first so that it is not logged as a
// history failure.
async::Task<> ProjectManager::recordRenameInRecentHistory(fs::path from, fs::path to)
{
    try
    {
        auto locating = rootDirOnWorker();
        ProjectRecentHistory history(co_await locating);
        auto recording = history.recordRenamed(from, to);
        co_await recording;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        // The folder has moved: an unreadable history cannot undo that, and
        // the project stays listed under Browse.
        debugPrint(std::string("Recent history not updated after a rename: ") + error.what());
    }
}

async::Task<fs::path> ProjectManager::renameProjectInSection(fs::path projectDir,
                                                             std::string newName,
                                                             NameConflictQuestion onNameConflict,
                                                             WriteCheck requireWrite)
{
    // Each round plans a name, asks if it differs from the one wanted, and applies it. No value
    // from the apply step means the name was taken in the meantime. The next round lists the
    // folder again and may ask again with another name.
    for (;;)
    {
        auto plan = [projectDir, newName, requireWrite] { return planProjectRename(projectDir, newName, requireWrite); };
        auto planning = async::runOnWorker("project-rename-plan", std::move(plan));
        const auto names = co_await planning;
        const auto& chosen = names.second;
        // Without a question to ask, the numbered name is used silently. A refusal throws before
        // anything on disk has changed.
        if (chosen != names.first && onNameConflict)
        {
            auto asking = onNameConflict(chosen);
            if (! co_await asking)
                throw ProjectRenameCancelled();
        }
        auto apply = [projectDir, chosen, requireWrite] { return applyProjectRename(projectDir, chosen, requireWrite); };
        auto applying = async::runOnWorker("project-rename", std::move(apply));
        const auto target = co_await applying;
        // The user may have taken a while to answer; a folder created meanwhile means starting over.
        if (target.has_value())
            co_return *target;
    }
}

// Gives the cleaned-up name and the name that is free, which are equal when there is no conflict.
// Nothing is written, so a plan can be dropped or repeated at no cost.
std::pair<std::string, std::string> ProjectManager::planProjectRename(const fs::path& projectDir,
                                                                      const std::string& newName,
                                                                      const WriteCheck& requireWrite)
{
    auto& fileSystem = FileSystem::current();
    if (requireWrite)
        requireWrite();
    // Tests the name as typed, before the cleaning for folder use.
    if (trimmed(newName).empty())
        throw ProjectFormatError(texts::emptyProjectName);
    if (! fileSystem.exists(projectJsonFile(projectDir)))
        throw FileSystemError("project.json missing", projectJsonFile(projectDir), ENOENT);

    const auto parent = projectDir.parent_path();
    const auto sanitized = sanitizeFolderName(newName);
    // The project's own folder does not count as a conflict. It can keep its name or change only
    // the letter case.
    const auto key = normalisedAbsolute(projectDir);
    std::set<std::string> takenNames;
    for (const auto& entry : fileSystem.list(parent))
        if (entry.kind == FileEntryKind::directory && normalisedAbsolute(entry.path) != key)
            takenNames.insert(lowerCased(entry.path.filename().string()));

    std::string chosen = sanitized;
    // The plain name is tried first and the numbers start at 1. With "demo" and "Demo #1" as
    // neighbours, "Demo" fails, "Demo #1" fails and "Demo #2" is chosen.
    for (int counter = 1;; ++counter)
    {
        const auto path = parent / chosen;
        // A file of that name blocks the rename as much as a folder does.
        const bool free = ! fileSystem.exists(path) || normalisedAbsolute(path) == key;
        // Letter case of every script: "Été" takes the name "été" as "BALLAD" takes "ballad".
        if (free && takenNames.count(lowerCased(chosen)) == 0)
            break;
        chosen = sanitized + " #" + std::to_string(counter);
    }
    return { sanitized, chosen };
}

std::optional<fs::path> ProjectManager::applyProjectRename(const fs::path& projectDir,
                                                           const std::string& chosen,
                                                           const WriteCheck& requireWrite)
{
    auto& fileSystem = FileSystem::current();
    const auto runCheck = [&requireWrite] {
        if (requireWrite)
            requireWrite();
    };
    runCheck();
    const auto target = projectDir.parent_path() / chosen;
    // When the folder already has the chosen name, only the document is written.
    const bool moves = normalisedAbsolute(target) != normalisedAbsolute(projectDir);
    // A cheap early answer. The move below still has to refuse an existing target itself, since
    // one can appear after this test.
    if (moves && fileSystem.exists(target))
        return std::nullopt;
    if (moves)
    {
        // Asked again right before the move, and once more before the write, because permission
        // may be lost between the steps.
        runCheck();
        // A folder another task reserved since the check (a new project of that
        // name) is not replaced: the rename starts over instead.
        if (! fileSystem.renameNoReplace(projectDir, target))
            return std::nullopt;
    }
    try
    {
        auto document = readProjectJsonNow(target);
        // Takes the folder's name rather than the typed one, so the cleaning and any " #1" suffix
        // show in the document too.
        document["name"] = target.filename().string();
        runCheck();
        // The check also goes to the writer. If it throws there, the handler below moves the
        // folder back.
        writeFileAtomically(projectJsonFile(target), encodeJsonText(document), requireWrite);
    }
    catch (...)
    {
        // A document that cannot take its new name (a full disk) undoes the
        // move: the caller, told the rename failed, still names the old folder.
        // When the folder cannot go back, the failure tells where it stays.
        const auto failure = std::current_exception();
        if (moves)
        {
            bool movedBack = false;
            try
            {
                // Refuses to replace, so a folder that took the old name in the meantime is not
                // overwritten.
                movedBack = fileSystem.renameNoReplace(target, projectDir);
            }
            catch (...)
            {
                // The first failure is the one to report.
            }
            // Reached by a refusal as well as by an exception. renameProject catches this type to
            // point the history at the folder's real place, then rethrows it.
            if (! movedBack)
                throw ProjectRenameLeftFolderMoved(target, failure);
        }
        throw;
    }
    return target;
}

// Changes only the name in the document; the managed folder keeps its path. The caller passes the
// project id and revision it last saw, and a document that no longer has both is refused, so a
// rename based on old data cannot land on newer content.
async::Task<> ProjectManager::renameManagedProject(fs::path projectDir,
                                                   std::string newName,
                                                   std::string expectedProjectId,
                                                   WriteCheck requireWrite,
                                                   Json expectedRevision)
{
    auto rename = [projectDir, newName, expectedProjectId, requireWrite, expectedRevision] {
        if (requireWrite)
            requireWrite();
        const auto name = trimmed(newName);
        // The limit counts code points of the trimmed name, not bytes: 512 two-byte letters pass
        // although they take 1024 bytes.
        if (! SharedCloudCachePaths::isManaged(projectDir) || name.empty() || codePointCount(name) > 512)
            throw ProjectFormatError("Invalid managed project rename");
        auto document = readProjectJsonNow(projectDir);
        if (requireWrite)
            requireWrite();
        const auto revision = document.find("cloudDocumentRevision");
        // A document without a revision never matches, even when the expected revision is null.
        const bool sameRevision = revision != document.end() && *revision == expectedRevision;
        if (jsonTextAt(document, "projectId") != expectedProjectId || ! sameRevision)
            throw ProjectFormatError("Project changed while renaming");
        document["name"] = name;
        writeProjectJsonInSection(projectDir, document, requireWrite);
    };
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-rename", std::move(rename));
}

//==============================================================================
async::Task<fs::path> ProjectManager::duplicateProject(fs::path source,
                                                       std::optional<std::string> cloudOrganizationId,
                                                       std::optional<std::string> cloudWorkspaceId,
                                                       const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                       std::optional<fs::path> destinationRoot)
{
    // Waits for the source's background save, so the copy starts from what that save wrote.
    return duplicateProjectAfterSave(true, std::move(source), std::move(cloudOrganizationId), std::move(cloudWorkspaceId),
                                     commentsSnapshot, std::move(destinationRoot));
}

// For a caller that already holds the source: it does not wait for a background save. No
// organization or workspace is passed, so the copy belongs to none.
async::Task<fs::path> ProjectManager::duplicateProjectHoldingSource(fs::path source,
                                                                   const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                                   std::optional<fs::path> destinationRoot)
{
    return duplicateProjectAfterSave(false, std::move(source), std::nullopt, std::nullopt, commentsSnapshot, std::move(destinationRoot));
}

// Reads the source, picks a destination, creates the new folder and fills it in the section of the
// copy. The source's section is not taken here. The snapshot is kept as a plain pointer across the
// awaits, so its owner must keep it alive until the task ends.
async::Task<fs::path> ProjectManager::duplicateProjectAfterSave(bool waitForSave,
                                                                fs::path source,
                                                                std::optional<std::string> cloudOrganizationId,
                                                                std::optional<std::string> cloudWorkspaceId,
                                                                const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                                std::optional<fs::path> destinationRoot)
{
    // Fixed before the first await and used for both the folder and the owner of the copy.
    const auto account = libraryAccountId();
    if (waitForSave)
    {
        auto saved = ProjectFileOperations::waitForBackgroundSave(source);
        co_await saved;
    }

    auto readSource = [source, commentsSnapshot] {
        // The snapshot has to fit both the folder and its document before anything is created. The
        // same two tests run again at the end.
        if (commentsSnapshot != nullptr)
            commentsSnapshot->validateFor(source);
        auto document = readProjectJsonNow(source);
        if (commentsSnapshot != nullptr)
            commentsSnapshot->validateProject(document);
        return document;
    };
    auto reading = async::runOnWorker("project-json-decode", std::move(readSource));
    const auto sourceDocument = co_await reading;

    // The copy of a group member leaves the group, and its undo history and recovery copies are
    // not taken along.
    const bool groupMember = ! jsonTextAt(sourceDocument, "cloudGroupId").empty();
    // The folder name stands in only when the document has no "name" at all. A blank name stays
    // blank here and becomes "Untitled Project" below.
    const auto baseName = sourceDocument.contains("name") ? trimmed(jsonTextAt(sourceDocument, "name"))
                                                          : trimmed(source.filename().string());
    // The waiting above may have spanned a change of account. Stopping here leaves no folder
    // behind, since none has been created yet.
    if (hasLibraryAccountResolver() && libraryAccountId() != account)
        throw ProjectStateError(texts::accountChanged);

    // Without a destination the copy goes to the owned-projects folder of the account read above.
    std::optional<fs::path> destination = destinationRoot;
    if (! destination.has_value())
    {
        auto locate = [account] { return ownedProjectsDirectory(account.value_or(std::string())); };
        auto locating = async::runOnWorker("project-folder-prepare", std::move(locate));
        destination = co_await locating;
    }
    // "Ballad" asks for "Ballad Copy". The document later takes its name from the folder that was
    // really created.
    auto creating = createNewProjectDir((baseName.empty() ? std::string("Untitled Project") : baseName) + " Copy",
                                        std::nullopt, std::nullopt, destination);
    const auto copy = co_await creating;

    auto fill = [copy, source, sourceDocument, groupMember, account, cloudOrganizationId, cloudWorkspaceId, commentsSnapshot] {
        auto& fileSystem = FileSystem::current();
        auto& services = ProjectLibraryServices::current();
        try
        {
            // Leaves out project.json, so the new folder has no document until the detached one is
            // written below.
            copyProjectContentsForDuplicate(copy, groupMember, source);

            const auto sourceId = presentField(sourceDocument, "projectId") != nullptr || presentField(sourceDocument, "project_id") != nullptr
                                    ? jsonTextAt(sourceDocument, "projectId", "project_id")
                                    : std::string("legacy");
            // Points into this lambda's own copy of the source document, which stays unchanged
            // while the copies are edited.
            const auto* cloudId = presentEither(sourceDocument, "cloudProjectId", "cloud_project_id");
            // What makes a document of the source one of the copy, but its id and times.
            const auto detach = [&](Json& document) {
                // A missing or null list becomes an empty one, so the normalising below has a list
                // to work on.
                if (! document.contains("tracks") || document["tracks"].is_null())
                    document["tracks"] = Json::array();
                normalizeCommentClipIdentities(document["tracks"], sourceId, optionalText(cloudId));
                // Has to come before the new workspace, organization and owner are written,
                // because the strip removes those very keys.
                stripCloudSyncMetadata(document);
                if (cloudWorkspaceId.has_value() && ! cloudWorkspaceId->empty())
                    document["cloudWorkspaceId"] = *cloudWorkspaceId;
                if (cloudOrganizationId.has_value() && ! cloudOrganizationId->empty())
                    document["cloudOrganizationId"] = *cloudOrganizationId;
                document.erase("libraryAccountId");
                // With nobody signed in the copy stays without an owner.
                if (account.has_value())
                    document["libraryAccountId"] = *account;
                stripFamilyMetadata(document);
                document.erase("bundledDemoAssetPath");
                if (groupMember)
                    document.erase("undoHistory");
                document["name"] = copy.filename().string();
            };

            auto document = sourceDocument;
            detach(document);
            // The plain copying skipped the comments files; the comments reach the copy through
            // this call.
            services.copyPortableProjectComments(copy, source, true, commentsSnapshot);
            assignFreshProjectId(document);
            // One reading of the clock for both fields, so a new copy counts as created and opened
            // at the same moment.
            const auto now = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
            document["createdAt"] = now;
            document["lastOpenedAt"] = now;
            writeProjectJsonInSection(copy, document);
            // A load falls back to the copied recovery copies: left as they
            // came, the copy would open as its source, with its id and cloud project.
            JsonAudioProjectPersistence::rewriteRecoveryCopies(copy, [&](Json& recovered) {
                // The recovered document may be older than the main one, so it is detached on its
                // own and then given the same id and times. Whichever of them is opened, it is the
                // same new project. The old id spelling goes too, or the source's id would survive
                // under it.
                detach(recovered);
                recovered.erase("project_id");
                for (const auto* key : { "projectId", "createdAt", "lastOpenedAt" })
                    recovered[key] = document[key];
            });

            const auto projection = copy / "compatibility" / "project.json";
            // For a group member the copied projection still holds the source's cloud, family and
            // undo fields, so it needs the same cleaning as the main document.
            if (groupMember && fileSystem.exists(projection))
            {
                // The projection is optional: a format error costs only the projection, which is
                // dropped from the folder and from the document. Any other failure goes to the
                // outer handler and discards the whole copy.
                try
                {
                    std::string text;
                    try
                    {
                        text = fileSystem.readRegularFile(projection);
                    }
                    catch (const NotARegularFileError&)
                    {
                        // Never read, as a FIFO would block the copy for ever: as invalid.
                        throw ProjectFormatError("Invalid optional projection");
                    }
                    auto projected = decodeJsonText(text);
                    if (! projected.is_object())
                        throw ProjectFormatError("Invalid optional projection");
                    stripCloudSyncMetadata(projected);
                    stripFamilyMetadata(projected);
                    projected.erase("bundledDemoAssetPath");
                    projected.erase("undoHistory");
                    // Keeps the projection's identity equal to that of the new document.
                    for (const auto* key : { "projectId", "name", "createdAt", "lastOpenedAt" })
                        projected[key] = document[key];
                    writeFileAtomically(projection, encodeJsonText(projected));
                }
                catch (const ProjectFormatError&)
                {
                    fileSystem.removeRecursive(copy / "compatibility");
                    document.erase("compatibility");
                    writeProjectJsonInSection(copy, document);
                }
            }

            if (commentsSnapshot != nullptr)
            {
                // The source may have changed while it was being copied. Testing it again turns a
                // mixed copy into a failure, and the handler below removes the folder.
                commentsSnapshot->validateProject(readProjectJsonNow(source));
                commentsSnapshot->validateFor(source);
            }
        }
        catch (...)
        {
            // No half copy stays in the library.
            discardHalfMadeProject(copy);
            throw;
        }
        return copy;
    };
    // The section belongs to the new folder, which keeps other work that uses it away until the
    // copy is complete.
    auto filling = ProjectFileOperations::exclusiveOnWorker(copy, "project-duplicate", std::move(fill));
    co_return co_await filling;
}

// Copies the top level with a filter, while deeper levels are copied whole by
// copyDirectoryContents. The target folder must exist already.
void ProjectManager::copyProjectContentsForDuplicate(const fs::path& target, bool cloudGroupMember, const fs::path& source)
{
    auto& fileSystem = FileSystem::current();
    for (const auto& entry : fileSystem.list(source))
    {
        const auto name = entry.path.filename().string();
        // Left out because the copy gets a document and comments of its own, and the versions and
        // device-only data stay with the source. The last test is for a prefix:
        // "comments.json.tmp" is skipped, "comments.jsonx" is copied.
        if (name == "project.json" || name == ".tramelo_versions" || name == ".tramelo_device_only"
            || name == "comments.json" || name.rfind("comments.json.", 0) == 0)
            continue;
        // These would bring back the group's earlier states, which the copy is meant to leave
        // behind.
        if (cloudGroupMember && (name == ".tramelo_recovery" || name == ".tramelo_undo"))
            continue;
        // Entries that are neither files nor directories are not copied.
        if (entry.kind == FileEntryKind::file)
            copyFileKeepingTime(entry.path, target / name);
        else if (entry.kind == FileEntryKind::directory)
            copyDirectoryContents(target / name, entry.path);
    }
}

// No names are filtered here, so a nested project.json such as the one in "compatibility" comes
// along, and the duplicate step cleans it afterwards.
void ProjectManager::copyDirectoryContents(const fs::path& target, const fs::path& source)
{
    auto& fileSystem = FileSystem::current();
    fileSystem.createDirectories(target);
    for (const auto& entry : fileSystem.list(source))
    {
        if (entry.kind == FileEntryKind::file)
            copyFileKeepingTime(entry.path, target / entry.path.filename());
        else if (entry.kind == FileEntryKind::directory)
            copyDirectoryContents(target / entry.path.filename(), entry.path);
    }
}

// A folder that is already gone counts as deleted. It takes no section itself, so the caller must
// be in the folder's section.
void ProjectManager::removeProjectFolderWhole(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    if (! fileSystem.exists(projectDir))
        return;
    // The folder leaves the library whole, by one rename, before anything
    // in it is removed: a delete that fails leaves the project as it was,
    // never a listed half of it. What a failed removal leaves in the bin
    // the next delete sweeps.
    const auto bin = libraryStateFolder(rootDir()) / "deleting";
    try
    {
        fileSystem.createDirectories(bin);
    }
    catch (const FileSystemError&)
    {
        // A full disk refuses even the bin's folder, and removing is what
        // frees the space: the folder goes in place, as across disks.
        fileSystem.removeRecursive(projectDir);
        return;
    }
    // Clears what earlier deletes could not remove. Quietly, so a stubborn leftover does not block
    // this delete.
    for (const auto& leftover : fileSystem.list(bin))
        removeRecursivelyQuietly(leftover.path);
    // A fresh name each time, so two deleted projects with the same folder name cannot collide in
    // the bin.
    const auto parked = bin / uuidV4();
    try
    {
        // Any failure but a cross-disk one is passed on, with the project still in its place.
        fileSystem.rename(projectDir, parked);
    }
    catch (const FileSystemError& error)
    {
        // A folder on another disk than the library cannot be parked there.
        if (! error.isCrossDevice())
            throw;
        fileSystem.removeRecursive(projectDir);
        return;
    }
    // The project has already left the library, so trouble here is not reported; the next delete
    // sweeps the rest.
    removeRecursivelyQuietly(parked);
}

// Called from a catch block that rethrows afterwards. Nothing may escape, since an exception
// leaving a noexcept function ends the program.
void ProjectManager::discardHalfMadeProject(const fs::path& projectDir) noexcept
{
    // The first failure is the one to report.
    try
    {
        removeProjectFolderWhole(projectDir);
    }
    catch (...)
    {
        // The move out of the library failed (a full disk can refuse even
        // a rename): the copy goes in place, as far as it will.
        removeRecursivelyQuietly(projectDir);
    }
}

async::Task<> ProjectManager::deleteProject(fs::path projectDir)
{
    // The pending save finishes before the section is asked for, so it does not run against a
    // folder that is gone.
    auto saved = ProjectFileOperations::waitForBackgroundSave(projectDir);
    co_await saved;
    auto remove = [projectDir] { removeProjectFolderWhole(projectDir); };
    // In the folder's section, so no save or snapshot is half way through the folder.
    auto removing = ProjectFileOperations::exclusiveOnWorker(projectDir, "project-delete", std::move(remove));
    co_await removing;
}

//==============================================================================
ProjectCloudFreshness resolveProjectCloudFreshness(bool linked, std::optional<std::int64_t> cloudRevision, const ProjectMeta& entry)
{
    if (! linked)
        return ProjectCloudFreshness::linkedUnknown;
    // Trimmed, so a blank stored fingerprint counts as none.
    const auto published = trimmed(entry.cloudChangeFingerprint.value_or(std::string()));
    // Fingerprints count only when both are known; a missing one is no proof of a change. A name
    // that differs from the published one is a local change by itself.
    const bool localChanges = (! published.empty() && ! entry.currentChangeFingerprint.empty()
                               && published != entry.currentChangeFingerprint)
                           || (entry.cloudPublishedName.has_value() && *entry.cloudPublishedName != entry.name);
    // Any difference counts, not only a higher number: a local 7 against a cloud 5 is ahead too.
    // An unknown local revision also counts, while an unknown cloud revision never does.
    const bool cloudAhead = cloudRevision.has_value()
                         && (! entry.cloudDocumentRevision.has_value() || *entry.cloudDocumentRevision != *cloudRevision);
    // Without a published fingerprint the content cannot be compared, so a changed name alone is
    // not reported here.
    if (published.empty())
        return cloudAhead ? ProjectCloudFreshness::cloudAhead : ProjectCloudFreshness::linkedUnknown;
    // With a local revision 4, a cloud revision 5 and differing fingerprints the result is
    // diverged. With 5 on both sides it is localChanges, and with equal fingerprints and names as
    // well it is synced.
    if (cloudAhead)
        return localChanges ? ProjectCloudFreshness::diverged : ProjectCloudFreshness::cloudAhead;
    return localChanges ? ProjectCloudFreshness::localChanges : ProjectCloudFreshness::synced;
}

} // namespace tramelo
