#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tramelo_engine
{

// One channel of a biquad on the library's IIRCoefficients designs, computed
// exactly as juce::IIRFilter does (transposed direct form II). That class
// takes a spin lock on every call; the audio thread takes none, and the
// banks that run dozens of these per sample want the inline form.
class EffectBiquad
{
public:
    void setCoefficients(const juce::IIRCoefficients& designed) noexcept
    {
        for (int i = 0; i < 5; ++i)
            c[i] = designed.coefficients[i];
    }

    void reset() noexcept { v1 = v2 = 0.0f; }

    float processSample(float in) noexcept
    {
        const float out = c[0] * in + v1;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }

    void processSamples(float* samples, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            samples[i] = processSample(samples[i]);
        snapToZero();
    }

    // Keeps denormal histories out of the next block.
    void snapToZero() noexcept
    {
        JUCE_SNAP_TO_ZERO(v1);
        JUCE_SNAP_TO_ZERO(v2);
    }

private:
    // Unset coefficients pass the signal through.
    float c[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float v1 = 0.0f;
    float v2 = 0.0f;
};

} // namespace tramelo_engine
