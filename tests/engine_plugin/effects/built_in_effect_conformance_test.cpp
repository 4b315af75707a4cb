#include "tests/engine_plugin/effects/built_in_effect_conformance.h"

#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/seedable_effect.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "tests/engine_plugin/effects/frame_test_effect.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tramelo_engine::testing
{
namespace
{
class BuiltInEffectConformance : public ::testing::TestWithParam<juce::String>
{
protected:
    void SetUp() override
    {
        initialiseJuceForProcess();
        if (createBuiltInEffect(GetParam()) == nullptr)
            GTEST_SKIP() << GetParam() << " is not built yet";
    }

    // Effects that draw random numbers get one seed, so two instances compare.
    EffectMaker maker() const
    {
        return [name = GetParam()] {
            auto effect = createBuiltInEffect(name);
            if (auto* seedable = dynamic_cast<SeedableEffect*>(effect.get()))
                seedable->seedRandomness(0x5eed);
            return effect;
        };
    }

    // "Gain" is the bus gain processor: its level travels as a parameter, not as a state block.
    bool savesState() const { return GetParam() != "Gain"; }
};

TEST_P(BuiltInEffectConformance, OutputStaysFinite)
{
    checkEffectOutputStaysFinite(maker());
}

TEST_P(BuiltInEffectConformance, StateRoundTrip)
{
    if (! savesState())
        GTEST_SKIP() << "keeps no state block";
    checkEffectStateRoundTrip(maker());
}

TEST_P(BuiltInEffectConformance, ResetForgetsHistory)
{
    checkEffectResetForgetsHistory(maker());
}

TEST_P(BuiltInEffectConformance, PrepareAgainStartsFresh)
{
    checkEffectPrepareAgainStartsFresh(maker());
}

TEST_P(BuiltInEffectConformance, MonoMatchesEqualStereo)
{
    checkEffectMonoMatchesEqualStereo(maker());
}

TEST_P(BuiltInEffectConformance, BypassPassesInput)
{
    checkEffectBypassPassesInput(maker());
}

TEST_P(BuiltInEffectConformance, BlocksDoNotAllocate)
{
    checkEffectBlocksDoNotAllocate(maker());
}

INSTANTIATE_TEST_SUITE_P(Every, BuiltInEffectConformance,
                         ::testing::ValuesIn(builtInEffectNames().begin(), builtInEffectNames().end()),
                         [](const auto& info) {
                             return info.param.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                 .toStdString();
                         });

// ---- the harness sees planted faults ----

// Allocates in every block.
class MallocPlantEffect : public FrameTestEffect
{
protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        kept = std::malloc(32);
        std::free(kept);
        FrameTestEffect::processEffect(buffer);
    }
    void* volatile kept = nullptr;
};

// Outside the frame: lets whatever arrives through.
class NanPassingPlantEffect : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "NaN passer"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// Keeps its history through a new prepare.
class StalePreparePlantEffect : public FrameTestEffect
{
public:
    void prepareToPlay(double, int) override {}
};

// Hears a lone channel at half its level.
class MonoHalvingPlantEffect : public FrameTestEffect
{
protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        FrameTestEffect::processEffect(buffer);
        if (buffer.getNumChannels() == 1)
            buffer.applyGain(0.5f);
    }
};

// Writes its state but never reads it back.
class ForgetfulPlantEffect : public FrameTestEffect
{
public:
    void setStateInformation(const void*, int) override {}
};

std::unique_ptr<juce::AudioProcessor> makeMallocPlant()
{
    return std::make_unique<MallocPlantEffect>();
}

std::unique_ptr<juce::AudioProcessor> makeNanPassingPlant()
{
    return std::make_unique<NanPassingPlantEffect>();
}

std::unique_ptr<juce::AudioProcessor> makeStalePreparePlant()
{
    return std::make_unique<StalePreparePlantEffect>();
}

std::unique_ptr<juce::AudioProcessor> makeMonoHalvingPlant()
{
    return std::make_unique<MonoHalvingPlantEffect>();
}

std::unique_ptr<juce::AudioProcessor> makeForgetfulPlant()
{
    return std::make_unique<ForgetfulPlantEffect>();
}

std::unique_ptr<juce::AudioProcessor> makeSoundFrameEffect()
{
    return std::make_unique<FrameTestEffect>();
}

TEST(BuiltInEffectConformanceHarness, PassesASoundEffectOnTheFrame)
{
    checkEffectOutputStaysFinite(makeSoundFrameEffect);
    checkEffectStateRoundTrip(makeSoundFrameEffect);
    checkEffectResetForgetsHistory(makeSoundFrameEffect);
    checkEffectPrepareAgainStartsFresh(makeSoundFrameEffect);
    checkEffectMonoMatchesEqualStereo(makeSoundFrameEffect);
    checkEffectBypassPassesInput(makeSoundFrameEffect);
    checkEffectBlocksDoNotAllocate(makeSoundFrameEffect);
}

// How many failures a check reports, without failing this test.
int conformanceFailuresOf(const std::function<void()>& check)
{
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        check();
    }
    return results.size();
}

TEST(BuiltInEffectConformanceHarness, CatchesPlantedFaults)
{
    EXPECT_GT(conformanceFailuresOf([] { checkEffectBlocksDoNotAllocate(makeMallocPlant); }), 0) << "malloc in a block";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectOutputStaysFinite(makeNanPassingPlant); }), 0) << "NaN passed on";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectStateRoundTrip(makeForgetfulPlant); }), 0) << "state not restored";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectPrepareAgainStartsFresh(makeStalePreparePlant); }), 0)
        << "history kept through a prepare";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectMonoMatchesEqualStereo(makeMonoHalvingPlant); }), 0)
        << "mono heard differently";
}

} // namespace
} // namespace tramelo_engine::testing
