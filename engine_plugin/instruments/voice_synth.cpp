#include "engine_plugin/instruments/voice_synth.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
std::uint32_t wrappedSeed(double value) noexcept
{
    if (! std::isfinite(value))
        return 0u;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0.0)
        wrapped += 4294967296.0;
    return static_cast<std::uint32_t>(wrapped);
}

// Named, so that unity batches never meet another file's helpers of the same name.
namespace voice_synth_math
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

double frac(double x) noexcept
{
    return x - std::floor(x);
}

double sin1(double x) noexcept
{
    return std::sin(twoPi * frac(x));
}

double saw(double x) noexcept
{
    return 2.0 * x - 1.0;
}

double sq(double x) noexcept
{
    return x < 0.5 ? 1.0 : -1.0;
}

double tri(double x) noexcept
{
    return x < 0.5 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x;
}

double basicOscillator(int type, double x) noexcept
{
    x = frac(x);
    switch (type)
    {
        case 0: return static_cast<float>(std::sin(twoPi * x));
        case 1: return static_cast<float>(saw(x));
        case 2: return static_cast<float>(sq(x));
        default: return static_cast<float>(tri(x));
    }
}

double clamp(double x, double lo, double hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

std::uint32_t mixHash(std::uint32_t h) noexcept
{
    h ^= h >> 16;
    h *= 0x85ebca77u;
    h ^= h >> 13;
    h *= 0xc2b2ae3du;
    return h ^ (h >> 16);
}

struct Voice
{
    const InstrumentParams& p;
    int key;
    double f;
    double t;
    double progress;
    double env;
    double sr;
    std::uint32_t seed;

    // White noise in [-1, 1) from the seed, the sample number and a model constant.
    double noise(std::int32_t k) const noexcept
    {
        std::uint32_t h = seed + wrappedSeed(t * sr);
        h = h * 747796405u + static_cast<std::uint32_t>(k);
        return static_cast<double>(mixHash(h) & 0xffffffu) / 16777216.0 * 2.0 - 1.0;
    }
};

double basicModel(const Voice& v, double P, double W) noexcept
{
    const auto& p = v.p;
    return (0.12 * sin1(2.0 * v.f * v.t) + 0.72 * basicOscillator(p.oscillator, P) + 0.3 * sin1(v.f * v.t / 2.0)
            + p.noise * v.noise(-1767804980))
         * (0.75 + 0.25 * p.tone) * W;
}

double bassModel(const Voice& v, double W) noexcept
{
    const auto& p = v.p;
    const double Q = clamp(p.tone, 0.0, 1.0);
    const double D = clamp(p.drive, 0.0, 1.0);
    const double dt = p.detune < 0.0 ? 0.0 : std::min(p.detune, 0.012);
    const double a = std::exp(-18.0 * v.progress);
    const double fb = v.f * std::pow(2.0, clamp(p.pitchDropSemitones, 0.0, 6.0) * a / 12.0);
    const double t = v.t;
    const double main = sin1(fb * t);
    const double o = frac(frac((1.0 + 0.35 * dt) * fb * t) + 0.125);
    const double harm2 = clamp(0.07 * Q + 0.04 + 0.05 * D, 0.03, 0.16) * sin1(2.0 * fb * t);
    const double harm3 = sin1(3.0 * fb * t);
    const double l = frac(4.0 * fb * t);
    const double wt = clamp(0.07 * Q + 0.06, 0.05, 0.16);
    const double w3 = clamp(0.04 * Q + 0.01 + 0.05 * D, 0.01, 0.1);
    const double w4 = clamp(0.02 * D + 0.02 * Q, 0.0, 0.05);
    const double wm = clamp(0.9 - 0.08 * Q, 0.76, 0.92);
    const double s = wt * tri(o) + wm * main + harm2 + w3 * harm3 + w4 * tri(l)
                   + (0.02 * Q + 0.002) * p.noise * a * v.noise(-1384182712)
                   + std::exp(-60.0 * v.progress) * (0.012 * p.transient + 0.001 + 0.003 * Q) * v.noise(-1575993846);
    const double k = std::max(1.5 * D + 1.05 + 0.35 * Q, 1.0);
    const double sat = std::tanh(k * s) / std::tanh(k);
    return (clamp(0.1 * Q + 0.22 + 0.08 * D, 0.18, 0.4) * sat + clamp(0.8 - 0.1 * Q, 0.62, 0.84) * main)
         * clamp(0.28 * W + 0.56 + 0.08 * Q + 0.08 * a, 0.46, 0.98);
}

double padModel(const Voice& v, double P, double W, double q) noexcept
{
    const auto& p = v.p;
    const double dp = clamp(p.detune + p.padDetuneOffset, 0.0, 0.03);
    const double mov = clamp(0.2 * std::sin(twoPi * 0.23 * v.t) + 0.85 + 0.3 * q, 0.6, 1.35);
    return (0.4 * tri(frac((1.0 + dp) * v.f * v.t)) + 0.48 * sin1((1.0 - dp) * v.f * v.t) + 0.18 * saw(frac(P + 0.25))
            + 0.55 * p.noise * v.noise(-1192371578))
         * W * mov;
}

double leadModel(const Voice& v, double P, double Pd, double W) noexcept
{
    const auto& p = v.p;
    constexpr double vibratoRadians = 32.044245066615886;
    const double vib = (0.002 * v.env + 0.001) * v.f / vibratoRadians * (1.0 - std::cos(vibratoRadians * v.t));
    const double pA = frac(P + vib);
    const double pB = frac(1.01 * vib + Pd);
    const double w = frac(1.99 * pA);
    return (0.35 * p.noise * std::exp(-10.0 * v.progress) * v.noise(686843500) + 0.68 * saw(pA) + 0.42 * sq(pB)
            + 0.18 * tri(w))
         * (1.2 - 0.25 * v.progress) * W;
}

double pluckModel(const Voice& v, double P, double Pd, double W, double q) noexcept
{
    const auto& p = v.p;
    return (std::exp(-30.0 * v.progress) * (p.transient + 0.12) * v.noise(1262276902)
            + (0.36 * std::sin(twoPi * Pd) + 0.62 * tri(P)) * std::exp(-6.8 * v.progress))
         * (0.2 * q + 1.1) * W;
}

double keysModel(const Voice& v, double P, double W) noexcept
{
    const auto& p = v.p;
    const int m = std::clamp(p.oscillator, 0, 3);
    const double a = clamp(1.0 - p.tone, 0.0, 1.0);
    const double H = p.transient;
    const double G = clamp(0.42 * H + 0.05 + 0.08 * p.tone, 0.04, 0.34);
    const double dk = std::max(std::min(p.detune + 0.006, 0.035), 0.0);
    const double f = v.f;
    const double t = v.t;
    const double pr = v.progress;
    switch (m)
    {
        case 2:
        {
            const double ph = 0.6 * dk * std::sin(twoPi * 5.2 * t);
            return (0.42 * sq(P) + 0.24 * sq(frac(2.0 * f * t + ph)) + 0.16 * sq(frac(3.0 * f * t))
                    + 0.07 * saw(frac(4.0 * f * t - ph)) + 0.03 * tri(frac(8.0 * f * t))
                    + std::exp(-72.0 * pr) * (0.05 * H + 0.01) * v.noise(533928628))
                 * W * clamp(0.22 * p.tone + 0.86, 0.72, 1.08);
        }
        case 3:
            return (0.34 * sin1(f * t) + 0.22 * sin1(2.0 * f * t) + G * sin1((1.6 * p.tone + 6.2) * f * t)
                    + 0.1 * tri(frac((9.0 * dk + 3.0) * f * t)) + 0.1 * sin1((1.0 + dk) * f * t)
                    + std::exp(-34.0 * pr) * (0.2 * H + 0.04) * v.noise(1837710304))
                 * W * clamp(0.18 * p.tone + 0.9, 0.76, 1.18);
        case 1:
            return (0.42 * sin1(f * t) + (0.1 * a + 0.14) * tri(frac(frac(f * t / 2.0) + 0.125))
                    + 0.12 * saw(frac(2.0 * f * t)) + 0.14 * sin1((1.0 + dk) * f * t)
                    + std::exp(-30.0 * pr) * (0.16 * H + 0.06) * v.noise(-1153475316))
                 * W * clamp(0.16 * a + 0.88, 0.74, 1.12);
        default:
        {
            const double e = 1.0 + clamp(1.2e-6 * f + 0.002 * H, 0.0, 0.008);
            return ((0.1 * a + 0.06) * tri(frac(frac(f * t / 2.0) + 0.125)) + (0.1 * a + 0.48) * sin1(f * t)
                    + (0.1 * p.tone + 0.18) * sin1(2.0 * e * f * t) + (0.14 * p.drive + 0.06) * tri(frac(3.0 * e * f * t))
                    + G * sin1((2.1 * p.tone + 4.6) * f * t)
                    + std::exp(-34.0 * pr) * (0.24 * H + 0.08) * v.noise(1837710304))
                 * W * clamp(0.16 * p.tone + 0.84, 0.72, 1.14);
        }
    }
}

double brassModel(const Voice& v, double W) noexcept
{
    const auto& p = v.p;
    const int m = std::clamp(p.oscillator, 0, 3);
    const double f = v.f;
    const double t = v.t;
    const double vf = 1.0 + std::sin(twoPi * (4.8 + 0.5 * m) * t) * ((0.001 + 0.0003 * m) * v.env + 0.0011);
    const double s = 0.35 * sq(frac(0.995 * vf * f * t)) + 0.48 * saw(frac(vf * f * t))
                   + (0.15 + 0.03 * m) * basicOscillator(m > 1 ? 1 : 0, 2.0 * vf * f * t)
                   + std::exp(-7.0 * v.progress) * (0.55 * p.noise + 0.02) * v.noise(1109362030)
                   + 0.07 * sin1((760.0 + 110.0 * m) * t);
    return (0.45 * v.env + 0.9) * W * (0.05 * sin1((1320.0 + 140.0 * m) * t) + s);
}

double wavetableModel(const Voice& v, double P, double W) noexcept
{
    const double L = frac(0.12 * std::sin(std::sin(twoPi * 0.35 * v.t) + twoPi * frac(0.27 * v.t)) + P);
    return (0.33 * std::sin(2.0 * twoPi * L) + std::sin(twoPi * L) + 0.22 * saw(frac(1.5 * L))) * (1.12 - 0.2 * v.progress)
         * W;
}

double harmonicModel(const Voice& v, double P, double Pd, double W, double q) noexcept
{
    const auto& p = v.p;
    const double f = v.f;
    const double t = v.t;
    if (p.oscillator >= 3)
    {
        const double dd = clamp(p.detune + 0.006, 0.001, 0.018);
        const double lfo = std::sin(twoPi * 0.18 * t);
        const double c = frac((0.05 * p.tone + 0.035) * sin1(1.5 * f * t) + P + lfo * dd);
        return (0.24 * sin1((0.04 * p.tone + 0.025) * sin1(2.51 * f * t) + frac((1.0 + dd) * f * t) - lfo * dd)
                + 0.36 * std::sin(twoPi * c) + 0.12 * std::sin(2.0 * twoPi * c) + 0.1 * sin1(f * t / 2.0)
                + (0.16 * p.noise + 0.01) * v.noise(-2608512))
             * W * clamp(0.18 * q + 0.8, 0.72, 1.04);
    }
    const int i = std::max(p.oscillator, 0);
    const double r = i == 0 ? 2.0 : (i == 1 ? 2.4 : 3.0);
    const double b = i == 0 ? 0.09 : 0.05;
    const double theta = twoPi * frac(sin1(r * f * t) * (0.13 * p.tone + b + 0.02 * i + 0.04 * p.transient) + P);
    const double extra = i == 0 ? std::sin(6.0 * theta) * (0.16 * p.transient + 0.06 + 0.04 * p.tone) : 0.0;
    const double sub = basicOscillator(i == 0 ? 2 : 3, Pd) * (i == 0 ? 0.09 : 0.12);
    return (0.22 * std::sin(2.0 * theta) + 0.46 * std::sin(theta) + 0.16 * std::sin(3.0 * theta)
            + 0.08 * std::sin(5.0 * theta) + extra + sub
            + std::exp(-24.0 * v.progress) * (0.12 * p.transient + 0.02) * v.noise(-2608512))
         * W * clamp(0.22 * q + 0.92, 0.82, 1.16);
}

double drumModel(const Voice& v, double W, double q) noexcept
{
    const auto& p = v.p;
    const int kit = std::clamp(p.oscillator, 0, 3);
    const double f = v.f;
    const double t = v.t;
    const double pr = v.progress;
    if (v.key <= 36)
    {
        constexpr double drops[] { 22.0, 12.0, 16.0, 14.0 };
        const double depth = clamp(drops[kit] + p.pitchDropSemitones, 0.0, 36.0);
        const double curve = kit == 0 ? 1.35 : 1.0;
        const double fk = clamp(f * std::pow(2.0, -std::pow(q, curve) * depth / 12.0), 24.0, 1400.0);
        const double click = (kit == 1 || kit == 2 ? 0.08 : 0.03) * std::exp(-58.0 * pr) * sin1((4.0 * f + 1700.0) * t);
        return (click + (kit == 0 ? 0.36 : 0.22) * sin1(fk * t / 2.0) + (0.8 + 0.06 * kit) * sin1(fk * t)
                + std::exp(-40.0 * pr) * ((0.34 + 0.07 * kit) * p.transient + 0.07) * v.noise(-1881823590))
             * W * clamp(0.55 * p.tone + 0.62, 0.5, 1.2);
    }
    if (v.key <= 44)
    {
        constexpr double ratios[] { 1.25, 1.6, 1.85, 1.45 };
        const double fs = ratios[kit] * f;
        return (0.2 * std::exp(-10.0 * pr) * sin1(1.72 * fs * t) + 0.36 * std::exp(-8.0 * pr) * sin1(fs * t)
                + std::exp(-(9.0 + 1.2 * kit) * pr) * (0.55 + 0.16 * kit + 0.55 * p.noise) * v.noise(1492984298))
             * (0.34 * W + 0.66);
    }
    if (v.key <= 52)
    {
        if (kit == 1)
            return 0.34 * std::exp(-22.0 * pr) * sin1(3.2 * f * t) + 0.28 * std::exp(-26.0 * pr) * v.noise(-922767920);
        const auto bump = [pr](double width, double centre) { return std::exp(-width * (pr - centre) * (pr - centre)); };
        const double burst = clamp(bump(125.0, 0.068) + bump(95.0, 0.028) + bump(165.0, 0.112), 0.0, 1.0);
        return (0.22 * std::exp(-(10.0 + 1.5 * kit) * pr) + 0.78 * burst) * v.noise(-922767920);
    }
    if (v.key <= 63)
    {
        constexpr double ratios[] { 0.85, 1.0, 1.18, 0.95 };
        const double ft = clamp(ratios[kit] * f, 70.0, 900.0);
        return (std::exp(-42.0 * pr) * (0.14 * p.transient + 0.03) * v.noise(956447158)
                + 0.24 * std::exp(-8.5 * pr) * tri(frac(1.6 * ft * t)) + 0.56 * std::exp(-6.5 * pr) * sin1(ft * t))
             * (0.28 * W + 0.72);
    }
    constexpr double decays[] { 14.0, 18.0, 16.0, 11.0 };
    return (0.36 * W + 0.64)
         * (0.06 * sin1((12000.0 + 400.0 * kit) * t) + 0.23 * sq(frac((6400.0 + 750.0 * kit) * t))
            + 0.16 * saw(frac((8900.0 + 980.0 * kit) * t)) + std::exp(-decays[kit] * pr) * v.noise(-1651116194));
}

// The playable frames of a region, or none when fewer than minimumSpan + 1
// remain (the shared checks of both frame readers).
struct FrameWindow
{
    const DecodedSamplePcm* pcm = nullptr;
    long long first = 0;
    long long last = 0;
};

bool playableWindow(const SampledNoteWindow& region, double t, double sr, long long minimumSpan,
                    FrameWindow& window) noexcept
{
    const auto* pcm = region.decoded;
    if (pcm == nullptr || ! (sr > 0.0) || t < 0.0)
        return false;
    const auto frames = static_cast<long long>(pcm->numFrames());
    if (frames <= minimumSpan)
        return false;
    const auto frameWindow = sampledFrameWindow(region, frames);
    if (frameWindow.stop - frameWindow.start <= minimumSpan)
        return false;
    window = { pcm, frameWindow.start, frameWindow.stop - 1 };
    return true;
}

// Reverse, interpolation, tone and normalisation of one read position.
SampledFrame readFrame(const DecodedSamplePcm& pcm, const InstrumentParams& params, double pos, long long first,
                       long long last) noexcept
{
    const bool reverse = params.reverseSample >= 0.5;
    if (reverse)
        pos = static_cast<double>(last) - (pos - static_cast<double>(first));
    const long long i = std::clamp(static_cast<long long>(std::floor(pos)), first, last);
    const long long below = std::max(i - 1, first);
    const long long above = std::min(i + 1, last);
    const long long neighbour = reverse ? below : above;
    const double fraction = clamp(pos - static_cast<double>(i), 0.0, 1.0);
    const bool smoothing = params.sampleFilterCutoffHz < 19500.0;
    const double blend = clamp(params.sampleFilterCutoffHz / 20000.0, 0.0, 1.0);
    const double normaliser = params.normalizeSample >= 0.5 ? clamp(pcm.peak, 0.001, 1.0) : 1.0;
    const auto channel = [&](const std::vector<float>& data) {
        const auto at = [&data](long long index) { return static_cast<double>(data[static_cast<std::size_t>(index)]); };
        double x = at(i) + (at(neighbour) - at(i)) * fraction;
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

float renderSynthVoiceSample(const InstrumentParams& params, int key, double f, double t, double p, double env,
                             double sampleRate, std::uint32_t seed) noexcept
{
    using namespace voice_synth_math;
    const Voice v { params, key, f, t, p, env, sampleRate, seed };
    const double P = frac(f * t);
    const double Pd = frac((1.0 + clamp(params.detune + 0.001, 0.0, 0.03)) * f * t);
    const double W = clamp(params.cutoffHz / ((2.5 * (1.0 - params.tone) + 1.5) * f + params.cutoffHz), 0.05, 1.0);
    const double q = 1.0 - p;
    double out = 0.0;
    switch (params.kind)
    {
        case InstrumentVoiceKind::bass: out = bassModel(v, W); break;
        case InstrumentVoiceKind::pad: out = padModel(v, P, W, q); break;
        case InstrumentVoiceKind::lead: out = leadModel(v, P, Pd, W); break;
        case InstrumentVoiceKind::pluck: out = pluckModel(v, P, Pd, W, q); break;
        case InstrumentVoiceKind::keys: out = keysModel(v, P, W); break;
        case InstrumentVoiceKind::brass: out = brassModel(v, W); break;
        case InstrumentVoiceKind::wavetable: out = wavetableModel(v, P, W); break;
        case InstrumentVoiceKind::harmonic: out = harmonicModel(v, P, Pd, W, q); break;
        case InstrumentVoiceKind::drum: out = drumModel(v, W, q); break;
        default: out = basicModel(v, P, W); break;
    }
    return static_cast<float>(out);
}

SampledFrame renderSampledFrame(const SampledNoteWindow& region, const InstrumentParams& params, double pitch,
                                double t, double sr) noexcept
{
    using namespace voice_synth_math;
    FrameWindow window;
    if (! playableWindow(region, t, sr, 1, window))
        return {};
    const auto* pcm = window.pcm;
    const long long last = window.last;
    const double ratio = std::pow(2.0, ((pitch - region.pitchKeyCenter) * region.pitchKeytrackCents / 100.0
                                        + region.transposeSemitones)
                                           / 12.0)
                       * (pcm->sampleRate / sr);
    if (! std::isfinite(ratio) || ratio <= 0.0)
        return {};
    const double pos = t * sr * ratio + static_cast<double>(window.first);
    if (! (pos >= static_cast<double>(window.first)) || pos >= static_cast<double>(last))
        return {};
    return readFrame(*pcm, params, pos, window.first, last);
}

SampledFrame renderGranularFrame(const SampledNoteWindow& region, const InstrumentParams& params, double pitch,
                                 double t, double sr, std::uint32_t seed) noexcept
{
    using namespace voice_synth_math;
    FrameWindow window;
    if (! playableWindow(region, t, sr, 3, window))
        return {};
    const auto* pcm = window.pcm;
    const long long last = window.last;
    const auto span = static_cast<double>(last + 1 - window.first);

    const double hold = clamp(params.grainHoldMs / 1000.0, 0.002, 0.5);
    const double fade = std::max(std::min(params.grainAttackMs / 1000.0, hold / 2.0), 0.0);
    const double period = std::max(clamp(params.grainSpacingPct, 1.0, 400.0) * hold / 100.0, 1.0 / sr);
    const double g = std::floor(t / period);
    const double tg = t - g * period;
    if (tg < 0.0 || tg >= hold)
        return { true, 0.0f, 0.0f };
    double w = 1.0;
    if (fade > 0.0)
        w = std::sin(std::min(clamp(tg / fade, 0.0, 1.0), clamp((hold - tg) / fade, 0.0, 1.0)) * pi / 2.0);

    const double km = std::round(params.grainKeyMode);
    const double rateRatio = pcm->sampleRate / sr;
    const int mode = km < 0.0 ? -1 : static_cast<int>(std::min(km, 3.0));
    const double ratio = mode <= 0 ? std::pow(2.0, (pitch - params.rootNote) / 12.0) * rateRatio : rateRatio;
    if (! std::isfinite(ratio) || ratio <= 0.0)
        return {};
    double keyOffset = 0.0;
    if (mode == 1)
    {
        keyOffset = span * clamp((pitch - params.rootNote) / 24.0, 0.0, 1.0);
    }
    else if (mode >= 2)
    {
        const double n = std::max(std::round(params.sliceCount) - 1.0, 1.0);
        keyOffset = clamp(pitch - params.rootNote, 0.0, n) / n * span;
    }

    const double lfo = std::sin(twoPi * clamp(params.grainLfoSpeedHz, 0.0, 20.0) * t)
                     * clamp(params.grainLfoDepthPct, 0.0, 100.0) / 100.0 * span * 0.5;
    const std::uint32_t grain = wrappedSeed(g);
    const std::uint32_t h = seed * 747796405u - grain * 2066442759u - 1403630843u;
    const double r = static_cast<double>(mixHash(h) & 0xffffffu) / 16777216.0 * 2.0;
    const double jitter = (r - 1.0) * span * clamp(params.grainRandomPct, 0.0, 100.0) / 100.0 * 0.18;
    const double transient = params.grainTransientMode >= 0.5 ? params.grainTransientHoldMs / 1000.0 * pcm->sampleRate : 0.0;
    const double travel = params.grainPositionHold >= 0.5
                            ? 0.0
                            : hold * g * sr * clamp(params.waveSpacingPct, -400.0, 400.0) / 100.0;
    const auto first = static_cast<double>(window.first);
    double pos = first + keyOffset + transient + travel + jitter + lfo + tg * sr * ratio;
    if (params.grainLoop >= 0.5)
    {
        pos = std::fmod(pos - first, span) + first;
        if (pos < first)
            pos += span;
    }
    else if (! (pos >= first) || pos >= static_cast<double>(last))
    {
        return {};
    }
    if (! std::isfinite(pos))
        return {};
    const auto frame = readFrame(*pcm, params, pos, window.first, last);
    const double z = clamp((static_cast<long long>(g) % 2 != 0 ? 1.0 : -1.0) * params.grainPan, -0.95, 0.95);
    return { true, static_cast<float>(clamp(std::sqrt((1.0 - z) / 2.0) * w * frame.left, -1.0, 1.0)),
             static_cast<float>(clamp(std::sqrt((1.0 + z) / 2.0) * w * frame.right, -1.0, 1.0)) };
}

} // namespace tramelo_engine
