/*
 * Feeds ramps, impulses, sines, noise and silence through the distortion and its waveshaper and
 * compares the result with closed-form curves, reference filter responses or the input itself. The
 * latency the effect reports links most of it: tests read it from the prepared instance and use it
 * to line output up with input, sample for sample on the dry paths and within a tolerance on the
 * shaped one. Each scenario builds fresh processors, because filters, oversampler and delay carry
 * state from block to block. A test that does process one instance in several stages depends on
 * the order of those stages.
 */
#include "engine_plugin/effects/distortion_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <limits>
#include <memory>

namespace tramelo_engine::testing
{
namespace
{
constexpr double distortionRate = 48000.0;
constexpr double distortionPiValue = juce::MathConstants<double>::pi;

// White noise in the range -amplitude to just under +amplitude. The seed fixes the sequence, so a
// failing sample index can be reproduced, and different seeds give channels that cannot be
// mistaken for each other.
std::vector<float> noiseSignal(int samples, int seed, float amplitude = 0.7f)
{
    juce::Random random(seed);
    std::vector<float> noise(static_cast<size_t>(samples));
    for (auto& value : noise)
        value = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return noise;
}

// Blocks of changing sizes, as a host gives them.
std::vector<std::vector<float>> processInVaryingBlocks(juce::AudioProcessor& effect,
                                                       std::vector<std::vector<float>> audio)
{
    // One round of the six sizes covers 1406 samples. For 6000 samples, four rounds reach 5624 and
    // the next block is cut from 512 to the remaining 376. The modulo below must match the number
    // of entries here.
    const int sizes[] = { 512, 1, 77, 300, 512, 4 };
    // The first channel sets the length for both, so the caller must pass two channels, the second
    // at least as long as the first.
    const int total = static_cast<int>(audio[0].size());
    juce::MidiBuffer midi;
    for (int start = 0, k = 0; start < total; ++k)
    {
        const int length = std::min(sizes[k % 6], total - start);
        // The buffer is made with exactly this block's length because the effect takes its sample
        // count from the buffer; one larger reused buffer would hide the changing sizes.
        juce::AudioBuffer<float> block(2, length);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, audio[static_cast<size_t>(channel)].data() + start, length);
        effect.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            std::copy_n(block.getReadPointer(channel), length, audio[static_cast<size_t>(channel)].data() + start);
        start += length;
    }
    return audio;
}

// Demands bit-exact equality with the input moved back by latency samples, and exact zeros before
// that: with latency 60, output[59] must be 0 and output[60] must equal input[0]. A failed ASSERT
// returns from this helper only, so the calling test goes on with its next statement.
void expectDelayedCopy(const std::vector<float>& output, const std::vector<float>& input, int latency, size_t from = 0)
{
    for (size_t i = from; i < output.size(); ++i)
    {
        // The comparison comes before the subtraction because the indices are unsigned: i -
        // latency would wrap round to a huge index for the first samples.
        const float expected = i >= static_cast<size_t>(latency) ? input[i - static_cast<size_t>(latency)] : 0.0f;
        ASSERT_EQ(output[i], expected) << "sample " << i << ", latency " << latency;
    }
}

TEST(DistortionAudioProcessor, ParametersInDeclarationOrder)
{
    auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    EXPECT_EQ(distortion->getName(), "Distortion");
    // Later tests set only the parameters they care about and rest on the defaults in this table,
    // such as anger at 0.5 and mix at 100. Changing a default here can therefore shift expected
    // values further down.
    expectEffectParameterTable(*distortion,
                         {
                             floatRow("drive", "Drive", 0, 100, 1, 1, 0),
                             floatRow("volume", "Volume", -20, 20, 0.5f, 1, 0, "dB"),
                             floatRow("mix", "Mix", 0, 100, 1, 1, 100, "%"),
                             floatRow("anger", "Anger", 0, 1, 0.1f, 1, 0.5f),
                             floatRow("offset", "DC Offset", 0, 100, 1, 1, 0),
                             floatRow("hpf", "HPF Frequency", 20, 10000, 1, 0.25f, 20, "Hz"),
                             floatRow("lpf", "LPF Frequency", 200, 20000, 1, 0.25f, 20000, "Hz"),
                             floatRow("shape", "Pre Shape", -6, 6, 0.1f, 1, 0, "dB"),
                             toggleRow("shapeTilt", "Shape Tilt", true),
                             choiceRow("type", "Distortion Type", { "Mode 1", "Mode 2", "Mode 3", "Mode 4" }, 0),
                         });
}

TEST(DistortionAudioProcessor, ShaperCurvesOnASlowRamp)
{
    struct Case
    {
        const char* what;
        float drive;
        float anger;
        float offset;
        int type;
        // The curve written out in double precision, with gain, offset and make-up already folded
        // in, so it does not share the shaper's single-precision arithmetic.
        std::function<double(double)> expected;
    };
    // Make-up factor applied after the curve: anger takes away up to 70 percent and drive up to 20
    // dB. Drive 100 with anger 0.5 gives 0.65 * 0.1 = 0.065; drive 40 with anger 0.2 gives 0.86 *
    // 0.398, about 0.342.
    const auto scaleOf = [](double drive, double anger) { return (1.0 - 0.7 * anger) * std::pow(10.0, -drive / 100.0); };
    const Case cases[] = {
        { "Mode 1, drive 0, anger 0", 0, 0, 0, 0, [](double x) { return x / (std::abs(x) + 1.0); } },
        { "Mode 2, anger 1", 0, 1, 0, 1,
          [](double x) { return 0.3 * (2.0 / distortionPiValue) * std::atan(2.0 * distortionPiValue * x); } },
        { "Mode 3, anger 0.5", 0, 0.5f, 0, 2,
          [](double x) { return 0.65 * std::erf(std::sqrt(distortionPiValue) * x / 1.75); } },
        { "Mode 4, anger 0", 0, 0, 0, 3, [](double x) { return x / std::sqrt(2.0 + x * x); } },
        { "Mode 1, drive 100, anger 0.5", 100, 0.5f, 0, 0,
          [&](double x) { return scaleOf(100, 0.5) * (11.0 * x) / (std::abs(11.0 * x) + 0.55); } },
        { "Mode 4, offset 0.5", 40, 0.2f, 0.5f, 3,
          [&](double x) {
              // Drive 40 means an input gain of 5, as drive 0 means 1 and drive 100 means 11. The
              // offset is added after that gain, so the curve crosses zero at x = -0.1 and not at
              // -0.5.
              const double shifted = 5.0 * x + 0.5;
              return scaleOf(40, 0.2) * shifted / std::sqrt(1.0 / 1.4 + shifted * shifted);
          } },
        { "an unknown type is linear", 0, 0.5f, 0, 7, [](double x) { return 0.65 * x; } },
    };
    // Type 7 lies outside the four modes numbered 0 to 3. It must still produce sound: the curve
    // is left out and the make-up factor stays, so x = 1 gives 0.65.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DistortionShaper shaper;
        shaper.configure(c.drive, c.anger, c.offset, c.type);
        std::vector<float> ramp;
        // Counting in integers gives 601 points from -3 to 3 without accumulated rounding, and it
        // hits x = 0 exactly, where the curves using an absolute value have their kink.
        for (int i = -300; i <= 300; ++i)
            ramp.push_back(static_cast<float>(i) / 100.0f);
        auto block = ramp;
        // The run is shaped in place, so it works on a copy and the ramp stays available as input
        // for the single-sample calls.
        shaper.process(block.data(), block.size());
        for (size_t i = 0; i < ramp.size(); ++i)
        {
            EXPECT_NEAR(shaper(ramp[i]), c.expected(ramp[i]), 2.0e-6) << "x = " << ramp[i];
            // The curve may differ from the formula by rounding, but the two ways of calling the
            // shaper may not differ from each other at all. A faster block version that rounds
            // differently would fail here.
            ASSERT_EQ(block[i], shaper(ramp[i])) << "the run and the single sample agree";
        }
    }

