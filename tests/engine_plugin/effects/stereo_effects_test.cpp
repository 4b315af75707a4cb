/*
 * Checks two stereo effects and the cross-fade that switches each between processed and dry sound,
 * mostly by running signals through real effect instances and comparing samples with closed
 * formulas. Where the output depends on past input, a second instance is fed the same blocks in
 * the same order and serves as the reference, so both must be called in step. The fade tests all
 * rest on one linear weight that moves by 1/176 per sample at 44100 Hz, carried on from one block
 * to the next. Other tests feed NaN, infinity and overflowing samples to check that the output is
 * finite again afterwards, or silent. The last group changes a parameter in the middle of a fading
 * block.
 */
#include "engine_plugin/effects/stereo_audio_processor.h"
#include "engine_plugin/effects/stereo_bypass_fade.h"
#include "engine_plugin/effects/stereo_pro_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <cmath>
#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// Sample counts written out in the tests follow from this rate: 4 ms is 176.4 samples, used as
// 176, and 20 ms is 882. Changing it means recomputing the literal 176 wherever it appears.
constexpr double stereoRate = 44100.0;

// The length is taken from left alone, so right must hold at least as many samples or the second
// copy reads past its end. The effects write into the block they are given, so callers build a new
// one for each call and keep the vectors as the dry reference.
juce::AudioBuffer<float> stereoBlock(const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> block(2, static_cast<int>(left.size()));
    block.copyFrom(0, 0, left.data(), block.getNumSamples());
    block.copyFrom(1, 0, right.data(), block.getNumSamples());
    return block;
}

// The ids in these rows are the same strings that later tests pass to setEffectParameter, so
// renaming one here means renaming it there too.
TEST(StereoEffects, ParameterTablesInDeclarationOrder)
{
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
    EXPECT_EQ(stereo->getName(), "Stereo");
    expectEffectParameterTable(*stereo, {
                                            floatRow("width", "Width", 0, 200, 1, 1, 100, "%"),
                                            floatRow("lowBypass", "Low Bypass", 20, 2000, 1, 0.35f, 160, "Hz"),
                                            toggleRow("mono", "Mono", false),
                                        });
    auto pro = preparedSignalEffect<StereoProAudioProcessor>(stereoRate);
    EXPECT_EQ(pro->getName(), "Stereo Pro");
    expectEffectParameterTable(*pro, {
                                         floatRow("gain", "Gain", -18, 18, 0.1f, 1, 0, "dB"),
                                         floatRow("width", "Width", 0, 300, 1, 1, 100, "%"),
                                         floatRow("asymmetry", "Asymmetry", -100, 100, 1, 1, 0, "%"),
                                         floatRow("rotation", "Rotation", -90, 90, 1, 1, 0, "deg"),
                                     });
}

// ---- the shared bypass cross-fade, with a core that silences ----

// Runs blocks of ones through the fade, bypassed or not per block; the core
// writes zeros, so the output is 1 - w (w the weight of the processed signal).
std::vector<float> fadeOutput(StereoBypassFade& fade, const std::vector<std::pair<bool, int>>& blocks)
{
    std::vector<float> output;
    const auto silence = [](juce::AudioBuffer<float>& block) { block.clear(); };
    for (const auto& [bypassed, samples] : blocks)
    {
        // Each count must be at least 1, because the last sample of the block is read below.
        juce::AudioBuffer<float> block(2, samples);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1.0f, samples);
        if (bypassed)
            fade.bypassed(block, silence, true);
        else
            fade.processed(block, silence);
        // Only channel 0 is collected, so this is what ties channel 1 to it. Comparing the last
        // sample shows that both channels ended the block at the same weight.
        EXPECT_EQ(block.getSample(1, samples - 1), block.getSample(0, samples - 1));
        // The blocks are joined end to end, so a fade that spans a block border can be checked as
        // one run of samples.
        output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + samples);
    }
    return output;
}

