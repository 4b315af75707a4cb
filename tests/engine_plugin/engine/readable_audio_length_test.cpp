/*
 * Checks that the audio readers size their work by the bytes a file really holds, not by the
 * length its header claims. Small builders put together WAV, RF64, AIFF and FLAC headers with huge
 * claims and little or no audio behind them; the fixture writes them to a temporary folder. Each
 * file then goes through the decoding, analysis, clip, pitch-lab and sample paths under an
 * allocation limit. The remaining tests cover a pipe in place of a file, and ordinary files, whole
 * and cut short, which must not lose audio to the same bound.
 */
#include "embedding/readable_audio_length.h"

#include "engine_plugin/bridge/pitch_lab_render.h"
#include "engine_plugin/engine/analysis_audio_reader.h"
#include "engine_plugin/engine/decoded_clip_audio_asset.h"
#include "engine_plugin/instruments/sampled_instrument.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace tramelo_engine::testing
{
namespace
{
// Appends the low size bytes of value, lowest first, whatever the host's own byte order: 16 in 4
// bytes becomes 10 00 00 00 in hex. Higher bytes are dropped.
void putLittle(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The same with the highest byte first, as AIFF and FLAC store numbers: 34 in 3 bytes becomes 00
// 00 22 in hex.
void putBig(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string wavFormatChunk(int channels, std::uint32_t rate, int bits)
{
    std::string chunk = "fmt ";
    // The length of the fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    putLittle(chunk, 16, 4);
    putLittle(chunk, 1, 2); // PCM
    putLittle(chunk, static_cast<std::uint64_t>(channels), 2);
    putLittle(chunk, rate, 4);
    // Bytes per second, then bytes per frame: 16 kHz 16-bit stereo gives 64000 and 4. The product
    // is formed in 64 bits; two billion Hz at one byte a frame still fits the 4-byte field.
    putLittle(chunk, static_cast<std::uint64_t>(rate) * static_cast<std::uint64_t>(channels * bits / 8), 4);
    putLittle(chunk, static_cast<std::uint64_t>(channels * bits / 8), 2);
    putLittle(chunk, static_cast<std::uint64_t>(bits), 2);
    return chunk;
}

// A 44-byte WAV whose data chunk claims 4 GiB and holds nothing.
std::string claimingWav(int channels, std::uint32_t rate, int bits)
{
    std::string bytes = "RIFF";
    // True to the bytes present: 4 for WAVE, 24 for the format chunk and 8 for the data chunk's
    // header. Only the data length is a false claim.
    putLittle(bytes, 36, 4);
    bytes += "WAVE" + wavFormatChunk(channels, rate, bits) + "data";
    putLittle(bytes, 0xFFFFFFFFu, 4);
    return bytes;
}

// An RF64 file whose ds64 chunk claims 8 GiB of data.
std::string claimingRf64()
{
    std::string bytes = "RF64";
    // All ones in a 32-bit size field sends an RF64 reader to the ds64 chunk for the 64-bit size;
    // the data chunk below does the same.
    putLittle(bytes, 0xFFFFFFFFu, 4);
    bytes += "WAVEds64";
    // Three 8-byte sizes and the 4-byte count of table entries, here none.
    putLittle(bytes, 28, 4);
    putLittle(bytes, std::uint64_t { 8 } << 30, 8); // RIFF size
    putLittle(bytes, std::uint64_t { 8 } << 30, 8); // data size
    // 8 GiB at 4 bytes per 16-bit stereo frame is 2^31 frames.
    putLittle(bytes, std::uint64_t { 2 } << 30, 8); // sample count
    putLittle(bytes, 0, 4);
    bytes += wavFormatChunk(2, 44100, 16) + "data";
    putLittle(bytes, 0xFFFFFFFFu, 4);
    return bytes;
}

// An AIFF file whose COMM chunk claims 2^31 - 1 frames of 16-bit stereo.
std::string claimingAiff()
{
    std::string comm = "COMM";
    // 2 bytes of channels, 4 of frames, 2 of bits and the 10-byte rate.
    putBig(comm, 18, 4);
    putBig(comm, 2, 2);
    putBig(comm, 0x7FFFFFFF, 4);
    putBig(comm, 16, 2);
    // 44100 as an 80-bit extended number.
    putBig(comm, 0x400E, 2);
    // The exponent 0x400E less the bias of 16383 is 15, so the mantissa's top 16 bits, 0xAC44,
    // read as the whole number 44100.
    putBig(comm, 0xAC44000000000000ull, 8);
    std::string ssnd = "SSND";
    putBig(ssnd, 0xFFFFFFFFu, 4); // the sound data claims 4 GiB too
    putBig(ssnd, 0, 4);
    putBig(ssnd, 0, 4);
    std::string bytes = "FORM";
    // The outer size is honest: 4 for AIFF, 26 for COMM and 16 for SSND make 46.
    putBig(bytes, 4 + comm.size() + ssnd.size(), 4);
    return bytes + "AIFF" + comm + ssnd;
}

// A 42-byte FLAC stream: STREAMINFO claiming 2^36 - 1 samples, no frames.
std::string claimingFlac()
{
    std::string bytes = "fLaC";
    bytes += static_cast<char>(0x80); // the last metadata block, STREAMINFO
    // STREAMINFO's fixed length: 2 + 2 + 3 + 3 + 8 + 16 bytes. With the 4-byte marker and 4-byte
    // block header that makes 42.
    putBig(bytes, 34, 3);
    putBig(bytes, 4096, 2);
    putBig(bytes, 4096, 2);
    // Zero for the smallest and largest frame size means unknown.
    putBig(bytes, 0, 3);
    putBig(bytes, 0, 3);
    // rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36)
    const std::uint64_t packed = (std::uint64_t { 44100 } << 44) | (std::uint64_t { 0 } << 41)
                                 | (std::uint64_t { 15 } << 36) | ((std::uint64_t { 1 } << 36) - 1);
    // The four fields fill 64 bits exactly; the zero and the 15 stand for mono and 16 bits, each
    // stored less one.
    putBig(bytes, packed, 8);
    bytes.append(16, '\0'); // MD5
    return bytes;
}

struct HostileAudioFile
{
    const char* what;
    const char* name;
    std::string bytes;
};

// A header's claim costs nothing; no reader may take memory for it. The
// largest block any reader here takes for a whole file's worth of work.
constexpr long largestAllowedAllocation = 4L << 20;

class ReadableAudioLengthTest : public ::testing::Test
{
protected:
    // Without registered formats createReaderFor would find no reader for any file.
    void SetUp() override { formats.registerBasicFormats(); }

    juce::File written(const HostileAudioFile& hostile) const
    {
        const juce::File file((folder / hostile.name).string());
        EXPECT_TRUE(file.replaceWithData(hostile.bytes.data(), hostile.bytes.size()));
        return file;
    }

    // 100 ms of the source, its pitch as it is.
    PitchLabRenderRequest pitchLabRequest(const juce::File& source) const
    {
        PitchLabRenderRequest request;
        request.source = source;
        request.output = juce::File((folder / "pitch-lab.wav").string());
        request.sourceTimelineDurationMs = 100.0;
        request.outputDurationMs = 100.0;
        request.segments.push_back({ 0.0, 100.0, 0.0, 100.0, 2.0 });
        return request;
    }

    juce::AudioFormatManager formats;
    // Must stay declared ahead of assetRoot, which is built from its path and is destroyed before
    // it.
    tramelo::testing::TemporaryFolder folder;
    // A sampled instrument's samples are read from under the asset root.
    ScopedInstrumentAssetRoot assetRoot { folder.path() };
};

TEST_F(ReadableAudioLengthTest, HeadersClaimingGigabytesCostNoMoreThanTheirBytes)
{
    const HostileAudioFile files[] = {
        { "44-byte WAV, 8-bit mono, 4 GiB data chunk", "mono8.wav", claimingWav(1, 8000, 8) },
        { "44-byte WAV at 16 kHz, 16-bit stereo, 4 GiB data chunk", "stereo16k.wav", claimingWav(2, 16000, 16) },
        { "44-byte WAV at two billion Hz", "fast.wav", claimingWav(1, 2000000000u, 8) },
        { "RF64 claiming 8 GiB", "claims.rf64.wav", claimingRf64() },
        { "AIFF claiming 2^31 - 1 frames", "claims.aiff", claimingAiff() },
        { "42-byte FLAC claiming 2^36 - 1 samples", "claims.flac", claimingFlac() },
    };
    for (const auto& hostile : files)
    {
        SCOPED_TRACE(hostile.what);
        const auto file = written(hostile);
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        ASSERT_NE(reader, nullptr) << "the header must be one the formats take";
        // Shows that the claim got through the header parser, so the bounds below are really put
        // to the test. The smallest claim, 4 GiB in 4-byte frames, is about 2^30 frames, well over
        // this floor.
        EXPECT_GE(reader->lengthInSamples, std::int64_t { 1 } << 29);
        EXPECT_LE(tramelo::readableLengthInSamples(*reader),
                  static_cast<std::int64_t>(hostile.bytes.size()) * tramelo::maxCompressedFramesPerByte);

        // Reset for each file, so the largest allocation checked below is this file's own.
        tramelo::testing::resetCountedAllocations();
        tramelo::testing::setCountedAllocationLimit(largestAllowedAllocation);
        {
            // Opened after the file is written and its reader made, so only the work below falls
            // in this scope. Most results are dropped: what matters is that nothing throws and no
            // block is too large.
            const tramelo::testing::ScopedAllocationCount counting;
            EXPECT_NO_THROW({
                const auto decoded = decodeMono16k(formats, file, -1);
                EXPECT_LE(decoded.size(), hostile.bytes.size() * tramelo::maxCompressedFramesPerByte);
                readAnalysisExcerpts(formats, file, 12000, 6, 0.0, -1.0);
                analyzeStereo(formats, file);
                makeDecodedClipAudioAsset(*reader);
                renderPitchLabAudioFile(pitchLabRequest(file));
                const auto sample = decodeSampledSample(hostile.name);
                EXPECT_TRUE(sample == nullptr || sample->left.size() <= hostile.bytes.size() * tramelo::maxCompressedFramesPerByte);
            });
        }
        // Put back before the next round, which writes its file and opens its reader ahead of
        // setting the limit again.
        tramelo::testing::setCountedAllocationLimit(0);
        // Checked besides the throw, since a decoder could catch a failed allocation itself.
        EXPECT_LE(tramelo::testing::largestCountedAllocation(), largestAllowedAllocation);
    }
}

// A FIFO named like a WAV: the render must neither wait for a writer nor read what it streams.
TEST_F(ReadableAudioLengthTest, APitchLabRenderOfAFifoRendersNothing)
{
    const juce::File fifo((folder / "pipe.wav").string());
    // Nothing here opens the pipe for writing, so a plain blocking open would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE(renderPitchLabAudioFile(pitchLabRequest(fifo)).isEmpty());
    // The folder is new for each test, so a file here could only come from this render.
    EXPECT_FALSE(juce::File((folder / "pitch-lab.wav").string()).exists());
}

TEST_F(ReadableAudioLengthTest, HonestFilesKeepTheirWholeLength)
{
    const juce::File file((folder / "honest.wav").string());
    ASSERT_TRUE(writeTestWav(file, 2, 48000, 48000.0, rampValue));
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(tramelo::readableLengthInSamples(*reader), 48000);

    // A file cut short keeps what its bytes still hold.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const juce::File cut((folder / "cut.wav").string());
    // Only the tail goes; the header stays as written and still counts the lost frames.
    ASSERT_TRUE(cut.replaceWithData(bytes.getData(), bytes.getSize() - 4000));
    std::unique_ptr<juce::AudioFormatReader> cutReader(formats.createReaderFor(cut));
    ASSERT_NE(cutReader, nullptr);
    EXPECT_EQ(cutReader->lengthInSamples, 48000) << "the header still claims the whole";
    EXPECT_LT(tramelo::readableLengthInSamples(*cutReader), 48000);
    // A stereo frame of 16-bit or wider samples takes at least 4 bytes, so 4000 bytes cost at most
    // 1000 frames.
    EXPECT_GE(tramelo::readableLengthInSamples(*cutReader), 48000 - 1000);
}

} // namespace
} // namespace tramelo_engine::testing
