#include "app/ffmpeg/ffprobe_kit.h"
#include "app/ffmpeg/media_conversion.h"

#include "app/helpers/media/audio_export_plan.h"
#include "embedding/installed_program.h"
#include "tests/support/repeated_text.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// A stereo tone as the engine renders a mix for conversion: 32-bit float.
bool writeFloatMix(const fs::path& file, int seconds)
{
    return FFmpegKit::executeWithArgumentsNow({ "-f", "lavfi", "-i",
                                                "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds),
                                                "-ac", "2", "-c:a", "pcm_f32le", "-y", file.string() })
               .returnCode
           == 0;
}

// The installed tool converting a generated mix, read back by its prober.
TEST(MediaExportTest, RealToolWritesEachFormatAndLeavesNoPart)
{
    if (installedProgramPath("ffmpeg").empty() || installedProgramPath("ffprobe").empty())
        GTEST_SKIP() << "the media tool is not installed";
    TemporaryFolder temporary;
    const auto mix = temporary / "mix.wav";
    ASSERT_TRUE(writeFloatMix(mix, 2));

    const struct
    {
        const char* format;
        int bitDepth;
        int rate;
        const char* channelMode;
        std::vector<std::string> expected; // ffprobe's key=value lines that must be there
    } cases[] = {
        { "flac", 24, 44100, "stereo", { "codec_name=flac", "sample_fmt=s32", "sample_rate=44100" } },
        { "mp3", 16, 44100, "mono", { "codec_name=mp3", "channels=1", "bit_rate=320000" } },
        { "wav", 24, 48000, "stereo", { "codec_name=pcm_s24le", "sample_rate=48000", "channels=2" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        AudioExportPlanSettings settings;
        settings.format = c.format;
        settings.wavBitDepth = c.bitDepth;
        settings.sampleRate = c.rate;
        settings.channelMode = c.channelMode;
        settings.mp3BitrateKbps = 320;
        const auto target = temporary / (std::string("out.") + c.format);
        const auto input = MediaToolInput::open(mix);
        ASSERT_TRUE(input.has_value());
        const auto result = MediaConversion::exportTo(*input, AudioExportPlan::buildEncodeArgs(settings), c.format, target,
                                                      MediaConversion::expansionCap);
        ASSERT_EQ(result.outcome, MediaConversionOutcome::converted) << ::testing::PrintToString(result.session.getLogs());
        EXPECT_FALSE(fs::exists(target.string() + ".part"));
        const auto written = MediaToolInput::open(target);
        ASSERT_TRUE(written.has_value());
        const auto probe = FFprobeKit::executeOnInputNow(
            *written, { "-v", "error", "-show_entries", "stream=codec_name,sample_fmt,sample_rate,channels,bit_rate", "-of",
                        "default=noprint_wrappers=1" });
        ASSERT_EQ(probe.returnCode, 0);
        for (const auto& line : c.expected)
            EXPECT_NE(probe.getOutput().find(line + "\n"), std::string::npos) << line << " in " << probe.getOutput();
    }

    // An MP3 named as WAV: the named format fails and nothing is written.
    fs::copy_file(temporary / "out.mp3", temporary / "fake.wav");
    const auto fake = MediaToolInput::open(temporary / "fake.wav");
    ASSERT_TRUE(fake.has_value());
    const auto refused = MediaConversion::exportTo(*fake, AudioExportPlan::buildEncodeArgs({}), "wav", temporary / "from-fake.wav",
                                                   MediaConversion::expansionCap);
    EXPECT_NE(refused.outcome, MediaConversionOutcome::converted);
    EXPECT_FALSE(fs::exists(temporary / "from-fake.wav"));
    EXPECT_FALSE(fs::exists(temporary / "from-fake.wav.part"));
}

// The tool writes the 32-bit sizes of a plain RIFF unless told it may write
// RF64: past 4 GiB they wrap, and the file claims a length it does not have.
// Room for the 64-bit sizes (a 28-byte JUNK chunk ahead of the format, as
// RF64 lays it out) is what lets a long export become RF64 at its end; a
// short one stays a plain RIFF every reader opens.
TEST(MediaExportTest, AWavExportLeavesRoomForSizesPastFourGigabytes)
{
    if (installedProgramPath("ffmpeg").empty())
        GTEST_SKIP() << "the media tool is not installed";
    TemporaryFolder temporary;
    const auto mix = temporary / "mix.wav";
    ASSERT_TRUE(writeFloatMix(mix, 1));
    for (const char* channelMode : { "mono", "stereo" })
    {
        SCOPED_TRACE(channelMode);
        AudioExportPlanSettings settings;
        settings.format = "wav";
        settings.channelMode = channelMode;
        settings.normalize = std::string(channelMode) == "stereo";
        const auto target = temporary / (std::string(channelMode) + ".wav");
        const auto input = MediaToolInput::open(mix);
        ASSERT_TRUE(input.has_value());
        const auto result = MediaConversion::exportTo(*input, AudioExportPlan::buildEncodeArgs(settings), "wav", target,
                                                      MediaConversion::expansionCap);
        ASSERT_EQ(result.outcome, MediaConversionOutcome::converted) << ::testing::PrintToString(result.session.getLogs());

        std::ifstream in(target, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 12u);
        const auto u32 = [&bytes](std::size_t at) {
            std::uint32_t value = 0;
            for (int i = 3; i >= 0; --i)
                value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
            return value;
        };
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(u32(4), bytes.size() - 8);
        std::vector<std::pair<std::string, std::uint32_t>> chunks;
        for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1))
            chunks.emplace_back(bytes.substr(at, 4), u32(at + 4));
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks[0], std::make_pair(std::string("JUNK"), std::uint32_t { 28 }));
        EXPECT_EQ(chunks[1].first, "fmt ");
        EXPECT_EQ(chunks.back().first, "data");
    }
}

