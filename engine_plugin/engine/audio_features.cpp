/*
 * Turns a mono signal into a flat, ordered map of named numbers by measuring it directly in the
 * time domain and probing a handful of fixed frequencies instead of running an FFT.
 * analyzeAudioFeatures drives everything: one pass over the samples collects the sums and counts,
 * the helpers add windowed level, loudness, flux, onset and pitch-class figures, and the stereo
 * values measured elsewhere are merged in. An empty signal takes a separate path through
 * writeEmptyFeatureMap, so both paths must write the same keys in the same order. The helpers
 * share no state beyond the constant tables.
 */
#include "engine_plugin/engine/audio_features.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// Ascending order matters: the rolloff search accumulates from the low end, and the low, mid and
// high sums pick bands by position. All entries lie below 8000 Hz, half the analysis rate.
constexpr double featureProbeFrequencies[] = { 100.0, 250.0, 500.0, 1000.0, 3000.0, 6000.0, 7500.0 };
constexpr double featureFluxFrequencies[] = { 100.0, 250.0, 500.0, 1000.0, 3000.0, 6000.0 };
// At 16 kHz a frame lasts 32 ms and a new one starts every 16 ms, so neighbours overlap by half.
constexpr int featureFrameLength = 512;
constexpr int featureFrameHop = 256;

// The keys before the twelve pitch classes, in the order they are written.
constexpr const char* featureScalarKeys[] = {
    "centroid_hz",         "zcr",           "hf_rms",           "st_rms_mean",         "st_rms_p95",
    "st_rms_std",          "transient_density", "true_peak_dbfs", "integrated_lufs_est", "short_lufs_mean",
    "short_lufs_p95",      "lra_est",       "clip_ratio",       "spectral_flatness",   "spectral_rolloff_hz",
    "spectral_slope",      "spectral_flux", "spectral_bandwidth_hz", "silence_ratio",  "activity_ratio",
    "onset_rate_hz",       "noise_floor_dbfs", "phase_corr",    "side_ratio",          "stereo_imbalance",
    "low",                 "lowmid",        "mid",              "high",                "sibilance",
    "bassiness",
};
// Guards the number of keys only. Their order, and their match with the put calls in
// analyzeAudioFeatures, must be kept by hand.
static_assert(std::size(featureScalarKeys) + 12 == featureCount);

juce::Identifier pitchClassKey(int bin) { return juce::Identifier("key_pc_" + juce::String(bin)); }

// Amplitude to decibels, hence the factor 20: 0.5 gives about -6.02. The 1e-9 floor keeps log10
// finite for silence, which then lands on the -120 limit; anything above full scale reads 0.
double featureDecibels(double linear) noexcept { return clampFeature(20.0 * std::log10(std::max(1e-9, linear)), -120.0, 0.0); }

// Takes a mean square, so the factor is 10 and no root is needed: 0.25 gives about -6.02 - 0.691 =
// -6.71. Silence is floored at 1e-12 and ends at -120.
double loudnessLevel(double meanSquare) noexcept
{
    return clampFeature(10.0 * std::log10(std::max(1e-12, meanSquare)) - 0.691, -120.0, 0.0);
}

// Calls visit(start, end) for windows [s, min(n, s + window)) at s = 0, hop,
// 2 hop, ...; the walk ends with the first window that reaches n.
template <typename Visit>
void forEachWindowToEnd(std::size_t n, std::size_t window, std::size_t hop, Visit&& visit)
{
    // With n = 1000, window 512 and hop 256 the windows are [0, 512), [256, 768) and [512, 1000).
    // Stopping there avoids ever shorter windows that lie wholly inside the last one. Any n above
    // 0 yields at least one visit, which callers rely on when they divide by the number of
    // windows; hop must not be 0.
    for (std::size_t start = 0; start < n; start += hop)
    {
        const std::size_t end = std::min(n, start + window);
        visit(start, end);
        if (end >= n)
            break;
    }
}

