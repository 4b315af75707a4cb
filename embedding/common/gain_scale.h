#pragma once

#include "embedding/common/checked_clamp.h"

#include <cmath>

namespace tramelo
{

// The one gain law shared by the engine and the application. Row, clip and
// master gain use a UI scale 0..3: 0..2 maps linearly to -60..0 dB and 2..3
// to 0..+6 dB. -60 dB and below is silence. NaN or infinity never comes out
// of these functions: a NaN gain counts as silence, infinities as the nearer end.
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
inline float gainUiToDecibels(float ui) noexcept
{
    if (std::isnan(ui) || ui < 0.0f)
        return gain_scale::silenceDecibels;
    const float c = ui < gain_scale::uiMaximum ? ui : gain_scale::uiMaximum;
    if (c <= gain_scale::uiUnity)
        return finiteClamp(c / gain_scale::uiUnity, 0.0f, 1.0f, 0.0f) * 60.0f - 60.0f;
    return finiteClamp(c - gain_scale::uiUnity, 0.0f, 1.0f, 0.0f) * gain_scale::maximumDecibels;
}

// Decibels -> linear factor; -59.999 dB and below give 0.
inline float decibelsToLinearGain(float decibels) noexcept
{
    if (std::isnan(decibels) || decibels <= gain_scale::silenceThresholdDecibels)
        return 0.0f;
    const float d = decibels < gain_scale::maximumDecibels ? decibels : gain_scale::maximumDecibels;
    return std::pow(10.0f, d / 20.0f);
}

// UI gain -> linear factor, in 0..10^(6/20).
inline float gainUiToLinear(float ui) noexcept
{
    return decibelsToLinearGain(gainUiToDecibels(ui));
}

// Decibels -> UI gain, the inverse of gainUiToDecibels over -60..+6.
inline float decibelsToGainUi(float decibels) noexcept
{
    if (std::isnan(decibels) || decibels <= gain_scale::silenceDecibels)
        return gain_scale::uiMinimum;
    if (decibels <= 0.0f)
        return (decibels + 60.0f) / 60.0f * gain_scale::uiUnity;
    if (decibels >= gain_scale::maximumDecibels)
        return gain_scale::uiMaximum;
    return gain_scale::uiUnity + decibels / gain_scale::maximumDecibels;
}

// Linear factor -> UI gain; 0, negatives and NaN give 0.
inline float linearGainToGainUi(float linear) noexcept
{
    if (std::isnan(linear) || linear <= 0.0f)
        return gain_scale::uiMinimum;
    if (std::isinf(linear))
        return gain_scale::uiMaximum;
    return decibelsToGainUi(20.0f * std::log10(linear));
}

// A UI gain fit to store and hand to the audio thread: 0..3, NaN -> fallback.
inline float sanitiseGainUi(float ui, float fallback = gain_scale::uiUnity) noexcept
{
    return finiteClamp(ui, gain_scale::uiMinimum, gain_scale::uiMaximum, fallback);
}

} // namespace tramelo
