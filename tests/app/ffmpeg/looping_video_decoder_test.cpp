#include "app/ffmpeg/looping_video_decoder.h"

#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <set>

namespace tramelo
{
namespace
{
class LoopingVideoDecoderTest : public testing::MessageLoopTest
{
protected:
    testing::TemporaryFolder folder;
    testing::CraftedMediaFiles files { folder / "media" };
};

bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) < 24 && std::abs(a.getGreen() - b.getGreen()) < 24 && std::abs(a.getBlue() - b.getBlue()) < 24;
}

// Pictures come in their order at the video's size, in its colours, and
// round again after the end, numbered on; taking one never waits.
TEST_F(LoopingVideoDecoderTest, ReleasesThePicturesInOrderAndLoops)
{
    const auto video = files.video("two.mp4", { "red", "blue" }, 0.2);
    LoopingVideoDecoder decoder(video);
    EXPECT_EQ(decoder.size(), juce::Point<int>(64, 48));

    std::vector<juce::Colour> seen;
    std::int64_t lastNumber = 0;
    bool ordered = true;
    // Twenty pictures a loop: past 30 the video has started again.
    ASSERT_TRUE(pumpUntil([&] {
        if (auto frame = decoder.takeFrame())
        {
            ordered = ordered && frame->number > lastNumber;
            lastNumber = frame->number;
            EXPECT_EQ(frame->picture.getBounds(), juce::Rectangle<int>(0, 0, 64, 48));
            seen.push_back(frame->picture.getPixelAt(32, 24));
        }
        return lastNumber > 30;
    }, 20000));
    EXPECT_TRUE(ordered);
    // Red, then blue, then red again: the loop.
    std::vector<int> runs;
    for (const auto& colour : seen)
    {
        const int which = near(colour, juce::Colours::red) ? 0 : near(colour, juce::Colours::blue) ? 1 : -1;
        ASSERT_NE(which, -1) << colour.toDisplayString(false);
        if (runs.empty() || runs.back() != which)
            runs.push_back(which);
    }
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0], 0);
    EXPECT_EQ(runs[1], 1);
    EXPECT_EQ(runs[2], 0);
}

// A video that opens but cannot be played through stops decoding and says
// so: the pictures before the damage come, then the failure, then nothing.
TEST_F(LoopingVideoDecoderTest, AnErrorPartwayThroughIsReported)
{
    const auto empty = folder / "empty.avi";
    ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=64x48:r=25", "-frames:v",
                                      "0", "-c:v", "rawvideo", "-pix_fmt", "yuv420p", empty.string() },
                                    60000, false)
                    .has_value());
    const struct
    {
        std::filesystem::path file;
        std::int64_t pictures;
    } cases[] = {
        { files.damagedVideo("late.mkv", 10), 10 }, // a decode error after ten pictures
        { files.damagedVideo("first.mkv", 0), 0 },  // a decode error at once
        { empty, 0 },                               // nothing to read, and no way back to the start
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.filename().string());
        LoopingVideoDecoder decoder(c.file);
        EXPECT_FALSE(decoder.hasFailed() && c.pictures > 0) << "not before the damage";
        std::int64_t taken = 0;
        ASSERT_TRUE(pumpUntil([&] {
            // Failed is told only once the pictures before it were released.
            const bool failed = decoder.hasFailed();
            if (auto frame = decoder.takeFrame())
                taken = frame->number;
            return failed;
        }, 20000));
        if (auto frame = decoder.takeFrame())
            taken = frame->number;
        EXPECT_EQ(taken, c.pictures);
        pumpPending();
        EXPECT_FALSE(decoder.takeFrame().has_value()) << "nothing after the failure";
    }
}

TEST_F(LoopingVideoDecoderTest, AFileWithoutAVideoIsRefused)
{
    const auto sound = files.flac("tone.flac", 0.2, 48000, 1, false);
    EXPECT_THROW(LoopingVideoDecoder { sound }, std::runtime_error);
    EXPECT_THROW(LoopingVideoDecoder { folder / "missing.mp4" }, std::runtime_error);
}

} // namespace
} // namespace tramelo
