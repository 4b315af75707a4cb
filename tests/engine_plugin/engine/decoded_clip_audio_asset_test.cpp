#include "engine_plugin/engine/decoded_clip_audio_asset.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include "embedding/installed_program.h"

#include <atomic>
#include <cstdint>
#include <complex>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace tramelo_engine::testing
{
namespace
{
// A reader that reports what a test needs and fills every channel with its index + 1.
class ScriptedReader : public juce::AudioFormatReader
{
public:
    ScriptedReader(unsigned channels, juce::int64 length, double rate, bool readSucceeds)
        : juce::AudioFormatReader(nullptr, "scripted"), succeeds(readSucceeds)
    {
        numChannels = channels;
        lengthInSamples = length;
        sampleRate = rate;
        usesFloatingPointData = true;
        bitsPerSample = 32;
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64,
                     int numSamples) override
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (auto* dest = reinterpret_cast<float*>(destSamples[channel]))
                juce::FloatVectorOperations::fill(dest + startOffsetInDestBuffer, static_cast<float>(channel + 1),
                                                  numSamples);
        return succeeds;
    }

private:
    bool succeeds;
};

// A quit waits on the message thread for the job decoding a clip: asked to
// stop, the decode reads no further block and gives no asset to cache.
TEST(DecodedClipAudioAsset, ADecodeAskedToStopReadsNoFurther)
{
    class StoppingReader : public ScriptedReader
    {
    public:
        StoppingReader() : ScriptedReader(2, 4 << 18, 48000.0, true) {}
        bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 start,
                         int numSamples) override
        {
            ++reads;
            // A shutdown asks while the first block is read.
            if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
                job->signalJobShouldExit();
            return ScriptedReader::readSamples(destSamples, numDestChannels, startOffsetInDestBuffer, start, numSamples);
        }
        std::atomic<int> reads { 0 };
    };
    StoppingReader reader;
    std::shared_ptr<DecodedClipAudioAsset> asset;
    juce::WaitableEvent decoded;
    juce::ThreadPool pool(1);
    pool.addJob([&] {
        asset = makeDecodedClipAudioAsset(reader);
        decoded.signal();
    });
    decoded.wait();
    EXPECT_EQ(asset, nullptr);
    EXPECT_EQ(reader.reads.load(), 1);

    // Outside a pool job nothing asks it to stop.
    ScriptedReader whole(1, 1000, 48000.0, true);
    EXPECT_NE(makeDecodedClipAudioAsset(whole), nullptr);
}

TEST(DecodedClipAudioAsset, ReaderEdgeCases)
{
    struct Case
    {
        const char* what;
        unsigned channels;
        juce::int64 length;
        double rate;
        bool readSucceeds;
        bool decodes;
        double expectedRate;
        float right; // what the second channel holds
    };
    const Case cases[] = {
        { "stereo", 2, 100, 48000.0, true, true, 48000.0, 2.0f },
        { "mono fills both channels", 1, 100, 22050.0, true, true, 22050.0, 1.0f },
        { "more channels keep the first two", 6, 100, 44100.0, true, true, 44100.0, 2.0f },
        { "rate 0 plays as 44.1 kHz", 2, 100, 0.0, true, true, 44100.0, 2.0f },
        { "no channels", 0, 100, 44100.0, true, false, 0.0, 0.0f },
        { "empty", 2, 0, 44100.0, true, false, 0.0, 0.0f },
        { "longer than a buffer can hold", 2, juce::int64(std::numeric_limits<int>::max()) + 1, 44100.0, true, false,
          0.0, 0.0f },
        { "failed read", 2, 100, 44100.0, false, false, 0.0, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScriptedReader reader(c.channels, c.length, c.rate, c.readSucceeds);
        const auto asset = makeDecodedClipAudioAsset(reader);
        ASSERT_EQ(asset != nullptr, c.decodes);
        if (asset == nullptr)
            continue;
        EXPECT_EQ(asset->samples.getNumChannels(), 2);
        EXPECT_EQ(asset->samples.getNumSamples(), c.length);
        EXPECT_EQ(asset->sampleRate, c.expectedRate);
        EXPECT_EQ(asset->samples.getSample(0, 99), 1.0f);
        EXPECT_EQ(asset->samples.getSample(1, 99), c.right);
    }
}

class ClipAssetCacheTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly(); // registers the audio formats
    }

    juce::File wav(const char* name, int channels = 2)
    {
        const juce::File file((folder / name).string());
        EXPECT_TRUE(writeTestWav(file, channels, 4800, 48000.0, rampValue));
        return file;
    }

    tramelo::testing::TemporaryFolder folder;
};

