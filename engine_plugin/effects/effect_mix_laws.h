#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

// The dry and wet gains of a blend at mix 0..1.
struct EffectBlendGains
{
    float dry = 1.0f;
    float wet = 0.0f;
};

// Equal power: the squares of the two gains add up to 1.
inline EffectBlendGains equalPowerBlend(float mix) noexcept
{
    constexpr float halfPi = 1.57079632679489662f;
    return { std::sin((1.0f - mix) * halfPi), std::sin(mix * halfPi) };
}

// Squared sine: the two gains themselves add up to 1. Computed in double
// precision from the quarter turn in single precision, so the sum holds to
// the last bit at the ends and the middle.
inline EffectBlendGains squaredSineBlend(float mix) noexcept
{
    constexpr double quarterTurn = 1.5707964f;
    const auto squaredSine = [](double angle) {
        const double s = std::sin(angle);
        return static_cast<float>(s * s);
    };
    return { squaredSine((1.0 - mix) * quarterTurn), squaredSine(mix * quarterTurn) };
}

// Writes dry * gains.dry + wet * gains.wet into the first `samples` samples of
// each output channel (at most as many as the scratch buffers hold).
inline void writeBlend(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& dry,
                       const juce::AudioBuffer<float>& wet, EffectBlendGains gains, int samples) noexcept
{
    const int channels = std::min({ output.getNumChannels(), dry.getNumChannels(), wet.getNumChannels() });
    for (int channel = 0; channel < channels; ++channel)
    {
        auto* out = output.getWritePointer(channel);
        juce::FloatVectorOperations::copyWithMultiply(out, dry.getReadPointer(channel), gains.dry, samples);
        juce::FloatVectorOperations::addWithMultiply(out, wet.getReadPointer(channel), gains.wet, samples);
    }
}

// A cross-fade of a read from where it was before: over a whole block's
// length, on through the parts of a split block.
template <typename From>
struct BlockFade
{
    From from {};
    int done = 0;
    int length = 0;

    bool running() const noexcept { return done < length; }
};

// A blend whose gains move to a new mix across one block rather than
// stepping at its edge: dry and wet differ (delayed, modulated), so a step in
// their gains cuts a click into the output. The glide runs over a block's
// length in samples, on through the parts of a split block; a new mix during
// a glide glides on from where the gains are. Audio thread only.
class GlidingBlend
{
public:
    // The gains the next block starts from (prepare: no glide into the first block).
    void jumpTo(EffectBlendGains gains) noexcept
    {
        from = gains;
        target = gains;
        done = length = 0;
    }

    // Writes the blend like writeBlend, gliding towards these gains over
    // glideLength samples from where the last call left them.
    void write(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& dry,
               const juce::AudioBuffer<float>& wet, EffectBlendGains gains, int samples, int glideLength) noexcept
    {
        if (gains.dry != target.dry || gains.wet != target.wet)
        {
            from = current();
            target = gains;
            done = 0;
            length = std::max(glideLength, 1);
        }
        if (done >= length || samples <= 0)
        {
            writeBlend(output, dry, wet, target, samples);
            return;
        }
        const int channels = std::min({ output.getNumChannels(), dry.getNumChannels(), wet.getNumChannels() });
        const float dryStep = (target.dry - from.dry) / static_cast<float>(length);
        const float wetStep = (target.wet - from.wet) / static_cast<float>(length);
        for (int channel = 0; channel < channels; ++channel)
        {
            auto* out = output.getWritePointer(channel);
            const auto* d = dry.getReadPointer(channel);
            const auto* w = wet.getReadPointer(channel);
            for (int i = 0; i < samples; ++i)
            {
                const auto along = static_cast<float>(std::min(done + i + 1, length));
                out[i] = d[i] * (from.dry + dryStep * along) + w[i] * (from.wet + wetStep * along);
            }
        }
        done = std::min(done + samples, length);
    }

private:
    EffectBlendGains current() const noexcept
    {
        if (done >= length)
            return target;
        const float along = static_cast<float>(done) / static_cast<float>(length);
        return { from.dry + (target.dry - from.dry) * along, from.wet + (target.wet - from.wet) * along };
    }

    EffectBlendGains from;
    EffectBlendGains target;
    int done = 0;
    int length = 0;
};

} // namespace tramelo_engine
