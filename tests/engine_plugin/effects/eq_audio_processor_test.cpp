#include "engine_plugin/effects/eq_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
constexpr double eqRate = 48000.0;

// Only the bands act: both passes bypassed, every band flat until a test moves one.
std::unique_ptr<EQAudioProcessor> bandsOnlyEq(double rate = eqRate)
{
    auto eq = preparedSignalEffect<EQAudioProcessor>(rate);
    setEffectParameter(*eq, "hpfBypass", 1.0f);
    setEffectParameter(*eq, "lpfBypass", 1.0f);
    return eq;
}

void runSilence(juce::AudioProcessor& effect, int samples = 64)
{
    processInBlocks(effect, { std::vector<float>(static_cast<size_t>(samples)),
                              std::vector<float>(static_cast<size_t>(samples)) });
}

TEST(EQAudioProcessor, ParametersInDeclarationOrder)
{
    auto eq = preparedSignalEffect<EQAudioProcessor>(eqRate);
    const juce::StringArray slopes { "12 dB/Oct", "24 dB/Oct", "36 dB/Oct" };
    EXPECT_EQ(eq->getName(), "EQ Parametric");
    expectEffectParameterTable(*eq, {
                                  floatRow("hpfFreq", "HPF Frequency", 20, 20000, 1, 0.25f, 20, "Hz"),
                                  choiceRow("hpfSlope", "HPF Slope", slopes, 0),
                                  toggleRow("hpfBypass", "HPF Bypass", false),
                                  floatRow("lpfFreq", "LPF Frequency", 20, 20000, 1, 0.25f, 20000, "Hz"),
                                  choiceRow("lpfSlope", "LPF Slope", slopes, 0),
                                  toggleRow("lpfBypass", "LPF Bypass", false),
                                  floatRow("band1Freq", "Band 1 Frequency", 20, 20000, 1, 0.25f, 60, "Hz"),
                                  floatRow("band1Gain", "Band 1 Gain", -20, 20, 0.25f, 1, 0, "dB"),
                                  floatRow("band1Q", "Band 1 Q", 0.1f, 10, 0.1f, 0.4f, 1, "Q"),
                                  toggleRow("band1Bell", "Band 1 Bell", false),
                                  floatRow("band2Freq", "Band 2 Frequency", 20, 20000, 1, 0.25f, 400, "Hz"),
                                  floatRow("band2Gain", "Band 2 Gain", -20, 20, 0.25f, 1, 0, "dB"),
                                  floatRow("band2Q", "Band 2 Q", 0.1f, 10, 0.1f, 0.4f, 1, "Q"),
                                  floatRow("band3Freq", "Band 3 Frequency", 20, 20000, 1, 0.25f, 2000, "Hz"),
                                  floatRow("band3Gain", "Band 3 Gain", -20, 20, 0.25f, 1, 0, "dB"),
                                  floatRow("band3Q", "Band 3 Q", 0.1f, 10, 0.1f, 0.4f, 1, "Q"),
                                  floatRow("band4Freq", "Band 4 Frequency", 20, 20000, 1, 0.25f, 8000, "Hz"),
                                  floatRow("band4Gain", "Band 4 Gain", -20, 20, 0.25f, 1, 0, "dB"),
                                  floatRow("band4Q", "Band 4 Q", 0.1f, 10, 0.1f, 0.4f, 1, "Q"),
                                  toggleRow("band4Bell", "Band 4 Bell", false),
                              });
    EXPECT_EQ(eq->getParameterTree().state.getType().toString(), "savedParams");
}

