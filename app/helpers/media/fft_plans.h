#pragma once

#include <vector>

namespace tramelo
{

// A forward FFT of N real samples (N a power of two, at least 4) with its
// tables computed once: a complex radix-2 transform of N/2 points on the
// samples taken in pairs, then the split into the real signal's bins.
class RealFftPlan
{
public:
    explicit RealFftPlan(int size);

    int size() const noexcept { return n; }

    // In place on a buffer of at least N + 2 floats holding the samples in
    // its first N: leaves bins 0..N/2 as interleaved (re, im) pairs,
    // unscaled, with the usual e^(-i...) sign.
    void performRealOnlyForwardTransform(float* data) const noexcept;

private:
    int n;
    std::vector<int> bitReversed; // of the N/2-point complex transform
    // Each stage's twiddles in a row, the stage of half-length h from index
    // h on: e^(-2 pi i j / 2h) for j < h, real and imaginary parts apart.
    std::vector<float> stageCos;
    std::vector<float> stageSin;
    std::vector<float> splitFactors; // e^(-2 pi i k / N), k <= N/4, as (re, im)
};

// The process's FFT plans, one per power-of-two size, made at the first use
// of a size and kept for good: every spectrum view shares them. Message
// thread only.
const RealFftPlan& fftPlanForSize(int size);

} // namespace tramelo
