#include "app/helpers/project_library/project_bundle_import.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/private_work_folder.h"
#include "app/core/text_units.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/project_audio_reference.h"
#include "embedding/async/run_on_worker.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <map>
#include <utility>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{

// The import's messages, the English keys of the L10n tables.
namespace bundleTexts
{
constexpr const char* fileMissing = "Bundle file missing";
constexpr const char* notRegularFile = "Bundle is not a regular file";
constexpr const char* empty = "Bundle is empty";
constexpr const char* tooLarge = "Bundle is too large to import safely";
constexpr const char* archiveEmpty = "Bundle archive is empty";
constexpr const char* tooManyFiles = "Bundle contains too many files";
constexpr const char* duplicateFiles = "Bundle contains duplicate files";
constexpr const char* symbolicLinks = "Bundle contains unsupported symbolic links";
constexpr const char* unsupportedFiles = "Bundle contains unsupported files";
constexpr const char* invalidEntry = "Bundle contains an invalid file entry";
constexpr const char* expandsTooFar = "Bundle expands beyond the safe import limit";
constexpr const char* missingProjectJson = "Bundle missing project.json";
constexpr const char* invalidPath = "Bundle contains an invalid path";
constexpr const char* outsideImport = "Bundle attempted to write outside the import directory";
constexpr const char* invalidProjectJson = "Bundle project.json is invalid";
constexpr const char* conversionFailed = "Failed to convert audio for the project bundle.";
} // namespace bundleTexts

constexpr std::size_t writeBufferSize = 1 << 20;

// A NUL is no part of a file name here: the system would cut the path at it,
// so "a.wav\0x" would write over "a.wav" past the duplicate check.
bool isSingleBundleName(std::string_view name)
{
    return ! name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos
           && name.find('\0') == std::string_view::npos
           && fs::path(name).filename() == fs::path(name) && name != "." && name != "..";
}

// The entries that are read as JSON documents rather than copied: every
// allowed file outside the audio folders.
bool isDocumentEntry(std::string_view name)
{
    return ! name.starts_with("audio/") && ! name.starts_with("compatibility/audio/");
}

// POSIX normalisation: "." dropped, "a/.." resolved, separators collapsed.
std::string normalizeBundlePosixPath(const std::string& path)
{
    const bool absolute = path.starts_with("/");
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const auto slash = path.find('/', start);
        const auto segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "..")
        {
            if (! segments.empty() && segments.back() != "..")
                segments.pop_back();
            else if (! absolute)
                segments.push_back(segment);
        }
        else if (! segment.empty() && segment != ".")
        {
            segments.push_back(segment);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i)
        result += (i == 0 ? "" : "/") + segments[i];
    return result.empty() ? "." : result;
}

// Failures after the unpacking folder or the project folder exist remove them.
struct ImportFolders
{
    std::shared_ptr<PrivateWorkFolder> unpacked;
    fs::path project;
};

void removeImportFolders(const ImportFolders& folders) noexcept
{
    if (! folders.project.empty())
        removeRecursivelyQuietly(folders.project);
    if (folders.unpacked != nullptr)
        folders.unpacked->remove();
}

// A rename where it can be, which takes no more disk; across file systems a
// copy, for which both exist until the source goes, so the copy is charged
// and given back once the source is gone.
void moveIntoProject(const fs::path& from, const fs::path& to, ImportDiskBudget& budget)
{
    auto& fileSystem = FileSystem::current();
    try
    {
        fileSystem.rename(from, to);
    }
    catch (const FileSystemError& error)
    {
        if (! error.isCrossDevice())
            throw;
        const auto bytes = static_cast<std::uintmax_t>(fileSystem.fileSize(from));
        budget.charge(bytes);
        fileSystem.copyFile(from, to);
        fileSystem.remove(from);
        budget.release(bytes);
    }
}

// The renamed bundle file a stored name stands for, read as the editor reads
// it: "take.flac", " take.flac", "audio/take.flac" and "C:\Music\take.flac"
// all name audio/take.flac. Left on the old name after a conversion, such a
// clip would open without its audio.
std::map<std::string, std::string>::const_iterator renamedFileOf(const std::string& stored,
                                                                 const std::map<std::string, std::string>& renamed)
{
    const auto audioFolder = ProjectManager::audioDir(fs::path());
    const auto isBundled = [&](const fs::path& file) {
        return file.parent_path() == audioFolder && renamed.contains(file.filename().string());
    };
    const auto file = resolveStoredAudioFile(fs::path(), stored, isBundled);
    return file.has_value() && isBundled(*file) ? renamed.find(file->filename().string()) : renamed.end();
}

