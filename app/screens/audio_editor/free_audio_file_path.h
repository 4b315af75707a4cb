#pragma once

// Naming a new file of the project's audio folder so that it writes over
// nothing a clip, an undo step, a version or a recovery copy may still play:
// the copy an import makes, the render of a glue or of a mix capture.
// Worker-side: the folder is looked at.

#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/project_audio_file_holds.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tramelo
{

struct ProjectModel;

// What a new file's name must keep clear of, taken where the clips live.
// claim takes a name for the operation unless another operation under way
// holds it (its file may not be there yet); it is asked before the folder
// is, so a name whose hold ends once its file is there is never taken twice.
// Every part is asked for: a builder that left one out would name over it.
struct AudioFolderNamesInUse
{
    AudioFolderNamesInUse(std::function<bool(const std::filesystem::path&)> clipUsesPath,
                          const std::map<std::string, PreservedProjectTrack>& preserved,
                          std::function<bool(const std::filesystem::path&)> claim, std::set<std::string> restorable)
        : clipUsesPath(std::move(clipUsesPath)), preserved(preserved), claim(std::move(claim)), restorable(std::move(restorable))
    {
    }

    std::function<bool(const std::filesystem::path&)> clipUsesPath;
    const std::map<std::string, PreservedProjectTrack>& preserved;
    std::function<bool(const std::filesystem::path&)> claim;
    // Base names that undo or redo steps, versions or recovery copies may
    // bring back. Such a file may be gone (a clip set aside for its missing
    // audio left with its deleted row): a new file under its name would come
    // back as that clip.
    std::set<std::string> restorable;
};

// The open project's clip files, preserved clips and the names its undo
// history may bring back, copied where the clips live so that a worker can
// name a new file against them.
class ProjectAudioNamesInUse
{
public:
    ProjectAudioNamesInUse(const ProjectModel& project, std::set<std::string> restorableNames);

    // What a new name keeps clear of, claimed for held, with the names the
    // project's versions, recovery copies and files on disk give. Reads
    // them: worker-side. The result refers to this and to held: both
    // outlive it.
    AudioFolderNamesInUse claimingFor(ProjectAudioFileHolds::Hold& held, const std::filesystem::path& projectDir) const;
    // The same with what the project's folder names already read (a batch's).
    AudioFolderNamesInUse claimingFor(ProjectAudioFileHolds::Hold& held, std::set<std::string> namedOnDisk) const;

private:
    std::set<std::filesystem::path> clipFiles;
    std::map<std::string, PreservedProjectTrack> preserved;
    std::set<std::string> restorable;
};

// New files named one after another for one operation (a drop's imports):
// the names the project's versions and recovery copies give are read for the
// first of them only. Worker-side; one file is named at a time.
class AudioFileNamingBatch
{
public:
    // The names the folder's versions, recovery copies, document and history
    // give (read on the first call, and again for another folder). Throws as
    // that reading does; the next file reads anew then.
    std::set<std::string> namesToKeepClearOf(const std::filesystem::path& projectDir);

private:
    std::mutex mutex;
    std::optional<std::filesystem::path> readFor;
    std::set<std::string> named;
};

// The first of nameAt(0), nameAt(1), ... (none: passed over) in audioFolder
// that no clip uses, that no preserved clip's "fileName" and no restorable
// name names (without regard to case, since it may come back when its file
// does), that is claimed, and at which nothing is.
std::filesystem::path firstFreeAudioFilePath(const std::filesystem::path& audioFolder,
                                             const std::function<std::optional<std::string>(std::int64_t)>& nameAt,
                                             const AudioFolderNamesInUse& inUse);

// "<prefix><stamp>.wav", else "<prefix><stamp>_1.wav", "_2", ...: a render
// named after the clock, which two renders can read alike and which can be
// set back onto the stamp of a file that is there.
std::filesystem::path freeStampedRenderPath(const std::filesystem::path& audioFolder, const std::string& prefix,
                                            std::int64_t stamp, const AudioFolderNamesInUse& inUse);

} // namespace tramelo
