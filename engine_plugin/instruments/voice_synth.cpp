/*
 * Computes synth-voice samples and frames of sampled instruments, with no state kept between
 * calls. prepareSynthVoice first works out the weights that stay constant for a note and puts them
 * into numbered slots of SynthVoice; renderModel then picks the voice kind's formula, a template
 * that runs on one double or on a batch of lanes. renderSynthVoiceSamples drives runs through
 * these batches, some kinds in separate passes, and applies the drive and saturation that
 * renderSynthVoiceSample leaves out. The sampled side stands apart: renderSampledFrame and
 * renderGranularFrame each find a read position in decoded audio and share playableWindow and
 * readFrame.
 */
#include "engine_plugin/instruments/voice_synth.h"

#include "engine_plugin/instruments/voice_math.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
// Truncates towards zero and wraps modulo 2^32, as an integer conversion would: -1.5 becomes -1
// and then 4294967295. A direct cast of a double outside the type's range is undefined, hence the
// detour. Infinity and NaN give 0.
std::uint32_t wrappedSeedOfLargeValue(double value) noexcept
{
    if (! std::isfinite(value))
        return 0u;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    // fmod keeps the sign of its first argument, so negative values are moved up by one full
    // range.
    if (wrapped < 0.0)
        wrapped += 4294967296.0;
    return static_cast<std::uint32_t>(wrapped);
}

// Named, so that unity batches never meet another file's helpers of the same name.
namespace voice_synth_math
{
namespace
{
using voice_math::cosTurns;
using voice_math::exp2Of;
using voice_math::expOf;
using voice_math::sinTurns;
using voice_math::tanhOf;

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Four samples of one voice at once: independent chains the processor can
// overlap (and the compiler pair into vector instructions), where one
// sample's polynomials wait on each other. Models whose samples are one long
// chain take two batches at once (wideLanes).
constexpr int batchLanes = 4;
// Must stay a multiple of batchLanes, or the wide renderer no longer covers whole batches.
constexpr int wideLanes = 8;

// Stands in for double in the models. A plain declaration leaves the lanes unset, so they must be
// written before they are read. The constructor from double is implicit on purpose: lines such as
// "const T f = s.frequency" must compile for both types.
template <int lanes>
struct Lanes
{
    double v[lanes];

