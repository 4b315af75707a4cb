#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tramelo_engine
{

// The peak detector the compressor, limiter and de-esser share: per sample,
// linked, one envelope (kept in the left value) follows the louder channel;
// unlinked, each channel follows its own. Envelopes and the block's lowest
// gain changes carry their state; the caller supplies how an envelope moves
// and what a sample does with the envelopes.
class StereoEnvelopeDetector
{
public:
    void clear() noexcept
    {
        envelope = {};
        lowestGainChange = {};
    }

    // follow(envelope&, level); apply(sample index, left envelope, right envelope).
    template <typename Follow, typename Apply>
    void run(const float* left, const float* right, int samples, bool linked, Follow&& follow, Apply&& apply) noexcept
    {
        lowestGainChange = {};
        // A switch of the link hands the envelopes on: unlinked, each channel
        // starts from the one envelope both used; linked, that one starts
        // from the louder channel's. An envelope left unused, or the quieter
        // channel's, would set a channel's gain wrong by up to the whole
        // reduction until it caught up.
        if (linked != wasLinked)
        {
            if (linked)
                envelope[0] = std::max(envelope[0], envelope[1]);
            else
                envelope[1] = envelope[0];
            wasLinked = linked;
        }
        for (int i = 0; i < samples; ++i)
        {
            if (linked)
            {
                follow(envelope[0], std::max(std::abs(left[i]), std::abs(right[i])));
                apply(i, envelope[0], envelope[0]);
            }
            else
            {
                follow(envelope[0], std::abs(left[i]));
                follow(envelope[1], std::abs(right[i]));
                apply(i, envelope[0], envelope[1]);
            }
        }
        // Samples near the float limit can overflow the sidechain filters; an
        // infinite envelope would never release and keep the gain at silence.
        for (auto& level : envelope)
            if (! std::isfinite(level))
                level = 0.0f;
    }

    // Hard knee: (threshold - level dB) * slope, never above 0; the channel's
    // lowest change of the block keeps the minimum.
    float gainChange(int channel, float envelopeLevel, float threshold, float slope) noexcept
    {
        const float change = std::min((threshold - effectGainToDecibels(envelopeLevel)) * slope, 0.0f);
        auto& lowest = lowestGainChange[static_cast<size_t>(channel)];
        lowest = std::min(lowest, change);
        return change;
    }

    // The positive reduction of the block: the larger channel's.
    float blockReduction() const noexcept { return std::max(-lowestGainChange[0], -lowestGainChange[1]); }

private:
    std::array<float, 2> envelope {};
    std::array<float, 2> lowestGainChange {};
    bool wasLinked = true;
};

// env <- (env - level) * (rising ? attack : release) + level
inline void followWithAttackAndRelease(float& envelope, float level, float attack, float release) noexcept
{
    envelope = (envelope - level) * (level > envelope ? attack : release) + level;
}

} // namespace tramelo_engine