// RMS of the full frames of 512 samples with hop 256 (a partial tail is left out).
std::vector<double> fullFrameRms(const float* x, std::size_t n)
{
    std::vector<double> values;
    // 1000 samples give two frames, at 0 and 256, since one at 512 would need 1024. Fewer than 512
    // samples give an empty list.
    for (std::size_t start = 0; start + featureFrameLength <= n; start += featureFrameHop)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + featureFrameLength; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        values.push_back(std::sqrt(sum / featureFrameLength));
    }
    return values;
}

// The fallback passes through the same clamp as a stored value, so it has to lie within lo and hi
// itself.
double stereoFeature(const juce::NamedValueSet& stereo, const char* key, double fallback, double lo, double hi)
{
    const auto* value = stereo.getVarPointer(juce::Identifier(key));
    return clampFeature(value != nullptr ? static_cast<double>(*value) : fallback, lo, hi);
}
} // namespace

double clampFeature(double v, double lo, double hi) noexcept
{
    if (v < lo)
        return lo;
    // The argument order decides what NaN becomes: both comparisons are false for it, so hi is
    // returned.
    return std::min(hi, v);
}

// A two-term recurrence runs over the samples and the complex result is formed once at the end, so
// one frequency costs one multiplication by the coefficient per sample and no table. The magnitude
// is not divided by count: a sine of amplitude 1 at the probed frequency gives about count / 2, or
// 256 for 512 samples. Compare magnitudes only between equal lengths, or use ratios.
double goertzelMagnitude(const float* signal, std::size_t count, double sampleRate, double frequency) noexcept
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double s = coefficient * s1 - s2 + signal[i];
        s2 = s1;
        s1 = s;
    }
    const double real = s1 - s2 * std::cos(w);
    const double imaginary = s2 * std::sin(w);
    return std::sqrt(real * real + imaginary * imaginary);
}

double sortedQuantile(const std::vector<double>& v, double q) noexcept
{
    if (v.empty())
        return 0.0;
    if (v.size() == 1)
        return v[0];
    // Five values and q = 0.95 give p = 3.8, so the result is 0.2 * v[3] + 0.8 * v[4]. Clamping q
    // keeps both indices inside the vector.
    const double p = static_cast<double>(v.size() - 1) * clampFeature(q, 0.0, 1.0);
    const auto lo = static_cast<std::size_t>(std::floor(p));
    const auto hi = static_cast<std::size_t>(std::ceil(p));
    if (lo == hi)
        return v[lo];
    const double t = p - static_cast<double>(lo);
    return (1.0 - t) * v[lo] + t * v[hi];
}

ShortTermRmsStats shortTermRmsStats(const float* x, std::size_t n, int window, int hop)
{
    // Also protects the casts to an unsigned type below, where a negative window or hop would
    // become huge, and the window walk, which cannot advance with a hop of 0.
    if (n == 0 || window < 1 || hop < 1)
        return {};
    std::vector<double> r;
    forEachWindowToEnd(n, static_cast<std::size_t>(window), static_cast<std::size_t>(hop),
                       [&](std::size_t start, std::size_t end) {
                           double sum = 0.0;
                           for (std::size_t i = start; i < end; ++i)
                               sum += static_cast<double>(x[i]) * x[i];
                           // Divides by the window's real length, so a short last window is not
                           // made to look quieter than it is.
                           r.push_back(clampFeature(std::sqrt(sum / static_cast<double>(end - start)), 0.0, 1.0));
                       });
    const double count = static_cast<double>(r.size());
    double mean = 0.0;
    for (const double value : r)
        mean += value;
    mean /= count;
    double variance = 0.0;
    int rises = 0;
    for (std::size_t i = 0; i < r.size(); ++i)
    {
        variance += (r[i] - mean) * (r[i] - mean);
        // Must read r in time order, which is why the quantile below sorts a copy.
        if (i >= 1 && r[i] - r[i - 1] > 0.06)
            ++rises;
    }
    auto sorted = r;
    std::sort(sorted.begin(), sorted.end());
    // The last value is the share of steps between windows that rise by more than 0.06: one such
    // rise in five windows gives 1 / 4 = 0.25. A single window has no steps, and the lower limit
    // of 1 avoids dividing by zero.
    return { clampFeature(mean, 0.0, 1.0), clampFeature(sortedQuantile(sorted, 0.95), 0.0, 1.0),
             clampFeature(std::sqrt(variance / count), 0.0, 1.0),
             clampFeature(rises / std::max(1.0, count - 1.0), 0.0, 1.0) };
}

