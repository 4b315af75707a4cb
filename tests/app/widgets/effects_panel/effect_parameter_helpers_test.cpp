// The shared readers of parameter descriptions: choice order, units, display
// texts, frequency labels, steps, skews, both defaults and the tight track.
#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include "tests/app/widgets/effects_panel/parameter_description_builder.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using embedding::EncodableValue;

// The four entries cover a repeated name, an absent name and a name stored as a number. The lookup
// returns a pointer into the list, so of the two entries called Mix the one with id b cannot be
// reached by name.
TEST(EffectParameterHelpers, FindsTheFirstDescriptionOfAName)
{
    const std::vector<ParameterDescription> list { testing::describeParameter({ { "name", "Mix" }, { "id", "a" } }),
                                                   testing::describeParameter({ { "id", "nameless" } }),
                                                   testing::describeParameter({ { "name", "Mix" }, { "id", "b" } }),
                                                   testing::describeParameter({ { "name", 3 } }) };
    // The next line dereferences the result, so a null here has to end the test rather than be
    // recorded and passed over.
    ASSERT_NE(paramByName(list, "Mix"), nullptr);
    EXPECT_EQ(parameterEntry(*paramByName(list, "Mix"), "id"), EncodableValue("a"));
    // The name is stored as the number 3 and still answers to the text 3, so names are compared as
    // text. Comparing addresses also shows that the result is the list's own element and not a
    // copy.
    EXPECT_EQ(paramByName(list, "3"), &list[3]);
    // An entry without a name reads as one with the empty name, so asking for the empty text finds
    // index 1 instead of null.
    EXPECT_EQ(paramByName(list, ""), &list[1]);
    EXPECT_EQ(paramByName(list, "Drive"), nullptr);
    EXPECT_EQ(paramByName({}, "Mix"), nullptr);
}

// Choices are ordered by the number after the underscore, not by the key's text: as text,
// choice_10 would come before choice_2 and the list would read one, ten, two.
TEST(EffectParameterHelpers, ChoicesComeInPositionOrder)
{
    const auto description = testing::describeParameter({ { "choice_2", "two" }, { "choice_10", "ten" }, { "choice_1", "one" },
                                        { "choices", "not a choice key" }, { "name", "Slope" } });
    EXPECT_EQ(extractChoiceValues(description), (std::vector<std::string> { "one", "two", "ten" }));
    // A suffix that is no number sorts ahead of choice_1, and a choice stored as the number 24
    // comes out as the text 24.
    const auto lettered = testing::describeParameter({ { "choice_3", "three" }, { "choice_x1", "lettered" }, { "choice_1", 24 } });
    EXPECT_EQ(extractChoiceValues(lettered), (std::vector<std::string> { "lettered", "24", "three" }));
    // A description without choices gives an empty list, which callers can test for, rather than
    // an error.
    EXPECT_TRUE(extractChoiceValues(testing::describeParameter({ { "name", "Drive" } })).empty());
}