// Every "fileName" within the value that names a renamed file names its new one.
void renameNamedAudioFiles(Json& value, const std::map<std::string, std::string>& renamed)
{
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (it.key() != "fileName" || ! it.value().is_string())
            {
                renameNamedAudioFiles(it.value(), renamed);
                continue;
            }
            if (const auto found = renamedFileOf(it.value().get<std::string>(), renamed);
                found != renamed.end() && found->second != found->first)
                it.value() = found->second;
        }
    }
    else if (value.is_array())
        for (auto& item : value)
            renameNamedAudioFiles(item, renamed);
}

// Every file below `source` moved to the same place below `target`.
void moveFolderContentsIntoProject(const fs::path& source, const fs::path& target, ImportDiskBudget& budget)
{
    auto& fileSystem = FileSystem::current();
    fileSystem.createDirectories(target);
    for (const auto& entry : fileSystem.list(source))
    {
        if (entry.kind == FileEntryKind::file)
            moveIntoProject(entry.path, target / entry.path.filename(), budget);
        else if (entry.kind == FileEntryKind::directory)
            moveFolderContentsIntoProject(entry.path, target / entry.path.filename(), budget);
    }
}

} // namespace

void ImportDiskBudget::charge(std::uintmax_t bytes)
{
    if (bytes > left)
        throw ProjectFormatError(bundleTexts::expandsTooFar);
    left -= bytes;
}

std::string ProjectBundleImport::normalizeArchiveEntryName(const std::string& name)
{
    auto text = name;
    std::replace(text.begin(), text.end(), '\\', '/');
    auto normalized = normalizeBundlePosixPath(trimmed(text));
    if (normalized.starts_with("/"))
        normalized.erase(0, 1);
    if (normalized.empty() || normalized == "." || normalized == ".." || normalized.starts_with("/")
        || normalized.starts_with("../") || normalized.find("/../") != std::string::npos)
        throw ProjectFormatError(bundleTexts::invalidPath);
    return normalized;
}

bool ProjectBundleImport::isAllowedArchivePath(const std::string& name, bool isDirectory)
{
    if (isDirectory)
        return name == "audio" || name == "compatibility" || name == "compatibility/audio";
    if (name == "project.json" || name == "meta.json" || name == "comments.json" || name == "compatibility/project.json"
        || name == "compatibility/manifest.json")
        return true;
    for (const std::string_view folder : { "audio/", "compatibility/audio/" })
        if (name.starts_with(folder) && isSingleBundleName(std::string_view(name).substr(folder.size())))
            return true;
    return false;
}

