#include "embedding/media_tool_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace tramelo
{
namespace
{
// Audio files and the containers that carry audio; the names are the tool's
// demuxers.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> formatsByExtension { {
    { ".wav", "wav" },   { ".wave", "wav" },     { ".flac", "flac" },    { ".mp3", "mp3" },  { ".ogg", "ogg" },
    { ".oga", "ogg" },   { ".opus", "ogg" },     { ".aif", "aiff" },     { ".aiff", "aiff" }, { ".aifc", "aiff" },
    { ".m4a", "mov" },   { ".mp4", "mov" },      { ".mov", "mov" },      { ".aac", "aac" },  { ".caf", "caf" },
    { ".w64", "w64" },   { ".mka", "matroska" }, { ".webm", "matroska" }, { ".wma", "asf" },
} };
} // namespace

std::optional<std::string> mediaInputFormat(const std::filesystem::path& path)
{
    auto extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, format] : formatsByExtension)
        if (extension == known)
            return std::string(format);
    return std::nullopt;
}

std::optional<MediaToolInput> MediaToolInput::open(const std::filesystem::path& path)
{
    auto format = mediaInputFormat(path);
    if (! format.has_value())
        return std::nullopt;
    try
    {
        return MediaToolInput(RegularFileReader(path), std::move(*format));
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

MediaToolInput::MediaToolInput(RegularFileReader opened, std::string format)
    : reader(std::move(opened)), inputFormat(std::move(format))
{
}

std::vector<std::string> MediaToolInput::arguments() const
{
    // The child's own copy of the descriptor, under the same number.
    return { "-protocol_whitelist", "file", "-f", inputFormat, "-i", "file:/proc/self/fd/" + std::to_string(descriptor()) };
}

} // namespace tramelo
