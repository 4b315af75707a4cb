#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tramelo_engine
{

// The last two steps of every clip render, shared by the clip processors.

// The UI gain scale (0..3, 2 = 0 dB) as a linear factor, on the one gain law.
float gainUiToLinear(float gain) noexcept;

// Gain times the extra gain (0..64); a zero level clears the buffer. Pan -1..1
// is a balance on the first two channels: the far side is turned down.
void applyClipGainAndPan(juce::AudioBuffer<float>& buffer, float gain, float pan, float extraGain) noexcept;

// Fades measured on the clip's own time: the buffer's first sample plays at
// firstSampleSeconds. Each fade is cut to the clip length; where both apply,
// the smaller gain wins. Curves: 0 linear, 1 sine, 2 S-curve.
void applyClipFades(juce::AudioBuffer<float>& buffer, double firstSampleSeconds, double sampleRate,
                    double clipStartSeconds, double clipLengthSeconds, double fadeInSeconds, double fadeOutSeconds,
                    std::int32_t curve) noexcept;

} // namespace tramelo_engine
