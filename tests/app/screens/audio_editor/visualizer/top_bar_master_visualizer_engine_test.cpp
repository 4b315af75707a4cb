// The master visualizer against the real engine plug-in on the virtual
// device: while a generated 1 kHz clip plays, a poll brings 2048 stereo
// frames whose spectrum peaks at 1 kHz; after the stop the samples clear.
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_state.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

class TopBarMasterVisualizerOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp brings up the engine, so caches placed by this variable land
        // in the temporary folder from the start.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 0)).value());
        constexpr double rate = 44'100.0;
        // 176,400 frames at 44.1 kHz make four seconds of sound on row 0, at half of full scale.
        ASSERT_NO_FATAL_FAILURE(addGeneratedClip(temporary.path() / "sine.wav", 0, 4 * 44'100, rate, [](int, int frame) {
            return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * frame / rate));
        }));
    }

    // The visualizer goes before the state whose bus it reads. A test that failed halfway may
    // leave the transport playing, and a failed SetUp may leave no state, so both are checked.
    void TearDown() override
    {
        visualizer.reset();
        if (state != nullptr && state->fields().transport.isPlaying)
            finish(state->transport().pausePlayback());
        EditorOnTheEngineTest::TearDown();
    }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
    ui::AppLifecycle lifecycle;
    std::unique_ptr<TopBarMasterVisualizerState> visualizer;
};

TEST_F(TopBarMasterVisualizerOnTheEngineTest, APollWhilePlayingPeaksAtTheClipsFrequencyAndTheStopClearsIt)
{
    auto& bus = state->meters().meters();
    visualizer = std::make_unique<TopBarMasterVisualizerState>(
        bus, false, lifecycle, TopBarMasterVisualizerState::Services { .changed = [] {}, .showModeMenu = [] {} });
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    visualizer->update(bus, true);
    ASSERT_TRUE(visualizer->polling());

    // Bin 0 holds the constant part of the signal and is left out of the search, but the index
    // still counts from it.
    const auto peakBin = [&] {
        const auto& s = visualizer->spectrum();
        return static_cast<double>(std::max_element(s.begin() + 1, s.end()) - s.begin());
    };
    // The bin of 1 kHz at the device's rate, once the view has read it.
    const auto expected = [&] { return 1000.0 * 2048 / visualizer->sampleRate(); };
    // The sizes are tested first, so the peak is never sought in an empty spectrum. 2048 stereo
    // frames give 4096 values, and their transform 2048 / 2 + 1 = 1025 bins.
    ASSERT_TRUE(pumpUntil([&] {
        return visualizer->samples().size() == 4096 && visualizer->spectrum().size() == 1025 && std::abs(peakBin() - expected()) <= 1.0;
    })) << "samples " << visualizer->samples().size() << ", peak bin " << (visualizer->spectrum().empty() ? -1.0 : peakBin())
        << " of " << expected() << " at " << visualizer->sampleRate() << " Hz";

    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    // Clears at once: no further poll is pumped before the checks.
    visualizer->update(bus, false);
    EXPECT_FALSE(visualizer->polling());
    EXPECT_TRUE(visualizer->samples().empty());
    EXPECT_TRUE(visualizer->spectrum().empty());
}

} // namespace
} // namespace tramelo
