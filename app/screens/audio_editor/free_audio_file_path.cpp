#include "app/screens/audio_editor/free_audio_file_path.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "app/screens/audio_editor/project_model.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
// Case in every script, as the checkpoint's copies fold it: a vfat or exFAT
// folder holds "Über.wav" and "über.wav" as one file.
bool sameNameIgnoringCase(const std::string& a, const std::string& b)
{
    return fileNameFolded(a) == fileNameFolded(b);
}

bool preservedClipNames(const std::map<std::string, PreservedProjectTrack>& preserved, const std::string& fileName)
{
    for (const auto& [id, track] : preserved)
    {
        const auto found = track.entry.find("fileName");
        if (found != track.entry.end() && found->is_string()
            && sameNameIgnoringCase(fs::path(found->get<std::string>()).filename().string(), fileName))
            return true;
    }
    return false;
}

bool namedIgnoringCase(const std::set<std::string>& names, const std::string& fileName)
{
    return std::any_of(names.begin(), names.end(), [&fileName](const std::string& name) { return sameNameIgnoringCase(name, fileName); });
}

bool somethingAt(const fs::path& file)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(file, error));
}
} // namespace

ProjectAudioNamesInUse::ProjectAudioNamesInUse(const ProjectModel& project, std::set<std::string> restorableNames)
    : preserved(project.preservedTracks), restorable(std::move(restorableNames))
{
    for (const auto& clip : project.clips)
        clipFiles.insert(clip->file);
}

AudioFolderNamesInUse ProjectAudioNamesInUse::claimingFor(ProjectAudioFileHolds::Hold& held, const fs::path& projectDir) const
{
    // The same names the save's clean-up keeps: a restored version copies
    // the folder as it is, so its missing file must not be named anew.
    return claimingFor(held, namesKeptOnDisk(projectDir));
}

AudioFolderNamesInUse ProjectAudioNamesInUse::claimingFor(ProjectAudioFileHolds::Hold& held, std::set<std::string> namedOnDisk) const
{
    namedOnDisk.insert(restorable.begin(), restorable.end());
    return { [this](const fs::path& file) { return clipFiles.contains(file); }, preserved,
             [&held](const fs::path& file) { return held.addUnlessHeld(file); }, std::move(namedOnDisk) };
}

std::set<std::string> AudioFileNamingBatch::namesToKeepClearOf(const fs::path& projectDir)
{
    const std::lock_guard guard(mutex);
    if (readFor != projectDir)
    {
        named = namesKeptOnDisk(projectDir);
        readFor = projectDir;
    }
    return named;
}

fs::path firstFreeAudioFilePath(const fs::path& audioFolder,
                                const std::function<std::optional<std::string>(std::int64_t)>& nameAt,
                                const AudioFolderNamesInUse& inUse)
{
    for (std::int64_t counter = 0;; ++counter)
    {
        const auto name = nameAt(counter);
        if (! name.has_value())
            continue;
        const auto candidate = audioFolder / *name;
        // A claimed name whose file is there stays claimed until the
        // operation ends: giving it back would change nothing of that file.
        if (! inUse.clipUsesPath(candidate) && ! preservedClipNames(inUse.preserved, *name)
            && ! namedIgnoringCase(inUse.restorable, *name) && inUse.claim(candidate) && ! somethingAt(candidate))
            return candidate;
    }
}

fs::path freeStampedRenderPath(const fs::path& audioFolder, const std::string& prefix, std::int64_t stamp,
                               const AudioFolderNamesInUse& inUse)
{
    const auto stem = prefix + std::to_string(stamp);
    return firstFreeAudioFilePath(
        audioFolder,
        [&stem](std::int64_t counter) -> std::optional<std::string> {
            return counter == 0 ? stem + ".wav" : stem + "_" + std::to_string(counter) + ".wav";
        },
        inUse);
}

} // namespace tramelo
