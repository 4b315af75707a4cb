// The real preview player on its paced null output (no sound hardware):
// generated files in the formats the framework reads and one it does not
// play through to their end, at the real-time pace.
#include "app/helpers/media/juce_sample_preview_player.h"
#include "app/ffmpeg/ffmpeg_kit.h"
#include "tests/app/helpers/media/recording_preview_output.h"
#include "embedding/async/scheduler.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/held_work_scheduler.h"
#include "tests/support/lock_counter.h"
#include "tests/support/process_resources.h"
#include "tests/support/stub_script.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_audio_request.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class JuceSamplePreviewPlayerTest : public testing::TaskLoopTest
{
protected:
    void SetUp() override
    {
        TaskLoopTest::SetUp();
        environment.set(testing::virtualAudioVariable, "1");
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
    }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
};

// The threads of this process running the null output: one while it is open.
int openOutputs()
{
    return testing::entriesIn("/proc/self/task", [](const fs::path& task) {
        std::string name;
        std::getline(std::ifstream(task / "comm"), name);
        return name == "preview output";
    });
}

// The media tool's processes this process started that still run and write
// into a pipe (a decode the player reads as it plays), or that ended and were
// never reaped (a zombie has no command line left to tell).
int runningDecodes()
{
    return testing::entriesIn("/proc", [](const fs::path& process) {
        std::string stat;
        std::getline(std::ifstream(process / "stat"), stat);
        const auto open = stat.find(" ("), close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos || stat.substr(open + 2, close - open - 2) != "ffmpeg")
            return false;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        std::string arguments;
        std::getline(std::ifstream(process / "cmdline"), arguments, '\n');
        const bool piped = arguments.find(std::string("pipe:1\0", 7)) != std::string::npos;
        return parent == ::getpid() && (state == 'Z' || piped);
    });
}

TEST_F(JuceSamplePreviewPlayerTest, PlaysEachFileToItsEndOnTheNullOutput)
{
    auto player = makeJuceSamplePreviewPlayer();
    std::vector<SamplePreviewState> states;
    const auto listening = player->state().listen([&] { states.push_back(player->state().value()); });
    for (const auto& file : { make.toneWav("hit.wav", 0.3), make.tone("hit.flac", {}, 0.3),
                              make.tone("hit.mp3", { "-c:a", "libmp3lame" }, 0.3) })
    {
        SCOPED_TRACE(file.filename().string());
        states.clear();
        ASSERT_TRUE(finish(player->load(file)).succeeded());
        EXPECT_NEAR(static_cast<double>(player->duration().value().count()), 300.0, 60.0);
        ASSERT_TRUE(finish(player->seek(milliseconds(0))).succeeded());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(finish(player->play()).succeeded());
        // Played at the real pace, not drained at once.
        EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(200));
        EXPECT_NE(std::find(states.begin(), states.end(), SamplePreviewState { true, false }), states.end());
        EXPECT_EQ(states.back(), (SamplePreviewState { false, true }));
        EXPECT_GE(player->position().value(), milliseconds(250));
        // A place picked after the end is where the next play starts: the file is no longer played to its end.
        ASSERT_TRUE(finish(player->seek(milliseconds(100))).succeeded());
        EXPECT_EQ(player->state().value(), (SamplePreviewState { false, false }));
    }
}

TEST_F(JuceSamplePreviewPlayerTest, StopEndsThePlayAndWhatIsNoAudioFailsToLoad)
{
    auto player = makeJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(player->load(make.toneWav("long.wav", 5.0))).succeeded());
    auto playing = player->play();
    ASSERT_TRUE(pumpUntil([&] { return player->position().value() > milliseconds(0); }));
    ASSERT_TRUE(finish(player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());
    EXPECT_EQ(player->state().value(), (SamplePreviewState { false, false }));

    fs::create_directories(temporary.path() / "samples");
    const auto text = temporary.path() / "samples" / "words.mp3";
    std::ofstream(text) << "no sound in here";
    // A FIFO named like a WAV is refused, never waited on: opening it would
    // hold the worker, and the player's end after it, until a writer came.
    const auto fifo = temporary.path() / "samples" / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& refused : { text, fifo })
    {
        SCOPED_TRACE(refused.filename().string());
        EXPECT_FALSE(finish(player->load(refused)).succeeded());
        EXPECT_FALSE(finish(player->play()).succeeded()) << "nothing is loaded";
    }
}

