/*
 * Pins down how the waveform and scope rings store appended audio and hand back the newest part of
 * it. Each test appends blocks to one ring and reads it with copyRecent, whose last entries are
 * the newest, so the steps build on each other and their order matters. Ramp helpers supply
 * samples whose value tells their position.
 */
#include "engine_plugin/effects/effect_visual_rings.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace tramelo_engine::testing
{
namespace
{
// Dividing by 4096, a power of two, keeps each sample exact as a float, so results can be compared
// with ==. Positions below 4096 also stay under 1, where the ring's limit would change them.
juce::AudioBuffer<float> rampBlockForRing(int from, int count)
{
    juce::AudioBuffer<float> block(1, count);
    for (int i = 0; i < count; ++i)
        block.setSample(0, i, static_cast<float>(from + i) / 4096.0f);
    return block;
}

std::vector<float> rampValuesForRing(int from, int count)
{
    std::vector<float> values(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(from + i) / 4096.0f;
    return values;
}

TEST(EffectVisualRings, WaveformCopyRules)
{
    auto ring = std::make_unique<RecentWaveformRing<2048>>();
    EXPECT_EQ(ring->copyRecent(64), std::vector<float>(64, 0.0f)) << "nothing written reads as zeros";
    // Requests are held between 16 and the capacity: 10 gives 16 and 5000 gives 2048, while the
    // 200 asked for below is returned as it is.
    EXPECT_EQ(ring->copyRecent(10).size(), 16u);
    EXPECT_EQ(ring->copyRecent(5000).size(), 2048u);

    ring->append(rampBlockForRing(0, 60));
    ring->append(rampBlockForRing(60, 40));
    // Samples 0 to 99 are in the ring, so the newest 16 start at 84, and a request for 200 puts
    // 100 zeros in front of them.
    EXPECT_EQ(ring->copyRecent(16), rampValuesForRing(84, 16));
    auto expected = std::vector<float>(100, 0.0f);
    const auto written = rampValuesForRing(0, 100);
    expected.insert(expected.end(), written.begin(), written.end());
    EXPECT_EQ(ring->copyRecent(200), expected);

    // Wrapping keeps the newest entries in order.
    ring->append(rampBlockForRing(100, 2000));
    // 2100 samples have gone into 2048 places, so the oldest 52 are gone and the copy starts at
    // 52.
    EXPECT_EQ(ring->copyRecent(2048), rampValuesForRing(52, 2048));

    juce::AudioBuffer<float> opposite(2, 4);
    juce::FloatVectorOperations::fill(opposite.getWritePointer(0), 1.0f, 4);
    juce::FloatVectorOperations::fill(opposite.getWritePointer(1), -1.0f, 4);
    ring->append(opposite);
    EXPECT_EQ(ring->copyRecent(16).back(), 0.0f) << "the mean of the two channels";
    juce::AudioBuffer<float> loud(1, 1);
    loud.setSample(0, 0, 7.0f);
    ring->append(loud);
    EXPECT_EQ(ring->copyRecent(16).back(), 1.0f);
    // An effect whose filters overflowed shows silence, not NaN, in the picture.
    loud.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
    ring->append(loud);
    EXPECT_EQ(ring->copyRecent(16).back(), 0.0f);

    ring->clear();
    EXPECT_EQ(ring->copyRecent(16), std::vector<float>(16, 0.0f));
}

TEST(EffectVisualRings, ScopeCopyRules)
{
    auto ring = std::make_unique<StereoScopeRing<2048>>();
    // A point is two floats, left then right, so 32 points make 64 values and the capacity of 2048
    // points makes 4096.
    EXPECT_EQ(ring->copyRecent(8).size(), 64u) << "32 points at least";
    EXPECT_EQ(ring->copyRecent(4096).size(), 4096u);

    juce::AudioBuffer<float> mono(1, 3);
    juce::FloatVectorOperations::fill(mono.getWritePointer(0), 3.0f, 3);
    ring->append(mono);
    const auto points = ring->copyRecent(32);
    // Indices 62 and 63 are the newest of 32 points. A mono block fills both sides, and 3 is
    // limited to 2 here, not to 1 as in the waveform ring.
    EXPECT_EQ(points[62], 2.0f);
    EXPECT_EQ(points[63], 2.0f);

    juce::AudioBuffer<float> stereo(2, 1);
    stereo.setSample(0, 0, 0.25f);
    stereo.setSample(1, 0, -3.0f);
    ring->append(stereo);
    const auto after = ring->copyRecent(32);
    EXPECT_EQ(after[62], 0.25f);
    EXPECT_EQ(after[63], -2.0f);
    EXPECT_EQ(after[60], 2.0f) << "the earlier point moved back by one";

    stereo.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
    stereo.setSample(1, 0, 0.5f);
    ring->append(stereo);
    const auto overflowed = ring->copyRecent(32);
    // The NaN becomes 0 on its own side only; the right value of the same point is kept.
    EXPECT_EQ(overflowed[62], 0.0f);
    EXPECT_EQ(overflowed[63], 0.5f);
}

} // namespace
} // namespace tramelo_engine::testing