    DistortionShaper loud;
    loud.configure(100.0f, 0.0f, 0.0f, 0);
    EXPECT_FLOAT_EQ(loud.inputGain(), 11.0f);
    EXPECT_FLOAT_EQ(loud.outputScale(), 0.1f) << "-20 dB of make-up";

    // The parameters reach the shaper at the next block.
    auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    setEffectParameter(*distortion, "drive", 100.0f);
    processInBlocks(*distortion, { std::vector<float>(16), std::vector<float>(16) });
    EXPECT_FLOAT_EQ(distortion->shaperInUse().inputGain(), 11.0f);
    // Anger was left at its default of 0.5, so the expected scale is 0.1 * 0.65 = 0.065 rather
    // than the 0.1 of the bare shaper above.
    EXPECT_FLOAT_EQ(distortion->shaperInUse().outputScale(), 0.1f * (1.0f - 0.7f * 0.5f));
}

TEST(DistortionAudioProcessor, ReportsTheOversamplerLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto distortion = preparedSignalEffect<DistortionAudioProcessor>(rate);
        EXPECT_GT(distortion->getLatencySamples(), 0);
        // The factor of two holds at every rate tested, 96 kHz included; the reference filters in
        // the pre-shape test are designed for this doubled rate.
        EXPECT_DOUBLE_EQ(distortion->oversampledRate(), 2.0 * rate);
    }
}