// The media tool's decode failing as the file plays (here a decoder that
// exits with an error) fails the play instead of completing it, and the next
// play decodes the file again from there.
TEST_F(JuceSamplePreviewPlayerTest, ADecodeThatFailsFailsThePlayAndTheNextPlayDecodesAgain)
{
    auto player = makeJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(player->load(make.tone("song.mp3", { "-c:a", "libmp3lame" }, 0.4))).succeeded());

    const auto script = testing::writeStubScript(temporary.path(), "failing-ffmpeg", "exit 1");
    struct RealToolAfterwards
    {
        ~RealToolAfterwards() { FFmpegKit::replaceToolPathForTesting("ffmpeg", {}); }
    } restoring;
    FFmpegKit::replaceToolPathForTesting("ffmpeg", script);
    const auto failing = finish(player->play());
    FFmpegKit::replaceToolPathForTesting("ffmpeg", {});
    EXPECT_FALSE(failing.succeeded()) << "a failed decode played as the file's end";
    EXPECT_EQ(player->state().value(), (SamplePreviewState { false, false }));

    ASSERT_TRUE(finish(player->play()).succeeded());
    EXPECT_EQ(player->state().value(), (SamplePreviewState { false, true }));
    EXPECT_GE(player->position().value(), milliseconds(350));
}

// An open output runs, and on real hardware keeps a stream going, while
// nothing plays: a loaded file opens none, playing opens it, and it closes
// when the play pauses, stops or reaches the end.
TEST_F(JuceSamplePreviewPlayerTest, TheOutputIsOpenOnlyWhileSomethingPlays)
{
    auto player = makeJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(player->load(make.toneWav("long.wav", 5.0))).succeeded());
    EXPECT_EQ(openOutputs(), 0) << "a loaded file opened the output";

    auto playing = player->play();
    ASSERT_TRUE(pumpUntil([&] { return player->position().value() > milliseconds(0); }));
    EXPECT_EQ(openOutputs(), 1);
    ASSERT_TRUE(finish(player->pause()).succeeded());
    EXPECT_TRUE(pumpUntil([] { return openOutputs() == 0; })) << "a paused play kept the output";
    const auto paused = player->position().value();
    ASSERT_TRUE(finish(player->resume()).succeeded());
    // The output's thread takes its name once it runs, a moment after the open.
    EXPECT_TRUE(pumpUntil([] { return openOutputs() == 1; })) << "the resumed play opened no output";
    EXPECT_TRUE(pumpUntil([&] { return player->position().value() > paused; })) << "the resumed play moves on";
    ASSERT_TRUE(finish(player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());
    EXPECT_TRUE(pumpUntil([] { return openOutputs() == 0; })) << "a stopped play kept the output";

    ASSERT_TRUE(finish(player->load(make.toneWav("short.wav", 0.3))).succeeded());
    ASSERT_TRUE(finish(player->play()).succeeded());
    EXPECT_EQ(player->state().value(), (SamplePreviewState { false, true }));
    EXPECT_TRUE(pumpUntil([] { return openOutputs() == 0; })) << "a play that reached the end kept the output";
}

// Tapping another file while one still opens switches to it: the older load
// gives way, whichever open ends first, and never frees the source that plays.
TEST_F(JuceSamplePreviewPlayerTest, ALoadStartedWhileAnotherOpensReplacesIt)
{
    auto player = makeJuceSamplePreviewPlayer();
    const auto slow = make.tone("slow.mp3", { "-c:a", "libmp3lame" }, 2.0);
    const auto quick = make.toneWav("quick.wav", 0.3);
    auto first = player->load(slow);
    auto second = player->load(quick);
    EXPECT_TRUE(finish(second).succeeded());
    EXPECT_FALSE(finish(first).succeeded()) << "the older load gave way";
    EXPECT_NEAR(static_cast<double>(player->duration().value().count()), 300.0, 60.0);
    ASSERT_TRUE(finish(player->seek(milliseconds(0))).succeeded());
    ASSERT_TRUE(finish(player->play()).succeeded());
    EXPECT_EQ(player->state().value(), (SamplePreviewState { false, true }));
}

// The player's owners let it go on the message thread (a card or view going,
// the editor closing): closing a device, stopping the read-ahead and ending
// the decode it reads wait there no longer. An output still opening when the
// player goes is closed once it has opened, not left open.
TEST_F(JuceSamplePreviewPlayerTest, APlayerLetGoEndsItsOutputOnAWorker)
{
    const auto file = make.tone("long.mp3", { "-c:a", "libmp3lame" }, 3.0);
    for (const bool letGoWhileOpening : { false, true })
    {
        SCOPED_TRACE(letGoWhileOpening ? "let go while its output opens" : "let go while it plays");
        const auto record = std::make_shared<testing::RecordingPreviewOutput::Record>();
        auto player = makeJuceSamplePreviewPlayer(std::make_unique<testing::RecordingPreviewOutput>(record));
        ASSERT_TRUE(finish(player->load(file)).succeeded());
        record->holdOpen = letGoWhileOpening;
        auto playing = player->play();
        if (letGoWhileOpening)
            ASSERT_TRUE(pumpUntil([&] { return record->read(&testing::RecordingPreviewOutput::Record::opening); }));
        else
            ASSERT_TRUE(pumpUntil([&] {
                return player->state().value().playing && record->read(&testing::RecordingPreviewOutput::Record::opens) == 1
                       && runningDecodes() == 1;
            }));

        player.reset();
        record->releaseOpen();
        EXPECT_TRUE(finish(playing).succeeded()) << "the playback ends with its player";
        ASSERT_TRUE(pumpUntil([&] { return record->read(&testing::RecordingPreviewOutput::Record::closes) == 1; })) << "the output was left open";
        EXPECT_EQ(record->read(&testing::RecordingPreviewOutput::Record::opens), 1);
        EXPECT_NE(record->read(&testing::RecordingPreviewOutput::Record::closedOn), std::this_thread::get_id())
            << "the output was closed on the message thread";
        EXPECT_TRUE(pumpUntil([&] { return runningDecodes() == 0; })) << "the decode outlived its player";
    }
}

