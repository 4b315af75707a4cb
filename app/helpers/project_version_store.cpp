#include "app/helpers/project_version_store.h"

#include "app/core/atomic_file.h"
#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/iso8601.h"
#include "app/core/json_fields.h"
#include "app/core/sha.h"
#include "app/core/write_cleanup.h"
#include "app/helpers/project_comment_anchor_resolver.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_library_texts.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

namespace tramelo
{

namespace texts = project_library_texts;

namespace
{
constexpr std::array<const char*, 4> reasonNames { "autosave", "manualSave", "background", "cloudUpdate" };

fs::path storeDir(const fs::path& projectDir) { return projectDir / ".tramelo_versions"; }
fs::path manifestFile(const fs::path& projectDir) { return storeDir(projectDir) / "manifest.json"; }

void callCheck(const std::function<void()>& check)
{
    if (check)
        check();
}

fs::path snapshotsDir(const fs::path& projectDir) { return storeDir(projectDir) / "snapshots"; }

// The manifest as found on disk, every entry as written, the latest written first.
struct Manifest
{
    std::vector<ProjectVersionEntry> entries;
    // False when a manifest is there but could not be read or decoded: what it lists is unknown.
    bool listingKnown = true;
    // No manifest at all: none was written yet, or it went since.
    bool missing = false;
    // Set when the manifest is there but reading it failed (no permission, a
    // failing disk): not damaged, so nothing may be written in its place.
    std::exception_ptr readFailure;

    // Whether snapshot files it does not list may still be versions: with no
    // manifest to say, every whole snapshot is taken for one rather than swept;
    // without one at all, what is left is swept against those.
    bool mayOmitVersions() const { return ! listingKnown || missing; }
};

Manifest readManifest(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    Manifest manifest;
    Json decoded;
    try
    {
        decoded = decodeJsonText(fileSystem.readRegularFile(manifestFile(projectDir)));
        // Ours always holds a list of entries; without one it is damaged alike.
        manifest.listingKnown = decoded.is_object() && decoded.contains("entries") && decoded["entries"].is_array();
    }
    catch (const FileSystemError&)
    {
        manifest.readFailure = std::current_exception();
        manifest.listingKnown = false;
    }
    catch (...)
    {
        // Missing, unreadable or damaged: a manifest without entries.
        try
        {
            manifest.missing = ! fileSystem.exists(manifestFile(projectDir));
            manifest.listingKnown = manifest.missing;
        }
        catch (...)
        {
            manifest.listingKnown = false;
        }
    }
    if (! decoded.is_object() || ! decoded.contains("entries") || ! decoded["entries"].is_array())
        return manifest;
    for (const auto& element : decoded["entries"])
        if (element.is_object())
            manifest.entries.push_back(ProjectVersionEntry::fromJson(element));
    // Kept in the order written, each new version in front: sorted by creation time,
    // a version made after the clock was set back would rank below older ones, be
    // listed last and be the first one trimmed. One whose time does not parse reads
    // as the epoch and goes last.
    std::stable_partition(manifest.entries.begin(), manifest.entries.end(),
                          [](const auto& entry) { return entry.createdAtMs != 0; });
    return manifest;
}

std::vector<ProjectVersionEntry> readEntries(const fs::path& projectDir) { return readManifest(projectDir).entries; }

// Whether the manifest on disk may list the file; when it cannot be read, it may.
bool manifestMayListSnapshot(const fs::path& projectDir, const std::string& fileName) noexcept
{
    try
    {
        const auto manifest = readManifest(projectDir);
        return ! manifest.listingKnown
            || std::any_of(manifest.entries.begin(), manifest.entries.end(),
                           [&](const auto& entry) { return entry.snapshotFileName == fileName; });
    }
    catch (...)
    {
        return true;
    }
}

bool isLegacy(const ProjectVersionEntry& entry) { return entry.snapshotFileName.empty() && ! entry.legacyBundleFileName.empty(); }

// The file a restore of the entry reads; only the base name of what the manifest says is used.
fs::path restoreFileOf(const fs::path& projectDir, const ProjectVersionEntry& entry)
{
    if (isLegacy(entry))
        return storeDir(projectDir) / "bundles" / fs::path(entry.legacyBundleFileName).filename();
    return snapshotsDir(projectDir) / fs::path(entry.snapshotFileName).filename();
}

// Every file of the entry, for deleting it.
std::vector<fs::path> filesOf(const fs::path& projectDir, const ProjectVersionEntry& entry)
{
    std::vector<fs::path> files;
    if (! entry.snapshotFileName.empty())
        files.push_back(snapshotsDir(projectDir) / fs::path(entry.snapshotFileName).filename());
    if (! entry.legacyBundleFileName.empty())
        files.push_back(storeDir(projectDir) / "bundles" / fs::path(entry.legacyBundleFileName).filename());
    return files;
}

// Entries whose file is gone (an interrupted trim of an older version, a hand-deleted
// snapshot) are left out instead of being offered for a restore that must fail; each
// is reported once per process.
std::vector<ProjectVersionEntry> restorableEntries(const fs::path& projectDir, std::vector<ProjectVersionEntry> entries)
{
    static std::mutex reportedMutex;
    static std::set<std::string> reported;
    auto& fileSystem = FileSystem::current();
    std::vector<ProjectVersionEntry> kept;
    for (auto& entry : entries)
    {
        const auto file = restoreFileOf(projectDir, entry);
        if (fileSystem.isRegularFile(file))
        {
            kept.push_back(std::move(entry));
            continue;
        }
        const std::lock_guard lock(reportedMutex);
        if (reported.insert(file.string() + "|" + entry.id).second)
            debugPrint("Project version dropped, its file is missing: " + file.string());
    }
    return kept;
}

// The time a version id ("20240305T140700123Z", maybe "-2") names, in UTC milliseconds.
std::optional<std::int64_t> versionIdTime(const std::string& id)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    char zone = 0;
    if (id.size() < 19 || std::sscanf(id.c_str(), "%4d%2d%2dT%2d%2d%2d%3d%c", &year, &month, &day, &hour, &minute, &second, &millis, &zone) != 8
        || zone != 'Z' || (id.size() > 19 && id[19] != '-'))
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&parts)) * 1000 + millis;
}

