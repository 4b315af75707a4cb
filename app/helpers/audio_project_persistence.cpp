#include "app/helpers/audio_project_persistence.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/write_cleanup.h"
#include "app/helpers/cloud_publication_provenance.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_manager.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace tramelo
{

const char* saveModeName(AudioProjectSaveMode mode) noexcept
{
    return mode == AudioProjectSaveMode::checkpoint ? "checkpoint" : "autosave";
}

namespace
{
fs::path modeDirectory(const fs::path& projectDir, AudioProjectSaveMode mode)
{
    return JsonAudioProjectPersistence::recoveryDirectoryFor(projectDir) / saveModeName(mode);
}

// A finished copy: only those count, are trimmed and are loaded.
bool isRecoveryCopyName(const fs::path& file)
{
    const auto name = lowerAscii(file.filename().string());
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// The time a copy's name gives ("<ms>_<mode>.json"), or none for a name
// that gives none (a copy left by hand, a number too long to be a time).
std::optional<std::int64_t> recoveryCopyStamp(const fs::path& file)
{
    const auto name = file.filename().string();
    const auto digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || digits > 18 || name[digits] != '_')
        return std::nullopt;
    return std::stoll(name.substr(0, digits));
}

// A finished copy as the trim orders it: newest first by the time in its
// name, numerically, so that names of another width sort where their time
// puts them; names without a time count as older than any copy with one.
struct RecoveryCopyByAge
{
    std::optional<std::int64_t> stamp;
    std::string lowered;
    fs::path file;

    bool newerThan(const RecoveryCopyByAge& other) const
    {
        if (stamp != other.stamp)
            return stamp.has_value() && (! other.stamp.has_value() || *stamp > *other.stamp);
        return lowered > other.lowered;
    }
};

Json decodeProjectState(const std::string& text)
{
    auto value = decodeJsonText(text);
    if (! value.is_object())
        throw ProjectFormatError("Project state must decode to a JSON object.");
    return value;
}
} // namespace

JsonAudioProjectPersistence::JsonAudioProjectPersistence(std::function<void()> gate) : writeGate(std::move(gate)) {}

fs::path JsonAudioProjectPersistence::recoveryDirectoryFor(const fs::path& projectDir) { return projectDir / ".tramelo_recovery"; }

void JsonAudioProjectPersistence::requireWrite() const
{
    if (writeGate)
        writeGate();
}

async::Task<> JsonAudioProjectPersistence::saveProjectState(AudioProjectSaveMode mode, fs::path projectDir, Json document)
{
    // The worker holds its own copy: the persistence may go before the save ends.
    auto save = [writer = *this, mode, projectDir, document = std::move(document)] { writer.writeProjectState(mode, projectDir, document); };
    const auto* label = mode == AudioProjectSaveMode::checkpoint ? "project-checkpoint-json-encode" : "project-autosave-json-encode";
    return ProjectFileOperations::exclusiveOnWorker(projectDir, label, std::move(save));
}

void JsonAudioProjectPersistence::writeProjectState(AudioProjectSaveMode mode, const fs::path& projectDir, Json document) const
{
    requireWrite();
    const auto file = ProjectManager::projectJsonFile(projectDir);
    ProjectManager::carryOverRecordedBinding(document, projectDir, true);
    const auto text = encodeJsonText(document);
    requireWrite();
    writeFileAtomically(file, text, [this] { requireWrite(); });
    try
    {
        writeRecoverySnapshot(mode, projectDir, text);
    }
    catch (const FileSystemError& error)
    {
        throw RecoveryCopyNotWritten(error);
    }
    removeAbandonedRecoveryTemps(projectDir);
}

void JsonAudioProjectPersistence::writeRecoverySnapshot(AudioProjectSaveMode mode, const fs::path& projectDir, const std::string& text) const
{
    auto& fileSystem = FileSystem::current();
    RefusalTrackingCheck gate([this] { requireWrite(); });
    gate();
    const auto folder = modeDirectory(projectDir, mode);
    CreatedFolders createdFolders;
    try
    {
        createdFolders.create(folder);
        // Never named before a copy already there: after the clock was set
        // back, a copy named by the time alone would be the first trimmed.
        auto stamp = static_cast<std::int64_t>(juce::Time::currentTimeMillis());
        for (const auto& entry : fileSystem.list(folder))
            if (const auto earlier = recoveryCopyStamp(entry.path);
                entry.kind == FileEntryKind::file && earlier.has_value() && isRecoveryCopyName(entry.path))
                stamp = std::max(stamp, *earlier + 1);
        const auto nameFor = [&](std::int64_t ms) { return folder / (std::to_string(ms) + "_" + saveModeName(mode) + ".json"); };
        // Two saves within one millisecond must not overwrite each other's copy.
        while (fileSystem.exists(nameFor(stamp)))
            ++stamp;
        gate();
        // Through a temp sibling, so that a copy under its final name is always whole;
        // the temp does not end in ".json" and is never loaded. A failed write removes it.
        // The older copies are trimmed once the temp is whole and before it takes its
        // name, so a save killed at any point leaves no more copies than the limit.
        const auto keep = mode == AudioProjectSaveMode::checkpoint ? maxCheckpointCopies : maxAutosaveCopies;
        writeFileAtomically(nameFor(stamp), text, gate.asFunction(), atomicWriteTempSuffix, std::nullopt,
                            [&] { trimRecoverySnapshots(mode, projectDir, static_cast<std::size_t>(keep - 1)); });
    }
    catch (...)
    {
        // A full disk must not keep even the empty folders of a copy that was never made.
        if (! gate.refused())
            createdFolders.removeQuietly();
        throw;
    }
}

void JsonAudioProjectPersistence::trimRecoverySnapshots(AudioProjectSaveMode mode, const fs::path& projectDir, std::size_t keep) const
{
    auto& fileSystem = FileSystem::current();
    std::vector<RecoveryCopyByAge> copies;
    for (const auto& entry : fileSystem.list(modeDirectory(projectDir, mode)))
        if (entry.kind == FileEntryKind::file && isRecoveryCopyName(entry.path))
            copies.push_back({ recoveryCopyStamp(entry.path), lowerAscii(entry.path.string()), entry.path });
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.newerThan(b); });
    for (std::size_t i = keep; i < copies.size(); ++i)
    {
        requireWrite();
        try
        {
            fileSystem.remove(copies[i].file);
        }
        catch (const FileSystemError&)
        {
            // The next file is tried; a leftover copy is trimmed next time.
        }
    }
}

