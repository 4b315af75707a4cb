#include "app/screens/audio_editor/checkpoint_audio_assets.h"

#include "app/core/debug_log.h"
#include "app/core/file_system.h"
#include "app/core/project_presence.h"
#include "app/core/sha.h"
#include "app/core/text_units.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/project_undo_history_store.h"
#include "app/core/atomic_file.h"

#include <map>

namespace tramelo
{

namespace fs = std::filesystem;

namespace
{

// Documents may come from Windows, so both separators split components.
std::string lastComponent(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool isBareName(const std::string& name)
{
    return ! name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos
        && name.find('\0') == std::string::npos;
}

// The folder's entries of that kind; none when nothing is there. A folder
// above it that refuses a look reads as "no folder" to isDirectory, so
// exists, which throws then, asks first. A folder that can be listed but not
// entered lists every entry as "other": exists throws for those as well,
// while a vanished entry or a pipe still names nothing.
std::vector<FileEntry> entriesOfFolder(const fs::path& folder, FileEntryKind kind)
{
    auto& fileSystem = FileSystem::current();
    if (! fileSystem.exists(folder) || ! fileSystem.isDirectory(folder))
        return {};
    std::vector<FileEntry> found;
    for (auto& entry : fileSystem.list(folder))
    {
        if (entry.kind == FileEntryKind::other)
            fileSystem.exists(entry.path);
        else if (entry.kind == kind)
            found.push_back(std::move(entry));
    }
    return found;
}

// The names a JSON file on disk gives; a missing file names nothing, a
// garbled one can restore nothing. A read error throws: the clean-up must
// not go on without knowing what the file keeps.
void collectNamesInFile(const fs::path& file, std::set<std::string>& names)
{
    std::string text;
    try
    {
        text = FileSystem::current().readRegularFile(file);
    }
    catch (const NotARegularFileError&)
    {
        // Also the answer for a file in a folder that refuses a look, which
        // may well name audio: exists throws for that one.
        FileSystem::current().exists(file);
        return;
    }
    const auto parsed = parseJsonText(text);
    if (parsed.ok())
        collectNamedAudioFiles(parsed.value(), names);
}

void collectNamesInFolder(const fs::path& folder, std::set<std::string>& names)
{
    for (const auto& entry : entriesOfFolder(folder, FileEntryKind::file))
        collectNamesInFile(entry.path, names);
}

// Whether the folder's file is already the copy an earlier save made of the
// source: the same bytes. Any doubt answers no, and the copy takes a free name.
bool holdsCopyOf(const fs::path& existing, const fs::path& source)
{
    auto& fileSystem = FileSystem::current();
    try
    {
        return fileSystem.isRegularFile(existing) && fileSystem.fileSize(existing) == fileSystem.fileSize(source)
            && sha256HexOfFile(existing) == sha256HexOfFile(source);
    }
    catch (...)
    {
        return false;
    }
}


// Names are read trimmed, so a file whose name has white space around it
// (earlier imports made such copies) is what the trimmed name meant, until a
// file of exactly that name is there.
bool isNamed(const std::set<std::string>& kept, const fs::path& audio, const std::string& name)
{
    if (kept.count(name) != 0)
        return true;
    const auto bare = trimmed(name);
    return bare != name && kept.count(bare) != 0 && ! FileSystem::current().exists(audio / bare);
}

// The clean-up's deletions: the folder's files that nothing named keeps.
void removeUnnamed(const CheckpointAudioRequest& request, const fs::path& audio, const std::set<std::string>& kept,
                   const std::function<void()>& requireWrite)
{
    auto& fileSystem = FileSystem::current();
    for (const auto& entry : fileSystem.list(audio))
    {
        if (entry.kind != FileEntryKind::file || isNamed(kept, audio, entry.path.filename().string()))
            continue;
        try
        {
            if (requireWrite)
                requireWrite();
            const auto remove = [&fileSystem, &entry] { fileSystem.remove(entry.path); };
            if (request.fileHolds != nullptr)
                request.fileHolds->removeUnlessHeld(entry.path.filename().string(), remove);
            else
                remove();
        }
        catch (...)
        {
            // A refused check or a failed delete skips only this file.
        }
    }
}

} // namespace

std::string decodeDisplayPathSegment(std::string_view segment)
{
    if (segment.find('%') == std::string_view::npos)
        return std::string(segment);
    return percentDecodedUtf8(segment).value_or(std::string(segment));
}

std::string checkpointAudioFileName(const fs::path& file)
{
    // Malformed bytes as the document stores them, so that it names the copy.
    auto base = withMalformedUtf8Replaced(trimmed(file.filename().string()));
    if (base.empty())
        base = withMalformedUtf8Replaced(trimmed(file.string()));
    // A decoded separator or ".." would name a file outside the audio folder.
    const auto decoded = trimmed(lastComponent(decodeDisplayPathSegment(base)));
    if (isBareName(decoded))
        return decoded;
    const auto undecoded = lastComponent(base);
    return isBareName(undecoded) ? undecoded : std::string("audio");
}

std::set<std::string> namesKeptOnDisk(const fs::path& projectDir)
{
    std::set<std::string> names;
    collectNamesInFile(ProjectManager::projectJsonFile(projectDir), names);
    collectNamesInFile(ProjectUndoHistoryStore::directoryFor(projectDir) / "history.json", names);
    collectNamesInFolder(projectDir / ".tramelo_versions" / "snapshots", names);
    // A load falls back to the recovery copies, which must find their audio.
    for (const auto& entry :
         entriesOfFolder(JsonAudioProjectPersistence::recoveryDirectoryFor(projectDir), FileEntryKind::directory))
        collectNamesInFolder(entry.path, names);
    return names;
}

void collectNamedAudioFiles(const Json& value, std::set<std::string>& names)
{
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            if (it.key() == "fileName" && it.value().is_string())
            {
                const auto name = lastComponent(trimmed(it.value().get<std::string>()));
                if (! name.empty())
                    names.insert(name);
            }
            else
                collectNamedAudioFiles(it.value(), names);
        }
    }
    else if (value.is_array())
        for (const auto& item : value)
            collectNamedAudioFiles(item, names);
}