TEST_F(ClipAssetCacheTest, OneUnchangedFileDecodesOnceAndIsFreedWithItsLastUser)
{
    const auto file = wav("a.wav");
    auto first = engine->clipSlots().getOrDecodeClipAsset(file);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->samples.getNumSamples(), 4800);
    EXPECT_NEAR(first->samples.getSample(1, 10), rampValue(1, 10), 1e-4);
    EXPECT_EQ(engine->clipSlots().getOrDecodeClipAsset(file), first);
    EXPECT_EQ(engine->clipSlots().getClipAsset(file), first);

    const std::weak_ptr<DecodedClipAudioAsset> watched = first;
    first.reset();
    EXPECT_TRUE(watched.expired()) << "the cache must not keep an asset alive";
    EXPECT_NE(engine->clipSlots().getOrDecodeClipAsset(file), nullptr);
}

TEST_F(ClipAssetCacheTest, ShutdownForgetsEveryDecodedAsset)
{
    const auto file = wav("a.wav");
    const auto before = engine->clipSlots().getOrDecodeClipAsset(file);
    ASSERT_NE(before, nullptr);
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    initialiseQuietly();
    // A user from the last session still holds the old asset; the new
    // session decodes its own.
    const auto after = engine->clipSlots().getOrDecodeClipAsset(file);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(engine->clipSlots().getOrDecodeClipAsset(file), after);
}

TEST_F(ClipAssetCacheTest, ARewrittenFileDecodesAgainWhileOldUsersKeepTheirAsset)
{
    const auto file = wav("a.wav");
    const auto before = engine->clipSlots().getOrDecodeClipAsset(file);
    ASSERT_NE(before, nullptr);
    const auto keyBefore = ClipSlots::clipAssetCacheKey(file);
    ASSERT_TRUE(file.setLastModificationTime(file.getLastModificationTime() + juce::RelativeTime::seconds(5)));
    EXPECT_NE(ClipSlots::clipAssetCacheKey(file), keyBefore);

    const auto after = engine->clipSlots().getOrDecodeClipAsset(file);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(keyBefore.rfind(file.getFullPathName().toStdString() + "\n", 0), 0u);
}

// A render or import that puts another file of the same length under a path
// within one second of the last: the old file's audio must not be played.
TEST_F(ClipAssetCacheTest, AFileReplacedWithinOneSecondByOneOfTheSameSizeDecodesAgain)
{
    const auto setModified = [](const juce::File& file, std::int64_t ms) {
        const struct timespec times[2] = { { 0, UTIME_OMIT },
                                           { static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L } };
        return ::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
    };
    const auto silence = [](int, int) { return 0.0f; };
    constexpr std::int64_t second = 1'700'000'000'000;
    for (const bool renamedOver : { true, false })
    {
        SCOPED_TRACE(renamedOver ? "renamed over" : "deleted and written again");
        const auto file = wav(renamedOver ? "renamed.wav" : "rewritten.wav");
        ASSERT_TRUE(setModified(file, second + 100));
        const auto sizeBefore = file.getSize();
        const auto before = engine->clipSlots().getOrDecodeClipAsset(file);
        ASSERT_NE(before, nullptr);

        const auto written = renamedOver ? file.getSiblingFile("next.wav") : file;
        ASSERT_TRUE(writeTestWav(written, 2, 4800, 48000.0, silence));
        if (renamedOver)
            ASSERT_TRUE(written.moveFileTo(file));
        ASSERT_EQ(file.getSize(), sizeBefore);
        ASSERT_TRUE(setModified(file, second + 600));

        const auto after = engine->clipSlots().getOrDecodeClipAsset(file);
        ASSERT_NE(after, nullptr);
        EXPECT_NE(after, before);
        EXPECT_EQ(after->samples.getMagnitude(0, 4800), 0.0f) << "the replaced file's audio was given";
        EXPECT_GT(before->samples.getMagnitude(0, 4800), 0.0f) << "its user keeps the old audio";
    }
}

TEST_F(ClipAssetCacheTest, CallersDecodingAtOnceAllReceiveTheFirstStoredAsset)
{
    const auto file = wav("shared.wav");
    constexpr int callers = 6;
    std::vector<std::shared_ptr<DecodedClipAudioAsset>> results(callers);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < callers)
                std::this_thread::yield();
            results[static_cast<size_t>(i)] = engine->clipSlots().getOrDecodeClipAsset(file);
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(results[0], nullptr);
    for (const auto& result : results)
        EXPECT_EQ(result, results[0]);
}

