/*
 * Feeds sines through the clipper and the de-esser and measures peaks, levels and the published
 * reduction against figures derived from the settings. The clipper tests cover its ceiling, gain,
 * meter, bypass and block splitting; where samples are compared with the input, they are shifted
 * by the reported latency. The de-esser tests measure whole bands or single frequencies once the
 * start of the signal has passed. Both effects are prepared first and given their parameters
 * afterwards, before any block runs. Processing overwrites the buffer, so tests that need the
 * input keep a copy.
 */
#include "engine_plugin/effects/clipper_audio_processor.h"
#include "engine_plugin/effects/deesser_audio_processor.h"
#include "tests/engine_plugin/effects/dynamics_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double clipperTestRate = 48000.0;
constexpr int clipperTestBlock = 512;

// The block argument is the length the clipper is prepared for, not the length it must be fed;
// some tests exceed it on purpose.
std::unique_ptr<ClipperAudioProcessor> preparedClipper(float threshold, float ceiling, int block = clipperTestBlock,
                                                       int channels = 2)
{
    auto clipper = preparedDynamicsEffect<ClipperAudioProcessor>(clipperTestRate, block, channels);
    setDynamicsParameter(*clipper, "threshold", threshold);
    setDynamicsParameter(*clipper, "ceiling", ceiling);
    return clipper;
}

TEST(Clipper, FullScaleSineClippedSixDecibelsPeaksAtFullScale)
{
    auto clipper = preparedClipper(-6.0f, 0.0f);
    // One period of 997 Hz is about 48.14 samples, so the samples fall on ever different phases of
    // the wave and come close to its true peak.
    auto signal = dynamicsSine(2, clipperTestBlock * 40, 997.0, clipperTestRate, 1.0f);
    processDynamicsInBlocks(*clipper, signal, clipperTestBlock);
    // The sine is cut at 10^(-6/20) = 0.501 and then raised by ceiling minus threshold, 6 dB,
    // which brings it back to 1. The first 20 of 40 blocks are left out to keep the start of the
    // signal away from the measurement.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(dynamicsPeak(signal, channel, clipperTestBlock * 20, signal.getNumSamples()), 1.0f, 1.0e-4f);
    // The oversampled stage's 6 dB, plus what the base-rate stage still finds.
    const float meter = clipper->getCompressorMeter()[2];
    EXPECT_GT(meter, 5.9f);
    EXPECT_LT(meter, 9.0f);
    // Entry 2 of the meter carries the reduction; the clipper leaves entry 0 at exactly zero.
    EXPECT_EQ(clipper->getCompressorMeter()[0], 0.0f);
}

TEST(Clipper, NoOutputSamplePassesTheCeiling)
{
    struct Setting
    {
        float threshold;
        float ceiling;
    };
    // The ceiling lies above, at and below the threshold in these pairs, so the gain after
    // clipping is a boost in some and a cut in others: -12 and -1 give +11 dB, -12 and -40 give
    // -28 dB. The input peaks at 2, so it passes the threshold in all of them.
    const Setting settings[] = { { -12.0f, -6.0f }, { -12.0f, -1.0f }, { -6.0f, -0.1f }, { 0.0f, -0.1f },
                                 { -40.0f, -6.0f }, { -12.0f, -40.0f }, { -6.0f, 0.0f },  { 0.0f, 0.0f } };
    for (const auto& s : settings)
    {
        auto clipper = preparedClipper(s.threshold, s.ceiling);
        auto signal = dynamicsSine(2, clipperTestBlock * 8, 997.0, clipperTestRate, 2.0f);
        processDynamicsInBlocks(*clipper, signal, clipperTestBlock);
        // The ceiling as the parameter holds it, snapped to its 0.1 dB steps.
        const float ceilingGain = std::pow(10.0f, clipper->rawParameter("ceiling")->load() / 20.0f);
        // The peak is taken from sample 0 and compared without a tolerance, so the first samples
        // and rounding errors must keep to the ceiling too.
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_LE(dynamicsPeak(signal, channel, 0, signal.getNumSamples()), ceilingGain)
                << "threshold " << s.threshold << ", ceiling " << s.ceiling << ", channel " << channel;
    }
}

