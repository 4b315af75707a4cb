#include "tests/engine_plugin/effects/built_in_effect_conformance.h"

#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/effects/seedable_effect.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "tests/engine_plugin/effects/frame_test_effect.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// Effects that draw random numbers get one seed, so two instances compare.
EffectMaker seededEffectMaker(const juce::String& name)
{
    return [name] {
        auto effect = createBuiltInEffect(name);
        if (auto* seedable = dynamic_cast<SeedableEffect*>(effect.get()))
            seedable->seedRandomness(0x5eed);
        return effect;
    };
}

class BuiltInEffectConformance : public ::testing::TestWithParam<juce::String>
{
protected:
    void SetUp() override
    {
        initialiseJuceForProcess();
        if (createBuiltInEffect(GetParam()) == nullptr)
            GTEST_SKIP() << GetParam() << " is not built yet";
    }

    EffectMaker maker() const { return seededEffectMaker(GetParam()); }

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

TEST_P(BuiltInEffectConformance, FirstBlocksTakeNoPageFault)
{
    if (! tramelo::testing::countsCAllocations())
        GTEST_SKIP() << "the sanitizers' allocator keeps the pages it was given";
    checkEffectFirstBlocksTakeNoPageFault(maker());
}

// How long each effect's memory holds a block near the float limit (blocks
// of 512 samples at 48 kHz), and whether it then answers exactly as an
// untouched twin does; settings other than the defaults where a path needs them.
struct OverflowCase
{
    const char* effect;
    std::vector<std::pair<const char*, juce::var>> settings;
    OverflowRecovery recovery;
};

const std::vector<OverflowCase>& overflowCases()
{
    static const std::vector<OverflowCase> table {
        { "Gain", {}, { 1, true } },
        { "EQ 3-Band", {}, { 2, true } },
        // The peak envelope releases from the burst's level, some 90 release
        // times; with the sidechain filter on, the filter overflows as well.
        { "Compressor", {}, { 700, true } },
        { "Compressor", { { "scBypass", false } }, { 700, true } },
        // These two hear the burst clipped to the input ceiling, a real
        // +60 dB block, and take longer to come back than from an overflow.
        { "Dynamic Softener", {}, { 60, false } },
        { "Transient Shaper", {}, { 2, true } },
        { "Limiter", {}, { 12, true } },
        { "Clipper", {}, { 2, true } },
        { "De-Esser", {}, { 2, true } },
        { "Distortion", {}, { 30, true } },  // as the Dynamic Softener
        { "Degrade", {}, { 2, true } },
        // Repeats of the burst, saturated, fade with the default feedback.
        { "Delay", {}, { 200, true } },
        // The tail decays from the burst's level; tiny differences stay.
        { "Reverb", {}, { 2000, false } },
        // Its 20 Hz high-pass rings down from the burst for about a second.
        { "EQ Parametric", {}, { 120, true } },
        { "Pitch Shift", {}, { 2, true } },
        { "Pitch Corrector", {}, { 8, false } },
        // The modulated delay starts again, its oscillator with it.
        { "Chorus", {}, { 20, false } },
        { "Vibrato", {}, { 4, false } },
        // Its longer all-pass line holds 886 samples.
        { "Stereo", {}, { 16, true } },
        { "Stereo Pro", {}, { 1, true } },
        { "Volume Shaper", {}, { 1, true } },
        { "Time Shaper", {}, { 1, true } },
    };
    return table;
}

TEST_P(BuiltInEffectConformance, RecoversFromAnOverflowingBlock)
{
    int rows = 0;
    for (const auto& row : overflowCases())
    {
        if (GetParam() != row.effect)
            continue;
        ++rows;
        SCOPED_TRACE(::testing::Message() << "with " << row.settings.size() << " settings moved");
        const auto make = [base = maker(), settings = row.settings] {
            auto effect = base();
            for (const auto& [id, value] : settings)
                setEffectParameterValue(*effect, id, value);
            return effect;
        };
        checkEffectRecoversFromOverflowingBlock(make, row.recovery);
    }
    EXPECT_GT(rows, 0) << "no recovery case for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Every, BuiltInEffectConformance,
                         ::testing::ValuesIn(builtInEffectNames().begin(), builtInEffectNames().end()),
                         [](const auto& info) {
                             return info.param.retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                 .toStdString();
                         });

// One rate a test: each effect runs long at every rate.
class BuiltInEffectHostileInput : public ::testing::TestWithParam<std::tuple<juce::String, double>>
{
protected:
    void SetUp() override
    {
        initialiseJuceForProcess();
        if (createBuiltInEffect(std::get<0>(GetParam())) == nullptr)
            GTEST_SKIP() << std::get<0>(GetParam()) << " is not built yet";
    }
};

TEST_P(BuiltInEffectHostileInput, SurvivesHostileInput)
{
    const auto& [name, rate] = GetParam();
    checkEffectSurvivesHostileInput(seededEffectMaker(name), rate);
}

INSTANTIATE_TEST_SUITE_P(Every, BuiltInEffectHostileInput,
                         ::testing::Combine(::testing::ValuesIn(builtInEffectNames().begin(), builtInEffectNames().end()),
                                            ::testing::ValuesIn(hostileInputRates())),
                         [](const auto& info) {
                             return std::get<0>(info.param)
                                        .retainCharacters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                        .toStdString()
                                 + "_" + std::to_string(static_cast<int>(std::get<1>(info.param))) + "Hz";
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

// A one-second echo whose line outlives a reset, and a prepare that finds
// the line the right size already.
class StaleEchoPlantEffect : public FrameTestEffect
{
public:
    void prepareToPlay(double sampleRate, int maximumBlock) override
    {
        FrameTestEffect::prepareToPlay(sampleRate, maximumBlock);
        const int length = static_cast<int>(sanitiseSampleRate(sampleRate));
        if (line.getNumSamples() != length)
            line.setSize(2, length, false, true);
        writePosition = 0;
    }

    void reset() override
    {
        FrameTestEffect::reset();
        writePosition = 0;
    }

protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        FrameTestEffect::processEffect(buffer);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                float& held = line.getWritePointer(channel)[writePosition];
                const float echo = held;
                held = buffer.getSample(channel, i);
                buffer.setSample(channel, i, held + 0.5f * echo);
            }
            writePosition = (writePosition + 1) % line.getNumSamples();
        }
    }

private:
    juce::AudioBuffer<float> line;
    int writePosition = 0;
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

// Takes a lock, or gives its time away, in every block.
class LockAndYieldPlantEffect : public FrameTestEffect
{
public:
    explicit LockAndYieldPlantEffect(bool yields) : yields(yields) {}

protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        if (yields)
        {
            std::this_thread::yield();
        }
        else
        {
            const std::lock_guard<std::mutex> guard(planted);
        }
        FrameTestEffect::processEffect(buffer);
    }
    const bool yields;
    std::mutex planted;
};

