#include "app/screens/audio_editor/project_audio_reference.h"

#include "app/core/text_units.h"

#include <algorithm>

namespace tramelo
{

namespace
{

const std::filesystem::path compatibilityAudio = std::filesystem::path("compatibility") / "audio";

// Documents may come from Windows, so both separators split components.
std::string lastComponent(std::string_view reference)
{
    const auto cut = reference.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? reference : reference.substr(cut + 1));
}

} // namespace

std::string persistedAudioFileName(const std::filesystem::path& file, const std::filesystem::path& projectFolder)
{
    const auto folder = (projectFolder / compatibilityAudio).lexically_normal();
    const auto relative = file.lexically_normal().lexically_relative(folder);
    if (! relative.empty() && ! relative.is_absolute() && *relative.begin() != "..")
        return "compatibility/audio/" + relative.generic_string();
    return file.filename().string();
}

std::optional<std::filesystem::path> resolveAudioFile(const std::filesystem::path& projectFolder,
                                                      std::string_view reference)
{
    // The file system would stop reading the name at a NUL: the file opened
    // and the name kept in the document would differ.
    if (reference.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string slashed(reference);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // The folder is judged after "." and "name/.." steps are folded: a
    // reference that climbs out of it names no file of it.
    const auto normal = std::filesystem::path(slashed).lexically_normal();
    const auto normalText = normal.generic_string();
    if (normalText.starts_with("compatibility/audio/") && normalText.find("../") == std::string::npos)
    {
        if (normal.has_filename())
            return projectFolder / normal;
        return std::nullopt;
    }

    const auto name = lastComponent(reference);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return projectFolder / "audio" / name;
}

std::optional<std::filesystem::path> storedNameFile(
    std::string_view stored, const std::function<std::optional<std::filesystem::path>(std::string_view)>& resolve,
    const std::function<bool(const std::filesystem::path&)>& isThere)
{
    const auto name = trimmed(stored);
    auto file = resolve(name);
    if (! file.has_value() || name == stored || stored.find_first_of("/\\") != std::string_view::npos || isThere(*file))
        return file;
    auto padded = resolve(stored);
    return padded.has_value() && isThere(*padded) ? padded : file;
}

std::optional<std::filesystem::path> resolveStoredAudioFile(const std::filesystem::path& projectFolder,
                                                            std::string_view stored,
                                                            const std::function<bool(const std::filesystem::path&)>& exists)
{
    return storedNameFile(
        stored, [&projectFolder](std::string_view reference) { return resolveAudioFile(projectFolder, reference); }, exists);
}

} // namespace tramelo
