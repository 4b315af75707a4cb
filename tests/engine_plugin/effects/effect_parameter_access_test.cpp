/*
 * Checks how a processor's parameters are described, set and read, and how effect state travels as
 * text. The tests work on a FrameTestEffect with four parameters of its own, in places with a
 * fifth added that behaves like a hosted plug-in's. They go through the access functions and then
 * compare the description or the parameter's normalised value. The two parameter classes defined
 * here store and report values without checking them, so keeping values within 0 to 1 falls to the
 * functions under test.
 */
#include "engine_plugin/effects/effect_parameter_access.h"

#include "tests/engine_plugin/effects/frame_test_effect.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo_engine::testing
{
namespace
{
// A missing entry makes at() throw instead of reading past the end. The reference is good for as
// long as the vector is.
const juce::NamedValueSet& describedAt(const std::vector<juce::NamedValueSet>& all, int index)
{
    return all.at(static_cast<size_t>(index));
}

TEST(EffectParameterAccess, DescriptionsOfTheFourForms)
{
    FrameTestEffect effect;
    // The range's skew applies on the way in: (5000 - 20) / 19980 is about 0.249, and that to the
    // power 0.25 is about 0.707, the normalised value set here. The description has to undo this
    // to give 5000 again.
    effect.cutoff->setValueNotifyingHost(effect.cutoff->range.convertTo0to1(5000.0f));
    effect.enabled->setValueNotifyingHost(0.5f);
    const auto all = describeEffectParameters(effect);
    ASSERT_EQ(all.size(), 4u);

    const auto& cutoff = describedAt(all, 0);
    EXPECT_EQ(cutoff["id"].toString(), "cutoff");
    EXPECT_EQ(cutoff["type"].toString(), "float");
    EXPECT_EQ(cutoff["unit"].toString(), "Hz");
    EXPECT_DOUBLE_EQ(static_cast<double>(cutoff["min"]), 20.0);
    EXPECT_DOUBLE_EQ(static_cast<double>(cutoff["max"]), 20000.0);
    EXPECT_NEAR(static_cast<double>(cutoff["default"]), 1000.0, 0.01);
    EXPECT_NEAR(static_cast<double>(cutoff["value"]), 5000.0, 0.5) << "the plain current value, skew 0.25";

    EXPECT_EQ(describedAt(all, 1)["unit"].toString(), "");

    const auto& enabled = describedAt(all, 2);
    EXPECT_EQ(enabled["type"].toString(), "bool");
    EXPECT_TRUE(enabled["default"].isBool());
    EXPECT_FALSE(static_cast<bool>(enabled["default"]));
    EXPECT_TRUE(static_cast<bool>(enabled["value"])) << "0.5 reads as on";

    const auto& mode = describedAt(all, 3);
    EXPECT_EQ(mode["type"].toString(), "choice");
    EXPECT_EQ(mode["default"].toString(), "Medium") << "0.5 x 2 = 1";
    EXPECT_EQ(mode["choice_0"].toString(), "Soft");
    EXPECT_EQ(mode["choice_2"].toString(), "Hard");
    EXPECT_EQ(mode["value"].toString(), "Medium");
}

TEST(EffectParameterAccess, SettingByNameOrIdWithEveryKindOfValue)
{
    struct Case
    {
        const char* parameter;
        juce::var value;
        // Differs from the first field where a row uses the display name or an unknown name; for
        // the unknown one, level is watched to stay put.
        const char* readBack; // which parameter to read
        // The level range runs evenly from -24 to 24, so 12 gives 36 / 48 = 0.75 and 6 gives 30 /
        // 48 = 0.625.
        float normalised;
    };
    const float untouched = -1.0f; // the parameter keeps its default
    const Case cases[] = {
        { "level", 12.0, "level", 0.75f },
        { "Level", 100, "level", 1.0f },                                  // display name, clamped to 24
        { "level", "6", "level", 0.625f },                                // numeric text on a continuous parameter
        { "level", "loud", "level", untouched },                           // unreadable text changes nothing
        { "level", std::numeric_limits<double>::quiet_NaN(), "level", untouched },
        { "level", std::numeric_limits<double>::infinity(), "level", untouched },
        { "mode", true, "mode", 1.0f },                                   // boolean on a choice
        { "mode", "Soft", "mode", 0.0f },                                 // a step text
        { "enabled", juce::var(), "enabled", 0.0f },
        { "nothing", 1.0, "level", untouched },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.parameter << " = " << c.value.toString());
        // A new effect for each row keeps an earlier row's value from passing as the default.
        FrameTestEffect effect;
        juce::AudioProcessorParameter* target = nullptr;
        for (auto* p : effect.getParameters())
            if (dynamic_cast<juce::AudioProcessorParameterWithID*>(p)->getParameterID() == c.readBack)
                target = p;
        ASSERT_NE(target, nullptr);
        const float before = target->getValue();
        setEffectParameterValue(effect, c.parameter, c.value);
        EXPECT_FLOAT_EQ(target->getValue(), c.normalised == untouched ? before : c.normalised);
    }
}

TEST(EffectParameterAccess, CurrentValueComesFromTheRawSlot)
{
    FrameTestEffect effect;
    // Writes the tree's slot directly, past the parameter object, so the result shows which of the
    // two was read: (-12 + 24) / 48 = 0.25.
    effect.getParameterTree().getRawParameterValue("level")->store(-12.0f);
    EXPECT_FLOAT_EQ(currentNormalizedValue(effect, *effect.level), 0.25f);
}

TEST(EffectParameterAccess, StateTextVectors)
{
    juce::MemoryBlock block;
    // The number before the dot is the size in bytes. Four characters of 6 bits fill 3 of the 5,
    // and this shortfall is accepted.
    ASSERT_TRUE(decodeEffectStateText("5.ABCD", block));
    ASSERT_EQ(block.getSize(), 5u);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    EXPECT_EQ(std::vector<int>(bytes, bytes + 5), (std::vector<int> { 0x81, 0x30, 0x10, 0, 0 }))
        << "24 bits from four characters, least significant first; the rest zero";

    // Refused are a text with no size and dot, a size with a sign, and sizes far beyond what the
    // characters could fill.
    for (const char* refused : { "ABCD", "2000000000.x", "-1.x", "+3.ABCD", "99.AB" })
        EXPECT_FALSE(decodeEffectStateText(refused, block)) << refused;

    juce::MemoryBlock original;
    // Appends one byte of the int per turn: on a little-endian machine the low one, so the content
    // runs from 0 to 255 and then from 0 to 43.
    for (int i = 0; i < 300; ++i)
        original.append(&i, 1);
    const auto text = encodeEffectStateText(original);
    EXPECT_TRUE(text.startsWith("300."));
    juce::MemoryBlock decoded;
    ASSERT_TRUE(decodeEffectStateText(text, decoded));
    EXPECT_EQ(decoded, original);
}

// A parameter as a hosted plug-in may have one: no id, four discrete steps.
class PlainSteppedParameter : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return value; }
    void setValue(float newValue) override { value = newValue; }
    // One third is step 1 of the steps 0 to 3, since 1/3 x 3 = 1.
    float getDefaultValue() const override { return 1.0f / 3.0f; }
    juce::String getName(int) const override { return "Shape"; }
    juce::String getLabel() const override { return {}; }
    int getNumSteps() const override { return 4; }
    bool isDiscrete() const override { return true; }
    juce::String getText(float normalised, int) const override { return "step " + juce::String(juce::roundToInt(normalised * 3.0f)); }
    // Gives 0 for any text, so setting by a step's text has to compare the texts of the steps;
    // relying on this would put "step 2" at step 0.
    float getValueForText(const juce::String&) const override { return 0.0f; }

