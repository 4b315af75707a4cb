#pragma once

#include "embedding/common/checked_clamp.h"

#include <atomic>

namespace tramelo_engine
{

// A clip's mix and pitch settings as the message thread writes them and the
// audio thread reads them, each clamped to its range on the way in. Every
// clip processor keeps one; the engine's clip records clamp with the same rules.
struct ClipMixSettings
{
    explicit ClipMixSettings(bool preservePitchAtStart) : preservePitch(preservePitchAtStart) {}

    // The ranges: not a number reads as the neutral value.
    static float clampedGain(float value) noexcept { return tramelo::finiteClamp(value, 0.0f, 3.0f, 2.0f); }
    static float clampedExtraGain(float value) noexcept { return tramelo::finiteClamp(value, 0.0f, 64.0f, 1.0f); }
    static float clampedPan(float value) noexcept { return tramelo::finiteClamp(value, -1.0f, 1.0f, 0.0f); }
    static float clampedPitch(float semitones) noexcept { return tramelo::finiteClamp(semitones, -24.0f, 24.0f, 0.0f); }
    static double clampedTempoRatio(double ratio) noexcept { return tramelo::finiteClamp(ratio, 0.05, 20.0, 1.0); }

    void setGain(float value) noexcept { gain.store(clampedGain(value), std::memory_order_relaxed); }
    void setExtraGainLinear(float value) noexcept
    {
        extraGainLinear.store(clampedExtraGain(value), std::memory_order_relaxed);
    }
    void setPan(float value) noexcept { pan.store(clampedPan(value), std::memory_order_relaxed); }
    void setPitchSemitones(float semitones) noexcept
    {
        pitchSemitones.store(clampedPitch(semitones), std::memory_order_relaxed);
    }
    void setStretch(double ratio, bool preserve) noexcept
    {
        tempoRatio.store(clampedTempoRatio(ratio), std::memory_order_relaxed);
        preservePitch.store(preserve, std::memory_order_relaxed);
    }

    std::atomic<float> gain { 2.0f };
    std::atomic<float> extraGainLinear { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> pitchSemitones { 0.0f };
    std::atomic<double> tempoRatio { 1.0 };
    std::atomic<bool> preservePitch;
};

} // namespace tramelo_engine