// Pulled block by block with no device, each format plays from a seek
// exactly the samples its decode holds there, from a first seek and from a
// later one (where a decode that follows the play starts again).
TEST_F(JuceSamplePreviewPlayerTest, PlaysEachFormatSampleAccuratelyFromASeek)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    constexpr int blocks = 6, blockFrames = 512;
    const auto wav = make.toneWav("tone.wav", 2.0, 48000);
    for (const auto& [file, reference] : {
             std::pair { wav, wav },
             std::pair { make.tone("tone.flac", {}, 2.0, 48000), make.tone("tone_flac.wav", {}, 2.0, 48000) },
             std::pair { make.tone("tone.mp3", { "-c:a", "libmp3lame" }, 2.0, 48000), fs::path() } })
    {
        SCOPED_TRACE(file.filename().string());
        // The MP3's own decode is the reference: the tool decodes it the same way for the player.
        auto expectedFile = reference;
        if (expectedFile.empty())
        {
            expectedFile = temporary.path() / "samples" / "tone_mp3.wav";
            ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-ar", "48000",
                                              "-c:a", "pcm_s16le", expectedFile.string() },
                                            60000, false)
                            .has_value());
        }
        std::unique_ptr<juce::AudioFormatReader> expectedReader(formats.createReaderFor(juce::File(expectedFile.string())));
        ASSERT_NE(expectedReader, nullptr);

        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
        for (const int seekMs : { 500, 1500 })
        {
            SCOPED_TRACE(seekMs);
            const int seekFrame = seekMs * 48;
            juce::AudioBuffer<float> expected(static_cast<int>(expectedReader->numChannels), blocks * blockFrames);
            expectedReader->read(&expected, 0, blocks * blockFrames, seekFrame, true, true);
            ASSERT_TRUE(finish(pulled.player->seek(milliseconds(seekMs))).succeeded());
            auto playing = pulled.player->play();
            std::vector<float> left(blockFrames), right(blockFrames);
            int mismatches = 0;
            for (int block = 0; block < blocks; ++block)
            {
                pulled.pullBlock(left.data(), right.data(), blockFrames);
                for (int i = 0; i < blockFrames; ++i)
                    if (std::abs(left[static_cast<std::size_t>(i)] - expected.getSample(0, block * blockFrames + i)) > 1.0e-6f)
                        ++mismatches;
            }
            EXPECT_EQ(mismatches, 0);
            EXPECT_GT(expected.getMagnitude(0, 0, blocks * blockFrames), 0.1f) << "the reference holds the tone";
            ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
            EXPECT_TRUE(finish(playing).succeeded());
        }
    }
}

