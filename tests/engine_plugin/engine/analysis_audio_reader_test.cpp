#include "engine_plugin/engine/analysis_audio_reader.h"

#include "embedding/installed_program.h"
#include "engine_plugin/engine/audio_features.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
namespace fs = std::filesystem;
constexpr double readerTestPi = juce::MathConstants<double>::pi;

class AnalysisAudioReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        formats.registerBasicFormats();
        // ffmpeg's work folders land in a cache the test can look into.
        environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    }

    juce::File wav(const char* name, int channels, int frames, double rate,
                   const std::function<float(int, int)>& value) const
    {
        const juce::File file((folder / name).string());
        EXPECT_TRUE(writeTestWav(file, channels, frames, rate, value));
        return file;
    }

    // Converts a test file with ffmpeg; false when ffmpeg is not installed.
    static bool convert(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return tramelo::runInstalledProgram(command, 60000, false).has_value();
    }

    bool cacheHoldsNoWorkFolder() const
    {
        const auto cache = folder / "cache" / "tramelo";
        return ! fs::exists(cache) || fs::is_empty(cache);
    }

    // Every analysis read of `file` gives what it gives for `twin`: the whole
    // decode, one from a later start (a seek), the excerpts and the stereo values.
    void expectReadAsTwin(const juce::File& file, const juce::File& twin)
    {
        EXPECT_EQ(decodeMono16k(formats, file, -1), decodeMono16k(formats, twin, -1));
        EXPECT_EQ(decodeMono16kFrom(formats, file, 9000, 4000), decodeMono16kFrom(formats, twin, 9000, 4000));
        EXPECT_EQ(readAnalysisExcerpts(formats, file, 4000, 6, 0.0, -1.0),
                  readAnalysisExcerpts(formats, twin, 4000, 6, 0.0, -1.0));
        const auto stereo = analyzeStereo(formats, file);
        const auto expected = analyzeStereo(formats, twin);
        for (const char* key : { "phase_corr", "side_ratio", "stereo_imbalance" })
            EXPECT_DOUBLE_EQ(static_cast<double>(stereo[key]), static_cast<double>(expected[key])) << key;
    }

    juce::AudioFormatManager formats;
    tramelo::testing::TemporaryFolder folder;
    tramelo::testing::ScopedEnvironment environment;
};

// A value that names its own position (modulo 8192) and survives 16-bit
// storage, which may lose one step of 1/32768.
float analysisPositionCode(int, int frame) { return static_cast<float>(frame % 8192) * 4.0f / 32768.0f; }

long positionOf(float code) { return std::lround(code * 8192.0f); }

