/*
 * Turns an instrument id and name into voice parameters, then synthesises notes one sample at a
 * time. resolveInstrumentParams picks a preset, applyInstrumentParamMap overrides its values,
 * createInstrumentProcessor builds the routine for the category, and init must supply parameters
 * and rate before render runs. Phases, filter memories and the noise seed live in the caller's
 * InstrumentVoiceState, so a processor itself keeps nothing about a single note. Rendering updates
 * that state, so a voice needs one call per sample, in order. No render method reads attackMs,
 * releaseMs, outputGain or stereoWidth; the returned samples do not reflect them.
 */
#include "engine_plugin/instruments/instrument_processor.h"

#include "engine_plugin/instruments/instrument_params.h"
#include "embedding/ascii_case.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace tramelo::instruments
{
using tramelo::embedding::EncodableMap;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Floor rather than truncation makes negative phases wrap upward: -0.25 gives 0.75, not -0.25. The
// oscillators rely on this to accept a phase of any sign or size.
double frac(double x) noexcept
{
    return x - std::floor(x);
}

double sine(double phase) noexcept
{
    return std::sin(twoPi * frac(phase));
}

double saw(double phase) noexcept
{
    return oscillatorShape(1, phase);
}

double square(double phase) noexcept
{
    return oscillatorShape(2, phase);
}

double tri(double phase) noexcept
{
    return oscillatorShape(3, phase);
}

// Guards the four-entry drum tables against an out-of-range index and gives the other callers a
// known variant. A negative value becomes 0 here, whereas oscillatorShape treats it as the
// triangle.
int clampedOscillator(const InstrumentProcessorParams& p) noexcept
{
    return std::clamp(p.oscillator, 0, 3);
}

// Copies row.kind unchanged, which is right for presetRows, whose second column already holds a
// category. Keyword rows hold a voice kind there, so resolveInstrumentParams replaces the category
// afterwards. Fields without a column, such as decayMs and sustainLevel, keep their defaults.
InstrumentProcessorParams paramsFromRow(const tramelo_engine::InstrumentPresetRow& row)
{
    InstrumentProcessorParams p;
    p.category = row.kind;
    tramelo_engine::applyPresetRowValues(row, p);
    return p;
}

// Columns follow InstrumentPresetRow: id, category, oscillator, cutoffHz, and so on to
// padDetuneOffset. Ids must be written in lower case because lookups use a lower-cased key. The
// declared size has to match the rows: a surplus row does not compile, but a shortfall leaves null
// ids that presetRegistry would turn into strings. For drum rows the oscillator column selects the
// kit variant, so tramelo.drum_house plays kit 1.
constexpr std::array<tramelo_engine::InstrumentPresetRow, 34> presetRows { {
    { "tramelo.basic_synth", BasicSynth, 1, 3200, 18, 180, 0.08, 0.36, 0.002, 0.12, 0.56, 0.08, 0, 0.02, 0.008 },
    { "tramelo.bass_mono", Bass, 2, 760, 4, 260, 0.03, 0.31, 0, 0, 0.32, 0.02, 1.25, 0, 0.008 },
    { "tramelo.soft_pad", Pad, 3, 2100, 80, 620, 0.02, 0.31, 0.012, 0.28, 0.47, 0.04, 0, 0.03, 0.008 },
    { "tramelo.zorbit_wavetable", Wavetable, 1, 5200, 6, 240, 0.18, 0.33, 0.006, 0.16, 0.72, 0.14, 0, 0.03, 0.008 },
    { "tramelo.velta_harmonic", Pad, 3, 1980, 72, 760, 0.03, 0.3, 0, 0.1, 0.34, 0.02, 0, 0.02, 0 },
    { "tramelo.vanilla_poly", Keys, 0, 3600, 12, 260, 0.05, 0.33, 0.004, 0.13, 0.58, 0.1, 0, 0.02, 0.008 },
    { "tramelo.duck_synth", Bass, 2, 1780, 2, 130, 0.28, 0.35, 0.003, 0.02, 0.78, 0.24, 9, 0.05, 0.008 },
    { "tramelo.kavo_kick", Drum, 0, 900, 0, 90, 0.42, 0.42, 0, 0, 0.52, 0.4, 16, 0.14, 0.008 },
    { "tramelo.warm_keys", Keys, 0, 3000, 14, 320, 0.06, 0.32, 0.005, 0.12, 0.52, 0.12, 0, 0.02, 0.008 },
    { "tramelo.super_saw", Lead, 1, 6200, 4, 180, 0.22, 0.34, 0.01, 0.2, 0.75, 0.11, 0, 0.03, 0.008 },
    { "tramelo.gentle_pluck", Pluck, 3, 4800, 2, 130, 0.08, 0.33, 0.004, 0.11, 0.68, 0.24, 0, 0.03, 0.008 },
    { "tramelo.sub_bass", Bass, 2, 560, 3, 300, 0.015, 0.33, 0, 0, 0.18, 0.01, 0.85, 0, 0.008 },
    { "tramelo.analog_brass", Brass, 1, 2600, 25, 300, 0.14, 0.33, 0.003, 0.12, 0.55, 0.08, 0, 0.02, 0.008 },
    { "tramelo.drum_acoustic_easy", Drum, 1, 2300, 0, 120, 0.18, 0.41, 0, 0, 0.52, 0.26, 10, 0.15, 0.008 },
    { "tramelo.drum_808_starter", Drum, 0, 1100, 0, 190, 0.36, 0.44, 0, 0, 0.6, 0.35, 24, 0.18, 0.008 },
    { "tramelo.drum_lofi", Drum, 3, 1700, 1, 150, 0.28, 0.41, 0, 0, 0.45, 0.2, 12, 0.2, 0.008 },
    { "tramelo.drum_house", Drum, 1, 2600, 0, 95, 0.24, 0.42, 0, 0, 0.58, 0.28, 14, 0.17, 0.008 },
    { "tramelo.night_bell", Harmonic, 0, 5600, 1, 540, 0.06, 0.3, 0.002, 0.22, 0.76, 0.16, 0, 0.01, 0.008 },
    { "tramelo.fm_keys", Harmonic, 0, 4100, 5, 340, 0.07, 0.32, 0.004, 0.14, 0.66, 0.14, 0, 0.02, 0.008 },
    { "tramelo.vintage_strings", Pad, 1, 2400, 32, 640, 0.08, 0.31, 0.015, 0.24, 0.5, 0.07, 0, 0.02, 0.008 },
    { "tramelo.neo_brass", Brass, 1, 3100, 16, 250, 0.15, 0.33, 0.004, 0.14, 0.61, 0.08, 0, 0.02, 0.008 },
    { "tramelo.reese_bass", Bass, 1, 1300, 4, 200, 0.26, 0.35, 0.015, 0.08, 0.57, 0.16, 5, 0.05, 0.008 },
    { "tramelo.air_pluck", Pluck, 3, 5200, 1, 210, 0.08, 0.33, 0.008, 0.14, 0.72, 0.2, 0, 0.05, 0.008 },
    { "tramelo.cinematic_pad", Pad, 3, 1900, 95, 760, 0.05, 0.3, 0.018, 0.3, 0.44, 0.05, 0, 0.03, 0.008 },
    { "tramelo.velvet_ep", Keys, 0, 3700, 7, 380, 0.07, 0.32, 0.005, 0.16, 0.66, 0.18, 0, 0.02, 0.008 },
    { "tramelo.house_organ", Keys, 2, 3400, 0, 210, 0.11, 0.33, 0.003, 0.1, 0.62, 0.12, 0, 0.02, 0.008 },
    { "tramelo.glass_pluck", Pluck, 3, 5600, 1, 170, 0.09, 0.33, 0.007, 0.14, 0.74, 0.24, 0, 0.03, 0.008 },
    { "tramelo.neon_lead", Lead, 1, 6400, 3, 210, 0.24, 0.34, 0.012, 0.18, 0.78, 0.13, 0, 0.03, 0.008 },
    { "tramelo.mellow_sub", Bass, 2, 420, 6, 420, 0.008, 0.32, 0, 0, 0.1, 0, 0.35, 0, 0.008 },
    { "tramelo.wide_air_pad", Pad, 3, 2300, 74, 700, 0.04, 0.3, 0.02, 0.3, 0.5, 0.05, 0, 0.02, 0.008 },
    { "tramelo.horn_stack", Brass, 1, 2900, 20, 280, 0.16, 0.33, 0.004, 0.12, 0.58, 0.09, 0, 0.02, 0.008 },
    { "tramelo.drum_trap", Drum, 0, 2100, 0, 110, 0.32, 0.42, 0, 0, 0.62, 0.32, 18, 0.2, 0.008 },
    { "tramelo.drum_breakbeat", Drum, 2, 2400, 0, 130, 0.26, 0.42, 0, 0, 0.55, 0.25, 12, 0.18, 0.008 },
    { "tramelo.drum_dnb", Drum, 2, 2600, 0, 105, 0.33, 0.43, 0, 0, 0.67, 0.34, 20, 0.22, 0.008 },
} };

// Built on the first call; initialisation of a local static is thread-safe, and the table is const
// afterwards. emplace keeps the first of two rows with the same id, so a duplicate added later in
// presetRows would have no effect.
const std::unordered_map<std::string, InstrumentProcessorParams>& presetRegistry()
{
    static const std::unordered_map<std::string, InstrumentProcessorParams> registry = [] {
        std::unordered_map<std::string, InstrumentProcessorParams> table;
        for (const auto& row : presetRows)
            table.emplace(row.id, paramsFromRow(row));
        return table;
    }();
    return registry;
}

// ---------------------------------------------------------------- processors

class BasicSynthProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double, double) override
    {
        // The second sine runs an octave below the note, since phase2 advances at half of f. The
        // oscillator number is passed on unclamped, because oscillatorShape gives a triangle for
        // anything outside 0 to 2.
        const double x = 0.78 * oscillatorShape(params.oscillator, v.phase1) + 0.32 * sine(v.phase2)
                       + params.noise * processorNoise(v.seed, i, -1403630843);
        const double y = lowpass(x, params.cutoffHz, v.filterState1);
        advance(v.phase1, f);
        advance(v.phase2, 0.5 * f);
        return static_cast<float>(y);
    }
};