// What the framework cannot read plays as the media tool decodes it, whatever
// its length: an exported MP3 of over 93 minutes decodes to more than a WAV
// of 1 GiB. Nothing of it is written to disk, a place near its end plays what
// the file holds there, and its decode ends with the file: when the player
// loads another one, when it stops, and when the player is let go, also as
// the program quits.
TEST_F(JuceSamplePreviewPlayerTest, AFileOfAnyLengthPlaysAsItIsDecoded)
{
    const auto stored = [this] {
        std::error_code error;
        const auto folder = temporary.path() / "cache";
        return fs::exists(folder, error) && fs::recursive_directory_iterator(folder, error) != fs::recursive_directory_iterator();
    };
    // Ten seconds of stereo tone, its frames repeated: 95 minutes, made in a moment.
    const auto part = make.tone("part.mp3", { "-ac", "2", "-c:a", "libmp3lame", "-b:a", "8k" }, 10.0, 8000);
    const auto file = temporary.path() / "samples" / "long.mp3";
    ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "569", "-i", part.string(),
                                      "-c", "copy", file.string() },
                                    60000, false)
                    .has_value());

    auto pulled = makePulledJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
    const auto length = pulled.player->duration().value();
    EXPECT_GE(length, milliseconds(std::chrono::minutes(95))) << "the length is the file's";
    ASSERT_TRUE(finish(pulled.player->seek(length - milliseconds(3000))).succeeded());
    auto playing = pulled.player->play();
    std::vector<float> left(512), right(512);
    float loudest = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        pulled.pullBlock(left.data(), right.data(), 512);
        for (std::size_t i = 0; i < left.size(); ++i)
            loudest = std::max({ loudest, std::abs(left[i]), std::abs(right[i]) });
    }
    EXPECT_GT(loudest, 0.08f) << "the tone near the end plays";
    EXPECT_EQ(runningDecodes(), 1);
    EXPECT_FALSE(stored()) << "the decode was written to disk";

    ASSERT_TRUE(finish(pulled.player->load(make.toneWav("plain.wav", 0.3))).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());
    EXPECT_TRUE(pumpUntil([] { return runningDecodes() == 0; })) << "the decode outlived its file";

    // Stopped, it keeps no decode waiting on its pipe.
    pulled = makePulledJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
    ASSERT_TRUE(finish(pulled.player->seek(milliseconds(1000))).succeeded());
    playing = pulled.player->play();
    pulled.pullBlock(left.data(), right.data(), 512);
    ASSERT_EQ(runningDecodes(), 1);
    ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());
    EXPECT_TRUE(pumpUntil([] { return runningDecodes() == 0; })) << "a stopped preview kept its decode";

    // Let go as the program quits, its end never started by a worker.
    ASSERT_TRUE(finish(pulled.player->seek(milliseconds(1000))).succeeded());
    playing = pulled.player->play();
    pulled.pullBlock(left.data(), right.data(), 512);
    ASSERT_TRUE(finish(pulled.player->pause()).succeeded());
    ASSERT_EQ(runningDecodes(), 1);
    // As the program quits: its workers drop the jobs not yet started.
    testing::HeldWorkScheduler quitting;
    auto* const running = async::Scheduler::install(&quitting);
    pulled.player.reset();
    quitting.held.clear();
    async::Scheduler::install(running);
    EXPECT_EQ(runningDecodes(), 0) << "a player let go at the program's end left its decode running";
}

// The audio side reaching the end only tells the player's timer: a seek
// before the timer has seen it plays on from the new place, and that play
// completes in turn, instead of sounding nothing and never ending.
TEST_F(JuceSamplePreviewPlayerTest, ASeekBeforeTheEndIsToldPlaysOnFromThere)
{
    auto pulled = makePulledJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(pulled.player->load(make.toneWav("short.wav", 0.3, 48000))).succeeded());
    auto playing = pulled.player->play();
    std::vector<float> left(512), right(512);
    // Past the end of the 14400 frames, with no turn of the loop for the timer.
    const auto pullPastTheEnd = [&] {
        float loudest = 0.0f;
        for (int block = 0; block < 40; ++block)
        {
            pulled.pullBlock(left.data(), right.data(), 512);
            for (std::size_t i = 0; i < left.size(); ++i)
                loudest = std::max({ loudest, std::abs(left[i]), std::abs(right[i]) });
        }
        return loudest;
    };
    ASSERT_GT(pullPastTheEnd(), 0.1f);
    ASSERT_TRUE(finish(pulled.player->seek(milliseconds(0))).succeeded());
    // Past the end the place runs on in silence until the timer ends the play: never shown beyond the length.
    milliseconds furthest(0);
    const auto listening = pulled.player->position().listen([&] { furthest = std::max(furthest, pulled.player->position().value()); });
    EXPECT_GT(pullPastTheEnd(), 0.1f) << "the play from the new place was silence";
    EXPECT_TRUE(finish(playing).succeeded()) << "the play never ended";
    EXPECT_EQ(pulled.player->state().value(), (SamplePreviewState { false, true }));
    EXPECT_EQ(furthest, pulled.player->duration().value());
}

// A stop fades out the block that plays instead of cutting it off, and the
// next play still starts from the file's start.
TEST_F(JuceSamplePreviewPlayerTest, AStopFadesTheLastBlockOut)
{
    auto pulled = makePulledJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(pulled.player->load(make.toneWav("long.wav", 2.0, 48000))).succeeded());
    std::vector<float> left(512), right(512);
    const auto loudest = [&](int from, int to) {
        float level = 0.0f;
        for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i)
            level = std::max({ level, std::abs(left[i]), std::abs(right[i]) });
        return level;
    };
    auto playing = pulled.player->play();
    pulled.pullBlock(left.data(), right.data(), 512);
    const auto firstBlock = left;
    for (int block = 0; block < 3; ++block)
        pulled.pullBlock(left.data(), right.data(), 512);
    ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());

    pulled.pullBlock(left.data(), right.data(), 512);
    EXPECT_GT(loudest(0, 128), 0.03f) << "the sound was cut off, not faded out";
    EXPECT_EQ(loudest(256, 512), 0.0f) << "the sound went on past its fade";
    EXPECT_EQ(pulled.player->position().value(), milliseconds(0));

    playing = pulled.player->play();
    pulled.pullBlock(left.data(), right.data(), 512);
    EXPECT_EQ(left, firstBlock) << "the next play did not start from the start";
    ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());
}

