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

#if defined(__SSE2__)
// Four butterflies in lanes, each the scalar one's products and sums.
__attribute__((always_inline)) inline void fourButterflies(__m128& ar, __m128& ai, __m128& br, __m128& bi, __m128 wr, __m128 wi) noexcept
{
    const __m128 vr = _mm_sub_ps(_mm_mul_ps(br, wr), _mm_mul_ps(bi, wi));
    const __m128 vi = _mm_add_ps(_mm_mul_ps(br, wi), _mm_mul_ps(bi, wr));
    br = _mm_sub_ps(ar, vr);
    bi = _mm_sub_ps(ai, vi);
    ar = _mm_add_ps(ar, vr);
    ai = _mm_add_ps(ai, vi);
}
#endif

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
        __m128 xr = _mm_loadu_ps(br + j), xi = _mm_loadu_ps(bi + j);
        __m128 yr = _mm_loadu_ps(ar + j), yi = _mm_loadu_ps(ai + j);
        fourButterflies(yr, yi, xr, xi, _mm_loadu_ps(wr + j), _mm_loadu_ps(wi + j));
        _mm_storeu_ps(br + j, xr);
        _mm_storeu_ps(bi + j, xi);
        _mm_storeu_ps(ar + j, yr);
        _mm_storeu_ps(ai + j, yi);
    }
#endif
    for (; j < h; ++j)
        butterfly(ar[j], ai[j], br[j], bi[j], wr[j], wi[j]);
}
#if defined(__SSE2__)
// The first two stages of four blocks of four at once, the blocks turned so
// that each lane holds one: their twiddles are 1 but for the second pair of
// the second stage, which takes w. A twiddle of 1 changes no product, so
// each lane's sums are the scalar butterflies' (but for the signs of zeros).
// The blocks' values come straight from the samples' pairs at the
// bit-reversed positions: lane b of element e is value 4b + e of the sixteen.
inline void firstTwoStages(const float* data, const int* reversed, float* re, float* im, float wr, float wi) noexcept
{
    // One element's four lanes, real and imaginary parts apart.
    const auto lanes = [data, reversed](int e, __m128& real, __m128& imaginary) __attribute__((always_inline)) {
        const auto pair = [data, reversed](int at) __attribute__((always_inline)) {
            return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(data + 2 * reversed[at])));
        };
        const __m128 low = _mm_unpacklo_ps(pair(e), pair(4 + e)), high = _mm_unpacklo_ps(pair(8 + e), pair(12 + e));
        real = _mm_movelh_ps(low, high);
        imaginary = _mm_movehl_ps(high, low);
    };
    __m128 r0, r1, r2, r3, i0, i1, i2, i3;
    lanes(0, r0, i0);
    lanes(1, r1, i1);
    lanes(2, r2, i2);
    lanes(3, r3, i3);
    // Half-length 1: (0, 1) and (2, 3).
    const __m128 a0r = _mm_add_ps(r0, r1), a1r = _mm_sub_ps(r0, r1), a2r = _mm_add_ps(r2, r3), a3r = _mm_sub_ps(r2, r3);
    const __m128 a0i = _mm_add_ps(i0, i1), a1i = _mm_sub_ps(i0, i1), a2i = _mm_add_ps(i2, i3), a3i = _mm_sub_ps(i2, i3);
    // Half-length 2: (0, 2) by 1 and (1, 3) by w.
    r0 = _mm_add_ps(a0r, a2r);
    r2 = _mm_sub_ps(a0r, a2r);
    i0 = _mm_add_ps(a0i, a2i);
    i2 = _mm_sub_ps(a0i, a2i);
    r1 = a1r;
    i1 = a1i;
    r3 = a3r;
    i3 = a3i;
    fourButterflies(r1, i1, r3, i3, _mm_set1_ps(wr), _mm_set1_ps(wi));
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
    _mm_storeu_ps(re, r0);
    _mm_storeu_ps(re + 4, r1);
    _mm_storeu_ps(re + 8, r2);
    _mm_storeu_ps(re + 12, r3);
    _mm_storeu_ps(im, i0);
    _mm_storeu_ps(im + 4, i1);
    _mm_storeu_ps(im + 8, i2);
    _mm_storeu_ps(im + 12, i3);
}

