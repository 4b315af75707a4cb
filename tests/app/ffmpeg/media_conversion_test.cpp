/*
 * Exercises the conversion of media files to 16-bit WAV with both scripted and real runs of the
 * tool. Crafted sources go into MediaConversion, then the tests look at the outcome, the arguments
 * the tool received, the samples of the copy and what is left in the output folder. Tests that
 * replace the tool or the file system change state shared by the whole process, so the replacement
 * has to be undone before the objects it refers to are gone. The float tests build their WAV bytes
 * by hand, because NaN and infinities must reach the file bit for bit.
 */
#include "app/ffmpeg/media_conversion.h"

#include "embedding/media_tool_input.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class MediaConversionTest : public ::testing::Test
{
protected:
    // The scripted tools capture the fixture or a loop's case by reference, so a replacement must
    // not outlive the test that set it. Clearing it here also covers a test that an ASSERT ended
    // early.
    void TearDown() override { FFmpegKit::replaceToolForTesting({}); }

    // A tool that only notes its arguments and fails.
    void scriptTool()
    {
        // The fake creates no output and returns 1, so a run that gets this far ends as a failed
        // one. Arguments and descriptor are pushed together: entry n of both vectors belongs to
        // the same call.
        FFmpegKit::replaceToolForTesting([this](const std::vector<std::string>& arguments, milliseconds, int inheritedDescriptor) {
            toolCalls.push_back(arguments);
            inheritedDescriptors.push_back(inheritedDescriptor);
            MediaSession session;
            session.returnCode = 1;
            return session;
        });
    }

    // Declared ahead of the crafted files, which take their folder from it: members are built in
    // this order and destroyed in reverse.
    TemporaryFolder temporary;
    CraftedMediaFiles make { temporary / "incoming" };
    std::vector<std::vector<std::string>> toolCalls;
    std::vector<int> inheritedDescriptors;
};

