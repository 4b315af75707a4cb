#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/shaper_song_clock.h"
#include "engine_plugin/engine/effect_visual_sources.h"

namespace tramelo_engine
{

// Names of the Time Shaper's patterns, in choice order.
const juce::StringArray& timeShaperPatternNames();

// While the transport plays, keeps the last 16 seconds of its input and
// replays them from a point that moves behind the present in a pattern
// locked to the song position. Stopped, it passes the audio. The history is
// never cleared after prepare: reads are bounded by the fill count, so
// stopping and reset only rewind it, at a cost independent of its length.
class TimeShaperAudioProcessor : public BuiltInEffectProcessor, public ShaperPreviewSource
{
public:
    explicit TimeShaperAudioProcessor(ShaperSongClock clock = {});
    ~TimeShaperAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // The audio passes; a playing transport keeps the history current.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override;

    std::vector<float> getShaperPreview(int count) const override;
    float getPublishedPhase() const noexcept { return publishedPhase.read(); }
    // The follower's lag in samples of the last processed sample.
    float getLastLagSamples() const noexcept { return lastLagSamples; }

    // How far behind the present (a fraction of the cycle) the pattern plays at phase x.
    static double patternLag(int pattern, double x) noexcept;

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void rewind() noexcept;
    // Notes whether the transport plays; stopping rewinds the history once.
    bool followTransport(juce::AudioPlayHead* playHead) noexcept;
    void writeHistory(float left, float right) noexcept;

    ShaperSongClock clock;
    std::atomic<float>* amountSlot = nullptr;
    std::atomic<float>* mixSlot = nullptr;
    std::atomic<float>* smoothSlot = nullptr;
    std::atomic<float>* swingSlot = nullptr;
    std::atomic<float>* phaseSlot = nullptr;
    std::atomic<float>* rateSlot = nullptr;
    std::atomic<float>* patternSlot = nullptr;
    float amount = 100.0f;
    float mix = 100.0f;
    float smooth = 18.0f;
    float swing = 0.0f;
    float phaseOffset = 0.0f;
    int rateIndex = 1;
    int patternIndex = 0;

    double rate = 44100.0;
    int capacity = 0;
    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> history;
    int historyLength = 0;
    int writePosition = 0;
    int fillCount = 0;
    juce::SmoothedValue<float> amountRamp;
    juce::SmoothedValue<float> mixRamp;
    float lastLag = 0.0f;
    float lastLagSamples = 0.0f;
    bool active = false;
    PublishedEffectValue publishedPhase;
    // Read where the readouts run, never by the audio thread.
    mutable ShaperPreviewCurve previewCurve;
};

} // namespace tramelo_engine
