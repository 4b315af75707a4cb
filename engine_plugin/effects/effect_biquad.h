#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>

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

    // Banks of filters: one recursion waits on its previous sample, so a bank
    // run filter by filter is bound by that latency. These run several
    // filters in one pass, whose recursions the processor overlaps; each
    // filter still sees exactly the samples, in the order, it would alone.

    // Independent filters on the same input; each adds its squared outputs
    // to its own sum.
    template <size_t Count>
    static void accumulateSquares(const std::array<EffectBiquad*, Count>& filters, const float* samples, int count,
                                  std::array<double, Count>& sums) noexcept
    {
        Bank<Count> bank(filters);
        for (int i = 0; i < count; ++i)
        {
            const float in = samples[i];
            for (size_t k = 0; k < Count; ++k)
            {
                const float out = bank.step(k, in);
                sums[k] += static_cast<double>(out) * out;
            }
        }
        bank.store(filters);
    }

    // Filters in series, in place: stage k works one sample behind stage
    // k - 1, so within a pass the stages touch different samples.
    template <size_t Count>
    static void processInSeries(const std::array<EffectBiquad*, Count>& filters, float* samples, int count) noexcept
    {
        Bank<Count> bank(filters);
        const int passes = count + static_cast<int>(Count) - 1;
        for (int pass = 0; pass < passes; ++pass)
            for (size_t k = 0; k < Count; ++k)
            {
                const int i = pass - static_cast<int>(k);
                if (i >= 0 && i < count)
                    samples[i] = bank.step(k, samples[i]);
            }
        bank.store(filters);
    }

private:
    // Local copies of several filters, so their histories stay in registers.
    template <size_t Count>
    struct Bank
    {
        explicit Bank(const std::array<EffectBiquad*, Count>& filters) noexcept
        {
            for (size_t k = 0; k < Count; ++k)
                own[k] = *filters[k];
        }

        float step(size_t k, float in) noexcept { return own[k].processSample(in); }

        void store(const std::array<EffectBiquad*, Count>& filters) noexcept
        {
            for (size_t k = 0; k < Count; ++k)
            {
                own[k].snapToZero();
                *filters[k] = own[k];
            }
        }

        std::array<EffectBiquad, Count> own;
    };

    // Unset coefficients pass the signal through.
    float c[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float v1 = 0.0f;
    float v2 = 0.0f;
};

} // namespace tramelo_engine