TEST_F(MediaConversionTest, FlacHeadersDeclareRateChannelsAndLength)
{
    const auto tone = make.flac("tone.flac", 1.0, 44100, 2, false);
    // The tag's header contains zero bytes, so its string below is built with an explicit length
    // of 10; without it the text would end at the first zero, after "ID3" and the version byte.
    auto tagged = CraftedMediaFiles::read(tone);
    // An ID3v2 tag of 5 bytes with a footer: 10 + 5 + 10 bytes before "fLaC".
    tagged = std::string("ID3\x04\x00\x10\x00\x00\x00\x05", 10) + "abcde" + std::string(10, 'f') + tagged;

    struct Case
    {
        const char* label;
        fs::path file;
        // Empty both when the input is refused at opening and when it opens but yields no usable
        // header; the loop treats the two alike.
        std::optional<DeclaredAudio> expected;
    };
    // The expected length is seconds times rate: 0.5 s at 22050 Hz is 11025 frames. A declared
    // length of 0 means unknown in FLAC, so it has to come back as no value, not as zero frames.
    // The cut at 30 bytes falls inside the first 42, which hold the marker (4), the block header
    // (4) and the stream information (34).
    const std::vector<Case> cases = {
        { "stereo tone", tone, DeclaredAudio { 44100, 2, 44100 } },
        { "mono at 22.05 kHz", make.flac("mono.flac", 0.5, 22050, 1, false), DeclaredAudio { 22050, 1, 11025 } },
        { "after an ID3 tag", make.write("tagged.flac", tagged), DeclaredAudio { 44100, 2, 44100 } },
        { "length left open", make.declaring(tone, "open.flac", 0), DeclaredAudio { 44100, 2, std::nullopt } },
        { "cut inside its header", make.truncated(tone, "cut.flac", 30), std::nullopt },
        { "a playlist", make.playlist("playlist.flac", tone), std::nullopt },
        { "a FIFO, never opened", make.fifo("fifo.flac"), std::nullopt },
        { "a link", make.link("link.flac", tone), std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto input = MediaToolInput::open(c.file);
        const auto declared = input.has_value() ? declaredFlacAudio(input->file()) : std::nullopt;
        // Must be an ASSERT: both optionals are dereferenced below, and equal presence plus the
        // following check is what allows that.
        ASSERT_EQ(declared.has_value(), c.expected.has_value()) << c.label;
        if (! declared.has_value())
            continue;
        EXPECT_EQ(declared->sampleRate, c.expected->sampleRate) << c.label;
        EXPECT_EQ(declared->channels, c.expected->channels) << c.label;
        EXPECT_EQ(declared->frames, c.expected->frames) << c.label;
    }

    // 44100 frames at 44100 Hz become 48000 at the target rate. With 1024 frames to spare, 4 bytes
    // a stereo frame and 4096 bytes on top, the bound is 49024 * 4 + 4096 = 200192 bytes.
    EXPECT_EQ(MediaConversion::pcm16WavBytes({ 44100, 2, 44100 }, 48000), (48000u + 1024u) * 4u + 4096u);
    // Without a declared length there is nothing to compute a bound from, so the caller gets no
    // value instead of a small number.
    EXPECT_EQ(MediaConversion::pcm16WavBytes({ 44100, 2, std::nullopt }, 48000), std::nullopt);
}

TEST_F(MediaConversionTest, AnExpandingFlacStopsAtItsBudgetAndLeavesNoFile)
{
    // Ten seconds of silence in a file that declares a tenth of a second.
    const auto expanding = make.declaring(make.flac("silence.flac", 10.0), "expanding.flac", 4800);
    const auto output = temporary / "out";
    fs::create_directories(output);

    // No scripted tool here: the installed one has to run into the limit itself. The cap passed in
    // is the general one, so the tighter limit comes from the length the file declares.
    const auto result = MediaConversion::toPcm16Wav(expanding, output / "take.wav", 48000, MediaConversion::expansionCap);
    EXPECT_EQ(result.outcome, MediaConversionOutcome::overBudget);
    EXPECT_EQ(result.bytesWritten, 0u);
    EXPECT_TRUE(fs::is_empty(output)) << "neither the target nor a partial file stays";

    // (4800 + 1024) * 4 + 4096 = 27392 bytes, while ten seconds of 16-bit stereo at 48 kHz need
    // 1920000. The output therefore reaches the limit long before the input ends.
    const auto budget = MediaConversion::pcm16WavBytes({ 48000, 2, 4800 }, 48000);
    const auto& arguments = result.session.arguments;
    const auto stop = std::find(arguments.begin(), arguments.end(), "-fs");
    ASSERT_NE(stop, arguments.end());
    EXPECT_EQ(*(stop + 1), std::to_string(*budget)) << "the tool was told where to stop";
}

// The tool's output is flushed before it takes the target's name: a write-back
// that fails then is the conversion's failure, and no file is left.
TEST_F(MediaConversionTest, AConversionTheDiskDidNotTakeFailsAndLeavesNoFile)
{
    const auto source = make.tone("take.wav", {}, 0.2, 48000);
    const auto output = temporary / "out";
    fs::create_directories(output);
    FaultInjectingFileSystem fileSystem;
    std::vector<fs::path> flushed;
    // The hook throws on the flush alone and returns for other operations, so the conversion gets
    // as far as a finished tool run. Recording the path first lets the test see which file was
    // flushed.
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        if (operation == "flushFile")
        {
            flushed.push_back(path);
            throw FileSystemError("Could not flush", path, EIO);
        }
    };
    FileSystem::setCurrent(&fileSystem);
    EXPECT_THROW(MediaConversion::toPcm16Wav(source, output / "take.wav", 48000, MediaConversion::expansionCap), FileSystemError);
    // The installed pointer refers to a local object, so it is cleared before the ASSERT below,
    // which could leave the function early. EXPECT_THROW does not return on failure, so this line
    // is reached either way.
    FileSystem::setCurrent(nullptr);
    ASSERT_EQ(flushed.size(), 1u);
    // The flushed file lies in the target's own folder, so giving it the target's name stays
    // within one file system.
    EXPECT_EQ(flushed[0].parent_path(), output);
    EXPECT_TRUE(fs::is_empty(output)) << "neither the target nor a partial file stays";
}

