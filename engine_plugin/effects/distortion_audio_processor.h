#pragma once

#include "engine_plugin/effects/built_in_effect_dsp.h"
#include "engine_plugin/effects/built_in_effect_processor.h"

#include <array>

namespace tramelo_engine
{

// The waveshaper of "Distortion": input gain from the drive, one of four
// curves softened by "Anger", and an output scale with the drive's make-up.
class DistortionShaper
{
public:
    // drive 0..100, anger 0..1, offset already scaled (0..0.5), type 0..3.
    void configure(float drive, float anger, float offset, int type) noexcept;
    float operator()(float x) const noexcept;
    // The same, over a run of samples in place.
    void process(float* samples, size_t count) const noexcept;

    float inputGain() const noexcept { return gainIn; }
    float outputScale() const noexcept { return scale; }

private:
    template <int Curve>
    float shapeOne(float x) const noexcept;

    float gainIn = 1.0f;
    float dcOffset = 0.0f;
    float scale = 1.0f;
    int curve = 0;
    float softness = 1.0f; // the curve's anger-dependent constant
};

// "Distortion": the shaper at twice the rate, behind a band limit whose
// out-of-band part is added back clean, a pre-shaping tilt, a DC blocker, an
// output volume and an equal-sum dry/wet mix. Reports the oversampler's
// latency, and every path that skips the shaper (a dry mix, an over-long
// block, bypass) is held back by the same latency so a row never shifts.
// The oversampler's filters are linear-phase: a minimum-phase pair delays
// each frequency differently (an impulse peaks a sample after the low
// frequencies line up), so no single latency would be true for it.
class DistortionAudioProcessor : public BuiltInEffectProcessor
{
public:
    static constexpr int oversamplingFactorLog2 = 1;

    DistortionAudioProcessor();
    ~DistortionAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // Forgets the filter, oversampler and dry-path histories.
    void reset() override;

    // Audio-thread values, for tests and diagnostics between blocks.
    double oversampledRate() const noexcept { return processingRate; }
    float highPassInUse() const noexcept { return highPassFrequency; }
    float lowPassInUse() const noexcept { return lowPassFrequency; }
    const DistortionShaper& shaperInUse() const noexcept { return shaper; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void resetProcessingState() noexcept;
    void followBypassedInput(const juce::AudioBuffer<float>& buffer) noexcept;
    void refreshBandLimit() noexcept;
    void refreshPreShape() noexcept;
    // Upsamples the input, runs the band limit, the tilt, the shaper, the DC
    // blocker, the volume and the mix, and downsamples into the output.
    void runChain(const juce::dsp::AudioBlock<float>& input, juce::dsp::AudioBlock<float>& output) noexcept;

    const juce::StringArray typeChoices { "Mode 1", "Mode 2", "Mode 3", "Mode 4" };

    double processingRate = 0.0;
    int capacity = 0;
    int maximumBlock = 0;
    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> bandLimited;
    // The high-pass and the DC blocker have corners far below the
    // oversampled rate, where float coefficients put their poles on the unit
    // circle; they run in double precision.
    BasicBiquadStage<double> highPass;
    BiquadStage lowPass;
    BiquadStage lowShelf;
    BiquadStage highShelf;
    BasicBiquadStage<double> dcBlocker;
    juce::dsp::Oversampling<float> oversampler {
        2, oversamplingFactorLog2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true
    };
    DryPathDelay dryPath;

    DistortionShaper shaper;
    float volumeGain = 1.0f;
    float mix = 1.0f;
    float highPassFrequency = 20.0f;
    float lowPassFrequency = 20000.0f;
    float shape = 0.0f;
    bool shapeTilt = true;
    float lastHighPass = -1.0f;
    float lastLowPass = -1.0f;
    float lastShape = -1000.0f;

    std::atomic<float>* driveSlot = nullptr;
    std::atomic<float>* volumeSlot = nullptr;
    std::atomic<float>* mixSlot = nullptr;
    std::atomic<float>* angerSlot = nullptr;
    std::atomic<float>* offsetSlot = nullptr;
    std::atomic<float>* highPassSlot = nullptr;
    std::atomic<float>* lowPassSlot = nullptr;
    std::atomic<float>* shapeSlot = nullptr;
    std::atomic<float>* shapeTiltSlot = nullptr;
    std::atomic<float>* typeSlot = nullptr;
};

} // namespace tramelo_engine