TEST(EffectParameterHelpers, UnitsAndDisplayTexts)
{
    // The degree unit is replaced by its sign, other units are trimmed of outer spaces, and case
    // is kept. An absent unit becomes empty text.
    EXPECT_EQ(normalizeParamUnit(EncodableValue("deg")), "°");
    EXPECT_EQ(normalizeParamUnit(EncodableValue(" ms ")), "ms");
    EXPECT_EQ(normalizeParamUnit(EncodableValue("hz")), "hz");
    EXPECT_EQ(normalizeParamUnit(EncodableValue()), "");

    // Precision follows the unit: Hz uses whole numbers below 1000 and the k form from there, dB
    // and ms keep one decimal, % and degrees none, and the rest two. Halves round away from zero:
    // -3.25 gives -3.3 and 1.125 gives 1.13, both exact in binary, where rounding to even would
    // give -3.2 and 1.12. The unit is matched by case, so 2000 hz gets two decimals and no k.
    const struct
    {
        const char* unit;
        double value;
        const char* text;
    } cases[] = {
        { "Hz", 440.0, "440 Hz" },    { "Hz", 2030.0, "2k Hz" },   { "Hz", 2500.0, "2.5k Hz" },
        { "Hz", 9960.0, "10k Hz" },   { "Hz", 12345.0, "12k Hz" }, { "dB", -3.25, "-3.3 dB" },
        { "%", 49.5, "50%" },         { "deg", 12.4, "12°" },      { " ms ", 0.25, "0.3 ms" },
        { "st", 1.125, "1.13 st" },   { "", -0.125, "-0.13" },     { "hz", 2000.0, "2000.00 hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(formatParamValueForDisplay(testing::describeParameter({ { "unit", c.unit } }), c.value), c.text);
    }
    // Without a unit the number stands alone, with two decimals and no trailing space.
    EXPECT_EQ(formatParamValueForDisplay(testing::describeParameter({}), 0.5), "0.50");
}

TEST(EffectParameterHelpers, FrequencyLabels)
{
    // The limit of 1000 is tested before rounding, so 999.5 reads 1000 and not 1k. Above it one
    // decimal is kept and a zero decimal dropped: 1040 is 1.04 and reads 1k, 1060 is 1.06 and
    // reads 1.1k. From 10k on the label is whole, which 9960 already reaches by rounding (9.96 to
    // 10).
    const std::pair<double, const char*> cases[] = {
        { 140.0, "140" },  { 999.5, "1000" }, { 1000.0, "1k" },  { 1040.0, "1k" },   { 1060.0, "1.1k" },
        { 1200.0, "1.2k" }, { 9940.0, "9.9k" }, { 9960.0, "10k" }, { 12000.0, "12k" }, { 12300.0, "12k" },
        { 15600.0, "16k" },
    };
    for (const auto& [hz, text] : cases)
    {
        SCOPED_TRACE(hz);
        EXPECT_EQ(fmtHz(hz), text);
    }
}

TEST(EffectParameterHelpers, StepsByUnitNameAndRange)
{
    // The rows fix which rule wins. dB beats the name Mix, while the name Amount beats ms: at 150
    // ms the unit alone would give 10, the name gives 1. For Hz the size of the value counts and
    // not its sign, so -2000 steps by 100. Where no unit or name rule applies, a wide range is
    // divided by 100: 21 gives 0.21, and the reversed range from 5 to -20 has a width of 25 and
    // gives 0.25.
    const struct
    {
        ParameterDescription description;
        double value;
        double step;
    } cases[] = {
        { testing::describeParameter({ { "unit", "Hz" } }), 199.0, 1.0 },
        { testing::describeParameter({ { "unit", "Hz" } }), 200.0, 10.0 },
        { testing::describeParameter({ { "unit", "Hz" } }), -2000.0, 100.0 },
        { testing::describeParameter({ { "unit", "dB" }, { "name", "Mix" } }), 0.0, 0.5 },
        { testing::describeParameter({ { "unit", "ms" } }), 99.0, 1.0 },
        { testing::describeParameter({ { "unit", "ms" } }), 100.0, 10.0 },
        { testing::describeParameter({ { "unit", "%" }, { "min", 0 }, { "max", 100 } }), 5.0, 1.0 },
        { testing::describeParameter({ { "name", "Dry Mix" }, { "min", 0.0 }, { "max", 1.0 } }), 0.5, 0.01 },
        { testing::describeParameter({ { "name", "mix" }, { "min", 0.0 }, { "max", 100.0 } }), 50.0, 1.0 },
        { testing::describeParameter({ { "name", "Amount" }, { "unit", "ms" }, { "max", 200.0 } }), 150.0, 1.0 },
        { testing::describeParameter({ { "unit", "deg" }, { "min", -180.0 }, { "max", 180.0 } }), 0.0, 1.0 },
        { testing::describeParameter({ { "min", 0.0 }, { "max", 2.0 } }), 1.0, 0.01 },
        { testing::describeParameter({ { "min", 0.0 }, { "max", 10.0 } }), 1.0, 0.1 },
        { testing::describeParameter({ { "min", 0.0 }, { "max", 1000.0 } }), 1.0, 10.0 },
        { testing::describeParameter({ { "min", 0.0 }, { "max", 21.0 } }), 1.0, 0.21 },
        { testing::describeParameter({ { "min", 5.0 }, { "max", -20.0 } }), 1.0, 0.25 },
        { testing::describeParameter({ { "unit", "st" }, { "min", 0.0 }, { "max", 20.5 } }), 1.0, 0.205 },
        { testing::describeParameter({}), 0.3, 0.01 },
        // The engine's grid wins where it is coarser (Distortion's Anger), never where it is finer.
        { testing::describeParameter({ { "name", "Anger" }, { "min", 0.0 }, { "max", 1.0 }, { "interval", 0.1 } }), 0.5, 0.1 },
        { testing::describeParameter({ { "unit", "dB" }, { "min", -20.0 }, { "max", 20.0 }, { "interval", 0.1 } }), 0.0, 0.5 },
        { testing::describeParameter({ { "unit", "Hz" }, { "interval", 0.0 } }), 199.0, 1.0 },
    };
    // Many rows share a unit and none has a title, so the index, counted from zero, is what
    // identifies a failing row.
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(numericParamStep(cases[i].description, cases[i].value), cases[i].step);
    }
    // Below 20 the range/100 rule would undercut the 0.1 floor.
    EXPECT_DOUBLE_EQ(numericParamStep(testing::describeParameter({ { "min", 0.0 }, { "max", 20.0 } }), 1.0), 0.1);
}

