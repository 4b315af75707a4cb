/*
 * Decides which input format the media tool is told to use and builds its arguments around an
 * already opened file. The format comes either from the extension, through a fixed table, or from
 * the first bytes, through signature checks. Both open functions turn an unknown format or a
 * standard exception into an empty result, so a MediaToolInput always holds a reader and a format
 * together. Its arguments then name the reader's descriptor instead of the path.
 */
#include "embedding/media_tool_input.h"
#include "embedding/ascii_case.h"

#include <algorithm>
#include <array>
#include <cstdint>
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

// The bounds test comes first, so a tag that would run past the 16 bytes is a mismatch and not an
// overread: "WAVE" at 8 ends at 12 and fits. The casts keep bytes above 0x7F comparable where char
// is signed.
bool startsWith(const std::array<unsigned char, 16>& head, std::size_t at, std::string_view tag)
{
    return at + tag.size() <= head.size()
           && std::equal(tag.begin(), tag.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                         [](char wanted, unsigned char byte) { return static_cast<unsigned char>(wanted) == byte; });
}

std::optional<std::string> formatOfHead(const std::array<unsigned char, 16>& head, std::size_t length)
{
    // RF64 and BW64 are the 64-bit WAV forms recorders write; the tool's WAV
    // reader takes all three.
    if (length >= 12 && (startsWith(head, 0, "RIFF") || startsWith(head, 0, "RF64") || startsWith(head, 0, "BW64"))
        && startsWith(head, 8, "WAVE"))
        return "wav";
    if (length >= 4 && startsWith(head, 0, "fLaC"))
        return "flac";
    if (length >= 4 && startsWith(head, 0, "OggS"))
        return "ogg";
    if (length >= 12 && startsWith(head, 0, "FORM") && (startsWith(head, 8, "AIFF") || startsWith(head, 8, "AIFC")))
        return "aiff";
    // The tag sits at offset 4 because an MP4 box starts with its four-byte size.
    if (length >= 8 && startsWith(head, 4, "ftyp"))
        return "mov";
    if (length >= 4 && startsWith(head, 0, "caff"))
        return "caf";
    // For example, FF F1 has layer bits 00 and a full 12-bit sync, giving aac; FF FB has layer
    // bits 01 and version bits 11, giving mp3.
    if (length >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)
    {
        // A frame sync: layer bits 00 are ADTS AAC, the others MPEG audio
        // (version bits 01 are reserved).
        if ((head[1] & 0x06) == 0 && (head[1] & 0xF0) == 0xF0)
            return "aac";
        if ((head[1] & 0x06) != 0 && (head[1] & 0x18) != 0x08)
            return "mp3";
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> sniffedMediaInputFormat(const RegularFileReader& file)
{
    try
    {
        std::array<unsigned char, 16> head {};
        auto length = file.readAt(0, reinterpret_cast<char*>(head.data()), head.size());
        // The tag size is stored as four 7-bit groups, high group first, and leaves out the
        // 10-byte header and the optional footer. Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257,
        // so the audio starts at 267, or at 277 when flag 0x10 announces a footer.
        if (length >= 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        {
            // An ID3 tag leads MP3 files and some FLAC files: look past it.
            const auto tagBytes = 10 + (static_cast<std::uint64_t>(head[6] & 0x7f) << 21 | (head[7] & 0x7f) << 14
                                        | (head[8] & 0x7f) << 7 | (head[9] & 0x7f))
                                  + ((head[5] & 0x10) != 0 ? 10 : 0);
            // Cleared so that a short second read leaves zeros, not remains of the tag header,
            // behind its bytes.
            head = {};
            length = file.readAt(tagBytes, reinterpret_cast<char*>(head.data()), head.size());
            if (length >= 4 && startsWith(head, 0, "fLaC"))
                return "flac";
            return "mp3";
        }
        return formatOfHead(head, length);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::optional<std::string> mediaInputFormat(const std::filesystem::path& path)
{
    // The extension keeps its dot, as the table's keys do: "Take.FLAC" becomes ".flac" and finds
    // "flac".
    const auto extension = lowerAscii(path.extension().string());
    for (const auto& [known, format] : formatsByExtension)
        if (extension == known)
            return std::string(format);
    return std::nullopt;
}

std::optional<MediaToolInput> MediaToolInput::open(const std::filesystem::path& path)
{
    // Checked before opening, so a file with an unlisted extension is never touched.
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

std::optional<MediaToolInput> MediaToolInput::openByContent(const std::filesystem::path& path)
{
    try
    {
        RegularFileReader reader(path);
        // Sniffing only borrows the reader, which then moves into the result: the file that was
        // examined is the one handed to the tool.
        auto format = sniffedMediaInputFormat(reader);
        if (! format.has_value())
            return std::nullopt;
        return MediaToolInput(std::move(reader), std::move(*format));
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

// The options stand before "-i" because they apply to the input that follows them. The run must
// pass descriptor() as its inherited descriptor, or the number in the path means nothing in the
// child.
std::vector<std::string> MediaToolInput::arguments() const
{
    // The child's own copy of the descriptor, under the same number.
    return { "-protocol_whitelist", "file", "-f", inputFormat, "-i", "file:/proc/self/fd/" + std::to_string(descriptor()) };
}

} // namespace tramelo
