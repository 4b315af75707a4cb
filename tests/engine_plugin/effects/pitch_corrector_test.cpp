#include "engine_plugin/effects/pitch_corrector_audio_processor.h"
#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tramelo_engine::testing
{
namespace
{
// The pitch of `values` from `from` on as the ear would place it: the period
// of each 2048-sample window by normalised autocorrelation at full rate,
// searched between lowHz and highHz only and refined by a parabola, and the
// median over the windows. A delay-line shifter's cross-fades spread a tone
// into lines a sweep rate apart, so neither a spectrum peak nor a count of
// zero crossings says where its pitch lies.
double medianPeriodFrequency(const std::vector<float>& values, size_t from, double rate, double lowHz, double highHz)
{
    const int window = 2048;
    const int shortest = static_cast<int>(rate / highHz), longest = static_cast<int>(rate / lowHz) + 1;
    std::vector<double> found;
    for (size_t start = from; start + window + longest + 1 < values.size(); start += window)
    {
        const float* x = values.data() + start;
        const auto score = [x](int lag) {
            double p = 0.0, a = 0.0, b = 0.0;
            for (int j = 0; j < window; ++j)
            {
                p += static_cast<double>(x[j]) * x[j + lag];
                a += static_cast<double>(x[j]) * x[j];
                b += static_cast<double>(x[j + lag]) * x[j + lag];
            }
            return p / std::sqrt(a * b + 1.0e-30);
        };
        int best = shortest + 1;
        for (int lag = shortest + 1; lag < longest; ++lag)
            if (score(lag) > score(best))
                best = lag;
        const double before = score(best - 1), at = score(best), after = score(best + 1);
        found.push_back(rate / (best + 0.5 * (before - after) / (before - 2.0 * at + after)));
    }
    std::sort(found.begin(), found.end());
    return found.empty() ? 0.0 : found[found.size() / 2];
}

double noteOf(double frequency)
{
    return 12.0 * std::log2(frequency / 440.0) + 69.0;
}

TEST(PitchCorrector, ParameterTableInDeclarationOrder)
{
    PitchCorrectorAudioProcessor corrector;
    EXPECT_EQ(corrector.getName(), "Pitch Corrector");
    expectEffectParameterTable(
        corrector, { choiceRow("key", "Key", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0),
                     choiceRow("scale", "Scale", { "Chromatic", "Major", "Minor" }, 1),
                     floatRow("amount", "Correction", 0, 100, 1, 1, 80, "%"),
                     floatRow("speed", "Retune Speed", 0, 100, 1, 1, 65, "%"),
                     floatRow("mix", "Mix", 0, 100, 1, 1, 100, "%") });
}

TEST(PitchCorrector, HopDecimationAndLagsFollowTheRate)
{
    const struct
    {
        double rate;
        int hop;
        int factor;
        double analysisRate;
        int shortestLag;
        int longestLag;
    } cases[] = {
        { 44100.0, 1764, 4, 11025.0, 12, 147 }, // about 919 Hz down to 75 Hz
        { 48000.0, 1920, 4, 12000.0, 13, 160 },
        { 8000.0, 512, 2, 4000.0, 4, 54 },      // 320 samples is below the 512 floor
        { 0.0, 1764, 4, 11025.0, 12, 147 },     // no rate: taken as 44100
        { NAN, 1764, 4, 11025.0, 12, 147 },
        { INFINITY, 1764, 4, 11025.0, 12, 147 }, // as the shifter takes it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        PitchCorrectorAudioProcessor corrector;
        corrector.prepareToPlay(c.rate, 512);
        EXPECT_EQ(corrector.getHopLength(), c.hop);
        EXPECT_EQ(corrector.getDecimationFactor(), c.factor);
        EXPECT_DOUBLE_EQ(corrector.getAnalysisRate(), c.analysisRate);
        const auto [shortest, longest] = PitchCorrectorAudioProcessor::lagRange(c.analysisRate, 1536);
        EXPECT_EQ(shortest, c.shortestLag);
        EXPECT_EQ(longest, c.longestLag);
    }
    // A short history shortens the longest lag.
    EXPECT_EQ(PitchCorrectorAudioProcessor::lagRange(11025.0, 128).second, 126);

    // Before any prepare it answers its fixed starting values.
    const PitchCorrectorAudioProcessor unprepared;
    EXPECT_EQ(unprepared.getHopLength(), 1024);
    EXPECT_EQ(unprepared.getDecimationFactor(), 4);
    EXPECT_DOUBLE_EQ(unprepared.getAnalysisRate(), 12000.0);
}

TEST(PitchCorrector, CorrectionGoesToTheNearestNoteOfTheScale)
{
    const struct
    {
        double frequency;
        int key;
        int scale;
        double expected;
    } cases[] = {
        { 440.0, 0, 1, 0.0 },                           // A is in C major
        { 452.0, 0, 1, 69.0 - noteOf(452.0) },          // a little sharp: about -0.47
        { 440.0, 8, 1, -1.0 },                          // A lies halfway between G# and A# of G# major: down
        { 440.0 * std::pow(2.0, 0.3 / 12.0), 0, 0, -0.3 }, // chromatic: the nearest semitone
        { 440.0, 0, 2, -1.0 },                          // C minor has G# and A# but no A: down
        { 440.0 * std::pow(2.0, 1.4 / 12.0), 0, 2, -0.4 },  // A# + 0.4 in C minor: down to A#
        { 440.0, 9 + 24, 1, 0.0 },                      // keys wrap round the octave
        { 440.0, -3, 1, 0.0 },                          // -3 is A
        { 0.0, 0, 1, 0.0 },
        { -10.0, 0, 1, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.frequency << " Hz, key " << c.key << ", scale " << c.scale);
        EXPECT_NEAR(PitchCorrectorAudioProcessor::correctionSemitones(c.frequency, c.key, c.scale), c.expected, 1.0e-5);
    }
    EXPECT_NEAR(69.0 - noteOf(452.0), -0.466, 0.001);

    // Over the detector's range the nearest allowed note is within a semitone
    // (half a semitone chromatic), and nothing ever exceeds 2.5.
    for (double f = 75.0; f <= 920.0; f *= 1.003)
        for (int key = 0; key < 12; ++key)
        {
            EXPECT_LE(std::abs(PitchCorrectorAudioProcessor::correctionSemitones(f, key, 1)), 1.0f + 1.0e-5f) << f;
            EXPECT_LE(std::abs(PitchCorrectorAudioProcessor::correctionSemitones(f, key, 2)), 1.0f + 1.0e-5f) << f;
            EXPECT_LE(std::abs(PitchCorrectorAudioProcessor::correctionSemitones(f, key, 0)), 0.5f + 1.0e-5f) << f;
        }
}

// A corrector at 44.1 kHz with its settings, and a steady sine to feed it.
struct CorrectorRun
{
    explicit CorrectorRun(float amount, float speed = 65.0f, float mix = 100.0f)
        : corrector(preparedSignalEffect<PitchCorrectorAudioProcessor>(44100.0))
    {
        setEffectParameter(*corrector, "amount", amount);
        setEffectParameter(*corrector, "speed", speed);
        setEffectParameter(*corrector, "mix", mix);
    }

    // One 512-sample block of the sine (continuing from the last), processed.
    juce::AudioBuffer<float> block(double frequency, double amplitude = 0.5)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int i = 0; i < 512; ++i, ++position)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i,
                                 static_cast<float>(amplitude * std::sin(juce::MathConstants<double>::twoPi * frequency
                                                                         * position / 44100.0)));
        input = buffer;
        juce::MidiBuffer midi;
        corrector->processBlock(buffer, midi);
        return buffer;
    }

    std::unique_ptr<PitchCorrectorAudioProcessor> corrector;
    juce::AudioBuffer<float> input;
    long position = 0;
};