// A 32-bit float stereo WAV of the given frames, written as its bytes say.
std::string floatWavBytes(const std::vector<std::array<float, 2>>& frames, int rate)
{
    std::string bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
    };
    const auto data = static_cast<std::uint32_t>(frames.size() * 8);
    bytes += "RIFF";
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(3, 2); // IEEE float
    put(2, 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * 8, 4);
    put(8, 2);
    put(32, 2);
    bytes += "data";
    put(data, 4);
    for (const auto& frame : frames)
        for (const float sample : frame)
        {
            std::uint32_t bits;
            std::memcpy(&bits, &sample, sizeof bits);
            put(bits, 4);
        }
    return bytes;
}

// A hostile float file (NaN, infinities, samples at the float limit among a
// tone) never hands the device a NaN or an infinity, which it would play as
// full-scale noise or as silence: at the file's own rate the device gets the
// finite samples exactly as the file holds them and silence for the rest;
// resampled, and through a stop's fade, every sample stays finite.
TEST_F(JuceSamplePreviewPlayerTest, NaNOrInfinityInAFileNeverReachesTheDevice)
{
    constexpr int blockFrames = 512, blocks = 4;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float limit = std::numeric_limits<float>::max();
    const float hostile[] = { nan, inf, -inf, limit, -limit, 3.0e38f, -nan, inf };
    std::vector<std::array<float, 2>> frames(blockFrames * blocks);
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const float tone = 0.5f * std::sin(static_cast<float>(i) * 0.0576f);
        frames[i] = { tone, -tone };
        if (i % 61 == 7)
            frames[i][0] = hostile[(i / 61) % std::size(hostile)];
        if (i % 89 == 11)
            frames[i][1] = hostile[(i / 89 + 3) % std::size(hostile)];
    }
    const auto asPlayed = [](float sample) { return std::isfinite(sample) ? sample : 0.0f; };
    for (const int rate : { 48000, 44100 })
    {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const bool exact = rate == 48000;
        const auto file = make.write("hostile" + std::to_string(rate) + ".wav", floatWavBytes(frames, rate));
        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
        auto playing = pulled.player->play();
        std::vector<float> left(blockFrames), right(blockFrames);
        int nonFinite = 0, mismatches = 0;
        float loudest = 0.0f;
        const auto check = [&](int firstFrame) {
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                for (const float sample : { left[i], right[i] })
                {
                    nonFinite += std::isfinite(sample) ? 0 : 1;
                    if (std::isfinite(sample) && std::abs(sample) <= 1.0f)
                        loudest = std::max(loudest, std::abs(sample));
                }
                if (exact && firstFrame >= 0)
                {
                    const auto& frame = frames[static_cast<std::size_t>(firstFrame) + i];
                    mismatches += left[i] == asPlayed(frame[0]) && right[i] == asPlayed(frame[1]) ? 0 : 1;
                }
            }
        };
        for (int block = 0; block < blocks - 1; ++block)
        {
            pulled.pullBlock(left.data(), right.data(), blockFrames);
            check(block * blockFrames);
        }
        ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
        EXPECT_TRUE(finish(playing).succeeded());
        pulled.pullBlock(left.data(), right.data(), blockFrames);
        check(-1);
        EXPECT_EQ(nonFinite, 0);
        EXPECT_EQ(mismatches, 0) << "the finite samples did not play as the file holds them";
        EXPECT_GT(loudest, 0.4f) << "the tone played";
    }
}

// A float file the media tool decodes for the preview (a stream-written WAV
// the framework reads as empty, a CAF, one of four channels whose first two
// play) keeps its NaN and infinities quiet as the framework's reading does:
// the tool's 16-bit stream would turn each into a full-scale click, which its
// resampler spreads.
TEST_F(JuceSamplePreviewPlayerTest, NaNOrInfinityDecodedByTheMediaToolStaysQuiet)
{
    constexpr int rate = 44100;
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    std::vector<std::array<float, 2>> frames(static_cast<std::size_t>(rate / 2), { 0.0f, 0.0f });
    for (std::size_t i = 500, n = 0; i < frames.size(); i += 1000, ++n)
        frames[i] = { hostile[n % std::size(hostile)], hostile[(n + 1) % std::size(hostile)] };
    const auto written = make.write("hostile.wav", floatWavBytes(frames, rate));
    const auto caf = temporary.path() / "hostile.caf";
    const auto quad = temporary.path() / "hostile four channels.caf";
    for (const auto& [copy, filters] : { std::pair { caf, "anull" }, std::pair { quad, "[0:a][0:a]amerge=inputs=2" } })
        ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", written.string(), "-filter_complex",
                                          filters, "-c:a", "pcm_f32le", copy.string() },
                                        60000, false)
                        .has_value());
    const auto riffSize = static_cast<std::uint32_t>(fs::file_size(written) - 8);
    for (const auto& file : { make.statingSizes(written, "hostile data0.wav", riffSize, 0), caf, quad })
    {
        SCOPED_TRACE(file.filename().string());
        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
        auto playing = pulled.player->play();
        std::vector<float> left(512), right(512);
        float loudest = 0.0f;
        for (int block = 0; block < 16; ++block)
        {
            pulled.pullBlock(left.data(), right.data(), 512);
            for (std::size_t i = 0; i < left.size(); ++i)
                loudest = std::max({ loudest, std::abs(left[i]), std::abs(right[i]) });
        }
        ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
        EXPECT_TRUE(finish(playing).succeeded());
        EXPECT_LE(loudest, 1.0f / 1024) << "the silence stayed silent";
    }
}

