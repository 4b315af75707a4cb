/*
 * Checks how audio files become waveform overviews and detail tiles, mostly without running the
 * real tool. The fixture points the cache at a temporary folder and installs a scripted tool that
 * writes chosen bytes as its output and records how it was called. Tests then compare the peaks,
 * the exact arguments and what is left on disk. The last two tests run the installed ffmpeg
 * instead and are skipped where it is absent; the final one holds the in-process WAV decoders used
 * by the editor tests to its answers.
 */
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "embedding/media_tool_input.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/wav_waveform_decoders.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace tramelo
{
namespace
{
using namespace waveform_decoding;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Names in the system's temporary folder that begin with either prefix; rfind with position 0
// matches only at the start. A set makes two snapshots compare equal whatever order the directory
// is listed in.
std::set<std::string> sharedTemporaryEntries()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (entry.path().filename().string().rfind("wf_", 0) == 0 || entry.path().filename().string().rfind("waveform-", 0) == 0)
            names.insert(entry.path().filename().string());
    return names;
}

class WaveformDecodingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before a test extracts anything, because cacheFolder() expects the output
        // under this path.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        source = temporary.path() / "source.wav";
        std::ofstream(source) << "not read by the scripted tool";
        // Taken last, as the baseline for TearDown: entries that were there before the test do not
        // count against it.
        temporaryBefore = sharedTemporaryEntries();
    }

    void TearDown() override
    {
        // The scripted tool captures this fixture, so it is taken out before the fixture is
        // destroyed.
        FFmpegKit::replaceToolForTesting({});
        EXPECT_EQ(sharedTemporaryEntries(), temporaryBefore);
    }

    // The scripted tool writes `bytes` into its output (the last argument).
    void scriptTool(std::string bytes, int exitCode = 0)
    {
        // Bytes and exit code are captured by copy, since the tool runs after scriptTool has
        // returned. Scripting again replaces the answer but keeps the earlier records, so tests
        // that script more than once read the latest call with back().
        FFmpegKit::replaceToolForTesting([this, bytes, exitCode](const std::vector<std::string>& arguments, milliseconds,
                                                                 int inheritedDescriptor) {
            toolCalls.push_back(arguments);
            inheritedDescriptors.push_back(inheritedDescriptor);
            struct stat given {};
            struct stat named {};
            // Compared while the call is running, when the descriptor is still open. The number
            // alone would not show which file it refers to; equal inodes show that it is the
            // source itself.
            inheritsTheSource.push_back(::fstat(inheritedDescriptor, &given) == 0 && ::stat(source.c_str(), &named) == 0
                                        && given.st_ino == named.st_ino);
            std::ofstream(arguments.back(), std::ios::binary) << bytes;
            MediaSession session;
            session.returnCode = exitCode;
            session.logs = { "line one\n\n", "last line\n" };
            return session;
        });
    }

    // Mirrors the cache home set in SetUp, so the two must change together.
    std::filesystem::path cacheFolder() const { return temporary.path() / "cache" / "tramelo"; }

    // Declared first and therefore destroyed last: the folder outlives the members below it.
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
    std::filesystem::path source;
    // This and the next two vectors run in parallel: index i in each describes the same call of
    // the tool.
    std::vector<std::vector<std::string>> toolCalls;
    std::vector<int> inheritedDescriptors;
    std::vector<bool> inheritsTheSource;
    std::set<std::string> temporaryBefore;
};

