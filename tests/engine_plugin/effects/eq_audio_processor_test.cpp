/*
 * Checks the parametric EQ, with its high-pass, low-pass and four bands, by playing sines, noise
 * and silence through it. Measured gains are held against separately computed designs, and outputs
 * against a second EQ that sat at the final setting or was never switched. The helpers at the top
 * silence the passes, throw the bands between extremes and cut a signal into uneven blocks, and
 * the longer tests combine them. Tests that read settings or build counts first play a signal
 * after the change, and only then look.
 */
#include "engine_plugin/effects/eq_audio_processor.h"

#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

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

// The samples are value-initialised to zero. This is for tests that need a block to run so that
// new settings are taken up, but have no interest in the output.
void runSilence(juce::AudioProcessor& effect, int samples = 64)
{
    processInBlocks(effect, { std::vector<float>(static_cast<size_t>(samples)),
                              std::vector<float>(static_cast<size_t>(samples)) });
}

// Every band at the low ends (20 Hz, -20 dB, Q 0.1, outer bands shelving)
// or at the high ends (20 kHz, +20 dB, Q 10, every band a bell).
void setBandsToTheirEnds(EQAudioProcessor& eq, bool high)
{
    // Parameter ids count bands from 1, while arrays such as bandFrequency count from 0, so band 2
    // is index 1 there.
    for (int band = 1; band <= EQAudioProcessor::bandCount; ++band)
    {
        const std::string id = "band" + std::to_string(band);
        setEffectParameter(eq, (id + "Freq").c_str(), high ? 20000.0f : 20.0f);
        setEffectParameter(eq, (id + "Gain").c_str(), high ? 20.0f : -20.0f);
        setEffectParameter(eq, (id + "Q").c_str(), high ? 10.0f : 0.1f);
    }
    // Only the outer bands have a bell switch, so bands 2 and 3 are bells at both ends. Writing 0
    // as well as 1 matters: otherwise a switch set by an earlier high throw would survive the low
    // one.
    setEffectParameter(eq, "band1Bell", high ? 1.0f : 0.0f);
    setEffectParameter(eq, "band4Bell", high ? 1.0f : 0.0f);
}

std::vector<float> eqTestNoise(int count)
{
    // A fixed seed gives the same noise on each run, so a failing sample index can be reproduced.
    // Subtracting 0.5 from values in 0 to 1 centres the noise on zero, with peaks of at most 0.5.
    juce::Random random(0x4551);
    std::vector<float> samples(static_cast<size_t>(count));
    for (auto& sample : samples)
        sample = random.nextFloat() - 0.5f;
    return samples;
}

// Runs `input` on both channels from `from` on in blocks of changing size,
// single samples among them, calling `beforeBlock` with each block's index;
// returns channel 0.
std::vector<float> runInChangingBlocks(EQAudioProcessor& eq, const std::vector<float>& input, size_t from,
                                       size_t count, const std::function<void(int)>& beforeBlock = {})
{
    // One cycle is 10 blocks and 1022 samples. As 10 is even, a caller that alternates by block
    // index gives each place in the cycle the same parity every time round: the odd places hold 7,
    // 1, 333, 1 and 100 samples, the even ones 1, 512, 2, 64 and 1.
    constexpr int sizes[] = { 1, 7, 512, 1, 2, 333, 64, 1, 1, 100 };
    std::vector<float> output;
    juce::MidiBuffer midi;
    // The block index restarts at 0 on each call, so two calls with the same count split the
    // signal identically, which a comparison of two EQs relies on. The caller must keep from +
    // count within the input, as nothing here checks it.
    for (size_t at = from, block = 0; at < from + count; ++block)
    {
        // The last block is cut to what is left. For 48000 samples, 46 cycles cover 47012, the
        // next nine blocks bring it to 47934, and the block of 100 shrinks to 66.
        const auto size = std::min<size_t>(static_cast<size_t>(sizes[block % std::size(sizes)]), from + count - at);
        // The default callback is empty, and calling an empty std::function throws, hence the
        // test. The callback runs before processing, so its changes apply from this block on.
        if (beforeBlock)
            beforeBlock(static_cast<int>(block));
        juce::AudioBuffer<float> buffer(2, static_cast<int>(size));
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, input.data() + at, static_cast<int>(size));
        // Processing is in place, so the buffer is filled afresh for each block and holds the
        // output afterwards.
        eq.processBlock(buffer, midi);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + size);
        at += size;
    }
    return output;
}

