#include "app/helpers/media/fft_plans.h"

#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace tramelo
{

RealFftPlan::RealFftPlan(int size) : n(size)
{
    if (size < 4 || ! std::has_single_bit(static_cast<unsigned>(size)))
        throw std::invalid_argument("FFT size must be a power of two of at least 4");
    const int m = n / 2;
    const int bits = std::countr_zero(static_cast<unsigned>(m));
    bitReversed.resize(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversed[static_cast<std::size_t>(i)] = r;
    }
    // The angles in double: the tables carry no error of their own beyond float rounding.
    for (int k = 0; k < m / 2; ++k)
    {
        const double a = -2.0 * std::numbers::pi * k / m;
        twiddles.push_back(static_cast<float>(std::cos(a)));
        twiddles.push_back(static_cast<float>(std::sin(a)));
    }
    for (int k = 0; k <= n / 4; ++k)
    {
        const double a = -2.0 * std::numbers::pi * k / n;
        splitFactors.push_back(static_cast<float>(std::cos(a)));
        splitFactors.push_back(static_cast<float>(std::sin(a)));
    }
}

void RealFftPlan::performRealOnlyForwardTransform(float* data) const noexcept
{
    const int m = n / 2;
    // z[j] = x[2j] + i x[2j+1]: the samples as they lie.
    for (int i = 0; i < m; ++i)
        if (const int r = bitReversed[static_cast<std::size_t>(i)]; r > i)
        {
            std::swap(data[2 * i], data[2 * r]);
            std::swap(data[2 * i + 1], data[2 * r + 1]);
        }
    const float* const w = twiddles.data();
    for (int len = 2; len <= m; len <<= 1)
    {
        const int half = len / 2;
        const int step = m / len;
        // Each twiddle once per stage, its butterflies in the inner loop.
        for (int j = 0; j < half; ++j)
        {
            const float wr = w[2 * j * step];
            const float wi = w[2 * j * step + 1];
            for (float* a = data + 2 * j; a < data + 2 * m; a += 2 * len)
            {
                float* b = a + 2 * half;
                const float vr = b[0] * wr - b[1] * wi;
                const float vi = b[0] * wi + b[1] * wr;
                b[0] = a[0] - vr;
                b[1] = a[1] - vi;
                a[0] += vr;
                a[1] += vi;
            }
        }
    }
    // X[k] = E[k] + W^k O[k], with E and O the even and odd samples' spectra
    // read back from Z[k] and conj(Z[m - k]); k and m - k are done together.
    const float z0r = data[0];
    const float z0i = data[1];
    data[0] = z0r + z0i;
    data[1] = 0.0f;
    data[n] = z0r - z0i;
    data[n + 1] = 0.0f;
    for (int k = 1; k <= m / 2; ++k)
    {
        const int c = m - k;
        const float ar = data[2 * k], ai = data[2 * k + 1];
        const float br = data[2 * c], bi = data[2 * c + 1];
        // E = (Z[k] + conj Z[c]) / 2, O = (Z[k] - conj Z[c]) / 2i.
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float or_ = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
        const float wr = splitFactors[static_cast<std::size_t>(2 * k)];
        const float wi = splitFactors[static_cast<std::size_t>(2 * k + 1)];
        const float tr = or_ * wr - oi * wi;
        const float ti = or_ * wi + oi * wr;
        data[2 * k] = er + tr;
        data[2 * k + 1] = ei + ti;
        // X[c] = conj(E[k]) + W^c conj(O[k]), and W^c = -conj(W^k).
        data[2 * c] = er - tr;
        data[2 * c + 1] = ti - ei;
    }
}

const RealFftPlan& fftPlanForSize(int size)
{
    static std::map<int, std::unique_ptr<RealFftPlan>> plans;
    auto found = plans.find(size);
    if (found == plans.end())
        found = plans.emplace(size, std::make_unique<RealFftPlan>(size)).first;
    return *found->second;
}

} // namespace tramelo
