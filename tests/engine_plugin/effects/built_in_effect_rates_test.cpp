#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/effects/effect_test_runs.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// What is measured of an effect's answer, each in a unit that means the same
// at every rate.
enum class RateMeasure
{
    // The level (dB) of a steady tone of `at` Hz, against the tone's own.
    toneLevel,
    // When (ms) the first sample above 0.01 leaves after a unit impulse.
    impulseArrival,
    // The level (dB) of a 1 kHz tone `at` ms after it rose from -30 to 0
    // dBFS, against the loud tone's own: how far an attack has gone.
    levelAfterRise,
    // The level (dB) of the tone `at` ms after it fell from 0 to -30 dBFS,
    // against the quiet tone's own: how far a release has gone.
    levelAfterFall,
};

struct RateCase
{
    const char* effect;
    std::vector<std::pair<const char*, juce::var>> settings;
    RateMeasure measure;
    double at = 0.0;
    // How far an answer may stray from the one at 48 kHz, in the measure's unit.
    double tolerance = 0.25;
};

constexpr double rateReference = 48000.0;
const double rateCaseRates[] = { 22050.0, 44100.0, 96000.0, 192000.0 };
constexpr int rateBlock = 512;

float rateTestSine(double hz, std::int64_t index, double rate)
{
    return static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * static_cast<double>(index) / rate));
}

// The effect at the case's settings, set before it is prepared so that nothing glides to them.
std::unique_ptr<juce::AudioProcessor> rateCaseEffect(const RateCase& row, double rate)
{
    auto effect = createBuiltInEffect(row.effect);
    for (const auto& [id, value] : row.settings)
        setEffectParameterValue(*effect, id, value);
    effect->setPlayConfigDetails(2, 2, rate, rateBlock);
    effect->prepareToPlay(rate, rateBlock);
    return effect;
}

// Runs `seconds` of the signal (by sample index) through the effect and
// returns the left channel of what came out.
template <typename Signal>
std::vector<float> rateCaseOutput(juce::AudioProcessor& effect, double rate, double seconds, Signal signal)
{
    const auto total = static_cast<std::int64_t>(std::ceil(seconds * rate));
    std::vector<float> out;
    out.reserve(static_cast<size_t>(total));
    juce::AudioBuffer<float> block(2, rateBlock);
    juce::MidiBuffer midi;
    for (std::int64_t at = 0; at < total; at += rateBlock)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < rateBlock; ++i)
                block.setSample(channel, i, signal(at + i));
        effect.processBlock(block, midi);
        for (int i = 0; i < rateBlock && at + i < total; ++i)
            out.push_back(block.getSample(0, i));
    }
    return out;
}

double rmsOf(const std::vector<float>& samples, std::int64_t from, std::int64_t count)
{
    // Rounded spans may reach a sample past the end (0.75 s and 0.25 s at 22.05 kHz).
    count = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(samples.size()) - from);
    double sum = 0.0;
    for (std::int64_t i = from; i < from + count; ++i)
        sum += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(std::max<std::int64_t>(count, 1)));
}

double decibelsOf(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1.0e-12));
}

double measureRateCase(const RateCase& row, double rate)
{
    auto effect = rateCaseEffect(row, rate);
    const auto samplesOf = [rate](double seconds) { return static_cast<std::int64_t>(std::llround(seconds * rate)); };
    constexpr double quiet = 0.0316227766; // -30 dBFS
    switch (row.measure)
    {
        case RateMeasure::toneLevel:
        {
            constexpr float level = 0.25f;
            const auto out = rateCaseOutput(*effect, rate, 1.0, [&](std::int64_t i) { return level * rateTestSine(row.at, i, rate); });
            return decibelsOf(rmsOf(out, samplesOf(0.75), samplesOf(0.25)) / (level / std::sqrt(2.0)));
        }
        case RateMeasure::impulseArrival:
        {
            const auto out = rateCaseOutput(*effect, rate, 0.5, [](std::int64_t i) { return i == 0 ? 1.0f : 0.0f; });
            for (size_t i = 0; i < out.size(); ++i)
                if (std::abs(out[i]) > 0.01f)
                    return 1000.0 * static_cast<double>(i) / rate;
            return -1.0;
        }
        case RateMeasure::levelAfterRise:
        case RateMeasure::levelAfterFall:
        {
            const bool rises = row.measure == RateMeasure::levelAfterRise;
            const std::int64_t step = samplesOf(0.5);
            const auto out = rateCaseOutput(*effect, rate, 0.5 + row.at / 1000.0 + 0.01, [&](std::int64_t i) {
                const bool loud = (i >= step) == rises;
                return static_cast<float>(loud ? 1.0 : quiet) * rateTestSine(1000.0, i, rate);
            });
            // One period of the tone, starting where the case looks.
            const double level = rmsOf(out, step + samplesOf(row.at / 1000.0), samplesOf(0.001));
            return decibelsOf(level / ((rises ? 1.0 : quiet) / std::sqrt(2.0)));
        }
    }
    return 0.0;
}

