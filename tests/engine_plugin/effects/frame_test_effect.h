#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "tests/engine_plugin/engine/engine_test_support.h"

#include <cmath>

namespace tramelo_engine::testing
{

// The parameter tree starts a JUCE timer: JUCE must be initialised the way
// the engine tests do it before the first effect exists, or their timers stop.
inline juce::String frameEffectNameAfterJuceStarts(const char* name)
{
    initialiseJuceForProcess();
    return name;
}

// A small effect on the built-in frame: a one-pole low-pass (a history that a
// NaN would poison) and a level in dB, with one parameter of each form.
class FrameTestEffect : public BuiltInEffectProcessor
{
public:
    FrameTestEffect() : BuiltInEffectProcessor(frameEffectNameAfterJuceStarts("Frame Test"))
    {
        cutoff = declareFloat("cutoff", "Cutoff", { 20.0f, 20000.0f, 0.0f, 0.25f }, 1000.0f, "Hz");
        level = declareFloat("level", "Level", { -24.0f, 24.0f, 0.0f, 1.0f }, 0.0f);
        enabled = declareBool("enabled", "Enabled", false);
        mode = declareChoice("mode", "Mode", { "Soft", "Medium", "Hard" }, 1);
        finishParameterDeclarations();
        // Slots are looked up once: a text id costs an allocation per lookup.
        cutoffSlot = rawParameter("cutoff");
        levelSlot = rawParameter("level");
    }

    void prepareToPlay(double sampleRate, int) override
    {
        rate = sanitiseSampleRate(sampleRate);
        history[0] = history[1] = 0.0f;
    }

    void reset() override { history[0] = history[1] = 0.0f; }

    juce::AudioParameterFloat* cutoff = nullptr;
    juce::AudioParameterFloat* level = nullptr;
    juce::AudioParameterBool* enabled = nullptr;
    juce::AudioParameterChoice* mode = nullptr;

protected:
    void updateParameters() override
    {
        coefficient = onePoleCoefficient(1000.0f / (2.0f * juce::MathConstants<float>::pi * cutoffSlot->load()), rate);
        gain = effectDecibelsToGain(levelSlot->load());
    }

    void processEffect(juce::AudioBuffer<float>& buffer) override
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* samples = buffer.getWritePointer(channel);
            float& y = history[static_cast<size_t>(channel)];
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                y = (y - samples[i]) * coefficient + samples[i];
                samples[i] = y * gain;
            }
        }
    }

private:
    std::atomic<float>* cutoffSlot = nullptr;
    std::atomic<float>* levelSlot = nullptr;
    double rate = 44100.0;
    float coefficient = 0.0f;
    float gain = 1.0f;
    std::array<float, 2> history {};
};

} // namespace tramelo_engine::testing