TEST_F(AnalysisAudioReaderTest, WholeFileDecodesFollowTheRateAndTheLimit)
{
    const auto at48k = wav("48k.wav", 1, 144000, 48000.0, [](int, int i) { return 0.5f * std::sin(i * 0.01f); });
    EXPECT_EQ(decodeMono16k(formats, at48k, -1).size(), 48000u);
    EXPECT_EQ(decodeMono16k(formats, at48k, 100).size(), 100u);

    const auto at16k = wav("16k.wav", 1, 3000, 16000.0, rampValue);
    const auto whole = decodeMono16k(formats, at16k, -1);
    ASSERT_EQ(whole.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_NEAR(whole[static_cast<std::size_t>(i)], rampValue(0, i), 1e-4) << i;
    const auto first = decodeMono16k(formats, at16k, 100);
    EXPECT_EQ(first, std::vector<float>(whole.begin(), whole.begin() + 100));

    const auto rightOnly = wav("right.wav", 2, 16000, 16000.0, [](int c, int i) { return c == 1 ? 0.5f * std::sin(i * 0.1f) : 0.0f; });
    const auto mono = decodeMono16k(formats, rightOnly, -1);
    ASSERT_EQ(mono.size(), 16000u);
    EXPECT_EQ(*std::max_element(mono.begin(), mono.end()), 0.0f);
    EXPECT_EQ(*std::min_element(mono.begin(), mono.end()), 0.0f);

    EXPECT_TRUE(decodeMono16k(formats, juce::File((folder / "missing.wav").string()), -1).empty());
}

// Whole files are read block by block; the blocks' seams must not show: the
// result is the one interpolator pass over the whole source, at rates above
// and below 16 kHz, at lengths past several blocks and under one.
TEST_F(AnalysisAudioReaderTest, BlockwiseDecodesEqualOnePassOverTheWholeFile)
{
    struct Case
    {
        const char* name;
        double rate;
        int frames;
        int maxSamples;
    };
    const Case cases[] = {
        { "44k1.wav", 44100.0, 300007, -1 }, { "8k.wav", 8000.0, 70001, -1 }, { "96k.wav", 96000.0, 400000, 20000 },
        { "short48k.wav", 48000.0, 1000, -1 }, { "16k-long.wav", 16000.0, 140000, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = wav(c.name, 1, c.frames, c.rate, [](int, int i) { return 0.5f * std::sin(i * 0.013f); });
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> whole(1, c.frames);
        reader->read(&whole, 0, c.frames, 0, true, false);
        const double ratio = c.rate / analysisTargetRate;
        std::size_t expectedLength = c.rate == analysisTargetRate ? static_cast<std::size_t>(c.frames)
                                                                   : static_cast<std::size_t>(std::ceil(c.frames / ratio));
        int sourceFrames = c.frames;
        if (c.maxSamples > 0)
        {
            expectedLength = std::min(expectedLength, static_cast<std::size_t>(c.maxSamples));
            sourceFrames = std::min(c.frames, static_cast<int>(std::ceil(ratio * c.maxSamples)));
        }
        std::vector<float> expected(expectedLength, 0.0f);
        if (c.rate == analysisTargetRate)
            std::copy_n(whole.getReadPointer(0), expectedLength, expected.begin());
        else
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process(ratio, whole.getReadPointer(0), expected.data(), static_cast<int>(expectedLength),
                                 sourceFrames, 0);
        }
        EXPECT_EQ(decodeMono16k(formats, file, c.maxSamples), expected);
    }
}

// A block reaching past the end of the file is interpolated only as far as
// the input reaches; the silence after it is the interpolator's own.
TEST_F(AnalysisAudioReaderTest, ABlockPastTheEndIsThatOfAFullInterpolation)
{
    for (const double rate : { 44100.0, 8000.0 })
    {
        SCOPED_TRACE(rate);
        const auto file = wav("tail.wav", 1, 5000, rate, [](int, int i) { return 0.5f * std::sin(i * 0.02f); });
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        ASSERT_NE(reader, nullptr);
        const double ratio = rate / analysisTargetRate;
        const auto start16k = static_cast<std::int32_t>(4000 / ratio);
        const auto block = readMonoBlock16k(*reader, 5000, start16k, 12000);

        const auto start = static_cast<int>(std::floor(start16k * ratio));
        juce::AudioBuffer<float> tail(1, 5000 - start);
        reader->read(&tail, 0, tail.getNumSamples(), start, true, false);
        std::vector<float> expected(12000, 0.0f);
        juce::LagrangeInterpolator interpolator;
        interpolator.process(ratio, tail.getReadPointer(0), expected.data(), 12000, tail.getNumSamples(), 0);
        EXPECT_EQ(block, expected);
    }
}

TEST_F(AnalysisAudioReaderTest, ExcerptsAreSpreadOverTheTrimmedSpan)
{
    const auto fiveSeconds = wav("five.wav", 1, 80000, 16000.0, analysisPositionCode);
    const auto halfSecond = wav("half.wav", 1, 8000, 16000.0, [](int, int) { return 0.25f; });
    struct Case
    {
        const char* name;
        juce::File file;
        double trimStartMs, trimEndMs;
        std::vector<int> starts; // 16 kHz position of each block's first sample
    };
    const Case cases[] = {
        { "no trim", fiveSeconds, 0.0, -1.0, { 0, 13600, 27200, 40800, 54400, 68000 } },
        { "trim start only runs to the end", fiveSeconds, 1000.0, -1.0, { 16000, 26400, 36800, 47200, 57600, 68000 } },
        { "trimmed both ends", fiveSeconds, 1000.0, 2500.0, { 16000, 18400, 20800, 23200, 25600, 28000 } },
        { "start past the end", fiveSeconds, 6000.0, -1.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto blocks = readAnalysisExcerpts(formats, c.file, 12000, 6, c.trimStartMs, c.trimEndMs);
        ASSERT_EQ(blocks.size(), c.starts.size());
        for (std::size_t b = 0; b < blocks.size(); ++b)
        {
            ASSERT_EQ(blocks[b].size(), 12000u);
            EXPECT_EQ(positionOf(blocks[b][0]), c.starts[b] % 8192) << b;
        }
    }

    const auto single = readAnalysisExcerpts(formats, halfSecond, 12000, 6, 0.0, -1.0);
    ASSERT_EQ(single.size(), 1u);
    ASSERT_EQ(single[0].size(), 12000u);
    EXPECT_EQ(single[0][7999], 0.25f);
    EXPECT_TRUE(std::all_of(single[0].begin() + 8000, single[0].end(), [](float v) { return v == 0.0f; }));

    EXPECT_TRUE(readAnalysisExcerpts(formats, fiveSeconds, 0, 6, 0.0, -1.0).empty());
    EXPECT_TRUE(readAnalysisExcerpts(formats, fiveSeconds, 12000, 0, 0.0, -1.0).empty());
}

TEST_F(AnalysisAudioReaderTest, ResampledBlocksHaveTheBlockLength)
{
    const auto at44k = wav("44k.wav", 1, 44100 * 3, 44100.0, [](int, int i) { return 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * i / 44100.0f); });
    const auto blocks = readAnalysisExcerpts(formats, at44k, 12000, 6, 0.0, -1.0);
    ASSERT_EQ(blocks.size(), 6u);
    for (const auto& block : blocks)
    {
        ASSERT_EQ(block.size(), 12000u);
        float peak = 0.0f;
        for (const float v : block)
            peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.5f, 0.01f);
    }
}

