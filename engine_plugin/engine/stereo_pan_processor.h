#pragma once

#include "engine_plugin/engine/automation_ramps.h"
#include "engine_plugin/engine/engine_processor_base.h"

#include <atomic>

namespace tramelo_engine
{

// Balance: panning right attenuates the left channel and the reverse; the
// centre leaves both at unity. Each channel's factor ramps linearly across the
// block, so pan moves do not click: a fader move from the position the last
// block ended on, automation from the lane's start value to its end value (a
// lane taking over from the control, or a new snapshot of the lanes on a
// block carrying on from the last, from the position in force).
class StereoPanProcessor : public EngineProcessorBase
{
public:
    StereoPanProcessor();
    ~StereoPanProcessor() override;

    const juce::String getName() const override { return "StereoPanProcessor"; }
    void prepareToPlay(double, int) override { rampFrom = noRamp; }
    void reset() override { rampFrom = noRamp; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override { return isMatchingMonoOrStereo(layouts); }

    // Message thread: pan UI value 0..1, 0.5 = centre (the parameter's
    // normalised value). NaN counts as the centre.
    void setPanUi(float panUi);
    float getPanUi() const noexcept;
    // Automation pan in -1..1: one position for the whole block, or a ramp
    // from the block's first sample to the one after its last, or one ramp
    // per span of the pass (fromPanInForce: the lane may have been edited and
    // the pass carries on from the last, so the first ramp starts from the
    // position the last block ended on).
    void setAutomationPan(bool overrideOn, float pan) noexcept;
    void setAutomationPanRamp(float startPan, float endPan) noexcept;
    void setAutomationPanRamps(const AutomationRamps::Ramp* ramps, int count, bool fromPanInForce) noexcept;
    void switchOffAutomation() noexcept { automationOverride.store(false, std::memory_order_release); }
    bool isAutomationOn() const noexcept { return automationOverride.load(std::memory_order_acquire); }
    juce::AudioParameterFloat* getPanParameter() const noexcept { return pan; }

private:
    static constexpr float noRamp = 2.0f; // outside -1..1

    juce::AudioParameterFloat* pan = nullptr;
    std::atomic<bool> automationOverride { false };
    AutomationRamps automationRamps; // -1..1
    // Audio thread: the position the last block ended on; noRamp before the first.
    float rampFrom = noRamp;
    // Audio thread: the last block played a lane's position.
    bool automatedBefore = false;
    // The next block ramps from the position in force (written before the pass).
    std::atomic<bool> rampFromPanInForce { false };
};

} // namespace tramelo_engine
