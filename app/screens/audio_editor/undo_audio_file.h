#pragma once

#include "app/screens/audio_editor/editor_state_error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tramelo
{

// The audio file that an undo step brings back from a clip payload's
// "fileName" as stored, read trimmed (a name whose own file has white space
// at its start stands for itself while no file of the trimmed name is
// there). Saved histories are outside input (imported bundles, shared
// copies), so the name must be a bare base name and, with every link
// resolved, a regular file inside the project's "audio" folder. Anything else
// is the EditorStateError "Missing audio file for undo history: " + the
// trimmed name. Touches the file system (status calls only).
std::filesystem::path resolveUndoAudioFile(const std::filesystem::path& projectFolder, std::string_view fileName);

// The error above, for a step whose clip could not come back because its
// file is gone; the name is kept for the user's message.
class MissingUndoAudioFileError : public EditorStateError
{
public:
    explicit MissingUndoAudioFileError(std::string fileName);
    const std::string& fileName() const noexcept { return name; }

private:
    std::string name;
};

MissingUndoAudioFileError missingUndoAudioFile(std::string_view fileName);

} // namespace tramelo
