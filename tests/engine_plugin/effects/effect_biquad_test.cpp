/*
 * Compares the effects' biquad filters with JUCE's own and with themselves, by exact equality
 * except in the retuning test, so even reordered arithmetic can fail here. Seeded noise and a
 * small table of designs feed the first two tests, which set one filter against the library and
 * the four-filter calls against filters run singly. The other two check that retuning while the
 * filter rings stays bounded and that the stereo stage follows the library through a bypass.
 * Filters are not reset between blocks, so the carried history is under test too.
 */
#include "engine_plugin/effects/effect_biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// The fixed seed makes each call return the same sequence, with values from -1 up to, but not
// including, 1.
std::vector<float> biquadTestNoise(int count)
{
    juce::Random random(21);
    std::vector<float> samples(static_cast<size_t>(count));
    for (auto& sample : samples)
        sample = random.nextFloat() * 2.0f - 1.0f;
    return samples;
}

// The bank test pairs these by index with its four filters, so the table needs at least four
// entries. The last design sits at 20 kHz, close under the 22.05 kHz limit of its 44.1 kHz rate.
const juce::IIRCoefficients biquadTestDesigns[] = {
    juce::IIRCoefficients::makeHighPass(48000.0, 100.0, 0.7071),
    juce::IIRCoefficients::makeBandPass(48000.0, 3000.0, 6.0),
    juce::IIRCoefficients::makePeakFilter(48000.0, 1000.0, 11.4, 0.25f),
    juce::IIRCoefficients::makePeakFilter(44100.0, 20000.0, 1.15, 0.5f),
};

TEST(EffectBiquad, MatchesTheLibraryFilterSampleForSample)
{
    for (const auto& design : biquadTestDesigns)
    {
        auto ours = biquadTestNoise(777);
        auto library = ours;
        EffectBiquad filter;
        filter.setCoefficients(design);
        juce::IIRFilter reference;
        reference.setCoefficients(design);
        for (int start = 0; start < 777; start += 100)
        {
            const int length = std::min(100, 777 - start);
            filter.processSamples(ours.data() + start, length);
            reference.processSamples(library.data() + start, length);
        }
        EXPECT_EQ(ours, library);
    }
}

TEST(EffectBiquad, BankPassesEqualFilterByFilterProcessing)
{
    const auto input = biquadTestNoise(300);

    std::array<EffectBiquad, 4> parallel, alone;
    for (size_t k = 0; k < 4; ++k)
    {
        parallel[k].setCoefficients(biquadTestDesigns[k]);
        alone[k].setCoefficients(biquadTestDesigns[k]);
    }
    const std::array<EffectBiquad*, 4> pass { &parallel[0], &parallel[1], &parallel[2], &parallel[3] };
    for (int round = 0; round < 2; ++round) // the histories carry into the second round
    {
        std::array<double, 4> sums {};
        EffectBiquad::accumulateSquares(pass, input.data(), static_cast<int>(input.size()), sums);
        for (size_t k = 0; k < 4; ++k)
        {
            double expected = 0.0;
            for (const float x : input)
            {
                const float y = alone[k].processSample(x);
                // The square of a float is exact in double but the running sum rounds, so the bank
                // has to add in sample order to reach the same total.
                expected += static_cast<double>(y) * y;
            }
            // Done once a round, after the last sample. The next round starts from this history,
            // so its exact sums also depend on how the bank leaves its own histories after a pass.
            alone[k].snapToZero();
            EXPECT_EQ(sums[k], expected) << "filter " << k << ", round " << round;
        }
    }

    std::array<EffectBiquad, 4> staged, serial;
    for (size_t k = 0; k < 4; ++k)
    {
        staged[k].setCoefficients(biquadTestDesigns[k]);
        serial[k].setCoefficients(biquadTestDesigns[k]);
    }
    const std::array<EffectBiquad*, 4> stages { &staged[0], &staged[1], &staged[2], &staged[3] };
    // Neither set is reset between lengths. Blocks of 1, 2 and 3 samples are shorter than the
    // chain of four stages, and the 3 after the empty block shows whether an empty call disturbed
    // the histories.
    for (const int length : { 300, 1, 2, 0, 3 })
    {
        auto skewed = std::vector<float>(input.begin(), input.begin() + length);
        auto oneByOne = skewed;
        EffectBiquad::processInSeries(stages, skewed.data(), length);
        for (auto& filter : serial)
            filter.processSamples(oneByOne.data(), length);
        EXPECT_EQ(skewed, oneByOne) << "a block of " << length;
    }
}

