/*
 * Redesigns a high-pass and low-pass pair together, and only when a requested frequency has left
 * the last built one.
 */
#include "engine_plugin/effects/tone_filter_stages.h"

#include "engine_plugin/effects/built_in_effect_processor.h"

#include <cmath>

namespace tramelo_engine
{

void refreshToneFilters(BiquadStage& highPass, BiquadStage& lowPass, ToneFilterFrequencies& built,
                        double sampleRate, float highPassHz, float lowPassHz) noexcept
{
    constexpr float tolerance = 0.01f;
    // Compared with the last build, not the last call, so slow drift adds up: three steps of 0.004
    // Hz trigger a rebuild.
    if (std::abs(highPassHz - built.highPass) < tolerance && std::abs(lowPassHz - built.lowPass) < tolerance)
        return;
    using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
    highPass.retune(Designs::makeHighPass(sampleRate, highPassHz));
    lowPass.retune(Designs::makeLowPass(sampleRate, lowPassHz));
    built = { highPassHz, lowPassHz };
}

} // namespace tramelo_engine