// Layers a dominant sine with a quiet triangle and low harmonics, saturates the sum, then blends
// the untouched sine back in so that drive does not swallow the fundamental. The oscillator
// parameter is not read, so changing it leaves a bass sound as it is.
class BassProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double) override
    {
        const double t = std::clamp(params.tone, 0.0, 1.0);
        const double d = std::clamp(params.drive, 0.0, 1.0);
        const double dt = std::clamp(params.detune, 0.0, 0.012);
        // l fades from 1 as p grows and drives the pitch drop, the body noise and the filter
        // opening together. The drop is limited to 6 semitones: tramelo.duck_synth asks for 9, so
        // a 55 Hz note starts at 55 * 1.414 = 77.8 Hz and is down to about 58.2 Hz at p = 0.1.
        const double l = std::exp(-18.0 * p);
        const double g = std::pow(2.0, std::clamp(params.pitchDropSemitones, 0.0, 6.0) * l / 12.0);
        const double fe = g * f;
        // Tone and drive are already held to 0..1, so the five level sums below stay within their
        // own limits; changing a coefficient can make those limits start to bite.
        const double aTri = std::clamp(0.07 * t + 0.06, 0.05, 0.16);
        const double aFund = std::clamp(0.9 - 0.08 * t, 0.76, 0.92);
        const double a2 = std::clamp(0.07 * t + 0.04 + 0.05 * d, 0.03, 0.16);
        const double a3 = std::clamp(0.04 * t + 0.01 + 0.05 * d, 0.01, 0.1);
        const double a4 = std::clamp(0.02 * d + 0.02 * t, 0.0, 0.05);
        const double a = sine(v.phase1);
        // Harmonics use whole multiples of phase1, so they stay continuous when the phase wraps
        // from 1 to 0. The two noise terms take different offsets; with the same one they would be
        // the same signal at two levels.
        double x = aTri * tri(v.phase2 + 0.125) + aFund * a + a2 * sine(2.0 * v.phase1) + a3 * sine(3.0 * v.phase1)
                 + a4 * tri(4.0 * v.phase1)
                 + std::exp(-60.0 * p) * (0.012 * params.transient + 0.001 + 0.003 * t) * processorNoise(v.seed, i, -1403630843)
                 + (0.02 * t + 0.002) * params.noise * l * processorNoise(v.seed, i, -1384182712);
        // Dividing by tanh(r) keeps an input of 1 at 1 while lifting quieter parts. With drive
        // 0.28 and tone 0.78, r is 1.743, and an input of 0.5 comes out near 0.75.
        const double r = std::max(1.0, 1.5 * d + 1.05 + 0.35 * t);
        if (std::tanh(r) > 0.000001)
            x = std::tanh(x * r) / std::tanh(r);
        const double mSat = std::clamp(0.08 * d + 0.1 * t + 0.22, 0.18, 0.4);
        const double mClean = std::clamp(0.8 - 0.1 * t, 0.62, 0.84);
        const double b = std::clamp(0.22 * t + 0.9 + 0.32 * l, 0.58, 1.38);
        const double y = lowpass(mSat * x + mClean * a, b * params.cutoffHz, v.filterState1);
        // Subtracting a low-passed copy makes a high-pass that removes offset and rumble. It needs
        // filterState2, because filterState1 still holds the main filter. The corner in effect is
        // 50 Hz, the floor lowpass applies to any lower request.
        const double out = y - lowpass(y, 24.0, v.filterState2);
        advance(v.phase1, fe);
        advance(v.phase2, (1.0 + 0.35 * dt) * fe);
        return static_cast<float>(out);
    }
};

class BrassProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double env) override
    {
        const int o = clampedOscillator(params);
        // Vibrato is computed from the sample index, not from a stored phase, so i must count up
        // without gaps within a note. Variant 1 wobbles at 5.3 Hz, and at env = 1 its depth is
        // 0.0024, about 4 cents.
        const double vib = std::sin(twoPi * i * (4.8 + 0.5 * o) / sampleRate);
        const double m = 1.0 + vib * ((0.0003 * o + 0.001) * env + 0.0011);
        // The last two sines sit at fixed frequencies whatever the note, 870 and 1460 Hz for
        // variant 1, and colour all pitches alike.
        const double x = 0.48 * saw(v.phase1) + 0.35 * square(v.phase2)
                       + (0.15 + 0.03 * o) * oscillatorShape(o > 1 ? 1 : 0, 2.0 * v.phase1)
                       + std::exp(-7.0 * p) * (0.55 * params.noise + 0.02) * processorNoise(v.seed, i, -808749310)
                       + 0.07 * std::sin(twoPi * i * (760.0 + 110.0 * o) / sampleRate)
                       + 0.05 * std::sin(twoPi * i * (1320.0 + 140.0 * o) / sampleRate);
        const double b = std::clamp(0.65 * env + 0.85 - 0.12 * p, 0.65, 1.6);
        const double y = lowpass(x, b * params.cutoffHz, v.filterState1);
        advance(v.phase1, m * f);
        // The square runs 0.6 % flat of the saw, so at 440 Hz the two beat about 2.6 times a
        // second. Both share the vibrato factor m, which keeps that ratio constant.
        advance(v.phase2, 0.994 * m * f);
        return static_cast<float>(y);
    }
};

class HarmonicProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double) override
    {
        const int o = clampedOscillator(params);
        // phase2 advances at half of f, so the modulator runs at f for k = 2 and at 1.5 f for k =
        // 3. A whole k keeps it continuous across a wrap of phase2.
        const double k = o >= 2 ? 3.0 : 2.0;
        // Phase modulation: the modulator shifts the carrier phase by up to 0.13 * tone + 0.05 +
        // 0.02 * o cycles. For tramelo.fm_keys (tone 0.66, variant 0) that is about 0.136, so a
        // higher tone means a brighter sound even with the cutoff unchanged.
        const double theta = twoPi * frac(v.phase1 + std::sin(twoPi * k * v.phase2) * (0.13 * params.tone + 0.05 + 0.02 * o));
        const double x = 0.5 * std::sin(theta) + 0.26 * std::sin(2.0 * theta) + 0.18 * std::sin(3.0 * theta)
                       + 0.1 * std::sin(5.0 * theta) + 0.12 * oscillatorShape(o == 3 ? 1 : 3, v.phase2)
                       + (0.12 * params.transient + 0.02) * std::exp(-24.0 * p) * processorNoise(v.seed, i, -1728908718);
        // The cutoff factor falls from 1.25 at p = 0 to 0.9 at p = 1: tramelo.fm_keys with 4100 Hz
        // closes from 5125 to 3690 Hz.
        const double y = lowpass(x, ((1.0 - p) * 0.35 + 0.9) * params.cutoffHz, v.filterState1);
        advance(v.phase1, f);
        advance(v.phase2, 0.5 * f);
        return static_cast<float>(y);
    }
};

class KeysProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double) override
    {
        const int o = clampedOscillator(params);
        const double b = std::clamp(0.75 * params.tone + 0.75 + 0.2 * (1.0 - p), 0.6, 1.7);
        double x = 0.0;
        // Variant 2, which tramelo.house_organ uses, is built from squares and a short click; the
        // others are built mainly from sines. Both branches read the phases in the same way, so
        // the shared filter and phase updates below serve either.
        if (o == 2)
        {
            x = 0.48 * square(v.phase1) + 0.28 * square(v.phase2) + 0.16 * square(1.5 * v.phase2) + 0.11 * saw(v.phase2 + 0.13)
              + std::exp(-52.0 * p) * (0.18 * params.transient + 0.04) * processorNoise(v.seed, i, 303221232);
        }
        else
        {
            // Scales phase2 by slightly more than 1, increasingly so for higher notes: 440 Hz
            // gives 1.00022, and the cap of 1.005 is reached at 10 kHz.
            const double s = 1.0 + std::clamp(0.0000005 * f, 0.0, 0.005);
            x = 0.58 * sine(v.phase1) + 0.26 * sine(s * v.phase2) + 0.15 * oscillatorShape(o == 1 ? 1 : 0, 1.5 * s * v.phase2)
              + 0.11 * oscillatorShape(o == 3 ? 3 : 0, (2.4 + 0.25 * o) * v.phase2)
              + std::exp(-36.0 * p) * (0.3 * params.transient + 0.09) * processorNoise(v.seed, i, 1415191774);
        }
        const double y = lowpass(x, b * params.cutoffHz, v.filterState1);
        advance(v.phase1, f);
        advance(v.phase2, 2.0 * f);
        return static_cast<float>(y);
    }
};

class LeadProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double env) override
    {
        // Vibrato at 5.1 Hz whose depth grows with env from 0.1 % to 0.3 %, so quieter stretches
        // of the envelope sound steadier.
        const double m = 1.0 + std::sin(twoPi * 5.1 * i / sampleRate) * (0.002 * env + 0.001);
        const double x = 0.68 * saw(v.phase1) + 0.42 * square(v.phase2) + 0.18 * tri(1.99 * v.phase1)
                       + std::exp(-12.0 * p) * 0.35 * params.noise * processorNoise(v.seed, i, -1403630843);
        const double b = std::clamp(1.2 - 0.35 * p, 0.8, 1.55);
        const double y = lowpass(x, b * params.cutoffHz, v.filterState1);
        advance(v.phase1, m * f);
        // The square is tuned 1 % above the saw, about 17 cents, for a beating sound. This spread
        // is fixed; params.detune is not read here.
        advance(v.phase2, 1.01 * m * f);
        return static_cast<float>(y);
    }
};

class PadProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double) override
    {
        // Half the spread between the two oscillators, as a fraction of f. tramelo.cinematic_pad
        // has 0.008 + 0.018 = 0.026, so a 100 Hz note runs at 97.4 and 102.6 Hz.
        // tramelo.velta_harmonic has 0 for both values and stays in unison.
        const double dd = std::clamp(params.padDetuneOffset + params.detune, 0.0, 0.03);
        const double slow = std::sin(twoPi * 0.23 * i / sampleRate);
        const double x = 0.48 * sine(v.phase1) + 0.4 * tri(v.phase2) + 0.18 * saw(v.phase1 + 0.25)
                       + 0.5 * params.noise * processorNoise(v.seed, i, -1403630843);
        // The filter closes as p grows while a 0.23 Hz sweep moves it by 0.15 either way: between
        // 1.05 and 1.35 times the cutoff at p = 0, and between 0.55 and 0.85 at p = 1.
        const double b = std::clamp(0.5 * (1.0 - p) + 0.7 + 0.15 * slow, 0.5, 1.35);
        const double y = lowpass(x, b * params.cutoffHz, v.filterState1);
        advance(v.phase1, (1.0 - dd) * f);
        advance(v.phase2, (1.0 + dd) * f);
        return static_cast<float>(y);
    }
};

class PluckProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double) override
    {
        // The pluck shape is part of the sound itself, and its decay follows p rather than
        // seconds. At p = 0.1 the noise burst is down to 6 % while the pitched part still has 52
        // %. The added 0.12 leaves some attack noise even with transient at 0.
        const double x = std::exp(-28.0 * p) * (params.transient + 0.12) * processorNoise(v.seed, i, -1403630843)
                       + std::exp(-6.5 * p) * (0.36 * sine(v.phase2) + 0.62 * tri(v.phase1));
        const double y = lowpass(x, ((1.0 - p) * 0.25 + 1.1) * params.cutoffHz, v.filterState1);
        advance(v.phase1, f);
        advance(v.phase2, 2.0 * f);
        return static_cast<float>(y);
    }
};