// One band moved to a setting, the others as they are, and the sine
// frequencies its response is probed at.
struct BandSetting
{
    const char* what;
    const char* band;
    // These are written to the parameters as they stand, so they should lie on the parameter steps
    // (1 Hz, 0.25 dB and 0.1 in Q); the reference is computed from the same unrounded numbers.
    float frequency;
    float gainDb;
    float q;
    bool bell;
    std::vector<double> probes;
    double rate = eqRate;
};

// Each setting's measured gain at its probes, on a bands-only EQ that
// `beforehand` has played through first, matches the textbook design.
void expectBandsAsDesigned(const std::vector<BandSetting>& cases, double toleranceDb,
                           const std::function<void(EQAudioProcessor&)>& beforehand = {})
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const juce::String band(c.band);
        const bool shelf = ! c.bell;
        // Only band4 shelves upwards; the other shelving band, band1, is a low shelf. The
        // reference depends on the row alone, so it is computed once for all its probes.
        const auto reference = shelf ? referenceShelf(band == "band4", c.rate, c.frequency, c.q, c.gainDb)
                                     : referencePeak(c.rate, c.frequency, c.q, c.gainDb);
        for (const double probe : c.probes)
        {
            // A new EQ for each probe keeps the ringing of one sine out of the measurement of the
            // next. The price is that `beforehand` runs again for each probe.
            auto eq = bandsOnlyEq(c.rate);
            if (beforehand)
                beforehand(*eq);
            setEffectParameter(*eq, (band + "Freq").toRawUTF8(), c.frequency);
            setEffectParameter(*eq, (band + "Gain").toRawUTF8(), c.gainDb);
            setEffectParameter(*eq, (band + "Q").toRawUTF8(), c.q);
            // Both switches are written whichever band is under test, because `beforehand` may
            // have left either of them on. A row for band2 or band3 therefore sets both outer
            // bands back to shelves.
            setEffectParameter(*eq, "band1Bell", band == "band1" && c.bell ? 1.0f : 0.0f);
            setEffectParameter(*eq, "band4Bell", band == "band4" && c.bell ? 1.0f : 0.0f);
            EXPECT_NEAR(measuredSineGainDb(*eq, probe, c.rate), biquadGainDb(reference, probe, c.rate), toleranceDb)
                << "at " << probe << " Hz";
        }
    }
}

TEST(EQAudioProcessor, ParametersInDeclarationOrder)
{
    auto eq = preparedSignalEffect<EQAudioProcessor>(eqRate);
    const juce::StringArray slopes { "12 dB/Oct", "24 dB/Oct", "36 dB/Oct" };
    EXPECT_EQ(eq->getName(), "EQ Parametric");
    // The rows follow the signal controls in groups: high-pass, low-pass, then the bands in turn.
    // The band frequencies start at 60, 400, 2000 and 8000 Hz with a gain of 0, so a new EQ has
    // flat bands.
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
    // A ValueTree's type becomes the element name when the tree is written as XML, so renaming it
    // would change any state stored in that form.
    EXPECT_EQ(eq->getParameterTree().state.getType().toString(), "savedParams");
}