// The project name a version records: the document's, else the folder's.
std::string versionProjectName(const Json& document, const fs::path& projectDir)
{
    const auto name = document.contains("name") && ! document["name"].is_null() ? trimmed(jsonValueText(document["name"]))
                                                                                : trimmed(projectDir.filename().string());
    return name.empty() ? "Untitled Project" : name;
}

// What a manifest that cannot be read listed, as far as the snapshot files tell:
// every whole snapshot named as a version, newest first. Without this the next
// manifest would list only the new version, and the older ones would be swept.
std::vector<ProjectVersionEntry> entriesFromSnapshotFiles(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    std::vector<ProjectVersionEntry> found;
    std::vector<FileEntry> files;
    try
    {
        files = fileSystem.list(snapshotsDir(projectDir));
    }
    catch (...)
    {
        return found;
    }
    for (const auto& file : files)
    {
        const auto name = file.path.filename();
        const auto created = versionIdTime(name.stem().string());
        if (file.kind != FileEntryKind::file || name.extension() != ".json" || ! created.has_value())
            continue;
        try
        {
            const auto document = decodeJsonText(fileSystem.readRegularFile(file.path));
            if (! document.is_object())
                continue;
            ProjectVersionEntry entry;
            entry.id = name.stem().string();
            entry.createdAtMs = *created;
            entry.snapshotFileName = name.string();
            entry.sizeBytes = fileSystem.fileSize(file.path);
            entry.projectName = versionProjectName(document, projectDir);
            found.push_back(std::move(entry));
        }
        catch (...)
        {
            // Half written: no version to offer.
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.createdAtMs > b.createdAtMs; });
    return found;
}

