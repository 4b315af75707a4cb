#pragma once

#include <algorithm>

namespace tramelo_engine
{

// Attack, decay and sustain in one time unit; the release is each caller's.
inline double adsEnvelope(double t, double attack, double decay, double sustain) noexcept
{
    sustain = std::clamp(sustain, 0.0, 1.0);
    attack = std::max(attack, 0.0);
    decay = std::max(decay, 0.0);
    if (attack > 0.0 && t < attack)
        return t / attack;
    if (decay > 0.0 && t - attack < decay)
        return 1.0 + (t - attack) / decay * (sustain - 1.0);
    return sustain;
}

} // namespace tramelo_engine
