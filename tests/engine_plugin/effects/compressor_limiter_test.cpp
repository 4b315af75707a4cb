/*
 * Checks the compressor and the limiter by feeding them sines, noise and impulses and comparing
 * peaks, samples and published meters with values worked out from the settings. Effects are
 * prepared first and take their parameters afterwards, except in the sidechain frequency test,
 * which looks at what preparation builds. Envelopes, filters and meters carry over from block to
 * block, so a test either starts with a new effect or depends on the order of its runs, as the
 * switching tests do. Meter entry 2 is the reduction in dB, while the compressor also publishes
 * signal levels in the others.
 */
#include "engine_plugin/effects/compressor_audio_processor.h"
#include "engine_plugin/effects/limiter_audio_processor.h"
#include "tests/engine_plugin/effects/dynamics_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double compressorTestRate = 48000.0;
constexpr int compressorTestBlock = 512;

std::unique_ptr<CompressorAudioProcessor> preparedCompressor(double rate = compressorTestRate)
{
    return preparedDynamicsEffect<CompressorAudioProcessor>(rate, compressorTestBlock);
}

// A fast detector that holds the peak, so a steady sine shows the static curve.
void holdPeaks(CompressorAudioProcessor& compressor)
{
    // The release is 2000 times the attack, so the envelope hardly falls between two peaks of the
    // sine, and the gain stays nearly constant.
    setDynamicsParameter(compressor, "attack", 0.5f);
    setDynamicsParameter(compressor, "release", 1000.0f);
}

TEST(Compressor, SettledSinesFollowTheStaticCurve)
{
    struct Case
    {
        float peakDb;
        float makeUp;
    };
    const Case cases[] = { { -40, 0 }, { -24, 0 }, { -12, 0 }, { -9, 0 }, { -6, 0 },
                           { -3, 0 },  { 0, 0 },   { -30, 6 }, { 0, 6 },  { -6, -4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "peak " << c.peakDb << " dBFS, makeup " << c.makeUp);
        auto compressor = preparedCompressor();
        holdPeaks(*compressor);
        setDynamicsParameter(*compressor, "makeUp", c.makeUp);
        const float peak = std::pow(10.0f, c.peakDb / 20.0f);
        auto signal = dynamicsSine(2, 48000, 1000.0, compressorTestRate, peak);
        processDynamicsInBlocks(*compressor, signal, compressorTestBlock);

        // The default threshold is -12, and the factor 0.75 is 1 - 1/4, the slope of a 4:1 ratio.
        // A peak of 0 dB gives -12 * 0.75 = -9 dB. A peak of -24 would give +9, which the minimum
        // turns into 0, as nothing below the threshold is raised.
        const float expectedChange = std::min((-12.0f - c.peakDb) * 0.75f, 0.0f);
        // Only the last quarter of the second counts, when the envelope has settled.
        const float measured = dynamicsDecibels(dynamicsPeak(signal, 0, 36000, 48000) / peak);
        EXPECT_NEAR(measured, expectedChange + c.makeUp, 0.2f);
        // The makeup gain is not part of the published value: a 0 dB peak with 6 dB of makeup
        // comes out 3 dB lower, yet the meter shows 9.
        EXPECT_NEAR(compressor->getCompressorMeter()[2], -expectedChange, 0.2f) << "the published reduction";
    }
}

TEST(Compressor, MixZeroPassesTheInputExactlyWhileTheReductionIsPublished)
{
    auto compressor = preparedCompressor();
    setDynamicsParameter(*compressor, "mix", 0.0f);
    const auto input = dynamicsSine(2, 8192, 440.0, compressorTestRate, 0.9f);
    auto output = input;
    processDynamicsInBlocks(*compressor, output, compressorTestBlock);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), input.getSample(channel, i)) << "sample " << i;
    // A peak of 0.9 lies about 11 dB above the threshold and calls for roughly 8 dB. The detector
    // must therefore keep running even though its gain is not heard.
    EXPECT_GT(compressor->getCompressorMeter()[2], 5.0f);
}