TEST(StereoBypassFade, FadesLinearlyOverFourMillisecondsBothWays)
{
    StereoBypassFade fade;
    fade.prepare(stereoRate, 2);
    // 0.004 * 44100 is 176.4, which gives 176 whole samples.
    ASSERT_EQ(fade.getLength(), 176);
    // Processed (0), then bypassed in blocks of 100 (fade to dry across two
    // blocks), then processed again (fade back).
    const auto out = fadeOutput(fade, { { false, 64 }, { true, 100 }, { true, 100 }, { true, 64 }, { false, 300 } });
    for (int j = 0; j < 64; ++j)
        ASSERT_EQ(out[static_cast<size_t>(j)], 0.0f);
    // The 264 samples are the three bypassed blocks, 100 + 100 + 64. The first already has a dry
    // weight of 1/176, sample 99 ends its block at 100/176, the next block has to go on with
    // 101/176, and sample 175 reaches exactly 1. A fade that restarted with each block would fail
    // at sample 100.
    for (int j = 0; j < 264; ++j)
    {
        const float dryWeight = j < 176 ? static_cast<float>(j + 1) / 176.0f : 1.0f;
        ASSERT_NEAR(out[static_cast<size_t>(64 + j)], dryWeight, 1.0e-6f) << "to dry, sample " << j;
    }
    // Offset 328 is 64 + 264, the start of the last block. The dry weight falls from 175/176 to 0
    // at sample 175 and stays there.
    for (int j = 0; j < 300; ++j)
    {
        const float dryWeight = j < 176 ? 1.0f - static_cast<float>(j + 1) / 176.0f : 0.0f;
        ASSERT_NEAR(out[static_cast<size_t>(328 + j)], dryWeight, 1.0e-6f) << "to processed, sample " << j;
    }
}

TEST(StereoBypassFade, ABlockLongerThanItsBuffersEndsTheFade)
{
    StereoBypassFade fade;
    fade.prepare(stereoRate, 2);
    // Fading to processed: the long block leaves fully processed.
    auto out = fadeOutput(fade, { { true, 64 }, { false, 9000 } });
    // The first 64 samples belong to the bypassed block and are skipped. The core silences, so a
    // largest value of exactly 0 means that no dry signal is left anywhere in the 9000 samples.
    EXPECT_EQ(*std::max_element(out.begin() + 64, out.end()), 0.0f);
    // Fading to dry: the long block passes dry, and the fade is over.
    out = fadeOutput(fade, { { true, 9000 }, { true, 64 } });
    // The same fade object is used again, so this run starts from the fully processed state the
    // first one ended in. The minimum is taken over both blocks: the long one must be dry from its
    // first sample, and the short one after it must not resume a fade.
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), 1.0f);
}

// ---- Stereo ----

TEST(StereoAudioProcessor, MonoFoldsBothChannelsOnceTheRampSettled)
{
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
    // The parameter changes after the effect was prepared and it is not prepared again, so the
    // change is ramped. That is what the check at sample 100 relies on.
    setEffectParameter(*stereo, "mono", 1.0f);
    // 0.02 * 44100 is 882 samples, and the comparison below starts at sample 883.
    const int settle = static_cast<int>(0.02 * stereoRate);
    const auto left = sineSignal(440.0, stereoRate, 8192, 0.6);
    const auto right = sineSignal(3100.0, stereoRate, 8192, 0.3);
    const auto out = processInBlocks(*stereo, { left, right }, 512);
    EXPECT_NE(out[0][100], out[1][100]) << "still ramping";
    double energy = 0.0;
    for (size_t i = static_cast<size_t>(settle) + 1; i < out[0].size(); ++i)
    {
        ASSERT_NEAR(out[0][i], out[1][i], 1.0e-6f) << i;
        // Two silent channels would also be equal, so the energy has to show that a signal is
        // still there.
        energy += out[0][i] * out[0][i];
    }
    EXPECT_GT(energy, 100.0);
}

// Levels are compared rather than samples, so a shift in phase is allowed while a change in
// magnitude is not. The right channel runs at 1.5 times the frequency of the left, at most 13500
// Hz, which stays below half the sample rate.
TEST(StereoAudioProcessor, WidthZeroKeepsTheMagnitudeOfEveryBand)
{
    for (const double frequency : { 40.0, 160.0, 1000.0, 9000.0 })
    {
        SCOPED_TRACE(frequency);
        auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
        setEffectParameter(*stereo, "width", 0.0f);
        const auto left = sineSignal(frequency, stereoRate, 88200, 0.5);
        const auto right = sineSignal(frequency * 1.5, stereoRate, 88200, 0.25);
        const auto out = processInBlocks(*stereo, { left, right }, 512);
        EXPECT_NEAR(rmsOf(out[0], 44100) / rmsOf(left, 44100), 1.0, 2.0e-3);
        EXPECT_NEAR(rmsOf(out[1], 44100) / rmsOf(right, 44100), 1.0, 2.0e-3);
    }
}

