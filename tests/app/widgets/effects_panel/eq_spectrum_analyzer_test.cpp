/*
 * Checks the step from raw samples to a smoothed spectrum in dB, mostly with sines that fall
 * exactly on one bin, so that the levels can be worked out by hand. The analyser smooths its
 * result in place, which hides the true bin levels; a helper here undoes that, so both stages can
 * be compared with numbers. The rest covers how the sample count picks the transform size, which
 * samples count, what silence reads, and that each size keeps a single shared transform.
 */
#include "app/widgets/effects_panel/eq_spectrum_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tramelo::widgets
{
namespace
{
// The wave runs through `bin` cycles in `period` samples. With a whole bin and a period equal to
// the transform size, its peak falls on that entry.
std::vector<double> sine(std::size_t length, double bin, std::size_t period)
{
    std::vector<double> samples(length);
    for (std::size_t t = 0; t < length; ++t)
        samples[t] = std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(t) / static_cast<double>(period));
    return samples;
}

// The in-place smoothing undone, from the top entry (which it keeps) down:
// s[k] = (s[k-1] + raw[k] + raw[k+1]) / 3.
std::vector<double> unsmoothed(const std::vector<double>& s)
{
    // Entry 0 and the top entry stay as copied. The loop must run downwards, since raw[k + 1] has
    // to be undone before raw[k] uses it. The spectrum needs at least two entries, or size() - 2
    // wraps around.
    auto raw = s;
    for (std::size_t k = s.size() - 2; k >= 1; --k)
        raw[k] = 3.0 * s[k] - s[k - 1] - raw[k + 1];
    return raw;
}

TEST(EqSpectrumAnalyzer, TheSizeFollowsTheSampleCountWithinTheFftSizes)
{
    struct Case
    {
        std::size_t samples;
        std::size_t entries;
    };
    // Fewer than 64 samples give nothing. Otherwise the size is a power of two from 128 to 2048,
    // with size / 2 + 1 entries: 129 samples take 256 and give 129 entries, 3000 are held to 2048
    // and give 1025.
    const Case cases[] = { { 0, 0 }, { 63, 0 }, { 64, 65 }, { 100, 65 }, { 128, 65 }, { 129, 129 }, { 1024, 513 }, { 3000, 1025 } };
    for (const auto& c : cases)
        EXPECT_EQ(EqSpectrumAnalyzer::computeSpectrumDb(std::vector<double>(c.samples, 0.5)).size(), c.entries) << c.samples;
}

TEST(EqSpectrumAnalyzer, ASineAtABinReadsMinus6dBBeforeAndTheRunningMeanAfterSmoothing)
{
    const auto spectrum = EqSpectrumAnalyzer::computeSpectrumDb(sine(1024, 64, 1024));
    ASSERT_EQ(spectrum.size(), 513u);
    EXPECT_NEAR(spectrum[63], -25.00, 0.01);
    // The smoothed level follows from its neighbours: (-25.00 - 6.03 - 12.04) / 3 = -14.36.
    EXPECT_NEAR(spectrum[64], -14.36, 0.01);
    EXPECT_NEAR(spectrum[65], -34.05, 0.01);
    const auto raw = unsmoothed(spectrum);
    EXPECT_NEAR(raw[64], -6.03, 0.01);
    EXPECT_NEAR(raw[63], -12.04, 0.01);
    EXPECT_NEAR(raw[65], -12.04, 0.01);
    EXPECT_EQ(spectrum[0], -120.0);
}

TEST(EqSpectrumAnalyzer, OnlyTheLastSamplesAreWindowedAndTheRestPadded)
{
    // 3000 samples use only the last 2048: garbage before them changes nothing.
    auto tail = sine(2048, 64, 2048);
    std::vector<double> longer(952, 5.0);
    longer.insert(longer.end(), tail.begin(), tail.end());
    EXPECT_EQ(EqSpectrumAnalyzer::computeSpectrumDb(longer), EqSpectrumAnalyzer::computeSpectrumDb(tail));

    // Silence: -120 at 0 Hz, then the floor of -240 pulled by the smoothing.
    const auto silent = EqSpectrumAnalyzer::computeSpectrumDb(std::vector<double>(1024, 0.0));
    EXPECT_EQ(silent[0], -120.0);
    // The smoothing carries the -120 of entry 0 upwards: (-120 - 240 - 240) / 3 = -200, then (-200
    // - 240 - 240) / 3 = -226.67, and so on towards -240.
    EXPECT_NEAR(silent[1], -200.0, 1e-9);
    EXPECT_NEAR(silent[2], -226.6667, 1e-3);
    EXPECT_EQ(silent.back(), -240.0);
    for (std::size_t k = 2; k + 1 < silent.size(); ++k)
        EXPECT_LE(silent[k + 1], silent[k] + 1e-9);
}

TEST(EqSpectrumAnalyzer, EachSizeHasOnePlan)
{
    // Addresses are compared, so an equal but rebuilt transform would fail. A size that is not a
    // power of two throws.
    const auto* first = &EqSpectrumAnalyzer::fftForSize(1024);
    EqSpectrumAnalyzer::computeSpectrumDb(std::vector<double>(1024, 0.1));
    EXPECT_EQ(&EqSpectrumAnalyzer::fftForSize(1024), first);
    EXPECT_NE(&EqSpectrumAnalyzer::fftForSize(2048), first);
    EXPECT_THROW(EqSpectrumAnalyzer::fftForSize(1000), std::invalid_argument);
}

} // namespace
} // namespace tramelo::widgets
