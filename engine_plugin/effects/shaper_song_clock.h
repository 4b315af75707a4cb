#pragma once

#include "engine_plugin/engine/shared_transport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace tramelo_engine
{

// The song clock, swing, follower and preview rules the Volume Shaper and
// the Time Shaper share.

// Where a shaper reads the song position, the playing flag and the tempo:
// the live engine's values unless an export or a test gives its own. Read on
// the audio thread without a lock.
struct ShaperSongClock : TransportSource
{
    // The engine's tempo clamped to [low, 400]; 120 when not finite.
    double tempo(double low) const noexcept;
    // The song position at the block start, from the engine while it plays,
    // else from the host play head when there is one.
    double transportSeconds(juce::AudioPlayHead* playHead, double processorRate) const noexcept;
    bool isPlaying(juce::AudioPlayHead* playHead) const noexcept;

    // The song time of each sample of one block at a rate.
    struct BlockTimes
    {
        double start = 0.0;
        double rate = 44100.0;
        // The render pass's spans while the engine plays, else none.
        const RenderClock* pass = nullptr;
        // Where the block starts within the pass (a part of a split block).
        int offset = 0;

        // Sample i's time: from the span it falls in, so a loop's end inside
        // the block wraps on its own sample; else i / rate past the start.
        double at(int i) const noexcept;
    };
    // `transportSeconds` for the block start; while the engine plays, the
    // render pass's own times when there is one. `firstSample`: where the
    // block starts within the graph's block.
    BlockTimes blockTimes(juce::AudioPlayHead* playHead, double processorRate, double rate,
                          int firstSample = 0) const noexcept;
};

// Cycle lengths in beats of the rate choices, in choice order.
inline constexpr std::array<double, 8> shaperRateBeats { 8.0, 4.0, 2.0, 1.0, 0.5, 0.25, 2.0 / 3.0, 1.5 };
// The texts of the first `count` rate choices.
juce::StringArray shaperRateNames(int count);

// 0.01 x a percent value within [0, 1]; 0 when not finite.
float shaperFraction(float percent) noexcept;

// v minus its floor, in [0, 1); 0 for a value that is not finite.
double wrapUnit(double v) noexcept;
// The position within the cycle (before the phase offset) `seconds` into the
// song at a tempo, for a cycle of `beats`.
double cyclePosition(double seconds, double tempo, double beats) noexcept;
// The cycle position with the "Phase" offset (degrees) added.
double cyclePhase(double seconds, double tempo, double beats, float phaseDegrees) noexcept;
// Where the first half of the shape ends within the cycle at a swing fraction.
double swingSplit(double swingFraction) noexcept;
// Stretches the first half of the shape over the first swingSplit of the cycle.
double swingWarp(double phase, float swingPercent) noexcept;
// The swing fraction of a "Swing" value: 0.01 x percent within [0, 1].
double swingFraction(float swingPercent) noexcept;
// The one-pole follower's step: 1 (no smoothing) for a smooth of 0 or less;
// otherwise 1 - exp(-1 / ((s * timeScale + 0.0005) * rate)).
float shaperFollowerCoefficient(float smoothPercent, double rate, double timeScale) noexcept;
inline float followShaper(float last, float target, float coefficient) noexcept
{
    return coefficient >= 1.0f ? target : last + (target - last) * coefficient;
}
// The follower rate the previews draw at.
inline constexpr double shaperPreviewRate = 2000.0;

// The preview of a shaper: the published phase, then `count` curve values
// (count clamped to 32..512), each clamped to [0, 1]. The curve depends only
// on the five settings it is drawn from, and a page polls it at display pace,
// so it is drawn again only when a setting or the count differs from the last
// call. Called where the readouts run (under the engine's lock), never on the
// audio thread.
class ShaperPreviewCurve
{
public:
    using Settings = std::array<float, 5>;
    using Slots = std::array<const std::atomic<float>*, 5>;
    using Draw = std::function<void(const Settings& settings, float* values, int points)>;

    // The settings are read from the slots, in their order; a missing slot
    // (a processor without its parameters) gives all ones.
    std::vector<float> preview(float publishedPhase, int count, const Slots& slots, const Draw& draw);

private:
    bool drawnFor(const Settings& settings, int points) const noexcept;

    std::vector<float> curve;
    Settings drawnSettings {};
};

} // namespace tramelo_engine
