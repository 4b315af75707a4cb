// The meters against the real engine plug-in on the virtual device: one of
// three rows plays a generated full-scale 1 kHz sine. While it plays, the
// master and that row show its peaks and the silent rows keep the zero
// frame; after Pause every meter falls to zero, and a row silent in the
// next play shows nothing of the last.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

// Sets up three rows with the sine on the middle one, so a silent row lies on each side and a
// level written to a neighbouring row would show.
class EditorMetersOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    static constexpr std::int64_t playingRow = 1;

    void SetUp() override
    {
        // Set before the base SetUp, so that whatever it starts already finds the temporary cache
        // folder.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        // Row indexes count from zero: making index 2 exist gives rows 0, 1 and 2.
        ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 2)).value());
        constexpr double rate = 44'100.0;
        // The clip has 4 × 44,100 frames, which is four seconds, and one period of the sine takes
        // 44.1 frames. The waits for a level must be over before the clip ends.
        ASSERT_NO_FATAL_FAILURE(addGeneratedClip(temporary.path() / "sine.wav", playingRow, 4 * 44'100, rate, [](int, int frame) {
            return static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * frame / rate));
        }));
    }

    void TearDown() override
    {
        // A SetUp that failed early can leave no state, hence the null check. Playback is paused
        // while the base fixture's engine is still there to answer.
        if (state != nullptr && state->fields().transport.isPlaying)
            finish(state->transport().pausePlayback());
        EditorOnTheEngineTest::TearDown();
    }

    void playUntilThePlayingRowSounds()
    {
        ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
        ASSERT_TRUE(state->fields().transport.isPlaying);
        // The row's frame is fetched again at each check, because the bus puts new frame objects
        // in place of old ones.
        ASSERT_TRUE(pumpUntil([&] { return peakOf(*state->meters().meters().rows()[static_cast<std::size_t>(playingRow)]) > 0.5; }));
    }

    static double peakOf(const MeterFrame& frame) { return std::max(frame.peakLeft(), frame.peakRight()); }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(EditorMetersOnTheEngineTest, PlayingRowAndMasterShowTheSineAndEverythingFallsToZeroAfterPause)
{
    auto& meters = state->meters();
    ASSERT_EQ(meters.meters().rowCount(), 3) << "the bus follows the rows";
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    ASSERT_TRUE(state->fields().transport.isPlaying);
    EXPECT_TRUE(meters.pollingActive());
    // Both levels must pass in the same check, so the reads below see the master and the row
    // sounding together.
    ASSERT_TRUE(pumpUntil([&] {
        return peakOf(*meters.meters().master()) > 0.5 && peakOf(*meters.meters().rows()[static_cast<std::size_t>(playingRow)]) > 0.5;
    }));
    // This compares frame objects, not levels: a silent row must still have the one shared zero
    // frame.
    for (const std::size_t silent : { std::size_t { 0 }, std::size_t { 2 } })
        EXPECT_EQ(meters.meters().rows()[silent], MeterBus::zeroFrame()) << "row " << silent;
    EXPECT_GT(meters.heldPeakDbForRow(MeterPeakHolds::masterKey, *meters.meters().master()), -6.0);

    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    EXPECT_FALSE(meters.pollingActive());
    // Pausing stops the polls at once, but the levels then fall step by step. The test waits for
    // the zero levels and for the end of the decay timer.
    ASSERT_TRUE(pumpUntil([&] { return meters.meters().isAllZero() && ! meters.decaying(); }));
    EXPECT_EQ(meters.heldPeakDbForRow(MeterPeakHolds::masterKey, *meters.meters().master()),
              -std::numeric_limits<double>::infinity());
}

TEST_F(EditorMetersOnTheEngineTest, ARowSilentInTheNextPlayShowsNoLevelOfTheLast)
{
    constexpr std::int64_t laterRow = 2;
    // This sine peaks near 0.5, half of the first clip's, so the wait on this row further down
    // asks for 0.3.
    ASSERT_NO_FATAL_FAILURE(addGeneratedClip(temporary.path() / "later.wav", laterRow, 4 * 44'100, 44'100.0, [](int, int frame) {
        return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * frame / 44'100.0));
    }));
    auto& meters = state->meters();
    ASSERT_NO_FATAL_FAILURE(playUntilThePlayingRowSounds());
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    // Once all is at zero, a level seen later can only come from the second play.
    ASSERT_TRUE(pumpUntil([&] { return meters.meters().isAllZero() && ! meters.decaying(); }));

    ASSERT_TRUE(finish(state->rowsArea().setRowMutedFromUi(playingRow, true)).succeeded());
    double loudestMuted = 0.0;
    // The listener keeps the loudest value of all notifications. A single read at the end would
    // miss an old level that showed for one frame only.
    const auto watch = meters.meters().listen([&] {
        loudestMuted = std::max(loudestMuted, peakOf(*meters.meters().rows()[static_cast<std::size_t>(playingRow)]));
    });
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    // The other row's level shows the polls have come.
    ASSERT_TRUE(pumpUntil([&] { return peakOf(*meters.meters().rows()[static_cast<std::size_t>(laterRow)]) > 0.3; }));
    EXPECT_EQ(loudestMuted, 0.0) << "the muted row showed the level it had when the last play stopped";
    EXPECT_EQ(meters.heldPeakDbForRow(static_cast<int>(playingRow), *meters.meters().rows()[static_cast<std::size_t>(playingRow)]),
              -std::numeric_limits<double>::infinity());
}

} // namespace
} // namespace tramelo