// Above the crossover a pure side (L = -R) is raised by 1 + 0.55 * width and
// gets nothing decorrelated, since its mid is silent; below it the side
// passes as it is.
TEST(StereoAudioProcessor, WidthRaisesOnlyTheHighSide)
{
    struct Case
    {
        float width;
        double frequency;
        double sideGain;
    };
    // With width 200 taken as 2, the gain is 1 + 0.55 * 2 = 2.1, and width 100 gives 1.55. The 30
    // Hz case lies well below the 160 Hz crossover, so even full width leaves it at 1.
    const Case cases[] = {
        { 0.0f, 6000.0, 1.0 },  { 100.0f, 6000.0, 1.55 }, { 200.0f, 6000.0, 2.1 },
        { 200.0f, 30.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << ", " << c.frequency << " Hz");
        auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
        setEffectParameter(*stereo, "width", c.width);
        setEffectParameter(*stereo, "lowBypass", 160.0f);
        // Preparing again after the settings change starts the run at the new values. The glide
        // test further down shows this for the crossover, which reads its target straight after
        // this call.
        stereo->prepareToPlay(stereoRate, 512);
        const auto side = sineSignal(c.frequency, stereoRate, 88200, 0.3);
        std::vector<float> opposite(side.size());
        // Negating the left channel makes (L + R) / 2 zero at each sample, so the whole signal is
        // side and both channels must rise by the same factor.
        std::transform(side.begin(), side.end(), opposite.begin(), [](float x) { return -x; });
        const auto out = processInBlocks(*stereo, { side, opposite }, 512);
        EXPECT_NEAR(rmsOf(out[0], 44100) / rmsOf(side, 44100), c.sideGain, 0.01);
        EXPECT_NEAR(rmsOf(out[1], 44100) / rmsOf(side, 44100), c.sideGain, 0.01);
    }
}

TEST(StereoAudioProcessor, BypassFadesFromTheProcessedSignalOver176Samples)
{
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
    // The processed signal depends on earlier input and can't be computed from the current block
    // alone. This second instance gets the same blocks and supplies it.
    auto reference = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
    const auto left = sineSignal(700.0, stereoRate, 2048, 0.6);
    const auto right = sineSignal(1900.0, stereoRate, 2048, 0.4);
    juce::MidiBuffer midi;
    for (int b = 0; b < 2; ++b)
    {
        auto block = stereoBlock(left, right);
        auto same = stereoBlock(left, right);
        stereo->processBlock(block, midi);
        reference->processBlock(same, midi);
    }
    auto block = stereoBlock(left, right);
    auto processed = stereoBlock(left, right);
    // The two instances part only here. Up to this block they have seen the same input, so the
    // reference gives the signal that the bypassed one is fading out.
    stereo->processBlockBypassed(block, midi);
    reference->processBlock(processed, midi);
    for (int j = 0; j < 2048; ++j)
    {
        // The dry share at sample 0 is already 1/176, so the output moves towards dry at once. At
        // sample 87 it is 88/176, an even mix of dry and processed.
        const float rise = j < 176 ? static_cast<float>(j + 1) / 176.0f : 1.0f;
        const float dry = left[static_cast<size_t>(j)];
        ASSERT_NEAR(block.getSample(0, j), dry + (processed.getSample(0, j) - dry) * (1.0f - rise), 1.0e-6f) << j;
    }
}

