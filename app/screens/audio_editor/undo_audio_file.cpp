/*
 * Turns the file name stored in an undo step into a path inside the project's audio folder, or
 * throws the error that names the missing file. The name is first checked as text, then the file
 * is checked on disk with its links resolved, so neither a path in the name nor a link can lead
 * elsewhere.
 */
#include "app/screens/audio_editor/undo_audio_file.h"

#include "app/core/file_system.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/project_audio_reference.h"

#include <optional>
#include <string>

namespace tramelo
{

namespace
{

bool isBareFileName(std::string_view name)
{
    // Both separators: payloads may have been written on Windows.
    return ! name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Whether the project's audio file is a regular file inside the audio folder.
bool regularAudioFile(const std::filesystem::path& projectFolder, const std::filesystem::path& file)
{
    auto& fileSystem = FileSystem::current();
    try
    {
        // Both sides are resolved, so an audio folder that is itself a link still compares
        // correctly.
        const auto folder = fileSystem.canonical(projectFolder / "audio");
        const auto resolved = fileSystem.canonical(file);
        return isWithin(folder, resolved) && fileSystem.isRegularFile(resolved);
    }
    catch (const FileSystemError&)
    {
        // Missing, unreadable or a dangling link: all the same to the step.
        return false;
    }
}

} // namespace

MissingUndoAudioFileError::MissingUndoAudioFileError(std::string fileName)
    : EditorStateError("Missing audio file for undo history: " + fileName), name(std::move(fileName))
{
}

MissingUndoAudioFileError missingUndoAudioFile(std::string_view fileName)
{
    return MissingUndoAudioFileError(trimmed(fileName));
}

std::filesystem::path resolveUndoAudioFile(const std::filesystem::path& projectFolder, std::string_view fileName)
{
    const auto isThere = [&projectFolder](const std::filesystem::path& file) { return regularAudioFile(projectFolder, file); };
    const auto file = storedNameFile(
        fileName,
        [&projectFolder](std::string_view name) -> std::optional<std::filesystem::path> {
            if (projectFolder.empty() || ! isBareFileName(name))
                return std::nullopt;
            return projectFolder / "audio" / name;
        },
        isThere);
    // No candidate and a candidate that fails the check end in the same error.
    if (file.has_value() && isThere(*file))
        return *file;
    throw missingUndoAudioFile(fileName);
}

} // namespace tramelo
