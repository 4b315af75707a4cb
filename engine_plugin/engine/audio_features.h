#pragma once

// The features the AI's project analysis reads for an audio clip: loudness,
// dynamics, spectral shape, onsets, stereo image and a pitch-class profile,
// from at most 72000 mono samples at 16 kHz. Pure functions of their
// arguments, so any thread may call them. Spectral values come from Goertzel
// magnitudes at a few fixed frequencies, which bounds the cost whatever the
// file's length.

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <vector>

namespace tramelo_engine
{

inline constexpr double analysisSampleRate = 16000.0;
inline constexpr std::size_t analysedSampleLimit = 72000;
inline constexpr int featureCount = 43;

struct ProbeBand
{
    double frequency = 0.0;
    double magnitude = 0.0;
};

struct ShortTermRmsStats
{
    double mean = 0.0;
    double p95 = 0.0;
    double deviation = 0.0;
    double transientDensity = 0.0;
};

struct LoudnessEstimate
{
    double integrated = -120.0;
    double shortMean = -120.0;
    double shortP95 = -120.0;
    double range = 0.0;
};

// lo below lo, else the smaller of hi and v.
double clampFeature(double v, double lo, double hi) noexcept;
double goertzelMagnitude(const float* signal, std::size_t count, double sampleRate, double frequency) noexcept;
// v ascending; linear between neighbours.
double sortedQuantile(const std::vector<double>& ascending, double q) noexcept;

ShortTermRmsStats shortTermRmsStats(const float* x, std::size_t n, int window, int hop);
LoudnessEstimate loudnessEstimate(const float* x, std::size_t n);
double spectralSlope(const std::vector<ProbeBand>& bands) noexcept;
double spectralFlux(const float* x, std::size_t n, double rate) noexcept;
double onsetRate(const float* x, std::size_t n, double rate);
std::array<double, 12> pitchClassProfile(const float* x, std::size_t n, double rate) noexcept;

// The 43 keys with the values of a file without audio.
void writeEmptyFeatureMap(juce::NamedValueSet& map);
// The 43 keys, in their fixed order; an empty signal gives the empty map.
// The stereo map's "phase_corr", "side_ratio" and "stereo_imbalance" are
// folded in, each with its default when absent.
juce::NamedValueSet analyzeAudioFeatures(const std::vector<float>& samples, const juce::NamedValueSet& stereo);

} // namespace tramelo_engine