// Bypassed for far longer than its fade, the widener's delay lines and
// crossover still follow the input: once the fade back is over it plays what
// an effect never bypassed plays, and no stale history clicks in. A NaN and
// an infinity in the last bypassed block must leave them as zeros would.
// Blocks too long for the fade's dry copy (a device that delivers more than
// the engine asked for) keep the history too: the first block back has no
// fade to hide stale audio. A single long bypassed block is the one that
// ends the fade, and it is heard as well.
TEST(StereoAudioProcessor, EndingALongBypassMeetsNoStaleHistory)
{
    const struct
    {
        int size;
        int bypassedFrom;
        int bypassedUntil;
        // The first run bypasses blocks 2 to 21, which is 20 * 512 = 10240 samples, and then
        // compares four blocks. The second bypasses two long blocks, the third just one, so there
        // the block that ends the fade is also the last one before processing resumes.
        int blocks;
    } runs[] = { { 512, 2, 22, 26 }, { 16384, 1, 3, 5 }, { 16384, 1, 2, 4 } };
    for (const auto& run : runs)
        for (const bool nonFinite : { false, true })
        {
            SCOPED_TRACE(::testing::Message() << "blocks of " << run.size << ", "
                                              << (nonFinite ? "non-finite input" : "finite input"));
            const int size = run.size;
            auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate, size);
            auto neverBypassed = preparedSignalEffect<StereoAudioProcessor>(stereoRate, size);
            // Not periodic in the block length, so a line left standing holds other audio.
            const auto left = sineSignal(700.0, stereoRate, run.blocks * size, 0.6);
            // Both signals cover all blocks of the run, so their phase carries on across block
            // borders and a jump in the output can't come from the test input.
            const auto right = sineSignal(1900.0, stereoRate, run.blocks * size, 0.4);
            // Only a block the dry copy holds fades back in.
            const int fadedBack = size <= StereoBypassFade::maximumFadeBlock ? 176 : 0;
            juce::MidiBuffer midi;
            for (int b = 0; b < run.blocks; ++b)
            {
                const auto slice = [b, size](const std::vector<float>& signal) {
                    return std::vector<float>(signal.begin() + b * size, signal.begin() + (b + 1) * size);
                };
                auto block = stereoBlock(slice(left), slice(right));
                auto same = stereoBlock(slice(left), slice(right));
                // bypassedUntil is exclusive, so this picks the last bypassed block, the one whose
                // samples are most recent when processing resumes. The reference gets zeros in the
                // same two places, which sets how the bad samples must count.
                if (nonFinite && b == run.bypassedUntil - 1)
                    for (int channel = 0; channel < 2; ++channel)
                    {
                        block.setSample(channel, 10, std::numeric_limits<float>::quiet_NaN());
                        block.setSample(channel, 11, std::numeric_limits<float>::infinity());
                        same.setSample(channel, 10, 0.0f);
                        same.setSample(channel, 11, 0.0f);
                    }
                if (b >= run.bypassedFrom && b < run.bypassedUntil)
                    stereo->processBlockBypassed(block, midi);
                else
                    stereo->processBlock(block, midi);
                // The reference processes each block, also while the other instance is bypassed,
                // so its delay lines and filters hold the history that the other one is measured
                // against.
                neverBypassed->processBlock(same, midi);
                if (b < run.bypassedUntil)
                    continue;
                // Only the first block back skips samples, 176 of them when it is short enough to
                // fade and none when it is too long. Later blocks are compared from sample 0.
                for (int channel = 0; channel < 2; ++channel)
                    for (int j = b == run.bypassedUntil ? fadedBack : 0; j < size; ++j)
                        ASSERT_NEAR(block.getSample(channel, j), same.getSample(channel, j), 1.0e-5f)
                            << "block " << b - run.bypassedUntil << " after the bypass, channel " << channel
                            << ", sample " << j;
            }
        }
}

// A NaN that arrives while the fade into bypass still runs the core must not
// settle in its filters: the effect would send NaN for good once back on.
TEST(StereoAudioProcessor, ANonFiniteSampleDuringTheBypassFadeLeavesNoTrace)
{
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
    const auto left = sineSignal(700.0, stereoRate, 2048, 0.6);
    const auto right = sineSignal(1900.0, stereoRate, 2048, 0.4);
    juce::MidiBuffer midi;
    auto first = stereoBlock(left, right);
    stereo->processBlock(first, midi);
    auto poisoned = stereoBlock(left, right);
    // The bad samples sit at positions 0 and 1, inside the 176 samples of the fade, and each
    // channel gets one. Placed after the fade they would not test the same path.
    poisoned.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample(1, 1, std::numeric_limits<float>::infinity());
    stereo->processBlockBypassed(poisoned, midi);
    // The check starts with the first sample after the bypass and covers the fade back as well as
    // two full blocks behind it.
    for (int b = 0; b < 3; ++b)
    {
        auto block = stereoBlock(left, right);
        stereo->processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int j = 0; j < block.getNumSamples(); ++j)
                ASSERT_TRUE(std::isfinite(block.getSample(channel, j))) << b << " " << channel << " " << j;
    }
}

