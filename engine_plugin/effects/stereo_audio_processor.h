#pragma once

#include "engine_plugin/effects/stereo_bypass_fade.h"

#include <array>
#include <vector>

namespace tramelo_engine
{

// Stereo widener: everything below the "Low Bypass" crossover stays as it
// is; above it the side is raised and a decorrelated side, made from two
// short delayed all-pass copies of the mid, is added. "Mono" folds the
// result. Switching the bypass fades over 4 ms.
class StereoAudioProcessor : public CrossFadedStereoEffect
{
public:
    StereoAudioProcessor();
    ~StereoAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Forgets the crossover, delay lines and any fade; the ramps keep their values.
    void reset() override;

    // The frequency the crossover was last designed for.
    float getCrossoverFrequency() const noexcept { return crossoverGiven; }

protected:
    void updateParameters() override;

private:
    void processCore(juce::AudioBuffer<float>& buffer) noexcept override;

    // One short delay read at a fractional lag, then a first-order all-pass.
    struct DecorrelationLine
    {
        std::vector<float> samples;
        int position = 0;
        float previousInput = 0.0f;
        float previousOutput = 0.0f;
    };

    void clearDecorrelation() noexcept;
    float readDelayed(DecorrelationLine& line, float input, double lagSamples) const noexcept;

    std::atomic<float>* widthSlot = nullptr;
    std::atomic<float>* lowBypassSlot = nullptr;
    std::atomic<float>* monoSlot = nullptr;
    float widthFactor = 1.0f;
    float crossoverTarget = 160.0f;
    float monoAmount = 0.0f;

    double rate = 44100.0;
    int capacity = 0;
    juce::AudioBuffer<float> work;
    juce::dsp::LinkwitzRileyFilter<float> crossover;
    float crossoverGiven = -1.0f;
    juce::SmoothedValue<float> widthRamp;
    juce::SmoothedValue<float> monoRamp;
    juce::SmoothedValue<float> crossoverRamp;
    std::array<DecorrelationLine, 2> decorrelation;
};

} // namespace tramelo_engine
