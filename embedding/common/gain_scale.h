#pragma once

#include "embedding/common/checked_clamp.h"

#include <cmath>
#include <concepts>

namespace tramelo
{

// The one gain law shared by the engine and the application. Row, clip and
// master gain use a UI scale 0..3: 0..2 maps linearly to -60..0 dB and 2..3
// to 0..+6 dB. -60 dB and below is silence. NaN or infinity never comes out
// of these functions: a NaN gain counts as silence, infinities as the nearer end.
// The engine works in float, documents in double; both run the same law.
namespace gain_scale
{
inline constexpr float uiMinimum = 0.0f;
inline constexpr float uiUnity = 2.0f;
inline constexpr float uiMaximum = 3.0f;
inline constexpr float silenceDecibels = -60.0f;
inline constexpr float maximumDecibels = 6.0f;
// A level at or below this counts as silence (the float rounding of the law
// keeps -60 dB from landing exactly on -60).
inline constexpr float silenceThresholdDecibels = -59.999f;
} // namespace gain_scale

// UI gain -> decibels, in -60..+6.
template <std::floating_point T>
T gainUiToDecibels(T ui) noexcept
{
    if (std::isnan(ui) || ui < T(0))
        return T(gain_scale::silenceDecibels);
    const T c = ui < T(gain_scale::uiMaximum) ? ui : T(gain_scale::uiMaximum);
    if (c <= T(gain_scale::uiUnity))
        return finiteClamp(c / T(gain_scale::uiUnity), T(0), T(1), T(0)) * T(60) - T(60);
    return finiteClamp(c - T(gain_scale::uiUnity), T(0), T(1), T(0)) * T(gain_scale::maximumDecibels);
}

// Decibels -> linear factor; -59.999 dB and below give 0.
template <std::floating_point T>
T decibelsToLinearGain(T decibels) noexcept
{
    if (std::isnan(decibels) || decibels <= T(gain_scale::silenceThresholdDecibels))
        return T(0);
    const T d = decibels < T(gain_scale::maximumDecibels) ? decibels : T(gain_scale::maximumDecibels);
    return std::pow(T(10), d / T(20));
}

// UI gain -> linear factor, in 0..10^(6/20).
template <std::floating_point T>
T gainUiToLinear(T ui) noexcept
{
    return decibelsToLinearGain(gainUiToDecibels(ui));
}

// Decibels -> UI gain, the inverse of gainUiToDecibels over -60..+6.
template <std::floating_point T>
T decibelsToGainUi(T decibels) noexcept
{
    if (std::isnan(decibels) || decibels <= T(gain_scale::silenceDecibels))
        return T(gain_scale::uiMinimum);
    if (decibels <= T(0))
        return (decibels + T(60)) / T(60) * T(gain_scale::uiUnity);
    if (decibels >= T(gain_scale::maximumDecibels))
        return T(gain_scale::uiMaximum);
    return T(gain_scale::uiUnity) + decibels / T(gain_scale::maximumDecibels);
}

// Linear factor -> UI gain; 0, negatives and NaN give 0.
template <std::floating_point T>
T linearGainToGainUi(T linear) noexcept
{
    if (std::isnan(linear) || linear <= T(0))
        return T(gain_scale::uiMinimum);
    if (std::isinf(linear))
        return T(gain_scale::uiMaximum);
    return decibelsToGainUi(T(20) * std::log10(linear));
}

// A UI gain fit to store and hand to the audio thread: 0..3, NaN -> fallback.
inline float sanitiseGainUi(float ui, float fallback = gain_scale::uiUnity) noexcept
{
    return finiteClamp(ui, gain_scale::uiMinimum, gain_scale::uiMaximum, fallback);
}

} // namespace tramelo
