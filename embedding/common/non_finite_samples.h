#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tramelo
{

// Zero for every NaN or infinite sample: one would stay in every filter
// history it reaches, a gain of 0 does not silence it, and a device plays it
// as full-scale noise or drops to silence. Says whether any was. The engine's
// stages and the application's preview both hand their output through here;
// inline, so it is built with the optimisation of the audio code using it.
inline bool replaceNonFiniteSamples(float* samples, int count) noexcept
{
    // Every block passes here, nearly always clean: the look for an exponent
    // of all ones is branch-free, so it vectorises; only a hit is replaced.
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        nonFinite |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    if (nonFinite == 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (! std::isfinite(samples[i]))
            samples[i] = 0.0f;
    return true;
}

} // namespace tramelo