TEST(DistortionAudioProcessor, AnImpulsePeaksAtTheReportedLatency)
{
    // A small impulse stays in the shaper's linear part; its largest output
    // sample is where the row's delay compensation expects it, at every rate
    // and block size, and the response is symmetric around it.
    struct Case
    {
        double rate;
        int blockSize;
    };
    const Case cases[] = { { 44100.0, 512 }, { 48000.0, 512 }, { 48000.0, 7 }, { 96000.0, 256 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks of " << c.blockSize);
        auto distortion = preparedSignalEffect<DistortionAudioProcessor>(c.rate, c.blockSize);
        // With anger 0 and drive 0 the make-up factor is 1 and the curve has slope 1 at the
        // origin. An input of 0.001 then leaves the curve as about 0.000999, close enough to
        // linear for an impulse response.
        setEffectParameter(*distortion, "anger", 0.0f);
        const int latency = distortion->getLatencySamples();
        ASSERT_GT(latency, 0);
        // The impulse sits far enough in that the samples before its peak exist, and the 4096
        // samples leave room for the latency and the seven samples compared behind it.
        constexpr size_t at = 1000;
        std::vector<float> impulse(4096);
        impulse[at] = 1.0e-3f;
        const auto output = processInBlocks(*distortion, { impulse, impulse }, c.blockSize);
        for (const auto& channel : output)
        {
            // Compares magnitudes, so a negative lobe larger than the main peak would be found as
            // well. On equal values the first one wins.
            const auto peak = std::max_element(channel.begin(), channel.end(),
                                               [](float a, float b) { return std::abs(a) < std::abs(b); });
            EXPECT_EQ(peak - channel.begin(), static_cast<std::ptrdiff_t>(at) + latency);
            const size_t centre = at + static_cast<size_t>(latency);
            // Seven pairs of samples around the centre must match within 1 percent of the peak. An
            // offset of even a fraction of a sample between true and reported delay would tilt
            // these pairs.
            for (size_t k = 1; k < 8; ++k)
                EXPECT_NEAR(channel[centre - k], channel[centre + k], 0.01f * std::abs(*peak)) << k;
        }
    }
}

TEST(DistortionAudioProcessor, TheProcessedPathIsAsLateAsReported)
{
    // A quiet 2 kHz sine stays in the shaper's linear part, far above the
    // filters' corners: it lines up with the input at the reported latency.
    auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    setEffectParameter(*distortion, "anger", 0.0f);
    const int latency = distortion->getLatencySamples();
    const auto sine = sineSignal(2000.0, distortionRate, 9600, 1.0e-3);
    const auto output = processInBlocks(*distortion, { sine, sine });
    // RMS difference at a given lag, divided by the sine's amplitude. At 2 kHz one sample is 15
    // degrees of phase, so a lag wrong by one gives 2 * sin(7.5 degrees) / sqrt(2), about 0.18,
    // which is why the limit for the neighbouring lags is 0.15.
    const auto mismatchAt = [&](int lag) {
        double error = 0.0;
        // Starting at 4800 leaves out the filters' settling and keeps i - lag from going below
        // zero. The remaining 4800 samples are 200 whole periods.
        for (size_t i = 4800; i < output[0].size(); ++i)
            error += std::pow(output[0][i] - sine[i - static_cast<size_t>(lag)], 2.0);
        return std::sqrt(error / 4800.0) / 1.0e-3;
    };
    EXPECT_LT(mismatchAt(latency), 0.02);
    EXPECT_GT(mismatchAt(latency - 1), 0.15);
    EXPECT_GT(mismatchAt(latency + 1), 0.15);
}

TEST(DistortionAudioProcessor, PathsThatSkipTheShaperKeepTheLatency)
{
    auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    const int latency = distortion->getLatencySamples();
    ASSERT_GT(latency, 0);
    // Two different noises, so swapped channels or one channel copied to both would fail the exact
    // comparison.
    const auto left = noiseSignal(6000, 1);
    const auto right = noiseSignal(6000, 2);

    // A dry mix from the start: the input, late by the latency, bit for bit.
    setEffectParameter(*distortion, "mix", 0.0f);
    auto output = processInVaryingBlocks(*distortion, { left, right });
    expectDelayedCopy(output[0], left, latency);
    expectDelayedCopy(output[1], right, latency);

    // Wet, then dry again: the dry part continues on the same timeline.
    auto switching = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    setEffectParameter(*switching, "drive", 60.0f);
    // Both halves go through the same instance, one after the other. The first dry output samples
    // must therefore come from the end of the first half: sample 0 of the dry part is left[3000 -
    // latency].
    const std::vector<float> firstHalf(left.begin(), left.begin() + 3000);
    const std::vector<float> secondHalf(left.begin() + 3000, left.end());
    const auto wet = processInBlocks(*switching, { firstHalf, firstHalf });
    // Makes sure the first stage really was shaped. Without this, an effect that stayed dry
    // throughout would also pass the comparison that follows.
    EXPECT_NE(wet[0][2000], left[static_cast<size_t>(2000 - latency)]) << "shaped while wet";
    setEffectParameter(*switching, "mix", 0.0f);
    const auto dry = processInBlocks(*switching, { secondHalf, secondHalf });
    for (size_t i = 0; i < dry[0].size(); ++i)
        ASSERT_EQ(dry[0][i], left[3000 + i - static_cast<size_t>(latency)]) << i;

    // A block longer than the prepared maximum (8192) passes dry, just as late.
    auto prepared = preparedSignalEffect<DistortionAudioProcessor>(distortionRate, 512);
    const auto longInput = noiseSignal(10000, 3);
    const auto longOutput = processInBlocks(*prepared, { longInput, longInput }, 10000);
    // The latency was read from the first instance, so this also requires that an instance
    // prepared for blocks of 512 is exactly as late.
    expectDelayedCopy(longOutput[0], longInput, latency);
}

// Leaving a bypass must continue where the delayed bypassed audio stops: a
// chain that forgot the bypassed audio gives out a gap of its latency and
// its filters' ringing instead, a click even when nothing is shaped. A NaN
// and an infinity in the last bypassed block must leave the chain as zeros
// would.
TEST(DistortionAudioProcessor, LeavingBypassContinuesAsIfNeverBypassed)
{
    struct Case
    {
        float drive;
        int block;
        int channels;
        bool nonFinite;
    };
    // The cases mix unshaped and heavily driven settings, mono and stereo, and blocks from 64 to
    // 700 samples; the last two repeat the first and third with non-finite samples added.
    const Case cases[] = { { 0.0f, 512, 2, false },
                           { 60.0f, 700, 2, false },
                           { 60.0f, 64, 1, false },
                           { 0.0f, 512, 2, true },
                           { 60.0f, 64, 1, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "drive " << c.drive << ", blocks of " << c.block << ", " << c.channels
                                          << " channels" << (c.nonFinite ? ", non-finite input" : ""));
        std::unique_ptr<DistortionAudioProcessor> effects[2];
        for (auto& effect : effects)
        {
            effect = std::make_unique<DistortionAudioProcessor>();
            setEffectParameter(*effect, "drive", c.drive);
            // The channel count has to be set before prepareToPlay, so that preparation already
            // runs with the mono or stereo layout of the case. Both instances get identical
            // settings, since any difference between them would count as an effect of the bypass.
            effect->setPlayConfigDetails(c.channels, c.channels, distortionRate, c.block);
            effect->prepareToPlay(distortionRate, c.block);
        }
        // Twelve blocks long, matching the 12 passed to the helper below. Block 7 is the last one
        // before block 8, where the bypass ends, and -1 stands for no non-finite block.
        const auto signal = noiseSignal(c.block * 12, 5, 0.5f);
        expectLeavingBypassAsIfNeverBypassed(*effects[0], *effects[1], c.channels, c.block, 12, 4, 8,
                                             c.nonFinite ? 7 : -1, [&signal](int, int sample) {
                                                 // The channel argument is ignored, so stereo cases
                                                 // carry the same noise on both sides.
                                                 return signal[static_cast<size_t>(sample)];
                                             });
    }
}

TEST(DistortionAudioProcessor, AudioFromBeforeASkipNeverComesBack)
{
    // Loud audio shaped, then a stretch that skips the shaper while the input
    // is silent: once the shaper is heard again, nothing of the loud audio
    // may come out of its filters and oversampler.
    struct Case
    {
        const char* skip;
        float skipMix;
        int skipBlock;
    };
    // Each case triggers one reason to skip: the first turns the mix down with normal blocks, the
    // second keeps the mix at 100 and relies on block length alone.
    const Case cases[] = { { "a dry mix", 0.0f, 512 }, { "a block longer than prepared", 100.0f, 10000 } };
    for (const auto& c : cases)
    {
        auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate, 512);
        setEffectParameter(*distortion, "drive", 60.0f);
        const auto loud = noiseSignal(4096, 4);
        processInBlocks(*distortion, { loud, loud });

        setEffectParameter(*distortion, "mix", c.skipMix);
        // 20000 samples make exactly two blocks of 10000, so the second case never falls back to a
        // short block that would run the shaper and flush it.
        const std::vector<float> silence(20000, 0.0f);
        processInBlocks(*distortion, { silence, silence }, c.skipBlock);

        setEffectParameter(*distortion, "mix", 100.0f);
        const std::vector<float> quiet(512, 0.0f);
        const auto output = processInBlocks(*distortion, { quiet, quiet });
        float peak = 0.0f;
        for (const float sample : output[0])
            peak = std::max(peak, std::abs(sample));
        // With no offset the curve maps 0 to 0, so silence in must give silence out, and anything
        // above -120 dB is left over from the loud noise.
        EXPECT_LT(peak, 1.0e-6f) << "after " << c.skip;
    }
}