    Lanes() noexcept = default;
    Lanes(double x) noexcept // NOLINT: constants broadcast to every lane
    {
        for (auto& lane : v)
            lane = x;
    }
};

// Unsigned, so that sums and products wrap with a defined result.
template <int lanes>
struct SeedLanes
{
    std::uint32_t v[lanes];
};

using Batch = Lanes<batchLanes>;
using SeedBatch = SeedLanes<batchLanes>;

// The scalar twin of the overloads below; with it one model template serves a single sample and a
// batch.
template <typename F>
[[gnu::always_inline]] double each(double x, F f) noexcept
{
    return f(x);
}

// Lane i of the result depends on lane i of the input alone, so a batch follows the same formula
// as the single samples it replaces.
template <int n, typename F>
[[gnu::always_inline]] Lanes<n> each(const Lanes<n>& x, F f) noexcept
{
    Lanes<n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = f(x.v[i]);
    return r;
}

template <int n, typename F>
[[gnu::always_inline]] Lanes<n> each(const Lanes<n>& x, const Lanes<n>& y, F f) noexcept
{
    Lanes<n> r;
    for (int i = 0; i < n; ++i)
        r.v[i] = f(x.v[i], y.v[i]);
    return r;
}

// Defines each operator for batch with batch, batch with double and double with batch. The mixed
// forms are needed because template deduction does not apply the implicit conversion from double.
#define TRAMELO_BATCH_OPERATOR(op)                                                                                     \
    template <int n>                                                                                                   \
    [[maybe_unused, gnu::always_inline]] inline Lanes<n> operator op(const Lanes<n>& a, const Lanes<n>& b) noexcept    \
    {                                                                                                                  \
        return each(a, b, [](double x, double y) { return x op y; });                                                 \
    }                                                                                                                  \
    template <int n>                                                                                                   \
    [[maybe_unused, gnu::always_inline]] inline Lanes<n> operator op(const Lanes<n>& a, double b) noexcept             \
    {                                                                                                                  \
        return each(a, [b](double x) { return x op b; });                                                             \
    }                                                                                                                  \
    template <int n>                                                                                                   \
    [[maybe_unused, gnu::always_inline]] inline Lanes<n> operator op(double a, const Lanes<n>& b) noexcept             \
    {                                                                                                                  \
        return each(b, [a](double y) { return a op y; });                                                             \
    }
TRAMELO_BATCH_OPERATOR(+)
TRAMELO_BATCH_OPERATOR(-)
TRAMELO_BATCH_OPERATOR(*)
TRAMELO_BATCH_OPERATOR(/)
#undef TRAMELO_BATCH_OPERATOR

template <int n>
[[gnu::always_inline]] inline Lanes<n> operator-(const Lanes<n>& a) noexcept
{
    return each(a, [](double x) { return -x; });
}

// One of voice_math's functions on every lane.
template <auto function, typename T>
[[gnu::always_inline]] T lanewise(const T& x) noexcept
{
    // The function is a template argument, not a pointer passed at run time, so the call can be
    // inlined into the lane loop.
    return each(x, [](double y) { return function(y); });
}

// Measured from the floor, so a negative phase also lands in [0, 1): -0.25 gives 0.75.
template <typename T>
[[gnu::always_inline]] T frac(const T& x) noexcept
{
    return lanewise<voice_math::fractionOf>(x);
}

// The sine of x turns.
template <typename T>
[[gnu::always_inline]] T sin1(const T& x) noexcept
{
    return lanewise<sinTurns>(x);
}

// Expects a phase already wrapped to [0, 1) and rises from -1 towards 1.
template <typename T>
[[gnu::always_inline]] T saw(const T& x) noexcept
{
    return 2.0 * x - 1.0;
}

// 1 in the first half of the turn, -1 from 0.5 on, for a phase already wrapped to [0, 1).
template <typename T>
[[gnu::always_inline]] T sq(const T& x) noexcept
{
    // Arithmetic rather than a choice: the compiler makes per-lane branches of choices this cheap.
    return each(x, [](double y) { return static_cast<double>(y < 0.5) * 2.0 - 1.0; });
}

template <typename T>
[[gnu::always_inline]] T tri(const T& x) noexcept
{
    return each(x, [](double y) { return 1.0 - 4.0 * std::fabs(y - 0.5); });
}

// Needs lo <= hi. NaN fails both comparisons and comes back unchanged, so a caller that must
// exclude it needs a test of its own.
[[gnu::always_inline]] inline double clamp(double x, double lo, double hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

template <int n>
[[gnu::always_inline]] inline Lanes<n> clamp(const Lanes<n>& x, double lo, double hi) noexcept
{
    return each(x, [lo, hi](double y) { return clamp(y, lo, hi); });
}

// Types 0, 1 and 2 are sine, saw and square; any other number is a triangle. Each result is
// rounded to single precision before the models weigh it.
template <typename T>
[[gnu::always_inline]] T basicOscillator(int type, const T& x) noexcept
{
    const T y = frac(x);
    switch (type)
    {
        case 0: return each(sin1(y), [](double z) { return static_cast<double>(static_cast<float>(z)); });
        case 1: return each(saw(y), [](double z) { return static_cast<double>(static_cast<float>(z)); });
        case 2: return each(sq(y), [](double z) { return static_cast<double>(static_cast<float>(z)); });
        default: return each(tri(y), [](double z) { return static_cast<double>(static_cast<float>(z)); });
    }
}

// Shifts and odd multipliers are each reversible, so different inputs give different outputs, and
// neighbouring sample numbers end up far apart. Zero maps to zero.
[[gnu::always_inline]] inline std::uint32_t mixHash(std::uint32_t h) noexcept
{
    h ^= h >> 16;
    h *= 0x85ebca77u;
    h ^= h >> 13;
    h *= 0xc2b2ae3du;
    return h ^ (h >> 16);
}

// The same base and k always give the same value, so noise can be redrawn for any sample in any
// order. The low 24 bits are scaled: 0 gives -1, 0x800000 gives 0, and 0xffffff just under 1.
[[gnu::always_inline]] inline double noiseOf(std::uint32_t base, std::int32_t k) noexcept
{
    const std::uint32_t h = base * 747796405u + static_cast<std::uint32_t>(k);
    return static_cast<double>(mixHash(h) & 0xffffffu) / 16777216.0 * 2.0 - 1.0;
}

// Must give the same values as the scalar form above: the last samples of a run are drawn with
// that one.
template <int n>
[[gnu::always_inline]] inline Lanes<n> noiseOf(const SeedLanes<n>& base, std::int32_t k) noexcept
{
    // Stage by stage over the lanes, so that each stage is one vector operation.
    std::uint32_t h[n];
    for (int i = 0; i < n; ++i)
        h[i] = base.v[i] * 747796405u + static_cast<std::uint32_t>(k);
    for (int i = 0; i < n; ++i)
        h[i] = mixHash(h[i]);
    Lanes<n> r;
    // 24 bits: exact through a signed conversion.
    for (int i = 0; i < n; ++i)
        r.v[i] = static_cast<double>(static_cast<std::int32_t>(h[i] & 0xffffffu)) / 16777216.0 * 2.0 - 1.0;
    return r;
}

// One sample (T double) or a batch (T Lanes) of a prepared voice.
template <typename T, typename Seeds>
struct Voice
{
    // A reference, so the prepared voice must outlive this object.
    const SynthVoice& s;
    // Seconds; the models multiply it by frequencies in hertz to get phases in turns.
    T t;
    // The part of the note that has passed. The models use it for their decays, often as q = 1 -
    // progress.
    T progress;
    // Read by the lead and brass models, for vibrato depth and, in the brass, level.
    T env;
    // The seed plus the sample number: where every noise draw starts.
    Seeds noiseBase;

    // White noise in [-1, 1) from the seed, the sample number and a model constant.
    // Inlined like every step here: a call from the AVX2 build of the
    // batch renderer would run the baseline build of the callee.
    [[gnu::always_inline]] T noise(std::int32_t k) const noexcept { return noiseOf(noiseBase, k); }
};

// ---- Basic: c0 the output weight.

void prepareBasic(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Not clamped, since basicOscillator turns any number outside 0 to 2 into a triangle.
    s.mode = p.oscillator;
    // Tone 0 gives three quarters of the cutoff weight, tone 1 all of it.
    s.c[0] = (0.75 + 0.25 * p.tone) * s.cutoffWeight;
}

// The octave below is taken from f * t, not from P: half of a phase already wrapped to one turn
// would flip the sine's sign at each wrap.
template <typename T, typename Seeds>
[[gnu::always_inline]] T basicModel(const Voice<T, Seeds>& v, const T& P) noexcept
{
    const auto& s = v.s;
    const T f = s.frequency;
    return (0.12 * sin1(2.0 * f * v.t) + 0.72 * basicOscillator(s.mode, P) + 0.3 * sin1(f * v.t / 2.0)
            + s.noise * v.noise(-1767804980))
         * s.c[0];
}

// ---- Bass

enum BassConstant
{
    // Slots in SynthVoice::c, written by prepareBass and read by the bass steps. Other kinds
    // number the same slots for themselves, so they mean this only in a bass voice. The array must
    // have room for all 14.
    bassDrop, bassDetune, bassTri, bassMain, bassHarm2, bassHarm3, bassHarm4, bassNoise, bassClick, bassDriveK,
    bassSatNorm, bassSat, bassDry, bassOut
};

void prepareBass(SynthVoice& s, const InstrumentParams& p) noexcept
{
    const double Q = clamp(p.tone, 0.0, 1.0);
    const double D = clamp(p.drive, 0.0, 1.0);
    // Runs from 1.05 with tone and drive at 0 to 2.9 with both at 1, so tanh(k), the divisor
    // below, is well away from zero.
    const double k = std::max(1.5 * D + 1.05 + 0.35 * Q, 1.0);
    // Semitones to octaves, at most 6 / 12 = 0.5. bassSweep relies on that limit: exp2OfSmall
    // holds only up to one half, so a larger drop would need another function there.
    s.c[bassDrop] = clamp(p.pitchDropSemitones, 0.0, 6.0) / 12.0;
    // A frequency ratio from 1 to 1 + 0.35 * 0.012 = 1.0042.
    s.c[bassDetune] = 1.0 + 0.35 * (p.detune < 0.0 ? 0.0 : std::min(p.detune, 0.012));
    s.c[bassTri] = clamp(0.07 * Q + 0.06, 0.05, 0.16);
    s.c[bassMain] = clamp(0.9 - 0.08 * Q, 0.76, 0.92);
    s.c[bassHarm2] = clamp(0.07 * Q + 0.04 + 0.05 * D, 0.03, 0.16);
    s.c[bassHarm3] = clamp(0.04 * Q + 0.01 + 0.05 * D, 0.01, 0.1);
    s.c[bassHarm4] = clamp(0.02 * D + 0.02 * Q, 0.0, 0.05);
    s.c[bassNoise] = (0.02 * Q + 0.002) * p.noise;
    s.c[bassClick] = 0.012 * p.transient + 0.001 + 0.003 * Q;
    s.c[bassDriveK] = k;
    // Undoes the saturation's loss of level: a wave at 1 enters as k, and tanh(k) / tanh(k) is 1
    // again, whatever the drive.
    s.c[bassSatNorm] = 1.0 / std::tanh(k);
    s.c[bassSat] = clamp(0.1 * Q + 0.22 + 0.08 * D, 0.18, 0.4);
    s.c[bassDry] = clamp(0.8 - 0.1 * Q, 0.62, 0.84);
    s.c[bassOut] = 0.28 * s.cutoffWeight + 0.56 + 0.08 * Q;
}

// The bass in three steps. A sample's steps wait on each other all the way
// through (the decays set the pitch, the pitch the waveform, the waveform the
// saturation), so a run of samples takes each step as a pass of its own,
// where different samples' steps overlap.
template <typename T>
struct BassSweep
{
    // The slow decay from 1 to 0. It bends the pitch, fades one of the noise parts and lifts the
    // output level at the start.
    T a;
    T click;
    // In turns and not wrapped, because bassTone also needs 4 times and the detuned multiple of
    // it.
    T phase;
};

template <typename T>
struct BassTone
{
    // The saturation's input, the dry sine beside it and the output level.
    T driven;
    T dry;
    T level;
};

// Takes time and progress alone: the step draws no noise, so the bass pass need not build seeds
// for it.
template <typename T>
[[gnu::always_inline]] BassSweep<T> bassSweep(const SynthVoice& voice, const T& t, const T& progress) noexcept
{
    const auto& c = voice.c;
    // exp(-18 p) and exp(-60 p) from one exponential, by squaring. Progress
    // is 0..1 (held there), so neither exponential needs its range clamps.
    const T e6 = lanewise<voice_math::expOfInRange>(-6.0 * clamp(progress, 0.0, 1.0));
    // Each product adds exponents: 6 + 6 = 12, 12 + 12 = 24, then 12 + 6 = 18 for a and 24 + 24 +
    // 12 = 60 for the click. At progress 0.1 that leaves about 0.165 of a and 0.0025 of the click.
    const T e12 = e6 * e6;
    const T e24 = e12 * e12;
    const T a = e12 * e6;
    const T click = e24 * e24 * e12;
    // The drop is at most half an octave and a at most 1.
    const T fb = voice.frequency * lanewise<voice_math::exp2OfSmall>(c[bassDrop] * a);
    // The phase comes from t directly, with nothing carried over from the sample before, so
    // samples can be computed in any order or side by side.
    return { a, click, fb * t };
}

template <typename T, typename Seeds>
[[gnu::always_inline]] BassTone<T> bassTone(const Voice<T, Seeds>& v, const BassSweep<T>& sweep) noexcept
{
    const auto& c = v.s.c;
    const T& a = sweep.a;
    const T& phase = sweep.phase;
    // The second and third harmonics by the double- and triple-angle rules.
    const T main = sin1(phase);
    const T cosine = lanewise<cosTurns>(phase);
    const T o = frac(frac(c[bassDetune] * phase) + 0.125);
    // Already carries its weight, while harm3 below gets its own in the sum.
    const T harm2 = c[bassHarm2] * (2.0 * main * cosine);
    const T harm3 = main * (3.0 - 4.0 * main * main);
    const T l = frac(4.0 * phase);
    const T s = c[bassTri] * tri(o) + c[bassMain] * main + harm2 + c[bassHarm3] * harm3 + c[bassHarm4] * tri(l)
              + c[bassNoise] * a * v.noise(-1384182712) + sweep.click * c[bassClick] * v.noise(-1575993846);
    // The level is highest at the start: with tone and cutoff weight at 1, bassOut is 0.92, and a
    // adds 0.08 for 1.0, held at 0.98.
    return { c[bassDriveK] * s, c[bassDry] * main, clamp(c[bassOut] + 0.08 * a, 0.46, 0.98) };
}

// The driven wave and the clean sine are mixed after the tanh, so part of the fundamental stays
// unsaturated at any drive.
template <typename T>
[[gnu::always_inline]] T bassSaturated(const SynthVoice& voice, const BassTone<T>& tone) noexcept
{
    const auto& c = voice.c;
    const T sat = lanewise<tanhOf>(tone.driven) * c[bassSatNorm];
    return (c[bassSat] * sat + tone.dry) * tone.level;
}

// The same three steps that renderBassBatches takes as separate passes; a change to their order or
// inputs must be made in both places.
template <typename T, typename Seeds>
[[gnu::always_inline]] T bassModel(const Voice<T, Seeds>& v) noexcept
{
    return bassSaturated(v.s, bassTone(v, bassSweep(v.s, v.t, v.progress)));
}

// ---- Pad: c0 the detune.

void preparePad(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Cannot be negative and ends at 3 percent. padModel uses it both upwards and downwards.
    s.c[0] = clamp(p.detune + p.padDetuneOffset, 0.0, 0.03);
}

template <typename T, typename Seeds>
[[gnu::always_inline]] T padModel(const Voice<T, Seeds>& v, const T& P, const T& q) noexcept
{
    const auto& s = v.s;
    // One voice is raised and one lowered by the same share, so they drift against each other at 2
    // * f * dp: at 220 Hz and 0.01 that is 4.4 times a second.
    const T dp = s.c[0];
    const T f = s.frequency;
    // A slow swell at 0.23 Hz around a centre that sinks from 1.15 to 0.85 as q goes from 1 to 0.
    const T mov = clamp(0.2 * sin1(0.23 * v.t) + 0.85 + 0.3 * q, 0.6, 1.35);
    return (0.4 * tri(frac((1.0 + dp) * f * v.t)) + 0.48 * sin1((1.0 - dp) * f * v.t) + 0.18 * saw(frac(P + 0.25))
            + 0.55 * s.noise * v.noise(-1192371578))
         * s.cutoffWeight * mov;
}

// ---- Lead

template <typename T, typename Seeds>
[[gnu::always_inline]] T leadModel(const Voice<T, Seeds>& v, const T& P, const T& Pd) noexcept
{
    // P and Pd are the wrapped phases at the note's frequency and at its detuned one, both from
    // renderModel.
    const auto& s = v.s;
    // 32.04 radians per second are 5.1 turns.
    constexpr double vibratoRadians = 32.044245066615886;
    // Must describe the same speed as vibratoRadians: one serves the cosine in turns, the other
    // the division.
    constexpr double vibratoTurns = 5.1;
    // The phase a sine vibrato adds up to, the integral of depth * f * sin(wt), which is depth * f
    // / w * (1 - cos(wt)). It is 0 at t = 0, so the note starts on its plain phase. With env at 1
    // the depth is 0.003: 1.32 Hz at 440 Hz, at most about 0.082 turns.
    const T vib = (0.002 * v.env + 0.001) * s.frequency / vibratoRadians * (1.0 - lanewise<cosTurns>(vibratoTurns * v.t));
    const T pA = frac(P + vib);
    const T pB = frac(1.01 * vib + Pd);
    const T w = frac(1.99 * pA);
    return (0.35 * s.noise * lanewise<expOf>(-10.0 * v.progress) * v.noise(686843500) + 0.68 * saw(pA) + 0.42 * sq(pB)
            + 0.18 * tri(w))
         * (1.2 - 0.25 * v.progress) * s.cutoffWeight;
}

// ---- Pluck: c0 the click's level.

void preparePluck(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Keeps a click of 0.12 even when the transient parameter is 0.
    s.c[0] = p.transient + 0.12;
}

// Two decays run side by side: at progress 0.1 the noise click is down to 0.05, while the tone
// still has about 0.51.
template <typename T, typename Seeds>
[[gnu::always_inline]] T pluckModel(const Voice<T, Seeds>& v, const T& P, const T& Pd, const T& q) noexcept
{
    const auto& s = v.s;
    return (lanewise<expOf>(-30.0 * v.progress) * s.c[0] * v.noise(1262276902)
            + (0.36 * sin1(Pd) + 0.62 * tri(P)) * lanewise<expOf>(-6.8 * v.progress))
         * (0.2 * q + 1.1) * s.cutoffWeight;
}

// ---- Keys

enum KeysConstant
{
    // The default mode fills nearly the whole set, the others only what they use. A case in
    // keysModel may therefore read only slots that prepareKeys wrote for the same mode.
    keysDetune, keysBell, keysClick, keysOut, keysSub, keysFundamental, keysSecond, keysThird, keysBellRatio,
    keysStretch
};

void prepareKeys(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Clamped to 0..3, so the default branches here and in keysModel stand for mode 0 and nothing
    // else.
    s.mode = std::clamp(p.oscillator, 0, 3);
    // Tone turned round: the darker the setting, the more weight the sub and the fundamental get.
    const double a = clamp(1.0 - p.tone, 0.0, 1.0);
    const double H = p.transient;
    const double W = s.cutoffWeight;
    s.c[keysDetune] = std::max(std::min(p.detune + 0.006, 0.035), 0.0);
    s.c[keysBell] = clamp(0.42 * H + 0.05 + 0.08 * p.tone, 0.04, 0.34);
    // keysDetune and keysBell above are written for all modes; the rest depends on the mode. A
    // mode that starts to use another slot must set it here first.
    switch (s.mode)
    {
        case 2:
            s.c[keysClick] = 0.05 * H + 0.01;
            s.c[keysOut] = W * clamp(0.22 * p.tone + 0.86, 0.72, 1.08);
            break;
        case 3:
            s.c[keysClick] = 0.2 * H + 0.04;
            s.c[keysOut] = W * clamp(0.18 * p.tone + 0.9, 0.76, 1.18);
            s.c[keysBellRatio] = 1.6 * p.tone + 6.2;
            break;
        case 1:
            s.c[keysClick] = 0.16 * H + 0.06;
            s.c[keysOut] = W * clamp(0.16 * a + 0.88, 0.74, 1.12);
            s.c[keysSub] = 0.1 * a + 0.14;
            break;
        default:
            s.c[keysClick] = 0.24 * H + 0.08;
            s.c[keysOut] = W * clamp(0.16 * p.tone + 0.84, 0.72, 1.14);
            s.c[keysSub] = 0.1 * a + 0.06;
            s.c[keysFundamental] = 0.1 * a + 0.48;
            s.c[keysSecond] = 0.1 * p.tone + 0.18;
            s.c[keysThird] = 0.14 * p.drive + 0.06;
            s.c[keysBellRatio] = 2.1 * p.tone + 4.6;
            // Raises the upper partials slightly, more for high notes and hard attacks: 1000 Hz
            // with H at 0.5 gives 1 + 0.0012 + 0.001 = 1.0022.
            s.c[keysStretch] = 1.0 + clamp(1.2e-6 * s.frequency + 0.002 * H, 0.0, 0.008);
            break;
    }
}

// Each mode sums its own set of partials and ends in a noise click that fades much faster than the
// note. Partials that need f * t at a multiple or a half take it unwrapped and wrap the product
// afterwards.
template <typename T, typename Seeds>
[[gnu::always_inline]] T keysModel(const Voice<T, Seeds>& v, const T& P) noexcept
{
    const auto& s = v.s;
    const auto& c = s.c;
    const T dk = c[keysDetune];
    const T f = s.frequency;
    const T t = v.t;
    const T pr = v.progress;
    switch (s.mode)
    {
        case 2:
        {
            // A small wobble at 5.2 Hz, added to the second harmonic and taken from the fourth, so
            // that the two move against each other.
            const T ph = 0.6 * dk * sin1(5.2 * t);
            return (0.42 * sq(P) + 0.24 * sq(frac(2.0 * f * t + ph)) + 0.16 * sq(frac(3.0 * f * t))
                    + 0.07 * saw(frac(4.0 * f * t - ph)) + 0.03 * tri(frac(8.0 * f * t))
                    + lanewise<expOf>(-72.0 * pr) * c[keysClick] * v.noise(533928628))
                 * c[keysOut];
        }
        case 3:
            // The bell's ratio lies between 6.2 and 7.8 for tone 0 to 1 and is mostly no whole
            // number, so it does not blend into the harmonics.
            return (0.34 * sin1(f * t) + 0.22 * sin1(2.0 * f * t) + c[keysBell] * sin1(c[keysBellRatio] * f * t)
                    + 0.1 * tri(frac((9.0 * dk + 3.0) * f * t)) + 0.1 * sin1((1.0 + dk) * f * t)
                    + lanewise<expOf>(-34.0 * pr) * c[keysClick] * v.noise(1837710304))
                 * c[keysOut];
        case 1:
            // The triangle an octave down needs f * t / 2 from the unwrapped time; half of P would
            // cover only half of its cycle.
            return (0.42 * sin1(f * t) + c[keysSub] * tri(frac(frac(f * t / 2.0) + 0.125))
                    + 0.12 * saw(frac(2.0 * f * t)) + 0.14 * sin1((1.0 + dk) * f * t)
                    + lanewise<expOf>(-30.0 * pr) * c[keysClick] * v.noise(-1153475316))
                 * c[keysOut];
        default:
        {
            // Applied to the second and third partial but not to the fundamental, so the note
            // itself keeps its pitch.
            const T e = c[keysStretch];
            return (c[keysSub] * tri(frac(frac(f * t / 2.0) + 0.125)) + c[keysFundamental] * sin1(f * t)
                    + c[keysSecond] * sin1(2.0 * e * f * t) + c[keysThird] * tri(frac(3.0 * e * f * t))
                    + c[keysBell] * sin1(c[keysBellRatio] * f * t)
                    + lanewise<expOf>(-34.0 * pr) * c[keysClick] * v.noise(1837710304))
                 * c[keysOut];
        }
    }
}

// ---- Brass: c0 the noise level.

void prepareBrass(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Held to 0..3 because brassModel uses the mode as a number in its rates and levels, where a
    // larger one would go on growing.
    s.mode = std::clamp(p.oscillator, 0, 3);
    s.c[0] = 0.55 * p.noise + 0.02;
}

// Reads the unwrapped time throughout, since the vibrato factor has to act before the phases are
// wrapped; for that reason it takes no P.
template <typename T, typename Seeds>
[[gnu::always_inline]] T brassModel(const Voice<T, Seeds>& v) noexcept
{
    const auto& s = v.s;
    const int m = s.mode;
    const T f = s.frequency;
    const T t = v.t;
    // The mode sets speed and depth: the rate goes from 4.8 to 6.3 Hz, and the deviation from
    // 0.0011 in mode 0 with env at 0 to 0.003 in mode 3 with env at 1.
    const T vf = 1.0 + sin1((4.8 + 0.5 * m) * t) * ((0.001 + 0.0003 * m) * v.env + 0.0011);
    // The octave partial is a sine in modes 0 and 1 and a saw in modes 2 and 3.
    const T x = 0.35 * sq(frac(0.995 * vf * f * t)) + 0.48 * saw(frac(vf * f * t))
                   + (0.15 + 0.03 * m) * basicOscillator(m > 1 ? 1 : 0, 2.0 * vf * f * t)
                   + lanewise<expOf>(-7.0 * v.progress) * s.c[0] * v.noise(1109362030) + 0.07 * sin1((760.0 + 110.0 * m) * t);
    // This sine, like the one near 760 Hz above, has a fixed pitch for its mode, so it stays put
    // while the notes move.
    return (0.45 * v.env + 0.9) * s.cutoffWeight * (0.05 * sin1((1320.0 + 140.0 * m) * t) + x);
}

// ---- Wavetable

template <typename T, typename Seeds>
[[gnu::always_inline]] T wavetableModel(const Voice<T, Seeds>& v, const T& P) noexcept
{
    // sin(sin(2 pi 0.35 t) + 2 pi frac(0.27 t)), in turns.
    const T L = frac(0.12 * sin1(sin1(0.35 * v.t) / twoPi + frac(0.27 * v.t)) + P);
    // L is the note's phase bent by at most 0.12 of a turn either way; the partials are read from
    // it, so they share the same movement.
    return (0.33 * sin1(2.0 * L) + sin1(L) + 0.22 * saw(frac(1.5 * L))) * (1.12 - 0.2 * v.progress)
         * v.s.cutoffWeight;
}

// ---- Harmonic

enum HarmonicConstant
{
    // Two separate sets share these names: mode 3 fills the detune, depth and noise slots, the
    // lower modes the index, ratio, extra, sub and click slots. Code must look at the mode before
    // it reads one.
    harmonicDetune, harmonicModDepth, harmonicRingDepth, harmonicNoise, harmonicOut, harmonicIndex, harmonicRatio,
    harmonicExtra, harmonicSub, harmonicClick
};

void prepareHarmonic(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Oscillator numbers from 3 up all become mode 3, which has its own formula in harmonicModel
    // and needs none of the constants below.
    if (p.oscillator >= 3)
    {
        s.mode = 3;
        s.c[harmonicDetune] = clamp(p.detune + 0.006, 0.001, 0.018);
        s.c[harmonicModDepth] = 0.05 * p.tone + 0.035;
        s.c[harmonicRingDepth] = 0.04 * p.tone + 0.025;
        s.c[harmonicNoise] = 0.16 * p.noise + 0.01;
        return;
    }
    // A negative number is treated as mode 0, so 0, 1 and 2 remain.
    const int i = std::max(p.oscillator, 0);
    s.mode = i;
    s.c[harmonicRatio] = i == 0 ? 2.0 : (i == 1 ? 2.4 : 3.0);
    // How far the modulator pushes the phase, in turns: mode 0 with tone and transient at 1 gives
    // 0.13 + 0.09 + 0.04 = 0.26.
    s.c[harmonicIndex] = 0.13 * p.tone + (i == 0 ? 0.09 : 0.05) + 0.02 * i + 0.04 * p.transient;
    s.c[harmonicExtra] = i == 0 ? 0.16 * p.transient + 0.06 + 0.04 * p.tone : 0.0;
    s.c[harmonicSub] = i == 0 ? 0.09 : 0.12;
    s.c[harmonicClick] = 0.12 * p.transient + 0.02;
}

// The frequency-modulated modes in two steps (each a pass of its own over a
// run, as the bass's are): the modulated phase, then its harmonics.
template <typename T, typename Seeds>
[[gnu::always_inline]] T harmonicTurns(const Voice<T, Seeds>& v, const T& P) noexcept
{
    const auto& c = v.s.c;
    // theta = 2 pi turns.
    return frac(sin1(c[harmonicRatio] * v.s.frequency * v.t) * c[harmonicIndex] + P);
}

// turns must come from harmonicTurns for the same samples as v; the batch renderer computes the
// two in separate loops.
template <typename T, typename Seeds>
[[gnu::always_inline]] T harmonicOfTurns(const Voice<T, Seeds>& v, const T& turns, const T& Pd, const T& q) noexcept
{
    const auto& s = v.s;
    const auto& c = s.c;
    const T W = s.cutoffWeight;
    const T s1 = sin1(turns);
    // One sine and one cosine are evaluated, and the harmonics 2, 3, 5 and 6 follow from them by
    // products.
    const auto m = voice_math::sineMultiplesOf(s1, lanewise<cosTurns>(turns));
    const T extra = s.mode == 0 ? m.s6 * c[harmonicExtra] : 0.0;
    // The sub runs on the detuned phase: a square in mode 0, a triangle in the others.
    const T sub = basicOscillator(s.mode == 0 ? 2 : 3, Pd) * c[harmonicSub];
    return (0.22 * m.s2 + 0.46 * s1 + 0.16 * m.s3 + 0.08 * m.s5 + extra + sub
            + lanewise<expOf>(-24.0 * v.progress) * c[harmonicClick] * v.noise(-2608512))
         * W * clamp(0.22 * q + 0.92, 0.82, 1.16);
}

template <typename T, typename Seeds>
[[gnu::always_inline]] T harmonicModel(const Voice<T, Seeds>& v, const T& P, const T& Pd, const T& q) noexcept
{
    const auto& s = v.s;
    const auto& c = s.c;
    const T f = s.frequency;
    const T t = v.t;
    const T W = s.cutoffWeight;
    // Mode 3 is computed here in one piece; it is the reason renderSynthVoiceSamples asks for a
    // mode below 3 before it uses the two-step renderer.
    if (s.mode >= 3)
    {
        const T dd = c[harmonicDetune];
        // A drift at 0.18 Hz, added to one layer's phase and taken from the other's, so that the
        // layers slide apart and together again.
        const T lfo = sin1(0.18 * t);
        const T cp = frac(c[harmonicModDepth] * sin1(1.5 * f * t) + P + lfo * dd);
        return (0.24 * sin1(c[harmonicRingDepth] * sin1(2.51 * f * t) + frac((1.0 + dd) * f * t) - lfo * dd)
                + 0.36 * sin1(cp) + 0.12 * sin1(2.0 * cp) + 0.1 * sin1(f * t / 2.0)
                + c[harmonicNoise] * v.noise(-2608512))
             * W * clamp(0.18 * q + 0.8, 0.72, 1.04);
    }
    // The same two functions as in renderHarmonicBatches, so a sample follows one formula on
    // either route.
    return harmonicOfTurns(v, harmonicTurns(v, P), Pd, q);
}

// ---- Drums: the mode is the kit; the key chooses the instrument.

enum DrumConstant
{
    // prepareDrum fills only the slots that the key's range uses, so drumModel may read a slot
    // only in the range where it was set.
    drumDepth, drumClickLevel, drumBody, drumNoise, drumOut, drumTone
};

void prepareDrum(SynthVoice& s, const InstrumentParams& p) noexcept
{
    // Also the index into the four-entry tables here and in drumModel, so it must stay within
    // 0..3.
    const int kit = std::clamp(p.oscillator, 0, 3);
    s.mode = kit;
    s.c[drumOut] = clamp(0.55 * p.tone + 0.62, 0.5, 1.2);
    // The limits 36, 44 and 63 must agree with those in drumModel, which splits the last range
    // once more at 52 without needing constants there. The limit of 36 also appears in
    // renderSynthVoiceSamples.
    if (s.key <= 36)
    {
        constexpr double drops[] { 22.0, 12.0, 16.0, 14.0 };
        // Semitones to octaves: kit 0 with 2 extra semitones gives 24 / 12 = 2. The cap of 36
        // keeps the exponent in kickPitch to 3 octaves.
        s.c[drumDepth] = clamp(drops[kit] + p.pitchDropSemitones, 0.0, 36.0) / 12.0;
        s.c[drumClickLevel] = kit == 1 || kit == 2 ? 0.08 : 0.03;
        s.c[drumNoise] = (0.34 + 0.07 * kit) * p.transient + 0.07;
    }
    else if (s.key <= 44)
    {
        s.c[drumNoise] = 0.55 + 0.16 * kit + 0.55 * p.noise;
    }
    else if (s.key <= 63)
    {
        s.c[drumNoise] = 0.14 * p.transient + 0.03;
    }
}

// The kick in two steps (each a pass of its own over a run, as the bass's
// are): its falling pitch, then the sines at that pitch. q is 1 - progress.
template <typename T>
[[gnu::always_inline]] T kickPitch(const SynthVoice& s, const T& q) noexcept
{
    // Kit 0 bends the course with a power, so that q at 0.5 counts as about 0.39; the other kits
    // use q as it is.
    const T drop = s.mode == 0 ? each(q, [](double y) { return voice_math::powOf(y, 1.35); }) : q;
    // The drop is at most 3 octaves: within exp2's range.
    return clamp(s.frequency * lanewise<voice_math::exp2InRange>(-drop * s.c[drumDepth]), 24.0, 1400.0);
}

template <typename T, typename Seeds>
[[gnu::always_inline]] T kickOfPitch(const Voice<T, Seeds>& v, const T& fk) noexcept
{
    const auto& c = v.s.c;
    const int kit = v.s.mode;
    const T& t = v.t;
    // The click's pitch follows the note only loosely: 50 Hz gives 4 * 50 + 1700 = 1900 Hz. Its
    // decay leaves about 0.003 of it at progress 0.1.
    const T click = c[drumClickLevel] * lanewise<expOf>(-58.0 * v.progress) * sin1((4.0 * v.s.frequency + 1700.0) * t);
    return (click + (kit == 0 ? 0.36 : 0.22) * sin1(fk * t / 2.0) + (0.8 + 0.06 * kit) * sin1(fk * t)
            + lanewise<expOf>(-40.0 * v.progress) * c[drumNoise] * v.noise(-1881823590))
         * v.s.cutoffWeight * c[drumOut];
}

// The key picks one of five formulas by its range and the kit varies the numbers within it. The
// ranges are tested from low to high, so each test relies on the ones before it.
template <typename T, typename Seeds>
[[gnu::always_inline]] T drumModel(const Voice<T, Seeds>& v, const T& q) noexcept
{
    const auto& s = v.s;
    const auto& c = s.c;
    const int kit = s.mode;
    const T W = s.cutoffWeight;
    const T f = s.frequency;
    const T t = v.t;
    const T pr = v.progress;
    // Also reached for the last few samples of a run, after renderKickBatches has done the whole
    // batches with the same two functions.
    if (s.key <= 36)
        return kickOfPitch(v, kickPitch(v.s, q));
    if (s.key <= 44)
    {
        constexpr double ratios[] { 1.25, 1.6, 1.85, 1.45 };
        const T fs = ratios[kit] * f;
        // Two sines and noise fade separately; the noise decay goes from 9.0 for kit 0 to 12.6 for
        // kit 3, so later kits sound shorter.
        return (0.2 * lanewise<expOf>(-10.0 * pr) * sin1(1.72 * fs * t) + 0.36 * lanewise<expOf>(-8.0 * pr) * sin1(fs * t)
                + lanewise<expOf>(-(9.0 + 1.2 * kit) * pr) * c[drumNoise] * v.noise(1492984298))
             * (0.34 * W + 0.66);
    }
    if (s.key <= 52)
    {
        // Kit 1 replaces the noise bursts below with a short tone at 3.2 times the note's
        // frequency and a little noise.
        if (kit == 1)
            return 0.34 * lanewise<expOf>(-22.0 * pr) * sin1(3.2 * f * t) + 0.28 * lanewise<expOf>(-26.0 * pr) * v.noise(-922767920);
        // A bell curve over the note's progress, 1 at its centre; a larger width makes it
        // narrower. Forced inline for the same reason as Voice::noise.
        const auto bump = [&pr](double width, double centre) __attribute__((always_inline)) {
            return lanewise<expOf>(-width * (pr - centre) * (pr - centre));
        };
        // Three bumps overlap and would add up to about 2.6 at progress 0.068, so the sum is held
        // at 1. By progress 0.3 it is below 0.01, and the tail in the next line carries the sound.
        const T burst = clamp(bump(125.0, 0.068) + bump(95.0, 0.028) + bump(165.0, 0.112), 0.0, 1.0);
        return (0.22 * lanewise<expOf>(-(10.0 + 1.5 * kit) * pr) + 0.78 * burst) * v.noise(-922767920);
    }
    if (s.key <= 63)
    {
        constexpr double ratios[] { 0.85, 1.0, 1.18, 0.95 };
        // Keeps the tone between 70 and 900 Hz whatever the key and tuning; the triangle beside it
        // runs at 1.6 times the limited value.
        const T ft = clamp(ratios[kit] * f, 70.0, 900.0);
        return (lanewise<expOf>(-42.0 * pr) * c[drumNoise] * v.noise(956447158) + 0.24 * lanewise<expOf>(-8.5 * pr) * tri(frac(1.6 * ft * t))
                + 0.56 * lanewise<expOf>(-6.5 * pr) * sin1(ft * t))
             * (0.28 * W + 0.72);
    }
    // Keys above 63 use fixed frequencies that differ by kit. The note's own frequency enters only
    // through W.
    constexpr double decays[] { 14.0, 18.0, 16.0, 11.0 };
    return (0.36 * W + 0.64)
         * (0.06 * sin1((12000.0 + 400.0 * kit) * t) + 0.23 * sq(frac((6400.0 + 750.0 * kit) * t))
            + 0.16 * saw(frac((8900.0 + 980.0 * kit) * t)) + lanewise<expOf>(-decays[kit] * pr) * v.noise(-1651116194));
}

// The playable frames of a region, or none when fewer than minimumSpan + 1
// remain (the shared checks of both frame readers).
struct FrameWindow
{
    // first and last are both playable frames, so the window holds last + 1 - first of them.
    const DecodedSamplePcm* pcm = nullptr;
    long long first = 0;
    long long last = 0;
};

bool playableWindow(const SampledNoteWindow& region, double t, double sr, long long minimumSpan,
                    FrameWindow& window) noexcept
{
    const auto* pcm = region.decoded;
    // Written as a negation so that a NaN sample rate is refused as well.
    if (pcm == nullptr || ! (sr > 0.0) || t < 0.0)
        return false;
    const auto frames = static_cast<long long>(pcm->numFrames());
    if (frames <= minimumSpan)
        return false;
    // The region's own start and end are applied here, which may leave fewer frames than the
    // sample has; hence the second length test.
    const auto frameWindow = sampledFrameWindow(region, frames);
    if (frameWindow.stop - frameWindow.start <= minimumSpan)
        return false;
    // stop is the frame after the last one. window is written only on success, so callers must
    // look at the answer first.
    window = { pcm, frameWindow.start, frameWindow.stop - 1 };
    return true;
}

// Reverse, interpolation, tone and normalisation of one read position.
SampledFrame readFrame(const DecodedSamplePcm& pcm, const InstrumentParams& params, double pos, long long first,
                       long long last) noexcept
{
    const bool reverse = params.reverseSample >= 0.5;
    // Mirrors the position inside the window: with first 10 and last 20, position 12 becomes 20 -
    // 2 = 18.
    if (reverse)
        pos = static_cast<double>(last) - (pos - static_cast<double>(first));
    // The index and both neighbours are held inside the window, so at its edges a frame stands in
    // for its missing neighbour and nothing outside is read.
    const long long i = std::clamp(static_cast<long long>(std::floor(pos)), first, last);
    const long long below = std::max(i - 1, first);
    const long long above = std::min(i + 1, last);
    // Between the frames on either side of the position, reversed or not:
    // the frame below, read towards the position's far side, would zigzag
    // by a frame whenever the pitch or rate is not the sample's own.
    const double fraction = clamp(pos - static_cast<double>(i), 0.0, 1.0);
    const bool smoothing = params.sampleFilterCutoffHz < 19500.0;
    // The share of the unsmoothed value that remains: a cutoff of 5000 Hz gives 0.25, so three
    // quarters of the way goes to the three-point mean. From 19500 Hz up the smoothing is skipped.
    const double blend = clamp(params.sampleFilterCutoffHz / 20000.0, 0.0, 1.0);
    // The lower limit avoids a division by zero on a silent sample and caps the gain at 1000. A
    // peak above 1 counts as 1, so normalising does not make a sample quieter.
    const double normaliser = params.normalizeSample >= 0.5 ? clamp(pcm.peak, 0.001, 1.0) : 1.0;
    // Both channels are read at the same indices, so each must hold all frames of the window.
    const auto channel = [&](const std::vector<float>& data) {
        const auto at = [&data](long long index) { return static_cast<double>(data[static_cast<std::size_t>(index)]); };
        double x = at(i) + (at(above) - at(i)) * fraction;
        if (smoothing)
        {
            const double m = (x + at(below) + at(above)) / 3.0;
            x = m + (x - m) * blend;
        }
        return clamp(x / normaliser, -1.0, 1.0);
    };
    return { true, static_cast<float>(channel(pcm.left)), static_cast<float>(channel(pcm.right)) };
}
} // namespace
} // namespace voice_synth_math

SynthVoice prepareSynthVoice(const InstrumentParams& params, int key, double f, double sampleRate) noexcept
{
    using namespace voice_synth_math;
    // Key, frequency, noise and cutoff weight must be set before the switch, because the prepare
    // functions read them from s.
    SynthVoice s;
    s.kind = params.kind;
    s.key = key;
    s.frequency = f;
    s.sampleRate = sampleRate;
    s.noise = params.noise;
    s.cutoffWeight = clamp(params.cutoffHz / ((2.5 * (1.0 - params.tone) + 1.5) * f + params.cutoffHz), 0.05, 1.0);
    // At least 1.001 for a detune of 0 or more, so the detuned phase still drifts slowly against
    // the plain one.
    s.detuneRatio = 1.0 + clamp(params.detune + 0.001, 0.0, 0.03);
    switch (params.kind)
    {
        case InstrumentVoiceKind::bass: prepareBass(s, params); break;
        case InstrumentVoiceKind::pad: preparePad(s, params); break;
        case InstrumentVoiceKind::lead: break;
        case InstrumentVoiceKind::pluck: preparePluck(s, params); break;
        case InstrumentVoiceKind::keys: prepareKeys(s, params); break;
        case InstrumentVoiceKind::brass: prepareBrass(s, params); break;
        case InstrumentVoiceKind::wavetable: break;
        case InstrumentVoiceKind::harmonic: prepareHarmonic(s, params); break;
        case InstrumentVoiceKind::drum: prepareDrum(s, params); break;
        // Any other kind is rewritten to basicSynth, so that renderModel's default branch finds
        // the constants it needs.
        default:
            s.kind = InstrumentVoiceKind::basicSynth;
            prepareBasic(s, params);
            break;
    }
    return s;
}

namespace voice_synth_math
{
namespace
{
// The phases are computed here once for the models that take them. The batch renderers that bypass
// this function repeat the same expressions, so a change here must be made there too.
template <typename T, typename Seeds>
[[gnu::always_inline]] T renderModel(const Voice<T, Seeds>& v) noexcept
{
    const auto& voice = v.s;
    const double f = voice.frequency;
    const T P = frac(f * v.t);
    const T Pd = frac(voice.detuneRatio * f * v.t);
    const T q = 1.0 - v.progress;
    switch (voice.kind)
    {
        case InstrumentVoiceKind::bass: return bassModel(v);
        case InstrumentVoiceKind::pad: return padModel(v, P, q);
        case InstrumentVoiceKind::lead: return leadModel(v, P, Pd);
        case InstrumentVoiceKind::pluck: return pluckModel(v, P, Pd, q);
        case InstrumentVoiceKind::keys: return keysModel(v, P);
        case InstrumentVoiceKind::brass: return brassModel(v);
        case InstrumentVoiceKind::wavetable: return wavetableModel(v, P);
        case InstrumentVoiceKind::harmonic: return harmonicModel(v, P, Pd, q);
        case InstrumentVoiceKind::drum: return drumModel(v, q);
        default: return basicModel(v, P);
    }
}
// A batch of a voice's run from its arrays at i.
template <int n = batchLanes>
[[gnu::always_inline]] inline Voice<Lanes<n>, SeedLanes<n>> batchAt(const SynthVoice& voice, const double* t,
                                                                    const double* progress, const double* env,
                                                                    const std::uint32_t* seeds, int i) noexcept
{
    // The arrays must reach at least to i + n - 1; callers test that before the call.
    Voice<Lanes<n>, SeedLanes<n>> v { voice, {}, {}, {}, {} };
    double samples[n];
    // Collected with a plain "&" instead of an early exit, which keeps the loop free of branches.
    // NaN fails the comparison and so takes the slower conversion as well.
    bool small = true;
    for (int lane = 0; lane < n; ++lane)
    {
        v.t.v[lane] = t[i + lane];
        v.progress.v[lane] = progress[i + lane];
        v.env.v[lane] = env[i + lane];
        samples[lane] = t[i + lane] * voice.sampleRate;
        small = small & (std::fabs(samples[lane]) < 2147483647.0);
    }
    // Below 2^31 (12 hours at 48 kHz) a 32-bit conversion truncates as
    // wrappedSeed's does, and has a vector form.
    if (small)
        for (int lane = 0; lane < n; ++lane)
            v.noiseBase.v[lane] = seeds[i + lane] + static_cast<std::uint32_t>(static_cast<std::int32_t>(samples[lane]));
    else
        for (int lane = 0; lane < n; ++lane)
            v.noiseBase.v[lane] = seeds[i + lane] + wrappedSeed(samples[lane]);
    return v;
}

// A batch as the saturation takes it: rounded to a sample, times the drive.
template <int n>
[[gnu::always_inline]] inline void storeDriven(const Lanes<n>& x, double drive, double* out) noexcept
{
    // Rounded to float before the drive, as the single-sample path does with its float result, so
    // a sample does not depend on which path rendered it.
    for (int lane = 0; lane < n; ++lane)
        out[lane] = static_cast<float>(x.v[lane]) * drive;
}

// The harmonic voice's frequency-modulated modes' whole batches of a run, step
// by step; answers how many samples it rendered.
[[gnu::always_inline]] inline int renderHarmonicBatches(const SynthVoice& voice, const double* t,
                                                        const double* progress, const double* env,
                                                        const std::uint32_t* seeds, int count, double drive,
                                                        double* out) noexcept
{
    // Up to 64 samples go through each pass before the next begins, so the intermediate results
    // stay small and on the stack.
    constexpr int passBatches = 16;
    Batch turns[passBatches];
    // P, Pd and q as renderModel gives them.
    const double f = voice.frequency;
    int i = 0;
    while (i + batchLanes <= count)
    {
        // A run of 150 samples takes rounds of 16, 16 and 5 batches, which is 148 samples; the
        // caller renders the remaining 2 one by one.
        const int batches = std::min(passBatches, (count - i) / batchLanes);
        for (int b = 0; b < batches; ++b)
        {
            const auto v = batchAt(voice, t, progress, env, seeds, i + b * batchLanes);
            turns[b] = harmonicTurns(v, frac(f * v.t));
        }
        for (int b = 0; b < batches; ++b)
        {
            // The batch is built again instead of being stored: only the turns have to survive
            // from the first pass.
            const auto v = batchAt(voice, t, progress, env, seeds, i + b * batchLanes);
            storeDriven(harmonicOfTurns(v, turns[b], frac(voice.detuneRatio * f * v.t), 1.0 - v.progress), drive,
                        out + i + b * batchLanes);
        }
        i += batches * batchLanes;
    }
    return i;
}

// The kick's whole batches of a run, step by step; answers how many samples
// it rendered.
[[gnu::always_inline]] inline int renderKickBatches(const SynthVoice& voice, const double* t, const double* progress,
                                                    const double* env, const std::uint32_t* seeds, int count,
                                                    double drive, double* out) noexcept
{
    constexpr int passBatches = 16;
    Batch pitches[passBatches];
    int i = 0;
    while (i + batchLanes <= count)
    {
        const int batches = std::min(passBatches, (count - i) / batchLanes);
        for (int b = 0; b < batches; ++b)
        {
            // The pitch depends on progress alone, so this pass loads nothing else and builds no
            // noise seeds.
            Batch q;
            // As renderModel gives it.
            for (int lane = 0; lane < batchLanes; ++lane)
                q.v[lane] = progress[i + b * batchLanes + lane];
            pitches[b] = kickPitch(voice, 1.0 - q);
        }
        // The second pass pairs each pitch with the batch at the same offset; both loops must
        // count batches alike.
        for (int b = 0; b < batches; ++b)
            storeDriven(kickOfPitch(batchAt(voice, t, progress, env, seeds, i + b * batchLanes), pitches[b]), drive,
                        out + i + b * batchLanes);
        i += batches * batchLanes;
    }
    return i;
}

// Brass and wavetable, whose samples are one chain from the first step to
// the last, two batches at a time; answers how many samples it rendered.
[[gnu::always_inline]] inline int renderWideBatches(const SynthVoice& voice, const double* t, const double* progress,
                                                    const double* env, const std::uint32_t* seeds, int count,
                                                    double drive, double* out) noexcept
{
    int i = 0;
    // Stops when fewer than 8 samples are left: of 15 samples it does 8, then the caller does 4 as
    // one batch and 3 singly.
    for (; i + wideLanes <= count; i += wideLanes)
    {
        const auto v = batchAt<wideLanes>(voice, t, progress, env, seeds, i);
        // As renderModel gives them.
        const auto x = voice.kind == InstrumentVoiceKind::brass ? brassModel(v)
                                                                : wavetableModel(v, frac(voice.frequency * v.t));
        storeDriven(x, drive, out + i);
    }
    return i;
}

// The bass's whole batches of a run, step by step; answers how many samples
// it rendered.
[[gnu::always_inline]] inline int renderBassBatches(const SynthVoice& voice, const double* t, const double* progress,
                                                    const double* env, const std::uint32_t* seeds, int count,
                                                    double drive, double* out) noexcept
{
    constexpr int passBatches = 16;
    // Carry the results from pass to pass, each entry for the batch at the same index.
    BassSweep<Batch> sweeps[passBatches];
    BassTone<Batch> tones[passBatches];
    int i = 0;
    while (i + batchLanes <= count)
    {
        const int batches = std::min(passBatches, (count - i) / batchLanes);
        for (int b = 0; b < batches; ++b)
        {
            const int at = i + b * batchLanes;
            // The sweep needs only time and progress, so they are copied directly; the full batch
            // with its noise seeds is built for the tone pass.
            Batch tb;
            Batch pb;
            for (int lane = 0; lane < batchLanes; ++lane)
            {
                tb.v[lane] = t[at + lane];
                pb.v[lane] = progress[at + lane];
            }
            sweeps[b] = bassSweep(voice, tb, pb);
        }
        for (int b = 0; b < batches; ++b)
            tones[b] = bassTone(batchAt(voice, t, progress, env, seeds, i + b * batchLanes), sweeps[b]);
        // The tanh inside this step is a long calculation of its own; kept in a separate pass, it
        // can overlap across batches.
        for (int b = 0; b < batches; ++b)
            storeDriven(bassSaturated(voice, tones[b]), drive, out + i + b * batchLanes);
        i += batches * batchLanes;
    }
    return i;
}
} // namespace
} // namespace voice_synth_math

// One sample without drive or saturation; callers that need the same result as a run must apply
// both.
float renderSynthVoiceSample(const SynthVoice& voice, double t, double p, double env, std::uint32_t seed) noexcept
{
    using namespace voice_synth_math;
    // The sample number is added to the seed, so the noise changes from sample to sample and still
    // repeats exactly for the same time and seed.
    const Voice<double, std::uint32_t> v { voice, t, p, env, seed + wrappedSeed(t * voice.sampleRate) };
    return static_cast<float>(renderModel(v));
}

// Built twice where the compiler can: for processors with AVX2 (a batch's four lanes in
// one register) and for every x86-64. Without FMA, so both round alike. Not
// under ThreadSanitizer: it instruments the clones' resolver, which the loader
// runs before the sanitizer's runtime library is relocated.
#if defined(__x86_64__) && defined(__clang__)
#if ! __has_feature(thread_sanitizer)
[[gnu::target_clones("avx2", "default")]]
#endif
#endif
void renderSynthVoiceSamples(const SynthVoice& voice, const double* t, const double* progress, const double* env,
                             const std::uint32_t* seeds, int count, double drive, double* out) noexcept
{
    using namespace voice_synth_math;
    // Counts the finished samples. A special renderer does as many whole batches as it can, and
    // the loops below continue from there, so the kinds without one start at 0.
    int i = 0;
    if (voice.kind == InstrumentVoiceKind::bass)
        i = renderBassBatches(voice, t, progress, env, seeds, count, drive, out);
    else if (voice.kind == InstrumentVoiceKind::drum && voice.key <= 36)
        i = renderKickBatches(voice, t, progress, env, seeds, count, drive, out);
    else if (voice.kind == InstrumentVoiceKind::harmonic && voice.mode < 3)
        i = renderHarmonicBatches(voice, t, progress, env, seeds, count, drive, out);
    else if (voice.kind == InstrumentVoiceKind::brass || voice.kind == InstrumentVoiceKind::wavetable)
        i = renderWideBatches(voice, t, progress, env, seeds, count, drive, out);
    // Takes over whole batches for the other kinds, and up to one leftover batch after the wide
    // renderer.
    for (; i + batchLanes <= count; i += batchLanes)
        storeDriven(renderModel(batchAt(voice, t, progress, env, seeds, i)), drive, out + i);
    // The last one to three samples, by the same model with a plain double.
    for (; i < count; ++i)
        out[i] = renderSynthVoiceSample(voice, t[i], progress[i], env[i], seeds[i]) * drive;
    // The saturation in a pass of its own: each model's samples end in one
    // long chain of dependent steps, and the saturation's steps overlap
    // freely across samples here instead of lengthening that chain.
    for (i = 0; i < count; ++i)
        out[i] = tanhOf(out[i]);
}

// Prepares the voice anew on each call, which repeats work for a run of samples; there, prepare
// once and use the overload above.
float renderSynthVoiceSample(const InstrumentParams& params, int key, double f, double t, double p, double env,
                             double sampleRate, std::uint32_t seed) noexcept
{
    return renderSynthVoiceSample(prepareSynthVoice(params, key, f, sampleRate), t, p, env, seed);
}

SampledFrame renderSampledFrame(const SampledNoteWindow& region, const InstrumentParams& params, double pitch,
                                double t, double sr) noexcept
{
    using namespace voice_synth_math;
    FrameWindow window;
    // Needs at least two frames, since a position is read between a frame and the next.
    if (! playableWindow(region, t, sr, 1, window))
        return {};
    const auto* pcm = window.pcm;
    const long long last = window.last;
    // Frames of the sample per output sample. An octave above the centre with 100 cents per key
    // gives 2; with a 44100 Hz sample on a 48000 Hz output it becomes 2 * 0.91875 = 1.8375.
    const double ratio = std::pow(2.0, ((pitch - region.pitchKeyCenter) * region.pitchKeytrackCents / 100.0
                                        + region.transposeSemitones)
                                           / 12.0)
                       * (pcm->sampleRate / sr);
    // Extreme pitch or tuning values can push the power to infinity or down to zero, and neither
    // gives a usable position.
    if (! std::isfinite(ratio) || ratio <= 0.0)
        return {};
    const double pos = t * sr * ratio + static_cast<double>(window.first);
    // The first test is negated so that NaN is refused too. Reading ends at the last frame, which
    // has no successor to interpolate towards, and the empty answer says the sample is over.
    if (! (pos >= static_cast<double>(window.first)) || pos >= static_cast<double>(last))
        return {};
    return readFrame(*pcm, params, pos, window.first, last);
}

SampledFrame renderGranularFrame(const SampledNoteWindow& region, const InstrumentParams& params, double pitch,
                                 double t, double sr, std::uint32_t seed) noexcept
{
    using namespace voice_synth_math;
    FrameWindow window;
    // Asks for at least four frames, more than plain playback does.
    if (! playableWindow(region, t, sr, 3, window))
        return {};
    const auto* pcm = window.pcm;
    const long long last = window.last;
    const auto span = static_cast<double>(last + 1 - window.first);

    const double hold = clamp(params.grainHoldMs / 1000.0, 0.002, 0.5);
    // At most half the hold time, so fade-in and fade-out cannot overlap.
    const double fade = std::max(std::min(params.grainAttackMs / 1000.0, hold / 2.0), 0.0);
    // Spacing is a percentage of the hold time, but never less than one output sample, so the
    // division below is by a positive number. A hold of 0.1 s at 200 percent starts a grain each
    // 0.2 s.
    const double period = std::max(clamp(params.grainSpacingPct, 1.0, 400.0) * hold / 100.0, 1.0 / sr);
    // The grain's number and the time since it began both come from t. With a period of 0.2 s, t =
    // 0.45 is 0.05 s into grain 2.
    const double g = std::floor(t / period);
    const double tg = t - g * period;
    // The gap between two grains: a valid silent frame, unlike the empty answer given where there
    // is nothing to play.
    if (tg < 0.0 || tg >= hold)
        return { true, 0.0f, 0.0f };
    double w = 1.0;
    // A quarter sine over whichever fade is nearer, so the level moves smoothly: halfway through a
    // fade it is sin(pi / 4), about 0.71.
    if (fade > 0.0)
        w = std::sin(std::min(clamp(tg / fade, 0.0, 1.0), clamp((hold - tg) / fade, 0.0, 1.0)) * pi / 2.0);

    const double km = std::round(params.grainKeyMode);
    const double rateRatio = pcm->sampleRate / sr;
    // Limited before the cast, which would be undefined for a huge number. Modes of 0 and below
    // let the key set the playing speed; the higher ones keep the original speed and let the key
    // choose where to read.
    const int mode = km < 0.0 ? -1 : static_cast<int>(std::min(km, 3.0));
    const double ratio = mode <= 0 ? std::pow(2.0, (pitch - params.rootNote) / 12.0) * rateRatio : rateRatio;
    if (! std::isfinite(ratio) || ratio <= 0.0)
        return {};
    double keyOffset = 0.0;
    if (mode == 1)
    {
        // Two octaves above the root cover the whole window: 12 semitones up starts halfway in.
        // Keys below the root start at the beginning.
        keyOffset = span * clamp((pitch - params.rootNote) / 24.0, 0.0, 1.0);
    }
    else if (mode >= 2)
    {
        // At least 1, so the division holds for a slice count of 1 or less. With 16 slices n is
        // 15, and 3 keys above the root gives 3 / 15 = 0.2 of the window.
        const double n = std::max(std::round(params.sliceCount) - 1.0, 1.0);
        keyOffset = clamp(pitch - params.rootNote, 0.0, n) / n * span;
    }

    // At full depth the read position swings by half the window to each side.
    const double lfo = std::sin(twoPi * clamp(params.grainLfoSpeedHz, 0.0, 20.0) * t)
                     * clamp(params.grainLfoDepthPct, 0.0, 100.0) / 100.0 * span * 0.5;
    const std::uint32_t grain = wrappedSeed(g);
    // Made from the grain number, not the sample number, so the random offset stays the same for a
    // whole grain and does not break it up.
    const std::uint32_t h = seed * 747796405u - grain * 2066442759u - 1403630843u;
    const double r = static_cast<double>(mixHash(h) & 0xffffffu) / 16777216.0 * 2.0;
    // r lies in [0, 2), so the offset goes both ways, by at most 0.18 of the window at 100
    // percent: 8640 frames of 48000.
    const double jitter = (r - 1.0) * span * clamp(params.grainRandomPct, 0.0, 100.0) / 100.0 * 0.18;
    // Milliseconds to frames of the sample: 20 ms at 44100 Hz is 882 frames.
    const double transient = params.grainTransientMode >= 0.5 ? params.grainTransientHoldMs / 1000.0 * pcm->sampleRate : 0.0;
    // A grain's length in the sample's own frames, as the read position counts
    // them: in output frames the scan would run faster on a faster device.
    const double travel = params.grainPositionHold >= 0.5
                            ? 0.0
                            : hold * g * pcm->sampleRate * clamp(params.waveSpacingPct, -400.0, 400.0) / 100.0;
    const auto first = static_cast<double>(window.first);
    // The sum of the offsets fixed for this grain, the running LFO and the distance played since
    // the grain began: seconds times output rate times frames per output sample.
    double pos = first + keyOffset + transient + travel + jitter + lfo + tg * sr * ratio;
    if (params.grainLoop >= 0.5)
    {
        // fmod keeps the sign, so a position before the window needs one span added: with first
        // 100 and span 50, position 80 gives -20, then 80, then 130.
        pos = std::fmod(pos - first, span) + first;
        if (pos < first)
            pos += span;
    }
    else if (! (pos >= first) || pos >= static_cast<double>(last))
    {
        return {};
    }
    // The looped branch has no range test, and fmod of infinity is NaN; it must be stopped before
    // readFrame turns the position into an index.
    if (! std::isfinite(pos))
        return {};
    const auto frame = readFrame(*pcm, params, pos, window.first, last);
    // Odd grains go to one side and even ones to the other, by the same amount. The limit of 0.95
    // leaves some signal on the far side.
    const double z = clamp((static_cast<long long>(g) % 2 != 0 ? 1.0 : -1.0) * params.grainPan, -0.95, 0.95);
    // Square roots keep the total power constant across the pan: in the middle each side gets
    // about 0.71, and the two squares always add up to 1.
    return { true, static_cast<float>(clamp(std::sqrt((1.0 - z) / 2.0) * w * frame.left, -1.0, 1.0)),
             static_cast<float>(clamp(std::sqrt((1.0 + z) / 2.0) * w * frame.right, -1.0, 1.0)) };
}

} // namespace tramelo_engine