// A WAV written as a stream (by a recorder that was cut off, or a tool
// writing to a pipe) leaves its sizes open: all ones, or the zero it started
// with. It plays the length its bytes hold, to its end, and no hours of
// silence after it or nothing at all.
TEST_F(JuceSamplePreviewPlayerTest, AWavWhoseHeaderLeavesItsSizesOpenPlaysWhatItHolds)
{
    constexpr int rate = 44100;
    std::vector<std::array<float, 2>> frames(static_cast<std::size_t>(rate * 3 / 10));
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const auto tone = static_cast<float>(0.25 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
        frames[i] = { tone, tone };
    }
    const auto written = make.write("whole.wav", floatWavBytes(frames, rate));
    const auto riffSize = static_cast<std::uint32_t>(fs::file_size(written) - 8);
    const struct
    {
        std::uint32_t riff;
        std::uint32_t data;
    } cases[] = { { 0xffffffffu, 0xffffffffu }, { 0, 0 }, { riffSize, 0 } };
    for (const auto& [riff, data] : cases)
    {
        const auto name = "riff" + std::to_string(riff) + "data" + std::to_string(data);
        SCOPED_TRACE(name);
        const auto file = make.statingSizes(written, name + ".wav", riff, data);

        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
        EXPECT_NEAR(static_cast<double>(pulled.player->duration().value().count()), 300.0, 5.0);
        ASSERT_TRUE(finish(pulled.player->seek(milliseconds(100))).succeeded());
        auto pulling = pulled.player->play();
        std::vector<float> left(512), right(512);
        float loudest = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            pulled.pullBlock(left.data(), right.data(), 512);
            for (const float sample : left)
                loudest = std::max(loudest, std::abs(sample));
        }
        EXPECT_GT(loudest, 0.2f) << "the tone the file holds played";
        ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
        EXPECT_TRUE(finish(pulling).succeeded());

        auto player = makeJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(player->load(file)).succeeded());
        ASSERT_TRUE(finish(player->play()).succeeded()) << "the play never reached the end";
        EXPECT_EQ(player->state().value(), (SamplePreviewState { false, true }));
    }
}

// The device's thread starts with denormals supported; the preview's side of
// its callback flushes them, so a quiet file's fade out runs on no denormal
// arithmetic (and leaves none to the device), and the thread gets its own
// setting back.
TEST_F(JuceSamplePreviewPlayerTest, TheDeviceSideRunsWithDenormalsFlushed)
{
    constexpr int blockFrames = 512;
    const float denormal = std::numeric_limits<float>::min() / 16.0f;
    const std::vector<std::array<float, 2>> frames(blockFrames * 4, { denormal, -denormal });
    auto pulled = makePulledJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(pulled.player->load(make.write("quiet.wav", floatWavBytes(frames, 48000)))).succeeded());
    std::vector<float> left(blockFrames), right(blockFrames);
    auto playing = pulled.player->play();
    pulled.pullBlock(left.data(), right.data(), blockFrames);
    ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());

    const bool flushedBefore = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    pulled.pullBlock(left.data(), right.data(), blockFrames);
    const bool flushedAfter = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(flushedBefore);
    int denormals = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        denormals += (left[i] != 0.0f ? 1 : 0) + (right[i] != 0.0f ? 1 : 0);
    EXPECT_EQ(denormals, 0) << "the fade ran on denormal arithmetic";
    EXPECT_FALSE(flushedAfter) << "the device's thread gets its own setting back";
}