TEST(WaveformDecoding, OverviewPointCounts)
{
    // The table fits 150 points per second held between 256 and 20000: 60 s gives 9000, 1 s would
    // give 150 and is raised to 256, 600 s would give 90000 and is capped. 2.001 s gives 300.15
    // and expects 300, so a fraction is not rounded up.
    struct Case
    {
        std::chrono::microseconds length;
        int points;
    } const cases[] = {
        { seconds(1), 256 }, { seconds(60), 9000 }, { seconds(600), 20000 }, { seconds(0), 256 }, { milliseconds(2001), 300 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(overviewPointCount(c.length), c.points) << c.length.count();
}

TEST(WaveformDecoding, SilenceAndCapping)
{
    EXPECT_TRUE(isAllZeroWaveform({}));
    // Silence is judged by magnitude with a small tolerance: 0.0001 of either sign still counts as
    // silent, while a single -0.0002 does not. No samples at all count as silent too.
    EXPECT_TRUE(isAllZeroWaveform({ 0.0, 0.0001, -0.0001 }));
    EXPECT_FALSE(isAllZeroWaveform({ 0.0, -0.0002 }));
    // Values beyond full scale are clipped to it with their sign kept, and 0.5 comes back
    // unchanged, so this input receives no gain.
    EXPECT_EQ(amplifyAndCapWaveform({ 2.0, -3.0, 0.5 }), (std::vector<double> { 1.0, -1.0, 0.5 }));
}

TEST_F(WaveformDecodingTest, SevenBytesGiveOneFrameInTheLastPoint)
{
    // The length is passed explicitly because the first byte is zero and would end a C string.
    // Samples are little-endian 16-bit: 0x4000 is 16384, and 16384 / 32768 = 0.5. Four bytes make
    // one stereo frame, so seven hold one frame and three bytes that must be ignored.
    scriptTool(std::string("\x00\x40\x00\xC0\x12\x34\x56", 7));   // left 0.5, right -0.5, then 3 stray bytes
    const auto peaks = extractWaveformDataNow(source, 256, 1.0);
    ASSERT_TRUE(peaks.has_value());
    ASSERT_EQ(peaks->size(), 256u);
    EXPECT_EQ(peaks->back(), 0.5);
    EXPECT_TRUE(std::all_of(peaks->begin(), peaks->end() - 1, [](double value) { return value == 0.0; }));

    ASSERT_EQ(toolCalls.size(), 1u);
    const auto& arguments = toolCalls[0];
    // The format named and only the file protocol: the content never picks the
    // demuxer. The tool reads the descriptor that was checked, never the path.
    const std::vector<std::string> expected { "-nostdin", "-y", "-hide_banner", "-nostdin", "-protocol_whitelist", "file",
                                              "-f", "wav", "-i", "file:/proc/self/fd/" + std::to_string(inheritedDescriptors[0]),
                                              "-ac", "2", "-ar", "8000",
                                              "-f", "s16le", "-fs", std::to_string(MediaConversion::expansionCap) };
    // The final argument is the output path, which differs from run to run, so it is left out here
    // and only its folder is checked below.
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.end() - 1), expected);
    EXPECT_TRUE(inheritsTheSource[0]);

    // The output lived in a private folder of the cache, now empty again.
    EXPECT_EQ(std::filesystem::path(arguments.back()).parent_path().parent_path(), cacheFolder());
    struct stat info {};
    ASSERT_EQ(::stat(cacheFolder().c_str(), &info), 0);
    // The mask drops the file type bits; what remains must grant access to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(cacheFolder()));
}

TEST_F(WaveformDecodingTest, OverviewFailures)
{
    // One byte is less than a single 16-bit sample, although the tool reports success.
    scriptTool("x");
    EXPECT_FALSE(extractWaveformDataNow(source, 256, 1.0).has_value()) << "under 2 bytes";
    // 400 bytes are 100 whole frames, so only the exit code can cause this rejection.
    scriptTool(std::string(400, '\x10'), 1);
    EXPECT_FALSE(extractWaveformDataNow(source, 256, 1.0).has_value()) << "the tool failed";
    EXPECT_TRUE(std::filesystem::is_empty(cacheFolder()));
}