// A skew belongs to an effect and a parameter together: HPF Frequency has 0.25 in Distortion and
// 0.35 in Delay. A pair that is not listed gives no value at all, and so does a listed pair
// written in another case.
TEST(EffectParameterHelpers, SkewsOnlyForTheListedPairs)
{
    EXPECT_EQ(getParamSkew("Distortion", "HPF Frequency"), 0.25);
    EXPECT_EQ(getParamSkew("Degrade", "Tone"), 0.25);
    EXPECT_EQ(getParamSkew("Delay", "HPF Frequency"), 0.35);
    EXPECT_EQ(getParamSkew("Stereo", "Low Bypass"), 0.35);
    EXPECT_EQ(getParamSkew("Delay", "LPF Frequency"), std::nullopt);
    EXPECT_EQ(getParamSkew("distortion", "HPF Frequency"), std::nullopt);
}

TEST(EffectParameterHelpers, NumericDefaults)
{
    // The sources are tried in order: a readable defaultValue, then a fallback known by the
    // trimmed name, then the middle of the range. An explicit 7 is kept although the maximum is 1,
    // but the Band 3 fallback of 2000 is cut to a maximum of 1000. A reversed range does not
    // clamp, so Band 1 Q stays at 1. With a minimum alone there is no middle and the result is
    // empty.
    const struct
    {
        const char* what;
        ParameterDescription description;
        std::optional<double> expected;
    } cases[] = {
        { "number, not clamped", testing::describeParameter({ { "defaultValue", 7 }, { "min", 0.0 }, { "max", 1.0 } }), 7.0 },
        { "number with unit letters", testing::describeParameter({ { "defaultValue", "-6 dB" } }), -6.0 },
        { "text without a number falls through", testing::describeParameter({ { "defaultValue", "off" }, { "min", 0.0 }, { "max", 4.0 } }), 2.0 },
        { "fallback clamped", testing::describeParameter({ { "name", " Band 3 Frequency " }, { "min", 20.0 }, { "max", 1000.0 } }), 1000.0 },
        { "fallback in range", testing::describeParameter({ { "name", "Band 3 Frequency" }, { "min", 20.0 }, { "max", 20000.0 } }), 2000.0 },
        { "fallback unclamped", testing::describeParameter({ { "name", "Band 3 Frequency" } }), 2000.0 },
        { "fallback over a crossed range", testing::describeParameter({ { "name", "Band 1 Q" }, { "min", 5.0 }, { "max", 2.0 } }), 1.0 },
        { "midpoint", testing::describeParameter({ { "name", "Drive" }, { "min", -10 }, { "max", 30.0 } }), 10.0 },
        { "nothing", testing::describeParameter({ { "name", "Drive" }, { "min", 0.0 } }), std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(paramDefaultAsDouble(c.description), c.expected);
    }
}

TEST(EffectParameterHelpers, TypedDefaults)
{
    // Builds a three-choice description without a type and lays the case's own entries over it, so
    // these rows also show that the choice keys alone are enough to have it treated as a choice.
    const auto choices = [](std::initializer_list<std::pair<const char*, EncodableValue>> more) {
        auto description = testing::describeParameter({ { "choice_0", "12 dB" }, { "choice_1", "24 dB" }, { "choice_2", "48 dB" } });
        for (const auto& [key, value] : more)
            description[EncodableValue(key)] = value;
        return description;
    };
    // A choice default is matched as text first and then as an index. 2.7 is cut to index 2 and
    // gives 48 dB; rounded to 3 it would be out of range and give the first choice, as the next
    // row does. A bool without a readable default is false, not absent. The last row takes the
    // middle of 0 to 10, which is 5, and ignores the current value 3.
    const struct
    {
        const char* what;
        ParameterDescription description;
        std::optional<EncodableValue> expected;
    } cases[] = {
        { "choice text", choices({ { "defaultValue", "48 dB" } }), EncodableValue("48 dB") },
        { "choice index text", choices({ { "defaultValue", "1" } }), EncodableValue("24 dB") },
        { "choice index number", choices({ { "defaultValue", 2.7 } }), EncodableValue("48 dB") },
        { "choice out of range", choices({ { "defaultValue", 3 } }), EncodableValue("12 dB") },
        { "choice unknown text", choices({ { "defaultValue", "96 dB" } }), EncodableValue("12 dB") },
        { "choice without choices", testing::describeParameter({ { "type", "Choice" }, { "defaultValue", "a" } }), std::nullopt },
        { "bool text 1", testing::describeParameter({ { "type", "bool" }, { "defaultValue", "1" } }), EncodableValue(true) },
        { "bool text TRUE", testing::describeParameter({ { "type", "bool" }, { "defaultValue", "TRUE" } }), EncodableValue(true) },
        { "bool text yes", testing::describeParameter({ { "type", "bool" }, { "defaultValue", "yes" } }), EncodableValue(false) },
        { "bool number", testing::describeParameter({ { "type", "bool" }, { "defaultValue", 0.4 } }), EncodableValue(false) },
        { "bool absent", testing::describeParameter({ { "type", "bool" } }), EncodableValue(false) },
        { "bool flag", testing::describeParameter({ { "type", "bool" }, { "defaultValue", true } }), EncodableValue(true) },
        { "untyped kept", testing::describeParameter({ { "defaultValue", EncodableValue(embedding::EncodableList { 1 }) } }),
          EncodableValue(embedding::EncodableList { 1 }) },
        { "untyped absent", testing::describeParameter({ { "name", "X" } }), std::nullopt },
        { "float text", testing::describeParameter({ { "type", "float" }, { "defaultValue", "-6 dB" } }), EncodableValue(-6.0) },
        { "ranged without type", testing::describeParameter({ { "min", 0 }, { "max", 10 }, { "value", 3 } }), EncodableValue(5.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(paramDefaultValue(c.description), c.expected);
    }
}

TEST(EffectParameterHelpers, TheTightTrackRectangle)
{
    // The track is 4 high unless told otherwise and is inset by 4 on both sides: left is 10 + 4 =
    // 14, width 200 - 8 = 192, and top 5 + (30 - 4) / 2 = 18.
    EXPECT_EQ(TightSliderTrackShape::preferredTrackRect({ 0, 0, 200, 30 }, std::nullopt, { 10, 5 }, true),
              juce::Rectangle<float>(14.0f, 18.0f, 192.0f, 4.0f));
    // With a height of 6 and no offset the top is (30 - 6) / 2 = 12.
    EXPECT_EQ(TightSliderTrackShape::preferredTrackRect({ 0, 0, 200, 30 }, 6.0f, {}, false),
              juce::Rectangle<float>(4.0f, 12.0f, 192.0f, 6.0f));
    // A width of 6 less the two insets would be -2; it is held at zero so that no negative
    // rectangle reaches the painting code.
    EXPECT_EQ(TightSliderTrackShape::preferredTrackRect({ 0, 0, 6, 20 }, std::nullopt, {}, true).getWidth(), 0.0f);
    // Two calls return the same object, so the shape is shared and must not be changed for one
    // slider.
    EXPECT_EQ(&tightSliderTrackShape(), &tightSliderTrackShape());
}

} // namespace
} // namespace tramelo