TEST(Clipper, QuietSignalsAreScaledByCeilingMinusThresholdAndTheMeterDecays)
{
    auto clipper = preparedClipper(-6.0f, -3.0f);
    auto loud = dynamicsSine(2, clipperTestBlock * 4, 997.0, clipperTestRate, 1.0f);
    processDynamicsInBlocks(*clipper, loud, clipperTestBlock);
    // The decay below can only be observed if the loud part has raised the meter first.
    ASSERT_GT(clipper->getCompressorMeter()[2], 1.0f);

    const auto input = dynamicsSine(2, clipperTestBlock * 12, 997.0, clipperTestRate, 0.1f);
    auto output = input;
    juce::MidiBuffer midi;
    float meter = 0.0f;
    for (int block = 0; block < 12; ++block)
    {
        // The view points into output without copying, so the clipper's result lands there
        // directly.
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, block * clipperTestBlock, clipperTestBlock);
        clipper->processBlock(view, midi);
        // The first quiet block still carries the loud tail out of the filters.
        if (block > 0)
        {
            // A block without clipping keeps 0.78 of the last published value, for example 6, then
            // 4.68, then 3.65. The expectation starts again from the value just read, so small
            // errors do not add up over the blocks.
            meter *= 0.78f;
            EXPECT_NEAR(clipper->getCompressorMeter()[2], meter, meter * 1.0e-5f) << "block " << block;
        }
        meter = clipper->getCompressorMeter()[2];
    }
    // Eleven decays leave about 6.5 percent of the first value, so the meter must still be above
    // zero.
    EXPECT_GT(meter, 0.0f);
    // The levels are taken from block 4 on, when the loud signal has left the filters. Comparing
    // RMS values makes the latency irrelevant, as a delayed steady sine keeps its level. A peak of
    // 0.1 is far below the threshold, so only the gain of -3 minus -6 = 3 dB remains.
    const float gainDb = dynamicsDecibels(dynamicsRms(output, 0, clipperTestBlock * 4, output.getNumSamples())
                                          / dynamicsRms(input, 0, clipperTestBlock * 4, input.getNumSamples()));
    EXPECT_NEAR(gainDb, 3.0f, 0.05f);
}

TEST(Clipper, EqualThresholdAndCeilingGiveAGainOfExactlyOne)
{
    const auto input = dynamicsSine(2, clipperTestBlock * 8, 440.0, clipperTestRate, 0.2f);
    auto atZero = input;
    auto atMinusSix = input;
    processDynamicsInBlocks(*preparedClipper(0.0f, 0.0f), atZero, clipperTestBlock);
    processDynamicsInBlocks(*preparedClipper(-6.0f, -6.0f), atMinusSix, clipperTestBlock);
    // A peak of 0.2 clips at neither threshold (1 and 0.501). The two runs can therefore match
    // exactly only if equal threshold and ceiling cancel without a rounding error.
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ(atZero.getSample(0, i), atMinusSix.getSample(0, i)) << "sample " << i;
    // Output and input are offset by the latency, so their levels are compared here instead of
    // their samples.
    EXPECT_NEAR(dynamicsRms(atZero, 0, clipperTestBlock * 2, input.getNumSamples()),
                dynamicsRms(input, 0, clipperTestBlock * 2, input.getNumSamples()), 1.0e-3f);
}

TEST(Clipper, AMonoLayoutClipsItsOneChannel)
{
    auto clipper = preparedClipper(-6.0f, -6.0f, clipperTestBlock, 1);
    auto signal = dynamicsSine(1, clipperTestBlock * 8, 997.0, clipperTestRate, 1.0f);
    processDynamicsInBlocks(*clipper, signal, clipperTestBlock);
    // The upper bound is 0.501 with a hair of room for rounding. The lower bound of 0.45 makes
    // sure the channel was clipped and not silenced.
    EXPECT_LE(dynamicsPeak(signal, 0, 0, signal.getNumSamples()), std::pow(10.0f, -6.0f / 20.0f) * (1.0f + 1.0e-5f));
    EXPECT_GT(dynamicsPeak(signal, 0, clipperTestBlock * 4, signal.getNumSamples()), 0.45f);
    EXPECT_GT(clipper->getCompressorMeter()[2], 5.0f);
}

TEST(Clipper, BypassDelaysByTheLatencyFromItsFirstSample)
{
    auto clipper = preparedClipper(0.0f, 0.0f);
    const int latency = clipper->getLatencySamples();
    ASSERT_GT(latency, 0);
    const auto input = dynamicsSine(2, clipperTestBlock * 6, 440.0, clipperTestRate, 0.5f);
    auto output = input;
    juce::MidiBuffer midi;
    for (int block = 0; block < 6; ++block)
    {
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, block * clipperTestBlock, clipperTestBlock);
        // Four processed blocks come before two bypassed ones, so the delay already holds audio
        // when the bypass begins.
        if (block < 4)
            clipper->processBlock(view, midi);
        else
            clipper->processBlockBypassed(view, midi);
    }
    EXPECT_EQ(clipper->getCompressorMeter()[2], 0.0f);
    // The first bypassed output, sample 2048, must be input sample 2048 - latency, which arrived
    // while the clipper was still processing. The bypass delay therefore has to be fed during
    // normal blocks as well. The match is exact, as a bypass only delays.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = clipperTestBlock * 4; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), input.getSample(channel, i - latency)) << "sample " << i;
}