TEST(EQAudioProcessor, BandsMatchTheirAnalyticResponse)
{
    // The probes of a row sit at the corner or centre and on either side of it, so a wrong width
    // or a shelf turned the wrong way shows as well as a wrong gain.
    const std::vector<BandSetting> cases = {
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
    expectBandsAsDesigned(cases, 0.1);

    // A bell has exactly its set gain at its centre, whatever its Q. This check therefore needs no
    // reference filter and would catch a mistake shared by the EQ and the reference.
    auto bell = bandsOnlyEq();
    setEffectParameter(*bell, "band2Freq", 1000.0f);
    setEffectParameter(*bell, "band2Gain", 6.0f);
    EXPECT_NEAR(measuredSineGainDb(*bell, 1000.0, eqRate), 6.0, 0.05) << "the bell's centre";
}

// With the passes bypassed and the gains at 0, the output must follow the input to 1e-5. Since
// 4096 is no multiple of 333, the block edges also fall at uneven places in the sine.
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
        // The index of the slope choice: 0, 1 and 2 stand for 12, 24 and 36 dB per octave, which
        // are filter orders 2, 4 and 6.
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
        // The EQ starts with both passes bypassed and only the one under test is switched on, so
        // the other cannot add loss of its own.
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
    // The cap is half the rate less 50 Hz: 32000 / 2 - 50 = 15950, whereas 44100 gives 22000 and
    // never bites. The low-pass is also kept 10 Hz above the high-pass, so 3000 under 5000 becomes
    // 5010. Where the two rules meet, the cap wins: both end at 15950, not at 15960.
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
        // The gain makes band 2 a real filter at its limited frequency; at 0 dB it would be flat
        // and the check for finite output would say little about it.
        setEffectParameter(*eq, "band2Gain", 6.0f);
        // The sine is generated for 48 kHz whatever the rate of the case, since a rate of 0 or NaN
        // could not produce one. Its exact pitch does not matter here.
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
    // The counts are taken after a first block, so the designs made for the starting settings are
    // not charged to the first move. The four bands share one counter, which is why it reads 1.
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
        // No move touches the low-pass, so its count must stand still while the others change.
        EXPECT_EQ(after.lowPass, before.lowPass);
    }

    eq->prepareToPlay(eqRate, 512);
    runSilence(*eq);
    // Two moves rebuilt the high-pass, the one to 20.025 Hz and the slope change, and the prepare
    // adds the third. An equal rate does not spare the work here.
    EXPECT_EQ(eq->coefficientBuilds().highPass, first.highPass + 3) << "a prepare builds everything again";
}

TEST(EQAudioProcessor, AHighPassBypassResumesWithContinuousState)
{
    for (const int slope : { 0, 2 })
    {
        SCOPED_TRACE("slope " + std::to_string(slope));
        // Both EQs get the same settings and input; only `toggled` is bypassed for blocks 4 to 7.
        // The filter has to keep running on the input meanwhile, or it would come back with a
        // history from block 3 and differ from `steady`.
        auto steady = bandsOnlyEq();
        auto toggled = bandsOnlyEq();
        for (auto* eq : { steady.get(), toggled.get() })
        {
            setEffectParameter(*eq, "hpfBypass", 0.0f);
            setEffectParameter(*eq, "hpfFreq", 400.0f);
            setEffectParameter(*eq, "hpfSlope", static_cast<float>(slope));
        }
        // Twelve blocks of 512 samples: four before the bypass, four during it and four after.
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
            // The steady EQ plays the bypassed blocks too, though their output is not compared, so
            // that its history is up to date at block 8.
            const auto reference = outputOf(*steady, block);
            const auto heard = outputOf(*toggled, block);
            // The input is expected from the first bypassed sample and the filtered signal from
            // the first sample of block 8, so the switch has no fade in either direction.
            if (block >= 4 && block < 8)
            {
                for (size_t i = 0; i < heard.size(); ++i)
                    ASSERT_FLOAT_EQ(heard[i], input[static_cast<size_t>(block * 512) + i]) << "bypassed passes the input";
                continue;
            }
            for (size_t i = 0; i < heard.size(); ++i)
                ASSERT_NEAR(heard[i], reference[i], 1.0e-5f) << "block " << block << " sample " << i;
        }
        // Neither leaving nor returning to the high-pass designs it again; the single build is the
        // one for the settings made before block 0.
        EXPECT_EQ(toggled->coefficientBuilds().highPass, 1);
    }
}

