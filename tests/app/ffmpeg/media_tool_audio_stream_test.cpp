#include "app/ffmpeg/media_tool_audio_stream.h"

#include "app/ffmpeg/ffmpeg_kit.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

class MediaToolAudioStreamTest : public ::testing::Test
{
protected:
    void TearDown() override { FFmpegKit::replaceToolPathForTesting("ffmpeg", {}); }

    // A decoder stand-in: its first run sends firstFrames mono frames of one
    // level and then stalls with its output open; every later run sends the
    // level without end.
    void stallingDecoder(int firstFrames)
    {
        const auto script = temporary / "stub-ffmpeg";
        const auto marker = (temporary / "ran-once").string();
        std::ofstream(script) << "#!/bin/sh\n"
                              << "level() { head -c \"$1\" /dev/zero | tr '\\000' '\\020'; }\n"
                              << "if [ ! -e '" << marker << "' ]; then : > '" << marker << "'; level " << firstFrames * 2
                              << "; exec sleep 600; fi\n"
                              << "level 100000000\n";
        fs::permissions(script, fs::perms::owner_all);
        FFmpegKit::replaceToolPathForTesting("ffmpeg", script);
    }

    TemporaryFolder temporaryFolder;
    const fs::path temporary = temporaryFolder.path();
};

TEST_F(MediaToolAudioStreamTest, ADecodeThatStallsStartsAgainAtTheNextReadsPlace)
{
    constexpr int rate = 48000;
    const auto source = temporary / "tone.wav";
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(source.string()), 1, rate * 4, rate, [](int, int) { return 0.25f; }));
    stallingDecoder(rate / 10);
    auto reader = openMediaToolAudioStream(source);
    ASSERT_NE(reader, nullptr);
    const float level = static_cast<float>(0x1010) / 32768.0f;

    juce::AudioBuffer<float> block(1, rate / 5);
    // What came before the stall plays; the rest of that read is silence.
    ASSERT_TRUE(reader->read(&block, 0, block.getNumSamples(), 0, true, true));
    EXPECT_FLOAT_EQ(block.getSample(0, rate / 10 - 1), level);
    EXPECT_FLOAT_EQ(block.getSample(0, rate / 10), 0.0f);
    // The next read goes on from a decode started again, not from silence.
    ASSERT_TRUE(reader->read(&block, 0, block.getNumSamples(), rate / 5, true, true));
    EXPECT_FLOAT_EQ(block.getSample(0, 0), level) << "a stalled decode was taken for the file's end";
    EXPECT_FLOAT_EQ(block.getSample(0, block.getNumSamples() - 1), level);
}

} // namespace
} // namespace tramelo::testing
