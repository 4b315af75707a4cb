/*
 * Scales and fades a buffer of clip samples in place. gainUiToLinear and the helpers clipLevel and
 * clipBalance hold the gain and pan law, which the stepped applyClipGainAndPan and the ramped
 * ClipLevelRamp::apply share, so both end on the same level. ClipLevelRamp keeps the last run's
 * levels and end position between calls and falls back to the stepped form when a run doesn't
 * carry on from it. applyClipFades keeps no state and works from the clip's own time.
 */
#include "engine_plugin/clips/clip_mix.h"

#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double fadeEpsilon = 1.0e-6;

// Expects x in 0..1. At x = 0.25 curve 0 gives 0.25, curve 1 about 0.38 and curve 2 about 0.24,
// because curve 2 eases x to 0.156 before taking the sine.
double fadeShape(double x, int curve) noexcept
{
    switch (curve)
    {
        case 1: return std::sin(x * juce::MathConstants<double>::halfPi);
        case 2: return std::sin((3.0 - 2.0 * x) * x * x * juce::MathConstants<double>::halfPi);
        default: return x;
    }
}

// The NaN test is needed because NaN < 0.0 is false and would let the value through.
double fadeLength(double requested, double clipLength) noexcept
{
    return requested < 0.0 || std::isnan(requested) ? 0.0 : std::min(clipLength, requested);
}

// The gain and pan law, shared by the stepped and the ramped forms.
float clipLevel(float gain, float extraGain) noexcept
{
    return gainUiToLinear(gain) * tramelo::finiteClamp(extraGain, 0.0f, 64.0f, 0.0f);
}

float clipBalance(float pan) noexcept
{
    return tramelo::finiteClamp(pan, -1.0f, 1.0f, 0.0f);
}
} // namespace

float gainUiToLinear(float gain) noexcept
{
    return tramelo::gainUiToLinear(gain);
}

void applyClipGainAndPan(juce::AudioBuffer<float>& buffer, float gain, float pan, float extraGain) noexcept
{
    const int channels = buffer.getNumChannels();
    if (channels == 0)
        return;
    const float level = clipLevel(gain, extraGain);
    // Written as a negation so that a NaN level also ends in silence.
    if (! (level > 0.0f))
    {
        buffer.clear();
        return;
    }
    buffer.applyGain(level);
    if (channels < 2)
        return;
    // Pan 0.5 leaves the right channel alone and halves the left; at the centre neither branch
    // runs.
    const float balance = clipBalance(pan);
    if (balance > 0.0f)
        buffer.applyGain(0, 0, buffer.getNumSamples(), 1.0f - balance);
    else if (balance < 0.0f)
        buffer.applyGain(1, 0, buffer.getNumSamples(), 1.0f + balance);
}

float ClipLevelRamp::channelFactor(const Levels& levels, int channel, int channels) noexcept
{
    const float level = clipLevel(levels.gain, levels.extraGain);
    if (! (level > 0.0f))
        return 0.0f;
    const float balance = channels >= 2 ? clipBalance(levels.pan) : 0.0f;
    if (channel == 0 && balance > 0.0f)
        return level * (1.0f - balance);
    if (channel == 1 && balance < 0.0f)
        return level * (1.0f + balance);
    return level;
}

void ClipLevelRamp::apply(juce::AudioBuffer<float>& buffer, float gain, float pan, float extraGain,
                          const ClipMixRun& run, double sampleRate) noexcept
{
    const Levels levels { gain, pan, extraGain };
    const int samples = buffer.getNumSamples();
    // The output goes on from the last run's last sample: the next one in the
    // same pass, or the first of the next pass after a run that ended its pass.
    const bool followsOnOutput = (run.pass == lastPass && run.outputStart == lastEndSample)
                              || (run.pass == lastPass + 1 && run.outputStart == 0 && lastEndSample == lastPassLength);
    // Within half a sample counts as continuous, about 10 microseconds at 48 kHz, which absorbs
    // rounding in the seconds.
    const bool followsOnTimeline = sampleRate > 0.0 && std::abs(run.firstSeconds - lastEndSeconds) < 0.5 / sampleRate;
    const bool ramps = held && ! (levels == last) && followsOnOutput && followsOnTimeline && samples > 0;
    // The run is recorded whether or not it ramps, so a stepped run can be the start of the next
    // ramp. ramps is worked out first because it compares against the old values.
    held = true;
    lastPass = run.pass;
    lastEndSample = run.outputStart + samples;
    lastPassLength = run.passLength;
    lastEndSeconds = run.endSeconds;
    // The old levels must be copied before last is overwritten: they are where the ramp starts.
    const Levels from = last;
    last = levels;
    if (! ramps)
    {
        applyClipGainAndPan(buffer, gain, pan, extraGain);
        return;
    }
    const int channels = buffer.getNumChannels();
    bool silent = true;
    for (int channel = 0; channel < channels; ++channel)
        silent = silent && channelFactor(from, channel, channels) == 0.0f && channelFactor(levels, channel, channels) == 0.0f;
    if (silent)
    {
        buffer.clear();
        return;
    }
    for (int channel = 0; channel < channels; ++channel)
        buffer.applyGainRamp(channel, 0, samples, channelFactor(from, channel, channels),
                             channelFactor(levels, channel, channels));
}

void applyClipFades(juce::AudioBuffer<float>& buffer, double firstSampleSeconds, double sampleRate,
                    double clipStartSeconds, double clipLengthSeconds, double fadeInSeconds, double fadeOutSeconds,
                    std::int32_t curve) noexcept
{
    const int samples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (samples == 0 || channels == 0 || ! (sampleRate > 0.0))
        return;
    const double fadeIn = fadeLength(fadeInSeconds, clipLengthSeconds);
    const double fadeOut = fadeLength(fadeOutSeconds, clipLengthSeconds);
    if (fadeIn <= fadeEpsilon && fadeOut <= fadeEpsilon)
        return;
    // An unknown curve number is pulled to the nearest known one.
    const int shape = juce::jlimit(0, 2, static_cast<int>(curve));
    for (int k = 0; k < samples; ++k)
    {
        // With the clip at 2.0 s, a sample at 2.1 s is 0.1 s in; a linear fade-in of 0.4 s scales
        // it by 0.25.
        const double inClip = k / sampleRate + firstSampleSeconds - clipStartSeconds;
        double g = 1.0;
        if (fadeIn > fadeEpsilon && inClip < fadeIn)
            g = std::min(1.0, fadeShape(juce::jlimit(0.0, 1.0, inClip / fadeIn), shape));
        // Past the clip's end the ratio goes negative and is clamped to 0, so a fade-out also
        // silences samples after the end.
        if (fadeOut > fadeEpsilon && inClip > clipLengthSeconds - fadeOut)
            g = std::min(g, fadeShape(juce::jlimit(0.0, 1.0, (clipLengthSeconds - inClip) / fadeOut), shape));
        const auto level = static_cast<float>(juce::jlimit(0.0, 1.0, g));
        if (level >= 0.9999f)
            continue;
        for (int channel = 0; channel < channels; ++channel)
            buffer.getWritePointer(channel)[k] *= level;
    }
}

} // namespace tramelo_engine