// A pause fades out the block that plays, which reads on past what is heard
// of it: the resumed play starts where the pause showed it, whether that
// fade was pulled before the resume or not.
TEST_F(JuceSamplePreviewPlayerTest, AResumedPlayStartsWhereThePauseShowedIt)
{
    // Each sample tells its frame: 16 bits hold every k / 32768 exactly.
    const auto file = temporary.path() / "counting.wav";
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 1, 16000, 48000.0,
                                                      [](int, int frame) { return static_cast<float>(frame) / 32768.0f; }));
    const auto frameOf = [](float sample) { return static_cast<int>(std::lround(sample * 32768.0f)); };
    for (const bool fadePulled : { true, false })
    {
        SCOPED_TRACE(fadePulled ? "the fade pulled before the resume" : "resumed before the fade");
        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
        std::vector<float> left(512), right(512);
        auto playing = pulled.player->play();
        for (int block = 0; block < 6; ++block)
            pulled.pullBlock(left.data(), right.data(), 512);
        ASSERT_EQ(frameOf(left.back()), 6 * 512 - 1);
        ASSERT_TRUE(finish(pulled.player->pause()).succeeded());
        EXPECT_NEAR(static_cast<double>(pulled.player->position().value().count()), 6 * 512 / 48.0, 1.0);
        if (fadePulled)
            pulled.pullBlock(left.data(), right.data(), 512);
        ASSERT_TRUE(finish(pulled.player->resume()).succeeded());
        pulled.pullBlock(left.data(), right.data(), 512);
        EXPECT_EQ(frameOf(left.front()), 6 * 512) << "the resumed play did not start where it paused";
        ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
        EXPECT_TRUE(finish(playing).succeeded());
    }
}

// An output that pulls a block from its source every 20 ms on a thread of
// its own, as a device with a large buffer does, and keeps the levels of the
// last block it pulled that had any sound: the silent blocks pulled before a
// close that comes late tell nothing of how the sound ended.
class SlowPullingPreviewOutput final : public SamplePreviewOutput
{
public:
    struct Record
    {
        std::atomic<int> pulls { 0 };
        std::atomic<int> closes { 0 };
        // Of the last block with sound: its first 128 frames and its frames
        // from 256 on. Written by the puller, read once the output closed.
        float head = -1.0f;
        float tail = -1.0f;
    };

    explicit SlowPullingPreviewOutput(std::shared_ptr<Record> recordTo) : record(std::move(recordTo)) {}
    ~SlowPullingPreviewOutput() override { halt(); }

