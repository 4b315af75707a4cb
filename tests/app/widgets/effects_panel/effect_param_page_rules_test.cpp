/*
 * Checks the rules that turn an effect's name and its parameter descriptions into what its page
 * shows: the editor of each parameter, the visual, the labels and the keys by which a parameter is
 * found again. The second half covers the number conversions behind the sliders, which are gain in
 * dB and percent, whole semitones, and delay times as note lengths at a tempo. The rules are
 * called as free functions on descriptions built in place, so the tests need no widget, share no
 * state and can run in any order. Many cases sit right at a limit, because that is where a changed
 * comparison or rounding shows first.
 */
#include "app/widgets/effects_panel/effect_param_page_rules.h"

#include "tests/app/widgets/effects_panel/parameter_description_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo::widgets
{
namespace
{
using embedding::EncodableValue;
using testing::describeParameter;
using Strings = std::vector<std::string>;

// Describes a parameter by name and type alone, the two entries that vary between the editor
// cases.
ParameterDescription typed(const char* name, const char* type)
{
    return describeParameter({ { "name", EncodableValue(name) }, { "type", EncodableValue(type) } });
}

TEST(EffectParamPageRules, EachParameterGetsTheEditorOfTheFirstRuleThatHolds)
{
    struct Case
    {
        const char* effect;
        ParameterDescription d;
        ParamEditorKind kind;
    };
    // Neighbouring rows differ in one input to show which rule wins. "Delay Time" gets its own
    // editor on Delay but a plain slider on Chorus. VOLUME matches whatever its case, yet "Volume
    // " with a trailing space does not, so this name is not trimmed. A choice type comes before
    // Gain's volume rule, and a Mode choice becomes chips on Degrade but a tile on Time Shaper.
    const Case cases[] {
        { "Delay", typed("Delay Time", "float"), ParamEditorKind::delayTime },
        { "Chorus", typed("Delay Time", "float"), ParamEditorKind::slider },
        { "Delay", typed("Feedback", "float"), ParamEditorKind::slider },
        { "Gain", typed("VOLUME", "float"), ParamEditorKind::gainVolume },
        { "Gain", typed("Volume ", "float"), ParamEditorKind::slider },
        { "Gain", typed("Volume", "choice"), ParamEditorKind::choiceTile },
        { "Distortion", typed("Volume", "float"), ParamEditorKind::slider },
        { "Pitch Shift", typed("Semitones", "float"), ParamEditorKind::pitchShift },
        { "Pitch Shift", typed("Mix", "float"), ParamEditorKind::slider },
        { "De-Esser", typed("Wide Band", "bool"), ParamEditorKind::toggle },
        { "Degrade", typed("Mode", "choice"), ParamEditorKind::modeChips },
        { "Dynamic Softener", typed("Mode", "choice"), ParamEditorKind::modeChips },
        { "Distortion", typed("Distortion Type", "choice"), ParamEditorKind::choiceTile },
        { "Time Shaper", typed("Mode", "choice"), ParamEditorKind::choiceTile },
        { "Plug", typed("Preset", "text"), ParamEditorKind::readOnly },
        { "Plug", describeParameter({ { "name", EncodableValue("Untyped") } }), ParamEditorKind::readOnly },
    };
    for (const auto& c : cases)
        EXPECT_EQ(paramEditorKind(c.effect, c.d), c.kind) << c.effect << " / " << parameterName(c.d);
}

TEST(EffectParamPageRules, VisualsLabelsAndCardTexts)
{
    // The flag decides whether Stereo Pro gets its scope or nothing. It does not give Reverb a
    // visual, and Compressor has its meter even with the flag false.
    EXPECT_EQ(effectPageVisualKind("Stereo Pro", true), EffectPageVisualKind::stereoProScope);
    EXPECT_EQ(effectPageVisualKind("Stereo Pro", false), EffectPageVisualKind::none);
    EXPECT_EQ(effectPageVisualKind("Dynamic Softener", false), EffectPageVisualKind::dynamicSoftener);
    EXPECT_EQ(effectPageVisualKind("Compressor", false), EffectPageVisualKind::reductionMeter);
    EXPECT_EQ(effectPageVisualKind("Tramelo Clipper", true), EffectPageVisualKind::reductionMeter);
    EXPECT_EQ(effectPageVisualKind("Reverb", true), EffectPageVisualKind::none);
    for (const auto& [effect, label] : std::vector<std::pair<std::string, std::string>> {
             { "Limiter", "Limiting" }, { "Clipper", "Clipping" }, { "Tramelo Clipper", "Clipping" }, { "Compressor", "Gain Reduction" } })
        EXPECT_EQ(reductionMeterLabel(effect), label) << effect;

    // With neither a shape nor a rate among the parameters, the card falls back to fixed words;
    // the value of Phase is not used in their place.
    const std::vector<ParameterDescription> noPattern { describeParameter({ { "name", EncodableValue("Phase") }, { "value", EncodableValue(0.5) } }) };
    EXPECT_EQ(shaperCardTexts("Time Shaper", noPattern).title, "Pattern");
    EXPECT_EQ(shaperCardTexts("Time Shaper", noPattern).caption, "Rate");
    const std::vector<ParameterDescription> shaped { describeParameter({ { "name", EncodableValue("Shape") }, { "value", EncodableValue("Saw") } }),
                                                     describeParameter({ { "name", EncodableValue("Rate") }, { "value", EncodableValue("1/8") } }) };
    EXPECT_EQ(shaperCardTexts("Volume Shaper", shaped).title, "Saw");
    EXPECT_EQ(shaperCardTexts("Volume Shaper", shaped).caption, "1/8");
}

TEST(EffectParamPageRules, ParameterKeysAndTheRevealsMatch)
{
    // Three spellings are returned in a fixed order: the trimmed name, lower case with
    // underscores, and lower case with spaces. For a single word such as Mix the last two are
    // equal and both stay in the list, so it has three entries either way. A blank name gives no
    // keys.
    EXPECT_EQ(paramHaloKeys("row:2", 1, "Room Size"),
              (Strings { "row:2:fx_index:1:param:Room Size", "row:2:fx_index:1:param:room_size", "row:2:fx_index:1:param:room size" }));
    EXPECT_EQ(paramHaloKeys("master", 0, " Mix "), (Strings { "master:fx_index:0:param:Mix", "master:fx_index:0:param:mix", "master:fx_index:0:param:mix" }));
    EXPECT_TRUE(paramHaloKeys("row:0", 0, "  ").empty());
    // With a row the number in the key is the row, here 2; without one it is the second argument,
    // here 3. Effect and parameter names are lowered, with spaces and hyphens turned into
    // underscores.
    EXPECT_EQ(automatableParamKey(2, 1, "Reverb", "Room Size"), "row_param_2_reverb_room_size");
    EXPECT_EQ(automatableParamKey(std::nullopt, 3, "EQ 3-Band", "Low Gain"), "master_param_3_eq_3_band_low_gain");

    const auto bare = describeParameter({ { "value", EncodableValue(1.0) } });
    EXPECT_EQ(automatableParamName(bare), "Parameter");
    EXPECT_EQ(automatableParamId(bare), "");
    const auto idOnly = describeParameter({ { "id", EncodableValue(" gain_db ") } });
    EXPECT_EQ(automatableParamName(idOnly), "gain_db");

    const std::vector<ParameterDescription> reverb { typed("Mix", "float"), typed("Room Size", "float") };
    // Matching compares tokens without case, spaces or hyphens, so all three spellings below
    // reduce to "roomsize".
    EXPECT_EQ(normalizedParamToken(" Room-Size "), "roomsize");
    for (const char* wanted : { "room-size", "ROOM SIZE", " room size " })
    {
        const auto* m = matchRevealedParameter(reverb, wanted);
        // ASSERT stops the test here on a null, since the next line dereferences the pointer.
        ASSERT_NE(m, nullptr) << wanted;
        EXPECT_EQ(parameterName(*m), "Room Size");
    }
    // An empty request must find nothing rather than settle on the first parameter.
    EXPECT_EQ(matchRevealedParameter(reverb, ""), nullptr);
    EXPECT_EQ(matchRevealedParameter(reverb, "Width"), nullptr);

    for (const auto& [name, tab] : std::vector<std::pair<std::string, int>> {
             { "Band 2 Frequency", 1 }, { "Band 2 Q", 2 }, { "HPF Slope", 1 }, { "Band 2 Gain", 0 } })
        EXPECT_EQ(eqParametricTabFor(name), tab) << name;
}

TEST(EffectParamPageRules, TheGainScaleWithItsKneeAndThePercentForm)
{
    // The scale bends at 2.0, which is 0 dB. Below it each unit is 30 dB, so 1.0 gives -60 + 30 =
    // -30 dB; above it the stretch up to the maximum of 3.0 covers +6 dB, so 2.5 gives +3. Input
    // below 0 is held at -60 dB. A plus sign appears on positive values, not on 0.0.
    for (const auto& [ui, text] : std::vector<std::pair<double, std::string>> {
             { 0.0, "-60.0 dB" }, { 1.0, "-30.0 dB" }, { 2.0, "0.0 dB" }, { 3.0, "+6.0 dB" }, { 2.5, "+3.0 dB" }, { -1.0, "-60.0 dB" } })
        EXPECT_EQ(formatGainDb(ui, 3.0), text) << ui;
    // A max of 2 has no positive part.
    EXPECT_EQ(formatGainDb(2.0, 2.0), "0.0 dB");
    EXPECT_NEAR(gainUiToDb(1.5, 3.0), -15.0, 1e-9);
    EXPECT_NEAR(gainUiToPercent(2.0, 3.0), 100.0, 1e-9);
    EXPECT_NEAR(gainPercentToUi(100.0, 3.0, 0.0), 2.0, 1e-9);
    EXPECT_NEAR(gainPercentToUi(200.0, 3.0, 0.0), 3.0, 1e-9);
    // 50 % is 20 * log10(0.5) = -6.02 dB, and (-6.02 + 60) / 30 = 1.799 on the slider. In the same
    // way 0.1 % is -60 dB, the bottom of the scale.
    EXPECT_NEAR(gainPercentToUi(50.0, 3.0, 0.0), 1.799, 0.001);
    EXPECT_NEAR(gainPercentToUi(0.1, 3.0, 0.0), 0.0, 1e-9);
    EXPECT_NEAR(gainPercentToUi(300.0, 3.0, 0.0), 3.0, 1e-9);
    // The logarithm of zero has no finite value, so 0 % gives the lower bound passed as the last
    // argument, 0.5 here. NaN also ends at that bound.
    EXPECT_NEAR(gainPercentToUi(0.0, 3.0, 0.5), 0.5, 1e-9);
    EXPECT_NEAR(gainPercentToUi(std::nan(""), 3.0, 0.0), 0.0, 1e-9);
}

TEST(EffectParamPageRules, PitchRoundsToWholeSemitones)
{
    // Halves round away from zero, so 2.5 and -2.5 mirror each other. A value beyond the range
    // ends at its limit.
    EXPECT_EQ(roundSemitones(3.4, -12.3, 12.3), 3.0);
    EXPECT_EQ(roundSemitones(2.5, -12.0, 12.0), 3.0);
    EXPECT_EQ(roundSemitones(-2.5, -12.0, 12.0), -3.0);
    EXPECT_EQ(roundSemitones(13.0, -12.0, 12.0), 12.0);
    // One division per semitone, 12 - (-12) = 24, and at least one even when the range is narrower
    // than a semitone.
    EXPECT_EQ(pitchSliderDivisions(-12.0, 12.0), 24);
    EXPECT_EQ(pitchSliderDivisions(0.0, 0.2), 1);
}

TEST(EffectParamPageRules, DelayDivisionsAtTheTempo)
{
    // The lookup yields an index or nothing; the word "Custom" comes from this helper.
    const auto labelAt = [](double ms, double bpm) {
        const auto i = detectDelayDivision(ms, bpm);
        return i ? std::string(delayDivisions[*i].label) : std::string("Custom");
    };
    struct Case
    {
        double ms, bpm;
        const char* label;
    };
    // A quarter lasts 60000 / bpm ms, 500 at 120 bpm. 501.5 still counts as a quarter and 501.6
    // does not, so the match allows 1.5 ms there. The quarter triplet is 333.33 ms: 333.0 fits,
    // 331.8 is about 1.53 off and does not. At 100 bpm the quarter moves to 600, which leaves 500
    // without a division.
    for (const auto& c : { Case { 333.0, 120.0, "1/4T" }, Case { 331.8, 120.0, "Custom" }, Case { 501.5, 120.0, "1/4" }, Case { 501.6, 120.0, "Custom" },
                           Case { 2000.0, 120.0, "1/1" }, Case { 125.0, 120.0, "1/16" }, Case { 600.0, 100.0, "1/4" }, Case { 500.0, 100.0, "Custom" } })
        EXPECT_EQ(labelAt(c.ms, c.bpm), c.label) << c.ms << " ms at " << c.bpm;

    // The indices rely on the table's order: entry 0 is the whole note, entry 3 the quarter and
    // entry 6 the eighth, which is 60000 / 90 / 2 = 333.33 ms at 90 bpm.
    EXPECT_NEAR(delayDivisionMs(delayDivisions[6], 90.0), 333.3333333, 1e-6);
    EXPECT_DOUBLE_EQ(delayDivisionMs(delayDivisions[0], 60.0), 4000.0);
    // A tempo that is not a positive number counts as 120 bpm: no infinity or NaN is ever sent.
    for (const double bpm : { 0.0, -90.0, std::nan(""), std::numeric_limits<double>::infinity() })
    {
        EXPECT_DOUBLE_EQ(delayDivisionMs(delayDivisions[3], bpm), 500.0) << bpm;
        EXPECT_EQ(labelAt(500.0, bpm), "1/4") << bpm;
    }
}

} // namespace
} // namespace tramelo::widgets
