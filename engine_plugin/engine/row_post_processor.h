#pragma once

#include "engine_plugin/engine/meter_tap_processor.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/engine/volume_automation_processor.h"

namespace tramelo_engine
{

// A row's whole post-fader section in one graph node: volume automation,
// gain, pan and meter, run in that order on the same block.
class RowPostProcessor : public EngineProcessorBase
{
public:
    RowPostProcessor(std::shared_ptr<StereoMeterState> meterState, const std::atomic<bool>* rowMetersEnabled);
    ~RowPostProcessor() override;

    const juce::String getName() const override { return "RowPostProcessor"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override { return isMatchingMonoOrStereo(layouts); }

    VolumeAutomationProcessor& getVolumeStage() noexcept { return volumeStage; }
    SimpleGainProcessor& getGainStage() noexcept { return gainStage; }
    StereoPanProcessor& getPanStage() noexcept { return panStage; }
    MeterTapProcessor& getMeterStage() noexcept { return meterStage; }

private:
    // Declaration order is the signal order; destruction runs in reverse.
    VolumeAutomationProcessor volumeStage;
    SimpleGainProcessor gainStage;
    StereoPanProcessor panStage;
    MeterTapProcessor meterStage;
};

} // namespace tramelo_engine