TEST_F(ClipAssetCacheTest, MonoFilesBecomeStereo)
{
    const auto asset = engine->clipSlots().getOrDecodeClipAsset(wav("mono.wav", 1));
    ASSERT_NE(asset, nullptr);
    for (int frame : { 0, 123, 4799 })
        EXPECT_EQ(asset->samples.getSample(0, frame), asset->samples.getSample(1, frame));
}

TEST_F(ClipAssetCacheTest, WhatIsNoReadableFileGivesNothing)
{
    const juce::File folderItself(folder.path().string());
    const juce::File notAudio((folder / "notes.wav").string());
    ASSERT_TRUE(notAudio.replaceWithText("not a wave file"));
    // One channel of 7 bits: frames of no whole byte, which the read divided by.
    const juce::File underAByte((folder / "seven-bits.aiff").string());
    const unsigned char sevenBits[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 30, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 18,
                                        0, 1, 0, 0, 0, 10, 0, 7, 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(underAByte.replaceWithData(sevenBits, sizeof sevenBits));
    for (const auto& file : { folderItself, folderItself.getChildFile("missing.wav"), notAudio, underAByte })
        EXPECT_EQ(engine->clipSlots().getOrDecodeClipAsset(file), nullptr) << file.getFullPathName();
}

// A project may hold audio the format manager cannot read: a bundle keeps its
// files as they were (an MP3 stays an MP3), and a clip of one must still play.
TEST_F(ClipAssetCacheTest, CompressedFilesTheFormatsCannotReadAreDecodedByFfmpeg)
{
    tramelo::testing::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    const auto source = juce::File((folder / "source.wav").string());
    ASSERT_TRUE(writeTestWav(source, 2, 48000, 48000.0, [](int, int i) {
        return 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));
    }));
    for (const auto& [name, codec] : { std::pair<const char*, const char*>("tone.mp3", "libmp3lame"), { "tone.m4a", "aac" } })
    {
        SCOPED_TRACE(name);
        const juce::File file((folder / name).string());
        if (! tramelo::runInstalledProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                             source.getFullPathName().toStdString(), "-c:a", codec,
                                             file.getFullPathName().toStdString() },
                                           60000, false))
            GTEST_SKIP() << "ffmpeg cannot make the test files here";
        const auto asset = engine->clipSlots().getOrDecodeClipAsset(file);
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->sampleRate, 48000.0);
        // Codec padding may add a frame's worth at the ends.
        EXPECT_NEAR(asset->samples.getNumSamples(), 48000, 2400);
        EXPECT_NEAR(asset->samples.getMagnitude(0, 0, asset->samples.getNumSamples()), 0.5f, 0.05f);
        EXPECT_EQ(engine->clipSlots().getOrDecodeClipAsset(file), asset) << "decoded once";
    }
    const auto work = folder / "cache" / "tramelo";
    EXPECT_TRUE(! std::filesystem::exists(work) || std::filesystem::is_empty(work)) << "the decode's work folder stayed";
}

// Channel c of a multichannel fixture is a tone of its own frequency, whole
// cycles in the file, so each decoded channel can be told by its spectrum. The
// tones are low: an encoder may band-limit a low-frequency effects channel.
constexpr int toneFixtureFrames = 48000;
constexpr double toneFixtureRate = 48000.0;

double toneFrequency(int channel) { return 30.0 + 10.0 * channel; }

float fixtureTone(int channel, int frame)
{
    return 0.4f * static_cast<float>(
               std::sin(2.0 * juce::MathConstants<double>::pi * toneFrequency(channel) * frame / toneFixtureRate));
}

bool writeToneOgg(const juce::File& file, int channels)
{
    juce::OggVorbisAudioFormat ogg;
    return writeTestAudioFile(ogg, file, channels, toneFixtureFrames, toneFixtureRate, fixtureTone, 16, 5);
}

// Which fixture channel (its tone) a decoded channel carries, of `channels`.
int toneIn(const float* samples, int frames, int channels)
{
    int best = -1;
    double bestMagnitude = 0.0;
    for (int channel = 0; channel < channels; ++channel)
    {
        std::complex<double> sum;
        const double step = 2.0 * juce::MathConstants<double>::pi * toneFrequency(channel) / toneFixtureRate;
        for (int i = 0; i < frames; ++i)
            sum += static_cast<double>(samples[i]) * std::polar(1.0, -step * i);
        if (std::abs(sum) > bestMagnitude)
        {
            bestMagnitude = std::abs(sum);
            best = channel;
        }
    }
    return best;
}

