#include "engine_plugin/instruments/instrument_processor.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tramelo::instruments
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

using Tweak = std::function<void(InstrumentProcessorParams&)>;

double noteHz(int pitch)
{
    return 440.0 * std::pow(2.0, (pitch - 69) / 12.0);
}

// The first output of a one-pole low-pass from a zero state.
double firstLowpass(double x, double cutoffHz, double rate)
{
    return (1.0 - std::exp(-twoPi * cutoffHz / rate)) * x;
}

// How far a phase moved in one sample, in Hz.
double stepHz(double before, double after, double rate)
{
    return (after - before + (after < before ? 1.0 : 0.0)) * rate;
}

struct Voice
{
    std::unique_ptr<InstrumentProcessor> processor;
    InstrumentVoiceState state;
    InstrumentRenderNote note;

    Voice(std::int32_t category, const Tweak& tweak, int pitch,
          double rate = 48000.0)
        : processor(createInstrumentProcessor(category))
    {
        InstrumentProcessorParams params;
        params.category = category;
        if (tweak)
            tweak(params);
        processor->init(params, rate);
        note.pitch = pitch;
    }

    double render(int i, double progress, double env = 1.0)
    {
        return processor->render(state, note, i, 1000, noteHz(note.pitch), progress, env);
    }
};

// Phases chosen so the oscillators take simple values: sine(0.25) = 1,
// saw(0.25) = -0.5, tri(0.25) = 0; sine(0.5) = 0, saw(0.5) = 0, square(0.5)
// = -1, tri(0.5) = 1. Noise levels that have a parameter are set to 0; what
// remains of the noise is added from processorNoise itself.
TEST(InstrumentVoices, FirstSampleAndPhaseStepsFollowEachRecipe)
{
    const int seed = 7;
    const auto n = [&](std::int32_t k) { return processorNoise(seed, 0, k); };
    const auto quiet = [](InstrumentProcessorParams& p) {
        p.noise = 0.0;
        p.transient = 0.0;
    };
    const auto kit0 = [&](InstrumentProcessorParams& p) {
        quiet(p);
        p.oscillator = 0;
    };
    const auto organ = [&](InstrumentProcessorParams& p) {
        quiet(p);
        p.oscillator = 2;
    };
    // tone 0, drive 0: every bass mix level at its constant.
    const auto plainBass = [&](InstrumentProcessorParams& p) {
        quiet(p);
        p.tone = p.drive = 0.0;
    };
    const double f60 = noteHz(60);
    struct Case
    {
        const char* name;
        std::int32_t category;
        Tweak tweak;
        int pitch;
        double phase1, phase2;
        double expected;
        double step1Hz, step2Hz;
    };
    const double a50 = std::exp(-twoPi * 50.0 / 48000.0);
    const double bassIn = std::tanh(1.05 * (0.86 + 0.001 * n(-1403630843))) / std::tanh(1.05);
    const Case cases[] = {
        { "basic", BasicSynth, quiet, 60, 0.25, 0.5, firstLowpass(-0.39, 3200, 48000), f60, 0.5 * f60 },
        // The bass's 24 Hz high-pass runs at the filter's 50 Hz floor.
        { "bass", Bass, plainBass, 60, 0.25, 0.0, a50 * firstLowpass(0.22 * bassIn + 0.8, 1.22 * 3200, 48000), f60,
          f60 },
        { "brass", Brass, quiet, 60, 0.25, 0.5, firstLowpass(-0.59 + 0.02 * n(-808749310), 1.5 * 3200, 48000), f60,
          0.994 * f60 },
        { "harmonic", Harmonic, quiet, 60, 0.25, 0.5, firstLowpass(0.54 + 0.02 * n(-1728908718), 1.25 * 3200, 48000),
          f60, 0.5 * f60 },
        { "keys tine", Keys, quiet, 60, 0.25, 0.0, firstLowpass(0.43 + 0.09 * n(1415191774), 1.3625 * 3200, 48000), f60,
          2 * f60 },
        { "keys organ", Keys, organ, 60, 0.25, 0.0, firstLowpass(0.8386 + 0.04 * n(303221232), 1.3625 * 3200, 48000),
          f60, 2 * f60 },
        { "lead", Lead, quiet, 60, 0.25, 0.5, firstLowpass(-0.5818, 1.2 * 3200, 48000), f60, 1.01 * f60 },
        { "pad", Pad, quiet, 60, 0.25, 0.5, firstLowpass(0.88, 1.2 * 3200, 48000), 0.992 * f60, 1.008 * f60 },
        { "pluck", Pluck, quiet, 60, 0.25, 0.5, firstLowpass(0.12 * n(-1403630843), 1.35 * 3200, 48000), f60, 2 * f60 },
        { "wavetable", Wavetable, quiet, 60, 0.25, 0.5, firstLowpass(0.945, 1.1 * 3200, 48000), f60, 0.27 },
        // Kit 0. The kick's 22 semitones below note 36 lie under the 24 Hz floor.
        { "kick", Drum, kit0, 36, 0.25, 0.5, firstLowpass(0.8 + 0.07 * n(-464023304), 1.65 * 3200, 48000), 24.0, 12.0 },
        { "snare", Drum, kit0, 38, 0.25, 0.5,
          std::exp(-twoPi * 780.0 / 48000.0) * (0.36 + 0.55 * n(-1575993846)), 1.25 * noteHz(38),
          1.72 * 1.25 * noteHz(38) },
        // At p = 0 the first and second bursts together reach the clamp at 1.
        { "clap", Drum, kit0, 39, 0.25, 0.5, n(-1192371578), 0.0, 0.0 },
        { "tom", Drum, kit0, 45, 0.25, 0.5, firstLowpass(0.8 + 0.03 * n(495032366), 1.1 * 3200, 48000),
          0.85 * noteHz(45), 1.6 * 0.85 * noteHz(45) },
        { "hat", Drum, kit0, 42, 0.25, 0.5,
          std::exp(-twoPi * 4800.0 / 48000.0) * (0.06 * std::sin(twoPi * 0.425) + 0.23 + n(-616938176)), 6400.0,
          8900.0 },
    };
    for (const auto& c : cases)
    {
        Voice voice(c.category, c.tweak, c.pitch);
        voice.state = { c.phase1, c.phase2, 0.0, 0.0, seed };
        EXPECT_NEAR(voice.render(0, 0.0), c.expected, 1e-6) << c.name;
        EXPECT_NEAR(stepHz(c.phase1, voice.state.phase1, 48000.0), c.step1Hz, 1e-6) << c.name;
        EXPECT_NEAR(stepHz(c.phase2, voice.state.phase2, 48000.0), c.step2Hz, 1e-6) << c.name;
        EXPECT_GE(voice.state.phase1, 0.0) << c.name;
        EXPECT_LT(voice.state.phase1, 1.0) << c.name;
    }
}