// Snapshot files no manifest lists were left by a snapshot that was killed or failed
// before its manifest was written, or by a trim killed after it; only those older than
// the operation in flight are taken, so a write running elsewhere keeps its file.
void sweepUnlisted(const fs::path& projectDir, const Manifest& manifest, std::int64_t startedMs, const std::function<void()>& check)
{
    if (! manifest.listingKnown)
        return;
    std::set<fs::path> listed;
    for (const auto& entry : manifest.entries)
        if (! entry.snapshotFileName.empty())
            listed.insert(fs::path(entry.snapshotFileName).filename());
    removeLeftoverFiles(snapshotsDir(projectDir), startedMs,
                        [&listed](const fs::path& file) { return listed.count(file.filename()) == 0; }, check);
    const bool manifestThere = FileSystem::current().isRegularFile(manifestFile(projectDir));
    removeLeftoverFiles(storeDir(projectDir), startedMs,
                        [&](const fs::path& file) { return manifestThere && isAtomicWriteTemp(manifestFile(projectDir), file); },
                        check);
}

void copyAudioFiles(const fs::path& source, const fs::path& target)
{
    auto& fileSystem = FileSystem::current();
    const auto from = ProjectManager::audioDir(source);
    if (! fileSystem.isDirectory(from))
        return;
    const auto to = ProjectManager::audioDir(target);
    fileSystem.createDirectories(to);
    for (const auto& entry : fileSystem.list(from))
        if (entry.kind == FileEntryKind::file)
            fileSystem.copyFile(entry.path, to / entry.path.filename());
}
} // namespace

//==============================================================================
Json ProjectVersionEntry::toJson() const
{
    Json map = Json::object();
    map["id"] = id;
    map["createdAt"] = formatIso8601Utc(createdAtMs);
    map["reason"] = reasonNames[static_cast<std::size_t>(reason)];
    map["sizeBytes"] = sizeBytes;
    map["snapshotFileName"] = snapshotFileName;
    map["projectName"] = projectName;
    map["signature"] = signature;
    if (! legacyBundleFileName.empty())
        map["legacyBundleFileName"] = legacyBundleFileName;
    return map;
}

ProjectVersionEntry ProjectVersionEntry::fromJson(const Json& map)
{
    ProjectVersionEntry entry;
    entry.id = jsonTextAt(map, "id");
    entry.createdAtMs = parseIso8601(trimmed(jsonTextAt(map, "createdAt"))).value_or(0);
    const auto reason = trimmed(jsonTextAt(map, "reason"));
    for (std::size_t i = 0; i < reasonNames.size(); ++i)
        if (reason == reasonNames[i])
            entry.reason = static_cast<ProjectVersionReason>(i);
    if (const auto size = map.find("sizeBytes"); size != map.end() && ! size->is_null())
    {
        if (! size->is_number())
            throw ProjectTypeError("\"sizeBytes\" is not a number");
        entry.sizeBytes = integerFromNumber(*size);
    }
    entry.snapshotFileName = jsonTextAt(map, "snapshotFileName");
    entry.projectName = jsonTextAt(map, "projectName");
    entry.signature = jsonTextAt(map, "signature");
    entry.legacyBundleFileName = jsonTextAt(map, "legacyBundleFileName", "bundleFileName");
    return entry;
}

//==============================================================================
ProjectVersionStore::ProjectVersionStore(Clock nowMs)
    : now(nowMs ? std::move(nowMs) : Clock([] { return static_cast<std::int64_t>(juce::Time::currentTimeMillis()); }))
{
}

std::string ProjectVersionStore::versionIdFor(std::int64_t utcMs)
{
    const auto parts = utcParts(utcMs);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02d%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millisecondsOf(utcMs));
    return text;
}

std::string ProjectVersionStore::restoredLabelFor(std::int64_t utcMs)
{
    const auto parts = localParts(utcMs);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d.%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min);
    return text;
}