TEST(PitchCorrector, TheCorrectionGlidesByTheRetuneSpeedOncePerBlock)
{
    const struct
    {
        float speed;
        double kept; // share of the remaining distance left after a block
    } cases[] = { { 100.0f, 0.58 }, { 0.0f, 0.985 }, { 65.0f, 1.0 - (0.65 * 0.405 + 0.015) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.speed);
        CorrectorRun run(100.0f, c.speed);
        run.block(452.0); // the first block detects at once
        const double detected = run.corrector->getLastDetectedFrequency();
        ASSERT_GT(detected, 0.0);
        const double target = PitchCorrectorAudioProcessor::correctionSemitones(detected, 0, 1);
        const double first = run.corrector->getCorrection();
        EXPECT_NEAR(target - first, target * c.kept, 1.0e-5);
        run.block(452.0); // no new detection inside the hop
        EXPECT_EQ(run.corrector->getLastDetectedFrequency(), detected);
        EXPECT_NEAR(target - run.corrector->getCorrection(), (target - first) * c.kept, 1.0e-5);
    }
}

TEST(PitchCorrector, ASharpSineComesOutInTune)
{
    CorrectorRun run(100.0f, 100.0f);
    std::vector<float> output;
    for (int b = 0; b < 300; ++b) // about 3.5 s
    {
        const auto block = run.block(452.0);
        output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + 512);
    }
    EXPECT_NEAR(run.corrector->getLastDetectedFrequency(), 452.0, 1.0);
    EXPECT_NEAR(run.corrector->getCorrection(), 69.0 - noteOf(452.0), 0.01);
    EXPECT_NEAR(medianPeriodFrequency(output, 44100, 44100.0, 400.0, 480.0), 440.0, 1.0);
    EXPECT_NEAR(medianPeriodFrequency(sineSignal(452.0, 44100.0, 88200), 0, 44100.0, 400.0, 480.0), 452.0, 0.1)
        << "the measure itself";

    // With 80 % correction it settles 80 % of the way.
    CorrectorRun partial(80.0f, 100.0f);
    for (int b = 0; b < 60; ++b)
        partial.block(452.0);
    EXPECT_NEAR(partial.corrector->getCorrection(), 0.8 * (69.0 - noteOf(452.0)), 0.01);
}