TEST(EQAudioProcessor, BandsMatchTheirAnalyticResponse)
{
    struct Case
    {
        const char* what;
        const char* band;
        float frequency;
        float gainDb;
        float q;
        bool bell;
        std::vector<double> probes;
        double rate = eqRate;
    };
    const Case cases[] = {
        { "bell", "band2", 1000.0f, 6.0f, 1.0f, true, { 1000.0, 500.0, 2000.0 } },
        { "band 3 cut", "band3", 2000.0f, -9.0f, 2.0f, true, { 2000.0, 1000.0, 4000.0 } },
        { "band 1 low shelf", "band1", 200.0f, 6.0f, 0.7f, false, { 200.0, 60.0, 1000.0 } },
        { "band 1 bell", "band1", 200.0f, 6.0f, 0.7f, true, { 200.0, 60.0, 1000.0 } },
        { "band 4 high shelf", "band4", 8000.0f, -6.0f, 1.0f, false, { 8000.0, 2000.0, 12000.0 } },
        // Corners a few ten-thousandths of the rate from DC, whose poles
        // single-precision coefficients misplace by several dB.
        { "resonant low shelf at 96 kHz", "band1", 20.0f, 20.0f, 4.0f, false, { 20.0, 40.0, 100.0 }, 96000.0 },
        { "resonant low shelf at 192 kHz", "band1", 20.0f, 20.0f, 4.0f, false, { 20.0, 40.0, 100.0 }, 192000.0 },
        { "low shelf cut at 192 kHz", "band1", 20.0f, -20.0f, 1.0f, false, { 20.0, 40.0, 100.0 }, 192000.0 },
        { "narrow low bell at 192 kHz", "band2", 30.0f, 20.0f, 10.0f, true, { 20.0, 40.0, 100.0 }, 192000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::String band(c.band);
        const bool shelf = ! c.bell;
        const auto reference = shelf ? referenceShelf(band == "band4", c.rate, c.frequency, c.q, c.gainDb)
                                     : referencePeak(c.rate, c.frequency, c.q, c.gainDb);
        for (const double probe : c.probes)
        {
            auto eq = bandsOnlyEq(c.rate);
            setEffectParameter(*eq, (band + "Freq").toRawUTF8(), c.frequency);
            setEffectParameter(*eq, (band + "Gain").toRawUTF8(), c.gainDb);
            setEffectParameter(*eq, (band + "Q").toRawUTF8(), c.q);
            if (band == "band1" || band == "band4")
                setEffectParameter(*eq, (band + "Bell").toRawUTF8(), c.bell ? 1.0f : 0.0f);
            EXPECT_NEAR(measuredSineGainDb(*eq, probe, c.rate), biquadGainDb(reference, probe, c.rate), 0.1)
                << "at " << probe << " Hz";
        }
    }

    auto bell = bandsOnlyEq();
    setEffectParameter(*bell, "band2Freq", 1000.0f);
    setEffectParameter(*bell, "band2Gain", 6.0f);
    EXPECT_NEAR(measuredSineGainDb(*bell, 1000.0, eqRate), 6.0, 0.05) << "the bell's centre";
}

TEST(EQAudioProcessor, FlatSettingsPassTheInput)
{
    auto eq = bandsOnlyEq();
    const auto input = sineSignal(997.0, eqRate, 4096, 0.8);
    const auto output = processInBlocks(*eq, { input, input }, 333);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(output[0][i], input[i], 1.0e-5f) << i;
}

TEST(EQAudioProcessor, SlopesCascadeButterworthSections)
{
    struct Case
    {
        const char* pass;
        int slope;
        double probe;
        double expectedDb;
        double tolerance;
        float corner = 1000.0f;
        double rate = eqRate;
    };
    // One octave below a Butterworth high-pass: 10·log10(1 + 2^(2·order)).
    // An octave above a 20 Hz corner at 192 kHz the steep slopes are flat
    // (-0.017 and -0.001 dB), with no bump from misplaced poles.
    const Case cases[] = {
        { "hpf", 0, 1000.0, -3.01, 0.1 }, { "hpf", 1, 1000.0, -3.01, 0.1 }, { "hpf", 2, 1000.0, -3.01, 0.1 },
        { "hpf", 0, 500.0, -12.30, 0.15 }, { "hpf", 1, 500.0, -24.10, 0.15 }, { "hpf", 2, 500.0, -36.12, 0.15 },
        { "lpf", 0, 1000.0, -3.01, 0.1 }, { "lpf", 1, 1000.0, -3.01, 0.1 }, { "lpf", 2, 1000.0, -3.01, 0.1 },
        { "hpf", 1, 40.0, -0.02, 0.05, 20.0f, 192000.0 }, { "hpf", 2, 40.0, 0.0, 0.05, 20.0f, 192000.0 },
    };
    for (const auto& c : cases)
    {
        const juce::String pass(c.pass);
        SCOPED_TRACE(pass + " slope " + juce::String(c.slope) + " at " + juce::String(c.probe) + " of "
                     + juce::String(c.rate));
        auto eq = bandsOnlyEq(c.rate);
        setEffectParameter(*eq, (pass + "Bypass").toRawUTF8(), 0.0f);
        setEffectParameter(*eq, (pass + "Freq").toRawUTF8(), c.corner);
        setEffectParameter(*eq, (pass + "Slope").toRawUTF8(), static_cast<float>(c.slope));
        EXPECT_NEAR(measuredSineGainDb(*eq, c.probe, c.rate), c.expectedDb, c.tolerance);
    }
}

TEST(EQAudioProcessor, FrequenciesAreLimitedByTheRate)
{
    struct Case
    {
        const char* what;
        double rate;
        float highPass;
        float lowPass;
        float band2;
        float expectedHighPass;
        float expectedLowPass;
        float expectedBand2;
    };
    const Case cases[] = {
        { "low-pass under the high-pass", 48000.0, 5000.0f, 3000.0f, 400.0f, 5000.0f, 5010.0f, 400.0f },
        { "44.1 kHz uses every setting", 44100.0, 20.0f, 20000.0f, 20000.0f, 20.0f, 20000.0f, 20000.0f },
        { "32 kHz caps at 15950", 32000.0, 20.0f, 20000.0f, 20000.0f, 20.0f, 15950.0f, 15950.0f },
        { "both at the cap", 32000.0, 20000.0f, 20000.0f, 400.0f, 15950.0f, 15950.0f, 400.0f },
        { "a rate of 0 works as 8 kHz", 0.0, 20.0f, 20000.0f, 20000.0f, 20.0f, 3950.0f, 3950.0f },
        { "a NaN rate works as 44.1 kHz", std::numeric_limits<double>::quiet_NaN(), 20.0f, 20000.0f, 20000.0f, 20.0f,
          20000.0f, 20000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto eq = preparedSignalEffect<EQAudioProcessor>(c.rate);
        setEffectParameter(*eq, "hpfFreq", c.highPass);
        setEffectParameter(*eq, "lpfFreq", c.lowPass);
        setEffectParameter(*eq, "band2Freq", c.band2);
        setEffectParameter(*eq, "band2Gain", 6.0f);
        const auto output = processInBlocks(*eq, { sineSignal(300.0, 48000.0, 2048), sineSignal(300.0, 48000.0, 2048) });
        const auto& settings = eq->settingsInUse();
        EXPECT_FLOAT_EQ(settings.highPassFrequency, c.expectedHighPass);
        EXPECT_FLOAT_EQ(settings.lowPassFrequency, c.expectedLowPass);
        EXPECT_FLOAT_EQ(settings.bandFrequency[1], c.expectedBand2);
        for (const float sample : output[0])
            ASSERT_TRUE(std::isfinite(sample));
    }
}

TEST(EQAudioProcessor, CoefficientsAreRebuiltOnlyBeyondTheirTolerance)
{
    auto eq = preparedSignalEffect<EQAudioProcessor>(eqRate);
    auto* band1Gain = eq->rawParameter("band1Gain");
    auto* band1Q = eq->rawParameter("band1Q");
    auto* hpfFreq = eq->rawParameter("hpfFreq");
    runSilence(*eq);
    const auto first = eq->coefficientBuilds();
    EXPECT_EQ(first.highPass, 1);
    EXPECT_EQ(first.lowPass, 1);
    EXPECT_EQ(first.bands, 1);

    struct Case
    {
        const char* what;
        std::function<void()> move;
        int highPass;
        int bands;
    };
    // Raw slots, so that moves finer than a parameter step reach the block.
    const Case cases[] = {
        { "gain to 3 dB", [&] { band1Gain->store(3.0f); }, 0, 1 },
        { "gain 3.0 to 3.0005 dB", [&] { band1Gain->store(3.0005f); }, 0, 0 },
        { "gain 0.002 dB more", [&] { band1Gain->store(3.0025f); }, 0, 1 },
        { "Q 0.0005", [&] { band1Q->store(band1Q->load() + 0.0005f); }, 0, 0 },
        { "bell switched on at gain 0", [&] { eq->getParameterTree().getParameter("band1Bell")->setValueNotifyingHost(1.0f); }, 0, 1 },
        { "hpf 0.005 Hz", [&] { hpfFreq->store(20.005f); }, 0, 0 },
        { "hpf 0.02 Hz", [&] { hpfFreq->store(20.025f); }, 1, 0 },
        { "hpf slope", [&] { setEffectParameter(*eq, "hpfSlope", 2.0f); }, 1, 0 },
        { "hpf bypassed", [&] { setEffectParameter(*eq, "hpfBypass", 1.0f); }, 0, 0 },
        { "hpf moved while bypassed", [&] { hpfFreq->store(300.0f); }, 0, 0 },
        { "hpf back at its frequency, on again", [&] { hpfFreq->store(20.025f); setEffectParameter(*eq, "hpfBypass", 0.0f); }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = eq->coefficientBuilds();
        c.move();
        runSilence(*eq);
        const auto after = eq->coefficientBuilds();
        EXPECT_EQ(after.highPass - before.highPass, c.highPass);
        EXPECT_EQ(after.bands - before.bands, c.bands);
        EXPECT_EQ(after.lowPass, before.lowPass);
    }

    eq->prepareToPlay(eqRate, 512);
    runSilence(*eq);
    EXPECT_EQ(eq->coefficientBuilds().highPass, first.highPass + 3) << "a prepare builds everything again";
}

TEST(EQAudioProcessor, AHighPassBypassResumesWithContinuousState)
{
    for (const int slope : { 0, 2 })
    {
        SCOPED_TRACE("slope " + std::to_string(slope));
        auto steady = bandsOnlyEq();
        auto toggled = bandsOnlyEq();
        for (auto* eq : { steady.get(), toggled.get() })
        {
            setEffectParameter(*eq, "hpfBypass", 0.0f);
            setEffectParameter(*eq, "hpfFreq", 400.0f);
            setEffectParameter(*eq, "hpfSlope", static_cast<float>(slope));
        }
        const auto input = sineSignal(150.0, eqRate, 512 * 12, 0.7);
        const auto outputOf = [&input](EQAudioProcessor& eq, int block) {
            std::vector<float> part(input.begin() + block * 512, input.begin() + (block + 1) * 512);
            return processInBlocks(eq, { part, part })[0];
        };
        for (int block = 0; block < 12; ++block)
        {
            if (block == 4)
                setEffectParameter(*toggled, "hpfBypass", 1.0f);
            if (block == 8)
                setEffectParameter(*toggled, "hpfBypass", 0.0f);
            const auto reference = outputOf(*steady, block);
            const auto heard = outputOf(*toggled, block);
            if (block >= 4 && block < 8)
            {
                for (size_t i = 0; i < heard.size(); ++i)
                    ASSERT_FLOAT_EQ(heard[i], input[static_cast<size_t>(block * 512) + i]) << "bypassed passes the input";
                continue;
            }
            for (size_t i = 0; i < heard.size(); ++i)
                ASSERT_NEAR(heard[i], reference[i], 1.0e-5f) << "block " << block << " sample " << i;
        }
        EXPECT_EQ(toggled->coefficientBuilds().highPass, 1);
    }
}

} // namespace
} // namespace tramelo_engine::testing
