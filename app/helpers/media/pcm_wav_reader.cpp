/*
 * Walks the chunks of a RIFF/WAVE byte buffer and turns 16 or 24 bit integer PCM into two float
 * channels. The decoder finds the format and data chunks with one shared walk, checks that what it
 * will read lies inside the bytes, and only then reads samples. The small readers do no bounds
 * checks of their own, so those checks must come first. The test for a file without audio runs the
 * same walk over just the first bytes on disk.
 */
#include "app/helpers/media/pcm_wav_reader.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace tramelo
{
namespace
{
constexpr std::uint64_t riffHeaderBytes = 12;
constexpr std::uint64_t chunkHeaderBytes = 8;
constexpr std::uint64_t fmtBodyBytes = 16;

// Little-endian, whatever the machine's own byte order. The caller makes sure that four bytes from
// at exist.
std::uint32_t readU32(std::span<const std::uint8_t> bytes, std::uint64_t at) noexcept
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8
           | static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t readU16(std::span<const std::uint8_t> bytes, std::uint64_t at) noexcept
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Only ASCII bytes can match: the tag is read as ASCII text.
bool hasTag(std::span<const std::uint8_t> bytes, std::uint64_t at, std::string_view tag) noexcept
{
    return std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char wanted, std::uint8_t byte) { return byte < 128 && static_cast<std::uint8_t>(wanted) == byte; });
}

// Scales by the size of the most negative value, so −32768 gives exactly −1.0 and 32767 just under
// 1.0.
float sampleAt(std::span<const std::uint8_t> bytes, std::uint64_t at, unsigned bits) noexcept
{
    if (bits == 16)
    {
        const auto value = static_cast<std::int16_t>(readU16(bytes, at));
        return std::clamp(static_cast<float>(value / 32768.0), -1.0f, 1.0f);
    }
    // Three bytes moved into the top of 32 bits, so the shift back keeps the sign.
    const auto raw = static_cast<std::uint32_t>(bytes[at]) << 8 | static_cast<std::uint32_t>(bytes[at + 1]) << 16
                     | static_cast<std::uint32_t>(bytes[at + 2]) << 24;
    // The bytes 00 00 80 make 0x80000000, which shifts back to −8388608 and so gives −1.0.
    const auto value = static_cast<std::int32_t>(raw) >> 8;
    return std::clamp(static_cast<float>(value / 8388608.0), -1.0f, 1.0f);
}
} // namespace

std::int64_t findWavChunk(std::span<const std::uint8_t> bytes, std::string_view id) noexcept
{
    // The loop secures eight bytes per header, so a long id could be compared past the end, and a
    // short one would match a mere prefix.
    if (id.size() != 4)
        return -1;
    // 64-bit offsets: a size near 4 GiB must not wrap the walk back into the file.
    const std::uint64_t length = bytes.size();
    std::uint64_t offset = riffHeaderBytes;
    while (offset + chunkHeaderBytes <= length)
    {
        if (hasTag(bytes, offset, id))
            return static_cast<std::int64_t>(offset);
        const std::uint64_t size = readU32(bytes, offset + 4);
        // A chunk at 12 with size 5 is followed by one at 12 + 8 + 5 + 1 = 26. Each step is at
        // least eight bytes, so the walk ends even on zero sizes.
        offset += chunkHeaderBytes + size + (size % 2);
    }
    return -1;
}

std::optional<DecodedStereoPcm> decodePcmWav(std::span<const std::uint8_t> bytes)
{
    const std::uint64_t length = bytes.size();
    // 44 is the least that can hold the 12 byte RIFF header, a format chunk of 8 + 16 and a data
    // header of 8. Tested first, it also keeps the two tag reads in range.
    if (length < 44 || ! hasTag(bytes, 0, "RIFF") || ! hasTag(bytes, 8, "WAVE"))
        return std::nullopt;
    const auto fmt = findWavChunk(bytes, "fmt ");
    const auto data = findWavChunk(bytes, "data");
    if (fmt < 0 || data < 0)
        return std::nullopt;

    const auto fmtAt = static_cast<std::uint64_t>(fmt);
    // The fields read must lie inside the bytes, whatever the header claims.
    if (fmtAt + chunkHeaderBytes + fmtBodyBytes > length || readU32(bytes, fmtAt + 4) < fmtBodyBytes)
        return std::nullopt;
    const auto body = fmtAt + chunkHeaderBytes;
    const unsigned formatTag = readU16(bytes, body);
    const unsigned channels = readU16(bytes, body + 2);
    const unsigned bits = readU16(bytes, body + 14);
    // Tag 1 is integer PCM; float and extensible headers carry other tags and are refused.
    if (formatTag != 1 || (channels != 1 && channels != 2) || (bits != 16 && bits != 24))
        return std::nullopt;

    const auto dataAt = static_cast<std::uint64_t>(data);
    const std::uint64_t dataSize = readU32(bytes, dataAt + 4);
    // A data chunk that claims more than is there refuses the whole file instead of decoding the
    // part present.
    if (dataAt + chunkHeaderBytes + dataSize > length)
        return std::nullopt;
    const std::uint64_t sampleBytes = bits / 8;
    const std::uint64_t frameBytes = channels * sampleBytes;
    // Rounds down, so a broken last frame is dropped: 20 bytes of 24 bit stereo, 6 a frame, give 3
    // frames.
    const auto frames = dataSize / frameBytes;
    if (frames == 0)
        return std::nullopt;

    DecodedStereoPcm decoded;
    decoded.left.resize(frames);
    decoded.right.resize(frames);
    auto at = dataAt + chunkHeaderBytes;
    for (std::uint64_t frame = 0; frame < frames; ++frame, at += frameBytes)
    {
        decoded.left[frame] = sampleAt(bytes, at, bits);
        decoded.right[frame] = channels == 2 ? sampleAt(bytes, at + sampleBytes, bits) : decoded.left[frame];
    }
    return decoded;
}

bool wavFileHoldsNoAudio(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return false;
    if (size == 0)
        return true;
    // The chunks before the data chunk (a JUNK chunk kept for the 64-bit
    // form among them) lie in the first bytes.
    std::array<std::uint8_t, 4096> header {};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    // Only the bytes really read count. A file that would not open gives none, fails the size test
    // below and so may hold audio.
    const auto bytes = std::span<const std::uint8_t>(header.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() < riffHeaderBytes || ! (hasTag(bytes, 0, "RIFF") || hasTag(bytes, 0, "RF64")) || ! hasTag(bytes, 8, "WAVE"))
        return false;
    const auto data = findWavChunk(bytes, "data");
    // Compares the real file size, not the chunk's length field: with the data header at 36, a
    // file of up to 44 bytes holds no audio. A data chunk not found in the bytes read gives false.
    return data >= 0 && size <= static_cast<std::uint64_t>(data) + chunkHeaderBytes;
}

} // namespace tramelo