TEST(PitchCorrector, AmountOrMixAtZeroPassesTheInputAndResetsTheCorrection)
{
    for (const char* control : { "amount", "mix" })
    {
        SCOPED_TRACE(control);
        CorrectorRun run(100.0f, 100.0f);
        for (int b = 0; b < 20; ++b)
            run.block(452.0);
        ASSERT_LT(run.corrector->getCorrection(), -0.1f);
        setEffectParameter(*run.corrector, control, 0.0f);
        for (int b = 0; b < 3; ++b)
        {
            const auto output = run.block(452.0);
            // The shifted signal heard until now fades out over the first 10 ms.
            const int plainFrom = b == 0 ? 441 : 0;
            for (int channel = 0; channel < 2; ++channel)
                for (int i = plainFrom; i < 512; ++i)
                    ASSERT_EQ(output.getSample(channel, i), run.input.getSample(channel, i)) << i;
            EXPECT_EQ(run.corrector->getCorrection(), 0.0f);
        }
    }
}

TEST(PitchCorrector, SilenceAndNoiseDetectNothingAndTheCorrectionGlidesHome)
{
    CorrectorRun run(100.0f, 100.0f);
    for (int b = 0; b < 20; ++b)
        run.block(452.0);
    const float corrected = run.corrector->getCorrection();
    ASSERT_LT(corrected, -0.1f);

    // Silence (once it fills the analysed history): nothing detected; the
    // correction decays by 8 % of itself per block.
    for (int b = 0; b < 16; ++b)
        run.block(452.0, 0.0);
    EXPECT_EQ(run.corrector->getLastDetectedFrequency(), 0.0);
    const float before = run.corrector->getCorrection();
    run.block(452.0, 0.0);
    EXPECT_NEAR(run.corrector->getCorrection(), before * 0.92f, 1.0e-6f);

    // In-tune silence through a fresh corrector is left untouched.
    CorrectorRun quiet(100.0f);
    const auto output = quiet.block(440.0, 0.0);
    EXPECT_EQ(quiet.corrector->getLastDetectedFrequency(), 0.0);
    EXPECT_EQ(output.getMagnitude(0, 512), 0.0f);
    EXPECT_EQ(quiet.corrector->getCorrection(), 0.0f);
}

// A sung line moves in and out of tune: each time the correction crosses the
// shifter's threshold the output changes between the shifted (about half a
// window late) and the plain signal, which must fade, not jump.
// The analysed history keeps one sample in every decimation step across
// block edges, so the detected pitch does not depend on the device's block
// size: a block that is no multiple of the step would otherwise squeeze the
// history's time and read an in-tune A as flat, and correct it sharp.
TEST(PitchCorrector, AnInTuneNoteStaysInTuneAtEveryBlockSize)
{
    for (const int block : { 512, 441, 333, 1001, 127, 1 })
    {
        SCOPED_TRACE(block);
        auto corrector = preparedSignalEffect<PitchCorrectorAudioProcessor>(44100.0, std::max(block, 512));
        setEffectParameter(*corrector, "amount", 100.0f);
        const auto sine = sineSignal(440.0, 44100.0, 88200);
        const auto output = processInBlocks(*corrector, { sine, sine }, block);
        EXPECT_NEAR(corrector->getLastDetectedFrequency(), 440.0, 0.5);
        EXPECT_LT(std::abs(corrector->getCorrection()), 0.01f);
        EXPECT_TRUE(output[0] == sine) << "an in-tune note is left as it is";
    }
}

