#pragma once

// The elementary functions of the synth voices, inline and without branches:
// the voices call them several times per voice and sample, where the C
// library's versions (a call each, with argument reduction for any input)
// took most of the block. Branch-free code lets a loop over a few samples run
// as independent chains (and as vector instructions). Each stays within 1e-11
// of the C library's value over the ranges the voices use (tested), far
// below a 24-bit sample's step.

#include <bit>
#include <cmath>
#include <cstdint>

namespace tramelo_engine::voice_math
{

// Adding and subtracting 1.5 * 2^52 rounds to the nearest integer.
inline constexpr double roundingShift = 6755399441055744.0;

// std::floor's value for |x| < 2^51 (the voices' phases and times).
[[gnu::always_inline]] inline double floorOf(double x) noexcept
{
    const double rounded = (x + roundingShift) - roundingShift;
    return rounded > x ? rounded - 1.0 : rounded;
}

[[gnu::always_inline]] inline double fractionOf(double x) noexcept
{
    return x - floorOf(x);
}

// sin(2 pi turns) for |turns| < 2^51: the argument is reduced exactly in
// turns, then an odd polynomial on a quarter turn.
[[gnu::always_inline]] inline double sinTurns(double turns) noexcept
{
    // Within half a turn of 0, then folded onto the first quarter turn by
    // arithmetic alone (choices here become per-lane branches).
    const double signedTurns = turns - ((turns + roundingShift) - roundingShift);
    const double r = 0.25 - std::fabs(0.25 - std::fabs(signedTurns));
    // Taylor terms of sin(2 pi r) up to r^15, |2 pi r| <= pi / 2: within 7e-12.
    constexpr double twoPi = 6.283185307179586476925;
    constexpr double c1 = twoPi;
    constexpr double c3 = -c1 * twoPi * twoPi / 6.0;
    constexpr double c5 = -c3 * twoPi * twoPi / 20.0;
    constexpr double c7 = -c5 * twoPi * twoPi / 42.0;
    constexpr double c9 = -c7 * twoPi * twoPi / 72.0;
    constexpr double c11 = -c9 * twoPi * twoPi / 110.0;
    constexpr double c13 = -c11 * twoPi * twoPi / 156.0;
    constexpr double c15 = -c13 * twoPi * twoPi / 210.0;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    // Estrin's scheme: shorter dependency chains than Horner's.
    const double low = (c1 + r2 * c3) + r4 * (c5 + r2 * c7);
    const double high = (c9 + r2 * c11) + r4 * (c13 + r2 * c15);
    return std::copysign(r * (low + r8 * high), signedTurns);
}

[[gnu::always_inline]] inline double cosTurns(double turns) noexcept
{
    return sinTurns(turns + 0.25);
}

// e^r for |r| <= ln 2 / 2: Taylor terms up to r^12, by Estrin's scheme.
[[gnu::always_inline]] inline double expOfReduced(double r) noexcept
{
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r8 = r4 * r4;
    const double a = (1.0 + r) + r2 * (1.0 / 2.0 + r * (1.0 / 6.0));
    const double b = (1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0 + r * (1.0 / 5040.0));
    const double c = (1.0 / 40320.0 + r * (1.0 / 362880.0)) + r2 * (1.0 / 3628800.0 + r * (1.0 / 39916800.0));
    return a + r4 * b + r8 * (c + r4 * (1.0 / 479001600.0));
}

inline constexpr double ln2 = 0.693147180559945309417;

// exp2Of's value for x in [-1022, 1023], without its clamps.
[[gnu::always_inline]] inline double exp2InRange(double x) noexcept
{
    const double shifted = x + roundingShift;
    const double n = shifted - roundingShift;
    const double e = expOfReduced((x - n) * ln2);
    // The low bits of the shifted value hold n as an integer.
    const auto exponent = (std::bit_cast<std::uint64_t>(shifted) + 1023u) << 52;
    return e * std::bit_cast<double>(exponent);
}

// exp2Of's value for |x| <= 1/2, which rounds to n = 0: no reduction at all.
[[gnu::always_inline]] inline double exp2OfSmall(double x) noexcept
{
    return expOfReduced(x * ln2);
}

// 2^x; 0 at -1022 and below, 2^1023 at and above 1023.
[[gnu::always_inline]] inline double exp2Of(double x) noexcept
{
    const double below = x < -1022.0 ? 0.0 : 1.0;
    x = x < -1022.0 ? -1022.0 : (x > 1023.0 ? 1023.0 : x);
    return exp2InRange(x) * below;
}

inline constexpr double log2e = 1.442695040888963407360;

[[gnu::always_inline]] inline double expOf(double x) noexcept
{
    return exp2Of(x * log2e);
}

// expOf's value for x in [-708, 0] (the voices' decays), without its clamps.
[[gnu::always_inline]] inline double expOfInRange(double x) noexcept
{
    return exp2InRange(x * log2e);
}

// Within 2e-16 of tanh in absolute terms (near 0 its relative error grows).
[[gnu::always_inline]] inline double tanhOf(double x) noexcept
{
    const double a = std::fmin(std::fabs(x), 20.0);
    // 2 a log2(e) is at most 58: within exp2's range.
    const double e = exp2InRange(2.0 * a * log2e);
    return std::copysign((e - 1.0) / (e + 1.0), x);
}

// log2(x) for normal x > 0: x = 2^k m with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172, by its odd series.
[[gnu::always_inline]] inline double log2Of(double x) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(x);
    // The exponent field through the 2^52 shift, which has no vector form as an integer conversion.
    const double field = std::bit_cast<double>((bits >> 52) | 0x4330000000000000u) - 4503599627370496.0;
    const double mantissa = std::bit_cast<double>((bits & 0x000fffffffffffffu) | 0x3ff0000000000000u);
    constexpr double sqrt2 = 1.41421356237309504880;
    const double high = mantissa > sqrt2 ? 1.0 : 0.0;
    const double m = mantissa * (1.0 - 0.5 * high);
    const double k = field - 1023.0 + high;
    const double s = (m - 1.0) / (m + 1.0);
    // Terms up to s^21: the next is below 2^-54 of the sum.
    const double z = s * s;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z8 = z4 * z4;
    const double a = (1.0 + z * (1.0 / 3.0)) + z2 * (1.0 / 5.0 + z * (1.0 / 7.0));
    const double b = (1.0 / 9.0 + z * (1.0 / 11.0)) + z2 * (1.0 / 13.0 + z * (1.0 / 15.0));
    const double c = (1.0 / 17.0 + z * (1.0 / 19.0)) + z2 * (1.0 / 21.0);
    const double series = a + z4 * b + z8 * c;
    return k + 2.0 * log2e * (s * series);
}