class WavetableProcessor final : public InstrumentProcessor
{
public:
    float render(InstrumentVoiceState& v, const InstrumentRenderNote&, int i, int, double f, double p, double) override
    {
        // A slow sine bends another slow sine, giving a value within -1..1 that shifts the read
        // position by up to 0.18 cycles. This makes the timbre drift without a stored table.
        const double w = std::sin(std::sin(twoPi * 0.35 * i / sampleRate) + twoPi * v.phase2);
        const double theta = frac(v.phase1 + 0.18 * w);
        const double x = std::sin(twoPi * theta) + 0.33 * std::sin(2.0 * twoPi * theta) + 0.22 * saw(1.5 * theta);
        const double y = lowpass(x, (1.1 - 0.25 * p) * params.cutoffHz, v.filterState1);
        advance(v.phase1, f);
        // A fixed 0.27 Hz, independent of the note, so one sweep of phase2 takes about 3.7 seconds
        // at any pitch.
        advance(v.phase2, 0.27);
        return static_cast<float>(y);
    }
};

class DrumProcessor final : public InstrumentProcessor
{
public:
    enum class Voice { kick, snare, clap, tom, hat };

    // The switch settles all pitches from 35 to 53, plus 55, 57 and 59. The ranges after it
    // therefore decide the rest: 30 gives kick, 56 gives tom and 64 gives hat.
    static Voice voiceForPitch(int pitch) noexcept
    {
        switch (pitch)
        {
            case 35: case 36: return Voice::kick;
            case 38: case 40: return Voice::snare;
            case 37: case 39: return Voice::clap;
            case 41: case 43: case 45: case 47: case 48: case 50: return Voice::tom;
            case 42: case 44: case 46: case 49: case 51: case 52: case 53: case 55: case 57: case 59: return Voice::hat;
            default: break;
        }
        if (pitch < 35)
            return Voice::kick;
        if (pitch <= 44)
            return Voice::snare;
        if (pitch <= 52)
            return Voice::clap;
        if (pitch <= 63)
            return Voice::tom;
        return Voice::hat;
    }

