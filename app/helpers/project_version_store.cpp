#include "app/helpers/project_version_store.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "app/core/sha.h"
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

namespace fs = std::filesystem;

namespace tramelo
{

namespace texts = project_library_texts;

namespace
{
constexpr std::array<const char*, 4> reasonNames { "autosave", "manualSave", "background", "cloudUpdate" };

fs::path storeDir(const fs::path& projectDir) { return projectDir / ".tramelo_versions"; }
fs::path manifestFile(const fs::path& projectDir) { return storeDir(projectDir) / "manifest.json"; }

std::tm utcParts(std::int64_t utcMs)
{
    const auto seconds = static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    return parts;
}

int millisecondsOf(std::int64_t utcMs) { return static_cast<int>(((utcMs % 1000) + 1000) % 1000); }

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const auto era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const auto doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void callCheck(const std::function<void()>& check)
{
    if (check)
        check();
}

std::vector<ProjectVersionEntry> readEntries(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    Json manifest;
    try
    {
        manifest = decodeJsonText(fileSystem.readFile(manifestFile(projectDir)));
    }
    catch (...)
    {
        // Missing, unreadable or damaged: a manifest without entries.
    }
    std::vector<ProjectVersionEntry> entries;
    if (! manifest.is_object() || ! manifest.contains("entries") || ! manifest["entries"].is_array())
        return entries;
    for (const auto& element : manifest["entries"])
        if (element.is_object())
            entries.push_back(ProjectVersionEntry::fromJson(element));
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.createdAtMs > b.createdAtMs; });
    return entries;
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

std::string formatIso8601Utc(std::int64_t utcMs)
{
    const auto parts = utcParts(utcMs);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millisecondsOf(utcMs));
    return text;
}

std::optional<std::int64_t> parseIso8601(const std::string& text)
{
    // PCRE2, not std::regex: its recursive matcher can overflow the stack.
    static const RegexPattern pattern(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d{1,9}))?)?)?\s?([Zz]|[+-]\d\d(?::?\d\d)?)?)?$)");
    if (text.size() > 64)
        return std::nullopt;
    const auto match = pattern.find(text);
    if (! match.has_value())
        return std::nullopt;
    const auto number = [&match](std::size_t group) { return match->hasGroup(group) ? std::stoll(match->group(group)) : 0LL; };
    const auto month = number(2), day = number(3), hour = number(4), minute = number(5), second = number(6);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;
    std::int64_t fractionMs = 0;
    if (match->hasGroup(7))
        fractionMs = std::stoll((match->group(7) + "00").substr(0, 3));
    const auto days = daysFromCivil(number(1), static_cast<unsigned>(month), static_cast<unsigned>(day));
    auto ms = ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + fractionMs;
    if (! match->hasGroup(8))
    {
        // No zone: the text names local time.
        std::tm local {};
        local.tm_year = static_cast<int>(number(1)) - 1900;
        local.tm_mon = static_cast<int>(month) - 1;
        local.tm_mday = static_cast<int>(day);
        local.tm_hour = static_cast<int>(hour);
        local.tm_min = static_cast<int>(minute);
        local.tm_sec = static_cast<int>(second);
        local.tm_isdst = -1;
        return static_cast<std::int64_t>(std::mktime(&local)) * 1000 + fractionMs;
    }
    const auto zone = match->group(8);
    if (zone != "Z" && zone != "z")
    {
        const auto sign = zone[0] == '-' ? -1 : 1;
        const auto hours = std::stoll(zone.substr(1, 2));
        const auto minutes = zone.size() > 3 ? std::stoll(zone.substr(zone.size() - 2)) : 0LL;
        ms -= sign * (hours * 60 + minutes) * 60'000;
    }
    return ms;
}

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
    const auto seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm parts {};
    ::localtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d.%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour, parts.tm_min);
    return text;
}