    std::string open(juce::AudioSource& source) override
    {
        source.prepareToPlay(512, 48000.0);
        opened = &source;
        running = true;
        puller = std::thread([this] {
            while (running)
            {
                juce::AudioSourceChannelInfo info(&buffer, 0, 512);
                opened->getNextAudioBlock(info);
                if (buffer.getMagnitude(0, 512) > 0.0f)
                {
                    record->head = std::max(buffer.getMagnitude(0, 0, 128), buffer.getMagnitude(1, 0, 128));
                    record->tail = std::max(buffer.getMagnitude(0, 256, 256), buffer.getMagnitude(1, 256, 256));
                }
                ++record->pulls;
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
        return {};
    }

    void close() override
    {
        halt();
        opened->releaseResources();
        ++record->closes;
    }

private:
    void halt()
    {
        running = false;
        if (puller.joinable())
            puller.join();
    }

    std::shared_ptr<Record> record;
    juce::AudioSource* opened = nullptr;
    juce::AudioBuffer<float> buffer { 2, 512 };
    std::atomic<bool> running { false };
    std::thread puller;
};

// A pause, a stop and letting the player go while it plays let the last
// block fade out before the output closes: the device's last block with sound
// starts sounding and ends in silence.
TEST_F(JuceSamplePreviewPlayerTest, TheOutputClosesOnlyOnceThePlayHasFadedOut)
{
    enum class Ending
    {
        pause,
        stop,
        letGo
    };
    const auto file = make.toneWav("long.wav", 5.0, 48000);
    for (const auto ending : { Ending::pause, Ending::stop, Ending::letGo })
    {
        SCOPED_TRACE(ending == Ending::pause ? "paused" : ending == Ending::stop ? "stopped" : "let go");
        const auto record = std::make_shared<SlowPullingPreviewOutput::Record>();
        auto player = makeJuceSamplePreviewPlayer(std::make_unique<SlowPullingPreviewOutput>(record));
        ASSERT_TRUE(finish(player->load(file)).succeeded());
        auto playing = player->play();
        ASSERT_TRUE(pumpUntil([&] { return player->position().value() > milliseconds(0); }));
        const int pulled = record->pulls;
        ASSERT_TRUE(pumpUntil([&] { return record->pulls > pulled; })) << "the tone sounds in the block before";
        if (ending == Ending::letGo)
            player.reset();
        else
            ASSERT_TRUE(finish(ending == Ending::pause ? player->pause() : player->stop()).succeeded());
        ASSERT_TRUE(pumpUntil([&] { return record->closes == 1; }));
        EXPECT_GT(record->head, 0.03f) << "the last block with sound was quiet from its start: the sound was cut off";
        EXPECT_EQ(record->tail, 0.0f) << "the output closed on a block still sounding";
        if (player != nullptr)
            ASSERT_TRUE(finish(player->stop()).succeeded());
        EXPECT_TRUE(finish(playing).succeeded());
    }
}

// A file of another rate than the output's plays at its own pitch: a 440 Hz
// tone pulled for a second at 48 kHz crosses zero 880 times, whatever the
// file's rate and the block size.
TEST_F(JuceSamplePreviewPlayerTest, AFileOfAnotherRatePlaysAtItsOwnPitch)
{
    const struct
    {
        int rate;
        int blockFrames;
    } cases[] = { { 22050, 480 }, { 44100, 333 }, { 96000, 4096 }, { 192000, 512 } };
    for (const auto& [rate, blockFrames] : cases)
    {
        SCOPED_TRACE(std::to_string(rate) + " Hz in blocks of " + std::to_string(blockFrames));
        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(make.toneWav("tone" + std::to_string(rate) + ".wav", 2.0, rate))).succeeded());
        auto playing = pulled.player->play();
        std::vector<float> left(static_cast<std::size_t>(blockFrames)), right(left.size());
        int crossings = 0;
        float previous = 0.0f;
        for (int frame = 0; frame < 48000; frame += blockFrames)
        {
            pulled.pullBlock(left.data(), right.data(), blockFrames);
            const int counted = std::min(blockFrames, 48000 - frame);
            for (int i = 0; i < counted; ++i)
            {
                const float value = left[static_cast<std::size_t>(i)];
                crossings += (previous < 0.0f) != (value < 0.0f) ? 1 : 0;
                previous = value;
            }
        }
        EXPECT_NEAR(crossings, 880, 3);
        ASSERT_TRUE(finish(pulled.player->stop()).succeeded());
        EXPECT_TRUE(finish(playing).succeeded());
    }
}

// The device's side of the play, pulled block by block, never allocates,
// frees, locks or waits: through a file the framework reads (resampled from
// its own rate) and one the media tool decodes, through a pause and its
// resume, after a seek and through the end of the file, which only raises
// a flag the player's timer turns into the completed state.
TEST_F(JuceSamplePreviewPlayerTest, TheAudioPathNeverAllocatesLocksOrWaits)
{
    if (! testing::lockCountingAvailable())
        GTEST_SKIP() << "the sanitizers intercept the mutex functions; locks and waits are not counted";
    constexpr int blockFrames = 512;
    for (const auto& file : { make.toneWav("tone.wav", 1.0, 44100), make.tone("tone.mp3", { "-c:a", "libmp3lame" }, 1.0, 48000) })
    {
        SCOPED_TRACE(file.filename().string());
        auto pulled = makePulledJuceSamplePreviewPlayer();
        ASSERT_TRUE(finish(pulled.player->load(file)).succeeded());
        const auto length = pulled.player->duration().value();
        std::vector<float> left(blockFrames), right(blockFrames);
        long locks = 0, waits = 0, allocations = 0;
        float loudest = 0.0f;
        // The first block after a move may wait for the read-ahead to reach
        // it; the blocks counted are the ones it holds by then.
        const auto countPulls = [&](int blocks) {
            testing::resetCountedLocks();
            testing::resetCountedAllocations();
            {
                const testing::ScopedLockCount countingLocks;
                const testing::ScopedAllocationCount countingAllocations;
                for (int block = 0; block < blocks; ++block)
                {
                    pulled.pullBlock(left.data(), right.data(), blockFrames);
                    for (int i = 0; i < blockFrames; ++i)
                        loudest = std::max({ loudest, std::abs(left[static_cast<std::size_t>(i)]), std::abs(right[static_cast<std::size_t>(i)]) });
                }
            }
            locks += testing::countedLocks();
            waits += testing::countedWaits();
            allocations += testing::countedAllocations() + testing::countedFrees();
        };
        const auto pullCounted = [&](int blocks) {
            pulled.pullBlock(left.data(), right.data(), blockFrames);
            ASSERT_TRUE(pumpUntil([&] { return pulled.readAheadFilled(); }));
            countPulls(blocks);
        };
        auto playing = pulled.player->play();
        pullCounted(8);
        // A pause's fade block keeps what the resampler holds and takes its place back.
        ASSERT_TRUE(pumpUntil([&] { return pulled.readAheadFilled(); }));
        ASSERT_TRUE(finish(pulled.player->pause()).succeeded());
        countPulls(1);
        ASSERT_TRUE(finish(pulled.player->resume()).succeeded());
        pullCounted(8);
        ASSERT_TRUE(finish(pulled.player->seek(length - milliseconds(300))).succeeded());
        // 300 ms is under 30 blocks: the rest plays out and then silence.
        pullCounted(40);
        EXPECT_EQ(locks, 0);
        EXPECT_EQ(waits, 0);
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(loudest, 0.05f) << "the tone played";
        EXPECT_TRUE(finish(playing).succeeded());
        EXPECT_EQ(pulled.player->state().value(), (SamplePreviewState { false, true })) << "the end was not told";
        EXPECT_EQ(pulled.player->position().value(), length);
    }
}

} // namespace
} // namespace tramelo
