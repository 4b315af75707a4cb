/*
 * Holds the expected parameters of six dynamics effects in one table and compares them with what
 * the factory's effects declare. The first test turns each entry into ExpectedEffectParameter rows
 * for a shared check; the second uses only the names from the table and checks answers such as
 * editor, tail, bus names and latency. An effect added to the table is therefore covered by both.
 * The order of the rows matters, as it stands for the order of declaration.
 */
#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/effects/dynamics_test_support.h"
#include "tests/engine_plugin/effects/effect_parameter_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace tramelo_engine::testing
{
namespace
{
enum class DeclaredKind
{
    number,
    toggle,
    choice
};

// One declared parameter: a float's range and unit, or a switch's default
// (start 0, end 1, interval 1), or a choice's texts.
struct DeclaredParameter
{
    const char* id;
    const char* name;
    // For a choice the range counts indices: two texts give 0 to 1, and a default of 0 is the
    // first text.
    float start;
    float end;
    float interval;
    // As in JUCE's ranges, a skew below 1 gives low values more of the travel. For 200 to 15000 Hz
    // with 0.25, the middle of the control is 200 + 14800 * 0.5^4 = 1125 Hz.
    float skew;
    float defaultValue;
    const char* unit;
    // This and kind have defaults, so a number row can end at its unit. Rows are filled by
    // position: a toggle has to write {} here to reach its kind, and moving a member would shift
    // the values of the whole table.
    juce::StringArray choices {};
    DeclaredKind kind = DeclaredKind::number;
};

ExpectedEffectParameter::Kind expectedKind(DeclaredKind kind)
{
    switch (kind)
    {
        case DeclaredKind::toggle: return ExpectedEffectParameter::Kind::boolean;
        case DeclaredKind::choice: return ExpectedEffectParameter::Kind::choice;
        // Takes number, and also a kind added later without a case of its own.
        default: return ExpectedEffectParameter::Kind::floating;
    }
}

struct DeclaredEffect
{
    const char* displayName;
    std::vector<DeclaredParameter> parameters;
};

// Fills the default column of switches that start on; those that start off have a plain 0 there.
constexpr float onOff = 1.0f;
constexpr auto toggle = DeclaredKind::toggle;

const std::vector<DeclaredEffect>& declaredDynamicsEffects()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and both tests share one copy.
    static const std::vector<DeclaredEffect> effects {
        { "Compressor",
          { { "threshold", "Threshold", -50, 0, 0.1f, 1, -12, "dB" },
            { "attack", "Attack", 0.5f, 100, 0.1f, 1, 10, "ms" },
            { "release", "Release", 5, 1000, 1, 1, 80, "ms" },
            { "ratio", "Ratio", 1, 20, 0.1f, 1, 4, "" },
            { "makeUp", "Makeup", -10, 20, 0.1f, 1, 0, "dB" },
            { "scFreq", "Sidechain HPF", 20, 2000, 1, 1, 100, "Hz" },
            { "scBypass", "SC Bypass", 0, 1, 1, 1, onOff, "", {}, toggle },
            { "stereo", "Stereo", 0, 1, 1, 1, onOff, "", {}, toggle },
            { "mix", "Mix", 0, 100, 1, 1, 100, "%" } } },
        { "Limiter",
          { { "threshold", "Threshold", -40, 0, 0.1f, 1, 0, "dB" },
            { "release", "Release", 0.1f, 200, 0.1f, 0.35f, 1, "ms" },
            { "ceiling", "Ceiling", -40, 0, 0.1f, 1, 0, "dB" },
            { "stereo", "Stereo", 0, 1, 1, 1, onOff, "", {}, toggle } } },
        { "Clipper",
          { { "threshold", "Threshold", -40, 0, 0.1f, 1, 0, "dB" },
            { "ceiling", "Ceiling", -40, 0, 0.1f, 1, 0, "dB" } } },
        { "De-Esser",
          { { "threshold", "Threshold", -40, 0, 0.5f, 1, 0, "dB" },
            { "crossoverFreq", "Frequency", 200, 15000, 1, 0.25f, 4000, "Hz" },
            { "attack", "Attack", 0.1f, 50, 0.1f, 0.35f, 0.1f, "ms" },
            { "release", "Release", 5, 100, 0.1f, 0.35f, 10, "ms" },
            { "stereo", "Stereo", 0, 1, 1, 1, onOff, "", {}, toggle },
            { "wide", "Wide Band", 0, 1, 1, 1, 0, "", {}, toggle } } },
        { "Dynamic Softener",
          { { "mode", "Mode", 0, 1, 1, 1, 0, "", { "Gentle", "Focused" }, DeclaredKind::choice },
            { "depth", "Depth", 0, 100, 1, 1, 55, "%" },
            { "detail", "Focus", 0, 100, 1, 1, 55, "%" },
            { "attack", "Attack", 0.1f, 100, 0.1f, 0.35f, 5, "ms" },
            { "release", "Release", 5, 500, 1, 0.35f, 90, "ms" },
            { "maxCut", "Cut Limit", 0, 40, 0.1f, 1, 18, "dB" },
            { "wetTrim", "Process Trim", -24, 24, 0.1f, 1, 0, "dB" },
            { "mix", "Mix", 0, 100, 1, 1, 100, "%" },
            { "outGain", "Output", -24, 24, 0.1f, 1, 0, "dB" },
            { "delta", "Delta", 0, 1, 1, 1, 0, "", {}, toggle },
            { "lowRange", "Low Range", 20, 2000, 1, 0.35f, 20, "Hz" },
            { "highRange", "High Range", 1000, 20000, 1, 0.35f, 20000, "Hz" } } },
        { "Transient Shaper",
          { { "attack", "Attack", -100, 100, 1, 1, 0, "%" },
            { "pump", "Pump", 0, 100, 1, 1, 0, "%" },
            { "sustain", "Sustain", -100, 100, 1, 1, 0, "%" },
            { "speed", "Speed", 0, 100, 1, 1, 65, "%" },
            { "clip", "Clip", 0, 1, 1, 1, 0, "", {}, toggle } } },
    };
    return effects;
}

TEST(DynamicsEffectDeclarations, ParametersInDeclarationOrderWithTheirRangesDefaultsAndUnits)
{
    initialiseJuceForProcess();
    for (const auto& declared : declaredDynamicsEffects())
    {
        SCOPED_TRACE(declared.displayName);
        auto effect = createBuiltInEffect(declared.displayName);
        // Ends the test when the factory gives nothing for the name, as the lines below
        // dereference the pointer.
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getName(), declared.displayName);
        auto* builtIn = dynamic_cast<BuiltInEffectProcessor*>(effect.get());
        ASSERT_NE(builtIn, nullptr);
        // JUCE uses the type of the state tree as the tag name when it turns the tree into XML, so
        // renaming it would change that output.
        EXPECT_EQ(builtIn->getParameterTree().state.getType().toString(), "savedParams");

        // Collected in table order and checked as one list, so a parameter that moved is caught as
        // well as one that changed.
        std::vector<ExpectedEffectParameter> rows;
        for (const auto& want : declared.parameters)
            rows.push_back({ want.id, want.name, expectedKind(want.kind), want.start, want.end, want.interval, want.skew,
                             want.defaultValue, want.unit, want.choices });
        expectEffectParameterTable(*effect, rows);
    }
}

