/*
 * Turns the transport into a song time for each sample, and such times into the phase, swing and
 * smoothing values a shaper runs on. blockTimes takes the start from transportSeconds and attaches
 * the render pass's spans while the engine plays; BlockTimes::at then answers per sample.
 * cyclePhase folds a time into [0, 1) and swingWarp bends a phase. Only ShaperPreviewCurve keeps
 * state, its last curve and settings, without a lock of its own.
 */
#include "engine_plugin/effects/shaper_song_clock.h"

#include "engine_plugin/effects/built_in_effect_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tramelo_engine
{

double ShaperSongClock::tempo(double low) const noexcept
{
    const double value = bpm->load(std::memory_order_relaxed);
    return clampFinite(value, low, maxTransportBpm, 120.0);
}

double ShaperSongClock::transportSeconds(juce::AudioPlayHead* playHead, double processorRate) const noexcept
{
    if (playing->load(std::memory_order_relaxed) || playHead == nullptr)
        return std::max(seconds->load(std::memory_order_relaxed), 0.0);
    if (const auto position = playHead->getPosition())
    {
        if (const auto time = position->getTimeInSeconds())
            return std::max(*time, 0.0);
        // A position given only in samples still works: 96000 samples at a processorRate of 48000
        // make 2 seconds. A rate of zero falls through to the engine's position.
        if (const auto samples = position->getTimeInSamples(); samples && processorRate > 0.0)
            return std::max(static_cast<double>(*samples) / processorRate, 0.0);
    }
    return std::max(seconds->load(std::memory_order_relaxed), 0.0);
}

bool ShaperSongClock::isPlaying(juce::AudioPlayHead* playHead) const noexcept
{
    if (playing->load(std::memory_order_relaxed))
        return true;
    if (playHead == nullptr)
        return false;
    const auto position = playHead->getPosition();
    return position.hasValue() && position->getIsPlaying();
}

ShaperSongClock::BlockTimes ShaperSongClock::blockTimes(juce::AudioPlayHead* playHead, double processorRate,
                                                        double rate, int firstSample) const noexcept
{
    BlockTimes times { transportSeconds(playHead, processorRate), rate, nullptr, firstSample };
    if (pass != nullptr && pass->spanCount > 0 && playing->load(std::memory_order_relaxed))
        times.pass = pass;
    return times;
}

double ShaperSongClock::BlockTimes::at(int part) const noexcept
{
    const int i = part + offset;
    if (pass == nullptr)
        return static_cast<double>(i) / rate + start;
    int span = std::min(pass->spanCount, RenderClock::maximumSpans) - 1;
    // Searches back to the last span starting at or before i, so spans must lie in rising
    // startSample order. With a span at sample 100 starting at 2.0 seconds and a rate of 48000,
    // sample 148 gives 48 / 48000 + 2.0 = 2.001.
    while (span > 0 && i < pass->spans[static_cast<size_t>(span)].startSample)
        --span;
    const auto& from = pass->spans[static_cast<size_t>(span)];
    return std::max(static_cast<double>(i - from.startSample) / rate + from.startSeconds, 0.0);
}

juce::StringArray shaperRateNames(int count)
{
    // Must keep the order of shaperRateBeats: index 6 is the triplet here and 2/3 of a beat there.
    const juce::StringArray all { "2 Bars",   "1 Bar",    "1/2 Bar",      "1 Beat",
                                  "1/2 Beat", "1/4 Beat", "Beat Triplet", "Beat Dotted" };
    juce::StringArray names;
    for (int i = 0; i < std::min(count, all.size()); ++i)
        names.add(all[i]);
    return names;
}

float shaperFraction(float percent) noexcept
{
    return clampFinite(percent * 0.01f, 0.0f, 1.0f, 0.0f);
}

double wrapUnit(double v) noexcept
{
    if (! std::isfinite(v))
        return 0.0;
    const double wrapped = v - std::floor(v);
    // A tiny negative v such as -1e-20 rounds to exactly 1.0 in the subtraction, outside [0, 1),
    // so it becomes 0.
    return wrapped >= 1.0 || wrapped < 0.0 ? 0.0 : wrapped;
}

double cyclePosition(double seconds, double tempo, double beats) noexcept
{
    // Seconds to beats to cycles, keeping the fraction: 3 seconds at 120 are 6 beats, or 1.5
    // cycles of 4 beats, giving 0.5. The 0.125 floor prevents a division by zero.
    double w = std::fmod(std::max(seconds, 0.0) * tempo / 60.0 / std::max(beats, 0.125), 1.0);
    if (w < 0.0)
        w += 1.0;
    return w;
}

double cyclePhase(double seconds, double tempo, double beats, float phaseDegrees) noexcept
{
    return wrapUnit(cyclePosition(seconds, tempo, beats) + static_cast<double>(phaseDegrees) / 360.0);
}

double swingFraction(float swingPercent) noexcept
{
    const double fraction = static_cast<double>(swingPercent) * 0.01;
    return clampFinite(fraction, 0.0, 1.0, 0.0);
}

double swingSplit(double fraction) noexcept
{
    return std::clamp(0.22 * fraction + 0.5, 0.25, 0.75);
}

double swingWarp(double phase, float swingPercent) noexcept
{
    const double fraction = swingFraction(swingPercent);
    if (fraction <= 0.0001)
        return std::clamp(phase, 0.0, 1.0);
    // At full swing the split is 0.72, so phase 0.36 maps to 0.25 and 0.86 to 0.75. Both branches
    // meet at 0.5, so the warp has no jump.
    const double split = swingSplit(fraction);
    return phase < split ? phase / split * 0.5 : (phase - split) / (1.0 - split) * 0.5 + 0.5;
}

float shaperFollowerCoefficient(float smoothPercent, double rate, double timeScale) noexcept
{
    const double s = std::min(static_cast<double>(smoothPercent) * 0.01, 1.0);
    // The negated comparisons also catch NaN, which then means no smoothing.
    if (! (s > 0.0001) || ! (rate > 0.0))
        return 1.0f;
    return static_cast<float>(1.0 - std::exp(-1.0 / ((s * timeScale + 0.0005) * rate)));
}

std::vector<float> ShaperPreviewCurve::preview(float publishedPhase, int count, const Slots& slots, const Draw& draw)
{
    const int points = std::clamp(count, 32, 512);
    std::vector<float> values(static_cast<size_t>(points) + 1, 1.0f);
    if (std::find(slots.begin(), slots.end(), nullptr) != slots.end())
        return values;
    Settings settings {};
    std::transform(slots.begin(), slots.end(), settings.begin(),
                   [](const std::atomic<float>* slot) { return slot->load(std::memory_order_relaxed); });
    values[0] = clampFinite(publishedPhase, 0.0f, 1.0f, 0.0f);
    if (! drawnFor(settings, points))
    {
        // Starts from ones, so a point that draw leaves unwritten stays at 1.
        curve.assign(static_cast<size_t>(points), 1.0f);
        draw(settings, curve.data(), points);
        for (auto& value : curve)
            value = clampFinite(value, 0.0f, 1.0f, 0.0f);
        drawnSettings = settings;
    }
    std::copy(curve.begin(), curve.end(), values.begin() + 1);
    return values;
}

// By their bits: a setting that is not a number draws the same curve each time too.
bool ShaperPreviewCurve::drawnFor(const Settings& settings, int points) const noexcept
{
    // The size test also forces the first draw: the curve starts empty and points is at least 32.
    return static_cast<int>(curve.size()) == points
           && std::memcmp(settings.data(), drawnSettings.data(), sizeof(Settings)) == 0;
}

} // namespace tramelo_engine
