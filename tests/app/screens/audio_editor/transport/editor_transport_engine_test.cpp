// The transport against the real engine plug-in on the virtual device, with
// one clip from a generated 4 s WAV file: the shown clock follows the
// engine while playing, Pause shows where the engine stopped, Restart
// shows the start, and a loop wraps with the engine without stutters.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::microseconds;
using std::chrono::milliseconds;

class EditorTransportOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_NO_FATAL_FAILURE(addGeneratedClip(temporary.path() / "clip.wav", 0, 44'100, 4 * 44'100.0, [](int, int frame) {
            return 0.25f * std::sin(static_cast<float>(frame) * 0.03f);
        }));
    }

    void TearDown() override
    {
        if (state != nullptr && state->fields().transport.isPlaying)
            finish(state->transport().pausePlayback());
        EditorOnTheEngineTest::TearDown();
    }

    double engineSeconds() { return finish(TrameloEngine::getTransportSeconds()).value(); }
    double shownSeconds() const
    {
        return static_cast<double>(state->fields().transport.transportPosition.count()) / 1'000'000.0;
    }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(EditorTransportOnTheEngineTest, TheShownClockFollowsTheEngineAndStopsWhereItStops)
{
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    ASSERT_TRUE(state->fields().transport.isPlaying);
    ASSERT_TRUE(playUntil([this] { return shownSeconds() >= 1.0; }));
    const double engine = engineSeconds();
    const double shown =
        static_cast<double>(state->transport().estimateTransportClockFromSample().count()) / 1'000'000.0;
    EXPECT_NEAR(shown, engine, 0.070);

    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    EXPECT_FALSE(state->fields().transport.isPlaying);
    const double stoppedAt = engineSeconds();
    EXPECT_GT(stoppedAt, 0.9);
    EXPECT_NEAR(shownSeconds(), stoppedAt, 0.0015);
    EXPECT_EQ(state->chrome().chromeFields().globalAudioClock.value(), state->fields().transport.transportPosition);

    ASSERT_TRUE(finish(state->transport().restartAudio()).succeeded());
    EXPECT_EQ(state->fields().transport.transportPosition, microseconds(0));
    EXPECT_NEAR(engineSeconds(), 0.0, 1e-6);
}

TEST_F(EditorTransportOnTheEngineTest, ALoopWrapsWithTheEngineWithoutSteppingBack)
{
    auto& settings = state->project().settings;
    settings.loopEnabled = true;
    settings.loopStartMs = 1000;
    settings.loopEndMs = 3000;
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    std::vector<double> shown;
    bool wrapped = false;
    ASSERT_TRUE(playUntil(
        [&] {
            shown.push_back(shownSeconds());
            if (shown.size() > 1 && shown[shown.size() - 2] > 2.5 && shown.back() < 1.5)
                wrapped = true;
            return wrapped && shown.back() >= 1.3;
        },
        15'000));
    // Corrections may move it back, but never by a stutter of a few milliseconds
    // (a step of 20 ms exactly, 0.284 to 0.264, is one in doubles less 1e-17).
    for (std::size_t i = 1; i < shown.size(); ++i)
        if (shown[i] < shown[i - 1])
            EXPECT_GE(shown[i - 1] - shown[i], 0.020 - 1e-9) << "stepped back from " << shown[i - 1] << " to " << shown[i];
    // The engine came round too.
    const double engine = engineSeconds();
    EXPECT_GE(engine, 1.0);
    EXPECT_LT(engine, 3.0);
    EXPECT_NEAR(static_cast<double>(state->transport().estimateTransportClockFromSample().count()) / 1'000'000.0,
                engine, 0.070);
}

} // namespace
} // namespace tramelo