LoudnessEstimate loudnessEstimate(const float* x, std::size_t n)
{
    if (n == 0)
        return {};
    std::vector<double> squares(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Subtracting 0.97 of the previous sample weakens slow movement and leaves fast changes: a
        // constant 1.0 becomes 0.03 after the first sample, which has no predecessor and is kept
        // whole.
        const double y = i == 0 ? x[0] : x[i] - 0.97 * x[i - 1];
        squares[i] = y * y;
        total += squares[i];
    }
    LoudnessEstimate estimate;
    estimate.integrated = loudnessLevel(total / static_cast<double>(n));

    std::vector<double> blocks;
    // 400 ms windows starting every 200 ms at 16 kHz. The lengths are sample counts, so another
    // rate would change the durations.
    forEachWindowToEnd(n, 6400, 3200, [&](std::size_t start, std::size_t end) {
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i)
            sum += squares[i];
        blocks.push_back(loudnessLevel(sum / static_cast<double>(end - start)));
    });
    double mean = 0.0;
    for (const double value : blocks)
        mean += value;
    std::sort(blocks.begin(), blocks.end());
    // An average of decibel levels, not of energy, so quiet blocks pull it down more than they
    // affect the integrated value.
    estimate.shortMean = clampFeature(mean / static_cast<double>(blocks.size()), -120.0, 0.0);
    estimate.shortP95 = clampFeature(sortedQuantile(blocks, 0.95), -120.0, 0.0);
    // The spread between the 95th and 10th percentiles ignores the odd extreme block; a signal
    // with a single block gives 0.
    estimate.range = clampFeature(sortedQuantile(blocks, 0.95) - sortedQuantile(blocks, 0.10), 0.0, 40.0);
    return estimate;
}

// Least-squares slope of log magnitude against log frequency. A magnitude that halves with each
// doubling of frequency gives -1. The floors keep the logarithms finite for silent bands.
double spectralSlope(const std::vector<ProbeBand>& bands) noexcept
{
    if (bands.size() < 2)
        return 0.0;
    double meanU = 0.0;
    double meanV = 0.0;
    for (const auto& band : bands)
    {
        meanU += std::log(std::max(1.0, band.frequency));
        meanV += std::log(std::max(1e-12, band.magnitude));
    }
    meanU /= static_cast<double>(bands.size());
    meanV /= static_cast<double>(bands.size());
    double numerator = 0.0;
    double denominator = 0.0;
    for (const auto& band : bands)
    {
        const double u = std::log(std::max(1.0, band.frequency)) - meanU;
        const double v = std::log(std::max(1e-12, band.magnitude)) - meanV;
        numerator += u * v;
        denominator += u * u;
    }
    // No line can be fitted when all bands share one frequency.
    return denominator <= 1e-12 ? 0.0 : numerator / denominator;
}

