#pragma once

#include "engine_plugin/engine/effect_visual_sources.h"
#include "tests/engine_plugin/engine/engine_test_access.h"

namespace tramelo_engine::testing
{

// A pass-through chain processor that is no visual effect of any kind.
class PlainEffect : public EngineProcessorBase
{
public:
    const juce::String getName() const override { return "Plain"; }
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

// Only a gain-reduction value, as a limiter or clipper reports it.
class FakeLimiter : public PlainEffect, public CompressorMeterSource
{
public:
    explicit FakeLimiter(float reductionToReport) : reduction(reductionToReport) {}
    CompressorMeter getCompressorMeter() const noexcept override { return { 0.0f, 0.0f, reduction, 0.0f, 0.0f }; }

private:
    float reduction;
};

// Every other readout, with recognisable values. Each reader answers the
// count it was asked for (so a test sees what the engine passed on) except
// the scope, which answers one point short to show the reply keeps its length.
class FakeVisualEffect : public PlainEffect,
                         public RecentWaveformSource,
                         public StereoScopeSource,
                         public ShaperPreviewSource,
                         public TransientVisualSource,
                         public BandAnalysisSource
{
public:
    static constexpr float waveformValue = 0.5f;
    static constexpr float scopeValue = -0.75f;
    static constexpr float shaperValue = 0.25f;
    static constexpr float transientValue = 2.0f;

    std::vector<float> getRecentWaveform(int count) const override { return filled(count, waveformValue); }
    std::vector<float> getScopePoints(int count) const override { return filled(2 * count - 2, scopeValue); }
    std::vector<float> getShaperPreview(int count) const override { return filled(count + 1, shaperValue); }
    std::vector<float> getVisualFrames(int count) const override
    {
        return filled(valuesPerFrame * count, transientValue);
    }
    void copyBandAnalysis(BandValues& first, BandValues& second) const noexcept override
    {
        for (int band = 0; band < bandCount; ++band)
        {
            first[static_cast<size_t>(band)] = -static_cast<float>(band);
            second[static_cast<size_t>(band)] = static_cast<float>(band) * 0.5f;
        }
    }

private:
    static std::vector<float> filled(int count, float value) { return std::vector<float>(static_cast<size_t>(count), value); }
};

} // namespace tramelo_engine::testing