// Samples near the float limit are finite, so they reach the crossover and
// the all-passes, where they overflow; the effect must recover once the
// delay lines have passed them on, not send NaN until it is prepared again.
TEST(StereoAudioProcessor, AnOverflowingBlockLeavesNoTrace)
{
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate);
    std::vector<float> huge(512);
    // The largest float is about 3.4e38, so each value is finite on its own. The sum of the two
    // equal channels, or the difference between two neighbouring samples, would be 6e38 and
    // overflows to infinity.
    for (size_t i = 0; i < huge.size(); ++i)
        huge[i] = i % 2 == 0 ? 3.0e38f : -3.0e38f;
    juce::MidiBuffer midi;
    auto overflowing = stereoBlock(huge, huge);
    stereo->processBlock(overflowing, midi);
    const auto left = sineSignal(700.0, stereoRate, 512, 0.6);
    const auto right = sineSignal(1900.0, stereoRate, 512, 0.4);
    // The longer delay line holds 886 samples at this rate.
    for (int b = 0; b < 6; ++b)
    {
        auto block = stereoBlock(left, right);
        stereo->processBlock(block, midi);
        // The first three blocks are 1536 samples, more than the 886 the longer delay line holds,
        // so the huge samples have left it before the checks begin.
        if (b < 3)
            continue;
        for (int channel = 0; channel < 2; ++channel)
            for (int j = 0; j < block.getNumSamples(); ++j)
                ASSERT_TRUE(std::isfinite(block.getSample(channel, j))) << b << " " << channel << " " << j;
    }
}

TEST(StereoAudioProcessor, ALongBlockIsProcessedWhenPreparedForIt)
{
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(stereoRate, 9000);
    setEffectParameter(*stereo, "mono", 1.0f);
    const auto left = sineSignal(500.0, stereoRate, 9000, 0.6);
    // With a silent right channel, dry output would differ clearly between the channels. Equal
    // channels can therefore only come from the mono fold.
    const std::vector<float> right(9000, 0.0f);
    juce::MidiBuffer midi;
    auto block = stereoBlock(left, right);
    stereo->processBlockBypassed(block, midi);
    block = stereoBlock(left, right);
    stereo->processBlock(block, midi);
    EXPECT_NEAR(block.getSample(0, 8999), block.getSample(1, 8999), 1.0e-6f) << "fully processed although fading in";
    // The block was overwritten in place, so it is filled again before the next call. Otherwise
    // the dry comparison would be made against processed samples.
    block = stereoBlock(left, right);
    stereo->processBlockBypassed(block, midi);
    EXPECT_EQ(block.getSample(0, 4000), left[4000]) << "passes dry and the fade ends";
    EXPECT_EQ(block.getSample(1, 4000), 0.0f);
}

TEST(StereoAudioProcessor, LowBypassGlidesOverFortyMilliseconds)
{
    constexpr double rate = 48000.0;
    auto stereo = preparedSignalEffect<StereoAudioProcessor>(rate);
    setEffectParameter(*stereo, "lowBypass", 2000.0f);
    // Preparing puts the crossover at 2000 Hz at once, which gives the glide a known start. The
    // change to 20 Hz that follows is not prepared, so it has to glide.
    stereo->prepareToPlay(rate, 512);
    ASSERT_FLOAT_EQ(stereo->getCrossoverFrequency(), 2000.0f);
    setEffectParameter(*stereo, "lowBypass", 20.0f);
    const std::vector<float> silence(480, 0.0f);
    // 1920 samples in blocks of 480.
    for (const float expected : { 1505.0f, 1010.0f, 515.0f, 20.0f, 20.0f })
    {
        processInBlocks(*stereo, { silence, silence }, 480);
        EXPECT_NEAR(stereo->getCrossoverFrequency(), expected, 0.01f);
    }
}