// A disk that cannot take the copy, as ffmpeg 5.1 meets it: a full disk is
// named in its log while it still exits with 0, keeping the part that fit.
// The run fails with the reported error and leaves no file; an error of the
// input's reading is no write's.
TEST_F(MediaConversionTest, AWriteTheToolReportsFailedFailsTheRunWithItsErrorNumber)
{
    const auto source = make.tone("take.wav", {}, 0.2, 48000);
    const auto output = temporary / "out";
    fs::create_directories(output);
    struct Case
    {
        const char* label;
        int returnCode;
        // With 0 the fake creates no file at all, as when the tool could not even start its
        // output.
        std::size_t bytesWritten;
        std::vector<std::string> logs; // {out} stands for the file the tool writes
        MediaConversionOutcome outcome;
        // An errno value, or 0 where no write failed.
        int writeErrorNumber;
    };
    // The first case splits "No space left on device" over two log entries, so a search of single
    // entries would miss it. It and the second exit with 0, which shows that the return code alone
    // doesn't decide the outcome. The quota message names no file, and the last case has errors in
    // its log, yet it must still convert.
    const std::vector<Case> cases = {
        { "a disk that filled while writing", 0, 65536,
          { "size=       2kB time=00:00:00.02 bitrate= 795.3kbits/s speed=N/A    \r",
            "Error writing trailer of {out}: No space left on device\n", "Error closing file {out}: No spa",
            "ce left on device\n" },
          MediaConversionOutcome::failed, ENOSPC },
        { "a disk full from the start", 0, 0, { "Error writing trailer of {out}: No space left on device\n" },
          MediaConversionOutcome::failed, ENOSPC },
        { "a read-only disk", 1, 0, { "{out}: Read-only file system\n" }, MediaConversionOutcome::failed, EROFS },
        { "a quota", 1, 4096, { "av_interleaved_write_frame(): Disk quota exceeded\n" }, MediaConversionOutcome::failed, EDQUOT },
        { "a damaged frame of the input", 0, 65536,
          { "[mp3float @ 0x55d0] Header missing\n", "Error while decoding stream #0:0: Invalid data found when processing input\n" },
          MediaConversionOutcome::converted, 0 },
    };
    for (const auto& c : cases)
    {
        FFmpegKit::replaceToolForTesting([&c](const std::vector<std::string>& arguments, milliseconds, int) {
            // The output path is the last argument, an order the test of the full argument list
            // pins down. The fake must write there and not to the target's name, since the
            // conversion works on the path it handed over.
            const auto& out = arguments.back();
            if (c.bytesWritten > 0)
                std::ofstream(out, std::ios::binary) << std::string(c.bytesWritten, 'x');
            MediaSession session;
            // Taken by value because the case is const and the placeholder is replaced in the
            // copy; 5 is the length of "{out}".
            for (auto entry : c.logs)
            {
                if (const auto at = entry.find("{out}"); at != std::string::npos)
                    entry.replace(at, 5, out);
                session.logs.push_back(entry);
            }
            session.returnCode = c.returnCode;
            return session;
        });
        const auto result = MediaConversion::toPcm16Wav(source, output / "take.wav", 48000, MediaConversion::expansionCap);
        EXPECT_EQ(result.outcome, c.outcome) << c.label;
        EXPECT_EQ(result.writeErrorNumber, c.writeErrorNumber) << c.label;
        EXPECT_EQ(fs::exists(output / "take.wav"), c.outcome == MediaConversionOutcome::converted) << c.label;
        // Removing the target first means the emptiness check can fail only on a leftover partial
        // file. It also gives the next case an empty folder; removing a file that isn't there is
        // no error.
        fs::remove(output / "take.wav");
        EXPECT_TRUE(fs::is_empty(output)) << c.label << ": no partial file stays";
    }
}

TEST_F(MediaConversionTest, RefusedInputsNeverReachTheTool)
{
    // Installed before the sources are made, so the crafted files must not be produced through
    // FFmpegKit: such a call would be recorded too and break the final check that no call took
    // place.
    scriptTool();
    const auto tone = make.flac("tone.flac", 0.2, 44100, 2, false);
    const auto output = temporary / "out";
    fs::create_directories(output);
    struct Case
    {
        const char* label;
        fs::path source;
        std::uintmax_t budget;
        MediaConversionOutcome expected;
    };
    // The last case is a valid file refused for its size: 0.2 s at 44100 Hz is 8820 frames, or
    // 9600 at 48 kHz, which makes a bound of (9600 + 1024) * 4 + 4096 = 46592 bytes against a
    // budget of 1000.
    const std::vector<Case> cases = {
        { "a FIFO", make.fifo("fifo.flac"), MediaConversion::expansionCap, MediaConversionOutcome::inputRefused },
        { "a link", make.link("link.flac", tone), MediaConversion::expansionCap, MediaConversionOutcome::inputRefused },
        { "a playlist by its name", make.playlist("list.m3u8", tone), MediaConversion::expansionCap, MediaConversionOutcome::inputRefused },
        { "no extension", make.write("noname", "data"), MediaConversion::expansionCap, MediaConversionOutcome::inputRefused },
        { "a folder", temporary / "out", MediaConversion::expansionCap, MediaConversionOutcome::inputRefused },
        { "declares more than is left", tone, 1000, MediaConversionOutcome::overBudget },
    };
    for (const auto& c : cases)
    {
        const auto result = MediaConversion::toPcm16Wav(c.source, output / "take.wav", 48000, c.budget);
        EXPECT_EQ(result.outcome, c.expected) << c.label;
        EXPECT_TRUE(fs::is_empty(output)) << c.label;
    }
    EXPECT_TRUE(toolCalls.empty());
}