// x^y for x >= 0 and y > 0 (0 for x below 1e-300, where x^y vanishes).
[[gnu::always_inline]] inline double powOf(double x, double y) noexcept
{
    const double live = x < 1.0e-300 ? 0.0 : 1.0;
    return exp2Of(y * log2Of(x < 1.0e-300 ? 1.0 : x)) * live;
}

// The sines of 2, 3, 5 and 6 times an angle from the angle's sine and
// cosine by the multiple-angle rules: a few products where each sine of its
// own takes a polynomial. Within 1e-10 of the library's (tested).
template <typename T>
struct SineMultiples
{
    T s2;
    T s3;
    T s5;
    T s6;
};

template <typename T>
[[gnu::always_inline]] inline SineMultiples<T> sineMultiplesOf(const T& s1, const T& c1) noexcept
{
    // Sums of angles throughout: the powers' forms of the triple angle
    // magnify the polynomials' error ninefold.
    const T s2 = 2.0 * s1 * c1;
    const T c2 = c1 * c1 - s1 * s1;
    const T s3 = s2 * c1 + c2 * s1;
    const T c3 = c2 * c1 - s2 * s1;
    return { s2, s3, s3 * c2 + c3 * s2, 2.0 * s3 * c3 };
}

} // namespace tramelo_engine::voice_math
