/*
 * Checks the transient shaper's gain rule, its audio output and the ring of visual points it
 * writes while processing. Most tests prepare a shaper, set its amounts, process a synthetic
 * signal in place and then read the latest points back. Those points form one flat array, oldest
 * first, with shaperValues floats per point, so a value is found at point times shaperValues plus
 * its offset. The tests use offset 0 for the input peak, 1 for the output peak, 2 for the
 * transient amount, 4 for the pump and 5 for the gain change.
 */
#include "engine_plugin/effects/transient_shaper_audio_processor.h"
#include "tests/engine_plugin/effects/dynamics_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double shaperTestRate = 48000.0;
// Ten milliseconds at the test rate. It is not a multiple of the 92 samples in a point, so points
// straddle blocks.
constexpr int shaperTestBlock = 480;
constexpr int shaperValues = TransientVisualSource::valuesPerFrame;

// The amounts are percentages and are set after the prepare. Other parameters, clip among them,
// keep their defaults.
std::unique_ptr<TransientShaperAudioProcessor> preparedShaper(float attack, float sustain, float pump)
{
    auto shaper = preparedDynamicsEffect<TransientShaperAudioProcessor>(shaperTestRate, shaperTestBlock);
    setDynamicsParameter(*shaper, "attack", attack);
    setDynamicsParameter(*shaper, "sustain", sustain);
    setDynamicsParameter(*shaper, "pump", pump);
    return shaper;
}

// Silence, then a short burst at `at`, then silence again.
juce::AudioBuffer<float> clickInSilence(int samples, int at)
{
    // A new buffer's contents are undefined, so the clear below is what makes the silence. The
    // caller must leave room for the 24 burst samples after `at`.
    juce::AudioBuffer<float> signal(2, samples);
    signal.clear();
    for (int i = at; i < at + 24; ++i)
        for (int channel = 0; channel < 2; ++channel)
            signal.setSample(channel, i, (i % 2 == 0 ? 0.5f : -0.5f));
    return signal;
}

// The count grows with the rate but stays between 32 and 256: in proportion, 192000 Hz would need
// about 370 and 8000 Hz about 15. A rate that is not a number gets the count for 44100 Hz. The
// static function and a prepared effect must agree.
TEST(TransientShaper, SamplesPerPointFollowTheRate)
{
    const std::pair<double, int> cases[] = { { 44100.0, 85 }, { 48000.0, 92 },  { 8000.0, 32 },
                                             { 192000.0, 256 }, { 4000.0, 32 }, { std::numeric_limits<double>::quiet_NaN(), 85 } };
    for (const auto& [rate, points] : cases)
    {
        EXPECT_EQ(TransientShaperAudioProcessor::samplesPerPointAt(rate), points) << rate;
        EXPECT_EQ(preparedDynamicsEffect<TransientShaperAudioProcessor>(rate, 256)->samplesPerPoint(), points) << rate;
    }
}

