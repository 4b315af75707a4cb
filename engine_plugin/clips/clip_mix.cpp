#include "engine_plugin/clips/clip_mix.h"

#include "embedding/common/checked_clamp.h"
#include "embedding/common/gain_scale.h"

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double fadeEpsilon = 1.0e-6;

double fadeShape(double x, int curve) noexcept
{
    switch (curve)
    {
        case 1: return std::sin(x * juce::MathConstants<double>::halfPi);
        case 2: return std::sin((3.0 - 2.0 * x) * x * x * juce::MathConstants<double>::halfPi);
        default: return x;
    }
}

double fadeLength(double requested, double clipLength) noexcept
{
    return requested < 0.0 || std::isnan(requested) ? 0.0 : std::min(clipLength, requested);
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
    const float level = gainUiToLinear(gain) * tramelo::finiteClamp(extraGain, 0.0f, 64.0f, 0.0f);
    if (! (level > 0.0f))
    {
        buffer.clear();
        return;
    }
    buffer.applyGain(level);
    if (channels < 2)
        return;
    const float balance = tramelo::finiteClamp(pan, -1.0f, 1.0f, 0.0f);
    if (balance > 0.0f)
        buffer.applyGain(0, 0, buffer.getNumSamples(), 1.0f - balance);
    else if (balance < 0.0f)
        buffer.applyGain(1, 0, buffer.getNumSamples(), 1.0f + balance);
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
    const int shape = juce::jlimit(0, 2, static_cast<int>(curve));
    for (int k = 0; k < samples; ++k)
    {
        const double inClip = k / sampleRate + firstSampleSeconds - clipStartSeconds;
        double g = 1.0;
        if (fadeIn > fadeEpsilon && inClip < fadeIn)
            g = std::min(1.0, fadeShape(juce::jlimit(0.0, 1.0, inClip / fadeIn), shape));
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