TEST_F(WaveformDecodingTest, OnlyExistingLocalFilesReachTheTool)
{
    // The script would answer with usable output, so an empty result below has to come from the
    // path being refused.
    scriptTool(std::string(400, '\x10'));
    std::filesystem::create_directories(temporary.path() / "folder");
    const auto fifo = temporary.path() / "fifo.wav";
    // A FIFO without a writer can block whoever opens it for reading, so this path also shows that
    // the check does not hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = temporary.path() / "link.wav";
    std::filesystem::create_symlink(source, link);
    // Same content as the accepted source under another extension: only the name differs.
    const auto unnamed = temporary.path() / "source.data";
    std::filesystem::copy_file(source, unnamed);
    // Besides the special files, the list holds strings that ffmpeg would read as protocols, two
    // of them wrapping the valid source, and a missing file, a folder and an empty path.
    for (const std::string& path : { fifo.string(), link.string(), unnamed.string(),
                                    std::string("concat:") + source.string() + "|" + source.string(),
                                    std::string("http://example.invalid/a.wav"), std::string("subfile:,,start,0,end,4,,:")
                                        + source.string(),
                                    (temporary.path() / "missing.wav").string(), (temporary.path() / "folder").string(),
                                    std::string() })
    {
        EXPECT_FALSE(extractWaveformDataNow(path, 256, 1.0).has_value()) << path;
        // Tile 0 of a 4000 ms source is not empty, so the refusal cannot be blamed on the span.
        WaveformDetailTileRequest request { { path, "key", 4000.0 }, 0 };
        EXPECT_FALSE(extractWaveformDetailTileNow(request).has_value()) << path;
    }
    EXPECT_TRUE(toolCalls.empty());
    // The counterpart to the refusals: the plain source file is accepted, so the paths above fail
    // for what they are.
    EXPECT_TRUE(MediaToolInput::open(source).has_value());
}

