#include "app/helpers/media/fft_plans.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace tramelo
{

namespace
{
// One butterfly: a += w b, b = a - w b.
inline void butterfly(float& ar, float& ai, float& br, float& bi, float wr, float wi) noexcept
{
    const float vr = br * wr - bi * wi;
    const float vi = br * wi + bi * wr;
    br = ar - vr;
    bi = ai - vi;
    ar += vr;
    ai += vi;
}

// One stage's butterflies of one block, h of them.
void butterflies(float* ar, float* ai, const float* wr, const float* wi, int h) noexcept
{
    float* const br = ar + h;
    float* const bi = ai + h;
    int j = 0;
#if defined(__SSE2__)
    // Four at a time, each lane the same products and sums as the scalar loop.
    for (; j + 4 <= h; j += 4)
    {
        const __m128 xr = _mm_loadu_ps(br + j), xi = _mm_loadu_ps(bi + j);
        const __m128 cr = _mm_loadu_ps(wr + j), ci = _mm_loadu_ps(wi + j);
        const __m128 vr = _mm_sub_ps(_mm_mul_ps(xr, cr), _mm_mul_ps(xi, ci));
        const __m128 vi = _mm_add_ps(_mm_mul_ps(xr, ci), _mm_mul_ps(xi, cr));
        const __m128 yr = _mm_loadu_ps(ar + j), yi = _mm_loadu_ps(ai + j);
        _mm_storeu_ps(br + j, _mm_sub_ps(yr, vr));
        _mm_storeu_ps(bi + j, _mm_sub_ps(yi, vi));
        _mm_storeu_ps(ar + j, _mm_add_ps(yr, vr));
        _mm_storeu_ps(ai + j, _mm_add_ps(yi, vi));
    }
#endif
    for (; j < h; ++j)
        butterfly(ar[j], ai[j], br[j], bi[j], wr[j], wi[j]);
}
} // namespace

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
    // The angles in double: the tables carry no error of their own beyond
    // float rounding. A stage's twiddle j is the full table's j * (m / 2h).
    std::vector<float> cosines, sines;
    for (int k = 0; k < m / 2; ++k)
    {
        const double a = -2.0 * std::numbers::pi * k / m;
        cosines.push_back(static_cast<float>(std::cos(a)));
        sines.push_back(static_cast<float>(std::sin(a)));
    }
    stageCos.assign(static_cast<std::size_t>(std::max(m, 1)), 0.0f);
    stageSin.assign(stageCos.size(), 0.0f);
    for (int h = 1; h < m; h <<= 1)
        for (int j = 0; j < h; ++j)
        {
            const auto at = static_cast<std::size_t>(j) * static_cast<std::size_t>(m / (2 * h));
            stageCos[static_cast<std::size_t>(h + j)] = cosines[at];
            stageSin[static_cast<std::size_t>(h + j)] = sines[at];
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
    // z[j] = x[2j] + i x[2j+1], taken in bit-reversed order into real and
    // imaginary rows: there each stage's butterflies run over contiguous
    // floats, four at a time, with the same sums as one complex at a time.
    thread_local std::vector<float> work;
    if (work.size() < static_cast<std::size_t>(n))
        work.resize(static_cast<std::size_t>(n));
    float* const re = work.data();
    float* const im = re + m;
    for (int i = 0; i < m; ++i)
    {
        const auto r = static_cast<std::size_t>(bitReversed[static_cast<std::size_t>(i)]);
        re[r] = data[2 * i];
        im[r] = data[2 * i + 1];
    }
    for (int h = 1; h < m; h <<= 1)
    {
        const float* const wr = stageCos.data() + h;
        const float* const wi = stageSin.data() + h;
        // The first stages' blocks are too short for a call each.
        if (h < 4)
            for (int base = 0; base < m; base += 2 * h)
                for (int j = 0; j < h; ++j)
                    butterfly(re[base + j], im[base + j], re[base + h + j], im[base + h + j], wr[j], wi[j]);
        else
            for (int base = 0; base < m; base += 2 * h)
                butterflies(re + base, im + base, wr, wi, h);
    }
    // X[k] = E[k] + W^k O[k], with E and O the even and odd samples' spectra
    // read back from Z[k] and conj(Z[m - k]); k and m - k are done together.
    const float z0r = re[0];
    const float z0i = im[0];
    data[0] = z0r + z0i;
    data[1] = 0.0f;
    data[n] = z0r - z0i;
    data[n + 1] = 0.0f;
    for (int k = 1; k <= m / 2; ++k)
    {
        const int c = m - k;
        const float ar = re[k], ai = im[k];
        const float br = re[c], bi = im[c];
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