TEST(Compressor, RatioOneChangesNothing)
{
    auto compressor = preparedCompressor();
    setDynamicsParameter(*compressor, "ratio", 1.0f);
    // The sine peaks at 0 dBFS, well above the threshold, so it is the ratio and not a quiet input
    // that keeps the gain at 1. The slope 1 - 1/1 is zero, hence the exact comparisons.
    const auto input = dynamicsSine(2, 4096, 440.0, compressorTestRate, 1.0f);
    auto output = input;
    processDynamicsInBlocks(*compressor, output, compressorTestBlock);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ(output.getSample(0, i), input.getSample(0, i)) << "sample " << i;
    EXPECT_EQ(compressor->getCompressorMeter()[2], 0.0f);
}

TEST(Compressor, SidechainFilterFrequencyIsClampedToTheRate)
{
    struct Case
    {
        double rate;
        float frequency;
        bool bypassed;
        float built;
    };
    // The built frequency is the one asked for in each case, even at 2000 Hz with a rate of 4000,
    // exactly half of it. A rate that is not a number must not find its way into the result, and a
    // bypassed filter is still built at its set frequency.
    const Case cases[] = {
        { 8000.0, 2000.0f, false, 2000.0f },
        { std::numeric_limits<double>::quiet_NaN(), 2000.0f, false, 2000.0f },
        { 4000.0, 2000.0f, false, 2000.0f },
        // At 20 Hz the filters keep what prepare built.
        { 48000.0, 20.0f, false, 20.0f },
        { 48000.0, 1234.0f, true, 1234.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << ", scFreq " << c.frequency);
        initialiseJuceForProcess();
        CompressorAudioProcessor compressor;
        // The parameters come before prepareToPlay here, because no block is processed and the
        // test reads what the preparation alone has built.
        setDynamicsParameter(compressor, "scFreq", c.frequency);
        setDynamicsParameter(compressor, "scBypass", c.bypassed ? 1.0f : 0.0f);
        compressor.prepareToPlay(c.rate, compressorTestBlock);
        EXPECT_FLOAT_EQ(compressor.sidechainFilterFrequency(), c.built);
    }
}

TEST(Compressor, AHighPassedSidechainIgnoresBass)
{
    const auto reductionFor = [](bool filtered) {
        auto compressor = preparedCompressor();
        holdPeaks(*compressor);
        setDynamicsParameter(*compressor, "scFreq", 2000.0f);
        // The parameter switches the filter off, so a filtered run needs 0.
        setDynamicsParameter(*compressor, "scBypass", filtered ? 0.0f : 1.0f);
        auto signal = dynamicsSine(2, 24000, 60.0, compressorTestRate, 1.0f);
        processDynamicsInBlocks(*compressor, signal, compressorTestBlock);
        return compressor->getCompressorMeter()[2];
    };
    // Unfiltered, the full-scale bass is 12 dB over the threshold and is reduced by 12 * 0.75 = 9
    // dB. At 60 Hz it lies about five octaves below the 2000 Hz filter, which should leave the
    // detector almost nothing to act on.
    EXPECT_NEAR(reductionFor(false), 9.0f, 0.5f);
    EXPECT_LT(reductionFor(true), 1.0f);
}