double spectralFlux(const float* x, std::size_t n, double rate) noexcept
{
    // 1024 samples hold three frames, at 0, 256 and 512, and so at least two comparisons.
    if (n < 1024)
        return 0.0;
    constexpr std::size_t bandCount = std::size(featureFluxFrequencies);
    std::array<double, bandCount> previous {};
    double sum = 0.0;
    int count = 0;
    for (std::size_t start = 0; start + featureFrameLength <= n; start += featureFrameHop)
    {
        std::array<double, bandCount> now {};
        for (std::size_t b = 0; b < bandCount; ++b)
            now[b] = goertzelMagnitude(x + start, featureFrameLength, rate, featureFluxFrequencies[b]);
        // The first frame has nothing before it; compared with the zeroed array, its whole content
        // would count as a rise.
        if (start > 0)
        {
            double meanSquare = 0.0;
            for (std::size_t b = 0; b < bandCount; ++b)
            {
                // Only growth counts, so a decaying sound adds nothing.
                const double rise = std::max(0.0, now[b] - previous[b]);
                meanSquare += rise * rise;
            }
            sum += std::sqrt(meanSquare / static_cast<double>(bandCount));
            ++count;
        }
        previous = now;
    }
    return count == 0 ? 0.0 : clampFeature(sum / count / 2.5, 0.0, 1.0);
}

// Uses the same 0.06 step as the transient density, but counts per second and leaves out the
// partial tail. Every rising pair of frames counts, so one attack spread over two large steps adds
// two.
double onsetRate(const float* x, std::size_t n, double rate)
{
    if (n < 1024 || rate <= 0.0)
        return 0.0;
    const auto r = fullFrameRms(x, n);
    if (r.size() < 2)
        return 0.0;
    int onsets = 0;
    for (std::size_t i = 1; i < r.size(); ++i)
        if (r[i] - r[i - 1] > 0.06 && r[i] > 0.02)
            ++onsets;
    const double duration = static_cast<double>(n) / rate;
    return duration <= 1e-6 ? 0.0 : onsets / duration;
}

std::array<double, 12> pitchClassProfile(const float* x, std::size_t n, double rate) noexcept
{
    std::array<double, 12> bins {};
    if (n < 2048 || rate <= 0.0)
        return bins;
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        energy += static_cast<double>(x[i]) * x[i];
    // A near-silent signal would otherwise have its noise stretched into a full profile by the
    // normalisation below.
    if (std::sqrt(energy / static_cast<double>(n)) < 0.003)
        return bins;

    for (int note = 36; note <= 84; ++note)
    {
        // Note 69 is 440 Hz and each step is a semitone. The remainder by 12 folds octaves
        // together: 57, 69 and 81 all land in bin 9.
        const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        // At 16 kHz the upper limit is 7200 Hz and note 84 is about 1047 Hz, so no note is
        // dropped; at a low rate it removes notes close to half the rate.
        if (f <= 45.0 || f >= 0.45 * rate)
            continue;
        const double m = goertzelMagnitude(x, n, rate, f);
        bins[static_cast<std::size_t>(note % 12)] += m * m / std::sqrt(f);
    }
    const double smallest = *std::min_element(bins.begin(), bins.end());
    // Removes most of the level common to all bins, so broadband sound does not flatten the
    // profile.
    for (auto& bin : bins)
        bin = std::max(0.0, bin - 0.75 * smallest);
    const double highest = *std::max_element(bins.begin(), bins.end());
    if (highest <= 1e-12)
        return {};
    double total = 0.0;
    for (auto& bin : bins)
    {
        // The root lifts weaker bins: one at a quarter of the highest becomes 0.5. The later
        // division by the total makes the bins sum to 1.
        bin = std::sqrt(bin / highest);
        total += bin;
    }
    if (total <= 1e-12)
        return {};
    for (auto& bin : bins)
        bin = clampFeature(bin / total, 0.0, 1.0);
    return bins;
}

