#pragma once

#include "engine_plugin/effects/built_in_effect_dsp.h"

namespace tramelo_engine
{

// The frequencies a high-pass/low-pass pair was last built for; -1 until the first build.
struct ToneFilterFrequencies
{
    float highPass = -1.0f;
    float lowPass = -1.0f;
};

// Rebuilds both stages (Butterworth, Q = 1/sqrt 2) when either frequency moved
// by 0.01 Hz or more since the last build, retuned so that frequencies thrown
// back and forth by automation cannot pump the filters up. Writes into the
// existing sets, so the audio thread may call it.
void refreshToneFilters(BiquadStage& highPass, BiquadStage& lowPass, ToneFilterFrequencies& built,
                        double sampleRate, float highPassHz, float lowPassHz) noexcept;

} // namespace tramelo_engine