// A float WAV of `channels` channels, 4 or 8 bytes a sample, in the plain
// float form or the extensible one.
std::string floatWavBytes(const std::vector<double>& frames, int channels, int bytesPerSample, bool extensible, int rate)
{
    std::string bytes;
    // Writes the low bytes of the value first, as RIFF requires, whatever the machine's byte
    // order: put(40, 4) gives 28 00 00 00 in hex.
    const auto put = [&bytes](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xffu));
    };
    const auto blockAlign = static_cast<std::uint32_t>(channels * bytesPerSample);
    // The vector holds one value per frame, not per sample, and each is repeated for all channels.
    // 48000 frames of 32-bit stereo thus make 48000 * 8 = 384000 bytes.
    const auto data = static_cast<std::uint32_t>(frames.size()) * blockAlign;
    const std::uint32_t fmtSize = extensible ? 40 : 16;
    bytes += "RIFF";
    // Counts what follows this field: "WAVE" (4), the header of the format chunk (8) and its body,
    // the header of the data chunk (8) and the samples. One second of 32-bit mono at 48 kHz in the
    // plain form gives 36 + 192000 = 192036.
    put(4 + 8 + fmtSize + 8 + data, 4);
    bytes += "WAVEfmt ";
    put(fmtSize, 4);
    // Format tag 3 is IEEE float; 0xfffe says that the real format is in the GUID further on.
    put(extensible ? 0xfffe : 3, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate) * blockAlign, 4);
    put(blockAlign, 2);
    put(static_cast<std::uint32_t>(bytesPerSample * 8), 2);
    if (extensible)
    {
        // Size of the extension after this field: 2 bytes of valid bits, 4 of speaker mask and 16
        // of GUID. With the 16 basic bytes and this field's 2 it adds up to the 40 declared above.
        put(22, 2);
        put(static_cast<std::uint32_t>(bytesPerSample * 8), 2);
        put(0, 4); // no speaker positions
        put(3, 4); // the float sub-format's GUID
        put(0, 2);
        put(0x0010, 2);
        bytes += std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
    }
    bytes += "data";
    put(data, 4);
    for (const double value : frames)
        for (int channel = 0; channel < channels; ++channel)
        {
            // The bit pattern is copied, not the number converted, because a NaN or an infinity
            // has no integer value. Narrowing to float keeps both kinds as they are.
            std::uint64_t bits = 0;
            if (bytesPerSample == 8)
                std::memcpy(&bits, &value, sizeof value);
            else
            {
                const auto single = static_cast<float>(value);
                std::uint32_t singleBits = 0;
                std::memcpy(&singleBits, &single, sizeof single);
                bits = singleBits;
            }
            put(bits, bytesPerSample);
        }
    return bytes;
}