// ---- Stereo Pro ----

struct ProCase
{
    const char* name;
    // Parameter id and value for each setting the case changes. What is not listed keeps its
    // default, so an empty list tests the defaults.
    std::vector<std::pair<const char*, float>> settings;
    // The expected left and right output of an input pair.
    std::function<std::pair<double, double>(double, double)> expected;
};

TEST(StereoProAudioProcessor, MatrixAndSoftClipMatchTheFormulas)
{
    // Small values pass almost unchanged and large ones approach 1.25. With the defaults an input
    // of 1.4 is halved to 0.7 and comes out as about 0.635.
    const auto clip = [](double x) { return 1.25 * std::tanh(x / 1.25); };
    // In all four cases the scale is one over the larger channel's sum of absolute mid and side
    // weights. For the defaults that is 1 / (1 + 1) = 0.5, for width 0 it is 1, and here the right
    // channel weighs mid by the square root of 2 and side by 1.
    const double rotatedNormaliser = 1.0 / (1.0 + std::sqrt(2.0));
    const std::vector<ProCase> cases {
        { "defaults", {}, [&](double l, double r) { return std::pair { clip(0.5 * l), clip(0.5 * r) }; } },
        { "width 0", { { "width", 0 } },
          [&](double l, double r) { return std::pair { clip((l + r) / 2), clip((l + r) / 2) }; } },
        { "rotation +90", { { "rotation", 90 } },
          [&](double l, double r) {
              const double mid = (l + r) / 2, side = (l - r) / 2;
              return std::pair { clip(side * rotatedNormaliser), clip((std::sqrt(2.0) * mid - side) * rotatedNormaliser) };
          } },
        { "gain +6 dB, asymmetry +100 as 0.95", { { "gain", 6 }, { "asymmetry", 100 } },
          [&](double l, double r) {
              // Asymmetry counts as 0.95, so the side weights are 1 + 0.95 = 1.95 on the left and
              // 1 - 0.95 = 0.05 on the right. The left sum, 2.95, sets the scale for both
              // channels, and the gain is applied before the clip.
              const double mid = (l + r) / 2, side = (l - r) / 2, g = std::pow(10.0, 6.0 / 20.0);
              const double f = 1.0 / (1.0 + 1.95);
              return std::pair { clip((mid + 1.95 * side) * f * g), clip((mid - 0.05 * side) * f * g) };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto pro = preparedSignalEffect<StereoProAudioProcessor>(stereoRate);
        for (const auto& [id, value] : c.settings)
            setEffectParameter(*pro, id, value);
        // The comparison begins at sample 0 with a tolerance of 2e-6, which leaves no room for a
        // ramp. The settings must be in full effect from the start, and preparing after they are
        // set provides that.
        pro->prepareToPlay(stereoRate, 512);
        const auto left = sineSignal(300.0, stereoRate, 2048, 1.4);
        const auto right = sineSignal(710.0, stereoRate, 2048, 0.9);
        const auto out = processInBlocks(*pro, { left, right }, 512);
        for (size_t i = 0; i < left.size(); i += 7)
        {
            // The expected pair uses only the input at the same index, so this also fails if the
            // effect delays or smears the signal.
            const auto [l, r] = c.expected(left[i], right[i]);
            ASSERT_NEAR(out[0][i], l, 2.0e-6) << i;
            ASSERT_NEAR(out[1][i], r, 2.0e-6) << i;
        }
    }
}

TEST(StereoProAudioProcessor, OutputStaysWithinTheClipAndNonFiniteInputIsSilence)
{
    auto pro = preparedSignalEffect<StereoProAudioProcessor>(stereoRate);
    setEffectParameter(*pro, "gain", 18.0f);
    pro->prepareToPlay(stereoRate, 512);
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // From index 3 at least one side of each pair is not finite.
    std::vector<float> left { 1.0e6f, -1.0e6f, 50.0f, nan, inf, -inf, nan, 0.5f, 0.25f };
    // The pairs cover both channels non-finite (indices 3 to 5) and just one of them (6 to 8). In
    // the second group the finite side, such as 0.5 next to an infinity, must be silenced too.
    std::vector<float> right { 1.0e6f, 3.0f, -50.0f, nan, -inf, nan, 0.5f, inf, -nan };
    const auto out = processInBlocks(*pro, { left, right }, 9);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // The bound is inclusive because tanh of a very large value rounds to exactly 1. A NaN
        // would fail the comparison as well, so this also shows that the output is a number.
        EXPECT_LE(std::abs(out[0][i]), 1.25f) << i;
        EXPECT_LE(std::abs(out[1][i]), 1.25f) << i;
    }
    for (size_t i = 3; i < left.size(); ++i)
    {
        EXPECT_EQ(out[0][i], 0.0f) << i;
        EXPECT_EQ(out[1][i], 0.0f) << i;
    }
}

TEST(StereoProAudioProcessor, ScopeShowsTheOutputKeepsItWhileBypassedAndResetClearsIt)
{
    auto pro = preparedSignalEffect<StereoProAudioProcessor>(stereoRate);
    // Asking for 8 points still returns 64 floats, which is 32 left and right pairs, so small
    // requests are raised to 32. Before any block has run they are all zero.
    EXPECT_EQ(pro->getScopePoints(8), std::vector<float>(64, 0.0f));
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> mono(1, 256);
    // A rising ramp gives each sample its own value, so points taken from the wrong place in the
    // block would not match.
    for (int i = 0; i < 256; ++i)
        mono.setSample(0, i, static_cast<float>(i) / 100.0f);
    pro->processBlock(mono, midi);
    const auto points = pro->getScopePoints(32);
    ASSERT_EQ(points.size(), 64u);
    for (int i = 0; i < 32; ++i)
    {
        // The points come oldest first as left and right pairs. The last 32 of 256 samples start
        // at index 224.
        EXPECT_EQ(points[static_cast<size_t>(2 * i)], mono.getSample(0, 224 + i)) << "the processed output";
        EXPECT_EQ(points[static_cast<size_t>(2 * i + 1)], points[static_cast<size_t>(2 * i)]) << "a mono block is diagonal";
    }
    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> loud(2, 256);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(loud.getWritePointer(channel), 3.0f, 256);
        // The first of these blocks still fades out of the processed signal, and even that one
        // must not reach the scope.
        pro->processBlockBypassed(loud, midi);
    }
    EXPECT_EQ(pro->getScopePoints(32), points) << "bypassed blocks append nothing";
    pro->reset();
    EXPECT_EQ(pro->getScopePoints(32), std::vector<float>(64, 0.0f));

    // The ring is tested directly because the effect's processed output stays within 1.25 and
    // could never reach the clamp at 2.
    StereoScopeRing<2048> ring;
    juce::AudioBuffer<float> three(1, 40);
    juce::FloatVectorOperations::fill(three.getWritePointer(0), 3.0f, 40);
    ring.append(three);
    const auto clamped = ring.copyRecent(32);
    EXPECT_EQ(clamped.back(), 2.0f);
    // The last two floats are the newest pair, left before right. Both are 2 although the block
    // has one channel, so the clamp holds for the copied side too.
    EXPECT_EQ(clamped[clamped.size() - 2], 2.0f);
}