    float render(InstrumentVoiceState& v, const InstrumentRenderNote& note, int i, int, double f, double p, double) override
    {
        // Each table has one entry per kit, indexed by the clamped oscillator; a fifth kit would
        // need a new entry in all of them and a wider clamp.
        static constexpr std::array<double, 4> kickDepth { 22, 12, 16, 14 };
        static constexpr std::array<double, 4> kickShape { 1.35, 1, 1, 1 };
        static constexpr std::array<double, 4> snareFactor { 1.25, 1.6, 1.85, 1.45 };
        static constexpr std::array<double, 4> tomFactor { 0.85, 1, 1.18, 0.95 };
        static constexpr std::array<double, 4> hatDecay { 14, 18, 16, 11 };
        const int kit = clampedOscillator(params);
        double out = 0.0;
        switch (voiceForPitch(note.pitch))
        {
            case Voice::kick:
            {
                // Depth in semitones is the kit's base plus the preset's drop, limited to three
                // octaves: tramelo.kavo_kick has 22 + 16 = 38 and gets 36. In the next line p must
                // not exceed 1, because kit 0 raises 1 - p to the power 1.35 and a negative base
                // would give NaN, which the clamp passes through into the phases.
                const double depth = std::clamp(kickDepth[kit] + params.pitchDropSemitones, 0.0, 36.0);
                const double fk = std::clamp(f * std::pow(2.0, -depth * std::pow(1.0 - p, kickShape[kit]) / 12.0), 24.0, 1400.0);
                const double x = (0.8 + 0.06 * kit) * sine(v.phase1) + (kit == 0 ? 0.36 : 0.22) * sine(v.phase2)
                               + std::exp(-40.0 * p) * ((0.34 + 0.07 * kit) * params.transient + 0.07) * processorNoise(v.seed, i, -464023304)
                               + std::exp(-58.0 * p) * (kit == 1 || kit == 2 ? 0.08 : 0.03) * std::sin(10.0 * twoPi * v.phase2);
                out = lowpass(x, (0.9 * (1.0 - p) + 0.75) * params.cutoffHz, v.filterState1);
                advance(v.phase1, fk);
                advance(v.phase2, 0.5 * fk);
                break;
            }
            case Voice::snare:
            {
                const double fs = snareFactor[kit] * f;
                const double x = 0.2 * sine(v.phase2) * std::exp(-10.0 * p) + 0.36 * sine(v.phase1) * std::exp(-8.0 * p)
                               + std::exp(-(9.0 + 1.2 * kit) * p) * (0.55 + 0.16 * kit + 0.55 * params.noise) * processorNoise(v.seed, i, -1575993846);
                // A high-pass made by subtraction, using filterState2; kick and tom filter through
                // filterState1 instead. The corner rises with the kit, from 780 Hz to 1200 Hz.
                out = x - lowpass(x, 780.0 + 140.0 * kit, v.filterState2);
                advance(v.phase1, fs);
                advance(v.phase2, 1.72 * fs);
                break;
            }
            case Voice::clap:
            {
                // Kit 1 plays a short pitched blip at 3.2 times f with a little noise; the other
                // kits use noise alone and so leave both phases untouched.
                if (kit == 1)
                {
                    out = 0.34 * sine(v.phase1) * std::exp(-22.0 * p) + 0.28 * std::exp(-26.0 * p) * processorNoise(v.seed, i, -1192371578);
                    advance(v.phase1, 3.2 * f);
                }
                else
                {
                    // Three overlapping bumps centred on p = 0.028, 0.068 and 0.112. They sum to
                    // more than 1 early on, about 1.6 at p = 0, so the clamp holds the level at 1
                    // before it falls to about 0.45 at p = 0.2.
                    const double bursts = std::clamp(std::exp(-125.0 * (p - 0.068) * (p - 0.068)) + std::exp(-95.0 * (p - 0.028) * (p - 0.028))
                                                         + std::exp(-165.0 * (p - 0.112) * (p - 0.112)),
                                                     0.0, 1.0);
                    out = (0.22 * std::exp(-(10.0 + 1.5 * kit) * p) + 0.78 * bursts) * processorNoise(v.seed, i, -1192371578);
                }
                break;
            }
            case Voice::tom:
            {
                // Limits keep very low or high notes within a tom-like range: in kit 0 a 65 Hz
                // note would give 55 Hz and is raised to 70. The second partial at 1.6 times this
                // is deliberately not a harmonic.
                const double ft = std::clamp(tomFactor[kit] * f, 70.0, 900.0);
                const double x = std::exp(-42.0 * p) * (0.14 * params.transient + 0.03) * processorNoise(v.seed, i, 495032366)
                               + 0.24 * std::exp(-8.5 * p) * tri(v.phase2) + 0.56 * std::exp(-6.5 * p) * sine(v.phase1);
                out = lowpass(x, 1.1 * params.cutoffHz, v.filterState1);
                advance(v.phase1, ft);
                advance(v.phase2, 1.6 * ft);
                break;
            }
            case Voice::hat:
            {
                const double x = 0.06 * sine(1.7 * v.phase1) + 0.16 * saw(v.phase2) + 0.23 * square(v.phase1)
                               + std::exp(-hatDecay[kit] * p) * processorNoise(v.seed, i, -616938176);
                out = x - lowpass(x, 4800.0 + 380.0 * kit, v.filterState2);
                // Hat pitches are fixed per kit and ignore f, so all hat notes of a kit share one
                // tuning. At low sample rates a step may exceed a whole cycle, which the wrap in
                // advance absorbs.
                advance(v.phase1, 6400.0 + 750.0 * kit);
                advance(v.phase2, 8900.0 + 980.0 * kit);
                break;
            }
        }
        return static_cast<float>(out);
    }
};
} // namespace

// Zero, negative and NaN rates all end up as 8000. This keeps divisions by sampleRate valid and
// the upper cutoff limit at 3600 Hz or more, above the 50 Hz lower limit as std::clamp requires.
void InstrumentProcessor::init(const InstrumentProcessorParams& newParams, double rate)
{
    params = newParams;
    sampleRate = rate > 8000.0 ? rate : 8000.0;
}

// One-pole filter: each call moves state a fixed share of the way to the input. At 48 kHz and 3200
// Hz, a is about 0.658, so the share is 34 %. Because a stays between 0 and 1, the filter cannot
// run away. Each filter in a voice needs its own state variable.
double InstrumentProcessor::lowpass(double input, double cutoffHz, double& state) const noexcept
{
    const double cutoff = std::clamp(cutoffHz, 50.0, 0.45 * sampleRate);
    const double a = std::exp(-twoPi * cutoff / sampleRate);
    state = state + (1.0 - a) * (input - state);
    return state;
}

