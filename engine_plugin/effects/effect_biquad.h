#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace tramelo_engine
{

// One channel of a biquad, computed exactly as the library's filters do
// (transposed direct form II). Those take a spin lock on every call or hold
// their coefficients behind a shared pointer; the audio thread takes no lock,
// and the banks that run dozens of these per sample want the inline form.
// Samples are single precision; `Real` is what the coefficients and the
// history are kept in. Float serves, except for a corner so far below the
// rate (10 Hz at 192 kHz) that float cannot place its poles: they land on
// the unit circle, and the filter lets DC build up instead of removing it;
// a narrow band low down (24 Hz at 96 or 192 kHz) is misplaced by enough
// that a cut there comes out as a boost.
template <typename Real>
class BasicEffectBiquad
{
public:
    // The library's double-precision designs.
    void setCoefficients(const juce::IIRCoefficients& designed) noexcept
    {
        for (int i = 0; i < 5; ++i)
            c[i] = static_cast<Real>(designed.coefficients[i]);
    }

    // Six raw coefficients (b0, b1, b2, a0, a1, a2), normalised by a0 as the
    // library's dsp filters do; an a0 of 0 gives a filter that outputs silence.
    template <typename Number>
    void setCoefficients(const std::array<Number, 6>& raw) noexcept
    {
        const Number a0 = raw[3];
        const Number inverse = a0 != Number(0) ? Number(1) / a0 : Number(0);
        c[0] = static_cast<Real>(raw[0] * inverse);
        c[1] = static_cast<Real>(raw[1] * inverse);
        c[2] = static_cast<Real>(raw[2] * inverse);
        c[3] = static_cast<Real>(raw[4] * inverse);
        c[4] = static_cast<Real>(raw[5] * inverse);
    }

    // A new design for a filter that keeps playing. The history of this
    // form is only meaningful under the coefficients that wrote it: read by
    // others it can add energy, and designs that jump back and forth (a band
    // automated between its extremes) pump noise up without bound. The
    // history is carried over through the states of a trapezoidal
    // state-variable filter with the same poles, whose step never makes a
    // silent filter louder, whatever stable designs follow one another. The
    // first history value (what the past adds to the next output) stays as
    // it is. Between changes the filter runs exactly as after setCoefficients.
    template <typename Number>
    void retune(const std::array<Number, 6>& raw) noexcept
    {
        BasicEffectBiquad next;
        next.setCoefficients(raw);
        if (std::equal(std::begin(c), std::end(c), std::begin(next.c)))
            return;
        const Real before = poleScale();
        const Real after = next.poleScale();
        if (before > Real(0) && after > Real(0))
        {
            // The first state of that filter; its second is v1 under both designs.
            const Real state = ((c[4] - c[3] - Real(1)) * v1 + Real(2) * v2) / before;
            v2 = (after * state + (Real(1) + next.c[3] - next.c[4]) * v1) / Real(2);
        }
        std::copy(std::begin(next.c), std::end(next.c), std::begin(c));
    }
    // The same for one of the library's double-precision designs.
    void retune(const juce::IIRCoefficients& designed) noexcept
    {
        const auto* k = designed.coefficients;
        retune(std::array<double, 6> { k[0], k[1], k[2], 1.0, k[3], k[4] });
    }

    void reset() noexcept { v1 = v2 = Real(0); }

    float processSample(float sample) noexcept
    {
        const Real in = sample;
        const Real out = c[0] * in + v1;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return static_cast<float>(out);
    }

    // Runs on a local copy: the samples written could alias the members, so
    // the compiler would otherwise reload the history for every sample.
    void processSamples(float* samples, int count) noexcept
    {
        BasicEffectBiquad local = *this;
        for (int i = 0; i < count; ++i)
            samples[i] = local.processSample(samples[i]);
        local.snapToZero();
        *this = local;
    }

    // Filters without changing the samples, so the history stays continuous
    // for when the filter is heard again.
    void followSamples(const float* samples, int count) noexcept
    {
        BasicEffectBiquad local = *this;
        for (int i = 0; i < count; ++i)
            local.processSample(samples[i]);
        local.snapToZero();
        *this = local;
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
    static void accumulateSquares(const std::array<BasicEffectBiquad*, Count>& filters, const float* samples, int count,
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
    static void processInSeries(const std::array<BasicEffectBiquad*, Count>& filters, float* samples, int count) noexcept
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
    // sqrt((1 + a1 + a2)(1 - a1 + a2)): both factors are positive exactly
    // when the poles lie inside the unit circle; 0 when they do not, and
    // then the history is left as it is.
    Real poleScale() const noexcept
    {
        const Real atDc = Real(1) + c[3] + c[4];
        const Real atNyquist = Real(1) - c[3] + c[4];
        return atDc > Real(0) && atNyquist > Real(0) && c[4] < Real(1) ? std::sqrt(atDc * atNyquist) : Real(0);
    }

    // Local copies of several filters, so their histories stay in registers.
    template <size_t Count>
    struct Bank
    {
        explicit Bank(const std::array<BasicEffectBiquad*, Count>& filters) noexcept
        {
            for (size_t k = 0; k < Count; ++k)
                own[k] = *filters[k];
        }

        float step(size_t k, float in) noexcept { return own[k].processSample(in); }

        void store(const std::array<BasicEffectBiquad*, Count>& filters) noexcept
        {
            for (size_t k = 0; k < Count; ++k)
            {
                own[k].snapToZero();
                *filters[k] = own[k];
            }
        }

        std::array<BasicEffectBiquad, Count> own;
    };

    // Unset coefficients pass the signal through.
    Real c[5] { 1, 0, 0, 0, 0 };
    Real v1 = 0;
    Real v2 = 0;
};

using EffectBiquad = BasicEffectBiquad<float>;

// One biquad design on the first two channels of a block, each channel with
// its own history. Serves on its own or as a stage of a library processor
// chain. Outputs silence until its first design; a redesign writes in place,
// so the audio thread may make one.
template <typename Real>
class BasicBiquadStage
{
public:
    BasicBiquadStage() noexcept { setCoefficients(std::array<Real, 6> {}); }

    template <typename Number>
    void setCoefficients(const std::array<Number, 6>& raw) noexcept
    {
        for (auto& channel : channels)
            channel.setCoefficients(raw);
    }
    // A braced list of six floats.
    void setCoefficients(const std::array<float, 6>& raw) noexcept { setCoefficients<float>(raw); }
    // A new design for both channels, their histories carried over (see the filter's retune).
    template <typename Number>
    void retune(const std::array<Number, 6>& raw) noexcept
    {
        for (auto& channel : channels)
            channel.retune(raw);
    }

    // Starts both histories again; the design stays.
    void prepare(const juce::dsp::ProcessSpec&) noexcept { reset(); }
    void reset() noexcept
    {
        for (auto& channel : channels)
            channel.reset();
    }

    // Filters the block in place. A bypassed stage still filters, so its
    // history stays continuous, but passes its input unchanged.
    void process(juce::dsp::AudioBlock<float>& block, bool bypassed = false) noexcept
    {
        const auto count = std::min(block.getNumChannels(), channels.size());
        const auto samples = static_cast<int>(block.getNumSamples());
        for (size_t channel = 0; channel < count; ++channel)
        {
            float* data = block.getChannelPointer(channel);
            if (bypassed)
                channels[channel].followSamples(data, samples);
            else
                channels[channel].processSamples(data, samples);
        }
    }

    template <typename ProcessContext>
    void process(const ProcessContext& context) noexcept
    {
        auto block = context.getOutputBlock();
        process(block, context.isBypassed);
    }

private:
    std::array<BasicEffectBiquad<Real>, 2> channels;
};

using BiquadStage = BasicBiquadStage<float>;

} // namespace tramelo_engine