TEST(Compressor, TurningTheSidechainFilterBackOnBringsNoEarlierAudio)
{
    // Loud bass through the filtered sidechain, then a quiet stretch with the
    // filter bypassed: turned on again, the filter carries on from the quiet
    // audio, so a signal 10 dB below the threshold is left alone.
    auto compressor = preparedCompressor();
    setDynamicsParameter(*compressor, "threshold", -30.0f);
    setDynamicsParameter(*compressor, "scBypass", 0.0f);
    auto loud = dynamicsSine(2, 24000, 150.0, compressorTestRate, 0.9f);
    processDynamicsInBlocks(*compressor, loud, compressorTestBlock);

    setDynamicsParameter(*compressor, "scBypass", 1.0f);
    // A peak of 0.01 is -40 dBFS. The full second gives the envelope time to fall from the loud
    // part, so reduction seen later can only come from the filter.
    auto quiet = dynamicsSine(2, 48000, 150.0, compressorTestRate, 0.01f);
    processDynamicsInBlocks(*compressor, quiet, compressorTestBlock);

    setDynamicsParameter(*compressor, "scBypass", 0.0f);
    float largest = 0.0f;
    for (int block = 0; block < 20; ++block)
    {
        auto more = dynamicsSine(2, compressorTestBlock, 150.0, compressorTestRate, 0.01f);
        processDynamicsInBlocks(*compressor, more, compressorTestBlock);
        // The largest value over the 20 blocks is kept, since a short burst right after the switch
        // could be gone again by the last one.
        largest = std::max(largest, compressor->getCompressorMeter()[2]);
    }
    EXPECT_LT(largest, 0.01f) << "dB of reduction";
}

// A sidechain frequency automated between its ends redesigns the filters
// every block. History written under one design and read under the next
// pumped the sidechain up, and with it the reduction, by up to 21 dB over
// what either setting gives: ducks in the audio that no setting asked for.
TEST(Compressor, ASidechainFrequencyThrownBetweenItsEndsAddsNoReduction)
{
    const auto largestReduction = [](double rate, int block, bool thrown) {
        auto compressor = preparedDynamicsEffect<CompressorAudioProcessor>(rate, block);
        setDynamicsParameter(*compressor, "scBypass", 0.0f);
        setDynamicsParameter(*compressor, "threshold", -50.0f);
        setDynamicsParameter(*compressor, "ratio", 20.0f);
        // The fixed seed is set anew in each run, so the steady and the thrown run of a case get
        // the same noise and differ only in the filter frequency.
        juce::Random noise(3);
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        float largest = 0.0f;
        // Past the first quarter second, once the envelope has settled.
        for (int start = 0, index = 0; start < static_cast<int>(rate); start += block, ++index)
        {
            // Even blocks use 20 Hz and odd ones 2000 Hz when thrown; otherwise it stays at 20.
            // The value is set before the block is processed, so the filters are redesigned at the
            // block boundary.
            setDynamicsParameter(*compressor, "scFreq", thrown && index % 2 == 1 ? 2000.0f : 20.0f);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(channel, i, noise.nextFloat() - 0.5f);
            compressor->processBlock(buffer, midi);
            if (start > static_cast<int>(rate / 4))
                largest = std::max(largest, compressor->getCompressorMeter()[2]);
        }
        return largest;
    };
    // The 20 Hz setting passes the most to the detector, so it reduces the most.
    const std::pair<double, int> cases[] = { { 8000.0, 1 }, { 8000.0, 64 }, { 44100.0, 16 }, { 44100.0, 64 } };
    for (const auto& [rate, block] : cases)
    {
        SCOPED_TRACE(::testing::Message() << rate << " Hz in blocks of " << block);
        // The steady run at 20 Hz is the yardstick, and 2 dB over it are allowed.
        EXPECT_LE(largestReduction(rate, block, true), largestReduction(rate, block, false) + 2.0f) << "dB of reduction";
    }
}

TEST(Compressor, UnlinkedChannelsCompressAlone)
{
    for (const bool linked : { true, false })
    {
        auto compressor = preparedCompressor();
        setDynamicsParameter(*compressor, "stereo", linked ? 1.0f : 0.0f);
        auto signal = dynamicsSine(2, 24000, 500.0, compressorTestRate, 1.0f);
        signal.applyGain(1, 0, signal.getNumSamples(), 0.1f); // right at -20 dBFS, below the threshold
        processDynamicsInBlocks(*compressor, signal, compressorTestBlock);
        const float rightChange = dynamicsDecibels(dynamicsPeak(signal, 1, 12000, 24000) / 0.1f);
        // The left at 0 dBFS calls for about 9 dB, and the linked right has to follow by more than
        // 7. Unlinked, the right stays below its threshold and must keep its level to within a
        // ten-thousandth of a dB.
        if (linked)
            EXPECT_LT(rightChange, -7.0f) << "the loud left pulls the right down";
        else
            EXPECT_NEAR(rightChange, 0.0f, 1.0e-4f);
    }
}