// Levels get their floor of -120 and phase_corr gets 1, the same default as for absent stereo
// data. Silence and activity are both 0 here, while for a signal with samples they add up to 1.
void writeEmptyFeatureMap(juce::NamedValueSet& map)
{
    for (const char* key : featureScalarKeys)
    {
        const juce::String name(key);
        double value = 0.0;
        if (name == "true_peak_dbfs" || name == "integrated_lufs_est" || name == "short_lufs_mean"
            || name == "short_lufs_p95" || name == "noise_floor_dbfs")
            value = -120.0;
        else if (name == "phase_corr")
            value = 1.0;
        map.set(juce::Identifier(key), value);
    }
    for (int bin = 0; bin < 12; ++bin)
        map.set(pitchClassKey(bin), 0.0);
}

juce::NamedValueSet analyzeAudioFeatures(const std::vector<float>& samples, const juce::NamedValueSet& stereo)
{
    juce::NamedValueSet map;
    // 72000 samples are 4.5 seconds; later ones are ignored, not averaged in.
    const std::size_t n = std::min(samples.size(), analysedSampleLimit);
    if (n == 0)
    {
        writeEmptyFeatureMap(map);
        return map;
    }
    const float* x = samples.data();
    const double rate = analysisSampleRate;

    std::vector<ProbeBand> bands;
    double magnitudeSum = 0.0;
    double weightedSum = 0.0;
    for (const double f : featureProbeFrequencies)
    {
        bands.push_back({ f, goertzelMagnitude(x, n, rate, f) });
        magnitudeSum += bands.back().magnitude;
        weightedSum += f * bands.back().magnitude;
    }
    const auto m = [&bands](std::size_t i) { return bands[i].magnitude; };

    double energy = 0.0;
    double differenceEnergy = 0.0;
    double peak = 0.0;
    int crossings = 0;
    int clipped = 0;
    int quiet = 0;
    std::vector<double> magnitudes(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double value = x[i];
        const double magnitude = std::abs(value);
        energy += value * value;
        peak = std::max(peak, magnitude);
        clipped += magnitude >= 0.995 ? 1 : 0;
        quiet += magnitude < 0.01 ? 1 : 0;
        magnitudes[i] = magnitude;
        if (i >= 1)
        {
            const double previous = x[i - 1];
            differenceEnergy += (value - previous) * (value - previous);
            // Zero counts as positive, so digital silence has no crossings, while a step from 0 to
            // -0.1 is one.
            if ((previous >= 0.0) != (value >= 0.0))
                ++crossings;
        }
    }
    const double count = static_cast<double>(n);
    const double rms = std::sqrt(energy / std::max(1.0, count));
    const auto shortTerm = shortTermRmsStats(x, n, 512, 256);
    const auto loudness = loudnessEstimate(x, n);

    double flatnessLog = 0.0;
    double flatnessMean = 0.0;
    for (const auto& band : bands)
    {
        // Flatness is the geometric mean over the arithmetic mean: 1 when all bands are equal,
        // near 0 when one dominates. Since every band is floored at 1e-12, digital silence also
        // reads as 1.
        flatnessLog += std::log(std::max(1e-12, band.magnitude));
        flatnessMean += std::max(1e-12, band.magnitude);
    }
    flatnessLog /= static_cast<double>(bands.size());
    flatnessMean /= static_cast<double>(bands.size());

    double rolloff = 0.0;
    if (magnitudeSum > 1e-12)
    {
        double running = 0.0;
        rolloff = bands.back().frequency;
        for (const auto& band : bands)
        {
            running += band.magnitude;
            // Magnitudes 4, 3, 2, 1, 0, 0, 0 need 8.5 of 10; the running sum goes 4, 7, 9, so the
            // rolloff is the third band, 500 Hz.
            if (0.85 * magnitudeSum <= running)
            {
                rolloff = band.frequency;
                break;
            }
        }
    }

    const double centroid = clampFeature(weightedSum / (1e-9 + magnitudeSum), 0.0, 8000.0);
    double bandwidth = 0.0;
    if (magnitudeSum > 1e-12)
    {
        double spread = 0.0;
        for (const auto& band : bands)
            spread += (band.frequency - centroid) * (band.frequency - centroid) * band.magnitude;
        // Spread around the centroid, weighted by magnitude, so the centroid has to be computed
        // first.
        bandwidth = std::sqrt(spread / magnitudeSum);
    }

    // Sorted for the noise-floor quantile only; the sample loop has finished with the time order,
    // and x itself stays untouched.
    std::sort(magnitudes.begin(), magnitudes.end());
    const double silence = clampFeature(quiet / std::max(1.0, count), 0.0, 1.0);
    // Raw Goertzel sums, which grow with the signal's length. The sibilance and bassiness ratios
    // below cancel that out.
    const double low = m(0) + m(1);
    const double lowMid = m(2);
    const double mid = m(3) + m(4);
    const double high = m(5) + m(6);

    const auto put = [&map](const char* key, double value) { map.set(juce::Identifier(key), value); };
    // Insertion order becomes the map's order, so these calls follow featureScalarKeys line by
    // line; a new feature needs an entry in both places and a new featureCount.
    put("centroid_hz", centroid);
    put("zcr", clampFeature(crossings / std::max(1.0, count - 1.0), 0.0, 1.0));
    // RMS of the sample-to-sample difference relative to the overall RMS, so it does not depend on
    // volume unless a limit is hit. For silence the small addend turns 0 / 0 into 0.
    put("hf_rms", clampFeature(std::sqrt(differenceEnergy / std::max(1.0, count - 1.0))
                                   / (clampFeature(rms, 0.0, 1.0) + 1e-9),
                               0.0, 1.0));
    put("st_rms_mean", shortTerm.mean);
    put("st_rms_p95", shortTerm.p95);
    put("st_rms_std", shortTerm.deviation);
    put("transient_density", shortTerm.transientDensity);
    // The highest absolute sample, with no interpolation between samples.
    put("true_peak_dbfs", featureDecibels(peak));
    put("integrated_lufs_est", loudness.integrated);
    put("short_lufs_mean", loudness.shortMean);
    put("short_lufs_p95", loudness.shortP95);
    put("lra_est", loudness.range);
    put("clip_ratio", clampFeature(clipped / std::max(1.0, count), 0.0, 1.0));
    put("spectral_flatness", clampFeature(std::exp(flatnessLog) / std::max(1e-12, flatnessMean), 0.0, 1.0));
    put("spectral_rolloff_hz", clampFeature(rolloff, 0.0, 8000.0));
    put("spectral_slope", clampFeature(spectralSlope(bands), -2.0, 2.0));
    put("spectral_flux", spectralFlux(x, n, rate));
    put("spectral_bandwidth_hz", clampFeature(bandwidth, 0.0, 8000.0));
    put("silence_ratio", silence);
    put("activity_ratio", clampFeature(1.0 - silence, 0.0, 1.0));
    put("onset_rate_hz", clampFeature(onsetRate(x, n, rate), 0.0, 20.0));
    put("noise_floor_dbfs", featureDecibels(sortedQuantile(magnitudes, 0.1)));
    put("phase_corr", stereoFeature(stereo, "phase_corr", 1.0, -1.0, 1.0));
    put("side_ratio", stereoFeature(stereo, "side_ratio", 0.0, 0.0, 2.0));
    put("stereo_imbalance", stereoFeature(stereo, "stereo_imbalance", 0.0, 0.0, 1.0));
    put("low", low);
    put("lowmid", lowMid);
    put("mid", mid);
    put("high", high);
    put("sibilance", clampFeature(high / (mid + lowMid + low + 1e-9), 0.0, 5.0));
    put("bassiness", clampFeature(low / (high + mid + 1e-9), 0.0, 5.0));
    const auto profile = pitchClassProfile(x, n, rate);
    for (int bin = 0; bin < 12; ++bin)
        map.set(pitchClassKey(bin), profile[static_cast<std::size_t>(bin)]);
    return map;
}

} // namespace tramelo_engine
