#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"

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

// The processor's parameters are exactly the rows, in declaration order. A
// bool's range is 0..1 and a choice's 0..count-1, both in steps of 1,
// whatever the row's range fields say.
inline void expectEffectParameterTable(juce::AudioProcessor& processor,
                                       const std::vector<ExpectedEffectParameter>& expected)
{
    using Kind = ExpectedEffectParameter::Kind;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        SCOPED_TRACE(row.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterID(), row.id);
        EXPECT_EQ(parameter->getVersionHint(), 0);
        EXPECT_EQ(parameter->getName(64), row.name);
        EXPECT_EQ(parameter->getLabel(), row.unit);
        float start = row.start, end = row.end, step = row.step, skew = row.skew;
        if (row.kind != Kind::floating)
        {
            start = 0.0f;
            end = row.kind == Kind::boolean ? 1.0f : static_cast<float>(row.choices.size() - 1);
            step = 1.0f;
            skew = 1.0f;
        }
        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, start);
        EXPECT_FLOAT_EQ(range.end, end);
        EXPECT_FLOAT_EQ(range.interval, step);
        EXPECT_FLOAT_EQ(range.skew, skew);
        EXPECT_FALSE(range.symmetricSkew);
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ(parameter->convertFrom0to1(parameter->getValue()), row.defaultValue);
        if (auto* raw = builtInEffectParameter(processor, row.id))
        {
            EXPECT_FLOAT_EQ(raw->load(), row.defaultValue);
        }
        switch (row.kind)
        {
        case Kind::floating:
            EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(parameter), nullptr);
            break;
        case Kind::boolean:
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(parameter), nullptr);
            break;
        case Kind::choice:
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
                EXPECT_EQ(choice->choices, row.choices);
            else
                ADD_FAILURE() << "not a choice";
            break;
        }
    }
}

} // namespace tramelo_engine::testing