void JsonAudioProjectPersistence::rewriteRecoveryCopies(const fs::path& projectDir, const std::function<void(Json&)>& change)
{
    const auto copies = listRecoverySnapshots(projectDir);
    for (auto copy = copies.rbegin(); copy != copies.rend(); ++copy)
    {
        Json document;
        try
        {
            document = decodeProjectState(FileSystem::current().readRegularFile(copy->file));
        }
        catch (const ProjectFormatError&)
        {
            continue;
        }
        change(document);
        writeFileAtomically(copy->file, encodeJsonText(document));
        // The two kinds are ordered by file time: a rewrite must not make a
        // copy newer than the ones after it, even within the clock's grain.
        FileSystem::current().setLastModifiedMs(copy->file, copy->modifiedMs);
    }
}

void JsonAudioProjectPersistence::removeAbandonedRecoveryTemps(const fs::path& projectDir)
{
    // Both kinds: a checkpoint killed before its rename leaves its temp to the
    // next save of either kind.
    for (const auto mode : { AudioProjectSaveMode::autosave, AudioProjectSaveMode::checkpoint })
    {
        const auto folder = modeDirectory(projectDir, mode);
        if (FileSystem::current().isDirectory(folder))
            removeAbandonedTemps(folder, [](const fs::path& file) { return file.extension() == atomicWriteTempSuffix; });
    }
}

std::vector<AudioProjectRecoverySnapshot> JsonAudioProjectPersistence::listRecoverySnapshots(const fs::path& projectDir)
{
    auto& fileSystem = FileSystem::current();
    // Within one mode the names give the order the copies were written in,
    // which their file times lose once the clock was set back; the two modes
    // are interleaved by file time.
    std::vector<std::vector<AudioProjectRecoverySnapshot>> byMode;
    for (const auto mode : { AudioProjectSaveMode::autosave, AudioProjectSaveMode::checkpoint })
    {
        const auto folder = modeDirectory(projectDir, mode);
        std::vector<std::pair<RecoveryCopyByAge, AudioProjectRecoverySnapshot>> copies;
        try
        {
            if (! fileSystem.isDirectory(folder))
                continue;
            for (const auto& entry : fileSystem.list(folder))
            {
                if (entry.kind != FileEntryKind::file || ! isRecoveryCopyName(entry.path))
                    continue;
                copies.push_back({ { recoveryCopyStamp(entry.path), lowerAscii(entry.path.string()), entry.path },
                                   { mode, entry.path, fileSystem.lastModifiedMs(entry.path) } });
            }
        }
        catch (const FileSystemError&)
        {
            // An unreadable recovery folder only means fewer fallbacks.
        }
        std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first.newerThan(b.first); });
        auto& sorted = byMode.emplace_back();
        for (auto& copy : copies)
            sorted.push_back(std::move(copy.second));
    }
    std::vector<AudioProjectRecoverySnapshot> snapshots;
    std::vector<std::size_t> next(byMode.size(), 0);
    for (;;)
    {
        std::optional<std::size_t> newest;
        for (std::size_t m = 0; m < byMode.size(); ++m)
            if (next[m] < byMode[m].size()
                && (! newest.has_value() || byMode[m][next[m]].modifiedMs > byMode[*newest][next[*newest]].modifiedMs))
                newest = m;
        if (! newest.has_value())
            return snapshots;
        snapshots.push_back(byMode[*newest][next[*newest]++]);
    }
}

async::Task<AudioProjectLoadResult> JsonAudioProjectPersistence::loadProjectState(fs::path projectDir)
{
    auto load = [projectDir] { return readProjectState(projectDir); };
    return async::runOnWorker("project-json-decode", std::move(load));
}

AudioProjectLoadResult JsonAudioProjectPersistence::readProjectState(const fs::path& projectDir)
{
    std::exception_ptr primaryError;
    try
    {
        auto document = ProjectManager::readProjectJsonNow(projectDir);
        return { std::move(document), std::nullopt };
    }
    catch (const ProjectTypeError&)
    {
        primaryError = std::make_exception_ptr(ProjectFormatError("Project state must decode to a JSON object."));
    }
    catch (...)
    {
        primaryError = std::current_exception();
    }
    // Recovery copies are only consulted when the primary document fails, so a
    // broken recovery folder never stands in the way of a healthy project.
    for (const auto& snapshot : listRecoverySnapshots(projectDir))
    {
        try
        {
            auto document = decodeProjectState(FileSystem::current().readRegularFile(snapshot.file));
            const char* message = snapshot.mode == AudioProjectSaveMode::checkpoint ? project_library_texts::recoveredFromCheckpoint
                                                                                     : project_library_texts::recoveredFromAutosave;
            return { std::move(document), std::string(message) };
        }
        catch (...)
        {
        }
    }
    std::rethrow_exception(primaryError);
}

} // namespace tramelo