std::string ProjectVersionStore::projectSignature(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    auto bytes = fileSystem.readRegularFile(ProjectManager::projectJsonFile(projectDir));
    const auto audio = ProjectManager::audioDir(projectDir);
    if (fileSystem.isDirectory(audio))
    {
        std::vector<FileEntry> files;
        for (auto& entry : fileSystem.list(audio))
            if (entry.kind == FileEntryKind::file)
                files.push_back(std::move(entry));
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path.filename() < b.path.filename(); });
        for (const auto& file : files)
            bytes += file.path.filename().string() + ":" + std::to_string(fileSystem.fileSize(file.path)) + ":"
                   + std::to_string(fileSystem.lastModifiedMs(file.path)) + "\n";
    }
    return sha256Hex(bytes);
}

std::vector<ProjectVersionEntry> ProjectVersionStore::readVersions(const fs::path& projectDir)
{
    return restorableEntries(projectDir, readEntries(projectDir));
}

async::Task<std::vector<ProjectVersionEntry>> ProjectVersionStore::listVersions(fs::path projectDir) const
{
    auto read = [projectDir] { return readVersions(projectDir); };
    return async::runOnWorker("project-version-list", std::move(read));
}

async::Task<std::optional<ProjectVersionEntry>> ProjectVersionStore::maybeCreateSnapshot(std::chrono::microseconds minimumInterval,
                                                                                         fs::path projectDir,
                                                                                         ProjectVersionReason reason,
                                                                                         std::function<void()> requireWrite) const
{
    auto snapshot = [this, minimumInterval, projectDir, reason, requireWrite] {
        return createSnapshotIfDue(minimumInterval, projectDir, reason, requireWrite);
    };
    // In the folder's section: a snapshot never reads a half-written document or races a restore.
    return ProjectFileOperations::exclusiveOnWorker(projectDir, "project-version-snapshot", std::move(snapshot));
}