private:
    float value = 0.0f;
};

class PlainParameterHost : public FrameTestEffect
{
public:
    // The processor takes ownership of the parameter, which lands behind the effect's own four.
    PlainParameterHost() { addParameter(new PlainSteppedParameter()); }
};

TEST(EffectParameterAccess, ParameterWithoutIdIsNamedAndSteppedByItsTexts)
{
    PlainParameterHost host;
    const auto all = describeEffectParameters(host);
    ASSERT_EQ(all.size(), 5u);
    const auto& shape = all.back();
    EXPECT_EQ(shape["id"].toString(), "Shape");
    EXPECT_EQ(shape["type"].toString(), "choice");
    EXPECT_EQ(shape["choice_3"].toString(), "step 3");
    EXPECT_EQ(shape["default"].toString(), "step 1");

    setEffectParameterValue(host, "Shape", "step 2");
    EXPECT_FLOAT_EQ(host.getParameters().getLast()->getValue(), 2.0f / 3.0f);
    // The value lies between the steps 0 and 1/3 and is kept as given, without snapping to either.
    setEffectParameterValue(host, "Shape", 0.25);
    EXPECT_FLOAT_EQ(host.getParameters().getLast()->getValue(), 0.25f) << "taken as normalised";
}

// A value for a parameter set normalised never lands outside 0 ... 1: a
// hosted plug-in would be handed it unchecked.
TEST(EffectParameterAccess, ANormalisedValueOutsideItsRangeIsHeldToIt)
{
    // Numbers and numeric texts are held alike: 3 and "7" end at 1, -0.5 and "-2" at 0. As "7"
    // matches no step's text, it counts as a number.
    const struct
    {
        const char* parameter;
        juce::var value;
        float normalised;
    } cases[] = {
        { "Shape", 3, 1.0f },       { "Shape", -0.5, 0.0f },    { "Shape", "7", 1.0f },
        { "Shape", "-2", 0.0f },    { "enabled", 40.0, 1.0f },  { "enabled", -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.parameter << " = " << c.value.toString());
        PlainParameterHost host;
        setEffectParameterValue(host, c.parameter, c.value);
        // Shape has no id to search by and is found as the last parameter; the cast gives both
        // branches one pointer type.
        auto* target = std::string(c.parameter) == "Shape" ? host.getParameters().getLast() : static_cast<juce::AudioProcessorParameter*>(host.enabled);
        EXPECT_FLOAT_EQ(target->getValue(), c.normalised);
    }
}