TEST(DistortionAudioProcessor, ASineIsSaturatedByTheCurve)
{
    auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    setEffectParameter(*distortion, "anger", 0.0f);
    const auto sine = sineSignal(1000.0, distortionRate, 24000, 0.5);
    const auto output = processInBlocks(*distortion, { sine, sine });
    float peak = 0.0f;
    // The first quarter of a second is left out so that the filters' start-up transient cannot be
    // taken for the crest.
    for (size_t i = 12000; i < output[0].size(); ++i)
        peak = std::max(peak, std::abs(output[0][i]));
    EXPECT_NEAR(peak, 0.5f / 1.5f, 0.01f) << "y = x / (|x| + 1) at the crest";
}

TEST(DistortionAudioProcessor, TheDcBlockerRemovesTheOffset)
{
    auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
    setEffectParameter(*distortion, "offset", 100.0f);
    const std::vector<float> silence(static_cast<size_t>(distortionRate));
    const auto output = processInBlocks(*distortion, { silence, silence });
    float early = 0.0f;
    // The input is silent, so all output stems from the offset. 200 samples are about 4 ms, short
    // against the 100 ms period of the 10 Hz blocker, so the step is still visible here; the mean
    // is taken over the last 0.1 s, when it has decayed.
    for (size_t i = 0; i < 200; ++i)
        early = std::max(early, std::abs(output[0][i]));
    EXPECT_GT(early, 0.1f) << "the offset reaches the shaper";
    double mean = 0.0;
    for (size_t i = output[0].size() - 4800; i < output[0].size(); ++i)
        mean += output[0][i];
    // Single-precision filtering leaves a trace of the 0.3 the shaper made.
    EXPECT_LT(std::abs(mean / 4800.0), 5.0e-3);
}