// Two stages at once over one block of 4h, half-lengths h and then 2h:
// the same butterflies in the same order for each value, which stays in
// registers between the two instead of going round memory.
inline void twoStages(float* re, float* im, const float* w1r, const float* w1i, const float* w2r, const float* w2i, int h) noexcept
{
    for (int j = 0; j < h; j += 4)
    {
        __m128 ar = _mm_loadu_ps(re + j), ai = _mm_loadu_ps(im + j);
        __m128 br = _mm_loadu_ps(re + h + j), bi = _mm_loadu_ps(im + h + j);
        __m128 cr = _mm_loadu_ps(re + 2 * h + j), ci = _mm_loadu_ps(im + 2 * h + j);
        __m128 dr = _mm_loadu_ps(re + 3 * h + j), di = _mm_loadu_ps(im + 3 * h + j);
        const __m128 w1 = _mm_loadu_ps(w1r + j), v1 = _mm_loadu_ps(w1i + j);
        fourButterflies(ar, ai, br, bi, w1, v1);
        fourButterflies(cr, ci, dr, di, w1, v1);
        fourButterflies(ar, ai, cr, ci, _mm_loadu_ps(w2r + j), _mm_loadu_ps(w2i + j));
        fourButterflies(br, bi, dr, di, _mm_loadu_ps(w2r + h + j), _mm_loadu_ps(w2i + h + j));
        _mm_storeu_ps(re + j, ar);
        _mm_storeu_ps(im + j, ai);
        _mm_storeu_ps(re + h + j, br);
        _mm_storeu_ps(im + h + j, bi);
        _mm_storeu_ps(re + 2 * h + j, cr);
        _mm_storeu_ps(im + 2 * h + j, ci);
        _mm_storeu_ps(re + 3 * h + j, dr);
        _mm_storeu_ps(im + 3 * h + j, di);
    }
}

__m128 reversed(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
#endif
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
    int firstStage = 1;
#if defined(__SSE2__)
    if (m % 16 == 0)
    {
        for (int base = 0; base < m; base += 16)
            firstTwoStages(data, bitReversed.data() + base, re + base, im + base, stageCos[3], stageSin[3]);
        firstStage = 4;
    }
#endif
    // Taken in above where the first stages went in blocks.
    if (firstStage == 1)
        for (int i = 0; i < m; ++i)
        {
            const auto r = static_cast<std::size_t>(bitReversed[static_cast<std::size_t>(i)]);
            re[r] = data[2 * i];
            im[r] = data[2 * i + 1];
        }
    int h = firstStage;
#if defined(__SSE2__)
    // The stages from half-length 4 on in pairs, while a pair fits.
    if (h >= 4)
        for (; 2 * h < m; h <<= 2)
            for (int base = 0; base < m; base += 4 * h)
                twoStages(re + base, im + base, stageCos.data() + h, stageSin.data() + h, stageCos.data() + 2 * h, stageSin.data() + 2 * h, h);
#endif
    for (; h < m; h <<= 1)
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
    int k = 1;
#if defined(__SSE2__)
    // Four k at once, with their c = m - k running down: the same products
    // and sums in each lane. Where k meets c (k = m / 2) the bin is written
    // twice, the second as in the scalar loop.
    for (; k + 3 <= m / 2; k += 4)
    {
        const int c = m - k - 3;
        const __m128 ar = _mm_loadu_ps(re + k), ai = _mm_loadu_ps(im + k);
        const __m128 br = reversed(_mm_loadu_ps(re + c)), bi = reversed(_mm_loadu_ps(im + c));
        const __m128 half = _mm_set1_ps(0.5f), minusHalf = _mm_set1_ps(-0.5f);
        const __m128 er = _mm_mul_ps(half, _mm_add_ps(ar, br)), ei = _mm_mul_ps(half, _mm_sub_ps(ai, bi));
        const __m128 or_ = _mm_mul_ps(half, _mm_add_ps(ai, bi)), oi = _mm_mul_ps(minusHalf, _mm_sub_ps(ar, br));
        const __m128 w01 = _mm_loadu_ps(splitFactors.data() + 2 * k), w23 = _mm_loadu_ps(splitFactors.data() + 2 * k + 4);
        const __m128 wr = _mm_shuffle_ps(w01, w23, _MM_SHUFFLE(2, 0, 2, 0)), wi = _mm_shuffle_ps(w01, w23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 tr = _mm_sub_ps(_mm_mul_ps(or_, wr), _mm_mul_ps(oi, wi));
        const __m128 ti = _mm_add_ps(_mm_mul_ps(or_, wi), _mm_mul_ps(oi, wr));
        const __m128 xr = _mm_add_ps(er, tr), xi = _mm_add_ps(ei, ti);
        _mm_storeu_ps(data + 2 * k, _mm_unpacklo_ps(xr, xi));
        _mm_storeu_ps(data + 2 * k + 4, _mm_unpackhi_ps(xr, xi));
        const __m128 yr = reversed(_mm_sub_ps(er, tr)), yi = reversed(_mm_sub_ps(ti, ei));
        _mm_storeu_ps(data + 2 * c, _mm_unpacklo_ps(yr, yi));
        _mm_storeu_ps(data + 2 * c + 4, _mm_unpackhi_ps(yr, yi));
    }
#endif
    for (; k <= m / 2; ++k)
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