CheckpointAudioResult gatherCheckpointAudioAssets(const CheckpointAudioRequest& request,
                                                  const std::function<void()>& requireWrite)
{
    auto& fileSystem = FileSystem::current();
    // Nothing is copied into, or cleaned out of, another project's folder.
    ProjectManager::requireFolderHoldsProject(request.projectDir, request.projectId);
    const auto audio = ProjectManager::audioDir(request.projectDir);
    if (! fileSystem.isDirectory(audio))
    {
        if (requireWrite)
            requireWrite();
        fileSystem.createDirectories(audio);
    }
    const auto audioKey = normalisedAbsolute(audio);

    std::map<fs::path, std::string> nameByFile;
    std::set<std::string> namesInUse;   // folded, as uniqueAudioFileName folds them
    std::set<std::string> namesToKeep;  // as written
    for (const auto& preserved : request.preservedFileNames)
    {
        const auto name = trimmed(preserved);
        if (name.empty())
            continue;
        namesToKeep.insert(name);
        namesToKeep.insert(lastComponent(name));
        namesInUse.insert(fileNameFolded(name));
    }

    // Read once, before any copy is named: the copies and the clean-up keep
    // clear of the same names. Unreadable, the copies still go ahead (nothing
    // is overwritten, and the document needs them) but the clean-up does not.
    std::optional<std::set<std::string>> onDisk;
    try
    {
        onDisk = namesKeptOnDisk(request.projectDir);
    }
    catch (const std::exception& error)
    {
        debugPrint(std::string("Project audio clean-up skipped: ") + error.what());
    }

    std::set<std::string> restorable;   // folded
    for (const auto& name : request.historyFileNames)
        restorable.insert(fileNameFolded(name));
    if (onDisk.has_value())
        for (const auto& name : *onDisk)
            restorable.insert(fileNameFolded(name));

    CheckpointAudioResult result;
    result.clipTargets.resize(request.clipFiles.size());
    std::vector<fs::path> keys(request.clipFiles.size());
    for (std::size_t i = 0; i < request.clipFiles.size(); ++i)
    {
        if (request.clipFiles[i].empty() || ! fileSystem.isRegularFile(request.clipFiles[i]))
            continue;
        keys[i] = normalisedAbsolute(request.clipFiles[i]);
        // Files already in the folder keep their names before any copy is
        // named: an outside file of the same name must never overwrite one.
        // A name the document cannot store is copied to one it can.
        const auto own = keys[i].filename().string();
        if (keys[i].parent_path() == audioKey && nameByFile.count(keys[i]) == 0 && withMalformedUtf8Replaced(own) == own)
        {
            nameByFile[keys[i]] = own;
            namesInUse.insert(fileNameFolded(own));
        }
    }

    for (std::size_t i = 0; i < request.clipFiles.size(); ++i)
    {
        if (keys[i].empty())
            continue;
        auto found = nameByFile.find(keys[i]);
        if (found == nameByFile.end())
        {
            // Nor does a copy overwrite a file no clip plays: an undo step, a
            // version or a recovery copy may name it, and would bring its
            // clips back with this file's sound. The file they name may be
            // gone (an undo step's set aside with its deleted row, a
            // version's removed since): its name stays clear all the same.
            const auto wanted = checkpointAudioFileName(keys[i]);
            auto name = ProjectManager::uniqueAudioFileName(wanted, namesInUse);
            while ((fileSystem.exists(audio / name) || restorable.contains(fileNameFolded(name)))
                   && ! holdsCopyOf(audio / name, keys[i]))
                name = ProjectManager::uniqueAudioFileName(wanted, namesInUse);
            found = nameByFile.emplace(keys[i], std::move(name)).first;
        }
        const auto& name = found->second;
        namesToKeep.insert(name);
        const auto target = audio / name;
        result.clipTargets[i] = target;
        if (keys[i] == normalisedAbsolute(target))
            continue;
        if (requireWrite)
            requireWrite();
        copyFileAtomically(request.clipFiles[i], target, ".copy");
    }

    // The clean-up: a file stays when anything may still name it.
    if (! onDisk.has_value())
        return result;
    auto& kept = *onDisk;
    kept.insert(namesToKeep.begin(), namesToKeep.end());
    kept.insert(request.historyFileNames.begin(), request.historyFileNames.end());
    kept.insert(request.clipboardFileNames.begin(), request.clipboardFileNames.end());
    // Another running copy's clips, history and clipboard may name any of
    // them: with the project open elsewhere the files wait for a later save.
    const bool cleaned = ProjectPresence::whileAlone(request.projectDir, [&] { removeUnnamed(request, audio, kept, requireWrite); });
    if (! cleaned)
        debugPrint("Project audio clean-up left for a later save: another running copy has the project open");
    return result;
}

} // namespace tramelo
