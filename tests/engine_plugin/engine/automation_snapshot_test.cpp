/*
 * Checks how an automation lane reaches its target parameter and how its latches live through
 * rebuilds. A ParameterBinding is filled by bindProcessorParameter and then written through
 * setValue, which stores straight into the effect's atomic where there is one and goes through the
 * JUCE parameter otherwise. LaneTargetEffect supplies parameters with direct storage,
 * SimpleGainProcessor one without. AutomationLatchTables is driven in the order it needs:
 * beginRebuild, the takes, then dropUntaken.
 */
#include "engine_plugin/engine/automation_snapshot.h"

#include "engine_plugin/engine/simple_gain_processor.h"
#include "tests/engine_plugin/effects/frame_test_effect.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{
// A built-in effect with the parameter forms a lane can drive.
class LaneTargetEffect : public BuiltInEffectProcessor
{
public:
    LaneTargetEffect() : BuiltInEffectProcessor(frameEffectNameAfterJuceStarts("Lane Target"))
    {
        // The range is 20 to 20000 without a step interval and with a skew of 0.25, so normalised
        // and plain values are far from proportional and a missed conversion shows.
        skewed = declareFloat("freq", "Frequency", { 20.0f, 20000.0f, 0.0f, 0.25f }, 1000.0f);
        declareBool("on", "On", false);
        declareChoice("shape", "Shape", { "A", "B", "C", "D", "E" }, 0);
        declareChoice("single", "Single", { "Only" }, 0);
        // Comes after the last declaration; the tests look parameters up only once the effect is
        // fully built.
        finishParameterDeclarations();
    }
    void prepareToPlay(double, int) override {}

    juce::AudioParameterFloat* skewed = nullptr;

protected:
    void processEffect(juce::AudioBuffer<float>&) override {}
};

// A bound binding on a processor's parameter, as a rebuild makes it.
ParameterBinding bound(juce::AudioProcessor& processor, const juce::String& id)
{
    ParameterBinding binding;
    EXPECT_TRUE(bindProcessorParameter(binding, processor, id, true)) << id;
    // Any owner marks the binding bound; the test owns the processor.
    binding.owningProcessor = std::shared_ptr<juce::AudioProcessor>(&processor, [](juce::AudioProcessor*) {});
    return binding;
}