// A corrector at 48 kHz (correction 100 %) fed a 0.5 sine in 256-sample
// blocks, the frequency chosen per block with the phase running on. It keeps
// the largest step between neighbouring output samples of the watched
// blocks: a click shows as a step far above the sine's own, at most 0.0296
// per sample at 452 Hz.
struct SineStepRun
{
    SineStepRun() : corrector(preparedSignalEffect<PitchCorrectorAudioProcessor>(48000.0, 256))
    {
        setEffectParameter(*corrector, "amount", 100.0f);
    }

    void block(double frequency, bool watched = true)
    {
        juce::AudioBuffer<float> buffer(2, 256);
        for (int i = 0; i < 256; ++i)
        {
            phase += juce::MathConstants<double>::twoPi * frequency / 48000.0;
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample(channel, i, static_cast<float>(0.5 * std::sin(phase)));
        }
        juce::MidiBuffer midi;
        corrector->processBlock(buffer, midi);
        for (int i = 0; i < 256; ++i)
        {
            const float sample = buffer.getSample(0, i);
            if (watched && started)
                largestStep = std::max(largestStep, std::abs(sample - previous));
            previous = sample;
            started = true;
        }
    }

    std::unique_ptr<PitchCorrectorAudioProcessor> corrector;
    double phase = 0.0;
    float previous = 0.0f;
    bool started = false;
    float largestStep = 0.0f;
};

TEST(PitchCorrector, GoingInAndOutOfTuneNeverClicks)
{
    SineStepRun run;
    setEffectParameter(*run.corrector, "speed", 65.0f);
    bool shifted = false, plain = false;
    for (int b = 0; b < 1200; ++b)
    {
        // 440 Hz is in tune (A); 452 Hz is corrected by about half a semitone.
        run.block((b / 200) % 2 == 0 ? 440.0 : 452.0);
        (std::abs(run.corrector->getCorrection()) >= 0.01f ? shifted : plain) = true;
    }
    ASSERT_TRUE(shifted && plain) << "the run crosses the threshold both ways";
    EXPECT_LT(run.largestStep, 0.045f);
}

// The shifted signal lags the input by about half a window, so taking the
// correction or the mix straight to 0 while a note is corrected must fade
// to the plain signal, not jump to it; and bringing it back must fade the
// shifter in once it holds current audio, not fade into its emptied window.
TEST(PitchCorrector, CorrectionOrMixTakenToZeroAndBackNeverClicks)
{
    for (const char* control : { "amount", "mix" })
        for (const int switchBlock : { 300, 303, 307 }) // a few points of the shifter's sweep
        {
            SCOPED_TRACE(::testing::Message() << control << " at block " << switchBlock);
            SineStepRun run;
            const int backBlock = switchBlock + 20;
            for (int b = 0; b < backBlock + 40; ++b)
            {
                if (b == switchBlock)
                {
                    ASSERT_LT(run.corrector->getCorrection(), -0.1f) << "a note is being corrected";
                    setEffectParameter(*run.corrector, control, 0.0f);
                }
                if (b == backBlock)
                    setEffectParameter(*run.corrector, control, 100.0f);
                run.block(452.0, b >= switchBlock - 2);
            }
            EXPECT_LT(run.corrector->getCorrection(), -0.1f) << "correcting again";
            EXPECT_LT(run.largestStep, 0.045f);
        }
}

TEST(PitchCorrector, ResetForgetsTheHistoryAndTheCorrection)
{
    CorrectorRun run(100.0f, 100.0f);
    for (int b = 0; b < 20; ++b)
        run.block(452.0);
    run.corrector->reset();
    EXPECT_EQ(run.corrector->getCorrection(), 0.0f);
    EXPECT_EQ(run.corrector->getLastDetectedFrequency(), 0.0);
    // After a reset the first block detects again, from one block of history.
    run.block(452.0);
    EXPECT_GT(run.corrector->getLastDetectedFrequency(), 0.0);
}

} // namespace
} // namespace tramelo_engine::testing
