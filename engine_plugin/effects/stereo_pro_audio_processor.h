#pragma once

#include "engine_plugin/effects/effect_visual_rings.h"
#include "engine_plugin/effects/stereo_bypass_fade.h"
#include "engine_plugin/engine/effect_visual_sources.h"

namespace tramelo_engine
{

// Mid/side matrix: side width, left/right asymmetry of the side, rotation of
// the mid between the channels and output gain, normalised so the matrix
// adds no gain, then a soft clip at ±1.25. Switching the bypass fades over
// 4 ms. Every processed block lands in the scope ring.
class StereoProAudioProcessor : public CrossFadedStereoEffect, public StereoScopeSource
{
public:
    static constexpr int scopePoints = 2048;

    StereoProAudioProcessor();
    ~StereoProAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Ends any fade and clears the scope; the ramps keep their values.
    void reset() override;

    std::vector<float> getScopePoints(int count) const override;

protected:
    void updateParameters() override;
    // A pair with a NaN or infinite side leaves as silence on both sides.
    void cleanInput(juce::AudioBuffer<float>& firstTwo) noexcept override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

    // The matrix holds no history: past the fade a bypass runs nothing, and
    // its ramps wait where the fade left them.
    bool coreHoldsHistory() const noexcept override { return false; }

private:
    void processCore(juce::AudioBuffer<float>& buffer) noexcept override;

    std::atomic<float>* gainSlot = nullptr;
    std::atomic<float>* widthSlot = nullptr;
    std::atomic<float>* asymmetrySlot = nullptr;
    std::atomic<float>* rotationSlot = nullptr;
    float gainFactor = 1.0f;
    float widthFactor = 1.0f;
    float asymmetryFactor = 0.0f;
    float rotationFactor = 0.0f;

    int capacity = 0;
    juce::AudioBuffer<float> work;
    juce::SmoothedValue<float> gainRamp;
    juce::SmoothedValue<float> widthRamp;
    juce::SmoothedValue<float> asymmetryRamp;
    juce::SmoothedValue<float> rotationRamp;
    StereoScopeRing<scopePoints> scope;
};

} // namespace tramelo_engine
