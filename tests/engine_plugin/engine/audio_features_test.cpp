/*
 * Runs analyzeAudioFeatures on signals whose figures can be worked out by hand, and sortedQuantile
 * on small lists. A test describes a signal as a function of the sample index,
 * synthesiseFeatureSignal turns it into floats, and featureValue reads single figures out of the
 * returned map. featureTableOrder holds the expected keys in their order, which the golden and
 * empty-signal tests compare with the whole map. The other tests pin the edges: stereo clamping,
 * the lengths at which figures start to appear, and the cap on samples read.
 */
#include "engine_plugin/engine/audio_features.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// The rate is never passed to analyzeAudioFeatures, so signals have to be synthesised at the rate
// it assumes. Expectations in Hz or per second shift if this changes alone.
constexpr double featureTestRate = 16000.0;
constexpr int featureTestLength = 72000; // 4.5 s, the most the features read
constexpr double featureTestPi = juce::MathConstants<double>::pi;

// Calls f once per index in ascending order, which keeps a stateful f such as the noise generator
// repeatable. Values are computed in double and narrowed to float, so figures derived from them
// carry float rounding.
std::vector<float> synthesiseFeatureSignal(int length, const std::function<double(int)>& f)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(f(i));
    return x;
}

// A missing key fails the test without stopping it and yields NaN, which also fails any
// EXPECT_NEAR or EXPECT_EQ made on the value.
double featureValue(const juce::NamedValueSet& map, const char* key)
{
    const auto* value = map.getVarPointer(juce::Identifier(key));
    EXPECT_NE(value, nullptr) << key;
    return value != nullptr ? static_cast<double>(*value) : std::nan("");
}

// Keeps the map's own order, so comparing the result with featureTableOrder catches a moved key as
// well as a missing or extra one.
std::vector<std::string> featureKeysOf(const juce::NamedValueSet& map)
{
    std::vector<std::string> keys;
    for (int i = 0; i < map.size(); ++i)
        keys.push_back(map.getName(i).toString().toStdString());
    return keys;
}

// The 31 named figures followed by key_pc_0 to key_pc_11, 43 keys in all. A figure added to,
// removed from or moved within the map has to be changed here too.
const std::vector<std::string>& featureTableOrder()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k { "centroid_hz", "zcr", "hf_rms", "st_rms_mean", "st_rms_p95", "st_rms_std",
                                     "transient_density", "true_peak_dbfs", "integrated_lufs_est", "short_lufs_mean",
                                     "short_lufs_p95", "lra_est", "clip_ratio", "spectral_flatness",
                                     "spectral_rolloff_hz", "spectral_slope", "spectral_flux", "spectral_bandwidth_hz",
                                     "silence_ratio", "activity_ratio", "onset_rate_hz", "noise_floor_dbfs",
                                     "phase_corr", "side_ratio", "stereo_imbalance", "low", "lowmid", "mid", "high",
                                     "sibilance", "bassiness" };
        for (int bin = 0; bin < 12; ++bin)
            k.push_back("key_pc_" + std::to_string(bin));
        return k;
    }();
    return keys;
}

struct FeatureExpectation
{
    const char* key;
    double value;
    // Absolute, in the figure's own unit; 0.0 demands an exact match.
    double tolerance;
};

struct FeatureSignalCase
{
    const char* name;
    std::vector<float> samples;
    // Only figures the signal determines are listed. The rest of the map is checked for its keys
    // alone.
    std::vector<FeatureExpectation> expected;
};