// Glides read back from how far the voice moves its first phase.
TEST(InstrumentVoices, PitchGlidesFollowProgress)
{
    const auto drop = [](double semitones, int kit) {
        return [=](InstrumentProcessorParams& p) {
            p.pitchDropSemitones = semitones;
            p.oscillator = kit;
        };
    };
    struct Case
    {
        const char* name;
        std::int32_t category;
        double semitones;
        int kit;
        int pitch;
        double progress;
        double expectedHz;
        double tolerance;
    };
    const double f36 = noteHz(36);
    const Case cases[] = {
        { "bass starts 6 semitones high", Bass, 6, 1, 45, 0.0, 110.0 * std::sqrt(2.0), 1e-6 },
        { "bass glide depth stops at 6", Bass, 12, 1, 45, 0.0, 110.0 * std::sqrt(2.0), 1e-6 },
        { "bass within 1 % past p 0.2", Bass, 6, 1, 45, 0.2, 110.0, 1.1 },
        { "bass without a drop", Bass, 0, 1, 45, 0.0, 110.0, 1e-6 },
        { "kick from the 24 Hz floor", Drum, 16, 0, 36, 0.0, 24.0, 1e-6 },
        { "kick reaches the note", Drum, 16, 0, 36, 1.0, f36, 1e-6 },
        // Kit 0 bends with (1 - p)^1.35, kit 1 linearly: depth 36 and 28.
        { "kick kit 0 half way", Drum, 16, 0, 36, 0.5, f36 * std::pow(2.0, -36.0 * std::pow(0.5, 1.35) / 12.0), 1e-6 },
        { "kick kit 1 half way", Drum, 16, 1, 36, 0.5, f36 * std::pow(2.0, -28.0 * 0.5 / 12.0), 1e-6 },
    };
    for (const auto& c : cases)
    {
        Voice voice(c.category, drop(c.semitones, c.kit), c.pitch);
        voice.render(0, c.progress);
        EXPECT_NEAR(voice.state.phase1 * 48000.0, c.expectedHz, c.tolerance) << c.name;
    }
}

