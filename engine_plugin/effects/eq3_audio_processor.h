#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_biquad.h"
#include "engine_plugin/effects/effect_visual_rings.h"
#include "engine_plugin/engine/effect_visual_sources.h"

#include <array>

namespace tramelo_engine
{

// "EQ 3-Band": a low shelf at 140 Hz, a mid bell at 1200 Hz and a high shelf
// at 8000 Hz whose only controls are their gains. The filters are touched by
// the audio thread alone (prepare runs while no block does), so they take no
// lock. The mono mix of every processed block goes to a recent-waveform ring.
class EQ3AudioProcessor : public BuiltInEffectProcessor, public RecentWaveformSource
{
public:
    static constexpr int waveformRingSize = 2048;

    EQ3AudioProcessor();
    ~EQ3AudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Forgets the filter histories; the ring keeps the last output.
    void reset() override;
    // Bypassed, the audio passes untouched and the ring takes nothing, while
    // the filters keep hearing it: leaving the bypass continues from the
    // present audio instead of ringing out what they held from before it.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    std::vector<float> getRecentWaveform(int count) const override { return ring.copyRecent(count); }

    // The low, mid and high frequencies at a working rate, limited below Nyquist.
    static std::array<double, 3> bandFrequencies(double workingRate) noexcept;

    // Audio-thread values, for tests and diagnostics between blocks.
    double workingSampleRate() const noexcept { return workingRate; }
    int coefficientBuilds() const noexcept { return builds; }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void readGains() noexcept;
    void refreshCoefficients() noexcept;
    void filterBlock(juce::AudioBuffer<float>& buffer) noexcept;

    double workingRate = 44100.0;
    std::array<float, 3> gains {};
    std::array<float, 3> lastGains;
    double lastRate = 0.0;
    bool computed = false;
    int builds = 0;
    // Low, mid and high, each one filter per channel.
    std::array<std::array<EffectBiquad, 2>, 3> filters;
    std::array<std::atomic<float>*, 3> gainSlots {};
    // What the filters hear of a bypassed block.
    juce::AudioBuffer<float> bypassCopy;

    RecentWaveformRing<waveformRingSize> ring;
};

} // namespace tramelo_engine