// Once it hears a sample far above full scale it stays shut, or stays loud, for good.
class LatchingPlantEffect : public FrameTestEffect
{
public:
    explicit LatchingPlantEffect(bool staysLoud) : staysLoud(staysLoud) {}

protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        FrameTestEffect::processEffect(buffer);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                latched = latched || std::abs(buffer.getSample(channel, i)) > 100.0f;
                if (latched)
                    buffer.setSample(channel, i, staysLoud ? 50.0f : 0.0f);
            }
    }
    const bool staysLoud;
    bool latched = false;
};

// Lets subnormal numbers back in for its own processing, so its decay
// crawls through them.
class SubnormalPlantEffect : public FrameTestEffect
{
protected:
    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
        FrameTestEffect::processEffect(buffer);
        juce::FloatVectorOperations::disableDenormalisedNumberSupport(true);
    }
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
    for (const double rate : hostileInputRates())
        checkEffectSurvivesHostileInput(makeSoundFrameEffect, rate);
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
    if (tramelo::testing::lockCountingAvailable())
        for (const bool yields : { false, true })
            EXPECT_GT(conformanceFailuresOf([yields] {
                          checkEffectBlocksDoNotAllocate([yields] { return std::make_unique<LockAndYieldPlantEffect>(yields); });
                      }),
                      0)
                << (yields ? "a yield in a block" : "a lock in a block");
    EXPECT_GT(conformanceFailuresOf([] { checkEffectOutputStaysFinite(makeNanPassingPlant); }), 0) << "NaN passed on";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectStateRoundTrip(makeForgetfulPlant); }), 0) << "state not restored";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectPrepareAgainStartsFresh(makeStalePreparePlant); }), 0)
        << "history kept through a prepare";
    const auto makeStaleEchoPlant = [] { return std::make_unique<StaleEchoPlantEffect>(); };
    EXPECT_GT(conformanceFailuresOf([&] { checkEffectResetForgetsHistory(makeStaleEchoPlant); }), 0)
        << "a long line kept through a reset";
    EXPECT_GT(conformanceFailuresOf([&] { checkEffectPrepareAgainStartsFresh(makeStaleEchoPlant); }), 0)
        << "a long line kept through a prepare that left its size alone";
    EXPECT_GT(conformanceFailuresOf([] { checkEffectMonoMatchesEqualStereo(makeMonoHalvingPlant); }), 0)
        << "mono heard differently";
    for (const bool staysLoud : { false, true })
        EXPECT_GT(conformanceFailuresOf([staysLoud] {
                      checkEffectSurvivesHostileInput(
                          [staysLoud] { return std::make_unique<LatchingPlantEffect>(staysLoud); }, 48000.0);
                  }),
                  0)
            << (staysLoud ? "loud for good after a burst" : "shut for good after a burst");
    EXPECT_GT(conformanceFailuresOf([] {
                  checkEffectSurvivesHostileInput([] { return std::make_unique<SubnormalPlantEffect>(); }, 48000.0);
              }),
              0)
        << "subnormal numbers in a decay";
}

} // namespace
} // namespace tramelo_engine::testing
