#pragma once

// The explicit save's gathering of a project's audio: every clip's file is
// copied into the project's "audio" folder, and the folder's files that
// nothing names any more are removed, unless another running copy has the
// project open (ProjectPresence): its memory may name any of them. "Nothing" is wide on purpose: the live
// clips, the clips the load kept aside, the undo and redo history (in memory,
// in "history.json" and in the document's "undoHistory"), the copied clips
// on the clip clipboard, the document now on disk (so a save cut short still
// opens), every retained version snapshot, which a restore copies its audio
// for, and the files that operations under way are making. Runs on a
// worker, inside the folder's exclusive section. The copies of outside files
// keep clear of the same names, even where the file they name is gone.

#include "app/core/json_text.h"
#include "app/screens/audio_editor/project_audio_file_holds.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

struct CheckpointAudioRequest
{
    std::filesystem::path projectDir;
    std::string projectId;                           // the open project's; its folder must still hold it
    std::vector<std::filesystem::path> clipFiles;   // in clip order
    std::vector<std::string> preservedFileNames;     // "fileName" of the clips the load kept aside
    std::set<std::string> historyFileNames;          // named by the undo history in memory
    std::set<std::string> clipboardFileNames;        // of the copied clips, which a paste plays again
    // Begun when the clips were listed; none holds nothing.
    std::shared_ptr<const ProjectAudioFileHolds::CleanUp> fileHolds;
};

struct CheckpointAudioResult
{
    // Per clip: its file in the audio folder; none for a clip whose file is missing.
    std::vector<std::optional<std::filesystem::path>> clipTargets;
};

// requireWrite runs before every change of the disk and stops the gathering
// by throwing; a refused or failed removal only skips that file.
CheckpointAudioResult gatherCheckpointAudioAssets(const CheckpointAudioRequest& request,
                                                  const std::function<void()>& requireWrite);

// Percent-decodes a name that contains "%"; a broken escape leaves it as it is.
std::string decodeDisplayPathSegment(std::string_view segment);

// The name a file gets in the audio folder: its decoded base name, but never
// a path (a decoded "/" or "..") that could leave the folder; the undecoded
// base name when decoding leaves nothing usable.
std::string checkpointAudioFileName(const std::filesystem::path& file);

// The audio files the project's document on disk, its history file, its
// versions and its recovery copies name, which a load or a restore plays.
// Reads them all; a read error throws.
std::set<std::string> namesKeptOnDisk(const std::filesystem::path& projectDir);

// Every last path component named by a "fileName" text anywhere in the value.
void collectNamedAudioFiles(const Json& value, std::set<std::string>& names);

} // namespace tramelo
