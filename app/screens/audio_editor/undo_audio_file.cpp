#include "app/screens/audio_editor/undo_audio_file.h"

#include "app/core/file_system.h"
#include "app/core/text_units.h"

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
    const auto missing = [&name] { return missingUndoAudioFile(name); };
    if (projectFolder.empty() || ! isBareFileName(name))
        throw missing();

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
    throw missing();
}

} // namespace tramelo
