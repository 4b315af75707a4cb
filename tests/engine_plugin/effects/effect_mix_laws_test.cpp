#include "engine_plugin/effects/effect_mix_laws.h"

#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/effects/effect_signal_test_support.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{
// A mix moved between two blocks glides to its new blend over the next
// block: a step in the gains would cut a click into the dry/wet difference.
TEST(EffectMixLaws, AMovedMixGlidesInsteadOfClicking)
{
    const struct
    {
        const char* effect;
        float from, to;
    } cases[] = { { "Delay", 13.0f, 90.0f }, { "Reverb", 20.0f, 95.0f }, { "Chorus", 35.0f, 100.0f },
                  { "Vibrato", 100.0f, 0.0f }, { "Pitch Shift", 100.0f, 0.0f } };
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.effect);
        initialiseJuceForProcess();
        auto effect = createBuiltInEffect(c.effect);
        auto* builtIn = dynamic_cast<BuiltInEffectProcessor*>(effect.get());
        ASSERT_NE(builtIn, nullptr);
        setEffectParameter(*builtIn, "mix", c.from);
        effect->setPlayConfigDetails(2, 2, rate, block);
        effect->prepareToPlay(rate, block);
        const auto steps = stepsAroundAMove(*effect, rate, [&] { setEffectParameter(*builtIn, "mix", c.to); });
        EXPECT_LT(steps.moved, std::max(steps.settled, 0.0072f) * 1.5f) << "settled " << steps.settled;
    }
}

} // namespace
} // namespace tramelo_engine::testing