TEST_F(AnalysisAudioReaderTest, StereoImageOfFourFiles)
{
    const auto tone = [](int i) { return 0.5f * std::sin(i * 0.05f); };
    struct Case
    {
        const char* name;
        int channels;
        std::function<float(int, int)> value;
        double phase, side, imbalance;
        double tolerance;
    };
    const Case cases[] = {
        { "one channel", 1, [&](int, int i) { return tone(i); }, 1.0, 0.0, 0.0, 1e-6 },
        { "right is left inverted", 2, [&](int c, int i) { return c == 0 ? tone(i) : -tone(i); }, -1.0, 2.0, 0.0, 1e-6 },
        { "silent right", 2, [&](int c, int i) { return c == 0 ? tone(i) : 0.0f; }, 0.0, 1.0, 1.0, 1e-6 },
        { "all zero", 2, [](int, int) { return 0.0f; }, 0.0, 0.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Longer than one 32768-frame chunk, so the chunks add up.
        const auto file = wav("stereo.wav", c.channels, 40000, 16000.0, c.value);
        const auto result = analyzeStereo(formats, file);
        ASSERT_EQ(result.size(), 3);
        EXPECT_EQ(result.getName(0).toString(), "phase_corr");
        EXPECT_EQ(result.getName(1).toString(), "side_ratio");
        EXPECT_EQ(result.getName(2).toString(), "stereo_imbalance");
        EXPECT_NEAR(static_cast<double>(result["phase_corr"]), c.phase, c.tolerance);
        EXPECT_NEAR(static_cast<double>(result["side_ratio"]), c.side, c.tolerance);
        EXPECT_NEAR(static_cast<double>(result["stereo_imbalance"]), c.imbalance, c.tolerance);
    }
    const auto unreadable = analyzeStereo(formats, juce::File((folder / "missing.wav").string()));
    EXPECT_EQ(static_cast<double>(unreadable["phase_corr"]), 1.0);
    EXPECT_EQ(static_cast<double>(unreadable["side_ratio"]), 0.0);
}

// A float file may hold NaN or infinite samples (a filter that blew up while
// it was rendered). They read as silence, so a file answers as its twin with
// zeros there, in the resampled and the direct decode, the excerpts and the
// stereo sums alike.
TEST_F(AnalysisAudioReaderTest, NonFiniteSamplesReadAsSilence)
{
    const auto tone = [](int c, int i) { return (c == 0 ? 0.5f : 0.3f) * std::sin(i * 0.02f); };
    const auto broken = [](int c, int i) { return (c == 0 && i == 5000) || (c == 1 && i == 33000) || (c == 0 && i == 20000); };
    const auto brokenValue = [](int c, int i) {
        if (c == 0 && i == 5000)
            return std::numeric_limits<float>::quiet_NaN();
        return c == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    };
    for (const double rate : { 16000.0, 48000.0 })
    {
        SCOPED_TRACE(rate);
        const juce::File file((folder / "non-finite.wav").string());
        const juce::File twin((folder / "zeros.wav").string());
        ASSERT_TRUE(writeTestWav(file, 2, 40000, rate,
                                 [&](int c, int i) { return broken(c, i) ? brokenValue(c, i) : tone(c, i); }, 32));
        ASSERT_TRUE(writeTestWav(twin, 2, 40000, rate, [&](int c, int i) { return broken(c, i) ? 0.0f : tone(c, i); }, 32));

        expectReadAsTwin(file, twin);
    }
}

// A damaged float file also holds finite samples near the largest float. The
// interpolator sums in float, so a few of them side by side came out of a
// resampling as infinity or NaN, and the band sums of the features with them.
// Resampled output is as finite as its input.
TEST_F(AnalysisAudioReaderTest, SamplesNearTheLargestFloatResampleToFiniteValues)
{
    const float largest = std::numeric_limits<float>::max();
    const juce::File file((folder / "huge.wav").string());
    ASSERT_TRUE(writeTestWav(file, 1, 60000, 44100.0, [&](int, int i) {
        if (i % 7919 < 3)
            return i % 2 == 0 ? largest : -largest;
        return 0.5f * std::sin(i * 0.02f);
    }, 32));
    const auto allFinite = [](const std::vector<float>& samples) {
        return std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
    };

    const auto whole = decodeMono16k(formats, file, -1);
    ASSERT_FALSE(whole.empty());
    EXPECT_TRUE(allFinite(whole));
    EXPECT_TRUE(allFinite(decodeMono16kFrom(formats, file, 3000, 8000)));
    std::vector<float> excerpts;
    for (const auto& block : readAnalysisExcerpts(formats, file, 4000, 6, 0.0, -1.0))
    {
        EXPECT_TRUE(allFinite(block));
        excerpts.insert(excerpts.end(), block.begin(), block.end());
    }
    const auto features = analyzeAudioFeatures(excerpts, analyzeStereo(formats, file));
    ASSERT_EQ(features.size(), featureCount);
    for (int i = 0; i < features.size(); ++i)
        EXPECT_TRUE(std::isfinite(static_cast<double>(features.getValueAt(i)))) << features.getName(i).toString();
}

TEST_F(AnalysisAudioReaderTest, OtherContainersAreDecodedByFfmpegIntoAPrivateFolder)
{
    const auto source = wav("source.wav", 2, 2 * 44100, 44100.0,
                            [](int, int i) { return 0.5f * static_cast<float>(std::sin(2.0 * readerTestPi * 220.0 * i / 44100.0)); });
    const auto mp3 = folder / "tone.mp3";
    const auto video = folder / "clip.mp4";
    if (! convert({ "-i", source.getFullPathName().toStdString(), "-c:a", "libmp3lame", "-b:a", "192k", mp3.string() })
        || ! convert({ "-f", "lavfi", "-i", "color=c=black:s=64x64:d=2", "-i", source.getFullPathName().toStdString(),
                       "-shortest", "-c:v", "mpeg4", "-c:a", "aac", "-b:a", "192k", video.string() }))
        GTEST_SKIP() << "ffmpeg cannot make the test files here";

    const auto reference = decodeMono16k(formats, source, -1);
    ASSERT_EQ(reference.size(), 32000u);
    for (const auto& path : { mp3, video })
    {
        SCOPED_TRACE(path.filename().string());
        const juce::File file(path.string());
        ASSERT_EQ(std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file)), nullptr);
        const auto decoded = decodeMono16k(formats, file, -1);
        // Codec padding may add or drop a frame's worth at the ends; a lossy
        // codec keeps a 220 Hz tone within a few hundredths.
        ASSERT_NEAR(static_cast<double>(decoded.size()), 32000.0, 1200.0);
        double worst = 0.0;
        for (std::size_t i = 2000; i < 30000; ++i)
            worst = std::max(worst, static_cast<double>(std::abs(decoded[i] - reference[i])));
        EXPECT_LT(worst, 0.03);
        EXPECT_TRUE(cacheHoldsNoWorkFolder());
    }
}

