/*
 * Checks how a media file gets from its path to a measured length: its format is sniffed from its
 * bytes, the probing tool gets it as an open descriptor, and the printed seconds become
 * milliseconds. Two tests replace the tool with a function, to see its arguments or to hold its
 * runs; the others that measure a length run the installed one. The lengths are asked for through
 * a SampleDurationCache, whose tasks the tests wait for with finish. Most inputs are made by
 * ffmpeg on the spot, so it has to be installed.
 */
#include "app/ffmpeg/ffprobe_kit.h"

#include "app/helpers/media/sample_duration_cache.h"
#include "embedding/installed_program.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/wav_header_duration_probe.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class FFprobeKitTest : public TaskLoopTest
{
protected:
    void TearDown() override
    {
        // The replacements capture local variables of a test by reference, and these are gone by
        // now, so no later probe may reach them.
        FFprobeKit::replaceToolForTesting({});
        TaskLoopTest::TearDown();
    }

    fs::path tone(const std::string& name, const std::vector<std::string>& codec) { return make.tone(name, codec); }

    TemporaryFolder temporary;
    // Built from the folder above, so it has to be declared after it: members are initialised in
    // the order of their declaration.
    CraftedMediaFiles make { temporary / "crafted" };
};

TEST_F(FFprobeKitTest, NamesTheFormatFromTheFilesOwnBytes)
{
    // The sound files are named .bin, so that only their bytes can give the format, and the text
    // has an audio name that must not count. The BW64 row is an RF64 file with its first four
    // bytes exchanged.
    const struct
    {
        const char* label;
        fs::path file;
        // The name the tool is to be given for its input, so M4A is "mov"; none when the bytes
        // match no known format.
        std::optional<std::string> format;
    } cases[] = {
        { "WAV", tone("a.bin", { "-f", "wav" }), "wav" },
        { "FLAC", tone("b.bin", { "-f", "flac" }), "flac" },
        { "MP3 with its ID3 tag", tone("c.bin", { "-c:a", "libmp3lame", "-f", "mp3" }), "mp3" },
        { "MP3 without a tag", tone("d.bin", { "-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3" }), "mp3" },
        { "Ogg", tone("e.bin", { "-c:a", "libvorbis", "-f", "ogg" }), "ogg" },
        { "AIFF", tone("f.bin", { "-f", "aiff" }), "aiff" },
        { "M4A", tone("g.bin", { "-c:a", "aac", "-f", "ipod" }), "mov" },
        { "ADTS AAC", tone("h.bin", { "-c:a", "aac", "-f", "adts" }), "aac" },
        { "CAF", tone("i.bin", { "-f", "caf" }), "caf" },
        // The 64-bit forms of WAV that recorders write.
        { "RF64", tone("j.bin", { "-f", "wav", "-rf64", "always" }), "wav" },
        { "BW64", make.write("k.bin", "BW64" + CraftedMediaFiles::read(tone("k.wav", { "-rf64", "always" })).substr(4)), "wav" },
        { "text named song.mp3", make.write("song.mp3", "I am the words of a song, not its sound.\n"), std::nullopt },
        { "empty file", make.write("empty.wav", ""), std::nullopt },
    };
    for (const auto& testCase : cases)
    {
        const RegularFileReader reader(testCase.file);
        EXPECT_EQ(sniffedMediaInputFormat(reader), testCase.format) << testCase.label;
    }
}

TEST_F(FFprobeKitTest, PathsReachTheToolOnlyAsItsCheckedDescriptor)
{
    // A quote and a trailing backslash would split a command text.
    const auto awkward = make.toneWav("say \"hi\\");
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> opened;
    FFprobeKit::replaceToolForTesting([&](const std::vector<std::string>& arguments, milliseconds, int descriptor) {
        calls.push_back(arguments);
        // Looked up during the call, while the descriptor is sure to be open; the link in /proc
        // tells which file it stands for.
        opened.push_back(fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor)).string());
        MediaSession session;
        session.returnCode = 0;
        session.output = "1.000000\n";
        return session;
    });
    SampleDurationCache cache(SampleDurationCache::toolProbe());
    const auto duration = finish(cache.resolveSampleDuration(awkward.string()));
    ASSERT_TRUE(duration.succeeded());
    // The printed 1.000000 seconds, with its line end, are read as 1000 ms.
    EXPECT_EQ(duration.value(), milliseconds(1000));
    ASSERT_EQ(calls.size(), 1u);
    // The number of the descriptor differs from run to run, so the last argument is taken from the
    // call itself and its form is checked separately below. The file has no extension, so "wav"
    // can only come from its bytes.
    const std::vector<std::string> expected { "-v", "error", "-show_entries", "format=duration", "-of",
                                              "default=noprint_wrappers=1:nokey=1", "-protocol_whitelist", "file", "-f", "wav",
                                              "-i", calls[0].back() };
    EXPECT_EQ(calls[0], expected);
    EXPECT_TRUE(calls[0].back().starts_with("file:/proc/self/fd/")) << calls[0].back();
    EXPECT_EQ(opened[0], awkward.string());

    // Text under an audio name never reaches the tool.
    const auto text = make.write("song.mp3", "lyrics\n");
    const auto refused = finish(cache.resolveSampleDuration(text.string()));
    ASSERT_TRUE(refused.succeeded());
    // A refusal is a task that succeeds without a length, not one that fails; the count of calls
    // stays at the one made for the tone.
    EXPECT_EQ(refused.value(), std::nullopt);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(FFprobeKitTest, TheRealToolMeasuresGeneratedFiles)
{
    SampleDurationCache cache(SampleDurationCache::toolProbe());
    for (const auto& file : { tone("tone.wav", {}), tone("tone.flac", {}), tone("tone.mp3", { "-c:a", "libmp3lame" }),
                              tone("tone.ogg", { "-c:a", "libvorbis" }) })
    {
        const auto duration = finish(cache.resolveSampleDuration(file.string()));
        ASSERT_TRUE(duration.succeeded()) << file;
        ASSERT_TRUE(duration.value().has_value()) << file;
        // Encoders pad a little; the length is a second give or take their frames.
        EXPECT_NEAR(static_cast<double>(duration.value()->count()), 1000.0, 60.0) << file;
    }
}