// A float file holding NaN or infinities (a plug-in that blew up) in its
// silence: the copy an import makes keeps the silence silent, at the same
// rate and resampled, and the tone beside it as it was. The files of other
// containers are the tool's float copies of such a WAV.
TEST_F(MediaConversionTest, NonFiniteFloatsBecomeSilenceInTheCopy)
{
    const double hostile[] = { std::nan(""), HUGE_VAL, -HUGE_VAL, -std::nan("") };
    const auto output = temporary / "out";
    fs::create_directories(output);
    struct Case
    {
        const char* label;
        int channels;
        int bytesPerSample;
        bool extensible;
        int rate;
        // Empty for a WAV used as written; otherwise the codec option, the codec and, last, the
        // extension that selects the container.
        std::vector<std::string> container; // the tool's arguments for another container, and its extension
        std::uint32_t leadingChunkBytes = 0; // a chunk before the WAV's format (a recorder's notes)
    };
    // The 64-bit case: the tool's own conversion of doubles keeps such
    // samples quiet, and the filter must leave that file's tone as it is.
    const std::vector<Case> cases = {
        { "32-bit mono", 1, 4, false, 48000, {} },
        { "32-bit stereo at 44.1 kHz", 2, 4, false, 44100, {} },
        { "32-bit, four channels, extensible", 4, 4, true, 48000, {} },
        { "64-bit stereo at 96 kHz, extensible", 2, 8, true, 96000, {} },
        { "AIFF-C of 32-bit floats", 1, 4, false, 44100, { "-c:a", "pcm_f32be", ".aiff" } },
        { "CAF of 32-bit floats", 2, 4, false, 48000, { "-c:a", "pcm_f32le", ".caf" } },
        { "Wave64 of 32-bit floats", 2, 4, false, 48000, { "-c:a", "pcm_f32le", ".w64" } },
        { "Matroska of 32-bit floats", 2, 4, false, 44100, { "-c:a", "pcm_f32le", ".mka" } },
        { "QuickTime of 32-bit floats", 2, 4, false, 48000, { "-c:a", "pcm_f32le", ".mov" } },
        { "32-bit stereo, its format after 70 kB of notes", 2, 4, false, 48000, {}, 70000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A half second of tone, then a half second of silence with a hostile sample every 1000 frames.
        std::vector<double> frames(static_cast<std::size_t>(c.rate), 0.0);
        for (std::size_t i = 0; i < frames.size() / 2; ++i)
            frames[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / c.rate);
        // At 48 kHz the hostile samples sit at frames 24500, 25500 and so on to 47500: 24 of them,
        // six of each kind.
        for (std::size_t i = frames.size() / 2 + 500, n = 0; i < frames.size(); i += 1000, ++n)
            frames[i] = hostile[n % std::size(hostile)];
        auto bytes = floatWavBytes(frames, c.channels, c.bytesPerSample, c.extensible, c.rate);
        if (c.leadingChunkBytes > 0)
        {
            std::string chunk = "JUNK";
            for (int i = 0; i < 4; ++i)
                chunk.push_back(static_cast<char>((c.leadingChunkBytes >> (8 * i)) & 0xffu));
            chunk.append(c.leadingChunkBytes, '\0');
            // Offset 12 is just past "RIFF", its size and "WAVE", so the chunk comes before "fmt
            // ". Its 70000 bytes are an even number and need no padding byte.
            bytes.insert(12, chunk);
            // The size written earlier does not count the inserted chunk, so it is computed again
            // from the whole string and patched into bytes 4 to 7.
            const auto riffSize = static_cast<std::uint32_t>(bytes.size() - 8);
            for (int i = 0; i < 4; ++i)
                bytes[4 + static_cast<std::size_t>(i)] = static_cast<char>((riffSize >> (8 * i)) & 0xffu);
        }
        auto source = make.write(std::string(c.label) + ".wav", bytes);
        if (! c.container.empty())
        {
            const auto other = fs::path(source).replace_extension(c.container.back());
            // The codecs are float PCM, so the samples reach the other container without passing
            // through integers, which cannot hold NaN or infinity.
            ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.string(), c.container[0],
                                              c.container[1], other.string() },
                                            60000, false)
                            .has_value());
            source = other;
        }
        const auto copy = output / (std::string(c.label) + " copy.wav");
        ASSERT_EQ(MediaConversion::toPcm16Wav(source, copy, 48000, MediaConversion::expansionCap).outcome,
                  MediaConversionOutcome::converted);

        juce::WavAudioFormat wav;
        // The reader owns the stream once created; the final true has the stream deleted when no
        // reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(juce::File(copy.string())), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, static_cast<unsigned>(c.channels));
        // One second lasts 48000 frames in the copy whatever the source's rate; the tolerance
        // leaves room for a resampler's edges.
        ASSERT_NEAR(static_cast<double>(reader->lengthInSamples), 48000.0, 100.0);
        juce::AudioBuffer<float> read(c.channels, 48000);
        read.clear();
        reader->read(&read, 0, 48000, 0, true, true);
        for (int channel = 0; channel < c.channels; ++channel)
        {
            // Frames 4800 to 19199 lie well inside the tone, clear of its start and of the switch
            // to silence at 24000.
            EXPECT_NEAR(read.getMagnitude(channel, 4800, 14400), 0.5f, 0.01f) << "the tone, channel " << channel;
            // Starts 2400 frames after the tone ends, so a resampler's ringing is not taken for
            // noise, and runs to the end across the later hostile samples. The limit is 32 steps
            // of a 16-bit sample.
            EXPECT_LE(read.getMagnitude(channel, 26400, 21600), 1.0f / 1024) << "the silence, channel " << channel;
        }
    }
}