TEST_F(AnalysisAudioReaderTest, ProtocolLookingNamesAreReadAsFiles)
{
    const auto source = wav("source.wav", 1, 16000, 16000.0, [](int, int i) { return 0.25f * std::sin(i * 0.1f); });
    // Named like ffmpeg's concatenation protocol; without "file:" ffmpeg would
    // read a.mp3 and b.mp3 instead of this file.
    const auto tricky = folder / "concat:a.mp3|b.mp3";
    if (! convert({ "-i", source.getFullPathName().toStdString(), "-c:a", "libmp3lame", "file:" + tricky.string() }))
        GTEST_SKIP() << "ffmpeg cannot make the test file here";
    EXPECT_TRUE(convert({ "-i", source.getFullPathName().toStdString(), "-t", "0.2", "-c:a", "libmp3lame",
                          (folder / "a.mp3").string() }));
    const auto decoded = decodeMono16k(formats, juce::File(tricky.string()), -1);
    EXPECT_NEAR(static_cast<double>(decoded.size()), 16000.0, 1200.0);

    // The tool never sees the name: its input is the descriptor opened here,
    // the one argument after "-i".
    const auto opened = tramelo::MediaToolInput::open(tricky);
    ASSERT_TRUE(opened.has_value());
    const auto arguments = ffmpegDecodeArguments(*opened, folder / "out.wav");
    const auto input = std::find(arguments.begin(), arguments.end(), "-i");
    ASSERT_NE(input, arguments.end());
    ASSERT_NE(input + 1, arguments.end());
    EXPECT_EQ(*(input + 1), "file:/proc/self/fd/" + std::to_string(opened->descriptor()));
    EXPECT_EQ(arguments.back(), (folder / "out.wav").string());
}

