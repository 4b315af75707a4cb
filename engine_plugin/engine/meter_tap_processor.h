#pragma once

#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/stereo_meter_state.h"

#include <atomic>
#include <memory>

namespace tramelo_engine
{

// The meter stage of a bus: audio passes through unchanged; smoothed peak and
// RMS per side go into a shared meter state while the enable flag is set.
class MeterTapProcessor : public EngineProcessorBase
{
public:
    // A null enable flag means always enabled.
    MeterTapProcessor(std::shared_ptr<StereoMeterState> state, const std::atomic<bool>* enabledFlag);
    ~MeterTapProcessor() override;

    const juce::String getName() const override { return "MeterTapProcessor"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override { return isMatchingMonoOrStereo(layouts); }

    const std::shared_ptr<StereoMeterState>& getState() const noexcept { return state; }

    static constexpr float smoothing = 0.18f;

private:
    std::shared_ptr<StereoMeterState> state;
    const std::atomic<bool>* enabled = nullptr;
};

} // namespace tramelo_engine