// Every figure follows from the signal itself: amplitudes, periods, and the
// distribution of the noise.
std::vector<FeatureSignalCase> featureSignalCases()
{
    // About 0.501. The sine built from it starts at a phase of 0.1 rad, which keeps samples off
    // the zero crossings: without it every eighth sample would be zero but for rounding, and its
    // sign, which zcr depends on, would be arbitrary.
    const double sineAmplitude = std::pow(10.0, -6.0 / 20.0);
    // The fixed seed gives the same noise in each run, so the statistical tolerances below cannot
    // fail by chance now and then.
    juce::Random random(20240611);
    auto noise = synthesiseFeatureSignal(featureTestLength, [&random](int) { return random.nextDouble() - 0.5; });

    // 32-sample clicks every 0.25 s from sample 32: 160 * m + 32 (mod 256) never
    // crosses a 256-sample hop, so each click lifts exactly one frame RMS to
    // sqrt(32/512) = 0.25. The first click sits in frame 0, which has no frame
    // before it, so 17 of the 18 clicks count over the 4.5 s.
    auto clicks = synthesiseFeatureSignal(featureTestLength, [](int i) { return (i % 4000) >= 32 && (i % 4000) < 64 ? 1.0 : 0.0; });

    // The sine's "mid" is a magnitude not divided by the length: 0.501 * 72000 / 2 is about 18043,
    // with a tolerance of about 36. The square wave holds +1 and -1 for eight samples each, so
    // every sample is at full scale and even its noise floor is 0 dBFS. Silence reads -120 dB, a
    // floor in place of the logarithm of zero.
    return {
        { "1 kHz sine at -6 dBFS",
          synthesiseFeatureSignal(featureTestLength, [=](int i) { return sineAmplitude * std::sin(2.0 * featureTestPi * 1000.0 * i / featureTestRate + 0.1); }),
          // the sample nearest the crest lies 0.1 rad from it
          { { "true_peak_dbfs", -6.0 + 20.0 * std::log10(std::cos(0.1)), 1e-4 },
            // two sign changes per 16-sample period
            { "zcr", 2.0 * 1000.0 / featureTestRate, 0.001 },
            // 4500 whole periods: the other probe frequencies see no leakage
            { "centroid_hz", 1000.0, 1.0 },
            { "clip_ratio", 0.0, 0.0 },
            { "lowmid", 0.0, 1.0 },
            { "mid", sineAmplitude * featureTestLength / 2.0, sineAmplitude * featureTestLength * 0.001 } } },
        { "full-scale square wave",
          synthesiseFeatureSignal(featureTestLength, [](int i) { return (i / 8) % 2 == 0 ? 1.0 : -1.0; }),
          { { "clip_ratio", 1.0, 0.0 },
            { "silence_ratio", 0.0, 0.0 },
            { "activity_ratio", 1.0, 0.0 },
            { "true_peak_dbfs", 0.0, 0.0 },
            { "noise_floor_dbfs", 0.0, 0.0 } } },
        { "uniform noise in [-0.5, 0.5)",
          noise,
          { // independent symmetric samples change sign half the time (5 sigma)
            { "zcr", 0.5, 0.01 },
            // P(|x| < 0.01) = 0.02
            { "silence_ratio", 0.02, 0.003 },
            // the 10 % quantile of |x| ~ U(0, 0.5) is 0.05
            { "noise_floor_dbfs", 20.0 * std::log10(0.05), 0.2 },
            { "true_peak_dbfs", 20.0 * std::log10(0.5), 0.01 },
            { "clip_ratio", 0.0, 0.0 } } },
        { "digital silence",
          std::vector<float>(static_cast<std::size_t>(featureTestLength), 0.0f),
          { { "true_peak_dbfs", -120.0, 0.0 },
            { "noise_floor_dbfs", -120.0, 0.0 },
            { "integrated_lufs_est", -120.0, 0.0 },
            { "silence_ratio", 1.0, 0.0 },
            { "onset_rate_hz", 0.0, 0.0 },
            { "key_pc_0", 0.0, 0.0 },
            { "key_pc_7", 0.0, 0.0 } } },
        { "4 Hz click train", clicks, { { "onset_rate_hz", 17.0 / 4.5, 1e-9 } } },
    };
}