TEST_F(AnalysisAudioReaderTest, TheFormatComesFromTheNameNotFromTheContent)
{
    const auto source = wav("source.wav", 1, 16000, 16000.0, [](int, int i) { return 0.25f * std::sin(i * 0.1f); });
    if (! convert({ "-i", source.getFullPathName().toStdString(), "-c:a", "libmp3lame", (folder / "other.mp3").string() }))
        GTEST_SKIP() << "ffmpeg cannot make the test file here";
    // Named like audio, really a playlist that pulls another local file in.
    const juce::File playlist((folder / "song.mp3").string());
    ASSERT_TRUE(playlist.replaceWithText("ffconcat version 1.0\nfile 'other.mp3'\n"));
    EXPECT_TRUE(decodeMono16k(formats, playlist, -1).empty());
    EXPECT_TRUE(cacheHoldsNoWorkFolder());

    const auto opened = tramelo::MediaToolInput::open(playlist.getFullPathName().toStdString());
    ASSERT_TRUE(opened.has_value());
    const auto arguments = ffmpegDecodeArguments(*opened, folder / "out.wav");
    const std::vector<std::string> input { "-protocol_whitelist", "file", "-f", "mp3", "-i",
                                           "file:/proc/self/fd/" + std::to_string(opened->descriptor()) };
    EXPECT_NE(std::search(arguments.begin(), arguments.end(), input.begin(), input.end()), arguments.end());

    const auto fifo = folder / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(decodeWithFfmpeg(juce::File(fifo.string()), folder / "out.wav"));
    EXPECT_FALSE(tramelo::MediaToolInput::open(fifo).has_value());
    EXPECT_FALSE(tramelo::MediaToolInput::open(folder / "notes.txt").has_value());
}

// A FIFO, a device or a folder named like a file the formats read: opening
// it must neither wait for a writer (which holds the asset thread, or the
// message thread of a video's audio, for ever) nor read what it streams.
TEST_F(AnalysisAudioReaderTest, OnlyRegularFilesAreOpened)
{
    const auto fifo = folder / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(folder / "folder.wav");
    const auto source = wav("real.wav", 1, 1600, 16000.0, [](int, int i) { return 0.25f * std::sin(i * 0.1f); });
    const auto link = folder / "link.wav";
    fs::create_symlink(source.getFullPathName().toStdString(), link);
    fs::create_symlink("/dev/zero", folder / "zero.wav");

    for (const auto& refused : { fifo, folder / "folder.wav", folder / "zero.wav" })
    {
        const juce::File file(refused.string());
        EXPECT_EQ(AnalysisAudioReader::open(formats, file), nullptr) << refused;
        EXPECT_TRUE(decodeMono16k(formats, file, -1).empty()) << refused;
        EXPECT_TRUE(readAnalysisExcerpts(formats, file, 1600, 2, 0.0, -1.0).empty()) << refused;
    }
    // A link to a regular file is read as that file.
    EXPECT_EQ(decodeMono16k(formats, juce::File(link.string()), -1), decodeMono16k(formats, source, -1));
    EXPECT_EQ(decodeMono16k(formats, source, -1).size(), 1600u);
    EXPECT_TRUE(cacheHoldsNoWorkFolder());
}