// Switching the link mid-stream hands the detector's state on: a channel
// whose envelope sat unused (or was a quieter channel's own) would otherwise
// leave the switch at the wrong gain and swell by up to the whole reduction
// over a slow attack.
TEST(Compressor, SwitchingTheLinkKeepsEachChannelsLevel)
{
    struct Case
    {
        bool linkedFirst;
        float leftPeak;
        float rightPeak;
    };
    // Unlinking equal channels; linking onto a right channel louder than the left.
    const Case cases[] = { { true, 1.0f, 1.0f }, { false, 0.1f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.linkedFirst ? "unlinking" : "linking");
        auto compressor = preparedCompressor();
        setDynamicsParameter(*compressor, "threshold", -30.0f);
        setDynamicsParameter(*compressor, "ratio", 20.0f);
        // A slow attack makes a wrong envelope last: it would need many samples to climb back,
        // long enough to show up in the peak after the switch.
        setDynamicsParameter(*compressor, "attack", 100.0f);
        setDynamicsParameter(*compressor, "stereo", c.linkedFirst ? 1.0f : 0.0f);
        auto settle = dynamicsSine(2, 48000, 500.0, compressorTestRate, 1.0f);
        settle.applyGain(0, 0, settle.getNumSamples(), c.leftPeak);
        settle.applyGain(1, 0, settle.getNumSamples(), c.rightPeak);
        processDynamicsInBlocks(*compressor, settle, compressorTestBlock);
        // The reference is the last tenth of the settled second, 50 whole periods of 500 Hz.
        const float before = dynamicsPeak(settle, 1, 48000 - 4800, 48000);

        setDynamicsParameter(*compressor, "stereo", c.linkedFirst ? 0.0f : 1.0f);
        // The settling part held 500 whole periods, so this sine carries on at the same phase and
        // the switch is the only change the detector meets.
        auto after = dynamicsSine(2, 4800, 500.0, compressorTestRate, 1.0f);
        after.applyGain(0, 0, after.getNumSamples(), c.leftPeak);
        after.applyGain(1, 0, after.getNumSamples(), c.rightPeak);
        processDynamicsInBlocks(*compressor, after, compressorTestBlock);
        // The peak includes the very first samples, because that is where a lost envelope would
        // swell. Only a rise counts as an error; a lower level passes.
        EXPECT_LT(dynamicsDecibels(dynamicsPeak(after, 1, 0, 4800) / before), 0.5f) << "dB the right swells by";
    }
}

TEST(Compressor, PublishesSmoothedLevelsOfStereoBuffersOnly)
{
    auto compressor = preparedCompressor();
    // Whole periods per block, so every block has the same RMS.
    auto signal = dynamicsSine(2, compressorTestBlock * 60, 375.0, compressorTestRate, 0.5f);
    processDynamicsInBlocks(*compressor, signal, compressorTestBlock);
    const auto meter = compressor->getCompressorMeter();
    const float inputRms = 0.5f / std::sqrt(2.0f);
    EXPECT_NEAR(meter[0], inputRms, 1.0e-3f);
    EXPECT_NEAR(meter[1], inputRms, 1.0e-3f);
    EXPECT_NEAR(meter[3], dynamicsRms(signal, 0, signal.getNumSamples() - 512, signal.getNumSamples()), 1.0e-3f);
    // The input peaks at -6 dBFS, above the threshold, so the output level in entry 3 must be
    // below the input level in entry 0.
    EXPECT_LT(meter[3], meter[0]);

    // One block's step of 0.12 towards a new level.
    auto louder = dynamicsSine(2, compressorTestBlock, 375.0, compressorTestRate, 1.0f);
    processDynamicsInBlocks(*compressor, louder, compressorTestBlock);
    // Worked through: from 0.3536 towards 0.7071, a step of 0.12 of the distance gives about
    // 0.396.
    EXPECT_NEAR(compressor->getCompressorMeter()[0], meter[0] + (1.0f / std::sqrt(2.0f) - meter[0]) * 0.12f, 1.0e-3f);

    auto mono = dynamicsSine(1, compressorTestBlock, 1000.0, compressorTestRate, 0.05f);
    const auto before = compressor->getCompressorMeter();
    processDynamicsInBlocks(*compressor, mono, compressorTestBlock);
    const auto after = compressor->getCompressorMeter();
    // Entry 2, the reduction, is left out of the list, as the claim covers the levels only.
    for (const size_t level : { 0u, 1u, 3u, 4u })
        EXPECT_EQ(after[level], before[level]) << "a mono block leaves level " << level;
}