// Each drum voice moves its first phase at its own rate with kit 0: the
// kick from the 24 Hz floor (for these low notes), the snare at 1.25 f, the
// clap not at all, the tom at 0.85 f within 70..900 Hz, the hat at a fixed
// 6400 Hz whatever the note.
TEST(InstrumentVoices, DrumNotesSelectTheirVoice)
{
    const auto kick = [](int) { return 24.0; };
    const auto snare = [](int pitch) { return 1.25 * noteHz(pitch); };
    const auto clap = [](int) { return 0.0; };
    const auto tom = [](int pitch) { return std::clamp(0.85 * noteHz(pitch), 70.0, 900.0); };
    const auto hat = [](int) { return 6400.0; };
    struct Case
    {
        int pitch;
        std::function<double(int)> rate;
    };
    const Case cases[] = {
        { 0, kick },   { 30, kick },  { 36, kick }, { 37, clap }, { 38, snare }, { 40, snare }, { 34, kick },
        { 41, tom },   { 50, tom },   { 42, hat },  { 46, hat },  { 59, hat },   { 44, hat },   { 54, tom },
        { 56, tom },   { 63, tom },   { 64, hat },  { 127, hat }, { 45, tom },   { 47, tom },   { 49, hat },
        { 58, tom },   { 39, clap },  { 43, tom },  { 48, tom },  { 51, hat },
    };
    for (const auto& c : cases)
    {
        Voice voice(Drum, [](InstrumentProcessorParams& p) { p.oscillator = 0; }, c.pitch);
        voice.render(0, 0.0);
        EXPECT_NEAR(voice.state.phase1 * 48000.0, c.rate(c.pitch), 1e-6) << "note " << c.pitch;
    }
}

// Keys with tone 1 ask for 1.7 x 16000 Hz at the note start; the filter
// passes at most 0.45 of the rate.
TEST(InstrumentVoices, FilterCutoffIsLimitedByTheSampleRate)
{
    const auto bright = [](InstrumentProcessorParams& p) {
        p.tone = 1.0;
        p.transient = 0.0;
        p.cutoffHz = 16000.0;
    };
    struct Case
    {
        double rate;
        double cutoffHz;
    };
    const Case cases[] = { { 8000.0, 3600.0 }, { 44100.0, 19845.0 }, { 48000.0, 21600.0 }, { 96000.0, 27200.0 },
                           { 192000.0, 27200.0 } };
    for (const auto& c : cases)
    {
        Voice voice(Keys, bright, 60, c.rate);
        voice.state = { 0.25, 0.0, 0.0, 0.0, 7 };
        const double x = 0.43 + 0.09 * processorNoise(7, 0, 1415191774);
        EXPECT_NEAR(voice.render(0, 0.0), firstLowpass(x, c.cutoffHz, c.rate), 1e-6) << c.rate;
    }
}

// Every kind, at the parameters' extremes and the rates a render may run at:
// the samples are finite, repeat exactly for the same voice, and rendering
// takes no heap memory.
TEST(InstrumentVoices, EveryKindRendersFiniteRepeatableSamplesWithoutAllocating)
{
    const Tweak lowest = [](InstrumentProcessorParams& p) {
        p.oscillator = 0;
        p.cutoffHz = 200;
        p.drive = p.detune = p.tone = p.transient = p.noise = p.padDetuneOffset = p.pitchDropSemitones = 0;
    };
    const Tweak highest = [](InstrumentProcessorParams& p) {
        p.oscillator = 3;
        p.cutoffHz = 16000;
        p.drive = p.tone = p.transient = 1;
        p.detune = p.padDetuneOffset = 0.03;
        p.noise = 0.45;
        p.pitchDropSemitones = 36;
    };
    const int samples = 4096;
    std::vector<float> first(samples), second(samples);
    for (std::int32_t category = BasicSynth; category <= Drum; ++category)
        for (const auto& tweak : { lowest, highest })
            for (const double rate : { 8000.0, 44100.0, 192000.0 })
                for (const int pitch : { 0, 36, 37, 38, 42, 45, 127 })
                {
                    Voice a(category, tweak, pitch, rate), b(category, tweak, pitch, rate);
                    a.state.seed = b.state.seed = pitch * 97 + samples * 13;
                    {
                        const tramelo::testing::ScopedAllocationCount counting;
                        tramelo::testing::resetCountedAllocations();
                        for (int i = 0; i < samples; ++i)
                        {
                            const double p = i / double(samples - 1);
                            first[i] = static_cast<float>(a.render(i, p, 1.0 - p));
                            second[i] = static_cast<float>(b.render(i, p, 1.0 - p));
                        }
                        ASSERT_EQ(tramelo::testing::countedAllocations(), 0) << category;
                        ASSERT_EQ(tramelo::testing::countedFrees(), 0) << category;
                    }
                    for (int i = 0; i < samples; ++i)
                    {
                        ASSERT_TRUE(std::isfinite(first[i])) << category << " at " << rate << " Hz, note " << pitch;
                        ASSERT_EQ(first[i], second[i]) << category << " at " << rate << " Hz, note " << pitch;
                    }
                }
}

} // namespace
} // namespace tramelo::instruments