// A file cut short after it was opened (rewritten by another program while
// a clip loads) reads as far as it goes and then ends: a FLAC decoder asked
// the stream whether it was exhausted and read on for ever.
TEST_F(AnalysisAudioReaderTest, AFileCutShortAfterTheOpenEndsTheRead)
{
    juce::FlacAudioFormat flac;
    const juce::File file((folder / "cut.flac").string());
    ASSERT_TRUE(writeTestAudioFile(flac, file, 2, 150000, 48000.0, [](int, int i) { return 0.3f * std::sin(i * 0.03f); }));
    const auto reader = createRegularFileReader(formats, file);
    ASSERT_NE(reader, nullptr);
    fs::resize_file(file.getFullPathName().toStdString(), static_cast<std::uintmax_t>(file.getSize() / 2));

    juce::AudioBuffer<float> samples(2, 150000);
    reader->read(&samples, 0, 150000, 0, true, true);
    EXPECT_EQ(samples.getMagnitude(0, 140000, 10000), 0.0f) << "what the file no longer holds reads as silence";
    EXPECT_GT(samples.getMagnitude(0, 0, 1000), 0.1f);
}

// A FLAC header damaged to claim more channels than its frames carry: the
// decoder hands over pointers only for a frame's own channels (on a seek the
// rest are whatever the stack held), and reading the rest crashed the
// program. The file reads as its intact twin, the extra channels as the
// frame's last.
TEST_F(AnalysisAudioReaderTest, AFlacHeaderClaimingMoreChannelsReadsAsItsFrames)
{
    juce::FlacAudioFormat flac;
    const juce::File intact((folder / "intact.flac").string());
    ASSERT_TRUE(writeTestAudioFile(flac, intact, 2, 96000, 48000.0,
                                   [](int c, int i) { return (c == 0 ? 0.5f : 0.25f) * std::sin(i * (c == 0 ? 0.03f : 0.011f)); }));
    const juce::File damaged((folder / "damaged.flac").string());
    ASSERT_TRUE(intact.copyFileTo(damaged));
    {
        // The stream information block follows "fLaC" and its 4-byte header;
        // its 13th byte holds the channel count less one in bits 1 to 3.
        std::fstream bytes(damaged.getFullPathName().toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        char value = 0;
        bytes.seekg(20);
        bytes.read(&value, 1);
        ASSERT_EQ((value >> 1) & 7, 1) << "written as two channels";
        value = static_cast<char>((value & ~0x0e) | (6 << 1));
        bytes.seekp(20);
        bytes.write(&value, 1);
    }
    ASSERT_EQ(createRegularFileReader(formats, damaged)->numChannels, 7u);

    expectReadAsTwin(damaged, intact);
}

// Bytes of a number, least significant first or last.
void appendNumber(std::string& bytes, std::uint64_t value, int size, bool bigEndian)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * (bigEndian ? size - 1 - i : i))));
}

