#include "app/screens/audio_editor/visualizer/top_bar_spectrum_analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tramelo
{
namespace
{

using Analyzer = TopBarSpectrumAnalyzer;

// Interleaved stereo frames of a full-scale sine on both channels.
std::vector<double> sineFrames(int frames, double cyclesPerFrame)
{
    std::vector<double> samples;
    for (int i = 0; i < frames; ++i)
    {
        const double v = std::sin(2.0 * std::numbers::pi * cyclesPerFrame * i);
        samples.push_back(v);
        samples.push_back(v);
    }
    return samples;
}

TEST(TopBarSpectrumAnalyzer, NeedsSixtyFourFramesAndPadsShortBlocksToTwoHundredFiftySix)
{
    EXPECT_TRUE(Analyzer::computeSpectrumDb(std::vector<double>(63 * 2 + 1, 0.5)).empty());
    EXPECT_EQ(Analyzer::computeSpectrumDb(std::vector<double>(64 * 2, 0.5)).size(), 129u);
    EXPECT_EQ(Analyzer::computeSpectrumDb(std::vector<double>(300 * 2, 0.5)).size(), 257u);
    // Longer blocks analyse only their last 2048 frames.
    EXPECT_EQ(Analyzer::computeSpectrumDb(std::vector<double>(5000 * 2, 0.5)).size(), 1025u);
}

TEST(TopBarSpectrumAnalyzer, AFullScaleSineAtABinCentreReadsZeroDecibelsBeforeBinSmoothing)
{
    // A periodic-looking sine of exactly 100 cycles over 2048 frames.
    const int bin = 100;
    const auto spectrum = Analyzer::computeSpectrumDb(sineFrames(2048, bin / 2048.0));
    ASSERT_EQ(spectrum.size(), 1025u);
    // Unsmoothed, the bin reads 0 dB and its Hann neighbours -6 dB, the bins
    // beyond them under -60; across bins that gives 0.6 * 0 + 0.4 * (-6) at
    // the bin and 0.2 * 0 + 0.6 * (-6) + 0.2 * (under -60) beside it.
    EXPECT_NEAR(spectrum[bin], -2.4, 0.05);
    for (const int side : { bin - 1, bin + 1 })
    {
        EXPECT_LT(spectrum[side], -15.6);
        EXPECT_GT(spectrum[side], -21.7);
    }
    EXPECT_EQ(spectrum[0], Analyzer::floorDb);
    EXPECT_LT(spectrum[600], -60.0);
}

// A level is the mean of both channels' powers: a sine on one side only
// reads 3 dB under the same sine on both, whichever side it is on.
TEST(TopBarSpectrumAnalyzer, ASineOnOneChannelReadsTheMeanPowerOfBoth)
{
    const int bin = 100;
    const auto both = Analyzer::computeSpectrumDb(sineFrames(2048, bin / 2048.0));
    for (const std::size_t silent : { 0u, 1u })
    {
        SCOPED_TRACE(silent);
        auto samples = sineFrames(2048, bin / 2048.0);
        for (std::size_t i = silent; i < samples.size(); i += 2)
            samples[i] = 0.0;
        const auto one = Analyzer::computeSpectrumDb(samples);
        ASSERT_EQ(one.size(), both.size());
        for (const int k : { bin - 1, bin, bin + 1 })
            EXPECT_NEAR(one[static_cast<std::size_t>(k)], both[static_cast<std::size_t>(k)] - 10.0 * std::log10(2.0), 0.01) << k;
    }
}

// Quiet sines keep their levels down to the floor: the bins under it are
// not worked out, those just above it are.
TEST(TopBarSpectrumAnalyzer, AQuietSineJustAboveTheFloorKeepsItsLevel)
{
    const int bin = 100;
    for (const double db : { -60.0, -85.0, -89.5 })
    {
        SCOPED_TRACE(db);
        auto samples = sineFrames(2048, bin / 2048.0);
        for (auto& v : samples)
            v *= std::pow(10.0, db / 20.0);
        const auto spectrum = Analyzer::computeSpectrumDb(samples);
        ASSERT_EQ(spectrum.size(), 1025u);
        // The Hann neighbours lie 6.02 dB lower, or on the floor.
        EXPECT_NEAR(spectrum[bin], 0.6 * db + 0.4 * std::max(db - 6.02, Analyzer::floorDb), 0.05);
        EXPECT_EQ(spectrum[600], Analyzer::floorDb);
    }
}

TEST(TopBarSpectrumAnalyzer, SilenceLiesOnTheFloorInEveryBin)
{
    for (const double v : Analyzer::computeSpectrumDb(std::vector<double>(2048 * 2, 0.0)))
        EXPECT_EQ(v, Analyzer::floorDb);
}

TEST(TopBarSpectrumAnalyzer, ReusesOnePlanPerSize)
{
    EXPECT_EQ(&Analyzer::fftForSize(512), &Analyzer::fftForSize(512));
    EXPECT_NE(&Analyzer::fftForSize(512), &Analyzer::fftForSize(1024));
    EXPECT_THROW(Analyzer::fftForSize(300), std::invalid_argument);
}

TEST(TopBarSpectrumAnalyzer, SmoothsRisesFastFallsSlowlyAndSnapsSmallSteps)
{
    struct Case
    {
        std::vector<double> previous;
        std::vector<double> target;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { { -50.0 }, { -40.0 }, { -45.8 } },        // +10 dB rises 4.2
        { { -40.0 }, { -50.0 }, { -41.8 } },        // -10 dB falls 1.8
        { { -40.0 }, { -39.96 }, { -39.96 } },      // 0.04 dB snaps
        { { -20.0, -90.0 }, {}, { -32.6, -90.0 } }, // a vanished spectrum sinks
        { {}, {}, {} },
        { {}, { -10.0, -20.0 }, { -10.0, -20.0 } },           // nothing to smooth from
        { { -10.0 }, { -30.0, -40.0 }, { -30.0, -40.0 } },    // another size starts over
    };
    for (const auto& c : cases)
    {
        const auto next = Analyzer::smoothSpectrum(c.previous, c.target);
        ASSERT_EQ(next.size(), c.expected.size());
        for (std::size_t k = 0; k < next.size(); ++k)
            EXPECT_NEAR(next[k], c.expected[k], 1e-9) << k;
    }
}

TEST(TopBarSpectrumAnalyzer, SamplesTheSpectrumAtAFrequency)
{
    std::vector<double> spectrum(1025, -60.0);
    spectrum[1] = -7.0;
    spectrum[2] = -30.0;
    // A rate of 1 kHz or less, no frequency or a short spectrum read the floor.
    EXPECT_EQ(Analyzer::sampleSpectrumDbAtHz(spectrum, 100.0, 1000.0), Analyzer::floorDb);
    EXPECT_EQ(Analyzer::sampleSpectrumDbAtHz(spectrum, 0.0, 44100.0), Analyzer::floorDb);
    EXPECT_EQ(Analyzer::sampleSpectrumDbAtHz(std::vector<double>{ 0.0 }, 100.0, 44100.0), Analyzer::floorDb);
    EXPECT_EQ(Analyzer::sampleSpectrumDbAtHz(spectrum, 30000.0, 44100.0), Analyzer::floorDb);
    // 20 Hz sits below bin 1 (21.5 Hz wide): bin 1 as it is.
    EXPECT_EQ(Analyzer::sampleSpectrumDbAtHz(spectrum, 20.0, 44100.0), -7.0);
    // A flat stretch reads its own level; the three top bins are never read.
    EXPECT_NEAR(Analyzer::sampleSpectrumDbAtHz(spectrum, 5000.0, 44100.0), -60.0, 1e-9);
    spectrum[1022] = spectrum[1023] = spectrum[1024] = 0.0;
    EXPECT_NEAR(Analyzer::sampleSpectrumDbAtHz(spectrum, 22050.0, 44100.0), -60.0, 1e-9);
    // Around bin 2 the loud bin 1 lifts the mean of amplitudes.
    const double nearBin2 = Analyzer::sampleSpectrumDbAtHz(spectrum, 2 * 44100.0 / 2048, 44100.0);
    EXPECT_GT(nearBin2, -30.0);
    EXPECT_LT(nearBin2, -7.0);
}

TEST(TopBarSpectrumAnalyzer, SamplerReadsWhatEachSingleReadingGives)
{
    // A spectrum of varied levels (floor, ceiling and beyond both included)
    // and frequencies across every window width and edge case.
    std::vector<double> varied(1025);
    for (std::size_t k = 0; k < varied.size(); ++k)
        varied[k] = k % 7 == 0 ? -90.0 : k % 11 == 0 ? 9.0 : k % 13 == 0 ? -120.0 : -80.0 + std::fmod(static_cast<double>(k) * 37.3, 85.0);
    const std::vector<double> frequencies { -5.0, 0.0, 10.0, 21.0, 30.0, 44.0, 61.7, 100.0, 999.0, 3999.0, 4000.0, 7999.9, 8000.0, 15000.0, 20000.0, 22050.0, 22051.0 };
    struct Case
    {
        std::vector<double> spectrum;
        double sampleRate;
    };
    const Case cases[] { { varied, 44100.0 }, { varied, 48000.0 }, { { varied.begin(), varied.begin() + 129 }, 44100.0 }, { varied, 1000.0 }, { {}, 44100.0 },
                         { { -3.0 }, 44100.0 } };
    for (const auto& c : cases)
    {
        const Analyzer::Sampler sampler(frequencies, c.sampleRate, c.spectrum.size());
        std::vector<double> levels(frequencies.size());
        // Twice: what one reading leaves behind must not change the next.
        for (int pass = 0; pass < 2; ++pass)
        {
            sampler.read(c.spectrum, levels);
            for (std::size_t i = 0; i < frequencies.size(); ++i)
                EXPECT_EQ(levels[i], Analyzer::sampleSpectrumDbAtHz(c.spectrum, frequencies[i], c.sampleRate))
                    << frequencies[i] << " Hz at " << c.sampleRate << ", " << c.spectrum.size() << " bins";
        }
    }
}

TEST(TopBarSpectrumAnalyzer, DisplaysUpToTwentyKilohertz)
{
    EXPECT_DOUBLE_EQ(Analyzer::displayMaxHz(44100.0), 20000.0);
    EXPECT_DOUBLE_EQ(Analyzer::displayMaxHz(48000.0), 20000.0);
    EXPECT_DOUBLE_EQ(Analyzer::displayMaxHz(32000.0), 15680.0);
    EXPECT_DOUBLE_EQ(Analyzer::displayMaxHz(0.0), 20000.0);
}

} // namespace
} // namespace tramelo
