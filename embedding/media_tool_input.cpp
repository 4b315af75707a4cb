#include "embedding/media_tool_input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <sys/stat.h>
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

bool isPlainRegularFile(const std::filesystem::path& path)
{
    struct stat info {};
    return ! path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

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

std::optional<std::vector<std::string>> mediaInputArguments(const std::filesystem::path& path)
{
    if (! isPlainRegularFile(path))
        return std::nullopt;
    const auto format = mediaInputFormat(path);
    if (! format.has_value())
        return std::nullopt;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return std::nullopt;
    // "file:" keeps a name such as "concat:..." from being read as a protocol.
    return std::vector<std::string> { "-protocol_whitelist", "file", "-f", *format, "-i",
                                      "file:" + absolute.lexically_normal().string() };
}

} // namespace tramelo