// Below the threshold the Clipper is a pure delay, so leaving a bypass must
// continue the delayed input: an oversampler that forgot the bypassed audio
// gives out a gap and its filters' ringing instead. A NaN and an infinity in
// the last bypassed block pass the bypass as they are, then leave the
// oversampler as zeros would.
TEST(Clipper, LeavingBypassContinuesTheDelayedInputWithoutAGap)
{
    struct Case
    {
        int prepared;
        int block;
        int channels;
        bool nonFinite;
    };
    // The 256 and 700 pair sends blocks longer than prepared through both paths. The others vary
    // the channel count and whether the bypassed audio holds non-finite samples.
    const Case cases[] = {
        { 512, 512, 2, false }, { 256, 700, 2, false }, { 64, 64, 1, false }, { 512, 512, 2, true }, { 64, 64, 1, true }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "prepared " << c.prepared << ", blocks of " << c.block << ", "
                                          << c.channels << " channels" << (c.nonFinite ? ", non-finite input" : ""));
        auto clipper = preparedClipper(0.0f, 0.0f, c.prepared, c.channels);
        const int latency = clipper->getLatencySamples();
        const auto input = dynamicsSine(c.channels, c.block * 12, 440.0, clipperTestRate, 0.5f);
        auto output = input;
        // Here output is what the clipper is fed, and heard is the input it should seem to have
        // had, with zeros in place of the NaN and the infinity.
        auto heard = input;
        if (c.nonFinite)
            for (int channel = 0; channel < c.channels; ++channel)
            {
                // Blocks 4 to 7 are bypassed, so block 7 is the last one before processing
                // resumes. With blocks of 512 the two samples are at 3594 and 3595, late enough to
                // matter to filters that look back.
                output.setSample(channel, c.block * 7 + 10, std::numeric_limits<float>::quiet_NaN());
                output.setSample(channel, c.block * 7 + 11, std::numeric_limits<float>::infinity());
                heard.setSample(channel, c.block * 7 + 10, 0.0f);
                heard.setSample(channel, c.block * 7 + 11, 0.0f);
            }
        // The loop overwrites output, so the fed samples are kept to find out later where a
        // non-finite value was due.
        const auto fed = output;
        juce::MidiBuffer midi;
        for (int block = 0; block < 12; ++block)
        {
            juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), c.channels, block * c.block, c.block);
            if (block >= 4 && block < 8)
                clipper->processBlockBypassed(view, midi);
            else
                clipper->processBlock(view, midi);
        }
        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = c.block * 2; i < input.getNumSamples(); ++i)
            {
                // While bypassed, a non-finite sample comes out as it went in and cannot be
                // compared by distance. From block 8 on nothing is skipped, and a NaN left in the
                // filters would fail the comparison.
                if (i < c.block * 8 && ! std::isfinite(fed.getSample(channel, i - latency)))
                    continue;
                ASSERT_NEAR(output.getSample(channel, i), heard.getSample(channel, i - latency), 1.0e-3f)
                    << "channel " << channel << ", sample " << i;
            }
    }
}

TEST(Clipper, ABlockLongerThanPreparedIsClippedInPieces)
{
    constexpr int prepared = 256;
    const auto input = dynamicsSine(2, 1000, 997.0, clipperTestRate, 1.0f);
    auto whole = input;
    auto pieces = input;
    // The 1000 samples arrive in one block here and as 256, 256, 256 and 232 in the next run.
    // Equal samples show that the split leaves no seam in filters, delay or gain.
    processDynamicsInBlocks(*preparedClipper(-6.0f, 0.0f, prepared), whole, 1000);
    processDynamicsInBlocks(*preparedClipper(-6.0f, 0.0f, prepared), pieces, prepared);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(whole.getSample(channel, i), pieces.getSample(channel, i)) << "sample " << i;
}

// ---- De-Esser ----

std::unique_ptr<DeesserAudioProcessor> preparedDeesser(double rate = clipperTestRate)
{
    return preparedDynamicsEffect<DeesserAudioProcessor>(rate, clipperTestBlock);
}

TEST(DeEsser, AtThresholdZeroTheBandsSumFlat)
{
    for (const double frequency : { 200.0, 1000.0, 4000.0, 8000.0, 15000.0 })
    {
        auto deesser = preparedDeesser();
        const auto input = dynamicsSine(2, 19200, frequency, clipperTestRate, 0.5f);
        auto output = input;
        processDynamicsInBlocks(*deesser, output, clipperTestBlock);
        // Splitting and summing the bands may shift the phase, which a level does not show, so RMS
        // values are compared. The first half of the 0.4 seconds is left out as settling time.
        EXPECT_NEAR(dynamicsDecibels(dynamicsRms(output, 0, 9600, 19200) / dynamicsRms(input, 0, 9600, 19200)), 0.0f,
                    0.05f)
            << frequency << " Hz";
    }
}