TEST_F(WaveformDecodingTest, DetailTileAsksForItsSpanAndBoundsItsOutput)
{
    // Tiles are 2000 ms long, so tile 5 starts at 10000 ms and only 500 ms of the source remain
    // for it.
    const WaveformDetailTileRequest request { { source.string(), "k", 10'500.0 }, 5 };
    // 0.5 s at 8000 Hz is 4000 frames; one spare frame is tolerated, and 4001 frames of 4 bytes
    // give 16004, the same number passed as the output limit below.
    scriptTool(std::string(16'004, '\x00'));
    const auto tile = extractWaveformDetailTileNow(request);
    ASSERT_TRUE(tile.has_value());
    EXPECT_EQ(tile->peaks.size(), 4001u);
    EXPECT_EQ(tile->startMs, 10'000.0);
    EXPECT_EQ(tile->sourceKey, "k");
    const auto& arguments = toolCalls.back();
    const std::vector<std::string> expected { "-nostdin", "-y", "-hide_banner", "-nostdin", "-ss", "10.000000",
                                              "-protocol_whitelist", "file", "-f", "wav", "-i",
                                              "file:/proc/self/fd/" + std::to_string(inheritedDescriptors.back()), "-t", "0.500000", "-vn", "-ac", "2", "-ar", "8000", "-f", "s16le", "-fs",
                                              "16004" };
    EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.end() - 1), expected);

    // 4002 frames, one past the tolerated 4001, so the output is rejected rather than trimmed.
    scriptTool(std::string(16'008, '\x00'));
    EXPECT_FALSE(extractWaveformDetailTileNow(request).has_value()) << "one frame too many";
    scriptTool(std::string(3, '\x00'));
    EXPECT_FALSE(extractWaveformDetailTileNow(request).has_value()) << "under one frame";
    // Two whole frames would do as output, which leaves the exit code as the reason to fail.
    scriptTool(std::string(8, '\x00'), 1);
    EXPECT_FALSE(extractWaveformDetailTileNow(request).has_value()) << "tool failed";
    // With a source of 10000 ms, tile 5 begins exactly at the end and spans nothing.
    EXPECT_FALSE(extractWaveformDetailTileNow({ { source.string(), "k", 10'000.0 }, 5 }).has_value()) << "empty tile";
    EXPECT_TRUE(std::filesystem::is_empty(cacheFolder()));
}

TEST_F(WaveformDecodingTest, RealToolOnAGeneratedWav)
{
    if (! std::filesystem::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto wav = temporary.path() / "tone.wav";
    // One second: left a 440 Hz tone at 0.5, right silent; then one second of silence.
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(wav.string()), 2, 88'200, 44'100.0,
                                                      [](int channel, int frame) {
                                                          if (channel == 1 || frame >= 44'100)
                                                              return 0.0f;
                                                          // The step is 2π · 440 / 44100 radians per frame, a
                                                          // 440 Hz tone at this sample rate.
                                                          return 0.5f * std::sin(static_cast<float>(frame) * 0.0626893f);
                                                      }));
    const auto peaks = extractWaveformDataNow(wav, 256, 2.0);
    ASSERT_TRUE(peaks.has_value());
    ASSERT_EQ(peaks->size(), 256u);
    // Each of the 256 points covers 2 s / 256, about 7.8 ms. Point 10 lies near 0.08 s, inside the
    // tone, and point 250 near 1.95 s, in the silence. Averaging with the silent right channel
    // would give about 0.25, so 0.5 shows that the louder side counts.
    EXPECT_NEAR((*peaks)[10], 0.5, 0.05);
    EXPECT_LT((*peaks)[250], 0.01);

    const auto tile = extractWaveformDetailTileNow({ { wav.string(), "tone", 2000.0 }, 0 });
    ASSERT_TRUE(tile.has_value());
    // 2 s at 8000 Hz is 16000 frames, with a little room for the resampler's rounding.
    EXPECT_NEAR(static_cast<double>(tile->peaks.size()), 16'000.0, 2.0);
    // The first 7000 frames end at 0.875 s, well before the tone stops at 1 s.
    EXPECT_NEAR(*std::max_element(tile->peaks.begin(), tile->peaks.begin() + 7'000), 0.5, 0.1);
    EXPECT_TRUE(std::filesystem::is_empty(cacheFolder()));
}

// The editor tests decode WAV files themselves: they must answer what the
// tool answers, for the layouts of WAV they meet, and hand everything else to
// the tool. Their resampling is linear, not the tool's filter: on a 440 Hz
// tone at 0.625 the values agree within 0.001, but in the 1 ms at either end
// of a decode, where the tool's filter reflects the signal at its ends
// (measured: up to 0.045 at the first frame).
TEST_F(WaveformDecodingTest, TheEditorTestsWavDecodersAnswerWhatTheToolAnswers)
{
    if (! std::filesystem::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    constexpr double within = 0.001, atTheEnds = 0.05;
    constexpr std::size_t endFrames = 8; // 1 ms
    const testing::CraftedMediaFiles make(temporary.path() / "crafted");
    // Half as loud on the left: a swapped or dropped channel shows in the peaks.
    const std::vector<std::string> stereo { "-af", "volume=5,pan=stereo|c0=0.5*c0|c1=c0" };
    // Takes the first list by value, so the shared stereo arguments stay unchanged for the next
    // case.
    const auto with = [](std::vector<std::string> arguments, std::vector<std::string> codec) {
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        return arguments;
    };
    struct Case
    {
        const char* label;
        std::filesystem::path file;
        bool toTheTool;
    };
    std::vector<Case> cases {
        { "16-bit mono, 44.1 kHz", make.tone("mono.wav", { "-af", "volume=5" }, 2.5, 44100), false },
        { "24-bit stereo, 48 kHz", make.tone("stereo 24-bit.wav", with(stereo, { "-c:a", "pcm_s24le" }), 2.5, 48000), false },
        { "float stereo, 44.1 kHz", make.tone("float.wav", with(stereo, { "-c:a", "pcm_f32le" }), 2.5, 44100), false },
        { "float mono, 48 kHz", make.tone("float mono.wav", { "-af", "volume=5", "-c:a", "pcm_f32le" }, 2.5, 48000), false },
        { "16-bit stereo at the tool's rate", make.tone("8k.wav", stereo, 2.5, 8000), false },
        { "FLAC", make.tone("tone.flac", { "-af", "volume=5" }, 2.5), true },
        { "three channels", make.tone("three.wav", { "-ac", "3" }, 2.5), true },
        // Of an input this short the tool's resampler gives fewer frames than it lasts.
        { "3 ms", make.tone("short.wav", {}, 0.003), true },
    };
    // Cut short mid-frame, as a file still being written is.
    const auto cut = temporary.path() / "cut.wav";
    // The cut is made on a copy, because the whole file is still compared as a case of its own.
    std::filesystem::copy_file(cases[1].file, cut);
    // A 24-bit stereo frame is 6 bytes, and 100001 leaves a remainder of 5, so the cut falls
    // inside a frame. About 2.15 s of the 2.5 s remain, enough for the tile starting at 2 s to
    // hold samples.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 100'001);
    cases.push_back({ "24-bit stereo cut short", cut, false });

    // What is handed on only counts: it is the tool's answer by construction.
    std::vector<std::string> handedOn;
    const auto own = testing::wavWaveformDecoders({ [&](const std::string& path, int, double) {
                                                       handedOn.push_back(path);
                                                       return std::optional<std::vector<double>>();
                                                   },
                                                    [&](const WaveformDetailTileRequest& request) {
                                                        handedOn.push_back(request.source.path);
                                                        return std::optional<WaveformDetailTile>();
                                                    } });
    const auto tool = toolDecoders();
    const auto points = overviewPointCount(milliseconds(2500));
    // From 2 s on: the tool seeks there, and the tile reaches the end of the file.
    const WaveformDetailTileRequest lastTile { { "", "k", 2500.0 }, 1 };
    for (const auto& [label, file, toTheTool] : cases)
    {
        SCOPED_TRACE(label);
        handedOn.clear();
        auto request = lastTile;
        request.source.path = file.string();
        const auto peaks = own.overview(file.string(), points, 2.5);
        const auto tile = own.tile(request);
        // Two entries are expected for a file handed on, one from the overview and one from the
        // tile; a file decoded in-process must leave none.
        EXPECT_EQ(handedOn, toTheTool ? std::vector<std::string>(2, file.string()) : std::vector<std::string> {});
        if (toTheTool)
            continue;

        const auto expected = tool.overview(file.string(), points, 2.5);
        ASSERT_TRUE(expected.has_value() && peaks.has_value());
        ASSERT_EQ(peaks->size(), expected->size());
        double worst = 0.0;
        for (std::size_t i = 0; i < peaks->size(); ++i)
            worst = std::max(worst, std::abs((*peaks)[i] - (*expected)[i]));
        // The strict limit covers the ends here too: 2.5 s is 20000 frames over 375 points, so
        // each point takes its peak from about 53 frames.
        EXPECT_LE(worst, within) << "overview";

        const auto expectedTile = tool.tile(request);
        ASSERT_TRUE(expectedTile.has_value() && tile.has_value());
        EXPECT_EQ(tile->startMs, expectedTile->startMs);
        const auto& values = tile->peaks;
        const auto& toolValues = expectedTile->peaks;
        // The two resamplers may round the length differently by one frame, so the loop below
        // compares only the frames both have.
        EXPECT_NEAR(static_cast<double>(values.size()), static_cast<double>(toolValues.size()), 1.0);
        double worstInside = 0.0, worstAtTheEnds = 0.0;
        for (std::size_t i = 0; i < std::min(values.size(), toolValues.size()); ++i)
        {
            const auto difference = std::abs(static_cast<double>(values[i] - toolValues[i]));
            // A reference to whichever maximum applies, so the next line updates it in place. With
            // 4000 tool values, frames 0 to 7 and 3992 to 3999 count as ends.
            auto& worstHere = i < endFrames || i + endFrames >= toolValues.size() ? worstAtTheEnds : worstInside;
            worstHere = std::max(worstHere, difference);
        }
        EXPECT_LE(worstInside, within) << "tile";
        EXPECT_LE(worstAtTheEnds, atTheEnds) << "tile";
    }
}
} // namespace
} // namespace tramelo
