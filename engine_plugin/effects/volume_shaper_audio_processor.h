#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/shaper_song_clock.h"
#include "engine_plugin/engine/effect_visual_sources.h"

namespace tramelo_engine
{

// Multiplies the signal by a repeating gain curve (duck, pump, gate, trance,
// chop, sine) locked to the song position, smoothed by a one-pole follower.
// Publishes the phase it is at; the preview draws the curve with it.
class VolumeShaperAudioProcessor : public BuiltInEffectProcessor, public ShaperPreviewSource
{
public:
    explicit VolumeShaperAudioProcessor(ShaperSongClock clock = {});
    ~VolumeShaperAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // The audio passes; the published phase keeps following a playing transport.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override;

    std::vector<float> getShaperPreview(int count) const override;
    float getPublishedPhase() const noexcept { return publishedPhase.read(); }

    // The gain at a phase: 1 - depth + depth * shape(swingWarp(phase)), within [0, 1].
    static float shapeGain(int shape, double phase, float depthPercent, float swingPercent) noexcept;

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    ShaperSongClock clock;
    std::atomic<float>* depthSlot = nullptr;
    std::atomic<float>* mixSlot = nullptr;
    std::atomic<float>* smoothSlot = nullptr;
    std::atomic<float>* swingSlot = nullptr;
    std::atomic<float>* phaseSlot = nullptr;
    std::atomic<float>* rateSlot = nullptr;
    std::atomic<float>* shapeSlot = nullptr;
    float depth = 100.0f;
    float mix = 100.0f;
    float smooth = 18.0f;
    float swing = 0.0f;
    float phaseOffset = 0.0f;
    int rateIndex = 3;
    int shapeIndex = 0;

    double rate = 44100.0;
    int capacity = 0;
    juce::AudioBuffer<float> dry;
    juce::SmoothedValue<float> mixRamp;
    float lastGain = 1.0f;
    PublishedEffectValue publishedPhase;
    // Read where the readouts run, never by the audio thread.
    mutable ShaperPreviewCurve previewCurve;
};

} // namespace tramelo_engine