TEST(AudioFeatures, GoldenFiguresOfSynthesisedSignals)
{
    for (const auto& signal : featureSignalCases())
    {
        SCOPED_TRACE(signal.name);
        const auto map = analyzeAudioFeatures(signal.samples, {});
        // Checked for each signal, silence included: no input may drop or reorder a key.
        EXPECT_EQ(featureKeysOf(map), featureTableOrder());
        for (const auto& expectation : signal.expected)
            EXPECT_NEAR(featureValue(map, expectation.key), expectation.value, expectation.tolerance) << expectation.key;
    }
}

TEST(AudioFeatures, CMajorTriadLightsPitchClassesZeroFourAndSeven)
{
    const double c4 = 261.6256, e4 = 329.6276, g4 = 391.9954;
    // Three sines of 0.2 sum to at most 0.6, so the triad stays clear of full scale.
    const auto triad = synthesiseFeatureSignal(featureTestLength, [&](int i) {
        const double t = i / featureTestRate;
        return 0.2 * (std::sin(2.0 * featureTestPi * c4 * t) + std::sin(2.0 * featureTestPi * e4 * t) + std::sin(2.0 * featureTestPi * g4 * t));
    });
    const auto map = analyzeAudioFeatures(triad, {});
    std::vector<int> bins(12);
    std::iota(bins.begin(), bins.end(), 0);
    // Ranks the bins from strongest to weakest.
    std::sort(bins.begin(), bins.end(), [&map](int a, int b) {
        return featureValue(map, ("key_pc_" + std::to_string(a)).c_str()) > featureValue(map, ("key_pc_" + std::to_string(b)).c_str());
    });
    std::vector<int> top(bins.begin(), bins.begin() + 3);
    // Back in ascending bin order, so it doesn't matter which of the three notes came out
    // strongest.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<int> { 0, 4, 7 }));
    // The twelve bins are shares of a whole and add up to one when a pitch profile exists.
    double total = 0.0;
    for (int bin = 0; bin < 12; ++bin)
        total += featureValue(map, ("key_pc_" + std::to_string(bin)).c_str());
    EXPECT_NEAR(total, 1.0, 1e-9);
}

TEST(AudioFeatures, EmptySignalWritesTheDefaultMapWithoutReadingStereo)
{
    // Both values lie within the accepted ranges but differ from the defaults of 1 and 0, so they
    // would show in the map if the empty signal read them.
    juce::NamedValueSet stereo;
    stereo.set("phase_corr", -1.0);
    stereo.set("side_ratio", 2.0);
    const auto map = analyzeAudioFeatures({}, stereo);
    EXPECT_EQ(featureKeysOf(map), featureTableOrder());
    for (const auto& key : featureTableOrder())
    {
        // Level figures fall back to -120 dB, phase_corr to 1 and all others to 0.
        const bool floor = key == "true_peak_dbfs" || key == "integrated_lufs_est" || key == "short_lufs_mean"
                           || key == "short_lufs_p95" || key == "noise_floor_dbfs";
        const double expected = floor ? -120.0 : (key == "phase_corr" ? 1.0 : 0.0);
        EXPECT_EQ(featureValue(map, key.c_str()), expected) << key;
    }
}

TEST(AudioFeatures, StereoValuesAreClampedAndDefaulted)
{
    // Any non-empty signal will do, since the stereo figures come from the second argument.
    const auto tone = synthesiseFeatureSignal(4000, [](int i) { return 0.3 * std::sin(i * 0.05); });
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, double>> stereo;
        double phase, side, imbalance;
    };
    // The last case shows three of the limits: -3 rises to -1, 9 drops to 2 and -1 rises to 0.
    const Case cases[] = {
        { "absent keys give the defaults", {}, 1.0, 0.0, 0.0 },
        { "values inside the ranges pass", { { "phase_corr", -0.5 }, { "side_ratio", 0.7 }, { "stereo_imbalance", 0.2 } }, -0.5, 0.7, 0.2 },
        { "values outside are clamped", { { "phase_corr", -3.0 }, { "side_ratio", 9.0 }, { "stereo_imbalance", -1.0 } }, -1.0, 2.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::NamedValueSet stereo;
        for (const auto& [key, value] : c.stereo)
            stereo.set(key, value);
        const auto map = analyzeAudioFeatures(tone, stereo);
        EXPECT_EQ(featureValue(map, "phase_corr"), c.phase);
        EXPECT_EQ(featureValue(map, "side_ratio"), c.side);
        EXPECT_EQ(featureValue(map, "stereo_imbalance"), c.imbalance);
    }
}

