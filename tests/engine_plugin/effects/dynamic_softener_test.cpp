/*
 * Drives the dynamic softener with tones, noise and silence, and checks its band cuts, its
 * analysis frame and the audio it puts out. Small helpers prepare a processor, play a tone into
 * it, or work out the ceiling for a band's cut. The usual path is to prepare, set parameters,
 * process a buffer in place beside an untouched copy, then read the cuts or the frame that
 * processing left behind. Each test builds its own processors, so no state passes between tests.
 */
#include "engine_plugin/effects/dynamic_softener_audio_processor.h"
#include "tests/engine_plugin/effects/dynamics_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace tramelo_engine::testing
{
namespace
{
constexpr double softenerTestRate = 48000.0;
constexpr int softenerTestBlock = 512;
constexpr int softenerBands = DynamicSoftenerAudioProcessor::bands;

std::unique_ptr<DynamicSoftenerAudioProcessor> preparedSoftener(double rate = softenerTestRate)
{
    return preparedDynamicsEffect<DynamicSoftenerAudioProcessor>(rate, softenerTestBlock);
}

// The comparison is exact, so a level that has merely decayed close to -90 dB does not count as
// reset.
void expectResetFrame(const DynamicSoftenerAudioProcessor& softener)
{
    // Both arrays start at zero, so a -90 in the levels can only come from copyBandAnalysis having
    // written it.
    BandAnalysisSource::BandValues levels {}, reductions {};
    softener.copyBandAnalysis(levels, reductions);
    for (size_t band = 0; band < softenerBands; ++band)
    {
        EXPECT_EQ(levels[band], -90.0f) << "band " << band;
        EXPECT_EQ(reductions[band], 0.0f) << "band " << band;
    }
}

// A second of a steady 3 kHz sine: long enough for cuts, short enough that
// the slow floor has not caught up with the level.
void playThreeKilohertz(DynamicSoftenerAudioProcessor& softener)
{
    // The buffer is processed in place and then dropped; what the caller gets is the state left
    // inside the softener.
    auto signal = dynamicsSine(2, 48000, 3000.0, softenerTestRate, 0.5f);
    processDynamicsInBlocks(softener, signal, softenerTestBlock);
}

// The factor that scales the limit on a band's cut by frequency, written out here rather than read
// from the processor, so a change to the processor's limits has to be carried over by hand.
float softenerFrequencyWeight(float f)
{
    // Smoothstep: clamps x to 0..1 and eases with zero slope at both ends, so the weight has no
    // corner where a rise starts or stops. An x of 0.5 gives 0.25 * (3 - 1) = 0.5.
    const auto step = [](float x) {
        x = std::min(std::max(x, 0.0f), 1.0f);
        return x * x * (3.0f - 2.0f * x);
    };
    // The first rise spans 650 to 4200 Hz and the second 4200 to 9500 Hz, taking the weight from
    // 0.78 through 1.0 to 1.12. At 3000 Hz the first argument is 2350 / 3550 = 0.662, step gives
    // 0.734, and the weight is 0.78 + 0.22 * 0.734 = 0.942.
    return std::clamp(0.78f + 0.22f * step((f - 650.0f) / 3550.0f) + 0.12f * step((f - 4200.0f) / 5300.0f), 0.72f,
                      1.12f);
}

TEST(DynamicSoftener, AFreshOrResetFrameIsSilentAndUncut)
{
    auto softener = preparedSoftener();
    expectResetFrame(*softener);
    playThreeKilohertz(*softener);
    softener->reset();
    expectResetFrame(*softener);
    // Pins both ends of the band layout. The test of the lowest band's cut plays 24 Hz and reads
    // band 0, which relies on the first of these.
    EXPECT_FLOAT_EQ(logBandFrequencies()[0], 24.0f);
    EXPECT_FLOAT_EQ(logBandFrequencies()[47], 20000.0f);
}

TEST(DynamicSoftener, ASteadySineIsCutAroundItsBandAndNeverBeyondTheLimit)
{
    auto softener = preparedSoftener();
    playThreeKilohertz(*softener);
    const auto& cuts = softener->currentCuts();
    const auto& frequencies = logBandFrequencies();

    int strongest = 0;
    for (int band = 0; band < softenerBands; ++band)
    {
        const auto b = static_cast<size_t>(band);
        // 18 dB is the default cut limit and 0.55 the default depth, so the ceiling is 9.9 dB
        // times the band's weight: about 7.7 dB in the lowest band and 9.3 dB near 3 kHz. The
        // small addend absorbs float rounding.
        EXPECT_LE(cuts[b], 18.0f * 0.55f * softenerFrequencyWeight(frequencies[b]) + 1.0e-4f) << "band " << band;
        if (cuts[b] > cuts[static_cast<size_t>(strongest)])
            strongest = band;
    }
    // Without a cut of real size the ceiling above would hold trivially.
    EXPECT_GT(cuts[static_cast<size_t>(strongest)], 3.0f);
    EXPECT_NEAR(std::log2(frequencies[static_cast<size_t>(strongest)] / 3000.0f), 0.0f, 0.25f)
        << "the deepest cut sits within a quarter octave of the sine";
    for (int band = 0; band < softenerBands; ++band)
    {
        // Two octaves from 3 kHz means below 750 Hz or above 12 kHz.
        if (std::abs(std::log2(frequencies[static_cast<size_t>(band)] / 3000.0f)) > 2.0f)
        {
            EXPECT_LT(cuts[static_cast<size_t>(band)], 0.5f) << "band " << band << " is two octaves away";
        }
    }

    BandAnalysisSource::BandValues levels {}, reductions {};
    // The frame reports reductions with the mix taken into account, unlike currentCuts. At the
    // default mix the two must agree exactly; at mix 0 the frame has to show zeros.
    softener->copyBandAnalysis(levels, reductions);
    EXPECT_EQ(reductions[static_cast<size_t>(strongest)], cuts[static_cast<size_t>(strongest)]) << "mix 100 %";
    EXPECT_GT(levels[static_cast<size_t>(strongest)], -20.0f);
}

// The cuts must be exactly zero, but flat filters may still round, so the audio is compared with a
// tolerance of 2.0e-5.
TEST(DynamicSoftener, DepthZeroCutsNothingAndPassesTheSignal)
{
    struct Case
    {
        const char* what;
        bool delta;
        float mix;
        float outGain;
    };
    // With flat filters wet equals dry: the mix returns the input, delta returns silence.
    const Case cases[] = { { "mix 100 %", false, 100.0f, 0.0f },
                           { "mix 40 %", false, 40.0f, 0.0f },
                           { "delta", true, 100.0f, 0.0f },
                           { "delta at mix 0", true, 0.0f, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new processor for each case, so no envelope or filter state from the case before
        // reaches the comparison.
        auto softener = preparedSoftener();
        setDynamicsParameter(*softener, "depth", 0.0f);
        setDynamicsParameter(*softener, "delta", c.delta ? 1.0f : 0.0f);
        setDynamicsParameter(*softener, "mix", c.mix);
        const auto input = dynamicsSine(2, 24000, 3000.0, softenerTestRate, 0.5f);
        auto output = input;
        processDynamicsInBlocks(*softener, output, softenerTestBlock);
        for (const float cut : softener->currentCuts())
            ASSERT_EQ(cut, 0.0f);
        // ASSERT ends the test at the first wrong sample, where EXPECT could print thousands of
        // failures.
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_NEAR(output.getSample(0, i), c.delta ? 0.0f : input.getSample(0, i), 2.0e-5f) << "sample " << i;
    }
}

// Mix 0 removes the processed signal but not the analysis: cuts are still worked out, while the
// frame shows none because none is heard.
TEST(DynamicSoftener, MixZeroGivesTheDryTimesTheOutputGainAndShowsNoReduction)
{
    auto softener = preparedSoftener();
    setDynamicsParameter(*softener, "mix", 0.0f);
    setDynamicsParameter(*softener, "outGain", -6.0f);
    const auto input = dynamicsSine(2, 48000, 3000.0, softenerTestRate, 0.5f);
    auto output = input;
    processDynamicsInBlocks(*softener, output, softenerTestBlock);
    // -6 dB is a factor of about 0.501. The comparison below is exact from sample 0, so the gain
    // may not ramp in and no trace of the wet signal may be added.
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ(output.getSample(1, i), gain * input.getSample(1, i)) << "sample " << i;
    BandAnalysisSource::BandValues levels {}, reductions {};
    softener->copyBandAnalysis(levels, reductions);
    EXPECT_GT(*std::max_element(softener->currentCuts().begin(), softener->currentCuts().end()), 1.0f);
    for (const float reduction : reductions)
        EXPECT_EQ(reduction, 0.0f);
}

// Low goes up to 2000 Hz and high down to 1000 Hz, so the two can be set crossed. The processor
// then keeps low as given and puts high 20 Hz above it.
TEST(DynamicSoftener, RangeEdgesAreClampedAndKeptApart)
{
    struct Case
    {
        double rate;
        float low;
        float high;
        float usedLow;
        float usedHigh;
    };
    // In the third row the sample rate sets the limit: half of 22050 Hz is 11025 Hz, and the edge
    // stops 10 Hz short of it, at 11015 Hz.
    const Case cases[] = {
        { 48000.0, 2000.0f, 1000.0f, 2000.0f, 2020.0f },
        { 48000.0, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { 22050.0, 20.0f, 20000.0f, 20.0f, 11015.0f },
        { 8000.0, 2000.0f, 1000.0f, 2000.0f, 2020.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "low " << c.low << ", high " << c.high << " at " << c.rate);
        // The processor is built by hand rather than by preparedSoftener, so that the ranges are
        // in place before prepareToPlay. The edges are then read without a block having been
        // processed.
        initialiseJuceForProcess();
        DynamicSoftenerAudioProcessor softener;
        setDynamicsParameter(softener, "lowRange", c.low);
        setDynamicsParameter(softener, "highRange", c.high);
        softener.prepareToPlay(c.rate, softenerTestBlock);
        EXPECT_FLOAT_EQ(softener.lowRangeEdge(), c.usedLow);
        EXPECT_FLOAT_EQ(softener.highRangeEdge(), c.usedHigh);
    }
}

TEST(DynamicSoftener, AfterResetOrBypassTheFiltersAreFlatAtTheNextBlock)
{
    for (const bool throughBypass : { false, true })
    {
        SCOPED_TRACE(throughBypass ? "bypass" : "reset");
        auto softener = preparedSoftener();
        playThreeKilohertz(*softener);
        // Only filters that were really cutting can turn out to be stale afterwards.
        ASSERT_GT(*std::max_element(softener->currentCuts().begin(), softener->currentCuts().end()), 3.0f);

        // No new cuts from here on: only stale coefficients could still cut.
        setDynamicsParameter(*softener, "depth", 0.0f);
        auto bypassed = dynamicsSine(2, softenerTestBlock, 3000.0, softenerTestRate, 0.5f);
        const auto untouched = bypassed;
        if (throughBypass)
        {
            // The bypassed block has to come out exactly as it went in, and it has to clear the
            // analysis frame just as reset does.
            processDynamicsInBlocks(*softener, bypassed, softenerTestBlock, true);
            for (int i = 0; i < softenerTestBlock; ++i)
                ASSERT_EQ(bypassed.getSample(0, i), untouched.getSample(0, i));
            expectResetFrame(*softener);
        }
        else
        {
            softener->reset();
        }

        // The same tone again, at the frequency the old cut sat on, so a leftover filter would
        // miss the tolerance from the first block.
        const auto input = dynamicsSine(2, softenerTestBlock, 3000.0, softenerTestRate, 0.5f);
        auto output = input;
        processDynamicsInBlocks(*softener, output, softenerTestBlock);
        for (int i = 0; i < softenerTestBlock; ++i)
            ASSERT_NEAR(output.getSample(0, i), input.getSample(0, i), 2.0e-5f) << "sample " << i;
    }
}

// Softly low-passed noise near -20 dBFS, the same in both channels: a broad
// signal with no resonance to soften.
juce::AudioBuffer<float> broadNoise(int samples)
{
    // The seed is fixed, so each call yields the same sequence: broadNoise(48000) equals the first
    // 48000 samples of broadNoise(96000).
    juce::Random random(7);
    juce::AudioBuffer<float> noise(2, samples);
    float smoothed = 0.0f;
    for (int i = 0; i < samples; ++i)
    {
        // A one-pole low-pass whose weights add up to 1, so smoothed stays within -1..1 and the
        // samples within -0.3..0.3.
        smoothed = 0.7f * smoothed + 0.3f * (random.nextFloat() * 2.0f - 1.0f);
        noise.setSample(0, i, 0.3f * smoothed);
        noise.setSample(1, i, 0.3f * smoothed);
    }
    return noise;
}

// Level of the output against the input over a stretch, in dB.
double levelChange(const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int from, int length)
{
    // Sums of squares, hence 10 * log10: half the amplitude is a quarter of the power, or -6 dB.
    // Channel 0 is enough for noise that is alike on both. The input stretch must not be silent,
    // as its sum is the divisor.
    double in = 0.0, out = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        in += static_cast<double>(input.getSample(0, i)) * input.getSample(0, i);
        out += static_cast<double>(output.getSample(0, i)) * output.getSample(0, i);
    }
    return 10.0 * std::log10(out / in);
}

// A band coming up from silence has no past to stand out from: a broad
// signal starting after prepare, a reset, a bypass or a pause is not turned
// down across the board (it was, by about 6 dB for the first 300 ms), with
// short blocks too, over which a band's envelope takes several to rise.
TEST(DynamicSoftener, ASignalStartingFromSilenceIsNotTurnedDown)
{
    // What happens to the processor just before the noise under test. For all but prepare it first
    // plays two seconds of noise, so there is a history to forget.
    enum class Before
    {
        prepare,
        reset,
        bypass,
        pause
    };
    struct Case
    {
        const char* what;
        Before before;
        int pauseSamples = 0;
    };
    // A stop rests the graph after at least a second of silence.
    const Case cases[] = { { "prepare", Before::prepare },         { "reset", Before::reset },
                           { "bypass", Before::bypass },           { "a pause of 0.75 s", Before::pause, 36000 },
                           { "a pause of 1 s", Before::pause, 48000 }, { "a pause of 2 s", Before::pause, 96000 } };
    // The second of noise is compared in 20 stretches, which catches a short dip that an average
    // over the whole second would hide.
    constexpr int stretch = 2400; // 50 ms
    for (const int block : { softenerTestBlock, 32 })
        for (const auto& [what, before, pauseSamples] : cases)
        {
            SCOPED_TRACE(juce::String(what) + ", blocks of " + juce::String(block));
            // 32 samples last 0.67 ms against 10.7 ms for 512, so a step taken once per block
            // comes 16 times as often.
            auto softener = preparedDynamicsEffect<DynamicSoftenerAudioProcessor>(softenerTestRate, block);
            if (before != Before::prepare)
            {
                auto earlier = broadNoise(96000);
                processDynamicsInBlocks(*softener, earlier, block);
            }
            if (before == Before::reset)
                softener->reset();
            if (before == Before::bypass)
            {
                auto bypassed = broadNoise(block);
                processDynamicsInBlocks(*softener, bypassed, block, true);
            }
            if (before == Before::pause)
            {
                juce::AudioBuffer<float> silence(2, pauseSamples);
                silence.clear();
                processDynamicsInBlocks(*softener, silence, block);
            }
            const auto input = broadNoise(48000);
            auto output = input;
            processDynamicsInBlocks(*softener, output, block);
            // Starts at 0, so a stretch that came out louder is ignored and only the largest loss
            // is kept, with the sample where it began.
            double deepest = 0.0;
            int deepestAt = 0;
            for (int from = 0; from < 48000; from += stretch)
                if (const double change = levelChange(input, output, from, stretch); change < deepest)
                    std::tie(deepest, deepestAt) = std::pair { change, from };
            EXPECT_GT(deepest, -1.0) << "dB, in the 50 ms from " << deepestAt / 48 << " ms";
        }
}

// The lowest band sits very close to DC at the high rates: a narrow cut
// there must still be a cut of its size (it came out as a boost of 3 dB at
// 192 kHz, and half its size at 96 kHz).
TEST(DynamicSoftener, ALowBandIsCutByItsOwnCutAtEveryRate)
{
    for (const double rate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE(juce::String(rate) + " Hz");
        // The block stays at 512 samples, so it shortens from 10.7 ms at 48 kHz to 2.7 ms at 192
        // kHz. The tone is therefore held against the cut of the same run, not against another
        // rate.
        auto softener = preparedSoftener(rate);
        setDynamicsParameter(*softener, "depth", 100.0f);
        setDynamicsParameter(*softener, "detail", 100.0f);
        const int samples = static_cast<int>(rate * 1.2);
        const auto input = dynamicsSine(2, samples, 24.0, rate, 0.5f);
        auto output = input;
        processDynamicsInBlocks(*softener, output, softenerTestBlock);

        const float bandCut = softener->currentCuts()[0];
        ASSERT_GT(bandCut, 6.0f);
        // Measures only the last 0.2 s, nearly five periods of 24 Hz, after a full second in which
        // the cut can settle.
        const int from = samples - static_cast<int>(rate * 0.2);
        const float change = dynamicsDecibels(dynamicsAmplitudeAt(output, 0, from, samples, 24.0, rate)
                                              / dynamicsAmplitudeAt(input, 0, from, samples, 24.0, rate));
        // Cuts are positive dB and the change is negative, hence the sign: a cut of 8 dB must
        // lower the tone by 7 to 9 dB.
        EXPECT_NEAR(change, -bandCut, 1.0f);
    }
}

// Blocks of the same duration give the same per-block steps at any rate, so
// the lowest bands must read the same levels and take the same cuts at 96
// and 192 kHz as at 48 kHz (they read up to 2 dB off, and cut by a different
// amount, when the band-pass filters lost their precision near DC).
TEST(DynamicSoftener, TheLowBandsReadAndCutAlikeAtEveryRate)
{
    constexpr size_t lowBands = 4;
    using LowBands = std::array<float, lowBands>;
    // Plays 1.2 s of a tone and returns the lowest four bands as a pair, levels first and
    // reductions second. With the mix at its default the reductions are the cuts.
    const auto run = [](double rate, double tone, float detail) {
        // The block grows with the rate to keep its duration: 512 samples at 48 kHz, 1024 at 96
        // kHz and 2048 at 192 kHz each last 10.7 ms.
        const int block = static_cast<int>(softenerTestBlock * rate / softenerTestRate);
        auto softener = preparedDynamicsEffect<DynamicSoftenerAudioProcessor>(rate, block);
        setDynamicsParameter(*softener, "depth", 100.0f);
        setDynamicsParameter(*softener, "detail", detail);
        auto signal = dynamicsSine(2, static_cast<int>(rate * 1.2), tone, rate, 0.5f);
        processDynamicsInBlocks(*softener, signal, block);
        BandAnalysisSource::BandValues levels {}, reductions {};
        softener->copyBandAnalysis(levels, reductions);
        std::pair<LowBands, LowBands> low;
        std::copy_n(levels.begin(), lowBands, low.first.begin());
        std::copy_n(reductions.begin(), lowBands, low.second.begin());
        return low;
    };
    for (const double tone : { 24.0, 30.0, 35.0 })
        for (const float detail : { 55.0f, 100.0f })
        {
            // One reference run for each tone and detail value; the higher rates are compared with
            // it rather than with absolute numbers.
            const auto [levelsAt48, cutsAt48] = run(softenerTestRate, tone, detail);
            for (const double rate : { 96000.0, 192000.0 })
            {
                SCOPED_TRACE(juce::String(tone) + " Hz tone, focus " + juce::String(detail) + ", at "
                             + juce::String(rate) + " Hz");
                const auto [levels, cuts] = run(rate, tone, detail);
                for (size_t band = 0; band < lowBands; ++band)
                {
                    EXPECT_NEAR(levels[band], levelsAt48[band], 0.1f) << "band " << band;
                    EXPECT_NEAR(cuts[band], cutsAt48[band], 0.1f) << "band " << band;
                }
            }
        }
}

} // namespace
} // namespace tramelo_engine::testing