TEST(StereoProAudioProcessor, BypassFadesBothWaysAgainstTheMemorylessMatrix)
{
    auto pro = preparedSignalEffect<StereoProAudioProcessor>(stereoRate);
    const std::vector<float> ones(400, 0.8f);
    // The default matrix halves 0.8 to 0.4, and dividing by 1.25 is the same as multiplying by
    // 0.8, hence tanh(0.4 * 0.8). The result is about 0.387.
    const auto processedValue = static_cast<float>(1.25 * std::tanh(0.4 * 0.8));
    juce::MidiBuffer midi;
    auto block = stereoBlock(ones, ones);
    pro->processBlock(block, midi);
    block = stereoBlock(ones, ones);
    pro->processBlockBypassed(block, midi);
    for (int j = 0; j < 400; ++j)
    {
        const float w = j < 176 ? 1.0f - static_cast<float>(j + 1) / 176.0f : 0.0f;
        // The matrix has no memory and the input is constant, so the processed signal is one
        // number and no reference instance is needed. Halfway, at sample 87, the output is midway
        // between 0.8 and 0.387, about 0.593.
        ASSERT_NEAR(block.getSample(1, j), 0.8f + (processedValue - 0.8f) * w, 1.0e-6f) << j;
    }
    block = stereoBlock(ones, ones);
    // The bypassed block was longer than the fade, so this one starts fully dry and the weight
    // rises from 1/176 back to 1.
    pro->processBlock(block, midi);
    for (int j = 0; j < 400; ++j)
    {
        const float w = j < 176 ? static_cast<float>(j + 1) / 176.0f : 1.0f;
        ASSERT_NEAR(block.getSample(1, j), 0.8f + (processedValue - 0.8f) * w, 1.0e-6f) << j;
    }
}


