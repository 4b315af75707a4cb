#include "app/helpers/tempo/tempo_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tramelo
{

struct TrameloTempoDetectionTestAccess
{
    static std::vector<double> highPassAndNormalize(const std::vector<double>& values)
    {
        return TrameloTempoDetection::highPassAndNormalize(values);
    }
    static std::vector<double> pickOnsetPeaksMs(const std::vector<double>& envelope, double frameRate)
    {
        return TrameloTempoDetection::pickOnsetPeaksMs(envelope, frameRate);
    }
    static std::pair<double, double> lagRange(std::size_t frameCount, double frameRate)
    {
        const auto range = TrameloTempoDetection::lagRange(frameCount, frameRate);
        return { range.minLag, range.maxLag };
    }
};

namespace
{

using Access = TrameloTempoDetectionTestAccess;

bool allZero(const std::vector<double>& values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

constexpr double fps = 125.0;

// An envelope of impulses, one every period in frames (fractional periods land on the nearest frame).
std::vector<double> impulseEnvelope(double bpm, double seconds)
{
    std::vector<double> envelope(static_cast<std::size_t>(seconds * fps), 0.0);
    const double period = 60.0 * fps / bpm;
    for (double at = 0.0; at < static_cast<double>(envelope.size()); at += period)
        envelope[static_cast<std::size_t>(std::lround(at)) % envelope.size()] = 1.0;
    return envelope;
}

// Clicks of 5 ms decaying noise at 16 kHz, one per beat.
std::vector<float> clickTrack(double bpm, double seconds)
{
    constexpr int rate = 16000;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate), 0.0f);
    std::uint32_t noise = 12345;
    for (double beat = 0.0; beat * 60.0 / bpm < seconds; beat += 1.0)
    {
        const auto start = static_cast<std::size_t>(std::lround(beat * 60.0 / bpm * rate));
        for (std::size_t j = 0; j < 80 && start + j < samples.size(); ++j)
        {
            noise = noise * 1664525u + 1013904223u;
            const float white = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
            samples[start + j] = white * std::exp(-static_cast<float>(j) / 20.0f);
        }
    }
    return samples;
}

TEST(TrameloTempoDetectionTest, EnvelopeHasOneFramePerHopOnceAFrameFits)
{
    EXPECT_TRUE(TrameloTempoDetection::buildOnsetEnvelopeFromSamples(std::vector<float>(1023, 0.5f), 128).empty());
    EXPECT_TRUE(TrameloTempoDetection::buildOnsetEnvelopeFromSamples(std::vector<float>(4096, 0.5f), 0).empty());
    EXPECT_TRUE(TrameloTempoDetection::buildOnsetEnvelopeFromSamples(std::vector<float>(4096, 0.5f), -1).empty());
    EXPECT_EQ(TrameloTempoDetection::buildOnsetEnvelopeFromSamples(std::vector<float>(1024, 0.5f), 128).size(), 1u);
    EXPECT_EQ(TrameloTempoDetection::buildOnsetEnvelopeFromSamples(std::vector<float>(2048, 0.5f), 128).size(), 9u);
    EXPECT_EQ(TrameloTempoDetection::buildOnsetEnvelopeFromSamples(std::vector<float>(2175, 0.5f), 128).size(), 9u);
}

TEST(TrameloTempoDetectionTest, EnvelopeRisesAtEachClick)
{
    // Two clicks 0.5 s apart in silence: the flux rises in the frames that take in the
    // second click (sample 8000: frames 55..62) and nowhere between the clicks.
    const auto samples = clickTrack(120.0, 1.0);
    const auto envelope = TrameloTempoDetection::buildOnsetEnvelopeFromSamples(samples, 128);
    ASSERT_EQ(envelope.size(), (samples.size() - 1024) / 128 + 1);
    EXPECT_TRUE(std::all_of(envelope.begin(), envelope.end(), [](double v) { return v >= 0.0; }));
    EXPECT_TRUE(allZero(std::vector<double>(envelope.begin() + 20, envelope.begin() + 54)));
    const auto loudest = std::max_element(envelope.begin() + 20, envelope.end()) - envelope.begin();
    EXPECT_GE(loudest, 55);
    EXPECT_LE(loudest, 62);
    EXPECT_GT(envelope[static_cast<std::size_t>(loudest)], 1.0);
}

TEST(TrameloTempoDetectionTest, HighPassSubtractsTheLocalMeanThenStandardises)
{
    EXPECT_TRUE(Access::highPassAndNormalize({}).empty());
    EXPECT_TRUE(allZero(Access::highPassAndNormalize(std::vector<double>(250, 0.0))));
    // n = 8: the window is 2 either side; the spike keeps 4 − 4/5, which standardises to √7.
    auto spike = Access::highPassAndNormalize({ 0, 0, 0, 0, 4, 0, 0, 0 });
    ASSERT_EQ(spike.size(), 8u);
    EXPECT_NEAR(spike[4], std::sqrt(7.0), 1e-12);
    spike[4] = 0.0;
    EXPECT_TRUE(allZero(spike));
}

TEST(TrameloTempoDetectionTest, PeaksAreLocalMaximaAboveTheThresholdAtLeastTheGapApart)
{
    // 100 fps: the gap is round(7.5) = 8 frames; the threshold is its floor 0.25.
    std::vector<double> e(60, 0.0);
    e[10] = 3.0;   // replaced by the larger 14 within the gap
    e[14] = 5.0;
    e[30] = 4.0;
    e[34] = 2.0;   // smaller and within the gap: skipped
    e[45] = 0.2;   // under the threshold
    e[50] = 1.0;   // a plateau: its first frame is the peak
    e[51] = 1.0;
    e[59] = 9.0;   // the last frame never qualifies
    EXPECT_EQ(Access::pickOnsetPeaksMs(e, 100.0), (std::vector<double> { 140.0, 300.0, 500.0 }));
    EXPECT_TRUE(Access::pickOnsetPeaksMs({ 0.0, 5.0 }, 100.0).empty());
    EXPECT_TRUE(Access::pickOnsetPeaksMs(std::vector<double>(250, 0.0), fps).empty());
}

TEST(TrameloTempoDetectionTest, LagRangeSpans220To55BpmWithinTheEnvelope)
{
    const auto [minLag, maxLag] = Access::lagRange(139, fps);
    EXPECT_NEAR(minLag, 34.09, 0.005);
    EXPECT_NEAR(maxLag, 136.36, 0.005);
    EXPECT_NEAR(Access::lagRange(5000, fps).second, 136.36, 0.005);
    EXPECT_DOUBLE_EQ(Access::lagRange(100, fps).second, 98.0);
    EXPECT_DOUBLE_EQ(Access::lagRange(100, 1.0).first, 1.0);
}

TEST(TrameloTempoDetectionTest, RefusesShortEnvelopesAndFrameRatesOfZero)
{
    EXPECT_EQ(TrameloTempoDetection::detectTempoFromOnsetEnvelope(std::vector<double>(15, 1.0), fps, 2.0), std::nullopt);
    EXPECT_EQ(TrameloTempoDetection::detectTempoFromOnsetEnvelope(impulseEnvelope(120, 10), 0.0, 10.0), std::nullopt);
    EXPECT_EQ(TrameloTempoDetection::detectTempoFromOnsetEnvelope(impulseEnvelope(120, 10), -5.0, 10.0), std::nullopt);
    EXPECT_EQ(TrameloTempoDetection::detectTempoFromOnsetEnvelope(impulseEnvelope(120, 10), std::nan(""), 10.0),
              std::nullopt);
    // 16 frames at 125 fps: the slowest lag (14) is under the fastest (34).
    EXPECT_EQ(TrameloTempoDetection::detectTempoFromOnsetEnvelope(std::vector<double>(16, 1.0), fps, 2.0), std::nullopt);
}

TEST(TrameloTempoDetectionTest, SilenceHasOnlyTheLoopPriorToGoOn)
{
    const std::vector<double> silence(250, 0.0);
    const auto tempo = TrameloTempoDetection::detectTempoFromOnsetEnvelope(silence, fps, 2.0);
    ASSERT_TRUE(tempo.has_value());
    EXPECT_NEAR(*tempo, 90.0, 0.001);
    for (const double duration : { 0.5, 61.0, std::nan(""), std::numeric_limits<double>::infinity() })
        EXPECT_EQ(TrameloTempoDetection::detectTempoFromOnsetEnvelope(silence, fps, duration), std::nullopt) << duration;
}

TEST(TrameloTempoDetectionTest, FoldsImpulseTempos)
{
    struct Case
    {
        double bpm;
        double expected;
        double tolerance;
    };
    // Once a second wins as 60 and folds to 120; 200 folds to 100.
    for (const auto& c : std::vector<Case> { { 60.0, 120.0, 0.3 }, { 200.0, 100.0, 0.3 }, { 120.0, 120.0, 0.3 },
                                             { 95.0, 95.0, 0.3 }, { 127.3, 127.3, 0.3 } })
    {
        const auto tempo = TrameloTempoDetection::detectTempoFromOnsetEnvelope(impulseEnvelope(c.bpm, 30.0), fps, 30.0);
        ASSERT_TRUE(tempo.has_value()) << c.bpm;
        EXPECT_NEAR(*tempo, c.expected, c.tolerance) << c.bpm;
    }
}

// Click tracks through the envelope, across the candidates' 55..220 BPM and
// past both ends: whatever wins is folded into 75..180 by octaves.
TEST(TrameloTempoDetectionTest, ClickTracksFoldIntoTheResultRange)
{
    struct Case
    {
        double bpm;
        double expected;
    };
    const Case cases[] = {
        { 50.0, 100.0 },   // below the candidates: its double fits every interval
        { 55.0, 110.0 },   // the slowest candidate, doubled
        { 60.0, 120.0 },
        // The candidate reached by adding 0.1 from 55 lies a rounding error
        // under 75, so it doubles.
        { 75.0, 150.0 },
        { 90.0, 90.0 },
        { 120.0, 120.0 },
        { 180.0, 180.0 },   // the top of the range stays
        { 181.0, 90.5 },
        { 220.0, 110.0 },   // the fastest candidate, halved
        { 230.0, 115.0 },   // above the candidates: its half
        { 300.0, 150.0 },
    };
    for (const auto& c : cases)
    {
        const auto envelope = TrameloTempoDetection::buildOnsetEnvelopeFromSamples(clickTrack(c.bpm, 20.0), 128);
        const auto tempo = TrameloTempoDetection::detectTempoFromOnsetEnvelope(envelope, fps, 20.0);
        ASSERT_TRUE(tempo.has_value()) << c.bpm;
        EXPECT_NEAR(*tempo, c.expected, 0.5) << c.bpm;
        EXPECT_GE(*tempo, 75.0 - 1e-9) << c.bpm;
        EXPECT_LE(*tempo, 180.0) << c.bpm;
    }
}

// Samples a damaged file decodes to: the frames that hold them add no flux,
// and the clicks around them still give the tempo.
TEST(TrameloTempoDetectionTest, DamagedSamplesLeaveTheEnvelopeFinite)
{
    const std::pair<const char*, float> damages[] = { { "NaN", std::numeric_limits<float>::quiet_NaN() },
                                                      { "infinity", std::numeric_limits<float>::infinity() },
                                                      { "minus infinity", -std::numeric_limits<float>::infinity() } };
    for (const auto& [name, value] : damages)
    {
        auto samples = clickTrack(120.0, 20.0);
        for (std::size_t i = 40000; i < 41000; ++i)
            samples[i] = value;
        const auto envelope = TrameloTempoDetection::buildOnsetEnvelopeFromSamples(samples, 128);
        EXPECT_TRUE(std::all_of(envelope.begin(), envelope.end(), [](double v) { return std::isfinite(v) && v >= 0.0; }))
            << name;
        const auto tempo = TrameloTempoDetection::detectTempoFromOnsetEnvelope(envelope, fps, 20.0);
        ASSERT_TRUE(tempo.has_value()) << name;
        EXPECT_NEAR(*tempo, 120.0, 0.5) << name;
    }
}

TEST(TrameloTempoDetectionTest, ResultIsUnroundedAndTheSameEveryRun)
{
    const auto samples = clickTrack(127.3, 30.0);
    const auto envelope = TrameloTempoDetection::buildOnsetEnvelopeFromSamples(samples, 128);
    const auto first = TrameloTempoDetection::detectTempoFromOnsetEnvelope(envelope, fps, 30.0);
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(*first, 127.3, 0.5);
    EXPECT_NE(*first, std::round(*first));
    const auto again = TrameloTempoDetection::detectTempoFromOnsetEnvelope(
        TrameloTempoDetection::buildOnsetEnvelopeFromSamples(samples, 128), fps, 30.0);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*first, *again);   // bit for bit
}

} // namespace
} // namespace tramelo