fs::path ProjectBundleImport::resolveExtractPath(const fs::path& destination, const std::string& normalizedName)
{
    const auto root = destination.lexically_normal();
    auto target = root;
    std::size_t start = 0;
    while (start <= normalizedName.size())
    {
        const auto slash = normalizedName.find('/', start);
        target /= normalizedName.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    target = target.lexically_normal();
    const auto relative = target.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..")
        throw ProjectFormatError(bundleTexts::outsideImport);
    return target;
}

std::vector<ValidatedArchiveEntry> ProjectBundleImport::decodeValidatedArchive(const RegularFileReader& input)
{
    // The length is checked before the directory is read.
    const auto length = input.size();
    if (length < 1)
        throw ProjectFormatError(bundleTexts::empty);
    if (static_cast<std::uint64_t>(length) > maximumBundleBytes)
        throw ProjectFormatError(bundleTexts::tooLarge);

    const auto entries = zip::readDirectory(input, maximumEntries + 1);
    if (entries.empty())
        throw ProjectFormatError(bundleTexts::archiveEmpty);

    std::vector<ValidatedArchiveEntry> validated;
    std::set<std::string> seen;
    std::uint64_t declaredTotal = 0;
    bool hasProjectJson = false;
    for (const auto& entry : entries)
    {
        if (validated.size() >= maximumEntries)
            throw ProjectFormatError(bundleTexts::tooManyFiles);
        auto name = normalizeArchiveEntryName(entry.name);
        if (! seen.insert(name).second)
            throw ProjectFormatError(bundleTexts::duplicateFiles);
        if (entry.isSymbolicLink)
            throw ProjectFormatError(bundleTexts::symbolicLinks);
        if (! isAllowedArchivePath(name, entry.isDirectory))
            throw ProjectFormatError(bundleTexts::unsupportedFiles);
        if (! entry.isDirectory)
        {
            // Deflate packs a gigabyte of "{}," into a megabyte, and decoded
            // that text takes tens of gigabytes: checked before anything is written.
            if (isDocumentEntry(name) && entry.uncompressedSize > maximumDocumentBytes)
                throw ProjectFormatError(bundleTexts::expandsTooFar);
            declaredTotal += entry.uncompressedSize;
            if (declaredTotal > maximumExpandedBytes)
                throw ProjectFormatError(bundleTexts::expandsTooFar);
            hasProjectJson = hasProjectJson || name == "project.json";
        }
        validated.push_back({ entry, std::move(name) });
    }
    if (! hasProjectJson)
        throw ProjectFormatError(bundleTexts::missingProjectJson);
    return validated;
}

void ProjectBundleImport::extractValidatedArchive(const fs::path& bundle, const fs::path& destination, ImportDiskBudget& budget)
{
    // The open descriptor is what is checked and read, so the path cannot be
    // swapped after a check: a FIFO would block the reader for ever, and a
    // device or a link is no bundle either.
    std::optional<RegularFileReader> opened;
    try
    {
        opened.emplace(bundle);
    }
    catch (const NotARegularFileError&)
    {
        throw ProjectFormatError(bundleTexts::notRegularFile);
    }
    const auto& input = *opened;
    std::vector<char> buffer(writeBufferSize);
    for (const auto& [entry, name] : decodeValidatedArchive(input))
    {
        const auto target = resolveExtractPath(destination, name);
        if (entry.isDirectory)
        {
            FileSystem::current().createDirectories(target);
            continue;
        }
        // An entry never grows past its declared size (the reader stops it).
        budget.charge(entry.uncompressedSize);
        FileSystem::current().createDirectories(target.parent_path());
        std::ofstream output;
        output.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        output.open(target, std::ios::binary | std::ios::trunc);
        if (! output)
            throw FileSystemError("Could not write a bundle entry", target, errno);
        zip::extractEntry(input, entry, output);
        output.close();
        if (! output)
            throw FileSystemError("Could not write a bundle entry", target, errno);
    }
}

Json ProjectBundleImport::readIncomingProjectJson(const fs::path& unpacked)
{
    const auto file = unpacked / "project.json";
    std::string text;
    try
    {
        text = FileSystem::current().readRegularFile(file);
    }
    catch (const NotARegularFileError&)
    {
        throw ProjectFormatError(bundleTexts::missingProjectJson);
    }
    Json document;
    try
    {
        document = decodeJsonText(text);
    }
    catch (const ProjectFormatError&)
    {
        // The parser's own words mean nothing to the user; the reason is one of ours.
        throw ProjectFormatError(bundleTexts::invalidProjectJson);
    }
    if (! document.is_object())
        throw ProjectFormatError(bundleTexts::invalidProjectJson);
    return document;
}

void ProjectBundleImport::convertFlacToWav48k(const fs::path& source, const fs::path& target, std::uintmax_t budget)
{
    const auto input = MediaToolInput::open(source);
    if (! input.has_value())
        throw ProjectStateError(bundleTexts::conversionFailed);
    convertFlacToWav48k(*input, target, budget);
}

void ProjectBundleImport::convertFlacToWav48k(const MediaToolInput& source, const fs::path& target, std::uintmax_t budget)
{
    const auto result = MediaConversion::toPcm16Wav(source, target, 48000, budget,
                                                    std::chrono::milliseconds(audioConversionTimeoutMs));
    if (result.outcome != MediaConversionOutcome::converted)
        throw ProjectStateError(bundleTexts::conversionFailed);
}

std::set<std::string> ProjectBundleImport::materializeImportedAudio(ImportAudioStrategy strategy,
                                                                   const fs::path& projectDir,
                                                                   Json& document,
                                                                   const fs::path& unpacked,
                                                                   ImportDiskBudget& budget)
{
    auto& fileSystem = FileSystem::current();
    const auto targetFolder = ProjectManager::audioDir(projectDir);
    fileSystem.createDirectories(targetFolder);
    std::set<std::string> written;
    const auto sourceFolder = unpacked / "audio";
    if (! fileSystem.isDirectory(sourceFolder))
        return written;

    std::vector<std::string> names;
    for (const auto& entry : fileSystem.list(sourceFolder))
        if (entry.kind == FileEntryKind::file)
            names.push_back(entry.path.filename().string());
    std::sort(names.begin(), names.end());

    // x.flac and x.wav would both become x.wav: the later one takes the next free
    // " #n" name, and the tracks that named it follow.
    std::set<std::string> usedLowerCaseNames;
    std::map<std::string, std::string> renamed;
    // Each conversion is bounded by what its source declares; the import as a
    // whole by its one budget, so many honest long tracks cannot fill the disk.
    for (const auto& name : names)
    {
        const auto convert = strategy == ImportAudioStrategy::convertFlacToWav48k && lowerAscii(fs::path(name).extension().string()) == ".flac";
        const auto wanted = convert ? fs::path(name).stem().string() + ".wav" : name;
        const auto chosen = ProjectManager::uniqueAudioFileName(wanted, usedLowerCaseNames);
        const auto source = sourceFolder / name;
        const auto target = targetFolder / chosen;
        if (convert)
        {
            const auto sourceBytes = static_cast<std::uintmax_t>(fileSystem.fileSize(source));
            // One open file for the declaration and the conversion: what is
            // measured is what is converted.
            const auto input = MediaToolInput::open(source);
            if (! input.has_value())
                throw ProjectStateError(bundleTexts::conversionFailed);
            const auto declared = declaredFlacAudio(input->file());
            const auto needed = declared.has_value() ? MediaConversion::pcm16WavBytes(*declared, 48000) : std::nullopt;
            if (needed.has_value() && *needed > budget.remaining())
                throw ProjectFormatError(bundleTexts::expandsTooFar);
            convertFlacToWav48k(*input, target, budget.remaining());
            budget.charge(static_cast<std::uintmax_t>(fileSystem.fileSize(target)));
            fileSystem.remove(source);
            budget.release(sourceBytes);
        }
        else
        {
            moveIntoProject(source, target, budget);
        }
        renamed[name] = chosen;
        written.insert(chosen);
    }

    // The steps of the undo history name the files they bring back as the
    // tracks do: left on the old names, a save would remove those files.
    if (! renamed.empty())
        for (const auto* key : { "tracks", "undoHistory" })
            if (const auto found = document.find(key); found != document.end())
                renameNamedAudioFiles(*found, renamed);
    return written;
}

void ProjectBundleImport::copyIncomingCompatibilityIfPresent(const fs::path& projectDir,
                                                             const Json& document,
                                                             bool strict,
                                                             const fs::path& unpacked,
                                                             ImportDiskBudget& budget)
{
    const auto incoming = unpacked / "compatibility";
    if (! FileSystem::current().isDirectory(incoming))
        return;
    // Moved, not copied: the unpacked files are not read again, and a rename
    // takes no more disk than the bundle already holds.
    moveFolderContentsIntoProject(incoming, projectDir / "compatibility", budget);
    auto& services = ProjectLibraryServices::current();
    if (services.rebaseCompatibilityProjection)
        services.rebaseCompatibilityProjection(projectDir, document, strict);
}

async::Task<fs::path> ProjectBundleImport::importTrameloBundle(ImportAudioStrategy strategy, fs::path bundle, BundleImportOptions options)
{
    const auto context = options.cloudContext;
    const auto account = context != nullptr ? context->accountId() : ProjectManager::libraryAccountId();
    if (context != nullptr)
        context->check();

    // Passed from step to step; only one worker job touches it at a time.
    auto budget = std::make_shared<ImportDiskBudget>(maximumExpandedBytes);
    // The incoming document can be as large as the bundle: it is read, changed
    // in place and written through this one holder, and the commit frees it, so
    // it is never copied, encoded or freed on the message thread. One step at a
    // time touches it.
    const auto held = std::make_shared<Json>();
    // The library is that of the account the import began for, resolved
    // before the unpack: an account signed in meanwhile must not receive it.
    auto unpack = [bundle, budget, held, cacheRoot = options.managedCacheRoot, account] {
        if (! FileSystem::current().exists(bundle))
            throw ProjectFormatError(bundleTexts::fileMissing);
        const auto library = cacheRoot.has_value() ? *cacheRoot
                                                   : ProjectManager::ownedProjectsDirectory(account.value_or(std::string()));
        ImportFolders folders;
        folders.unpacked = PrivateWorkFolder::create(PrivateWorkFolder::unpackPrefix);
        try
        {
            extractValidatedArchive(bundle, folders.unpacked->path(), *budget);
            *held = readIncomingProjectJson(folders.unpacked->path());
            return std::make_pair(folders.unpacked, library);
        }
        catch (...)
        {
            removeImportFolders(folders);
            throw;
        }
    };
    auto unpacking = async::runOnWorker("bundle-unpack", std::move(unpack));
    const auto [unpacked, library] = co_await unpacking;

    ImportFolders folders { unpacked, {} };
    std::exception_ptr failure;
    fs::path projectDir;
    try
    {
        auto& document = *held;
        const auto requestedName = document.contains("name") && document["name"].is_string() ? document["name"].get<std::string>()
                                                                                             : std::string("Imported Project");
        auto reserving = ProjectManager::createNewProjectDir(requestedName, std::nullopt, std::nullopt, library);
        projectDir = co_await reserving;
        folders.project = projectDir;

        const bool localImport = context == nullptr && ! options.isCloudDownload;
        if (context != nullptr)
        {
            ProjectManager::assignFreshProjectId(document);
            ProjectManager::stripFamilyMetadata(document);
        }
        document["name"] = context != nullptr ? requestedName : projectDir.filename().string();
        document["lastOpenedAt"] = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
        ProjectManager::stripCloudSyncMetadata(document);
        if (account.has_value())
            document["libraryAccountId"] = *account;
        if (localImport)
        {
            if (options.cloudWorkspaceId.has_value() && ! options.cloudWorkspaceId->empty())
                document["cloudWorkspaceId"] = *options.cloudWorkspaceId;
            if (options.cloudOrganizationId.has_value() && ! options.cloudOrganizationId->empty())
                document["cloudOrganizationId"] = *options.cloudOrganizationId;
            ProjectManager::assignFreshProjectId(document);
            ProjectManager::stripFamilyMetadata(document);
            // A bundle passed on from a demo project is the sender's project,
            // not the demo: carried over, the marker would list it as that demo
            // and hide the demo's tile. The demo import stamps its own marker.
            document.erase("bundledDemoAssetPath");
        }

        auto materialize = [strategy, projectDir, held, unpacked = folders.unpacked->path(), hasContext = context != nullptr, budget] {
            if (hasContext)
                FileSystem::current().remove(ProjectManager::projectJsonFile(projectDir));
            materializeImportedAudio(strategy, projectDir, *held, unpacked, *budget);
            auto& services = ProjectLibraryServices::current();
            if (services.copyPortableProjectComments && FileSystem::current().isRegularFile(unpacked / "comments.json"))
                services.copyPortableProjectComments(projectDir, unpacked, ! hasContext, nullptr);
        };
        auto materializing = async::runOnWorker("bundle-audio", std::move(materialize));
        co_await materializing;

        if (context != nullptr)
            context->apply(document);
        auto copyCompatibility = [projectDir, held, unpacked = folders.unpacked->path(), strict = context != nullptr, budget] {
            copyIncomingCompatibilityIfPresent(projectDir, *held, strict, unpacked, *budget);
        };
        auto copying = async::runOnWorker("bundle-compatibility", std::move(copyCompatibility));
        co_await copying;
        if (context != nullptr)
        {
            context->prepareCommit(projectDir, document);
            context->check();
        }

        const auto target = ProjectManager::projectJsonFile(projectDir);
        if (context == nullptr)
        {
            auto commit = [target, held] { writeFileAtomically(target, encodeJsonText(std::exchange(*held, Json()))); };
            auto committing = async::runOnWorker("bundle-commit", std::move(commit));
            co_await committing;
        }
        else
        {
            const auto staged = fs::path(target.string() + ".incoming");
            auto stage = [staged, held] { FileSystem::current().writeFile(staged, encodeJsonText(std::exchange(*held, Json())), true); };
            auto staging = async::runOnWorker("bundle-commit", std::move(stage));
            co_await staging;
            context->check();
            auto publish = [staged, target] { FileSystem::current().rename(staged, target); };
            auto publishing = async::runOnWorker("bundle-commit", std::move(publish));
            co_await publishing;
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    if (failure != nullptr)
    {
        auto cleanUp = [folders, held] {
            removeImportFolders(folders);
            *held = Json();
        };
        auto cleaning = async::runOnWorker("bundle-cleanup", std::move(cleanUp));
        co_await cleaning;
        std::rethrow_exception(failure);
    }

    // Committed: from here on the project folder stays.
    std::exception_ptr hookFailure;
    if (context != nullptr)
    {
        try
        {
            context->didCommit(projectDir);
        }
        catch (...)
        {
            hookFailure = std::current_exception();
        }
    }
    auto cleanUp = [unpacked = folders.unpacked] { unpacked->remove(); };
    auto cleaning = async::runOnWorker("bundle-cleanup", std::move(cleanUp));
    co_await cleaning;
    if (hookFailure != nullptr)
        std::rethrow_exception(hookFailure);
    co_return projectDir;
}

} // namespace tramelo
