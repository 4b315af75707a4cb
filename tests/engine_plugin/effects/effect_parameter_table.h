#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <vector>

namespace tramelo_engine::testing
{

// One row of an effect's parameter table. Floats give their range, step,
// skew, default and unit label; a bool gives its default as 0 or 1; a choice
// its default index and its texts.
struct ExpectedEffectParameter
{
    enum class Kind
    {
        floating,
        boolean,
        choice
    };
    const char* id;
    const char* name;
    Kind kind;
    float start = 0.0f;
    float end = 0.0f;
    float step = 0.0f;
    float skew = 1.0f;
    float defaultValue = 0.0f;
    const char* unit = "";
    juce::StringArray choices {};
};

// The processor's parameters are exactly the rows, in declaration order.
inline void expectEffectParameterTable(juce::AudioProcessor& processor,
                                       const std::vector<ExpectedEffectParameter>& expected)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        SCOPED_TRACE(row.id);
        auto* parameter = parameters[static_cast<int>(i)];
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->getParameterID(), row.id);
        EXPECT_EQ(withId->getVersionHint(), 0);
        EXPECT_EQ(parameter->getName(64), row.name);
        switch (row.kind)
        {
        case ExpectedEffectParameter::Kind::floating:
        {
            auto* floating = dynamic_cast<juce::AudioParameterFloat*>(parameter);
            ASSERT_NE(floating, nullptr);
            EXPECT_FLOAT_EQ(floating->range.start, row.start);
            EXPECT_FLOAT_EQ(floating->range.end, row.end);
            EXPECT_FLOAT_EQ(floating->range.interval, row.step);
            EXPECT_FLOAT_EQ(floating->range.skew, row.skew);
            EXPECT_FALSE(floating->range.symmetricSkew);
            EXPECT_FLOAT_EQ(floating->get(), row.defaultValue);
            EXPECT_EQ(floating->getLabel(), row.unit);
            break;
        }
        case ExpectedEffectParameter::Kind::boolean:
        {
            auto* boolean = dynamic_cast<juce::AudioParameterBool*>(parameter);
            ASSERT_NE(boolean, nullptr);
            EXPECT_EQ(boolean->get(), row.defaultValue != 0.0f);
            break;
        }
        case ExpectedEffectParameter::Kind::choice:
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(choice->getIndex(), static_cast<int>(row.defaultValue));
            EXPECT_EQ(choice->choices, row.choices);
            break;
        }
        }
    }
}

} // namespace tramelo_engine::testing