// A QuickTime file of two audio tracks, a mono integer one first and, marked
// as the one to play, a stereo float one with NaN and infinities: the tool
// copies the marked track, and its silence stays silent.
TEST_F(MediaConversionTest, NonFiniteFloatsInALaterStreamBecomeSilenceInTheCopy)
{
    const double hostile[] = { std::nan(""), HUGE_VAL, -HUGE_VAL, -std::nan("") };
    const int rate = 48000;
    std::vector<double> frames(static_cast<std::size_t>(rate), 0.0);
    for (std::size_t i = 0; i < frames.size() / 2; ++i)
        frames[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate);
    for (std::size_t i = frames.size() / 2 + 500, n = 0; i < frames.size(); i += 1000, ++n)
        frames[i] = hostile[n % std::size(hostile)];
    const auto floats = make.write("floats.wav", floatWavBytes(frames, 2, 4, false, rate));
    std::vector<double> quiet(static_cast<std::size_t>(rate), 0.0);
    // Written as float like the other file; it becomes the integer track when the tool encodes it
    // with pcm_s16le below.
    const auto integers = make.write("integers.wav", floatWavBytes(quiet, 1, 4, false, rate));
    const auto source = temporary / "two streams.mov";
    // The mono track is mapped first and loses its default mark, which goes to the stereo float
    // track. A conversion that looked at the first stream alone would see integers and miss the
    // hostile samples.
    ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", integers.string(), "-i", floats.string(),
                                      "-map", "0:a", "-map", "1:a", "-c:a:0", "pcm_s16le", "-c:a:1", "pcm_f32le",
                                      "-disposition:a:0", "0", "-disposition:a:1", "default", source.string() },
                                    60000, false)
                    .has_value());
    const auto output = temporary / "out";
    fs::create_directories(output);
    const auto copy = output / "copy.wav";
    ASSERT_EQ(MediaConversion::toPcm16Wav(source, copy, 48000, MediaConversion::expansionCap).outcome,
              MediaConversionOutcome::converted);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(juce::File(copy.string())), true));
    ASSERT_NE(reader, nullptr);
    const auto channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> read(channels, 48000);
    read.clear();
    reader->read(&read, 0, 48000, 0, true, true);
    for (int channel = 0; channel < channels; ++channel)
        EXPECT_LE(read.getMagnitude(channel, 26400, 21600), 1.0f / 1024) << "the silence, channel " << channel << " of " << channels;
}

TEST_F(MediaConversionTest, EveryRunNamesItsFormatAndAllowsOnlyFiles)
{
    scriptTool();
    struct Case
    {
        const char* name;
        const char* format;
    };
    // The files hold the text "bytes", so the format can come only from the extension. Upper case
    // counts the same, and .m4a is read by the demuxer named mov.
    for (const auto& c : { Case { "a.flac", "flac" }, Case { "B.WAV", "wav" }, Case { "c.mp3", "mp3" }, Case { "d.m4a", "mov" },
                           Case { "e.aiff", "aiff" }, Case { "f.ogg", "ogg" } })
    {
        const auto source = MediaToolInput::open(make.write(c.name, "bytes"));
        ASSERT_TRUE(source.has_value()) << c.name;
        // Cleared for each case, so the count of 1 and index 0 refer to this run alone.
        toolCalls.clear();
        inheritedDescriptors.clear();
        MediaConversion::run(*source, { "-hide_banner" }, { "-f", "s16le" }, temporary / "out.raw", 1000);
        ASSERT_EQ(toolCalls.size(), 1u) << c.name;
        // The tool reads the descriptor that was checked, never the path.
        EXPECT_EQ(inheritedDescriptors[0], source->descriptor()) << c.name;
        // Options for reading stand before "-i" and those for writing after it, since the tool
        // applies options to the file that follows them. The /proc/self path is resolved in the
        // tool's own process, so the descriptor has to be inherited under the same number. "-fs"
        // carries the budget of 1000 bytes.
        const std::vector<std::string> expected { "-nostdin", "-y", "-hide_banner", "-protocol_whitelist", "file", "-f",
                                                  c.format, "-i", "file:/proc/self/fd/" + std::to_string(source->descriptor()),
                                                  "-f", "s16le", "-fs", "1000", (temporary / "out.raw").string() };
        EXPECT_EQ(toolCalls[0], expected) << c.name;
    }
    // A regular file that exists is still refused when its extension stands for no known format.
    EXPECT_FALSE(MediaToolInput::open(make.write("notes.txt", "text")).has_value());
}

} // namespace
} // namespace tramelo::testing
