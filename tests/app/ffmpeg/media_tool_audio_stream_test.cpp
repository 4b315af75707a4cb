#include "app/ffmpeg/media_tool_audio_stream.h"

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "app/helpers/media/read_ahead_audio_source.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

class MediaToolAudioStreamTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        FFmpegKit::replaceToolPathForTesting("ffmpeg", {});
        FFprobeKit::replaceToolForTesting({});
    }

    // A decoder stand-in that writes its arguments, one a line, to the
    // returned file, sends frames frames of the level in the given channels
    // and then exits with the code, after closing its output and waiting
    // exitDelaySeconds when that is above 0.
    fs::path endingDecoder(int frames, int channels, int exitCode, int exitDelaySeconds = 0)
    {
        const auto arguments = temporary / "arguments";
        std::ostringstream body;
        body << "for argument in \"$@\"; do echo \"$argument\"; done > '" << arguments.string() << "'\n"
             << "head -c " << frames * channels * 2 << " /dev/zero | tr '\\000' '\\020'\n";
        if (exitDelaySeconds > 0)
            body << "exec >&-\nsleep " << exitDelaySeconds << "\n";
        body << "exit " << exitCode;
        FFmpegKit::replaceToolPathForTesting("ffmpeg", writeStubScript(temporary, "stub-ffmpeg", body.str()));
        return arguments;
    }

    // A probe stand-in that finds a stream of the given channels and length.
    static void probeFinds(const std::string& channels, double seconds)
    {
        FFprobeKit::replaceToolForTesting([channels, seconds](const std::vector<std::string>&, std::chrono::milliseconds, int) {
            MediaSession session;
            session.toolName = "ffprobe";
            session.output = "channels=" + channels + "\nduration=" + std::to_string(seconds) + "\n";
            session.returnCode = 0;
            return session;
        });
    }

    // A decoder stand-in: its first run sends firstFrames mono frames of one
    // level and then stalls with its output open; every later run sends the
    // level without end, or, when each run stalls, does the same as the first.
    void stallingDecoder(int firstFrames, bool eachRunStalls = false)
    {
        const auto marker = (temporary / "ran-once").string();
        std::ostringstream body;
        body << "level() { head -c \"$1\" /dev/zero | tr '\\000' '\\020'; }\n"
             << "if [ ! -e '" << marker << "' ] || " << (eachRunStalls ? "true" : "false") << "; then : > '" << marker << "'; level " << firstFrames * 2
             << "; exec sleep 600; fi\n"
             << "level 100000000";
        FFmpegKit::replaceToolPathForTesting("ffmpeg", writeStubScript(temporary, "stub-ffmpeg", body.str()));
    }

    // A decoder stand-in held by a switch: while the returned file exists,
    // each run sends framesBeforeHold mono frames of the level and then stalls
    // with its output open; once the file is gone a run sends the level
    // without end.
    fs::path heldDecoder(int framesBeforeHold)
    {
        const auto hold = temporary / "hold";
        std::ofstream(hold).close();
        std::ostringstream body;
        body << "level() { head -c \"$1\" /dev/zero | tr '\\000' '\\020'; }\n"
             << "if [ -e '" << hold.string() << "' ]; then level " << framesBeforeHold * 2 << "; exec sleep 600; fi\n"
             << "level 100000000";
        FFmpegKit::replaceToolPathForTesting("ffmpeg", writeStubScript(temporary, "stub-ffmpeg", body.str()));
        return hold;
    }

    fs::path fourSecondTone()
    {
        const auto source = temporary / "tone.wav";
        EXPECT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(source.string()), 1, rate * 4, rate, [](int, int) { return 0.25f; }));
        return source;
    }

    static constexpr int rate = 48000;
    const float level = static_cast<float>(0x1010) / 32768.0f;
    TemporaryFolder temporaryFolder;
    const fs::path temporary = temporaryFolder.path();
};

// The first frame of a block that is not the stub's level, or -1.
int firstOffLevel(const juce::AudioBuffer<float>& block, float level)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
        if (block.getSample(0, i) != level)
            return i;
    return -1;
}

// A read that waits for the decode rides out a stall: the decode starts
// again where it got to, and the block holds no silence.
TEST_F(MediaToolAudioStreamTest, AWaitingReadGoesOnWhereAStalledDecodeGotTo)
{
    const auto source = fourSecondTone();
    stallingDecoder(rate / 10);
    auto stream = openMediaToolAudioStream(source, MediaToolStreamReads::waitForTheDecode);
    ASSERT_NE(stream, nullptr);

    juce::AudioBuffer<float> block(1, rate / 5);
    stream->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
    EXPECT_EQ(firstOffLevel(block, level), -1) << "a stalled decode left silence";
    EXPECT_EQ(stream->getNextReadPosition(), rate / 5);
}

