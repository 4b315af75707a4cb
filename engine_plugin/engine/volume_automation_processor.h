#pragma once

#include "engine_plugin/engine/automation_curve.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/published_snapshot.h"
#include "engine_plugin/engine/render_clock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tramelo_engine
{

// A row's volume lane evaluated per sample. The points are an immutable
// vector published by atomic pointer; replaced vectors are retired with an
// epoch and freed on the message thread once the audio thread is past them.
class VolumeAutomationProcessor : public EngineProcessorBase
{
public:
    using PointList = std::vector<AutomationPoint>;

    VolumeAutomationProcessor();
    ~VolumeAutomationProcessor() override;

    const juce::String getName() const override { return "VolumeAutomationProcessor"; }
    void prepareToPlay(double newSampleRate, int) override { sampleRate = newSampleRate; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override { return isMatchingMonoOrStereo(layouts); }

    // Message thread. Times below 0 (or not finite) become 0, values are
    // limited to 0..1 (NaN -> 0), then the points are sorted by time.
    void setPoints(PointList points);
    void publishPoints(std::shared_ptr<const PointList> points);

    void setBlockStartSecondsSource(const double* source) noexcept { blockStartSeconds = source; }
    // Takes precedence over the block start: each sample's time, loop wraps included.
    void setRenderClockSource(const RenderClock* source) noexcept { clock = source; }
    // Null: the processor's own block count stands in for the render epoch.
    void setRetireEpochSource(const std::atomic<std::uint64_t>* source) noexcept
    {
        retireEpoch = source != nullptr ? source : &ownBlockCounter;
    }

    std::size_t retiredPointListCount() const noexcept { return points.retiredCount(); }

    // The curve's value at a time, and the gain that value gives.
    static float valueAt(const PointList& points, double timeMs) noexcept;
    static float gainForValue(float value) noexcept;

    static constexpr std::uint64_t retireThresholdEpochs = 16;

private:
    PublishedSnapshot<const PointList> points { retireThresholdEpochs };
    std::atomic<std::uint64_t> ownBlockCounter { 0 };
    double sampleRate = 44100.0;
    const double* blockStartSeconds = nullptr;
    const RenderClock* clock = nullptr;
    const std::atomic<std::uint64_t>* retireEpoch = &ownBlockCounter;
};

} // namespace tramelo_engine