// ---- Limiter ----

std::unique_ptr<LimiterAudioProcessor> preparedLimiter(float threshold, float ceiling, float release, bool linked)
{
    auto limiter = preparedDynamicsEffect<LimiterAudioProcessor>(compressorTestRate, compressorTestBlock);
    setDynamicsParameter(*limiter, "threshold", threshold);
    setDynamicsParameter(*limiter, "ceiling", ceiling);
    setDynamicsParameter(*limiter, "release", release);
    setDynamicsParameter(*limiter, "stereo", linked ? 1.0f : 0.0f);
    return limiter;
}

// Kind 0 is noise between -4 and 4. Kind 1 is a sine of peak 2.5 whose frequency grows with the
// seed, about 199 Hz for seed 1, with the right channel one radian ahead. Other kinds give silence
// with single samples of 8 or -8, on average one in 400. The same seed yields the same signal
// again, so a reported failure can be repeated.
juce::AudioBuffer<float> limiterTestSignal(int kind, int seed)
{
    constexpr int samples = 12000;
    juce::AudioBuffer<float> signal(2, samples);
    juce::Random random(seed);
    signal.clear();
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
        {
            float value = 0.0f;
            if (kind == 0)
                value = (random.nextFloat() * 2.0f - 1.0f) * 4.0f;
            else if (kind == 1)
                value = 2.5f * std::sin(0.013f * static_cast<float>((seed + 1) * i) + static_cast<float>(channel));
            else if (random.nextInt(400) == 0)
                value = random.nextBool() ? 8.0f : -8.0f;
            signal.setSample(channel, i, value);
        }
    return signal;
}

TEST(Limiter, NoOutputSampleExceedsTheCeiling)
{
    struct Setting
    {
        float threshold;
        float ceiling;
        float release;
        bool linked;
    };
    const Setting settings[] = { { 0, 0, 1, true },       { -6, 0, 1, true },    { -12, -3, 50, false },
                                 { -40, -0.5f, 0.1f, true }, { -3, -20, 200, false }, { 0, -40, 10, true } };
    for (const auto& s : settings)
        for (int kind = 0; kind < 3; ++kind)
            for (int seed = 1; seed <= 4; ++seed)
            {
                auto limiter = preparedLimiter(s.threshold, s.ceiling, s.release, s.linked);
                auto signal = limiterTestSignal(kind, seed);
                // Blocks of 317 do not divide the 12000 samples: 37 full blocks are followed by
                // one of 271. Block boundaries thus fall at changing places in the signal, and the
                // limiter also sees a shorter block at the end.
                processDynamicsInBlocks(*limiter, signal, 317);
                const float ceilingGain = std::pow(10.0f, s.ceiling / 20.0f);
                for (int channel = 0; channel < 2; ++channel)
                    // Exactly: a 0 dB ceiling must never leave a sample above full scale.
                    ASSERT_LE(dynamicsPeak(signal, channel, 0, signal.getNumSamples()), ceilingGain)
                        << "threshold " << s.threshold << ", ceiling " << s.ceiling << ", signal " << kind
                        << ", seed " << seed;
            }
}

