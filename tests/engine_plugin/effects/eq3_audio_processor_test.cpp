/*
 * Checks the three-band EQ from outside: its parameter table, its frequency response, the way it
 * treats odd sample rates and how often it designs its filters. A test prepares an effect through
 * the shared signal helpers, moves gains by id or through a raw slot, plays a signal and compares
 * the output or the reported state. The effects are local to the tests, so no filter history
 * passes between them.
 */
#include "engine_plugin/effects/eq3_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double eq3Rate = 48000.0;

TEST(EQ3AudioProcessor, ParametersInDeclarationOrder)
{
    auto eq = preparedSignalEffect<EQ3AudioProcessor>(eq3Rate);
    EXPECT_EQ(eq->getName(), "EQ 3-Band");
    // The numbers in a row run minimum, maximum, step, skew and default, so a gain spans -24 to 24
    // dB in 0.25 dB steps from a default of 0.
    expectEffectParameterTable(*eq, {
                                  floatRow("lowGain", "Low Gain", -24, 24, 0.25f, 1, 0, "dB"),
                                  floatRow("midGain", "Mid Gain", -24, 24, 0.25f, 1, 0, "dB"),
                                  floatRow("highGain", "High Gain", -24, 24, 0.25f, 1, 0, "dB"),
                              });
}

TEST(EQ3AudioProcessor, FlatGainsPassTheInput)
{
    auto eq = preparedSignalEffect<EQ3AudioProcessor>(eq3Rate);
    const auto input = sineSignal(1234.0, eq3Rate, 4096, 0.8);
    const auto output = processInBlocks(*eq, { input, input }, 500);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output[1][i], input[i], 1.0e-5f) << i;
}

TEST(EQ3AudioProcessor, BandsMatchTheCookbookResponse)
{
    struct Case
    {
        float low;
        float mid;
        float high;
    };
    const Case cases[] = { { 6.0f, 0.0f, 0.0f }, { 0.0f, -9.0f, 0.0f }, { 0.0f, 0.0f, 12.0f }, { -4.0f, 3.0f, -6.0f } };
    for (const auto& c : cases)
        for (const double probe : { 140.0, 1200.0, 8000.0, 400.0 })
        {
            SCOPED_TRACE(juce::String(c.low) + "/" + juce::String(c.mid) + "/" + juce::String(c.high) + " dB at "
                         + juce::String(probe) + " Hz");
            auto eq = preparedSignalEffect<EQ3AudioProcessor>(eq3Rate);
            setEffectParameter(*eq, "lowGain", c.low);
            setEffectParameter(*eq, "midGain", c.mid);
            setEffectParameter(*eq, "highGain", c.high);
            // Filters in series multiply their gains, so their decibels add, and a band at 0 dB
            // contributes nothing. The 400 Hz probe lies between the bands, where their skirts
            // overlap.
            const double expected = biquadGainDb(referenceShelf(false, eq3Rate, 140.0, 0.7, c.low), probe, eq3Rate)
                                    + biquadGainDb(referencePeak(eq3Rate, 1200.0, 0.6, c.mid), probe, eq3Rate)
                                    + biquadGainDb(referenceShelf(true, eq3Rate, 8000.0, 0.7, c.high), probe, eq3Rate);
            EXPECT_NEAR(measuredSineGainDb(*eq, probe, eq3Rate), expected, 0.1);
        }
}

TEST(EQ3AudioProcessor, WorkingRateAndBandLimits)
{
    struct Case
    {
        double rate;
        double working;
        double high;
    };
    // The top band stays 50 Hz under half the working rate: 8000 / 2 - 50 = 3950 and 16000 / 2 -
    // 50 = 7950, while 48000 leaves room for the full 8000 Hz. Rates below 8000 are raised to it;
    // those that are not finite become 44100.
    const Case cases[] = {
        { 0.0, 8000.0, 3950.0 },
        { std::numeric_limits<double>::quiet_NaN(), 44100.0, 8000.0 },
        { std::numeric_limits<double>::infinity(), 44100.0, 8000.0 },
        { 4000.0, 8000.0, 3950.0 },
        { 16000.0, 16000.0, 7950.0 },
        { 48000.0, 48000.0, 8000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        auto eq = preparedSignalEffect<EQ3AudioProcessor>(c.rate);
        EXPECT_EQ(eq->workingSampleRate(), c.working);
        const auto bands = EQ3AudioProcessor::bandFrequencies(eq->workingSampleRate());
        EXPECT_DOUBLE_EQ(bands[0], 140.0);
        EXPECT_DOUBLE_EQ(bands[1], 1200.0);
        EXPECT_DOUBLE_EQ(bands[2], c.high);
    }
}

TEST(EQ3AudioProcessor, GainMovesWithinToleranceRecomputeNothing)
{
    auto eq = preparedSignalEffect<EQ3AudioProcessor>(eq3Rate);
    EXPECT_EQ(eq->coefficientBuilds(), 1) << "prepare builds the first set";
    auto* mid = eq->rawParameter("midGain");
    const std::vector<float> silence(64);
    struct Case
    {
        float midGain;
        int builds;
    };
    // The moves build on each other: 3.0005 and 3.001 stay within about 0.001 dB of the 3.0 last
    // designed, 3.0025 does not.
    const Case cases[] = { { 0.0f, 0 }, { 3.0f, 1 }, { 3.0005f, 0 }, { 3.001f, 0 }, { 3.0025f, 1 }, { -3.0f, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.midGain);
        const int before = eq->coefficientBuilds();
        mid->store(c.midGain);
        processInBlocks(*eq, { silence, silence });
        EXPECT_EQ(eq->coefficientBuilds() - before, c.builds);
    }
    // The first prepare and three of the moves make 4 builds.
    eq->prepareToPlay(eq3Rate, 512);
    EXPECT_EQ(eq->coefficientBuilds(), 4) << "the same rate and gains: nothing to design again";
    eq->prepareToPlay(44100.0, 512);
    EXPECT_EQ(eq->coefficientBuilds(), 5);
}

} // namespace
} // namespace tramelo_engine::testing