// A frame longer than the few kilobytes the WAV and AIFF readers read through
// at a time (thousands of channels) made them read no frame per pass, for
// ever: the asset thread hung on such a file. Its frames are read.
TEST_F(AnalysisAudioReaderTest, AFrameLongerThanTheReadersBufferIsRead)
{
    constexpr int frames = 100;
    const auto first = [](int i) { return static_cast<float>((i % 50) - 25) / 64.0f; };
    std::vector<float> expected;
    for (int i = 0; i < frames; ++i)
        expected.push_back(first(i));
    // Frame after frame, channel 0 `first` and the others something else.
    const auto interleaved = [&](int channels, const std::function<void(std::string&, float)>& append) {
        std::string data;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                append(data, c == 0 ? first(i) : static_cast<float>((c + i) % 7) / 16.0f);
        return data;
    };

    // 1,500 channels of 32-bit floats in a WAV file.
    std::string wavBytes;
    {
        constexpr int channels = 1500;
        const auto data = interleaved(channels, [](std::string& bytes, float value) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            appendNumber(bytes, bits, 4, false);
        });
        wavBytes = "RIFF";
        appendNumber(wavBytes, 4 + 24 + 8 + data.size(), 4, false);
        wavBytes += "WAVEfmt ";
        appendNumber(wavBytes, 16, 4, false);
        appendNumber(wavBytes, 3, 2, false); // float
        appendNumber(wavBytes, channels, 2, false);
        appendNumber(wavBytes, 16000, 4, false);
        appendNumber(wavBytes, 16000 * channels * 4, 4, false);
        appendNumber(wavBytes, channels * 4, 2, false);
        appendNumber(wavBytes, 32, 2, false);
        wavBytes += "data";
        appendNumber(wavBytes, data.size(), 4, false);
        wavBytes += data;
    }
    // 3,000 channels of 16 bits in an AIFF file.
    std::string aiffBytes;
    {
        constexpr int channels = 3000;
        const auto data = interleaved(channels, [](std::string& bytes, float value) {
            appendNumber(bytes, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32768.0f)), 2, true);
        });
        std::string chunks = "COMM";
        appendNumber(chunks, 18, 4, true);
        appendNumber(chunks, channels, 2, true);
        appendNumber(chunks, frames, 4, true);
        appendNumber(chunks, 16, 2, true);
        chunks += std::string("\x40\x0c\xfa\x00\x00\x00\x00\x00\x00\x00", 10); // 16000 as an 80-bit float
        chunks += "SSND";
        appendNumber(chunks, 8 + data.size(), 4, true);
        appendNumber(chunks, 0, 8, true); // offset and block size
        chunks += data;
        aiffBytes = "FORM";
        appendNumber(aiffBytes, 4 + chunks.size(), 4, true);
        aiffBytes += "AIFF" + chunks;
    }

    for (const auto& [name, bytes] : { std::pair { "wide.wav", wavBytes }, std::pair { "wide.aiff", aiffBytes } })
    {
        SCOPED_TRACE(name);
        const juce::File file((folder / name).string());
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary) << bytes;
        EXPECT_EQ(decodeMono16k(formats, file, -1), expected);
        const auto blocks = readAnalysisExcerpts(formats, file, 40, 2, 0.0, -1.0);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[1], std::vector<float>(expected.end() - 40, expected.end()));
        EXPECT_GT(static_cast<double>(analyzeStereo(formats, file)["side_ratio"]), 0.0);
    }
}