TEST(Limiter, LiftsBelowTheThresholdAndHoldsPeaksAtTheCeiling)
{
    struct Case
    {
        float peakDb;
        float outputPeakDb;
    };
    // The lift is ceiling minus threshold, here 6 dB, and the result stops at the ceiling: -20
    // becomes -14, while -3 would become +3 and is held at 0.
    const Case cases[] = { { -12, -6 }, { -20, -14 }, { 0, 0 }, { -3, 0 } };
    for (const auto& c : cases)
    {
        auto limiter = preparedLimiter(-6.0f, 0.0f, 1.0f, true);
        auto signal = dynamicsSine(2, 9600, 1000.0, compressorTestRate, std::pow(10.0f, c.peakDb / 20.0f));
        processDynamicsInBlocks(*limiter, signal, compressorTestBlock);
        EXPECT_NEAR(dynamicsDecibels(dynamicsPeak(signal, 0, 4800, 9600)), c.outputPeakDb, 0.01f)
            << "a " << c.peakDb << " dBFS peak";
    }
}

TEST(Limiter, UnlinkedFromTheFirstBlockTheChannelsAreLimitedAlone)
{
    for (const bool linked : { true, false })
    {
        auto limiter = preparedLimiter(-6.0f, 0.0f, 1.0f, linked);
        auto signal = dynamicsSine(2, compressorTestBlock, 1000.0, compressorTestRate, 1.0f);
        // The right peaks at 0.1, or -20 dBFS, so it never needs limiting itself.
        signal.applyGain(1, 0, compressorTestBlock, 0.1f);
        const auto input = signal;
        processDynamicsInBlocks(*limiter, signal, compressorTestBlock);
        const float lift = std::pow(10.0f, 6.0f / 20.0f);
        if (linked)
            EXPECT_LT(dynamicsPeak(signal, 1, 0, compressorTestBlock), 0.1f * lift * 0.6f);
        else
            for (int i = 0; i < compressorTestBlock; ++i)
                ASSERT_NEAR(signal.getSample(1, i), input.getSample(1, i) * lift, 1.0e-5f) << "sample " << i;
    }
}

TEST(Limiter, PublishedReductionMovesByAFifthOfTheWayPerBlock)
{
    auto limiter = preparedLimiter(-6.0f, 0.0f, 200.0f, true);
    // The expectation below starts from zero, so the meter must do so as well.
    EXPECT_EQ(limiter->getCompressorMeter(), (CompressorMeter { 0, 0, 0, 0, 0 }));
    float expected = 0.0f;
    for (int block = 0; block < 5; ++block)
    {
        // A steady full-scale level: the block's reduction is 6 dB.
        juce::AudioBuffer<float> full(2, compressorTestBlock);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(full.getWritePointer(channel), 1.0f, compressorTestBlock);
        processDynamicsInBlocks(*limiter, full, compressorTestBlock);
        // Each block covers 0.18 of the remaining distance: 0, 1.08, 1.97, 2.69, and about 3.78
        // after the fifth.
        expected += (6.0f - expected) * 0.18f;
        const auto meter = limiter->getCompressorMeter();
        EXPECT_NEAR(meter[2], expected, 1.0e-3f) << "block " << block;
        EXPECT_EQ(meter[0] + meter[1] + meter[3] + meter[4], 0.0f);
    }

    // A block of no samples still moves the published reduction one step
    // towards the last block's.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    limiter->processBlock(empty, midi);
    // The last block's reduction of 6 dB has to be remembered for this, as an empty block has no
    // samples to measure. The meter moves from about 3.78 to 4.18 and does not fall back towards
    // zero.
    expected += (6.0f - expected) * 0.18f;
    EXPECT_NEAR(limiter->getCompressorMeter()[2], expected, 1.0e-3f) << "after an empty block";
}

} // namespace
} // namespace tramelo_engine::testing