// The device's callback takes what is decoded and never waits for the rest:
// while the decode stalls it gets silence and the same place again, with no
// lock, wait or allocation.
TEST_F(MediaToolAudioStreamTest, TheDevicesReadNeverWaitsForAStalledDecode)
{
    if (! lockCountingAvailable())
        GTEST_SKIP() << "the sanitizers intercept the mutex functions; locks and waits are not counted";
    const auto source = fourSecondTone();
    constexpr int beforeTheStall = rate / 10;
    stallingDecoder(beforeTheStall, true);
    auto stream = openMediaToolAudioStream(source, MediaToolStreamReads::neverWait);
    ASSERT_NE(stream, nullptr);

    juce::AudioBuffer<float> block(2, 480);
    const auto pull = [&] {
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        return stream->getNextReadPosition();
    };
    // Each pull returns whatever there is, so the test pulls until the place reaches the stall.
    while (pull() < beforeTheStall)
        std::this_thread::yield();
    EXPECT_EQ(stream->getNextReadPosition(), beforeTheStall) << "the place moved past what was decoded";

    long locks = 0, waits = 0, allocations = 0;
    {
        resetCountedLocks();
        resetCountedAllocations();
        const ScopedLockCount countingLocks;
        const ScopedAllocationCount countingAllocations;
        for (int i = 0; i < 20; ++i)
            pull();
        locks = countedLocks();
        waits = countedWaits();
        allocations = countedAllocations() + countedFrees();
    }
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(block.getMagnitude(0, block.getNumSamples()), 0.0f) << "the stall is silence";
    EXPECT_EQ(stream->getNextReadPosition(), beforeTheStall) << "a block not decoded yet was passed over";
}

// A move that lands while a read waits inside its call for more of the
// decode ends that read: the place is the moved-to one, and the next reads
// play on from there. A move to where the read started is the case a
// comparison of frame values cannot tell from no move (a stop's rewind
// during the first block that gets decoded audio).
TEST_F(MediaToolAudioStreamTest, AMoveDuringAWaitingReadPlaysOnFromTheMovedToPlace)
{
    if (! lockCountingAvailable())
        GTEST_SKIP() << "the sanitizers intercept the mutex functions; locks and waits are not counted";
    const auto source = fourSecondTone();
    constexpr int firstBlock = 2048;
    constexpr std::int64_t readStart = 1;
    const struct
    {
        const char* name;
        std::int64_t movedTo;
    } cases[] = { { "to where the read started", readStart }, { "further on", rate } };
    for (const auto& [name, movedTo] : cases)
    {
        SCOPED_TRACE(name);
        const auto hold = heldDecoder(firstBlock);
        auto stream = openMediaToolAudioStream(source, MediaToolStreamReads::waitForTheDecode);
        ASSERT_NE(stream, nullptr);
        // Reading the first frame waits for the decode's first block, so the
        // rest of it is there when the next read starts.
        juce::AudioBuffer<float> firstFrame(1, static_cast<int>(readStart));
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(firstFrame));
        ASSERT_EQ(stream->getNextReadPosition(), readStart);

        juce::AudioBuffer<float> waited(1, 2 * firstBlock);
        resetCountedLocks();
        std::thread reader([&] {
            const ScopedLockCount counting;
            stream->getNextAudioBlock(juce::AudioSourceChannelInfo(waited));
        });
        // A wait of the reader's comes only once it took the first block's
        // rest and found nothing more from the held decode.
        while (countedWaits() == 0)
            std::this_thread::yield();
        fs::remove(hold);
        stream->setNextReadPosition(movedTo);
        reader.join();
        EXPECT_EQ(stream->getNextReadPosition(), movedTo) << "the read moved away from set the place";

        juce::AudioBuffer<float> next(1, rate / 10);
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(next));
        EXPECT_EQ(firstOffLevel(next, level), -1) << "the moved-to decode's blocks were dropped";
        EXPECT_EQ(stream->getNextReadPosition(), movedTo + rate / 10);
    }
}

