#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tramelo::testing
{

// What a RIFF WAVE file's chunks say about its samples.
struct WavFileLayout
{
    std::uint16_t format = 0;          // 1 integer PCM, 3 IEEE float (an extensible header's sub-format)
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint64_t dataOffset = 0;
    std::uint32_t dataBytes = 0;       // as declared
    std::uint64_t availableDataBytes = 0; // what the file holds of them
    // The RIFF size matches the file, and the format and data chunks lie whole inside it.
    bool intact = false;
};

// The layout of a RIFF WAVE file whose format chunk lies whole inside it and
// whose data chunk starts inside it (it may be cut short); none for anything else.
inline std::optional<WavFileLayout> readWavFileLayout(const std::filesystem::path& file)
{
    std::error_code failed;
    const auto size = std::filesystem::file_size(file, failed);
    if (failed || size < 12)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const auto le16 = [](const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); };
    const auto le32 = [](const unsigned char* p) {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    };
    unsigned char head[12];
    if (! in.read(reinterpret_cast<char*>(head), 12) || std::string(reinterpret_cast<char*>(head), 4) != "RIFF"
        || std::string(reinterpret_cast<char*>(head) + 8, 4) != "WAVE")
        return std::nullopt;
    WavFileLayout layout;
    bool hasFormat = false, hasData = false, whole = le32(head + 4) + 8ull == size;
    std::uint64_t at = 12;
    while (at + 8 <= size && ! (hasFormat && hasData))
    {
        unsigned char chunk[26];
        in.seekg(static_cast<std::streamoff>(at));
        if (! in.read(reinterpret_cast<char*>(chunk), 8))
            return std::nullopt;
        const std::string id(reinterpret_cast<char*>(chunk), 4);
        const auto length = le32(chunk + 4);
        const bool inside = at + 8 + length <= size;
        whole = whole && inside;
        if (id == "data")
        {
            hasData = true;
            layout.dataOffset = at + 8;
            layout.dataBytes = length;
            layout.availableDataBytes = std::min<std::uint64_t>(length, size - layout.dataOffset);
        }
        else if (! inside)
            return std::nullopt;
        else if (id == "fmt ")
        {
            if (length < 16 || ! in.read(reinterpret_cast<char*>(chunk), std::min<std::uint32_t>(length, 26)))
                return std::nullopt;
            hasFormat = true;
            layout.format = le16(chunk);
            layout.channels = le16(chunk + 2);
            layout.sampleRate = le32(chunk + 4);
            layout.byteRate = le32(chunk + 8);
            layout.blockAlign = le16(chunk + 12);
            layout.bitsPerSample = le16(chunk + 14);
            if (layout.format == 0xFFFE && length >= 26)
                layout.format = le16(chunk + 24); // the sub-format's leading code
        }
        at += 8 + length + (length & 1);
    }
    if (! hasFormat || ! hasData)
        return std::nullopt;
    layout.intact = whole;
    return layout;
}

} // namespace tramelo::testing