TEST(TransientShaper, GainChangeIsFifteenHundredthsOfADecibelPerPercentWithinItsLimits)
{
    struct Case
    {
        float attack, sustain, pump, transient, sustainMeasure, hold, expected;
    };
    // Each amount is multiplied by its measure and by 0.15; attack and sustain add, pump
    // subtracts. A sustain of -100 at 0.4 gives -6 dB. The sum is then limited to the range from
    // -36 to +24 dB, and the last row lands on the upper limit without exceeding it: 15 + 9.
    const Case cases[] = {
        { 0, 0, 0, 1, 1, 1, 0 },
        { 100, 0, 0, 1, 0, 0, 15 },
        { 100, 0, 0, 0.5f, 0, 0, 7.5f },
        { 0, -100, 0, 0, 0.4f, 0, -6 },
        { 0, 0, 100, 0, 0, 0.4f, -6 },
        { -100, -100, 100, 1, 1, 1, -36 }, // asks for -45
        { 100, 100, 0, 1, 1, 0, 24 },      // asks for +30
        { 100, 60, 0, 1, 1, 0, 24 },       // asks for exactly +24
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(TransientShaperAudioProcessor::gainChangeDb(c.attack, c.sustain, c.pump, c.transient,
                                                                    c.sustainMeasure, c.hold),
                        c.expected)
            << c.attack << " / " << c.sustain << " / " << c.pump;
}

TEST(TransientShaper, AClickWithFullAttackWritesAPointWithATransientAndAGain)
{
    auto shaper = preparedShaper(100.0f, 0.0f, 0.0f);
    const auto input = clickInSilence(4800, 2000);
    auto output = input;
    processDynamicsInBlocks(*shaper, output, shaperTestBlock);

    // Full attack may add at most 15 dB, a factor of about 5.62; the small margin allows for
    // rounding.
    const float boost = dynamicsPeak(output, 0, 0, 4800) / dynamicsPeak(input, 0, 0, 4800);
    EXPECT_GT(boost, 2.0f);
    EXPECT_LE(boost, std::pow(10.0f, 15.0f / 20.0f) * 1.0001f);

    // 4800 samples at 92 per point complete 52 points; the last 16 samples belong to an unfinished
    // one. Asking for exactly the points written makes index 0 the start of the signal.
    const int written = 4800 / shaper->samplesPerPoint();
    const auto frames = shaper->getVisualFrames(written);
    ASSERT_EQ(frames.size(), static_cast<size_t>(written * shaperValues));
    // Point 21 covers samples 1932 to 2023 and so holds the whole burst, 2000 to 2023. Moving the
    // click could split it over two points.
    int clickPoint = 2000 / shaper->samplesPerPoint();
    EXPECT_GT(frames[static_cast<size_t>(clickPoint * shaperValues + 2)], 0.8f) << "transientAmount";
    EXPECT_GT(frames[static_cast<size_t>(clickPoint * shaperValues + 5)], 0.0f) << "gainChange";
    EXPECT_EQ(frames[static_cast<size_t>(clickPoint * shaperValues + 0)], 0.5f) << "inputPeak";
    EXPECT_EQ(frames[0], 0.0f) << "silence before the click";
}

TEST(TransientShaper, PumpDucksAfterAHitAndLetsGo)
{
    auto shaper = preparedShaper(0.0f, 0.0f, 100.0f);
    auto signal = clickInSilence(48000, 2000);
    processDynamicsInBlocks(*shaper, signal, shaperTestBlock);
    const int perPoint = shaper->samplesPerPoint();
    const auto frames = shaper->getVisualFrames(48000 / perPoint);
    // Dividing before multiplying matters: it rounds down to a whole point first. For 200 samples
    // after the hit this is point 23, and for 24000, half a second later, point 282.
    const auto pointAfter = [&](int samples) { return static_cast<size_t>(((2000 + samples) / perPoint) * shaperValues); };
    const float soonPump = frames[pointAfter(200) + 4];
    const float laterPump = frames[pointAfter(24000) + 4];
    EXPECT_GT(soonPump, 0.5f);
    EXPECT_LT(laterPump, soonPump * 0.1f);
    EXPECT_LT(frames[pointAfter(200) + 5], -0.2f) << "the gain is pulled down";
}

TEST(TransientShaper, ClipHoldsEveryOutputSampleWithinFullScale)
{
    auto shaper = preparedShaper(100.0f, 100.0f, 0.0f);
    setDynamicsParameter(*shaper, "clip", 1.0f);
    juce::AudioBuffer<float> signal(2, 9600);
    juce::Random random(7);
    // Stretches of 1200 silent samples alternate with noise of up to 0.9, so there are fresh
    // onsets to boost. At that level a gain of 1 dB would already pass full scale without the
    // clip.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample(channel, i, (i / 1200) % 2 == 0 ? 0.0f : (random.nextFloat() * 1.8f - 0.9f));
    processDynamicsInBlocks(*shaper, signal, shaperTestBlock);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_LE(dynamicsPeak(signal, channel, 0, signal.getNumSamples()), 1.0f);
    // Only 104 points have been completed by now, so the older entries of the 512 are zeros and
    // the newest carry the check.
    const auto frames = shaper->getVisualFrames(512);
    for (size_t point = 0; point < 512; ++point)
        ASSERT_LE(frames[point * shaperValues + 1], 1.0f) << "outputPeak";
}

TEST(TransientShaper, AllAmountsZeroLeaveTheSignalBitExact)
{
    auto shaper = preparedShaper(0.0f, 0.0f, 0.0f);
    const auto input = clickInSilence(4800, 100);
    // Channel 1 gets noise while channel 0 keeps the click, so the channels differ. The comparison
    // is exact: even a gain that rounds a sample would fail.
    auto noisy = input;
    juce::Random random(3);
    for (int i = 0; i < noisy.getNumSamples(); ++i)
        noisy.setSample(1, i, random.nextFloat() - 0.5f);
    auto output = noisy;
    processDynamicsInBlocks(*shaper, output, shaperTestBlock);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noisy.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), noisy.getSample(channel, i)) << "sample " << i;
}

TEST(TransientShaper, TheRingHoldsZerosUntilWrittenAndTheLatestPointsLast)
{
    auto shaper = preparedShaper(0.0f, 0.0f, 0.0f);
    const auto empty = shaper->getVisualFrames(512);
    EXPECT_EQ(empty, std::vector<float>(512 * shaperValues, 0.0f));

    // Five points at a level of 0.25, then three at 0.75.
    const int perPoint = shaper->samplesPerPoint();
    // Eight whole points and 10 samples over; the unfinished ninth point must not show up in the
    // ring.
    juce::AudioBuffer<float> signal(2, 8 * perPoint + 10);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample(channel, i, i < 5 * perPoint ? 0.25f : 0.75f);
    // Blocks of 37 do not divide a point of 92, so the running peak has to carry over from block
    // to block.
    processDynamicsInBlocks(*shaper, signal, 37);
    // Ten points are requested but eight were written, so two zero points come first.
    const auto frames = shaper->getVisualFrames(10);
    const float expectedInputPeaks[] = { 0, 0, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f };
    for (size_t point = 0; point < 10; ++point)
        EXPECT_EQ(frames[point * shaperValues], expectedInputPeaks[point]) << "point " << point;

    shaper->reset();
    EXPECT_EQ(shaper->getVisualFrames(512), empty) << "reset empties the ring";
}

} // namespace
} // namespace tramelo_engine::testing