// The editor tests' probe reads WAV headers itself: it must answer what the
// tool answers, for any layout of WAV and for what it hands to the tool.
TEST_F(FFprobeKitTest, TheEditorTestsHeaderProbeAnswersWhatTheToolAnswers)
{
    // Lengths that are no whole number of milliseconds test the rounding: 0.0013 seconds at 8000
    // Hz is only about ten frames.
    std::vector<fs::path> files {
        make.tone("mono.wav"),
        make.tone("stereo 24-bit.wav", { "-ac", "2", "-c:a", "pcm_s24le" }, 0.7371, 48000),
        make.tone("float.wav", { "-c:a", "pcm_f32le" }, 2.5, 22050),
        make.tone("short.wav", { "-ac", "2" }, 0.0013, 8000),
        make.tone("tone.flac"),
    };
    // Cut short mid-data: no longer intact, so the tool measures it.
    const auto cut = temporary / "cut.wav";
    fs::copy_file(files[1], cut);
    // A frame of this file is 2 channels of 3 bytes, so 1000 bytes are 166 frames and 4 bytes: the
    // cut falls inside a frame, and the header now states more data than there is.
    fs::resize_file(cut, fs::file_size(cut) - 1000);
    files.push_back(cut);
    // One cache for each probe, so that neither can answer with a length the other has stored.
    SampleDurationCache tool(SampleDurationCache::toolProbe()), header(wavHeaderDurationProbe());
    for (const auto& file : files)
    {
        const auto measured = finish(tool.resolveSampleDuration(file.string()));
        const auto read = finish(header.resolveSampleDuration(file.string()));
        ASSERT_TRUE(measured.succeeded() && read.succeeded()) << file;
        // Without this, two missing lengths would pass as equal.
        ASSERT_TRUE(measured.value().has_value()) << file;
        EXPECT_EQ(read.value(), measured.value()) << file;
    }
    // Shows that the header reader gave no length for the cut file itself, so the equal answer
    // above did not come from its header.
    EXPECT_FALSE(intactWavSeconds(cut).has_value());
}

TEST_F(FFprobeKitTest, AtMostFourProbesRunAtOnce)
{
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    // Atomic, because the runs count themselves on other threads while this one pumps the loop.
    std::atomic<int> entered { 0 };
    FFprobeKit::replaceToolForTesting([&](const std::vector<std::string>&, milliseconds, int) {
        // Counted before the wait, so a run held at the gate is seen as entered. The wait gives up
        // the mutex, which lets the others reach the gate as well.
        ++entered;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        MediaSession session;
        session.returnCode = 0;
        session.output = "2\n";
        return session;
    });
    // Called for its effect, before any probe starts, so that the highest count read at the end is
    // that of this test.
    FFprobeKit::mostRunningAtOnceForTesting(true);
    SampleDurationCache cache(SampleDurationCache::toolProbe());
    std::vector<async::Task<std::optional<milliseconds>>> probes;
    // Seven files, not one asked for seven times, so that no probe can be answered by the length
    // stored for another.
    for (int i = 0; i < 7; ++i)
        probes.push_back(cache.resolveSampleDuration(make.toneWav("t" + std::to_string(i) + ".wav").string()));
    ASSERT_TRUE(pumpUntil([&] { return entered.load() == 4; }));
    // The other three wait for a slot, not for time: none of them has a run.
    EXPECT_EQ(FFprobeKit::runningForTesting(), 4);
    {
        // Set under the mutex, so that a run which has just found the gate closed cannot miss the
        // notification before it sleeps.
        const std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    for (auto& probe : probes)
    {
        const auto& outcome = finish(probe);
        ASSERT_TRUE(outcome.succeeded());
        EXPECT_EQ(outcome.value(), milliseconds(2000));
    }
    // The four held runs and the three that waited for a slot; these find the gate open and pass
    // straight through.
    EXPECT_EQ(entered.load(), 7);
    // Still 4 after all seven: the late three started only as slots came free.
    EXPECT_EQ(FFprobeKit::mostRunningAtOnceForTesting(true), 4);
    EXPECT_EQ(FFprobeKit::runningForTesting(), 0);
}

} // namespace
} // namespace tramelo::testing
