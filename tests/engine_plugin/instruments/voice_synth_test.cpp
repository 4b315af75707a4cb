/*
 * Checks the arithmetic that turns a voice's parameters and a moment in time into samples: the
 * synth models, the fast elementary functions, and the readers of sampled and granular frames.
 * Time, progress, envelope and seed are passed in with each call, so a test can jump to a moment
 * and compare two renderings bit for bit. prepareSynthVoice sets a note up once, and
 * renderSynthVoiceSamples then has to give for a whole run what single calls give. The sample
 * readers are tested on a ramp, where the value heard tells the position read.
 */
#include "engine_plugin/instruments/voice_math.h"
#include "engine_plugin/instruments/voice_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace tramelo_engine
{
namespace
{
constexpr double synthRate = 48000.0;

// With noise, transient and drive off, the tone is left to be measured alone.
InstrumentParams quietParams(InstrumentVoiceKind kind, int oscillator = 0)
{
    InstrumentParams p;
    p.kind = kind;
    p.oscillator = oscillator;
    p.noise = 0.0;
    p.transient = 0.0;
    p.drive = 0.0;
    return p;
}

// Equal temperament from key 69 at 440 Hz: key 45 gives 110 Hz and key 36 about 65.4.
double noteHz(int key)
{
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The strongest of the candidate frequencies in one second of a voice held
// at a fixed progress (a single-bin DFT per candidate).
double strongestOf(const InstrumentParams& p, int key, double progress, const std::vector<double>& candidates)
{
    // One second of samples gives the DFT a resolution near 1 Hz, enough to part the candidates
    // used below. Time runs on while progress stands still, so a pitch that follows progress holds
    // steady.
    std::vector<float> samples(static_cast<size_t>(synthRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = renderSynthVoiceSample(p, key, noteHz(key), i / synthRate, progress, 1.0, synthRate, 1u);
    double best = 0.0;
    double bestPower = -1.0;
    for (const double hz : candidates)
    {
        double re = 0.0;
        double im = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            // Cosine and sine together make the power independent of the tone's phase.
            re += samples[i] * std::cos(2.0 * juce::MathConstants<double>::pi * hz * i / synthRate);
            im += samples[i] * std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / synthRate);
        }
        if (re * re + im * im > bestPower)
        {
            bestPower = re * re + im * im;
            best = hz;
        }
    }
    return best;
}

TEST(VoiceSynthTest, EveryModelIsAFunctionOfItsArgumentsAlone)
{
    for (int kind = 0; kind <= 12; ++kind)
    {
        SCOPED_TRACE(kind);
        InstrumentParams p;
        p.kind = static_cast<InstrumentVoiceKind>(kind);
        p.noise = 0.3;
        double energy = 0.0;
        // Every seventh sample of the first 100 ms. t serves as progress too, which therefore runs
        // from 0 to 0.1.
        for (int i = 0; i < 4800; i += 7)
        {
            const double t = i / synthRate;
            const float a = renderSynthVoiceSample(p, 40 + kind * 3, noteHz(40 + kind * 3), t, t, 0.8, synthRate, 99u);
            const float b = renderSynthVoiceSample(p, 40 + kind * 3, noteHz(40 + kind * 3), t, t, 0.8, synthRate, 99u);
            // Exact equality: state kept between calls, such as a running phase, would make the
            // second call differ.
            ASSERT_EQ(a, b);
            ASSERT_TRUE(std::isfinite(a));
            energy += a * a;
        }
        // Two silent renderings are equal as well, so the model must also have sounded.
        EXPECT_GT(energy, 0.0);
    }
    // The seed only moves the noise.
    InstrumentParams noisy;
    noisy.noise = 1.0;
    EXPECT_NE(renderSynthVoiceSample(noisy, 60, 261.0, 0.01, 0.1, 1.0, synthRate, 1u),
              renderSynthVoiceSample(noisy, 60, 261.0, 0.01, 0.1, 1.0, synthRate, 2u));
    // At t = 0 every phase is 0: a noiseless sine voice starts at 0.
    EXPECT_EQ(renderSynthVoiceSample(quietParams(InstrumentVoiceKind::basicSynth), 60, 261.0, 0.0, 0.0, 1.0, synthRate, 5u),
              0.0f);
}

// The voices' own elementary functions against the C library's, over the
// ranges the voices use, edges included.
TEST(VoiceSynthTest, ElementaryFunctionsMatchTheLibraryOnTheVoicesRanges)
{
    struct Case
    {
        const char* name;
        std::function<double(double)> fast;
        std::function<double(double)> exact;
        double from;
        double to;
        double tolerance;
    };
    constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
    // Derives the sines of whole multiples of an angle from one sine and one cosine. The bound of
    // 1e-10 in those rows, looser than for the sine itself, leaves room for rounding that builds
    // up on the way.
    const auto multiplesOf = [](double x) { return voice_math::sineMultiplesOf(voice_math::sinTurns(x), voice_math::cosTurns(x)); };
    // Rows are compared by absolute difference; for a relative bound, fast returns the quotient
    // and exact returns 1. exp has both kinds: below about -708 its result is subnormal and loses
    // digits, so the relative row stops at -700 while the absolute one goes down to -720. The sine
    // references take off the whole turns before multiplying by 2 pi, or at a million turns their
    // own rounding would swamp the 1e-11.
    const Case cases[] = {
        { "sin of turns", voice_math::sinTurns, [&](double x) { return std::sin(twoPi * (x - std::floor(x))); },
          -3.0, 3.0, 1e-11 },
        { "sin of a late phase", voice_math::sinTurns,
          [&](double x) { return std::sin(twoPi * (x - std::floor(x))); }, 1.0e6, 1.0e6 + 2.0, 1e-11 },
        { "cos of turns", voice_math::cosTurns, [&](double x) { return std::cos(twoPi * (x - std::floor(x))); },
          -1.0, 1.0, 1e-11 },
        { "exp", voice_math::expOf, [](double x) { return std::exp(x); }, -720.0, 0.0, 1e-15 },
        { "exp relative", [](double x) { return voice_math::expOf(x) / std::exp(x); }, [](double) { return 1.0; },
          -700.0, 40.0, 1e-13 },
        { "exp2 relative", [](double x) { return voice_math::exp2Of(x) / std::exp2(x); }, [](double) { return 1.0; },
          -1000.0, 60.0, 1e-13 },
        { "tanh", voice_math::tanhOf, [](double x) { return std::tanh(x); }, -30.0, 30.0, 1e-15 },
        { "tanh near 0", voice_math::tanhOf, [](double x) { return std::tanh(x); }, -1e-4, 1e-4, 1e-15 },
        { "log2", voice_math::log2Of, [](double x) { return std::log2(x); }, 1e-6, 4.0, 1e-14 },
        { "log2 over every exponent", [](double x) { return voice_math::log2Of(std::exp2(x)) - x; },
          [](double) { return 0.0; }, -1000.0, 1000.0, 1e-13 },
        { "pow relative", [](double x) { return voice_math::powOf(x, 1.35) / std::pow(x, 1.35); },
          [](double) { return 1.0; }, 1e-9, 1.0, 1e-14 },
        { "sin of 2 turns by the multiple-angle rules", [&](double x) { return multiplesOf(x).s2; },
          [&](double x) { return std::sin(twoPi * 2.0 * (x - std::floor(x))); }, -1.0, 1.0, 1e-10 },
        { "sin of 3 turns by the multiple-angle rules", [&](double x) { return multiplesOf(x).s3; },
          [&](double x) { return std::sin(twoPi * 3.0 * (x - std::floor(x))); }, -1.0, 1.0, 1e-10 },
        { "sin of 5 turns by the multiple-angle rules", [&](double x) { return multiplesOf(x).s5; },
          [&](double x) { return std::sin(twoPi * 5.0 * (x - std::floor(x))); }, -1.0, 1.0, 1e-10 },
        { "sin of 6 turns by the multiple-angle rules", [&](double x) { return multiplesOf(x).s6; },
          [&](double x) { return std::sin(twoPi * 6.0 * (x - std::floor(x))); }, -1.0, 1.0, 1e-10 },
        { "floor", voice_math::floorOf, [](double x) { return std::floor(x); }, -1.0e9, 1.0e9, 0.0 },
        { "floor near 0", voice_math::floorOf, [](double x) { return std::floor(x); }, -2.0, 2.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // i runs up to and including steps, so both ends of a range are evaluated. On -1 to 1 the
        // points lie 1e-5 apart.
        constexpr int steps = 200000;
        double worst = 0.0;
        for (int i = 0; i <= steps; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / steps;
            worst = std::max(worst, std::fabs(c.fast(x) - c.exact(x)));
        }
        EXPECT_LE(worst, c.tolerance);
    }
    EXPECT_EQ(voice_math::sinTurns(0.0), 0.0);
    // A cast to integer would cut towards 0 and give 0 here. The floor has to go down, or the
    // fraction left of a negative phase would be negative.
    EXPECT_EQ(voice_math::floorOf(-0.5), -1.0);
    EXPECT_EQ(voice_math::floorOf(3.0), 3.0);
    // 2^-1100 lies below the smallest subnormal, 2^-1074, so the result is 0 and not a wrapped
    // exponent.
    EXPECT_EQ(voice_math::exp2Of(-1100.0), 0.0);
    EXPECT_EQ(voice_math::powOf(0.0, 1.35), 0.0);
    EXPECT_EQ(voice_math::powOf(1.0, 1.35), 1.0);
}

// The forms without range clamps give the clamped form's value bit for bit
// over the range each is used on, so a voice sounds the same through either.
TEST(VoiceSynthTest, UnclampedExponentialsEqualTheClampedOnesOverTheirRanges)
{
    struct Case
    {
        const char* name;
        double (*fast)(double);
        double (*full)(double);
        double from;
        double to;
    };
    // -1022 to 1023 are the exponents of normal doubles, and exp(-708), about 3.3e-308, is still
    // just normal. Equality is checked over these ranges only, so a caller of an unclamped form
    // has to keep its argument inside them.
    const Case cases[] = {
        { "exp2 in range", voice_math::exp2InRange, voice_math::exp2Of, -1022.0, 1023.0 },
        { "exp2 within half an octave", voice_math::exp2OfSmall, voice_math::exp2Of, -0.5, 0.5 },
        { "exp of a decay", voice_math::expOfInRange, voice_math::expOf, -708.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr int steps = 100000;
        for (int i = 0; i <= steps; ++i)
        {
            const double x = c.from + (c.to - c.from) * i / steps;
            ASSERT_EQ(c.fast(x), c.full(x)) << x;
        }
        // The step formula multiplies and divides and may round away from the end, so the end is
        // tried as itself.
        ASSERT_EQ(c.fast(c.to), c.full(c.to));
    }
}

// A voice's run rendered four samples at a time is, sample by sample, the
// single-sample render driven into the saturation: every model and variant,
// runs of every length modulo four.
TEST(VoiceSynthTest, ARunOfSamplesIsEachSampleRenderedAlone)
{
    // For the drum kind in kit 0 the five keys fall into five ranges: 30 kick, 40 snare, 50 clap,
    // 60 tom and 72 hat, by the boundaries tested further down.
    for (int kind = 0; kind <= 10; ++kind)
        for (int oscillator = 0; oscillator <= 3; ++oscillator)
            for (const int key : { 30, 40, 50, 60, 72 })
            {
                SCOPED_TRACE(::testing::Message() << kind << " " << oscillator << " " << key);
                InstrumentParams p;
                p.kind = static_cast<InstrumentVoiceKind>(kind);
                p.oscillator = oscillator;
                p.noise = 0.2;
                p.pitchDropSemitones = 4.0;
                const auto voice = prepareSynthVoice(p, key, noteHz(key), synthRate);
                // Five groups of four and three over, so the run has full groups and a remainder.
                constexpr int count = 23;
                std::vector<double> t(count);
                std::vector<double> progress(count);
                std::vector<double> env(count);
                std::vector<std::uint32_t> seeds(count);
                // Each sample gets its own time, progress, envelope and seed: progress goes from
                // 0.1 to 0.76 and the envelope from 0.9 to 0.68. A value taken from a neighbour in
                // the group would therefore show.
                for (int i = 0; i < count; ++i)
                {
                    t[static_cast<size_t>(i)] = 0.25 + i / synthRate;
                    progress[static_cast<size_t>(i)] = 0.1 + 0.03 * i;
                    env[static_cast<size_t>(i)] = 0.9 - 0.01 * i;
                    seeds[static_cast<size_t>(i)] = 77u + static_cast<std::uint32_t>(i);
                }
                std::vector<double> run(count);
                renderSynthVoiceSamples(voice, t.data(), progress.data(), env.data(), seeds.data(), count, 1.3,
                                        run.data());
                for (int i = 0; i < count; ++i)
                {
                    const auto at = static_cast<size_t>(i);
                    const float alone = renderSynthVoiceSample(p, key, noteHz(key), t[at], progress[at], env[at],
                                                               synthRate, seeds[at]);
                    // alone is a float, so the expected value is rounded to float before the drive
                    // of 1.3 and the tanh are applied in double. A run that rounded at another
                    // point could differ in the last bits.
                    ASSERT_EQ(run[at], voice_math::tanhOf(alone * 1.3)) << i;
                }
            }
}

// Noise seeds count samples in 32 bits; a run around and past 2^31 samples
// (12 hours) draws the same noise as single samples do.
TEST(VoiceSynthTest, ARunPastThirtyOneBitsOfSamplesDrawsTheSingleSamplesNoise)
{
    InstrumentParams p;
    p.noise = 1.0;
    const auto voice = prepareSynthVoice(p, 60, noteHz(60), synthRate);
    constexpr int count = 16;
    // 2147483648 is 2^31. The first run goes from 6 samples below it to 9 above, the second starts
    // beyond it, and the third crosses 3 * 2^31, where the low 32 bits pass 2^31 again after a
    // full wrap.
    for (const double firstSample : { 2147483648.0 - 6.0, 2147483648.0 + 4.0, 6442450944.0 - 2.0 })
    {
        SCOPED_TRACE(firstSample);
        std::vector<double> t(count);
        std::vector<double> progress(count, 0.5);
        std::vector<double> env(count, 1.0);
        // One seed for the whole run, so the noise can change from sample to sample through the
        // time alone.
        std::vector<std::uint32_t> seeds(count, 5u);
        for (int i = 0; i < count; ++i)
            t[static_cast<size_t>(i)] = (firstSample + i) / synthRate;
        std::vector<double> run(count);
        renderSynthVoiceSamples(voice, t.data(), progress.data(), env.data(), seeds.data(), count, 1.0, run.data());
        for (int i = 0; i < count; ++i)
        {
            const auto at = static_cast<size_t>(i);
            ASSERT_EQ(run[at], voice_math::tanhOf(renderSynthVoiceSample(voice, t[at], 0.5, 1.0, 5u))) << i;
        }
    }
}

TEST(VoiceSynthTest, BassDropsOntoItsNoteAndKicksRiseWithinTheirFloor)
{
    struct Case
    {
        const char* name;
        InstrumentVoiceKind kind;
        int oscillator;
        double pitchDrop;
        int key;
        double progress;
        double expectedHz;
        std::vector<double> others;
    };
    const double a1 = noteHz(45);
    const double c2 = noteHz(36);
    // The last column holds frequencies that could win if a rule failed: without the limit, a drop
    // of 12 semitones would start the bass at 220 Hz and not at 110 * 2^0.5, about 155.6. Progress
    // 0 is the start of the sweep and 1 its end. The bass comes down to its note and the kick
    // comes up to it; from 65.4 Hz, kit 1 starts an octave lower at 32.7.
    const std::vector<Case> cases = {
        { "bass starts 6 semitones sharp", InstrumentVoiceKind::bass, 2, 6.0, 45, 0.0, a1 * std::pow(2.0, 0.5), { a1 } },
        { "bass drop is limited to 6", InstrumentVoiceKind::bass, 2, 12.0, 45, 0.0, a1 * std::pow(2.0, 0.5),
          { a1, a1 * 2.0 } },
        { "bass settles on its note", InstrumentVoiceKind::bass, 2, 6.0, 45, 1.0, a1, { a1 * std::pow(2.0, 0.5) } },
        // Kit 0 starts 22 semitones below: 18.4 Hz, held at the 24 Hz floor.
        { "kick starts at the floor", InstrumentVoiceKind::drum, 0, 0.0, 36, 0.0, 24.0,
          { c2 * std::pow(2.0, -22.0 / 12.0), c2 } },
        { "kick ends on its note", InstrumentVoiceKind::drum, 0, 0.0, 36, 1.0, c2, { 24.0, c2 / 2.0 } },
        { "kit 1 starts 12 below", InstrumentVoiceKind::drum, 1, 0.0, 36, 0.0, c2 / 2.0, { 24.0, c2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = quietParams(c.kind, c.oscillator);
        p.pitchDropSemitones = c.pitchDrop;
        auto candidates = c.others;
        candidates.push_back(c.expectedHz);
        // strongestOf returns one of the candidates unchanged, so this asks which one won and not
        // how exactly a frequency was measured.
        EXPECT_DOUBLE_EQ(strongestOf(p, c.key, c.progress, candidates), c.expectedHz);
    }
}

TEST(VoiceSynthTest, DrumKeysChooseTheInstrumentAtTheRangeBoundaries)
{
    // Energy above 3 kHz as a share of the whole, over a note's first 50 ms.
    const auto brightness = [](int key, int kit) {
        auto p = quietParams(InstrumentVoiceKind::drum, kit);
        p.noise = 0.5;
        double high = 0.0;
        double all = 0.0;
        float previous = 0.0f;
        for (int i = 0; i < 2400; ++i)
        {
            const double t = i / synthRate;
            const float x = renderSynthVoiceSample(p, key, noteHz(key), t, t / 0.3, 1.0, synthRate, 17u);
            // A first difference: weights high frequencies up.
            high += (x - previous) * (x - previous);
            all += x * x;
            previous = x;
        }
        // For a steady sine of frequency f the ratio is 4 * sin(pi * f / rate)^2, about 0.0002 at
        // 100 Hz, while white noise comes to about 2. The threshold of 0.5 used below lies between
        // them. The 1e-12 keeps a silent note from dividing by zero.
        return high / std::max(all, 1e-12);
    };
    // Kick and tom are tonal and dark; snare, clap and hat are noisy and bright.
    struct Case
    {
        int key;
        bool bright;
    };
    // The keys stand in pairs on either side of a boundary: 36 and 37, 44 and 45, 52 and 53, 63
    // and 64. Snare and clap at 44 and 45 are both bright, so this table cannot part them; the
    // comparisons of whole renderings below do.
    const Case cases[] = { { 36, false }, { 37, true }, { 44, true }, { 45, true },
                           { 52, true },  { 53, false }, { 63, false }, { 64, true } };
    for (const auto& c : cases)
        EXPECT_EQ(brightness(c.key, 0) > 0.5, c.bright) << "key " << c.key << " " << brightness(c.key, 0);

    // The clap does not follow the key; the snare and the tom beside it do.
    const auto render = [](int key, int kit) {
        std::vector<float> out;
        auto p = quietParams(InstrumentVoiceKind::drum, kit);
        // 10 ms with a fixed seed, so within one kit only the key can make two renderings differ.
        for (int i = 0; i < 480; ++i)
            out.push_back(renderSynthVoiceSample(p, key, noteHz(key), i / synthRate, i / 4800.0, 1.0, synthRate, 3u));
        return out;
    };
    EXPECT_EQ(render(45, 0), render(52, 0));
    EXPECT_NE(render(44, 0), render(45, 0));
    EXPECT_NE(render(52, 0), render(53, 0));
    // Kit 1 plays a rim there, which does follow the key.
    EXPECT_NE(render(45, 1), render(52, 1));
}

// Left rises by 1 / frames with each frame and right is its negative, so a value gives away its
// position: 0.25 from 1000 frames is frame 250. Linear interpolation on a ramp is exact up to
// rounding, which lets the tests check places between frames too.
std::shared_ptr<DecodedSamplePcm> rampSample(int frames, int sampleRate = 48000)
{
    auto pcm = std::make_shared<DecodedSamplePcm>();
    pcm->sampleRate = sampleRate;
    for (int i = 0; i < frames; ++i)
    {
        pcm->left.push_back(static_cast<float>(i) / frames);
        pcm->right.push_back(-static_cast<float>(i) / frames);
    }
    // Set by hand, as no decoder has measured it. The tests below expect the ramp's values without
    // scaling.
    pcm->peak = 1.0f;
    return pcm;
}

SampledNoteWindow windowOf(const DecodedSamplePcm& pcm, int offset = 0, int end = 0)
{
    SampledNoteWindow w;
    // The window keeps the bare address, so the sample has to outlive it.
    w.decoded = &pcm;
    w.pitchKeyCenter = 60;
    w.offsetFrames = offset;
    w.endFrameExclusive = end;
    return w;
}

// Grains of one length without fades, jitter, modulation or pan.
InstrumentParams plainGrains(double holdMs)
{
    InstrumentParams p;
    p.grainHoldMs = holdMs;
    p.grainAttackMs = 0.0;
    p.grainRandomPct = 0.0;
    p.grainLfoDepthPct = 0.0;
    // A centred pan is not unity: it gives the left side sqrt(0.5), the factor in the expected
    // values of the grain tests.
    p.grainPan = 0.0;
    return p;
}

TEST(VoiceSynthTest, SampledFramesReadTheirWindowForwardsAndReversed)
{
    const auto pcm = rampSample(1000);
    InstrumentParams p;
    // At pitch 60 on centre 60 with equal rates the reader moves one sample frame per output
    // frame, so forwards, frame n reads position offset + n.
    const auto at = [&](const SampledNoteWindow& w, int frame, const InstrumentParams& params) {
        return renderSampledFrame(w, params, 60.0, frame / synthRate, synthRate);
    };
    struct Case
    {
        const char* name;
        int offset;
        int end;
        bool reverse;
        int frame;
        bool produced;
        float left;
    };
    // Offset 100 plus frame 898 is position 998, value 0.998; frame 899 would reach 999, the last
    // one, and yields nothing. Reversed, reading starts at 500 - 1 = 499 and goes down: frame 398
    // is position 101, and frame 399 would be the offset itself, where it stops. Where nothing is
    // produced both channels are 0.
    const Case cases[] = {
        { "end 0 plays from the offset", 100, 0, false, 0, true, 0.1f },
        { "to the end of the sample", 100, 0, false, 898, true, 0.998f },
        { "the last frame is not played", 100, 0, false, 899, false, 0.0f },
        { "an end inside the sample", 0, 500, false, 498, true, 0.498f },
        { "end between 1 and the offset: one frame", 100, 50, false, 0, false, 0.0f },
        { "reversed starts at the window's end", 100, 500, true, 0, true, 0.499f },
        { "reversed runs down to the start", 100, 500, true, 398, true, 0.101f },
        { "reversed stops past the start", 100, 500, true, 399, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto params = p;
        params.reverseSample = c.reverse ? 1.0 : 0.0;
        const auto frame = at(windowOf(*pcm, c.offset, c.end), c.frame, params);
        EXPECT_EQ(frame.produced, c.produced);
        EXPECT_NEAR(frame.left, c.left, 1e-5f);
        EXPECT_NEAR(frame.right, -c.left, 1e-5f);
    }
    // An octave up reads twice as fast; keytracking off holds the synthRate.
    EXPECT_NEAR(renderSampledFrame(windowOf(*pcm), p, 72.0, 100 / synthRate, synthRate).left, 0.2f, 1e-5f);
    auto flat = windowOf(*pcm);
    flat.pitchKeytrackCents = 0.0;
    // Output frame 100 reads sample frame 100 here, against frame 200 with key tracking on.
    EXPECT_NEAR(renderSampledFrame(flat, p, 72.0, 100 / synthRate, synthRate).left, 0.1f, 1e-5f);
    // Samples of one frame never sound.
    const auto single = rampSample(1);
    EXPECT_FALSE(renderSampledFrame(windowOf(*single), p, 60.0, 0.0, synthRate).produced);
    EXPECT_FALSE(renderSampledFrame(windowOf(*pcm), p, 60.0, -0.001, synthRate).produced);
}

// Played backwards between frames (another pitch, another sample rate), a
// window is read where its position lies: a ramp falls steadily, where the
// frame below read towards the position's far side zigzags by a frame.
TEST(VoiceSynthTest, AReversedWindowReadsBetweenFramesWhereItsPositionLies)
{
    struct Case
    {
        const char* name;
        double pitch;
        int sampleRate;
    };
    const Case cases[] = {
        { "an octave down", 48.0, 48000 },
        { "a fifth up", 67.0, 48000 },
        { "a 44.1 kHz sample on 48 kHz", 60.0, 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pcm = rampSample(1000, c.sampleRate);
        const auto w = windowOf(*pcm, 100, 500);
        InstrumentParams p;
        p.reverseSample = 1.0;
        // Sample frames per output frame: 0.5 an octave down, about 1.498 a fifth up, and 44100 /
        // 48000 = 0.91875 for the other rate.
        const double ratio = std::pow(2.0, (c.pitch - 60.0) / 12.0) * c.sampleRate / synthRate;
        int produced = 0;
        // The slowest case covers the 399 frames from 499 down to 100 in about 800 steps, so the
        // limit of 2000 leaves room for the window to end by itself.
        for (int k = 0; k < 2000; ++k)
        {
            const double position = 499.0 - k * ratio;
            const auto frame = renderSampledFrame(w, p, c.pitch, k / synthRate, synthRate);
            if (! frame.produced)
                break;
            ++produced;
            ASSERT_NEAR(frame.left, position / 1000.0, 1e-5) << "frame " << k;
        }
        // Without this, a reader that produced nothing at all would pass.
        EXPECT_GT(produced, 100);
    }

    // Grains read their reversed positions the same way.
    const auto pcm = rampSample(4800);
    // A grain of 50 ms is 2400 output frames, so the 400 tested stay inside the first. At key 48
    // the position falls by half a frame each time, from 4799.
    auto g = plainGrains(50.0);
    g.reverseSample = 1.0;
    g.grainLoop = 0.0;
    for (int k = 0; k < 400; ++k)
    {
        const auto frame = renderGranularFrame(windowOf(*pcm), g, 48.0, k / synthRate, synthRate, 1u);
        ASSERT_TRUE(frame.produced);
        ASSERT_NEAR(frame.left, std::sqrt(0.5) * (4799.0 - k * 0.5) / 4800.0, 1e-5) << "frame " << k;
    }
}

// Grains of full spacing and travel at the sample's own pitch read the sample
// straight through, whatever the output rate: a grain travels its length in
// the sample's frames, or a patch would scan faster on a faster device.
TEST(VoiceSynthTest, GrainsTravelThroughTheSampleAtItsOwnRateOnAnyOutputRate)
{
    struct Case
    {
        int sampleRate;
        double outputRate;
    };
    const Case cases[] = { { 48000, 48000.0 }, { 48000, 96000.0 }, { 44100, 48000.0 }, { 48000, 44100.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.sampleRate << " Hz on " << c.outputRate << " Hz");
        const auto pcm = rampSample(48000, c.sampleRate);
        auto p = plainGrains(10.0);
        p.grainLoop = 0.0;
        // With 10 ms grains these times fall into the first, second, fifth and eleventh grain and
        // onto the edge of a later one, so the values show where grains start as well as how they
        // run.
        for (const double t : { 0.004, 0.0153, 0.0427, 0.1011, 0.3 })
        {
            const auto frame = renderGranularFrame(windowOf(*pcm), p, 60.0, t, c.outputRate, 1u);
            ASSERT_TRUE(frame.produced) << t;
            // The position is t * sampleRate, and the output rate does not enter. At 44100 Hz, 0.3
            // s is frame 13230, which is 0.275625 on the ramp before the pan factor.
            EXPECT_NEAR(frame.left, std::sqrt(0.5) * t * c.sampleRate / 48000.0, 1e-5) << t;
        }
    }
}

TEST(VoiceSynthTest, GranularFramesFollowSpacingLoopingAndKeyModes)
{
    const auto pcm = rampSample(4800);
    const auto p = plainGrains(10.0);
    const auto w = windowOf(*pcm);
    const auto frameAt = [&](const InstrumentParams& params, double t, double pitch = 60.0) {
        return renderGranularFrame(w, params, pitch, t, synthRate, 7u);
    };

    // Spacing 200: each period is 20 ms, the second half of it silent but produced.
    auto spaced = p;
    spaced.grainSpacingPct = 200.0;
    EXPECT_NE(frameAt(spaced, 0.005).left, 0.0f);
    const auto gap = frameAt(spaced, 0.015);
    // Produced with a value of 0 is a pause, while not produced means that the window is used up.
    // Mixing the two up would end a note at its first gap.
    EXPECT_TRUE(gap.produced);
    EXPECT_EQ(gap.left, 0.0f);

    // Without looping the grains stop once they read past the window; with it they wrap.
    auto once = p;
    once.grainLoop = 0.0;
    EXPECT_TRUE(frameAt(once, 0.053).produced);
    // The 4800 frames last 100 ms, so 0.053 s is still inside the sample and 0.2 s is past it.
    EXPECT_FALSE(frameAt(once, 0.2).produced);
    auto looping = p;
    looping.grainLoop = 1.0;
    EXPECT_TRUE(frameAt(looping, 0.2).produced);

    // Key modes: 2.5 rounds to 3 (slices); a negative mode follows the pitch like mode 0.
    struct Case
    {
        double mode;
        double sameAs;
    };
    const Case cases[] = { { 2.5, 3.0 }, { -1.0, 0.0 }, { -0.4, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        auto a = p;
        a.grainKeyMode = c.mode;
        auto b = p;
        b.grainKeyMode = c.sameAs;
        // The keys away from 60 matter: on the centre, following the pitch changes nothing.
        for (const double t : { 0.001, 0.0042, 0.013 })
            for (const double pitch : { 60.0, 63.0, 70.0 })
                EXPECT_EQ(frameAt(a, t, pitch).left, frameAt(b, t, pitch).left) << t << " " << pitch;
    }
    auto slices = p;
    slices.grainKeyMode = 3.0;
    auto pitched = p;
    pitched.grainKeyMode = 0.0;
    // Modes 3 and 0 must differ somewhere, or the equalities above would hold even if the mode
    // were ignored.
    EXPECT_NE(frameAt(slices, 0.001, 63.0).left, frameAt(pitched, 0.001, 63.0).left);

    // A granular sample needs four frames.
    const auto three = rampSample(3);
    const auto four = rampSample(4);
    EXPECT_FALSE(renderGranularFrame(windowOf(*three), p, 60.0, 0.0, synthRate, 1u).produced);
    EXPECT_TRUE(renderGranularFrame(windowOf(*four), p, 60.0, 0.0, synthRate, 1u).produced);
}

} // namespace
} // namespace tramelo_engine
