#include "app/helpers/project_manager.h"

#include "app/core/atomic_file.h"
#include "app/core/folder_write_lock.h"
#include "app/core/file_system.h"
#include "app/core/json_fields.h"
#include "app/core/platform_paths.h"
#include "app/helpers/cloud_publication_provenance.h"
#include "app/helpers/listener_registry.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_texts.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace tramelo
{

namespace
{
struct LibraryState
{
    std::mutex mutex;
    std::optional<ProjectManager::AccountResolver> resolver;
    std::optional<fs::path> privateLibrary;
    std::mutex openingMutex;
    std::int64_t revision = 0;
    ListenerRegistry<std::int64_t> revisionListeners;
};

LibraryState& libraryState()
{
    static LibraryState state;
    return state;
}

std::int64_t jsonInteger(const Json& value, const char* what)
{
    if (value.is_number_float() && ! std::isfinite(value.get<double>()))
        throw ProjectTypeError(std::string(what) + " is not a finite number");
    if (value.is_number())
        return integerFromNumber(value); // saturates: a huge stored number is never undefined
    throw ProjectTypeError(std::string(what) + " is not a number");
}

int jsonIntOr(const Json& map, const char* key, int fallback)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return fallback;
    constexpr auto low = static_cast<std::int64_t>(std::numeric_limits<int>::min());
    constexpr auto high = static_cast<std::int64_t>(std::numeric_limits<int>::max());
    return static_cast<int>(std::clamp(jsonInteger(*it, key), low, high));
}
} // namespace

void ProjectManager::setLibraryAccountResolver(AccountResolver resolver)
{
    auto& state = libraryState();
    const std::lock_guard lock(state.mutex);
    state.resolver = std::move(resolver);
}

bool ProjectManager::hasLibraryAccountResolver()
{
    auto& state = libraryState();
    const std::lock_guard lock(state.mutex);
    return state.resolver.has_value();
}

std::optional<std::string> ProjectManager::libraryAccountId()
{
    std::optional<AccountResolver> resolver;
    {
        auto& state = libraryState();
        const std::lock_guard lock(state.mutex);
        resolver = state.resolver;
    }
    if (! resolver.has_value() || ! *resolver)
        return std::nullopt;
    return (*resolver)();
}

async::Task<fs::path> ProjectManager::rootDirOnWorker()
{
    return async::runOnWorker("project-library-root", [] { return rootDir(); });
}

fs::path ProjectManager::rootDir()
{
    if (! hasLibraryAccountResolver())
    {
        const auto root = platform_paths::documentsDirectory() / "tramelo_projects";
        FileSystem::current().createDirectories(root);
        return root;
    }
    return openPrivateLibrary();
}

fs::path ProjectManager::openPrivateLibrary()
{
    auto& state = libraryState();
    // Concurrent first uses share one opening; a failed opening leaves nothing cached.
    const std::lock_guard opening(state.openingMutex);
    {
        const std::lock_guard lock(state.mutex);
        if (state.privateLibrary.has_value())
            return *state.privateLibrary;
    }
    auto opened = openPrivateProjectLibrary(platform_paths::documentsDirectory() / "tramelo_projects",
                                            platform_paths::applicationSupportDirectory() / "tramelo_projects");
    const std::lock_guard lock(state.mutex);
    state.privateLibrary = opened;
    return opened;
}

void ProjectManager::resetForTesting()
{
    auto& state = libraryState();
    const std::lock_guard lock(state.mutex);
    state.resolver.reset();
    state.privateLibrary.reset();
    state.revisionListeners.clear();
    state.revision = 0;
    ProjectFileOperations::resetForTesting();
}

//==============================================================================
fs::path ProjectManager::projectJsonFile(const fs::path& projectDir) { return projectDir / "project.json"; }

