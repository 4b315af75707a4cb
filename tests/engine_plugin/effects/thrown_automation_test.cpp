#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/effects/effect_test_runs.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// Automation throwing settings back and forth from block to block redesigns
// an effect's filters each time. A filter whose history, written under one
// design, is read under the next can pump itself up: the tone filters of the
// reverb and of the distortion, and the 3-band EQ's shelves thrown every
// sample, overflowed to non-finite output, after which the effect played
// nothing but that until reset.
struct ThrownCase
{
    const char* effect;
    double rate;
    int block;
    std::vector<std::pair<const char*, juce::var>> from;
    std::vector<std::pair<const char*, juce::var>> to;
    // How far above the louder setting's peak the switching transients may
    // reach: far below a filter pumping itself up. Three bands jumping
    // between +24 and -24 dB together ring higher than one filter does.
    double headroom = 4.0;
};

using Settings = std::vector<std::pair<const char*, juce::var>>;

// The peak of the output over one second of noise at half scale, the effect
// at `first` on even blocks and at `second` on odd ones; -1 once a sample is
// not finite.
double thrownPeak(const ThrownCase& row, const Settings& first, const Settings& second)
{
    initialiseJuceForProcess();
    auto effect = createBuiltInEffect(row.effect);
    effect->setPlayConfigDetails(2, 2, row.rate, row.block);
    effect->prepareToPlay(row.rate, row.block);
    juce::Random noise(3);
    juce::AudioBuffer<float> buffer(2, row.block);
    juce::MidiBuffer midi;
    double peak = 0.0;
    const auto total = static_cast<int>(row.rate);
    for (int start = 0, index = 0; start < total; start += row.block, ++index)
    {
        for (const auto& [id, value] : index % 2 == 0 ? first : second)
            setEffectParameterValue(*effect, id, value);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < row.block; ++i)
                buffer.setSample(channel, i, noise.nextFloat() - 0.5f);
        effect->processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < row.block; ++i)
            {
                const float sample = buffer.getSample(channel, i);
                if (! std::isfinite(sample))
                    return -1.0;
                peak = std::max(peak, static_cast<double>(std::abs(sample)));
            }
    }
    return peak;
}

TEST(ThrownAutomation, FiltersRedesignedEveryBlockStayWithinTheirSteadyLevels)
{
    const Settings reverbDark { { "lpfFreq", 500.0f }, { "hpfFreq", 2000.0f }, { "mix", 100.0f } };
    const Settings reverbOpen { { "lpfFreq", 20000.0f }, { "hpfFreq", 20.0f }, { "mix", 100.0f } };
    const Settings reverbLowPassShut { { "lpfFreq", 500.0f }, { "mix", 100.0f } };
    const Settings reverbLowPassOpen { { "lpfFreq", 20000.0f }, { "mix", 100.0f } };
    const Settings distortionNarrow { { "hpf", 10000.0f }, { "lpf", 200.0f }, { "drive", 100.0f } };
    const Settings distortionWide { { "hpf", 20.0f }, { "lpf", 20000.0f }, { "drive", 0.0f } };
    const Settings distortionHighPassUp { { "hpf", 10000.0f } };
    const Settings distortionHighPassDown { { "hpf", 20.0f } };
    const Settings distortionShapeUp { { "shape", 6.0f }, { "lpf", 200.0f } };
    const Settings distortionShapeDown { { "shape", -6.0f }, { "lpf", 20000.0f } };
    const Settings delayDark { { "lpfFreq", 500.0f }, { "hpfFreq", 2000.0f } };
    const Settings delayOpen { { "lpfFreq", 20000.0f }, { "hpfFreq", 20.0f } };
    const Settings eqHighUp { { "highGain", 24.0f } };
    const Settings eqHighDown { { "highGain", -24.0f } };
    const Settings eqBoost { { "lowGain", 24.0f }, { "midGain", 24.0f }, { "highGain", 24.0f } };
    const Settings eqCut { { "lowGain", -24.0f }, { "midGain", -24.0f }, { "highGain", -24.0f } };
    const ThrownCase cases[] = {
        { "Reverb", 8000.0, 2, reverbLowPassShut, reverbLowPassOpen },
        { "Reverb", 8000.0, 16, reverbDark, reverbOpen },
        { "Reverb", 44100.0, 2, reverbLowPassShut, reverbLowPassOpen },
        { "Reverb", 44100.0, 16, reverbDark, reverbOpen },
        { "Reverb", 96000.0, 64, reverbDark, reverbOpen },
        { "Distortion", 8000.0, 2, distortionNarrow, distortionWide },
        { "Distortion", 8000.0, 64, distortionHighPassUp, distortionHighPassDown },
        { "Distortion", 44100.0, 64, distortionHighPassUp, distortionHighPassDown },
        { "Distortion", 96000.0, 16, distortionShapeUp, distortionShapeDown },
        { "Delay", 8000.0, 16, delayDark, delayOpen },
        { "EQ 3-Band", 32000.0, 1, eqHighUp, eqHighDown },
        { "EQ 3-Band", 44100.0, 2, eqBoost, eqCut, 8.0 },
        { "EQ 3-Band", 96000.0, 7, eqBoost, eqCut, 8.0 },
    };
    for (const auto& row : cases)
    {
        SCOPED_TRACE(::testing::Message() << row.effect << " at " << row.rate << " Hz in blocks of " << row.block);
        const double steady = std::max(thrownPeak(row, row.from, row.from), thrownPeak(row, row.to, row.to));
        ASSERT_GT(steady, 0.0);
        const double thrown = thrownPeak(row, row.from, row.to);
        EXPECT_GE(thrown, 0.0) << "output not finite";
        EXPECT_LE(thrown, row.headroom * steady) << "steady peak " << steady;
    }
}

} // namespace
} // namespace tramelo_engine::testing