// An Ogg Vorbis file keeps its channels in Vorbis's order (front left,
// centre, front right, ...); a clip plays its front pair, as a WAV, FLAC or
// AIFF of the same music does, never its centre on the right.
TEST_F(ClipAssetCacheTest, MultichannelOggVorbisPlaysItsFrontPair)
{
    struct Case
    {
        int channels;
        int frontRight; // the Vorbis channel that is front right
    };
    const Case cases[] = { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 1 }, { 5, 2 }, { 6, 2 }, { 7, 2 }, { 8, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        const juce::File file((folder / ("tones" + std::to_string(c.channels) + ".ogg")).string());
        ASSERT_TRUE(writeToneOgg(file, c.channels));
        const auto asset = engine->clipSlots().getOrDecodeClipAsset(file);
        ASSERT_NE(asset, nullptr);
        const int frames = asset->samples.getNumSamples();
        EXPECT_EQ(toneIn(asset->samples.getReadPointer(0), frames, c.channels), 0);
        EXPECT_EQ(toneIn(asset->samples.getReadPointer(1), frames, c.channels), c.frontRight);
    }
}

// Every channel comes out in WAV order, whichever Vorbis order the file
// carries it in (from the Vorbis channel orders; 4 channels agree already).
TEST_F(ClipAssetCacheTest, MultichannelOggVorbisReadsEveryChannelInWavOrder)
{
    // For each WAV position, the Vorbis channel that belongs there.
    const std::vector<std::vector<int>> vorbisChannelAt = {
        { 0 },
        { 0, 1 },
        { 0, 2, 1 },
        { 0, 1, 2, 3 },
        { 0, 2, 1, 3, 4 },
        { 0, 2, 1, 5, 3, 4 },
        { 0, 2, 1, 6, 5, 3, 4 },
        { 0, 2, 1, 7, 5, 6, 3, 4 },
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& expected : vorbisChannelAt)
    {
        const int channels = static_cast<int>(expected.size());
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const juce::File file((folder / ("order" + std::to_string(channels) + ".ogg")).string());
        ASSERT_TRUE(writeToneOgg(file, channels));
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> all(channels, toneFixtureFrames);
        all.clear();
        reader->read(all.getArrayOfWritePointers(), channels, 0,
                     static_cast<int>(std::min<juce::int64>(reader->lengthInSamples, toneFixtureFrames)));
        for (int channel = 0; channel < channels; ++channel)
            EXPECT_EQ(toneIn(all.getReadPointer(channel), toneFixtureFrames, channels), expected[channel])
                << "WAV position " << channel;
    }
}

// An import converts the file with ffmpeg into a WAV copy; that copy and the
// Ogg played in place (a bundle keeps its files as they were, the sample
// preview reads them directly) carry every channel in the same place.
TEST_F(ClipAssetCacheTest, MultichannelOggVorbisReadsAsItsConvertedCopy)
{
    if (! tramelo::runInstalledProgram({ "ffmpeg", "-version" }, 60000, false))
        GTEST_SKIP() << "ffmpeg is not installed here";
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (int channels = 1; channels <= 8; ++channels)
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const juce::File ogg((folder / ("tones" + std::to_string(channels) + ".ogg")).string());
        const juce::File copy((folder / ("tones" + std::to_string(channels) + ".wav")).string());
        ASSERT_TRUE(writeToneOgg(ogg, channels));
        ASSERT_TRUE(tramelo::runInstalledProgram({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                                                   ogg.getFullPathName().toStdString(), "-vn", "-c:a", "pcm_s16le",
                                                   "-f", "wav", copy.getFullPathName().toStdString() },
                                                 60000, false));
        std::unique_ptr<juce::AudioFormatReader> direct(formats.createReaderFor(ogg));
        std::unique_ptr<juce::AudioFormatReader> converted(formats.createReaderFor(copy));
        ASSERT_NE(direct, nullptr);
        ASSERT_NE(converted, nullptr);
        ASSERT_EQ(converted->numChannels, direct->numChannels);
        const auto readAll = [channels](juce::AudioFormatReader& reader) {
            juce::AudioBuffer<float> all(channels, toneFixtureFrames);
            all.clear();
            const int frames = static_cast<int>(std::min<juce::int64>(reader.lengthInSamples, toneFixtureFrames));
            reader.read(all.getArrayOfWritePointers(), channels, 0, frames);
            return all;
        };
        const auto fromOgg = readAll(*direct);
        const auto fromCopy = readAll(*converted);
        for (int channel = 0; channel < channels; ++channel)
            EXPECT_EQ(toneIn(fromOgg.getReadPointer(channel), toneFixtureFrames, channels),
                      toneIn(fromCopy.getReadPointer(channel), toneFixtureFrames, channels))
                << "channel " << channel;
    }
}

} // namespace
} // namespace tramelo_engine::testing