// A decode that fails (a tool that does not start, or exits with an error)
// is no end of the file: the stream says so and keeps the place where the
// decode failed, until a move starts the decode again. A tool that exits
// with success after the same frames is the file's end.
TEST_F(MediaToolAudioStreamTest, AFailedDecodeIsToldAndKeepsItsPlaceUntilAMove)
{
    const auto source = fourSecondTone();
    constexpr int given = rate / 10;
    const struct
    {
        const char* name;
        bool starts;
        int exitCode;
        int exitDelaySeconds;
        bool failed;
        std::int64_t placeAfterRead;
    } cases[] = { { "a tool that does not start", false, 0, 0, true, 0 },
                  { "a tool that exits with an error", true, 1, 0, true, given },
                  { "a tool that ends with success", true, 0, 0, false, 2 * given },
                  // As a loaded machine can hold it up: longer than a read waits for output.
                  { "a tool that exits with success a while after closing its output", true, 0, 2, false, 2 * given } };
    for (const auto& [name, starts, exitCode, exitDelaySeconds, failed, placeAfterRead] : cases)
    {
        SCOPED_TRACE(name);
        endingDecoder(given, 1, exitCode, exitDelaySeconds);
        if (! starts)
            FFmpegKit::replaceToolPathForTesting("ffmpeg", temporary / "no-such-tool");
        auto stream = openMediaToolAudioStream(source, MediaToolStreamReads::waitForTheDecode);
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(stream->decodeFailed()) << "nothing was decoded yet";

        juce::AudioBuffer<float> block(1, 2 * given);
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        EXPECT_EQ(stream->decodeFailed(), failed);
        EXPECT_EQ(stream->getNextReadPosition(), placeAfterRead);
        // What the tool gave plays, then silence. Before a failure it fades
        // out over its last frames, the last one quietest: the stub's last
        // stretch is the failed one, and the failure comes with it, so the
        // fade always knows where the failure is.
        EXPECT_EQ(firstOffLevel(block, level), ! starts ? 0 : failed ? given - playFadeFrames + 1 : given)
            << "what the tool gave did not play whole, or was not faded out before the failure";
        if (starts && failed)
        {
            EXPECT_NEAR(block.getSample(0, given - playFadeFrames / 2), level / 2, level / 50) << "the sound was not faded out";
            EXPECT_LT(block.getSample(0, given - 1), level / 100) << "the sound was cut off at the failure";
            EXPECT_GT(block.getSample(0, given - 1), 0.0f) << "the sound went off before the failure";
        }
        if (starts)
            EXPECT_EQ(block.getMagnitude(0, given, given), 0.0f) << "what the tool gave plays, then silence";
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        EXPECT_EQ(stream->getNextReadPosition(), failed ? placeAfterRead : 4 * given) << "a failed decode's place moved on";

        // A move starts the decode again, which here fails at the same place after it.
        stream->setNextReadPosition(0);
        EXPECT_FALSE(stream->decodeFailed()) << "a move leaves the failure behind";
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        EXPECT_EQ(stream->decodeFailed(), failed);
        EXPECT_EQ(stream->getNextReadPosition(), placeAfterRead);
    }
}

// The tool hands over at most the two channels the preview plays: the
// first two of a file of more, as they are, so a file that claims any
// number of channels sizes nothing by that number.
TEST_F(MediaToolAudioStreamTest, TheToolGivesAtMostTheFirstTwoChannels)
{
    const auto source = fourSecondTone();
    constexpr int given = rate / 10;
    const struct
    {
        const char* claimed;
        int asked;
        bool firstTwo;
    } cases[] = { { "1", 1, false }, { "2", 2, false }, { "6", 2, true }, { "100000000", 2, true }, { "4000000000", 2, true } };
    for (const auto& [claimed, asked, firstTwo] : cases)
    {
        SCOPED_TRACE(claimed);
        probeFinds(claimed, 4.0);
        const auto arguments = endingDecoder(given, asked, 0);
        std::unique_ptr<MediaToolAudioSource> stream;
        ASSERT_NO_THROW(stream = openMediaToolAudioStream(source, MediaToolStreamReads::waitForTheDecode));
        ASSERT_NE(stream, nullptr);

        juce::AudioBuffer<float> block(2, given);
        stream->getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        EXPECT_EQ(stream->getNextReadPosition(), given);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ(block.findMinMax(channel, 0, given), juce::Range<float>(level, level)) << "channel " << channel;

        std::ifstream written(arguments);
        std::vector<std::string> lines;
        for (std::string line; std::getline(written, line);)
            lines.push_back(line);
        const auto ac = std::find(lines.begin(), lines.end(), "-ac");
        ASSERT_NE(ac, lines.end());
        ASSERT_NE(ac + 1, lines.end());
        EXPECT_EQ(*(ac + 1), std::to_string(asked));
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "pan=stereo|c0=c0|c1=c1") != lines.end(), firstTwo)
            << "a file of more channels is mixed down instead of giving its first two";
    }
}
} // namespace
} // namespace tramelo::testing