// Designs at the ends of an equaliser band at 44.1 kHz, switched in turn
// while the filter rings out in silence: whatever the order and the dwell,
// a retuned history never grows, while one kept as it was pumps up.
TEST(EffectBiquad, RetunedHistoryNeverGrowsUnderJumpingDesigns)
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<double>;
    constexpr double rate = 44100.0;
    // Gains of 0.1 and 10 are a cut and a boost of 20 dB, since 20 log10(10) = 20. The order lists
    // below index this table.
    const std::array<double, 6> ends[] = {
        Designs::makeLowShelf(rate, 20.0, 0.1, 0.1),
        Designs::makePeakFilter(rate, 20000.0, 10.0, 10.0),
        Designs::makePeakFilter(rate, 20.0, 10.0, 10.0),
        Designs::makeHighShelf(rate, 20.0, 0.1, 0.1),
        Designs::makeHighPass(rate, 20000.0, 0.5176),
    };
    struct Case
    {
        const char* what;
        std::vector<size_t> order;
        int dwell;
    };
    const Case cases[] = {
        { "low shelf and high bell, every sample", { 0, 1 }, 1 },
        { "low shelf and high bell, every 7 samples", { 0, 1 }, 7 },
        { "high and low bells, every 2 samples", { 1, 2 }, 2 },
        { "all five in turn, every sample", { 0, 1, 2, 3, 4 }, 1 },
        { "high-pass and high shelf, every 3 samples", { 4, 3 }, 3 },
    };
    const auto noise = biquadTestNoise(4096);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicEffectBiquad<double> filter;
        filter.setCoefficients(ends[c.order[0]]);
        float loudestLoaded = 0.0f;
        for (const float x : noise)
            loudestLoaded = std::max(loudestLoaded, std::abs(filter.processSample(x)));
        float loudest = 0.0f;
        float lastSecond = 0.0f;
        for (int i = 0; i < 10 * static_cast<int>(rate); ++i)
        {
            // Counts dwells and wraps round the order: with a dwell of 7 and two designs, samples
            // 0 to 6 use the first, 7 to 13 the second, and sample 14 gives 2 % 2 = 0, the first
            // again.
            if (i % c.dwell == 0)
                filter.retune(ends[c.order[static_cast<size_t>(i / c.dwell) % c.order.size()]]);
            const float out = std::abs(filter.processSample(0.0f));
            loudest = std::max(loudest, out);
            if (i >= 9 * static_cast<int>(rate))
                lastSecond = std::max(lastSecond, out);
        }
        // Both limits are relative to the peak under noise: at most 20 dB above it at any time,
        // and 60 dB below it in the tenth second, samples 396900 to 440999.
        EXPECT_LE(loudest, 10.0f * loudestLoaded);
        EXPECT_LE(lastSecond, 1.0e-3f * loudestLoaded) << "rings out";
    }
}

TEST(BiquadStage, MatchesTheLibraryStereoFilterSampleForSample)
{
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
    using Library = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    struct Case
    {
        const char* name;
        bool designed;
        std::array<float, 6> design;
        bool bypassedHalfway;
    };
    const Case cases[] = {
        { "high-pass", true, Designs::makeHighPass(48000.0, 20.0f), false },
        { "low-pass", true, Designs::makeLowPass(44100.0, 19000.0f), false },
        { "shelf, bypassed halfway", true, Designs::makeHighShelf(48000.0, 3000.0f, 0.7f, 4.0f), true },
        { "peak", true, Designs::makePeakFilter(96000.0, 1000.0f, 8.0f, 0.25f), false },
        { "never designed", false, {}, false },
    };
    for (const auto& c : cases)
    {
        auto leftOurs = biquadTestNoise(777);
        // The right channel is the left one reversed, so histories swapped or shared between the
        // channels would show.
        auto rightOurs = leftOurs;
        std::reverse(rightOurs.begin(), rightOurs.end());
        auto leftLibrary = leftOurs;
        auto rightLibrary = rightOurs;
        BiquadStage ours;
        Library library;
        // Blocks of at most 100 samples stay within the 128 announced here. Designs made for other
        // rates run unchanged, as the coefficients carry no rate.
        const juce::dsp::ProcessSpec format { 48000.0, 128, 2 };
        ours.prepare(format);
        library.prepare(format);
        if (c.designed)
        {
            ours.setCoefficients(c.design);
            *library.state = c.design;
        }
        for (int start = 0; start < 777; start += 100)
        {
            const auto length = static_cast<size_t>(std::min(100, 777 - start));
            // Blocks starting at 300, 400 and 500 are bypassed; those from 600 on then compare
            // what the bypass left in the histories.
            const bool bypassed = c.bypassedHalfway && start >= 300 && start < 600;
            float* oursChannels[] = { leftOurs.data() + start, rightOurs.data() + start };
            float* libraryChannels[] = { leftLibrary.data() + start, rightLibrary.data() + start };
            juce::dsp::AudioBlock<float> oursBlock(oursChannels, 2, length);
            juce::dsp::AudioBlock<float> libraryBlock(libraryChannels, 2, length);
            ours.process(oursBlock, bypassed);
            juce::dsp::ProcessContextReplacing<float> context(libraryBlock);
            context.isBypassed = bypassed;
            library.process(context);
        }
        EXPECT_EQ(leftOurs, leftLibrary) << c.name;
        EXPECT_EQ(rightOurs, rightLibrary) << c.name;
    }
}

} // namespace
} // namespace tramelo_engine::testing
