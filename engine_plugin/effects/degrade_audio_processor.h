#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_visual_rings.h"
#include "engine_plugin/effects/seedable_effect.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// "Degrade": a pitch wobble. Each channel is read back from a short delay
// line (about 5 ms at most) whose delay swings sample by sample, driven by
// band-passed noise (shared, or one per channel for "Wide Noise") or by a
// sine. Reports no latency. The mono mix of every processed block goes to a
// recent-waveform ring; a bypassed block only runs through the delay lines.
class DegradeAudioProcessor : public BuiltInEffectProcessor, public RecentWaveformSource, public SeedableEffect
{
public:
    static constexpr int waveformRingSize = 4096;

    // What the block runs with, limited as the rate allows.
    struct Settings
    {
        int mode = 0;
        float tone = 6000.0f;
        float depth = 35.0f;
        float spread = 40.0f;
    };

    DegradeAudioProcessor();
    ~DegradeAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    // Empties the delay lines and the ring.
    void reset() override;

    std::vector<float> getRecentWaveform(int count) const override { return ring.copyRecent(count); }

    // Both channels' generators restart from this seed at every reset.
    void seedRandomness(juce::int64 seed) noexcept override;

    // The delay in samples for a modulator in -1..1 at a depth in percent.
    static float modulationDelay(float modulator, float depthPercent, int maximumDelay, int mask) noexcept;

    // Audio-thread values, for tests and diagnostics between blocks.
    const Settings& settingsInUse() const noexcept { return settings; }
    int maximumModulationDelay() const noexcept { return maximumDelay; }
    int delayLineLength() const noexcept { return mask + 1; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void resetCore() noexcept;
    // The delay-line wobble on the block, in place.
    void modulate(juce::AudioBuffer<float>& buffer) noexcept;
    void refreshBandPass() noexcept;
    float nextNoise(size_t channel) noexcept;

    const juce::StringArray modeChoices { "Noise", "Wide Noise", "Sine" };

    double rate = 44100.0;
    int maximumDelay = 0;
    int mask = 0;
    std::array<std::vector<float>, 2> lines;
    int writePosition = 0;
    double phase = 0.0;
    std::array<juce::Random, 2> generators;
    std::array<juce::int64, 2> seeds {};
    // The noise band-pass: the library's band-pass response (unity gain at
    // the centre) in state-variable form, one design and a history per
    // channel. That form stays bounded however automation throws the band
    // about; a biquad's history, read under another design than the one
    // that wrote it, pumps the noise up to overflow.
    struct NoiseBandDesign
    {
        float k = 0.0f;
        float a1 = 1.0f;
        float a2 = 0.0f;
        float a3 = 0.0f;
    };
    struct NoiseBandHistory
    {
        float ic1 = 0.0f;
        float ic2 = 0.0f;
    };
    NoiseBandDesign bandDesign;
    std::array<NoiseBandHistory, 2> bandHistory {};
    Settings settings;
    float lastTone = -1.0f;
    float lastSpread = -1.0f;

    std::atomic<float>* modeSlot = nullptr;
    std::atomic<float>* toneSlot = nullptr;
    std::atomic<float>* depthSlot = nullptr;
    std::atomic<float>* spreadSlot = nullptr;

    RecentWaveformRing<waveformRingSize> ring;
    // A bypassed block's copy, in pieces this long, which the delay lines hear.
    juce::AudioBuffer<float> bypassCopy { 2, 256 };
};

} // namespace tramelo_engine