// A slope change swaps the cascade: sections that join start from silence
// (a low-pass's then drops the signal out) and those that stay change
// design. The switch glides, so the output steps no more than the sine does
// on either side of it, and ends where an EQ at the new slope is.
TEST(EQAudioProcessor, ASlopeChangeGlidesToTheNewCascade)
{
    struct Case
    {
        const char* pass;
        float frequency;
        int from;
        int to;
        // A second change a block later, while the first still glides.
        std::optional<int> then = std::nullopt;
    };
    const Case cases[] = { { "lpf", 200.0f, 0, 2 }, { "lpf", 200.0f, 2, 0 },    { "lpf", 1000.0f, 1, 2 },
                           { "hpf", 40.0f, 2, 0 },  { "hpf", 40.0f, 2, 1 },     { "lpf", 200.0f, 0, 1, 2 },
                           { "lpf", 200.0f, 0, 2, 0 } };
    for (const auto& c : cases)
    {
        // The slope the EQ must end at: a row of 0, 2 and then 0 has to finish where it began,
        // although it set out for slope 2.
        const int last = c.then.value_or(c.to);
        SCOPED_TRACE(::testing::Message() << c.pass << " at " << c.frequency << " Hz, slope " << c.from << " to " << c.to
                                          << (c.then ? " then " + std::to_string(*c.then) : std::string()));
        const juce::String pass(c.pass);
        const auto slopeId = pass + "Slope";
        const auto madeAt = [&](int slope) {
            auto eq = preparedSignalEffect<EQAudioProcessor>(eqRate);
            setEffectParameter(*eq, (pass + "Freq").toRawUTF8(), c.frequency);
            setEffectParameter(*eq, slopeId.toRawUTF8(), static_cast<float>(slope));
            return eq;
        };
        auto changed = madeAt(c.from);
        // The second callback is passed in each case but does nothing unless the row has a further
        // slope.
        const auto steps = stepsAroundAMove(
            *changed, eqRate, [&] { setEffectParameter(*changed, slopeId.toRawUTF8(), static_cast<float>(c.to)); },
            [&] {
                if (c.then)
                    setEffectParameter(*changed, slopeId.toRawUTF8(), static_cast<float>(*c.then));
            });
        auto before = madeAt(c.from);
        auto after = madeAt(last);
        // With a second change the output also passes near the first target, so that slope's own
        // steps belong in the limit. Without one, c.to equals the last slope and this EQ merely
        // repeats `after`.
        auto between = madeAt(c.to);
        // An empty move gives the steps of an EQ that stays put, measured in the same way as the
        // changing one.
        const auto settledFrom = stepsAroundAMove(*before, eqRate, [] {});
        const auto settledBetween = stepsAroundAMove(*between, eqRate, [] {});
        const auto settledTo = stepsAroundAMove(*after, eqRate, [] {});
        // The limit is the largest of the three settled steps plus a tenth, so a jump well beyond
        // the sine's own slope fails. The added 1e-4 leaves room for rounding when the filtered
        // sine is very quiet.
        EXPECT_LE(steps.moved, std::max({ settledFrom.moved, settledBetween.moved, settledTo.moved }) * 1.1f + 1.0e-4f);

        // The same sine on from where it stopped, through both.
        const auto more = sineSignal(110.0, eqRate, 41 * 512);
        // The last of 41 blocks holds samples 20480 to 20991, which carries the phase on after 40
        // blocks. A sine started again at 0 would be a jump in the input and disturb both filters.
        const std::vector<float> lastBlock(more.end() - 512, more.end());
        const auto heard = processInBlocks(*changed, { lastBlock, lastBlock })[0];
        const auto reference = processInBlocks(*after, { lastBlock, lastBlock })[0];
        for (size_t i = 0; i < heard.size(); ++i)
            ASSERT_NEAR(heard[i], reference[i], 1.0e-3f) << "sample " << i;
    }
}

// Automation or a controller throwing every band between its ends from
// block to block, single samples included: noise of +-0.5 stays below
// +80 dBFS (the narrowest resonance, Q 10 just under Nyquist, rings out
// near +60 dBFS when thrown off; a runaway passes 1e6 within a second), and
// once the bands hold still the EQ answers as one that sat there all along.
TEST(EQAudioProcessor, BandsJumpingBetweenTheirEndsStayBoundedAndSettle)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE("at " + std::to_string(rate) + " Hz");
        // At 22050 Hz this is 33075 samples of jumping and 22050 of holding still, cut from one
        // run of noise so that the second part follows on from the first.
        const auto jumping = static_cast<size_t>(1.5 * rate);
        const auto held = static_cast<size_t>(rate);
        const auto noise = eqTestNoise(static_cast<int>(jumping + held));

        auto eq = preparedSignalEffect<EQAudioProcessor>(rate);
        // Odd blocks go to the high ends and even ones to the low, so each block boundary moves
        // every band across its full range.
        const auto thrown = runInChangingBlocks(*eq, noise, 0, jumping,
                                                [&eq](int block) { setBandsToTheirEnds(*eq, block % 2 == 1); });
        // 1e4 is the +80 dBFS limit. A NaN fails as well, because it compares false with any
        // number.
        for (size_t i = 0; i < thrown.size(); ++i)
            ASSERT_LE(std::abs(thrown[i]), 1.0e4f) << "sample " << i;

        // Both land on the same moderate setting; the twin has been there throughout.
        auto twin = preparedSignalEffect<EQAudioProcessor>(rate);
        // The place of this loop matters: `eq` has already been thrown about, while `twin` has yet
        // to play a sample, so the twin hears the whole signal at the final setting.
        for (auto* one : { eq.get(), twin.get() })
        {
            // Starting from the low ends gives both EQs the same value for everything not set
            // below, such as the shelf switches and the frequencies of bands 2 and 4.
            setBandsToTheirEnds(*one, false);
            setEffectParameter(*one, "band1Gain", 6.0f);
            setEffectParameter(*one, "band1Freq", 100.0f);
            setEffectParameter(*one, "band3Gain", -4.0f);
            setEffectParameter(*one, "band3Q", 2.0f);
            setEffectParameter(*one, "band3Freq", 1500.0f);
            for (const char* band : { "band1Q", "band2Q", "band4Q" })
                setEffectParameter(*one, band, 1.0f);
            setEffectParameter(*one, "band2Gain", 0.0f);
            setEffectParameter(*one, "band4Gain", 0.0f);
        }
        // The twin plays the jumping stretch too, so that its filters, the passes included, have
        // heard the same input when the comparison starts.
        runInChangingBlocks(*twin, noise, 0, jumping);
        const auto settled = runInChangingBlocks(*eq, noise, jumping, held);
        const auto reference = runInChangingBlocks(*twin, noise, jumping, held);
        // The first half second is left for the old state to ring out; the second half must match
        // the twin.
        for (size_t i = held / 2; i < held; ++i)
            ASSERT_NEAR(settled[i], reference[i], 1.0e-4f) << "sample " << i << " after the bands came to rest";
    }
}

