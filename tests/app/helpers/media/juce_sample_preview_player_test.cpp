// The real preview player on its paced null output (no sound hardware):
// generated files in the formats the framework reads and one it does not
// play through to their end, at the real-time pace.
#include "app/helpers/media/juce_sample_preview_player.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/support/task_loop_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/virtual_audio_request.h"

#include <gtest/gtest.h>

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

TEST_F(JuceSamplePreviewPlayerTest, PlaysEachFileToItsEndOnTheNullOutput)
{
    auto player = makeJuceSamplePreviewPlayer();
    std::vector<SamplePreviewState> states;
    const auto listening = player->state().listen([&] { states.push_back(player->state().value()); });
    for (const auto& file : { make.tone("hit.wav", {}, 0.3), make.tone("hit.flac", {}, 0.3),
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
    }
}

TEST_F(JuceSamplePreviewPlayerTest, StopEndsThePlayAndWhatIsNoAudioFailsToLoad)
{
    auto player = makeJuceSamplePreviewPlayer();
    ASSERT_TRUE(finish(player->load(make.tone("long.wav", {}, 5.0))).succeeded());
    auto playing = player->play();
    ASSERT_TRUE(pumpUntil([&] { return player->position().value() > milliseconds(0); }));
    ASSERT_TRUE(finish(player->stop()).succeeded());
    EXPECT_TRUE(finish(playing).succeeded());
    EXPECT_EQ(player->state().value(), (SamplePreviewState { false, false }));

    fs::create_directories(temporary.path() / "samples");
    const auto text = temporary.path() / "samples" / "words.mp3";
    std::ofstream(text) << "no sound in here";
    EXPECT_FALSE(finish(player->load(text)).succeeded());
    EXPECT_FALSE(finish(player->play()).succeeded()) << "nothing is loaded";
}

} // namespace
} // namespace tramelo