// Puts one sine on each side of the crossover. The peaks can add up, so two sines of 0.5 reach at
// most 1.
juce::AudioBuffer<float> lowAndSibilant(float lowPeak, float highPeak)
{
    auto signal = dynamicsSine(2, 24000, 200.0, clipperTestRate, lowPeak);
    const auto high = dynamicsSine(2, 24000, 9000.0, clipperTestRate, highPeak);
    for (int channel = 0; channel < 2; ++channel)
        signal.addFrom(channel, 0, high, channel, 0, signal.getNumSamples());
    return signal;
}

TEST(DeEsser, WideBandDucksBothBands)
{
    for (const bool wide : { false, true })
    {
        auto deesser = preparedDeesser();
        setDynamicsParameter(*deesser, "threshold", -30.0f);
        setDynamicsParameter(*deesser, "wide", wide ? 1.0f : 0.0f);
        auto signal = lowAndSibilant(0.5f, 0.5f);
        processDynamicsInBlocks(*deesser, signal, clipperTestBlock);
        // The measured 12000 samples hold exactly 50 periods of 200 Hz and 2250 of 9000 Hz, so
        // neither sine disturbs the reading of the other.
        const float low = dynamicsAmplitudeAt(signal, 0, 12000, 24000, 200.0, clipperTestRate);
        const float high = dynamicsAmplitudeAt(signal, 0, 12000, 24000, 9000.0, clipperTestRate);
        EXPECT_LT(dynamicsDecibels(high / 0.5f), -12.0f) << "the high band is ducked either way";
        if (wide)
            EXPECT_LT(dynamicsDecibels(low / 0.5f), -12.0f);
        else
            EXPECT_NEAR(dynamicsDecibels(low / 0.5f), 0.0f, 0.2f);
    }
}

TEST(DeEsser, UnlinkedASibilantLeftLeavesTheRightAlone)
{
    for (const bool linked : { true, false })
    {
        auto deesser = preparedDeesser();
        setDynamicsParameter(*deesser, "threshold", -20.0f);
        setDynamicsParameter(*deesser, "stereo", linked ? 1.0f : 0.0f);
        auto signal = dynamicsSine(2, 24000, 8000.0, clipperTestRate, 0.8f);
        // The left peaks at 0.8, about -2 dBFS, and the right at 0.05, about -26 dBFS. Only the
        // left is above the threshold of -20, so a drop on the right can only come from the link.
        signal.applyGain(1, 0, signal.getNumSamples(), 0.05f / 0.8f);
        processDynamicsInBlocks(*deesser, signal, clipperTestBlock);
        const float right = dynamicsDecibels(dynamicsAmplitudeAt(signal, 1, 12000, 24000, 8000.0, clipperTestRate) / 0.05f);
        if (linked)
            EXPECT_LT(right, -8.0f);
        else
            EXPECT_NEAR(right, 0.0f, 0.2f);
    }
}

TEST(DeEsser, CrossoverStaysBelowHalfTheRate)
{
    struct Case
    {
        double rate;
        float frequency;
        float used;
    };
    // The crossover is held to 10 Hz below half the rate: at 22050 Hz that is 11025 - 10 = 11015,
    // and at 8000 Hz it is 3990. Where the wanted frequency is lower, it is used unchanged.
    const Case cases[] = {
        { 22050.0, 15000.0f, 11015.0f }, { 24000.0, 15000.0f, 11990.0f }, { 48000.0, 15000.0f, 15000.0f },
        { 8000.0, 4000.0f, 3990.0f },    { 44100.0, 200.0f, 200.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz at " << c.rate);
        auto deesser = preparedDeesser(c.rate);
        setDynamicsParameter(*deesser, "crossoverFreq", c.frequency);
        const int samples = static_cast<int>(c.rate / 2);
        const auto input = dynamicsSine(2, samples, 1000.0, c.rate, 0.5f);
        auto output = input;
        processDynamicsInBlocks(*deesser, output, clipperTestBlock);
        // Read after processing, because the parameter was set only once the effect had been
        // prepared.
        EXPECT_NEAR(deesser->crossoverFrequency(), c.used, 0.01f);
        EXPECT_NEAR(dynamicsDecibels(dynamicsRms(output, 0, samples / 2, samples) / dynamicsRms(input, 0, samples / 2, samples)),
                    0.0f, 0.05f);
    }
}

} // namespace
} // namespace tramelo_engine::testing