// ---- both, split by a lane inside a block ----

// A loop wrap inside the block where the bypass starts, with a lane whose
// value differs across it: the processed signal that fades out takes the
// lane's new value from the wrap's sample on, as it does while processing.
// The same effect processing the same split block gives that signal.
template <typename Effect>
void expectTheFadeToDryTakesALaneWriteInsideTheBlock()
{
    constexpr int block = 512;
    // The wrap has to fall inside the fade. At sample 64 of 176 the processed signal still has a
    // weight of about 0.64, so a missed parameter change shows in the output.
    constexpr int wrap = 64;
    auto processing = preparedSignalEffect<Effect>(stereoRate, block);
    auto bypassing = preparedSignalEffect<Effect>(stereoRate, block);
    const auto left = sineSignal(440.0, stereoRate, 5 * block, 0.5);
    const auto right = sineSignal(2900.0, stereoRate, 5 * block, 0.3);
    juce::MidiBuffer midi;
    const auto blockAt = [&](int index) {
        juce::AudioBuffer<float> buffer(2, block);
        buffer.copyFrom(0, 0, left.data() + index * block, block);
        buffer.copyFrom(1, 0, right.data() + index * block, block);
        return buffer;
    };
    for (auto* effect : { processing.get(), bypassing.get() })
    {
        setEffectParameter(*effect, "width", 200.0f);
        // The four blocks give both instances the same history with width at 200, so the fifth
        // block is the first in which they are treated differently.
        for (int index = 0; index < 4; ++index)
        {
            auto buffer = blockAt(index);
            effect->processBlock(buffer, midi);
        }
        // The split is added after the warm-up so that it applies to the fifth block. It names
        // sample 64, the width parameter and the value 0, against the 200 used until then.
        ASSERT_TRUE(effect->laneSplits().add({ wrap, effect->rawParameter("width"), nullptr, 0.0f }));
    }
    const auto dry = blockAt(4);
    // Copying the buffer copies its samples, so dry keeps the input for the formula while the two
    // copies are overwritten.
    auto processed = dry;
    processing->processBlock(processed, midi);
    auto faded = dry;
    bypassing->processBlockBypassed(faded, midi);
    const int length = static_cast<int>(std::lround(0.004 * stereoRate));
    for (int channel = 0; channel < 2; ++channel)
        for (int j = 0; j < block; ++j)
        {
            const float w = j < length ? 1.0f - static_cast<float>(j + 1) / static_cast<float>(length) : 0.0f;
            const float x = dry.getSample(channel, j);
            ASSERT_NEAR(faded.getSample(channel, j), x + (processed.getSample(channel, j) - x) * w, 1.0e-6f)
                << "channel " << channel << ", sample " << j;
        }
}

TEST(StereoEffects, TheFadeToDryTakesALaneWriteInsideTheBlock)
{
    {
        // A failed assertion returns from the helper only, so the second effect is still tested.
        // The braces end this trace before the next one begins.
        SCOPED_TRACE("Stereo");
        expectTheFadeToDryTakesALaneWriteInsideTheBlock<StereoAudioProcessor>();
    }
    {
        SCOPED_TRACE("Stereo Pro");
        expectTheFadeToDryTakesALaneWriteInsideTheBlock<StereoProAudioProcessor>();
    }
}

} // namespace
} // namespace tramelo_engine::testing