// Metadata chunks claiming more than the file holds, last in a WAV or AIFF
// file: the readers sized a chunk's buffer by its claim (4 GB asked for by a
// file of a few hundred bytes), made entries for every cue or note a count
// claimed, and at the end of a cut cue list stood still for ever. The file
// reads as its samples, with no buffer or metadata beyond what its bytes hold.
TEST_F(AnalysisAudioReaderTest, MetadataClaimingMoreThanTheFileHoldsIsReadAsFarAsTheFileGoes)
{
    const auto value = [](int, int i) { return static_cast<float>((i % 16) - 8) / 64.0f; };
    juce::AiffAudioFormat aiffFormat;
    const juce::File wavTwin((folder / "twin.wav").string());
    const juce::File aiffTwin((folder / "twin.aiff").string());
    ASSERT_TRUE(writeTestWav(wavTwin, 1, 64, 16000.0, value));
    ASSERT_TRUE(writeTestAudioFile(aiffFormat, aiffTwin, 1, 64, 16000.0, value));

    const auto chunk = [](const char* type, std::uint32_t claimedLength, bool bigEndian, std::string body) {
        std::string bytes(type, 4);
        appendNumber(bytes, claimedLength, 4, bigEndian);
        return bytes + body;
    };
    const auto count = [](std::uint64_t number, int size, bool bigEndian) {
        std::string bytes;
        appendNumber(bytes, number, size, bigEndian);
        return bytes;
    };
    constexpr std::uint32_t fourGigabytes = 0xfffffff0u;
    struct Case
    {
        const char* name;
        bool aiff;
        std::string chunk;
    };
    const Case cases[] = {
        { "bext.wav", false, chunk("bext", fourGigabytes, false, std::string(16, '\0')) },
        { "smpl.wav", false, chunk("smpl", fourGigabytes, false, std::string(16, '\0')) },
        { "inst.wav", false, chunk("inst", fourGigabytes, false, std::string(16, '\0')) },
        { "cue.wav", false, chunk("cue ", fourGigabytes, false, count(0xffffffffu, 4, false)) },
        { "adtl.wav", false, chunk("LIST", 1000, false, "adtl") },
        { "inst.aiff", true, chunk("INST", fourGigabytes, true, std::string(20, '\0')) },
        { "mark.aiff", true, chunk("MARK", 2, true, count(65535, 2, true)) },
        { "comt.aiff", true, chunk("COMT", 2, true, count(65535, 2, true)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto& twin = c.aiff ? aiffTwin : wavTwin;
        juce::MemoryBlock twinBytes;
        ASSERT_TRUE(twin.loadFileAsData(twinBytes));
        std::string bytes(static_cast<const char*>(twinBytes.getData()), twinBytes.getSize());
        bytes += c.chunk;
        // The container's own length takes the chunk in.
        const auto containerLength = count(bytes.size() - 8, 4, c.aiff);
        bytes.replace(4, 4, containerLength);
        const juce::File file((folder / c.name).string());
        std::ofstream(file.getFullPathName().toStdString(), std::ios::binary) << bytes;

        tramelo::testing::resetCountedAllocations();
        std::unique_ptr<juce::AudioFormatReader> reader;
        {
            const tramelo::testing::ScopedAllocationCount counting;
            reader = createRegularFileReader(formats, file);
        }
        ASSERT_NE(reader, nullptr);
        EXPECT_LE(tramelo::testing::largestCountedAllocation(), 1L << 20);
        EXPECT_LT(reader->metadataValues.size(), static_cast<int>(bytes.size()));
        expectReadAsTwin(file, twin);
    }
}

TEST_F(AnalysisAudioReaderTest, WithoutFfmpegOtherContainersGiveNothing)
{
    // Bytes no format reader accepts stand for a container only ffmpeg reads.
    const juce::File file((folder / "song.mp3").string());
    ASSERT_TRUE(file.replaceWithText("ID3 not really audio"));
    fs::create_directories(folder / "empty-path");
    environment.set("PATH", (folder / "empty-path").string());

    EXPECT_TRUE(decodeMono16k(formats, file, -1).empty());
    EXPECT_TRUE(readAnalysisExcerpts(formats, file, 12000, 6, 0.0, -1.0).empty());
    EXPECT_EQ(static_cast<double>(analyzeStereo(formats, file)["phase_corr"]), 1.0);
    EXPECT_TRUE(cacheHoldsNoWorkFolder());
}

// A quit waits on the message thread for the asset job: one stuck in the media
// tool must end it at once, not after the tool's time-out, and leave no work
// folder behind. The stand-in tool says it started through a FIFO, then would
// sleep and leave a mark only if it ran on.
TEST_F(AnalysisAudioReaderTest, AStopAskedOfTheJobEndsTheMediaToolAtOnce)
{
    const juce::File file((folder / "song.mp3").string());
    ASSERT_TRUE(file.replaceWithText("ID3 not really audio"));
    const auto tools = folder / "tools";
    fs::create_directories(tools);
    const auto started = folder / "started";
    const auto ranOn = folder / "ran-on";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    const auto tool = tools / "ffmpeg";
    std::ofstream(tool) << "#!/bin/sh\necho up > '" << started.string() << "'\n/bin/sleep 30\n/bin/touch '" << ranOn.string() << "'\n";
    fs::permissions(tool, fs::perms::owner_all);
    environment.set("PATH", tools.string());

    juce::ThreadPool pool(1);
    std::vector<float> decoded { 1.0f };
    pool.addJob([&] { decoded = decodeMono16k(formats, file, -1); });
    // Opening the FIFO waits for the tool to open it: the tool is running.
    std::string line;
    std::ifstream(started) >> line;
    ASSERT_EQ(line, "up");

    pool.removeAllJobs(true, -1);
    EXPECT_TRUE(decoded.empty()) << "a stopped decode gives nothing";
    EXPECT_FALSE(fs::exists(ranOn)) << "the tool was ended, not waited for";
    EXPECT_TRUE(cacheHoldsNoWorkFolder());
}

} // namespace
} // namespace tramelo_engine::testing
