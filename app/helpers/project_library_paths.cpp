#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/sha.h"
#include "app/core/text_units.h"
#include "app/core/uuid.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/core/atomic_file.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_library_texts.h"
#include "embedding/folder_entry_name.h"

#include <algorithm>
#include <array>
#include <optional>

#include <juce_core/juce_core.h>

namespace fs = std::filesystem;

namespace tramelo
{

namespace texts = project_library_texts;

namespace
{
constexpr const char* migrationMarkerName = ".previous-library-path";

fs::path freshSibling(const fs::path& parent, const std::string& prefix)
{
    auto& fileSystem = FileSystem::current();
    for (;;)
    {
        auto candidate = parent / (prefix + uuidV4());
        if (! fileSystem.exists(candidate))
            return candidate;
    }
}

void migrateByCopy(const fs::path& documentsLibrary, const fs::path& privateLibrary)
{
    auto& fileSystem = FileSystem::current();
    const auto temp = freshSibling(privateLibrary.parent_path(), ".library-migration-");
    try
    {
        fileSystem.createDirectories(temp);
        for (const auto& entry : fileSystem.listRecursive(documentsLibrary))
        {
            const auto target = temp / entry.path.lexically_relative(documentsLibrary);
            switch (entry.kind)
            {
                case FileEntryKind::directory:
                    fileSystem.createDirectories(target);
                    break;
                case FileEntryKind::file:
                    fileSystem.createDirectories(target.parent_path());
                    copyVerified(entry.path, target);
                    break;
                case FileEntryKind::link:
                    fileSystem.createDirectories(target.parent_path());
                    fileSystem.createSymlink(fileSystem.readSymlink(entry.path), target);
                    break;
                case FileEntryKind::other:
                    break;
            }
        }
        fileSystem.rename(temp, privateLibrary);
    }
    catch (...)
    {
        removeRecursivelyQuietly(temp);
        throw;
    }
    removeRecursivelyQuietly(temp);
    // The copy is whole and in place: a documents library that cannot be
    // removed is only left behind, and must not fail the opening.
    removeRecursivelyQuietly(documentsLibrary);
}

void migrate(const fs::path& documentsLibrary, const fs::path& privateLibrary)
{
    auto& fileSystem = FileSystem::current();
    fileSystem.createDirectories(privateLibrary.parent_path());
    fileSystem.writeFile(documentsLibrary / migrationMarkerName, normalisedAbsolute(documentsLibrary).string(), true);
    try
    {
        fileSystem.rename(documentsLibrary, privateLibrary);
    }
    catch (const FileSystemError& error)
    {
        if (! error.isCrossDevice())
            throw;
        migrateByCopy(documentsLibrary, privateLibrary);
    }
}

bool isExportedFileName(const fs::path& file)
{
    static const std::array<std::string, 6> extensions { ".tramelo", ".wav", ".mp3", ".flac", ".m4a", ".mid" };
    const auto extension = lowerAscii(file.extension().string());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

void moveExportBack(const fs::path& file, const fs::path& target)
{
    auto& fileSystem = FileSystem::current();
    fileSystem.createDirectories(target.parent_path());
    try
    {
        fileSystem.rename(file, target);
    }
    catch (const FileSystemError& error)
    {
        if (! error.isCrossDevice())
            throw;
        const auto temp = freshSibling(target.parent_path(), ".export-migration-");
        try
        {
            fileSystem.createDirectories(temp);
            const auto copy = temp / file.filename();
            copyVerified(file, copy);
            fileSystem.rename(copy, target);
            fileSystem.remove(file);
        }
        catch (...)
        {
            removeRecursivelyQuietly(temp);
            throw;
        }
        removeRecursivelyQuietly(temp);
    }
}

// Exported bundles and audio that land at the private library's top level return to the documents library.
void moveExportsBack(const fs::path& documentsLibrary, const fs::path& privateLibrary)
{
    auto& fileSystem = FileSystem::current();
    for (const auto& entry : fileSystem.list(privateLibrary))
    {
        if (entry.kind != FileEntryKind::file || ! isExportedFileName(entry.path))
            continue;
        const auto target = documentsLibrary / entry.path.filename();
        if (fileSystem.exists(target))
            continue;
        try
        {
            moveExportBack(entry.path, target);
        }
        catch (const FileSystemError& error)
        {
            // The file stays in the private library and the next opening tries
            // again; a documents folder that cannot take it must not shut the library.
            debugPrint(std::string("Exported file not moved back: ") + error.what());
        }
    }
}

} // namespace

fs::path copyVerified(const fs::path& source, const fs::path& target)
{
    // A move across disks keeps the file's time as a rename does.
    copyFileKeepingTime(source, target);
    if (sha256HexOfFile(source) != sha256HexOfFile(target))
        throw FileSystemError("Library migration verification failed", source, 0);
    return target;
}

fs::path openPrivateProjectLibrary(const fs::path& documentsLibrary, const fs::path& privateLibrary)
{
    auto& fileSystem = FileSystem::current();
    if (! fileSystem.exists(privateLibrary))
    {
        if (! fileSystem.exists(documentsLibrary))
        {
            fileSystem.createDirectories(privateLibrary.parent_path());
            fileSystem.createDirectories(privateLibrary);
        }
        else
        {
            try
            {
                migrate(documentsLibrary, privateLibrary);
            }
            catch (const FileSystemError& error)
            {
                // Another copy of the program that moved it meanwhile has put
                // the library in its place; else nothing has left the
                // documents library: its projects stay reachable there for
                // this run, and the next start tries again.
                if (! fileSystem.exists(privateLibrary))
                {
                    debugPrint(std::string("Project library not moved: ") + error.what());
                    return documentsLibrary;
                }
            }
        }
    }
    if (fileSystem.exists(privateLibrary / migrationMarkerName))
        moveExportsBack(documentsLibrary, privateLibrary);
    return privateLibrary;
}

namespace
{
// Where the library was before its move, read from the marker in the root;
// nothing when there is no marker, or it names no old library (emptied, or a
// relative path: nothing lies within it, and making it absolute would throw
// or guess). Throws when the marker is there but cannot be read.
std::optional<fs::path> previousLibraryPath(const fs::path& normalRoot)
{
    auto& fileSystem = FileSystem::current();
    const auto marker = normalRoot / migrationMarkerName;
    if (! fileSystem.exists(marker))
        return std::nullopt;
    fs::path previous = fileSystem.readRegularFile(marker);
    if (! previous.is_absolute())
        return std::nullopt;
    return previous;
}

fs::path relocatedPath(const fs::path& storedPath, const fs::path& normalRoot, const std::optional<fs::path>& previous)
{
    // Only paths already in normal form are mapped; a ".." could step out of the old library.
    if (previous.has_value() && storedPath.is_absolute() && storedPath == storedPath.lexically_normal()
        && isWithin(*previous, storedPath))
        return normalRoot / storedPath.lexically_relative(previous->lexically_normal());
    return storedPath;
}
} // namespace

fs::path relocateIosLibraryPath(const fs::path& storedPath, const fs::path& root)
{
    const auto normalRoot = normalisedAbsolute(root);
    return relocatedPath(storedPath, normalRoot, previousLibraryPath(normalRoot));
}

Json decodeProjectLibraryMetadata(std::string_view text, const fs::path& root)
{
    const auto normalRoot = normalisedAbsolute(root);
    // The marker is read once, at the first path that may need it.
    std::optional<std::optional<fs::path>> previous;
    const auto relocated = [&](const std::string& stored) {
        if (! previous.has_value())
            previous = previousLibraryPath(normalRoot);
        return relocatedPath(stored, normalRoot, *previous).string();
    };
    const std::function<Json(const Json&)> transform = [&](const Json& value) -> Json {
        if (value.is_array())
        {
            auto list = Json::array();
            for (const auto& element : value)
                list.push_back(transform(element));
            return list;
        }
        if (value.is_object())
        {
            auto map = Json::object();
            for (auto it = value.begin(); it != value.end(); ++it)
            {
                const auto& key = it.key();
                if ((key == "directory" || key == "bundle" || key == "target") && it->is_string())
                    map[key] = relocated(it->get<std::string>());
                else
                    map[key] = transform(*it);
            }
            return map;
        }
        return value;
    };
    return transform(decodeJsonText(text));
}

fs::path ProjectManager::accountDirectory(const fs::path& root, const std::string& userId)
{
    return root / "accounts" / sha256Hex(userId);
}

fs::path ProjectManager::ownedProjectsDirectory(const std::optional<std::string>& accountId)
{
    const auto account = accountId.has_value() ? accountId : libraryAccountId();
    const auto root = rootDir();
    if (! hasLibraryAccountResolver())
        return root;
    if (! account.has_value() || account->empty())
        throw ProjectStateError(texts::signInRequired);
    const auto folder = accountDirectory(root, *account);
    FileSystem::current().createDirectories(folder);
    return folder;
}

std::string ProjectManager::sanitizeFolderName(const std::string& name)
{
    const auto text = trimmedView(name);
    std::string result;
    bool inSpaceRun = false;
    for (std::size_t at = 0; at < text.size();)
    {
        // Whole code points: a run of U+3000 or U+00A0 is white space as much as one of tabs.
        const auto point = decodeUtf8At(text, at);
        const auto bytes = text.substr(at, point.byteLength);
        at += point.byteLength;
        if (isWhiteSpace(point.codePoint))
        {
            if (! inSpaceRun)
                result.push_back(' ');
            inSpaceRun = true;
            continue;
        }
        inSpaceRun = false;
        const auto c = static_cast<unsigned char>(bytes.front());
        const bool forbidden = bytes.size() == 1 && std::string_view("\\/:*?\"<>|").find(bytes.front()) != std::string_view::npos;
        // Control characters have no place in a folder name either.
        if (forbidden || (bytes.size() == 1 && (c < 0x20 || c == 0x7f)))
            result.push_back('_');
        // Bytes that are no UTF-8 (a file named on an older system) take the
        // U+FFFD that every document stores for them: a folder named with the
        // raw bytes would never be found again by a stored path or its name.
        else if (! point.valid)
            result.append("\xEF\xBF\xBD");
        else
            result.append(bytes);
    }
    if (result.empty())
        result = "Untitled Project";
    result = trimmed(utf16Prefix(result, 60));
    if (result.empty())
        result = "Untitled Project";
    // Leading dots would make "." / ".." or a hidden folder the library keeps for itself.
    for (auto& c : result)
    {
        if (c != '.')
            break;
        c = '_';
    }
    if (lowerAscii(result) == "accounts")
        result += "_";
    return result;
}

fs::path ProjectManager::nextAvailableProjectDirName(const std::string& name, const fs::path& parent)
{
    auto& fileSystem = FileSystem::current();
    const auto base = sanitizeFolderName(name);
    auto candidate = parent / base;
    for (int counter = 1; fileSystem.exists(candidate); ++counter)
        candidate = parent / (base + " #" + std::to_string(counter));
    return candidate;
}

async::Task<fs::path> ProjectManager::reserveProjectDirectory(std::string name, std::optional<fs::path> root)
{
    // Resolved here: the account resolver belongs to the message thread. Nobody
    // signed in reads as the empty account, which ownedProjectsDirectory refuses alike.
    const auto account = root.has_value() ? std::string() : libraryAccountId().value_or(std::string());
    auto prepare = [root, account] {
        auto& fileSystem = FileSystem::current();
        const auto parent = root.has_value() ? *root : ownedProjectsDirectory(account);
        fileSystem.createDirectories(parent);
        return fileSystem.canonical(parent);
    };
    auto preparing = async::runOnWorker("project-folder-prepare", std::move(prepare));
    const auto parent = co_await preparing;
    auto reserve = [name, parent] {
        for (;;)
        {
            const auto candidate = nextAvailableProjectDirName(name, parent);
            if (FileSystem::current().createDirectory(candidate))
                return candidate;
        }
    };
    auto reserving = ProjectFileOperations::exclusiveOnWorker(parent, "project-folder-reserve", std::move(reserve));
    co_return co_await reserving;
}

async::Task<fs::path> ProjectManager::createNewProjectDir(std::string name,
                                                          std::optional<std::string> cloudOrganizationId,
                                                          std::optional<std::string> cloudWorkspaceId,
                                                          std::optional<fs::path> managedCacheRoot)
{
    const auto resolverInstalled = hasLibraryAccountResolver();
    const auto accountId = libraryAccountId();
    auto reserving = reserveProjectDirectory(name, managedCacheRoot);
    const auto folder = co_await reserving;

    const auto now = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
    Json document = Json::object();
    document["version"] = 1;
    document["name"] = folder.filename().string();
    document["createdAt"] = now;
    document["lastOpenedAt"] = now;
    document["tempoBpm"] = 120;
    document["tracks"] = Json::array();
    document["rowEffects"] = Json::array();
    document["master"] = { { "gain", 1.0 }, { "pan", 0.5 }, { "effects", { { "effects", Json::array() } } } };
    document["masterEffects"] = { { "effects", Json::array() } };
    document["projectId"] = nextProjectId();
    if (resolverInstalled && accountId.has_value())
        document["libraryAccountId"] = *accountId;
    if (cloudWorkspaceId.has_value() && ! cloudWorkspaceId->empty())
        document["cloudWorkspaceId"] = *cloudWorkspaceId;
    if (cloudOrganizationId.has_value() && ! cloudOrganizationId->empty())
        document["cloudOrganizationId"] = *cloudOrganizationId;
    // The folder was made for this project alone: one whose first document
    // cannot be written goes again, rather than stay in the library as an
    // empty project or a folder that holds the name.
    auto write = [folder, document = std::move(document)] {
        try
        {
            writeFirstProjectDocument(folder, document);
        }
        catch (...)
        {
            removeRecursivelyQuietly(folder);
            throw;
        }
    };
    auto writing = async::runOnWorker("project-create", std::move(write));
    co_await writing;
    co_return folder;
}

void ProjectManager::writeFirstProjectDocument(const fs::path& folder, const Json& document)
{
    FileSystem::current().createDirectories(audioDir(folder));
    // Through a temp like every save: one killed here leaves no half
    // document, only a temp the library settles.
    writeFileAtomically(projectJsonFile(folder), encodeJsonText(document));
}

fs::path ProjectManager::audioDir(const fs::path& projectDir) { return projectDir / "audio"; }

std::string ProjectManager::numberedAudioFileName(std::string_view stem, std::int64_t counter, std::string_view extension)
{
    const auto number = counter == 0 ? std::string() : " #" + std::to_string(counter);
    auto name = folderEntryName(stem, number + std::string(extension));
    // An "extension" that leaves the stem no room is none: the whole name is cut.
    if (name.size() > folderEntryNameBytes || (! stem.empty() && name.size() == number.size() + extension.size()))
        return folderEntryName(std::string(stem) + std::string(extension), number);
    return name;
}

std::string ProjectManager::uniqueAudioFileName(const std::string& fileName, std::set<std::string>& usedLowerCaseNames)
{
    const auto dot = fileName.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    const std::string_view whole(fileName);
    const auto stem = hasExtension ? whole.substr(0, dot) : whole;
    const auto extension = hasExtension ? whole.substr(dot) : std::string_view();
    // " #" and a counter can push a name near the 255 bytes of a folder
    // entry past them, where no file can take it; the stem gives way.
    // Folded in every script, not ASCII alone: on a stick formatted vfat or
    // exFAT "Über.wav" and "über.wav" are one file, and one copy would
    // overwrite the other.
    auto candidate = numberedAudioFileName(stem, 0, extension);
    for (std::int64_t counter = 1; usedLowerCaseNames.count(fileNameFolded(candidate)) > 0; ++counter)
        candidate = numberedAudioFileName(stem, counter, extension);
    usedLowerCaseNames.insert(fileNameFolded(candidate));
    return candidate;
}

} // namespace tramelo