// Storing only the fraction keeps the phase small, so long notes lose no precision. At 48 kHz, 440
// Hz adds about 0.00917 per call.
void InstrumentProcessor::advance(double& phase, double hz) const noexcept
{
    phase = frac(phase + hz / sampleRate);
}

// At phase 0.25 the shapes give sine 1, saw -0.5, square 1 and triangle 0. The triangle starts at
// -1 and peaks at phase 0.5, so it is not aligned with the sine. Type 3 and any unknown number
// share the default case.
double oscillatorShape(int type, double phase) noexcept
{
    const double x = frac(phase);
    switch (type)
    {
        case 0: return std::sin(twoPi * x);
        case 1: return 2.0 * x - 1.0;
        case 2: return x < 0.5 ? 1.0 : -1.0;
        default: return x < 0.5 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x;
    }
}

// Stateless noise: the same seed, sample index and offset give the same value, so a note renders
// identically each time. Offsets separate the streams within one voice.
double processorNoise(std::int32_t seed, int sampleIndex, std::int32_t offset) noexcept
{
    // Wrapping 32-bit arithmetic: unsigned on purpose.
    std::uint32_t h = static_cast<std::uint32_t>(seed) * 747796405u - static_cast<std::uint32_t>(sampleIndex) * 172363003u
                    + static_cast<std::uint32_t>(offset);
    // Unsigned shifts bring in zeros from the left; on a negative signed value they would copy the
    // sign bit and change the sequence.
    h ^= h >> 16;
    h *= 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    // Keeps 24 bits and maps them to -1 up to just under 1: 0 gives -1 and 8388608 gives 0.
    return static_cast<double>((h ^ (h >> 16)) & 16777215u) / 16777216.0 * 2.0 - 1.0;
}

// An unknown category falls back to the basic synth, so the result is not null. The caller owns
// the processor and still has to call init on it.
std::unique_ptr<InstrumentProcessor> createInstrumentProcessor(std::int32_t category)
{
    switch (category)
    {
        case Bass: return std::make_unique<BassProcessor>();
        case Pad: return std::make_unique<PadProcessor>();
        case Lead: return std::make_unique<LeadProcessor>();
        case Pluck: return std::make_unique<PluckProcessor>();
        case Keys: return std::make_unique<KeysProcessor>();
        case Brass: return std::make_unique<BrassProcessor>();
        case Wavetable: return std::make_unique<WavetableProcessor>();
        case Harmonic: return std::make_unique<HarmonicProcessor>();
        case Drum: return std::make_unique<DrumProcessor>();
        default: return std::make_unique<BasicSynthProcessor>();
    }
}

// An exact preset id wins over the keywords, and the name matters only when the id is not in the
// table. The result is a copy, so later overrides leave the registry unchanged.
InstrumentProcessorParams resolveInstrumentParams(std::string_view instrumentId, std::string_view instrumentName)
{
    const auto key = tramelo_engine::instrumentIdKey(instrumentId);
    const auto& registry = presetRegistry();
    if (const auto found = registry.find(key); found != registry.end())
        return found->second;
    // The keyword classes are the live registry's; their categories here are
    // the voice kinds shifted past the sampled kind (bass 2 -> Bass 1, ...).
    if (const auto* row = tramelo_engine::instrumentKeywordClass(key + " " + tramelo::lowerAscii(instrumentName)))
    {
        auto params = paramsFromRow(*row);
        // Replaces the voice kind that paramsFromRow copied: drum 10 becomes 9, while kind 0 stays
        // out of the subtraction, which would make it -1.
        params.category = row->kind == 0 ? BasicSynth : row->kind - 1;
        return params;
    }
    // at throws if the id is absent, so the tramelo.basic_synth row must stay in presetRows.
    return registry.at("tramelo.basic_synth");
}

// Apply this after resolving, since the preset would otherwise overwrite the map's values. It caps
// outputGain at 0.75, above the highest preset value of 0.44, and leaves the category alone.
void applyInstrumentParamMap(InstrumentProcessorParams& params, const EncodableMap& map)
{
    tramelo_engine::applyVoiceValueMap(params, map, 0.75);
}

} // namespace tramelo::instruments