std::optional<ProjectVersionEntry> ProjectVersionStore::createSnapshotIfDue(std::chrono::microseconds minimumInterval,
                                                                            const fs::path& projectDir,
                                                                            ProjectVersionReason reason,
                                                                            const std::function<void()>& requireWrite) const
{
    auto& fileSystem = FileSystem::current();
    // File times are wall-clock times, whatever clock names the versions.
    const auto startedMs = fileClockNowMs();
    RefusalTrackingCheck check(requireWrite);
    check();
    if (! fileSystem.exists(ProjectManager::projectJsonFile(projectDir)))
        return std::nullopt;
    // Held from the manifest's read to its write: another running copy's
    // snapshot in between would write its own entry over this one's (or
    // this one's over it), and the next trim would sweep the unlisted file.
    CreatedFolders createdFolders;
    std::optional<FolderWriteLock> versionsLock;
    try
    {
        createdFolders.create(storeDir(projectDir));
        versionsLock.emplace(storeDir(projectDir));
    }
    catch (...)
    {
        createdFolders.removeQuietly();
        throw;
    }
    auto manifest = readManifest(projectDir);
    // Rebuilt from the snapshot files, a manifest that only could not be read
    // would lose what only it holds: the reasons, the signatures, the older
    // bundle versions.
    if (manifest.readFailure != nullptr)
        std::rethrow_exception(manifest.readFailure);
    if (manifest.mayOmitVersions())
        manifest.entries = entriesFromSnapshotFiles(projectDir);
    sweepUnlisted(projectDir, manifest, startedMs, check.asFunction());
    auto entries = restorableEntries(projectDir, manifest.entries);
    const auto nowMs = now();
    const auto signature = projectSignature(projectDir);
    if (! entries.empty())
    {
        const auto& newest = entries.front();
        const bool changed = newest.signature != signature;
        // A newest version later than now means the clock was set back since: how long
        // ago it was taken is unknown, and waiting for the clock to pass it could take
        // no version for days.
        const bool intervalPassed = minimumInterval < std::chrono::microseconds(1) || nowMs < newest.createdAtMs
                                 || std::chrono::milliseconds(nowMs - newest.createdAtMs) >= minimumInterval;
        if (! changed || ! intervalPassed)
            return std::nullopt;
    }

    ProjectVersionEntry entry;
    // Snapshots in one millisecond get a count after the time, so that no
    // version shares an id, or a file, with another.
    entry.id = versionIdFor(nowMs);
    for (int n = 1; std::any_of(manifest.entries.begin(), manifest.entries.end(),
                                [&entry](const ProjectVersionEntry& listed) { return listed.id == entry.id; });
         ++n)
        entry.id = versionIdFor(nowMs) + "-" + std::to_string(n);
    entry.snapshotFileName = entry.id + ".json";
    const auto snapshot = snapshotsDir(projectDir) / entry.snapshotFileName;
    std::vector<ProjectVersionEntry> dropped;
    try
    {
        const auto document = ProjectManager::readProjectJsonNow(projectDir);
        check();
        createdFolders.create(snapshotsDir(projectDir));
        if (fileSystem.exists(snapshot))
            fileSystem.remove(snapshot);
        check();
        fileSystem.writeFile(snapshot, encodeJsonText(document), true);

        entry.createdAtMs = nowMs;
        entry.reason = reason;
        entry.sizeBytes = fileSystem.fileSize(snapshot);
        entry.projectName = versionProjectName(document, projectDir);
        entry.signature = signature;
        entries.insert(entries.begin(), entry);
        if (entries.size() > maxVersions)
        {
            dropped.assign(entries.begin() + static_cast<std::ptrdiff_t>(maxVersions), entries.end());
            entries.resize(maxVersions);
        }
        // The manifest, already trimmed, is the one commit point: before it nothing lists
        // the new file, after it nothing lists the trimmed ones.
        check();
        writeManifest(projectDir, entries, check.asFunction());
    }
    catch (...)
    {
        // A refused check leaves the disk alone; any other failure takes back what this
        // snapshot made, unless the manifest on disk may list it after all (a failure
        // after its rename): a listed file is never deleted.
        if (! check.refused())
        {
            if (! manifestMayListSnapshot(projectDir, entry.snapshotFileName))
                removeRecursivelyQuietly(snapshot);
            createdFolders.removeQuietly();
        }
        throw;
    }
    removeTrimmedFiles(projectDir, dropped, entries, check.asFunction());
    return entry;
}

void ProjectVersionStore::writeManifest(const fs::path& projectDir,
                                        const std::vector<ProjectVersionEntry>& entries,
                                        const std::function<void()>& requireWrite) const
{
    callCheck(requireWrite);
    FileSystem::current().createDirectories(storeDir(projectDir));
    Json manifest = Json::object();
    manifest["version"] = 1;
    manifest["updatedAt"] = formatIso8601Utc(now());
    manifest["entries"] = Json::array();
    for (const auto& entry : entries)
        manifest["entries"].push_back(entry.toJson());
    writeFileAtomically(manifestFile(projectDir), encodeJsonText(manifest), requireWrite);
}

void ProjectVersionStore::removeTrimmedFiles(const fs::path& projectDir,
                                             const std::vector<ProjectVersionEntry>& trimmed,
                                             const std::vector<ProjectVersionEntry>& kept,
                                             const std::function<void()>& requireWrite)
{
    auto& fileSystem = FileSystem::current();
    std::set<fs::path> stillListed;
    for (const auto& entry : kept)
        for (auto& file : filesOf(projectDir, entry))
            stillListed.insert(std::move(file));
    for (const auto& entry : trimmed)
    {
        for (const auto& file : filesOf(projectDir, entry))
        {
            if (stillListed.count(file) != 0 || ! fileSystem.exists(file))
                continue;
            callCheck(requireWrite);
            try
            {
                fileSystem.remove(file);
            }
            catch (const FileSystemError&)
            {
                // Unlisted now, so the next snapshot sweeps it.
            }
        }
    }
}