TEST(DynamicsEffectDeclarations, FixedAnswersOfTheSix)
{
    initialiseJuceForProcess();
    for (const auto& declared : declaredDynamicsEffects())
    {
        SCOPED_TRACE(declared.displayName);
        auto effect = createBuiltInEffect(declared.displayName);
        // displayName is a plain char pointer; wrapping it in juce::String compares the text, not
        // the address. The De-Esser alone is expected to have an editor.
        EXPECT_EQ(effect->hasEditor(), juce::String(declared.displayName) == "De-Esser");
        EXPECT_EQ(effect->getTailLengthSeconds(), 0.0);
        // The first argument picks the side: true for inputs, false for outputs.
        EXPECT_EQ(effect->getBus(true, 0)->getName(), "Input");
        EXPECT_EQ(effect->getBus(false, 0)->getName(), "Output");
        // The latency is read only after preparing, when the effect has been given its rate and
        // block size; the answers above are asked of an unprepared effect.
        effect->setPlayConfigDetails(2, 2, 48000.0, 512);
        effect->prepareToPlay(48000.0, 512);
        // Only the clipper's oversampler delays the signal.
        if (juce::String(declared.displayName) == "Clipper")
            EXPECT_GT(effect->getLatencySamples(), 0);
        else
            EXPECT_EQ(effect->getLatencySamples(), 0);
    }
}

} // namespace
} // namespace tramelo_engine::testing