std::string ProjectVersionStore::projectSignature(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    auto bytes = fileSystem.readFile(ProjectManager::projectJsonFile(projectDir));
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

std::vector<ProjectVersionEntry> ProjectVersionStore::readVersions(const fs::path& projectDir) { return readEntries(projectDir); }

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
    callCheck(requireWrite);
    if (! fileSystem.exists(ProjectManager::projectJsonFile(projectDir)))
        return std::nullopt;
    auto entries = readEntries(projectDir);
    const auto nowMs = now();
    const auto signature = projectSignature(projectDir);
    if (! entries.empty())
    {
        const auto& newest = entries.front();
        const bool changed = newest.signature != signature;
        const bool intervalPassed = minimumInterval < std::chrono::microseconds(1)
                                 || std::chrono::milliseconds(nowMs - newest.createdAtMs) >= minimumInterval;
        if (! changed || ! intervalPassed)
            return std::nullopt;
    }

    const auto document = ProjectManager::readProjectJsonNow(projectDir);
    auto name = document.contains("name") && ! document["name"].is_null() ? trimmed(jsonValueText(document["name"]))
                                                                           : trimmed(projectDir.filename().string());
    ProjectVersionEntry entry;
    entry.id = versionIdFor(nowMs);
    entry.snapshotFileName = entry.id + ".json";
    const auto snapshots = storeDir(projectDir) / "snapshots";
    const auto snapshot = snapshots / entry.snapshotFileName;
    callCheck(requireWrite);
    fileSystem.createDirectories(snapshots);
    if (fileSystem.exists(snapshot))
        fileSystem.remove(snapshot);
    callCheck(requireWrite);
    fileSystem.writeFile(snapshot, encodeJsonText(document), true);

    entry.createdAtMs = nowMs;
    entry.reason = reason;
    entry.sizeBytes = fileSystem.fileSize(snapshot);
    entry.projectName = name.empty() ? "Untitled Project" : name;
    entry.signature = signature;
    entries.insert(entries.begin(), entry);
    callCheck(requireWrite);
    writeManifest(projectDir, entries, requireWrite);
    trim(projectDir, requireWrite);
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

void ProjectVersionStore::trim(const fs::path& projectDir, const std::function<void()>& requireWrite) const
{
    auto& fileSystem = FileSystem::current();
    auto entries = readEntries(projectDir);
    if (entries.size() <= maxVersions)
        return;
    for (std::size_t i = maxVersions; i < entries.size(); ++i)
    {
        std::vector<fs::path> files;
        if (! entries[i].snapshotFileName.empty())
            files.push_back(storeDir(projectDir) / "snapshots" / fs::path(entries[i].snapshotFileName).filename());
        if (! entries[i].legacyBundleFileName.empty())
            files.push_back(storeDir(projectDir) / "bundles" / fs::path(entries[i].legacyBundleFileName).filename());
        for (const auto& file : files)
        {
            if (! fileSystem.exists(file))
                continue;
            callCheck(requireWrite);
            try
            {
                fileSystem.remove(file);
            }
            catch (const FileSystemError&)
            {
            }
        }
    }
    entries.resize(maxVersions);
    writeManifest(projectDir, entries, requireWrite);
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
    auto readSource = [this, commentsSnapshot, projectDir, versionId] {
        auto& fileSystem = FileSystem::current();
        if (commentsSnapshot != nullptr)
            commentsSnapshot->validateFor(projectDir);

        RestoreSource read;
        const auto sourceFile = ProjectManager::projectJsonFile(projectDir);
        if (fileSystem.exists(sourceFile))
        {
            read.sourceBytes = fileSystem.readFile(sourceFile);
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

        const auto versions = readVersions(projectDir);
        const auto found = std::find_if(versions.begin(), versions.end(), [&](const auto& v) { return v.id == versionId; });
        if (found == versions.end())
            throw ProjectStateError(texts::versionNotFound);
        read.version = *found;
        const auto& version = read.version;
        read.legacy = version.snapshotFileName.empty() && ! version.legacyBundleFileName.empty();
        // Names come from the manifest on disk; only the base name is used so they stay inside the store.
        read.bundle = storeDir(projectDir) / "bundles" / fs::path(version.legacyBundleFileName).filename();
        if (read.legacy)
        {
            if (! fileSystem.isRegularFile(read.bundle))
                throw ProjectStateError(texts::versionBundleMissing);
        }
        else
        {
            const auto snapshot = storeDir(projectDir) / "snapshots" / fs::path(version.snapshotFileName).filename();
            if (version.snapshotFileName.empty() || ! fileSystem.isRegularFile(snapshot))
                throw ProjectStateError(texts::versionSnapshotMissing);
            read.restored = decodeJsonText(fileSystem.readFile(snapshot));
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
            ProjectManager::ensureProjectIdInJson(restored);
            ProjectManager::writeProjectJsonInSection(copy, restored);
            services.copyPortableProjectComments(copy, projectDir, true, comments);

            if (! read.sourceDocument.has_value())
            {
                const auto again = fileSystem.exists(sourceFile) ? std::optional<std::string>(fileSystem.readFile(sourceFile)) : std::nullopt;
                if (again != read.sourceBytes)
                    throw ProjectStateError(texts::sourceChangedDuringRestore);
            }
            else if (comments != nullptr)
            {
                comments->validateProject(ProjectManager::readProjectJsonNow(projectDir));
            }
            else if (fileSystem.readFile(sourceFile) != *read.sourceBytes)
            {
                throw ProjectStateError(texts::sourceChangedDuringRestore);
            }
            if (comments != nullptr)
                comments->validateFor(projectDir);
        }
        catch (...)
        {
            removeRecursivelyQuietly(copy);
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