// Targets named with nearly the 255 bytes of a folder entry: the tool writes
// beside them under a name that fits too, and only the target stays.
TEST(MediaExportTest, ATargetNamedAtTheFolderEntryLimitIsWritten)
{
    if (installedProgramPath("ffmpeg").empty())
        GTEST_SKIP() << "the media tool is not installed";
    TemporaryFolder temporary;
    const auto mix = temporary / "source" / "mix.wav";
    fs::create_directories(mix.parent_path());
    ASSERT_EQ(FFmpegKit::executeWithArgumentsNow({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                                   "-c:a", "pcm_s16le", "-y", mix.string() })
                  .returnCode,
              0);
    const auto out = temporary / "out";
    fs::create_directories(out);
    const std::string names[] = {
        repeatedText("\xea\xb0\x80", 83) + ".wav",  // Korean, 253 bytes
        repeatedText("\xe3\x81\x82", 82) + ".flac", // Japanese, 251 bytes
        repeatedText("x", 251) + ".mp3",               // 255 bytes
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.size());
        const auto target = out / name;
        const auto format = fs::path(name).extension().string().substr(1);
        AudioExportPlanSettings settings;
        settings.format = format;
        const auto input = MediaToolInput::open(mix);
        ASSERT_TRUE(input.has_value());
        const auto result = MediaConversion::exportTo(*input, AudioExportPlan::buildEncodeArgs(settings), format, target,
                                                      MediaConversion::expansionCap);
        ASSERT_EQ(result.outcome, MediaConversionOutcome::converted) << ::testing::PrintToString(result.session.getLogs());
        EXPECT_GT(fs::file_size(target), 1000u);
        std::vector<std::string> entries;
        for (const auto& entry : fs::directory_iterator(out))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string> { name });
        fs::remove(target);
    }
}

// Names the tool would read as protocols ("concat:", "subfile,,...:") are
// plain files to the export: the tool gets the checked descriptor, never the
// name, and a name that is no file is never handed on.
TEST(MediaExportTest, AProtocolLookingNameIsReadAndWrittenAsAPlainFile)
{
    if (installedProgramPath("ffmpeg").empty() || installedProgramPath("ffprobe").empty())
        GTEST_SKIP() << "the media tool is not installed";
    TemporaryFolder temporary;
    const auto tone = [&](const fs::path& path, const char* seconds) {
        ASSERT_EQ(FFmpegKit::executeWithArgumentsNow({ "-f", "lavfi", "-i", std::string("sine=frequency=440:sample_rate=48000:duration=") + seconds,
                                                       "-c:a", "pcm_s16le", "-y", path.string() })
                      .returnCode,
                  0);
    };
    // What the protocol would join: 4 s. The file of that name holds half a second.
    tone(temporary / "a.wav", "2");
    tone(temporary / "b.wav", "2");
    const auto a = (temporary / "a.wav").string();
    const auto b = (temporary / "b.wav").string();
    for (const auto& name : { "concat:a.wav|b.wav", "subfile,,start,0,end,0,,:a.wav" })
    {
        SCOPED_TRACE(name);
        const auto named = temporary / name;
        tone(named, "0.5");
        const auto input = MediaToolInput::open(named);
        ASSERT_TRUE(input.has_value());
        const auto target = temporary / (std::string(name) + ".out.wav");
        const auto result = MediaConversion::exportTo(*input, AudioExportPlan::buildEncodeArgs({}), "wav", target,
                                                      MediaConversion::expansionCap);
        ASSERT_EQ(result.outcome, MediaConversionOutcome::converted) << ::testing::PrintToString(result.session.getLogs());
        const auto written = MediaToolInput::open(target);
        ASSERT_TRUE(written.has_value());
        const auto probe = FFprobeKit::executeOnInputNow(*written, { "-v", "error", "-show_entries", "format=duration", "-of",
                                                                     "default=noprint_wrappers=1:nokey=1" });
        ASSERT_EQ(probe.returnCode, 0);
        EXPECT_NEAR(std::stod(probe.getOutput()), 0.5, 0.01);
    }
    for (const auto& protocol : { "concat:" + a + "|" + b, std::string("concat:a.wav|b.wav"), "file:" + a })
        EXPECT_FALSE(MediaToolInput::open(protocol).has_value()) << protocol << ": no such file, so the tool is never started";
}

} // namespace
} // namespace tramelo::testing