std::string rateCaseName(const RateCase& row)
{
    std::string name = row.effect;
    for (const auto& [id, value] : row.settings)
        name += std::string(" ") + id + "=" + value.toString().toStdString();
    const char* what[] = { "tone level at", "impulse arrival", "level after a rise, at", "level after a fall, at" };
    name += std::string(", ") + what[static_cast<int>(row.measure)];
    if (row.measure != RateMeasure::impulseArrival)
        name += " " + juce::String(row.at).toStdString() + (row.measure == RateMeasure::toneLevel ? " Hz" : " ms");
    return name;
}

// A frequency, a time or a time constant set in its unit means the same at
// every rate: each case's answer at the engine's other rates is its answer
// at 48 kHz. The tones and corners stay well below half the lowest rate,
// where a filter designed for its rate answers alike. Not here: the EQ 3-Band's
// 8 kHz shelf, close to half of 22.05 kHz; the Stereo's all-pass coefficient
// and the Pitch Shift's window, which their designs fix per sample.
const std::vector<RateCase>& rateCases()
{
    static const std::vector<RateCase> table {
        { "EQ 3-Band", { { "lowGain", -12 } }, RateMeasure::toneLevel, 200.0 },
        { "EQ 3-Band", { { "midGain", 12 } }, RateMeasure::toneLevel, 600.0 },
        { "EQ Parametric", { { "band2Freq", 1000 }, { "band2Gain", 12 }, { "band2Q", 2 } }, RateMeasure::toneLevel, 1400.0 },
        { "EQ Parametric", { { "hpfFreq", 500 } }, RateMeasure::toneLevel, 300.0 },
        { "EQ Parametric", { { "lpfFreq", 2000 } }, RateMeasure::toneLevel, 3000.0, 0.5 },
        // The sidechain filter keeps the low tone from the detector.
        { "Compressor", { { "scBypass", false }, { "scFreq", 1000 }, { "threshold", -30 } }, RateMeasure::toneLevel, 400.0 },
        { "Compressor", { { "threshold", -40 }, { "attack", 10 } }, RateMeasure::levelAfterRise, 5.0 },
        { "Compressor", { { "threshold", -40 }, { "release", 200 } }, RateMeasure::levelAfterFall, 100.0 },
        { "Limiter", { { "threshold", -20 }, { "release", 100 } }, RateMeasure::levelAfterFall, 50.0 },
        { "De-Esser", { { "crossoverFreq", 2000 }, { "threshold", -30 } }, RateMeasure::toneLevel, 4000.0, 0.5 },
        { "De-Esser", { { "crossoverFreq", 300 }, { "threshold", -30 }, { "release", 50 } }, RateMeasure::levelAfterFall, 20.0 },
        { "Transient Shaper", { { "attack", 100 } }, RateMeasure::levelAfterRise, 3.0 },
        { "Transient Shaper", { { "sustain", -100 } }, RateMeasure::levelAfterRise, 60.0 },
        // At the band limit's corner, half the tone is shaped, half added back clean.
        { "Distortion", { { "hpf", 1000 }, { "drive", 100 } }, RateMeasure::toneLevel, 1000.0, 0.5 },
        { "Delay", { { "mix", 100 }, { "feedback", 0 }, { "delayTime", 250 } }, RateMeasure::impulseArrival, 0.0, 0.1 },
        { "Delay", { { "mix", 100 }, { "feedback", 0 }, { "hpfFreq", 1000 } }, RateMeasure::toneLevel, 300.0 },
        { "Delay", { { "mix", 100 }, { "feedback", 0 }, { "lpfFreq", 1000 } }, RateMeasure::toneLevel, 2000.0, 0.5 },
        { "Reverb", { { "mix", 100 }, { "predelay", 120 } }, RateMeasure::impulseArrival, 0.0, 0.1 },
        { "Chorus", { { "mix", 100 }, { "depth", 0 }, { "feedback", 0 }, { "centreDelay", 20 } }, RateMeasure::impulseArrival, 0.0, 0.1 },
        { "Vibrato", { { "depth", 0 }, { "centreDelay", 12 } }, RateMeasure::impulseArrival, 0.0, 0.1 },
    };
    return table;
}

TEST(BuiltInEffectRates, SettingsMeanTheSameAtEveryRate)
{
    initialiseJuceForProcess();
    for (const auto& row : rateCases())
    {
        SCOPED_TRACE(rateCaseName(row));
        ASSERT_NE(createBuiltInEffect(row.effect), nullptr);
        const double reference = measureRateCase(row, rateReference);
        for (const double rate : rateCaseRates)
            EXPECT_NEAR(measureRateCase(row, rate), reference, row.tolerance) << "at " << rate << " Hz";
    }
}

} // namespace
} // namespace tramelo_engine::testing