TEST(AudioFeatures, ShortSignalsLeaveFluxOnsetsAndPitchClassesAtZero)
{
    // Silence, then a 509 Hz tone: one frame-RMS rise and a rise near the 500 Hz probe.
    const auto loud = [](int i) { return i < 600 ? 0.0 : 0.5 * std::sin(i * 0.2); };
    struct Case
    {
        int length;
        bool fluxAndOnsets;
        bool pitchClasses;
    };
    // The lengths sit at the edges: 2047 samples give flux and onsets but no pitch classes, and
    // one more sample brings those in. At 1023 the signal already holds 423 samples of tone, so
    // its zeros come from the length and not from silence.
    for (const Case c : { Case { 1023, false, false }, Case { 2047, true, false }, Case { 2048, true, true } })
    {
        SCOPED_TRACE(c.length);
        const auto map = analyzeAudioFeatures(synthesiseFeatureSignal(c.length, loud), {});
        EXPECT_EQ(featureValue(map, "spectral_flux") > 0.0, c.fluxAndOnsets);
        EXPECT_EQ(featureValue(map, "onset_rate_hz") > 0.0, c.fluxAndOnsets);
        double pitch = 0.0;
        for (int bin = 0; bin < 12; ++bin)
            pitch += featureValue(map, ("key_pc_" + std::to_string(bin)).c_str());
        EXPECT_EQ(pitch > 0.0, c.pitchClasses);
    }
    // Below an RMS of 0.003 there is no pitch profile either.
    const auto faint = analyzeAudioFeatures(synthesiseFeatureSignal(featureTestLength, [](int i) { return 0.002 * std::sin(i * 0.2); }), {});
    // A sine of amplitude 0.002 has an RMS of about 0.0014, under the limit although the signal
    // has its full length.
    EXPECT_EQ(featureValue(faint, "key_pc_0") + featureValue(faint, "key_pc_3"), 0.0);
}

TEST(AudioFeatures, OnlyTheFirst72000SamplesCount)
{
    // The extra second is at full scale: reading even one sample of it would lift the peak from
    // about -12 dBFS to 0.
    auto longer = synthesiseFeatureSignal(featureTestLength + 16000, [](int i) { return i < featureTestLength ? 0.25 : 1.0; });
    const auto map = analyzeAudioFeatures(longer, {});
    EXPECT_NEAR(featureValue(map, "true_peak_dbfs"), 20.0 * std::log10(0.25), 1e-9);
}

// The position is q * (n - 1) in an ascending list: for { 0, 10 } at 0.95 it is 0.95, which gives
// 9.5. A q outside 0 to 1 is held to the nearer end, so 2.0 gives the last value and -1.0 the
// first. An empty list gives 0.
TEST(AudioFeatures, SortedQuantileInterpolatesBetweenNeighbours)
{
    struct Case
    {
        std::vector<double> values;
        double q;
        double expected;
    };
    const Case cases[] = {
        { {}, 0.5, 0.0 },          { { 7.0 }, 0.9, 7.0 },       { { 0.0, 10.0 }, 0.95, 9.5 },
        { { 1.0, 2.0, 3.0 }, 0.5, 2.0 }, { { 1.0, 2.0, 3.0 }, 2.0, 3.0 }, { { 1.0, 2.0, 3.0 }, -1.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(sortedQuantile(c.values, c.q), c.expected) << c.q;
}

} // namespace
} // namespace tramelo_engine::testing
