/*
 * Builds small WAV files byte by byte in memory and checks what decodePcmWav and findWavChunk make
 * of them. The put helpers append little-endian fields to a byte vector, chunk and fmtBody
 * assemble the parts, and riff puts the 12-byte header before them. Declared sizes can differ from
 * the real ones, so a test can describe a damaged file exactly. Decoding answers an optional,
 * empty for a refusal, and the chunk search answers a header's offset or -1.
 */
#include "app/helpers/media/pcm_wav_reader.h"

#include <gtest/gtest.h>

#include <optional>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, whatever the host's own order: 48000 is 0xBB80 and goes out as 80 BB 00 00.
void putU32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putTag(Bytes& out, const std::string& tag)
{
    out.insert(out.end(), tag.begin(), tag.end());
}

// A chunk whose declared size may differ from the body it carries.
Bytes chunk(const std::string& id, const Bytes& body, std::optional<std::uint32_t> declared = std::nullopt, bool pad = true)
{
    Bytes out;
    putTag(out, id);
    // The pad byte is not counted in the size: a body of 7 bytes declares 7 and takes up 8.
    putU32(out, declared.value_or(static_cast<std::uint32_t>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    // Padding follows the real body, not the declared size, so a false size leaves the following
    // bytes where they were.
    if (pad && body.size() % 2 == 1)
        out.push_back(0);
    return out;
}

// The fields add up to the 16 bytes of a plain PCM format body.
Bytes fmtBody(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate = 48000)
{
    Bytes out;
    putU16(out, tag);
    putU16(out, channels);
    putU32(out, rate);
    // Bytes per second, then bytes per frame: 24-bit stereo at 48000 gives 288000 and 6.
    putU32(out, rate * channels * (bits / 8));
    putU16(out, static_cast<std::uint16_t>(channels * (bits / 8)));
    putU16(out, bits);
    return out;
}

Bytes riff(const std::vector<Bytes>& chunks)
{
    Bytes out;
    putTag(out, "RIFF");
    putU32(out, 0); // readers of renders never trust the RIFF size
    putTag(out, "WAVE");
    for (const auto& part : chunks)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// With these two chunks the fmt header is at 12, the data header at 36 and the samples start at
// 44.
Bytes wav(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const Bytes& data)
{
    return riff({ chunk("fmt ", fmtBody(tag, channels, bits)), chunk("data", data) });
}

TEST(PcmWavReader, RefusesWhatItCannotReadWithinTheBytes)
{
    auto shortFile = wav(1, 1, 16, { 0, 0 });
    // The file was 46 bytes long; 43 is one less than the headers alone take.
    shortFile.resize(43);
    // The data body starts at 44 and the file ends at 48, but 6 declared bytes would reach 50.
    auto oversizeData = riff({ chunk("fmt ", fmtBody(1, 1, 16)), chunk("data", { 1, 2, 3, 4 }, 6) });
    // A "fmt " header in the last 8 bytes: its body would lie past the end.
    auto fmtAtTheEnd = riff({ chunk("data", Bytes(32, 0)), chunk("fmt ", {}, 16) });
    auto smallFmt = riff({ chunk("fmt ", fmtBody(1, 1, 16), 14), chunk("data", { 0, 0, 0, 0 }) });
    auto notRiff = wav(1, 1, 16, { 0, 0, 0, 0 });
    notRiff[0] = 'X';
    auto notWave = wav(1, 1, 16, { 0, 0, 0, 0 });
    notWave[8] = 'X';
    // Most entries differ from a readable file in one respect, and the name tells which one
    // failed. In the last, the chunk's pad byte brings the 5 data bytes up to 6, the length of a
    // whole frame, so the reader must go by the declared size.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {
        { "43 bytes", shortFile },
        { "44 bytes with data of size 0", wav(1, 1, 16, {}) },
        { "data declared past the end", oversizeData },
        { "fmt in the last 8 bytes", fmtAtTheEnd },
        { "fmt smaller than 16", smallFmt },
        { "no data chunk", riff({ chunk("fmt ", fmtBody(1, 1, 16)), chunk("LIST", Bytes(20, 0)) }) },
        { "no fmt chunk", riff({ chunk("LIST", Bytes(20, 0)), chunk("data", Bytes(8, 0)) }) },
        { "not RIFF", notRiff },
        { "not WAVE", notWave },
        { "format tag 3 (float)", wav(3, 1, 32, Bytes(16, 0)) },
        { "extensible header", wav(0xFFFE, 2, 16, Bytes(16, 0)) },
        { "8 bit", wav(1, 1, 8, Bytes(16, 0)) },
        { "32 bit integer", wav(1, 1, 32, Bytes(16, 0)) },
        { "three channels", wav(1, 3, 16, Bytes(18, 0)) },
        { "no channels", wav(1, 0, 16, Bytes(16, 0)) },
        { "one byte short of a 24-bit stereo frame", wav(1, 2, 24, Bytes(5, 0)) },
    };
    for (const auto& testCase : cases)
        EXPECT_FALSE(decodePcmWav(testCase.bytes).has_value()) << testCase.name;
}

TEST(PcmWavReader, DecodesSixteenAndTwentyFourBitSamples)
{
    const auto mono16 = decodePcmWav(wav(1, 1, 16, { 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40 }));
    ASSERT_TRUE(mono16.has_value());
    // Full scale is 32768, so 0x8000 gives exactly -1 and 0x7FFF falls just short of 1. These
    // quotients fit a float exactly, which allows comparing without a tolerance.
    EXPECT_EQ(mono16->left, (std::vector<float> { -1.0f, 32767.0f / 32768.0f, 0.5f }));
    // A mono file fills both sides with the same samples.
    EXPECT_EQ(mono16->right, mono16->left);

    const auto mono24 = decodePcmWav(wav(1, 1, 24, { 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF }));
    ASSERT_TRUE(mono24.has_value());
    // The last sample, FF FF FF, is -1 only if the sign is carried up from bit 23; otherwise it
    // would come out near 2.
    EXPECT_EQ(mono24->left, (std::vector<float> { -1.0f, static_cast<float>(8388607.0 / 8388608.0),
                                                  static_cast<float>(-1.0 / 8388608.0) }));

    // Five bytes of 16-bit stereo: one whole frame, the last byte ignored.
    const auto stereo = decodePcmWav(wav(1, 2, 16, { 0x00, 0x40, 0x00, 0xC0, 0x11 }));
    ASSERT_TRUE(stereo.has_value());
    EXPECT_EQ(stereo->left, (std::vector<float> { 0.5f }));
    EXPECT_EQ(stereo->right, (std::vector<float> { -0.5f }));

    const auto stereo24 = decodePcmWav(wav(1, 2, 24, { 0x00, 0x00, 0x40, 0x00, 0x00, 0xC0 }));
    ASSERT_TRUE(stereo24.has_value());
    EXPECT_EQ(stereo24->left, (std::vector<float> { 0.5f }));
    EXPECT_EQ(stereo24->right, (std::vector<float> { -0.5f }));
}

TEST(PcmWavReader, WalksChunksWithTheirPadBytes)
{
    // LIST of odd size 7 at 36: the next chunk starts 8 + 7 + 1 bytes further on.
    const auto bytes = riff({ chunk("fmt ", fmtBody(1, 1, 16)), chunk("LIST", Bytes(7, 0xAB)), chunk("data", { 0x00, 0x40 }) });
    // Offsets are those of the chunk headers: 12 + 8 + 16 = 36, then 36 + 8 + 7 + 1 = 52.
    EXPECT_EQ(findWavChunk(bytes, "fmt "), 12);
    EXPECT_EQ(findWavChunk(bytes, "LIST"), 36);
    EXPECT_EQ(findWavChunk(bytes, "data"), 52);
    EXPECT_EQ(findWavChunk(bytes, "cue "), -1);
    const auto decoded = decodePcmWav(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->left, (std::vector<float> { 0.5f }));

    // A size near 4 GiB moves past the end; in 32 bits it would wrap back to the start.
    const auto wrapping = riff({ chunk("JUNK", {}, 0xFFFFFFF8u), chunk("data", Bytes(8, 0)) });
    EXPECT_EQ(findWavChunk(wrapping, "data"), -1);
    // Bytes above 127 never match.
    const auto highBytes = riff({ chunk("\xE9xyz", Bytes(4, 0)) });
    EXPECT_EQ(findWavChunk(highBytes, "\xE9xyz"), -1);
}

} // namespace
} // namespace tramelo