//==============================================================================
namespace
{
// What a restore reads from the source folder before it creates the copy.
struct RestoreSource
{
    std::optional<std::string> sourceBytes;
    std::optional<Json> sourceDocument;
    Json source;
    ProjectVersionEntry version;
    bool legacy = false;
    fs::path bundle;
    Json restored;
    // The comments captured when the caller passed none.
    std::shared_ptr<ProjectCommentsPortableSnapshot> captured;
};
} // namespace

async::Task<fs::path> ProjectVersionStore::restoreVersionAsCopy(const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                                fs::path projectDir,
                                                                std::string versionId) const
{
    auto restore = [this, commentsSnapshot, projectDir, versionId] {
        return restoreInSection(commentsSnapshot, projectDir, versionId);
    };
    return ProjectFileOperations::exclusive(projectDir, std::move(restore));
}

async::Task<fs::path> ProjectVersionStore::restoreInSection(const ProjectCommentsPortableSnapshot* commentsSnapshot,
                                                            fs::path projectDir,
                                                            std::string versionId) const
{
    const auto account = ProjectManager::libraryAccountId();
    auto readSource = [commentsSnapshot, projectDir, versionId] {
        auto& fileSystem = FileSystem::current();
        if (commentsSnapshot != nullptr)
            commentsSnapshot->validateFor(projectDir);

        RestoreSource read;
        const auto sourceFile = ProjectManager::projectJsonFile(projectDir);
        if (fileSystem.exists(sourceFile))
        {
            read.sourceBytes = fileSystem.readRegularFile(sourceFile);
            try
            {
                auto decoded = decodeJsonText(*read.sourceBytes);
                if (decoded.is_object())
                    read.sourceDocument = std::move(decoded);
            }
            catch (const ProjectFormatError&)
            {
            }
        }
        if (! read.sourceDocument.has_value() && commentsSnapshot != nullptr)
            throw ProjectStateError(texts::sourceChangedBeforeRestore);
        if (commentsSnapshot != nullptr)
            commentsSnapshot->validateProject(*read.sourceDocument);
        read.source = read.sourceDocument.value_or(Json::object());

        // The manifest as written: a version whose file vanished since it was listed
        // fails as missing rather than as unknown.
        const auto versions = readEntries(projectDir);
        const auto found = std::find_if(versions.begin(), versions.end(), [&](const auto& v) { return v.id == versionId; });
        if (found == versions.end())
            throw ProjectStateError(texts::versionNotFound);
        read.version = *found;
        const auto& version = read.version;
        read.legacy = isLegacy(version);
        // Names come from the manifest on disk; only the base name is used so they stay inside the store.
        const auto file = restoreFileOf(projectDir, version);
        if (read.legacy)
        {
            read.bundle = file;
            if (! fileSystem.isRegularFile(read.bundle))
                throw ProjectStateError(texts::versionBundleMissing);
        }
        else
        {
            const auto& snapshot = file;
            if (version.snapshotFileName.empty())
                throw ProjectStateError(texts::versionSnapshotMissing);
            try
            {
                read.restored = decodeJsonText(fileSystem.readRegularFile(snapshot));
            }
            catch (const NotARegularFileError&)
            {
                throw ProjectStateError(texts::versionSnapshotMissing);
            }
            if (! read.restored.is_object())
                throw ProjectStateError(texts::versionSnapshotInvalid);
        }

        if (commentsSnapshot == nullptr)
            read.captured = ProjectLibraryServices::current().captureCommentsSnapshot(projectDir, read.source);
        const auto* comments = commentsSnapshot != nullptr ? commentsSnapshot : read.captured.get();
        if (comments != nullptr)
            comments->validateFor(projectDir);
        return read;
    };
    auto reading = async::runOnWorker("project-version-read", std::move(readSource));
    const auto read = co_await reading;

    auto baseName = trimmed(read.version.projectName);
    if (baseName.empty())
        baseName = projectDir.filename().string();
    if (ProjectManager::hasLibraryAccountResolver())
    {
        const auto sourceOwner = jsonTextAt(read.source, "libraryAccountId", "cloudAccountId");
        if (ProjectManager::libraryAccountId() != account
            || (! sourceOwner.empty() && sourceOwner != account.value_or(std::string())))
            throw ProjectStateError(texts::accountChanged);
    }
    auto creating = ProjectManager::createNewProjectDir(baseName + " Restored " + restoredLabelFor(read.version.createdAtMs));
    const auto copy = co_await creating;

    auto fill = [read, copy, projectDir, commentsSnapshot] {
        auto& fileSystem = FileSystem::current();
        auto& services = ProjectLibraryServices::current();
        const auto* comments = commentsSnapshot != nullptr ? commentsSnapshot : read.captured.get();
        const auto& source = read.source;
        const auto sourceFile = ProjectManager::projectJsonFile(projectDir);
        auto restored = read.restored;
        try
        {
            if (read.legacy)
            {
                services.updateProjectFromBundle(read.bundle, copy);
                restored = ProjectManager::readProjectJsonNow(copy);
            }
            else
            {
                copyAudioFiles(projectDir, copy);
            }

            const auto* cloudId = source.contains("cloudProjectId") ? &source["cloudProjectId"]
                                : source.contains("cloud_project_id") ? &source["cloud_project_id"] : nullptr;
            if (comments != nullptr && comments->hasThreads())
            {
                if (! restored.contains("tracks") || restored["tracks"].is_null())
                    restored["tracks"] = Json::array();
                const auto idOf = [](const Json& document) -> std::optional<std::string> {
                    if (document.contains("projectId") || document.contains("project_id"))
                        return jsonTextAt(document, "projectId", "project_id");
                    return std::nullopt;
                };
                const auto projectId = read.legacy ? idOf(source).value_or("legacy")
                                                   : idOf(restored).value_or(source.contains("projectId") ? jsonValueText(source["projectId"]) : "legacy");
                normalizeCommentClipIdentities(restored["tracks"], projectId,
                                               cloudId != nullptr ? std::optional<std::string>(jsonValueText(*cloudId)) : std::nullopt);
            }
            restored["name"] = copy.filename().string();
            restored.erase("projectId");
            restored.erase("project_id");
            ProjectManager::stripCloudSyncMetadata(restored);
            ProjectManager::stripFamilyMetadata(restored);
            // A copy of an imported demo is the user's own project, as every copy is.
            restored.erase("bundledDemoAssetPath");
            ProjectManager::ensureProjectIdInJson(restored);
            ProjectManager::writeProjectJsonInSection(copy, restored);
            services.copyPortableProjectComments(copy, projectDir, true, comments);

            if (! read.sourceDocument.has_value())
            {
                const auto again = fileSystem.exists(sourceFile) ? std::optional<std::string>(fileSystem.readRegularFile(sourceFile)) : std::nullopt;
                if (again != read.sourceBytes)
                    throw ProjectStateError(texts::sourceChangedDuringRestore);
            }
            else if (comments != nullptr)
            {
                comments->validateProject(ProjectManager::readProjectJsonNow(projectDir));
            }
            else if (fileSystem.readRegularFile(sourceFile) != *read.sourceBytes)
            {
                throw ProjectStateError(texts::sourceChangedDuringRestore);
            }
            if (comments != nullptr)
                comments->validateFor(projectDir);
        }
        catch (...)
        {
            ProjectManager::discardHalfMadeProject(copy);
            throw;
        }
        return copy;
    };
    // The copy's section, taken inside the source's: nothing waits the other way round.
    auto filling = ProjectFileOperations::exclusiveOnWorker(copy, "project-version-restore", std::move(fill));
    std::exception_ptr failure;
    try
    {
        co_await filling;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // The copy appeared (and maybe went again): the library changed either way.
    ProjectManager::notifyProjectLibraryChanged();
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return copy;
}

} // namespace tramelo