TEST(DistortionAudioProcessor, NoDcBuildsUpAtHighRates)
{
    // At twice these rates the 10 Hz DC blocker and the 20 Hz high-pass sit
    // so far below the rate that single-precision coefficients put a pole on
    // the unit circle: a steady tone then leaves with a growing offset.
    struct Case
    {
        double rate;
        int seconds;
    };
    // The 96 kHz case runs for ten seconds because an offset that grows slowly needs time to pass
    // the limit of 0.001.
    const Case cases[] = { { 48000.0, 2 }, { 96000.0, 10 }, { 192000.0, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto distortion = preparedSignalEffect<DistortionAudioProcessor>(c.rate);
        const auto sine = sineSignal(1000.0, c.rate, c.seconds * static_cast<int>(c.rate), 0.5);
        const auto output = processInBlocks(*distortion, { sine, sine });
        // The last second holds whole periods: a symmetric curve makes no DC.
        double mean = 0.0;
        const auto lastSecond = static_cast<size_t>(c.rate);
        for (size_t i = output[0].size() - lastSecond; i < output[0].size(); ++i)
            mean += output[0][i];
        EXPECT_LT(std::abs(mean / static_cast<double>(lastSecond)), 1.0e-3);
    }
}

TEST(DistortionAudioProcessor, LowsBelowTheHighPassReturnUnshaped)
{
    struct Case
    {
        float highPass;
        bool shaped;
    };
    // A second-order high-pass at 500 Hz lets through only about a hundredth of a 50 Hz tone, so
    // nearly all of it goes round the shaper and returns as it was. At 20 Hz the tone lies in the
    // shaped band, where drive 100 and anger 0.5 hold it below 0.065 against an input of 0.8.
    const Case cases[] = { { 500.0f, false }, { 20.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.highPass);
        auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
        setEffectParameter(*distortion, "drive", 100.0f);
        setEffectParameter(*distortion, "hpf", c.highPass);
        const int latency = distortion->getLatencySamples();
        const auto sine = sineSignal(50.0, distortionRate, 48000, 0.8);
        const auto output = processInBlocks(*distortion, { sine, sine });
        double error = 0.0;
        double level = 0.0;
        for (size_t i = 24000; i < output[0].size(); ++i)
        {
            const double difference = output[0][i] - sine[i - static_cast<size_t>(latency)];
            error += difference * difference;
            // The undelayed sine serves for the level: 24000 samples are 25 whole periods of 50
            // Hz, so a shift does not change the energy.
            level += static_cast<double>(sine[i]) * sine[i];
        }
        const double relative = std::sqrt(error / level);
        if (c.shaped)
            EXPECT_GT(relative, 0.3);
        else
            EXPECT_LT(relative, 0.05);
    }
}

TEST(DistortionAudioProcessor, PreShapeTiltsAroundNineHundredHertz)
{
    // A quiet sine keeps the shaper linear (unity slope at drive 0, anger 0),
    // so the output is the input plus the shelved band minus the band:
    // 1 - H + B·S·H, with H the band limit, B the DC blocker, S the shelves.
    constexpr double oversampled = 2.0 * distortionRate;
    // The responses stay complex until the sum is complete, because the direct and the filtered
    // part meet with different phases; adding magnitudes would give a wrong level. With tilt off
    // only the shelf cut by 6 dB acts, with tilt on the opposite shelf raised by 6 dB joins it.
    const auto expectedDb = [](bool tilt, double frequency) {
        const auto band = biquadResponse(referenceButterworth(true, oversampled, 20.0), frequency, oversampled)
                          * biquadResponse(referenceButterworth(false, oversampled, 20000.0), frequency, oversampled);
        const auto blocker = biquadResponse(referenceButterworth(true, oversampled, 10.0), frequency, oversampled);
        auto shelves = biquadResponse(referenceShelf(false, oversampled, 900.0, 0.4, -6.0), frequency, oversampled);
        if (tilt)
            shelves *= biquadResponse(referenceShelf(true, oversampled, 900.0, 0.4, 6.0), frequency, oversampled);
        return 20.0 * std::log10(std::abs(1.0 - band + blocker * shelves * band));
    };
    for (const bool tilt : { true, false })
        for (const double probe : { 100.0, 900.0, 8000.0 })
        {
            SCOPED_TRACE(juce::String(tilt ? "tilt at " : "no tilt at ") + juce::String(probe));
            auto distortion = preparedSignalEffect<DistortionAudioProcessor>(distortionRate);
            setEffectParameter(*distortion, "anger", 0.0f);
            setEffectParameter(*distortion, "shape", 6.0f);
            setEffectParameter(*distortion, "shapeTilt", tilt ? 1.0f : 0.0f);
            // Only the level is compared, so the latency needs no correction here. The oversampler
            // is not part of the expected response and has to be flat within the 0.1 dB allowed,
            // up to the 8 kHz probe.
            EXPECT_NEAR(measuredSineGainDb(*distortion, probe, distortionRate, 1.0e-3), expectedDb(tilt, probe), 0.1);
        }
}

} // namespace
} // namespace tramelo_engine::testing