// Coming to a setting through jumps between the ends leaves the setting's
// response exactly as designed: the bands' magnitude at a table of settings
// and rates, against the textbook designs.
TEST(EQAudioProcessor, SettingsReachedByJumpsKeepTheirDesignedResponse)
{
    const std::vector<BandSetting> cases = {
        { "bell", "band2", 1000.0f, 6.0f, 1.0f, true, { 1000.0, 500.0, 2000.0, 10000.0 } },
        { "narrow cut", "band3", 3000.0f, -12.0f, 4.0f, true, { 3000.0, 2800.0, 6000.0 }, 44100.0 },
        { "low shelf", "band1", 200.0f, 9.0f, 0.7f, false, { 200.0, 60.0, 1000.0 } },
        { "high shelf", "band4", 6000.0f, -8.0f, 1.0f, false, { 6000.0, 2000.0, 12000.0 }, 44100.0 },
        { "bell near the top at 22.05 kHz", "band2", 9000.0f, 10.0f, 2.0f, true, { 9000.0, 4000.0, 10000.0 }, 22050.0 },
        { "low shelf at 22.05 kHz", "band1", 150.0f, -10.0f, 0.5f, false, { 150.0, 50.0, 2000.0 }, 22050.0 },
        { "wide bell at 96 kHz", "band3", 500.0f, 15.0f, 0.3f, true, { 500.0, 100.0, 4000.0 }, 96000.0 },
    };
    // Half a second of the bands thrown between their ends, then every band
    // flat at its default frequency before the one under test moves.
    expectBandsAsDesigned(cases, 0.01, [](EQAudioProcessor& eq) {
        // Half a second at the EQ's own rate: 24000 samples at 48 kHz, 11025 at 22.05 kHz.
        const auto noise = eqTestNoise(static_cast<int>(eq.getSampleRate() / 2));
        runInChangingBlocks(eq, noise, 0, noise.size(), [&eq](int block) { setBandsToTheirEnds(eq, block % 2 == 1); });
        const std::array<float, EQAudioProcessor::bandCount> defaults { 60.0f, 400.0f, 2000.0f, 8000.0f };
        // Without this the bands not under test would keep gains of 20 or -20 dB and swamp the one
        // being measured. The bell switches are left alone, since expectBandsAsDesigned writes
        // both afterwards.
        for (int band = 1; band <= EQAudioProcessor::bandCount; ++band)
        {
            const std::string id = "band" + std::to_string(band);
            setEffectParameter(eq, (id + "Freq").c_str(), defaults[static_cast<size_t>(band - 1)]);
            setEffectParameter(eq, (id + "Gain").c_str(), 0.0f);
            setEffectParameter(eq, (id + "Q").c_str(), 1.0f);
        }
    });
}

} // namespace
} // namespace tramelo_engine::testing