// A continuous parameter reporting whatever its plug-in says, as a hosted
// plug-in's does: its current and its default value come from the plug-in.
class ReportedParameter : public juce::AudioProcessorParameter
{
public:
    ReportedParameter(float reportedValue, float reportedDefault) : value(reportedValue), defaultValue(reportedDefault) {}

    float getValue() const override { return value; }
    void setValue(float newValue) override { value = newValue; }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName(int) const override { return "Drive"; }
    juce::String getLabel() const override { return {}; }
    // Formats whatever value it is handed, so the display text shows whether the describing code
    // passed on the held value or the raw one.
    juce::String getText(float normalised, int) const override { return juce::String(normalised, 2); }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

private:
    float value;
    const float defaultValue;
};

// What a plug-in reports outside 0 ... 1 is described inside it: the
// description goes to the application, which keeps the values in the project
// document, and a NaN or an infinity has no form there.
TEST(EffectParameterAccess, AReportedValueOutsideTheUnitRangeIsDescribedInsideIt)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const struct
    {
        float reported;
        // One expected number serves all four keys, because this parameter has no range of its own
        // and its plain value equals its normalised one. NaN goes to 0 and an infinity to the end
        // on its side.
        double described;
    } cases[] = { { nan, 0.0 }, { infinity, 1.0 }, { -infinity, 0.0 }, { 1.5f, 1.0 }, { -0.25f, 0.0 }, { 0.75f, 0.75 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "reported " << c.reported);
        FrameTestEffect host;
        host.addParameter(new ReportedParameter(c.reported, c.reported));
        const auto all = describeEffectParameters(host);
        const auto& drive = all.back();
        for (const char* key : { "valueNormalized", "value", "defaultNormalized", "default" })
            EXPECT_EQ(static_cast<double>(drive[key]), c.described) << key;
        EXPECT_EQ(drive["displayValue"].toString(), juce::String(c.described, 2));
    }
}

TEST(EffectParameterAccess, BuiltInsHaveNoDescriptorIdentity)
{
    FrameTestEffect effect;
    EXPECT_EQ(pluginDescriptorIdentity(effect), "");
}

} // namespace
} // namespace tramelo_engine::testing