TEST(ParameterBinding, BindingDescribesTheTarget)
{
    LaneTargetEffect effect;
    struct Case
    {
        const char* id;
        std::int32_t kind;
        std::int32_t steps;
        bool range;
    };
    // The step count is the number of choices minus one: five choices give 4 and a single choice
    // gives 0. Floats and bools report 0, and only the float carries a range.
    const Case cases[] = {
        { "freq", ParameterBinding::floatParameter, 0, true },
        { "Frequency", ParameterBinding::floatParameter, 0, true }, // by name
        { "on", ParameterBinding::boolParameter, 0, false },
        { "shape", ParameterBinding::choiceParameter, 4, false },
        { "single", ParameterBinding::choiceParameter, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto binding = bound(effect, c.id);
        EXPECT_NE(binding.directStorage, nullptr);
        EXPECT_EQ(binding.kind, c.kind);
        EXPECT_EQ(binding.stepCount, c.steps);
        EXPECT_EQ(binding.hasRange, c.range);
    }
    // A failed lookup returns false and leaves the parameter null.
    ParameterBinding missing;
    EXPECT_FALSE(bindProcessorParameter(missing, effect, "nothing", true));
    EXPECT_EQ(missing.parameter, nullptr);

    // Not one of the built-in effects: the parameter and its range, no storage.
    SimpleGainProcessor gain;
    const auto other = bound(gain, "Volume");
    EXPECT_EQ(other.parameter, gain.getGainParameter());
    EXPECT_EQ(other.directStorage, nullptr);
    EXPECT_EQ(other.kind, ParameterBinding::noDirectStorage);
    EXPECT_TRUE(other.hasRange);
}

TEST(ParameterBinding, SetValueStoresByKind)
{
    LaneTargetEffect effect;
    struct Case
    {
        const char* id;
        float value;
        float stored;
    };
    // Choices and bools take a normalised value, while the float takes a plain one. For "shape"
    // the value is limited to 0..1 and multiplied by 4 steps, so 0.5 stores index 2 and 1.3 stores
    // 4. "on" switches at 0.5 inclusive, and "freq" is limited to its own range.
    const Case cases[] = {
        { "shape", 0.5f, 2.0f },  { "shape", 1.3f, 4.0f },     { "shape", -1.0f, 0.0f },  { "shape", 0.375f, 2.0f }, // 1.5 -> 2
        { "shape", 0.625f, 2.0f }, // 2.5 -> 2: halves to even
        { "single", 0.9f, 0.0f },  { "on", 0.5f, 1.0f },       { "on", 0.49f, 0.0f },
        { "freq", 5000.0f, 5000.0f }, { "freq", 1.0f, 20.0f }, { "freq", 1.0e6f, 20000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.value);
        const auto binding = bound(effect, c.id);
        binding.setValue(c.value);
        EXPECT_FLOAT_EQ(binding.directStorage->load(), c.stored);
    }
}

TEST(ParameterBinding, WithoutStorageTheParameterTakesTheNormalisedValue)
{
    SimpleGainProcessor gain;
    // With no direct storage setValue still takes the plain value: 1.5 arrives as 1.5, and 7.0 is
    // limited to the top of the range, 3.0.
    const auto binding = bound(gain, "volume");
    binding.setValue(1.5f);
    EXPECT_FLOAT_EQ(gain.getGainUi(), 1.5f);
    binding.setValue(7.0f);
    EXPECT_FLOAT_EQ(gain.getGainUi(), 3.0f);

    // A skewed float without storage: the skew maps the plain value.
    LaneTargetEffect effect;
    auto skewed = bound(effect, "freq");
    // Clearing the pointer forces the route through the JUCE parameter on a target whose skew is
    // known.
    skewed.directStorage = nullptr;
    skewed.setValue(5000.0f);
    // The cast is needed because AudioParameterFloat makes getValue() private, while the base
    // class has it public.
    EXPECT_NEAR(static_cast<juce::AudioProcessorParameter*>(effect.skewed)->getValue(), effect.skewed->range.convertTo0to1(5000.0f), 1e-6f);
    EXPECT_NEAR(effect.skewed->get(), 5000.0f, 0.5f);

    // Unbound: nothing moves.
    ParameterBinding unbound;
    // The parameter is set but no owning processor is, and that alone makes setValue do nothing:
    // the gain keeps the 3.0 from above.
    unbound.parameter = gain.getGainParameter();
    unbound.setValue(0.0f);
    EXPECT_FLOAT_EQ(gain.getGainUi(), 3.0f);
}

TEST(AutomationLatchTables, LatchesSurviveByKeyAndAreDroppedOtherwise)
{
    AutomationLatchTables tables;
    tables.beginRebuild();
    const auto row = tables.takeRowLatch(7);
    const auto lane = tables.takeLaneLatch(rowEffectLaneKey(7, 0, "freq"));
    tables.takeLaneLatch(masterEffectLaneKey(-1, "x"));
    tables.dropUntaken();
    // Real values are written so that the reset to NaN in the next rebuild can be seen.
    row->gain = 0.5f;
    lane->value = 0.25f;

    tables.beginRebuild();
    // The same key must hand back the same latch object, not a fresh one with equal contents.
    EXPECT_EQ(tables.takeRowLatch(7), row);
    // The key is spelled out here to pin the text that rowEffectLaneKey builds.
    EXPECT_EQ(tables.takeLaneLatch("row:7:0:freq"), lane);
    tables.dropUntaken();
    EXPECT_TRUE(std::isnan(row->gain.load())) << "a rebuild resets what it takes";
    EXPECT_TRUE(std::isnan(lane->value.load()));
    EXPECT_EQ(tables.laneLatchCount(), 1u) << "the master key went unused";

    // A rebuild that takes nothing empties both tables.
    tables.beginRebuild();
    tables.dropUntaken();
    EXPECT_EQ(tables.rowLatchCount(), 0u);
    EXPECT_EQ(tables.laneLatchCount(), 0u);
    EXPECT_EQ(masterEffectLaneKey(-1, "x"), "master:-1:x");
    EXPECT_EQ(midiPluginLaneKey(3, "cutoff"), "midi:3:cutoff");
}

} // namespace
} // namespace tramelo_engine::testing
