#include "app/screens/audio_editor/undo_audio_file.h"

#include "app/core/file_system.h"
#include "app/core/text_units.h"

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

// The project's audio file of that name, when it is a regular file inside the audio folder.
std::optional<std::filesystem::path> regularAudioFile(const std::filesystem::path& projectFolder, std::string_view name)
{
    auto& fileSystem = FileSystem::current();
    try
    {
        const auto folder = fileSystem.canonical(projectFolder / "audio");
        const auto file = fileSystem.canonical(folder / name);
        if (isWithin(folder, file) && fileSystem.isRegularFile(file))
            return projectFolder / "audio" / name;
    }
    catch (const FileSystemError&)
    {
        // Missing, unreadable or a dangling link: all the same to the step.
    }
    return std::nullopt;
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
    const auto name = trimmed(fileName);
    if (projectFolder.empty() || ! isBareFileName(name))
        throw missingUndoAudioFile(name);
    if (auto file = regularAudioFile(projectFolder, name))
        return *file;
    // Earlier imports made copies whose names begin with white space, and
    // their clips' payloads name them so: the payload's own name is the file
    // while none of the trimmed name is there.
    if (name != fileName && isBareFileName(fileName))
        if (auto file = regularAudioFile(projectFolder, fileName))
            return *file;
    throw missingUndoAudioFile(name);
}

} // namespace tramelo