namespace
{
// The temp siblings of "project.json" a write killed before its rename leaves,
// newest first: the plain name of earlier versions and the per-process ones.
std::vector<fs::path> documentTempsOf(const fs::path& file)
{
    auto& fileSystem = FileSystem::current();
    std::vector<std::pair<std::int64_t, fs::path>> found;
    try
    {
        for (const auto& entry : fileSystem.list(file.parent_path()))
            if (entry.kind == FileEntryKind::file && isAtomicWriteTemp(file, entry.path))
                found.emplace_back(fileSystem.lastModifiedMs(entry.path), entry.path);
    }
    catch (const FileSystemError&)
    {
        return {};
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> temps;
    for (auto& [modified, path] : found)
        temps.push_back(std::move(path));
    return temps;
}
} // namespace

bool ProjectManager::hasProjectDocument(const fs::path& projectDir)
{
    const auto file = projectJsonFile(projectDir);
    return FileSystem::current().exists(file) || ! documentTempsOf(file).empty();
}

bool ProjectManager::isProjectDocumentTemp(const fs::path& projectDir, const fs::path& file)
{
    return isAtomicWriteTemp(projectJsonFile(projectDir), file);
}

async::Task<Json> ProjectManager::readProjectJson(fs::path projectDir)
{
    auto read = [projectDir] { return readProjectJsonNow(projectDir); };
    auto reading = async::runOnWorker("project-json-read", std::move(read));
    co_return co_await reading;
}

Json ProjectManager::readRegularJsonObject(const fs::path& file)
{
    // A copied folder can hold a FIFO, which would block the read for ever,
    // or a link to a device, which never ends it: no document.
    try
    {
        return decodeJsonObject(FileSystem::current().readRegularFile(file));
    }
    catch (const NotARegularFileError&)
    {
        throw ProjectFormatError(file.filename().string() + " is not a regular file");
    }
}

Json ProjectManager::readProjectJsonNow(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    const auto file = projectJsonFile(projectDir);
    if (fileSystem.exists(file))
        return readRegularJsonObject(file);
    // A save killed before its rename (a project's first save, or an earlier
    // version's rewrite) can leave the only copy in a temp sibling: the newest
    // whole one is read.
    std::exception_ptr firstFailure;
    for (const auto& temp : documentTempsOf(file))
    {
        try
        {
            return readRegularJsonObject(temp);
        }
        catch (const std::exception&)
        {
            if (firstFailure == nullptr)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
    throw std::runtime_error("project.json missing in " + projectDir.string());
}

bool ProjectManager::recoverInterruptedDocument(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    const auto file = projectJsonFile(projectDir);
    // Every writer holds the lock from its temp's write to its rename: a temp
    // seen while it is held is a dead writer's, never one about to be renamed.
    const FolderWriteLock lock(projectDir);
    if (fileSystem.exists(file))
        return true;
    for (const auto& temp : documentTempsOf(file))
    {
        try
        {
            readRegularJsonObject(temp);
        }
        catch (const std::exception&)
        {
            continue; // not a whole document
        }
        fileSystem.rename(temp, file);
        fileSystem.syncDirectory(projectDir);
        return true;
    }
    return false;
}

void ProjectManager::writeProjectJsonInSection(const fs::path& projectDir, Json& document, const WriteCheck& requireWrite)
{
    const auto runCheck = [&requireWrite] {
        if (requireWrite)
            requireWrite();
    };
    runCheck();
    const auto file = projectJsonFile(projectDir);
    // Sections are per process: the folder's lock keeps another running copy
    // from writing between the read of the recorded binding and the rewrite.
    const FolderWriteLock lock(projectDir);
    carryOverRecordedBinding(document, projectDir, false);
    runCheck();
    writeFileAtomically(file, encodeJsonText(document), requireWrite);
}

void ProjectManager::carryOverRecordedBinding(Json& document, const fs::path& projectDir, bool alwaysMergePublication)
{
    auto& fileSystem = FileSystem::current();
    const auto file = projectJsonFile(projectDir);
    // A lone temp sibling is the only copy of the document: it becomes
    // "project.json" first, so the rewrite only ever replaces a whole document.
    if (! fileSystem.exists(file) && ! recoverInterruptedDocument(projectDir))
        return;
    std::optional<Json> onDisk;
    try
    {
        onDisk = decodeJsonText(fileSystem.readRegularFile(file));
    }
    catch (const NotARegularFileError&)
    {
        // Never read (a FIFO would block the save for ever): the rewrite
        // replaces it like a malformed document.
    }
    catch (const ProjectFormatError&)
    {
        // A malformed document does not block the rewrite; it is replaced.
    }
    if (! onDisk.has_value() || ! onDisk->is_object())
        return;
    if (alwaysMergePublication)
        requireSameProject(*onDisk, projectIdOf(document));
    // As in the listing, a null owner counts as absent and the cloud account stands in.
    const auto* owner = presentField(*onDisk, "libraryAccountId");
    if (owner == nullptr)
        owner = presentField(*onDisk, "cloudAccountId");
    if (owner != nullptr && owner->is_string() && ! owner->get<std::string>().empty())
        document["libraryAccountId"] = *owner;
    // The editor holds the cloud account only as "cloudAccountId": the older
    // spelling stays from disk, or a project of another account would pass for
    // the signed-in one's after the editor's first save.
    if (alwaysMergePublication && ! document.contains("cloud_account_id"))
        if (const auto* olderAccount = presentField(*onDisk, "cloud_account_id"); olderAccount != nullptr)
            document["cloud_account_id"] = *olderAccount;
    if (alwaysMergePublication || ! jsonTextAt(*onDisk, "cloudPublicationId").empty())
        preserveCloudPublication(document, *onDisk);
}

async::Task<Json> ProjectManager::writeProjectJson(fs::path projectDir, Json document, WriteCheck requireWrite)
{
    auto write = [projectDir, document = std::move(document), requireWrite]() mutable {
        writeProjectJsonInSection(projectDir, document, requireWrite);
        return document;
    };
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-json-write", std::move(write));
}

std::string ProjectManager::nextProjectId()
{
    // Two ids taken within one microsecond (a quick duplicate and restore) must still differ.
    static std::atomic<std::int64_t> lastId { 0 };
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto previous = lastId.load();
    std::int64_t next = 0;
    do
        next = std::max<std::int64_t>(now, previous + 1);
    while (! lastId.compare_exchange_weak(previous, next));
    return std::to_string(next);
}

std::string ProjectManager::assignFreshProjectId(Json& document)
{
    auto id = nextProjectId();
    document["projectId"] = id;
    document.erase("project_id");
    return id;
}

std::string ProjectManager::projectIdOf(const Json& document)
{
    return trimmed(jsonTextAt(document, "projectId", "project_id"));
}

namespace
{
// An id left empty on either side passes: legacy projects and damaged documents save as ever.
void requireRecordedProject(const std::string& recorded, const std::string& projectId)
{
    if (! recorded.empty() && ! projectId.empty() && recorded != projectId)
        throw ProjectStateError(project_library_texts::folderHoldsAnotherProject);
}
} // namespace

void ProjectManager::requireSameProject(const Json& onDisk, const std::string& projectId)
{
    requireRecordedProject(onDisk.is_object() ? projectIdOf(onDisk) : std::string(), projectId);
}

namespace
{
// The id the last document checked records, by its file time and size: every
// undo writes the history, and a large document takes long to read and parse.
struct CheckedDocument
{
    fs::path file;
    std::int64_t modifiedMs = 0;
    std::int64_t size = -1;
    std::string recordedId;
};

struct CheckedDocumentMemo
{
    std::mutex mutex;
    std::optional<CheckedDocument> last;
};

CheckedDocumentMemo& checkedDocumentMemo()
{
    static CheckedDocumentMemo memo;
    return memo;
}

// The id as requireSameProject reads it; empty for a malformed document or none.
std::string recordedProjectId(const std::string& text)
{
    const auto parsed = parseJsonText(text);
    return parsed.ok() && parsed.value().is_object() ? ProjectManager::projectIdOf(parsed.value()) : std::string();
}
} // namespace

void ProjectManager::requireFolderHoldsProject(const fs::path& projectDir, const std::string& projectId)
{
    auto& fileSystem = FileSystem::current();
    const auto file = projectJsonFile(projectDir);
    if (projectId.empty() || ! fileSystem.exists(file))
        return;
    // Taken before the read: a document replaced meanwhile is read again next time.
    CheckedDocument seen { file, fileSystem.lastModifiedMs(file), fileSystem.fileSize(file), {} };
    auto& memo = checkedDocumentMemo();
    std::optional<std::string> recorded;
    {
        const std::lock_guard lock(memo.mutex);
        if (memo.last.has_value() && memo.last->file == seen.file && memo.last->modifiedMs == seen.modifiedMs
            && memo.last->size == seen.size)
            recorded = memo.last->recordedId;
    }
    if (! recorded.has_value())
    {
        try
        {
            // A malformed document names no project: the save replaces it, as ever.
            seen.recordedId = recordedProjectId(fileSystem.readRegularFile(file));
        }
        catch (const NotARegularFileError&)
        {
            return;
        }
        recorded = seen.recordedId;
        const std::lock_guard lock(memo.mutex);
        memo.last = std::move(seen);
    }
    requireRecordedProject(*recorded, projectId);
}

std::string ProjectManager::ensureProjectIdInJson(Json& document)
{
    auto id = projectIdOf(document);
    if (! id.empty())
        return id;
    return assignFreshProjectId(document);
}

async::Task<std::string> ProjectManager::ensureProjectId(fs::path projectDir)
{
    // Read, stamp and write in one section: a save queued meanwhile is never overwritten by the older copy.
    auto ensure = [projectDir] {
        auto document = readProjectJsonNow(projectDir);
        const auto before = projectIdOf(document);
        auto id = ensureProjectIdInJson(document);
        if (id != before)
            writeProjectJsonInSection(projectDir, document, {});
        return id;
    };
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-id-ensure", std::move(ensure));
}

std::size_t ProjectManager::extractTrackCount(const Json& document)
{
    const auto it = document.find("tracks");
    return it != document.end() && it->is_array() ? it->size() : 0;
}

std::map<int, int> ProjectManager::persistedRowOrderIndexById(const Json& rows)
{
    std::map<int, int> order;
    if (! rows.is_array())
        return order;
    int index = 0;
    for (const auto& row : rows)
    {
        if (! row.is_object())
            throw ProjectTypeError("Row entry is not a map");
        const auto id = jsonIntOr(row, "rowId", -1);
        if (id >= 0)
            order[id] = index;
        ++index;
    }
    return order;
}

int ProjectManager::resolveSavedTrackRowIndex(const std::map<int, int>& rowOrder, const Json& clip)
{
    if (! clip.is_object())
        throw ProjectTypeError("Clip entry is not a map");
    const auto rowIndex = jsonIntOr(clip, "rowIndex", 0);
    const auto rowId = jsonIntOr(clip, "rowId", -1);
    if (rowOrder.empty() || rowId < 0)
        return rowIndex;
    const auto it = rowOrder.find(rowId);
    return it == rowOrder.end() ? rowIndex : it->second;
}

std::int64_t ProjectManager::projectLibraryRevision()
{
    auto& state = libraryState();
    const std::lock_guard lock(state.mutex);
    return state.revision;
}

void ProjectManager::notifyProjectLibraryChanged()
{
    auto& state = libraryState();
    std::int64_t revision = 0;
    {
        const std::lock_guard lock(state.mutex);
        revision = ++state.revision;
    }
    state.revisionListeners.notify(revision);
}

int ProjectManager::addLibraryRevisionListener(std::function<void(std::int64_t)> listener)
{
    return libraryState().revisionListeners.add([listener = std::move(listener)](const std::int64_t& revision) { listener(revision); });
}

void ProjectManager::removeLibraryRevisionListener(int id) { libraryState().revisionListeners.remove(id); }

} // namespace tramelo
