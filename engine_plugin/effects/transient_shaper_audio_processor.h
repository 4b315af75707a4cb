#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_visual_rings.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// One point of the transient picture: six floats in this order.
struct TransientShaperVisualPoint
{
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    float transientAmount = 0.0f;
    float sustainAmount = 0.0f;
    float pumpAmount = 0.0f;
    // The point's mean gain change in dB / 24, within -1..1.
    float gainChange = 0.0f;
};

// The last 1024 points; entries never written read as zeros.
class TransientVisualRing : public EffectVisualRingStorage<1024, TransientVisualSource::valuesPerFrame>
{
public:
    void write(const TransientShaperVisualPoint& point) noexcept;
    // The `count` points before the write position, oldest first, six floats each.
    std::vector<float> copyRecent(int count) const;
};

// Boosts or softens attack and sustain and ducks after each hit ("pump"):
// a fast and a slow envelope follower, whose times follow one speed control,
// separate transients from sustain, and the gain is computed per sample in dB.
// Every samplesPerPoint samples a point joins the visual ring.
class TransientShaperAudioProcessor : public BuiltInEffectProcessor, public TransientVisualSource
{
public:
    TransientShaperAudioProcessor();
    ~TransientShaperAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Envelopes, the pump hold, the point in progress and the ring start over.
    void reset() override;
    // Bypassed, the audio passes untouched and the ring takes nothing, while
    // the envelopes keep hearing it: leaving the bypass shapes the present
    // audio, not against envelopes held from before it.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    std::vector<float> getVisualFrames(int count) const override;

    int samplesPerPoint() const noexcept { return pointLength; }

    // The gain change in dB for the amounts (in %) and the sample's measures:
    // 0.15 dB per % at full measure, limited to -36..+24 dB.
    static float gainChangeDb(float attackAmount, float sustainAmount, float pumpAmount, float transient,
                              float sustain, float pumpHold) noexcept;
    // The sample rate / 520, rounded, within 32..256.
    static int samplesPerPointAt(double sampleRate) noexcept;

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void updateCoefficients() noexcept;
    void accumulatePoint(float input, float output, float transient, float sustain, float gainChange) noexcept;
    struct Measures
    {
        float transient;
        float sustain;
    };
    // Moves the envelopes and the pump hold on by one sample of the given level.
    Measures measure(float level) noexcept;
    // The sample's level: its largest magnitude over the channels.
    static float levelAt(const juce::AudioBuffer<float>& buffer, int channels, int i) noexcept;

    std::atomic<float>* attackSlot = nullptr;
    std::atomic<float>* pumpSlot = nullptr;
    std::atomic<float>* sustainSlot = nullptr;
    std::atomic<float>* speedSlot = nullptr;
    std::atomic<float>* clipSlot = nullptr;

    double sampleRate = 44100.0;
    int pointLength = 85;

    float attackAmount = 0.0f;
    float pumpAmount = 0.0f;
    float sustainAmount = 0.0f;
    float speed = 65.0f;
    bool clip = false;

    float fastAttack = 0.0f;
    float fastRelease = 0.0f;
    float slowAttack = 0.0f;
    float slowRelease = 0.0f;
    float pumpRelease = 0.0f;

    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    float pumpHold = 0.0f;
    // What the envelopes hear of a bypassed block.
    juce::AudioBuffer<float> bypassCopy;

    // The point in progress.
    int pointSamples = 0;
    float gainChangeSum = 0.0f;
    TransientShaperVisualPoint pointPeaks;

    TransientVisualRing ring;
};

} // namespace tramelo_engine
